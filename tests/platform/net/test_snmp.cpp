/*
 * Checks the SNMP trap sender from three sides: turning dotted text into numbers, delivering a
 * whole trap to a receiver on the loopback address, and refusing a malformed enterprise. The
 * delivery test needs the snmptrapd program and judges the trap by the text the receiver prints.
 */
#include "platform/net/SnmpTrap.h"
#include "platform/rtl/Exceptions.h"
#include "support/LoopbackPeers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using net::SnmpTrap;
using net::SnmpTrapSender;

TEST(SnmpTrapSender, ParsesDottedObjectIdentifiers)
{
    EXPECT_EQ(SnmpTrapSender::parseOid("1.3.6.1.4.1.32473"), (QList<quint32>{1, 3, 6, 1, 4, 1, 32473}));
    EXPECT_EQ(SnmpTrapSender::parseOid(".1.3.6"), (QList<quint32>{1, 3, 6}));
    // A lone "1" is refused as too short, and the last entry fails on range: 99999999999 is above
    // 4294967295, the largest quint32.
    for (const char *bad : {"", "1", "1..3", "1.3.x", "1.3.", "-1.3", "1.3.99999999999"})
        EXPECT_THROW(SnmpTrapSender::parseOid(bad), rtl::Exception) << bad;
}

TEST(SnmpTrapSender, TrapWithTheConfiguredCommunityReachesTheReceiver)
{
    test::SnmpTrapReceiver receiver("zq-community");
    ZQ_REQUIRE_PEER(receiver.isRunning(), "snmptrapd (package snmptrapd)");
    SnmpTrap trap;
    trap.Host = QStringLiteral("127.0.0.1");
    trap.Port = quint16(receiver.port());
    trap.Community = "zq-community";
    trap.Enterprise = "1.3.6.1.4.1.32473";
    trap.SpecificTrap = 1;
    trap.UpTimeTicks = 4200;
    trap.VarBinds = {{"1.3.6.1.4.1.32473.0", QStringLiteral("first value")},
                     {"1.3.6.1.4.1.32473.1", QStringLiteral(u"Gr\u00fc\u00dfe")}};
    SnmpTrapSender::send(trap);
    const QByteArray output = receiver.waitForOutput("first value");
    EXPECT_TRUE(output.contains("first value")) << output.constData();
    // The second value is looked up by its identifier, so the check does not depend on how the
    // receiver prints non-ASCII text.
    EXPECT_TRUE(output.contains(".1.3.6.1.4.1.32473.1")) << output.constData();
    EXPECT_TRUE(output.contains("Enterprise Specific Trap (1)")) << output.constData();
}

TEST(SnmpTrapSender, BadEnterpriseRaisesBeforeAnythingIsSent)
{
    SnmpTrap trap;
    trap.Host = QStringLiteral("127.0.0.1");
    // No receiver runs here, so the exception has to come from this text.
    trap.Enterprise = "not an oid";
    EXPECT_THROW(SnmpTrapSender::send(trap), rtl::Exception);
}

} // namespace
} // namespace zq
