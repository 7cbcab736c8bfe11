#include "platform/net/SysLog.h"
#include "platform/rtl/Exceptions.h"
#include "support/LoopbackPeers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using net::SysLogFacility;
using net::SysLogSender;
using net::SysLogSeverity;

TEST(SysLogSender, FormatsPriorityStampHostTagAndText)
{
    const QDateTime stamp(QDate(2026, 3, 5), QTime(7, 8, 9));
    // The priority is facility times eight plus severity: Local0 is 16 and Error is 3, so 16 * 8 +
    // 3 = 131. A one-digit day is padded with a space, not a zero. The expected literal is split
    // before the "e" because a hex escape would otherwise take it in as another digit.
    EXPECT_EQ(SysLogSender::formatMessage(SysLogFacility::Local0, SysLogSeverity::Error, stamp,
                                          QStringLiteral("box"), QStringLiteral("ZQDOVRA"),
                                          QStringLiteral(u"Gr\u00fc\u00dfe")),
              QByteArray("<131>Mar  5 07:08:09 box ZQDOVRA: Gr\xc3\xbc\xc3\x9f"
                         "e"));
    // User is 1 and Debug is 7, giving 15. Spaces in the host and tag become underscores, since a
    // space ends a field in the header.
    EXPECT_EQ(SysLogSender::formatMessage(SysLogFacility::User, SysLogSeverity::Debug,
                                          QDateTime(QDate(2026, 12, 24), QTime(23, 0, 0)),
                                          QStringLiteral("my host"), QStringLiteral("a b"),
                                          QStringLiteral("x")),
              QByteArray("<15>Dec 24 23:00:00 my_host a_b: x"));
}

TEST(SysLogSender, LineEndsInsideTheTextCannotStartAnotherLine)
{
    // A CR LF pair counts as one break and gives one space, while two LFs give two. Tabs are kept.
    struct Case
    {
        const char16_t *text;
        const char16_t *sent;
    } cases[] = {
        {u"a\r\nb", u"a b"},
        {u"a\nb", u"a b"},
        {u"a\rb", u"a b"},
        {u"a\n\nb", u"a  b"},
        {u"a\vb\fc", u"a b c"},
        {u"a\u2028b\u2029c\u0085d", u"a b c d"},
        {u"tab\tstays", u"tab\tstays"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(net::FlattenLineBreaks(QString::fromUtf16(c.text)), QString::fromUtf16(c.sent));
}

TEST(SysLogSender, SendsOneDatagramPerMessageToTheReceiver)
{
    test::UdpReceiver receiver;
    ZQ_REQUIRE_PEER(receiver.port() != 0, "a UDP socket on 127.0.0.1");
    SysLogSender sender;
    sender.setHost(QStringLiteral("127.0.0.1"));
    sender.setPort(quint16(receiver.port()));
    // Setting host and port opens nothing; the first send makes the connection.
    EXPECT_FALSE(sender.connected());
    sender.send(SysLogFacility::Local0, SysLogSeverity::Warning, QStringLiteral("ZQTEST"),
                QStringLiteral("first"));
    EXPECT_TRUE(sender.connected());
    sender.send(SysLogFacility::Local0, SysLogSeverity::Critical, QStringLiteral("ZQTEST"),
                QStringLiteral("second\nline"));
    const QByteArray first = receiver.receive();
    const QByteArray second = receiver.receive();
    // Only the start and end are compared, because the time and host name between them vary. The
    // priorities are 16 * 8 + 4 = 132 and 16 * 8 + 2 = 130.
    EXPECT_TRUE(first.startsWith("<132>")) << first.constData();
    EXPECT_TRUE(first.endsWith(" ZQTEST: first")) << first.constData();
    EXPECT_TRUE(second.startsWith("<130>")) << second.constData();
    EXPECT_TRUE(second.endsWith(" ZQTEST: second line")) << second.constData();
}

TEST(SysLogSender, UnknownHostRaisesWithTheReason)
{
    SysLogSender sender;
    sender.setHost(QStringLiteral("no-such-host.invalid"));
    // Caught by hand instead of with EXPECT_THROW so that the message can be checked for the host
    // name. The .invalid domain is reserved and never resolves.
    try {
        sender.connectToHost();
        FAIL() << "connected to a host that does not exist";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("no-such-host.invalid"))) << e.Message.toStdString();
    }
    EXPECT_FALSE(sender.connected());
}

} // namespace
} // namespace zq
