// The ports the tests' servers listen on: a server restarted on its port finds it free.
#include "support/MariaDbServer_p.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <set>

namespace zq {
namespace {

TEST(PeerPorts, ComeFromOutsideTheEphemeralRangeAndAreNeverHandedOutTwice)
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    ASSERT_TRUE(range.open(QIODevice::ReadOnly));
    const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
    ASSERT_EQ(bounds.size(), 2);
    const int low = bounds.at(0).toInt();
    const int high = bounds.at(1).toInt();

    std::set<int> seen;
    for (int i = 0; i < 64; ++i) {
        const int port = test::mariadb::freePort();
        ASSERT_GT(port, 1024);
        EXPECT_TRUE(port < low || port > high) << port << " lies in " << low << "-" << high;
        EXPECT_TRUE(seen.insert(port).second) << port << " was handed out twice";
    }
}

} // namespace
} // namespace zq
