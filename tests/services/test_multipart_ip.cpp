/*
 * Tests how TzqNet takes multipart form bodies apart, how it reads and compares IP addresses, and
 * what it says about ports and addresses of this machine. Multipart bodies come as raw bytes
 * without their boundary being named, so the parser takes it from the first line. GetIPFromStr
 * turns one text into numbered places, GetIPListFromStr reads a list of patterns, and IsIPInRange
 * tests a full address against that list. An address that cannot be read becomes an unknown entry
 * that matches nothing, not an error.
 */
#include "services/zqNet.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// The length is given because the first byte is zero and would otherwise end the string at once.
// The CR LF with two dashes after it resembles a boundary line and must stay data.
const QByteArray kFileBytes("\x00\x01\r\n--not-the-boundary\r\n\xFF", 26);

QByteArray twoPartBody()
{
    return "-----b7\r\n"
           "Content-Disposition: form-data; name=\"Description_Text\"\r\n"
           "\r\n"
           "hello\r\n"
           "-----b7\r\n"
           "Content-Disposition: form-data; name=\"upload\"; filename=\"scan 1.pdf\"\r\n"
           "Content-Type: Application/PDF\r\n"
           "\r\n" +
           kFileBytes +
           "\r\n"
           "-----b7--\r\n";
}

TEST(MultiPart, PartsWithNamesFilesAndHeaders)
{
    TMultiParts parts;
    // The last argument, true, lower-cases CType, while the stored header keeps its spelling. The
    // second parse below passes false and finds Application/PDF in CType.
    ASSERT_TRUE(TzqNet::ParseMultiPartData(twoPartBody(), parts, true));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].Name, QByteArray("Description_Text"));
    EXPECT_EQ(parts[0].SORTL, QByteArray("DESCRIPTION_TEXT"));
    EXPECT_EQ(parts[0].FileName, QString()); // a long field name is no file name
    EXPECT_EQ(parts[0].Data, QByteArray("hello"));
    EXPECT_EQ(parts[1].FileName, u"scan 1.pdf"_s);
    EXPECT_EQ(parts[1].Data, kFileBytes); // exactly, without the CR LF before the boundary
    EXPECT_EQ(parts[1].CType, QByteArray("application/pdf"));
    EXPECT_EQ(TzqNet::GetMultiPartHeaderValue(parts[1], u"content-type"_s, u"-"_s), u"Application/PDF"_s);
    EXPECT_EQ(TzqNet::GetMultiPartHeaderValue(parts[1], u"X-Missing"_s, u"-"_s), u"-"_s);

    EXPECT_EQ(TzqNet::GetMultiPartId(parts, "upload"), 1);
    // Part names are found without regard to case; the last argument comes back when no part has
    // the name.
    EXPECT_EQ(TzqNet::GetMultiPartData(parts, "description_text", "none"), QByteArray("hello"));
    EXPECT_EQ(TzqNet::GetMultiPartData(parts, "other", "none"), QByteArray("none"));

    TMultiParts keepCase;
    ASSERT_TRUE(TzqNet::ParseMultiPartData(twoPartBody(), keepCase, false));
    EXPECT_EQ(keepCase[1].CType, QByteArray("Application/PDF"));
}

TEST(MultiPart, OddBodies)
{
    struct Case
    {
        const char *what;
        QByteArray body;
        // False is expected only when the first line gives no boundary. A body cut off later still
        // returns true, and its unfinished part is dropped.
        bool result;
        QList<QByteArray> names;
    } const cases[] = {
        {"empty", QByteArray(), false, {}},
        {"no boundary line", "\r\nabc", false, {}},
        {"cut off before the next boundary",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhal",
         true,
         {}},
        {"cut off in the headers", "--b\r\nContent-Disposition: form", true, {}},
        {"file name before name",
         "--b\r\nContent-Disposition: form-data; filename=\"f.txt\"; name=\"field\"\r\n\r\nx\r\n--b--",
         true,
         {"field"}},
        {"unquoted name",
         "--b\r\nContent-Disposition: form-data; name=plain; x=1\r\n\r\nx\r\n--b--",
         true,
         {"plain"}},
        {"part without headers", "--b\r\n\r\nraw\r\n--b--", true, {""}},
        {"a boundary alone", "--b", true, {}},
    };
    for (const Case &c : cases) {
        TMultiParts parts;
        EXPECT_EQ(TzqNet::ParseMultiPartData(c.body, parts, false), c.result) << c.what;
        QList<QByteArray> names;
        for (const TMultiPart &p : parts)
            names << p.Name;
        EXPECT_EQ(names, c.names) << c.what;
    }
    TMultiParts parts;
    ASSERT_TRUE(TzqNet::ParseMultiPartData("--b\r\n\r\nraw\r\n--b--", parts, false));
    EXPECT_EQ(parts[0].Data, QByteArray("raw"));
    // Index 4 is the case with the file name before the name, so this line depends on the order of
    // the table. The name= inside filename= must not be taken for the field name.
    ASSERT_TRUE(TzqNet::ParseMultiPartData(cases[4].body, parts, false));
    EXPECT_EQ(parts[0].FileName, u"f.txt"_s);
}

TEST(IpAddresses, PatternsAreReadStrictly)
{
    struct Case
    {
        QString text;
        TzqIPType type;
        // Eight places for both kinds, with -1 for a star or a place not given. So 192.168 and
        // 192.168.*.* read alike, and IPv4 leaves the last four at -1, while the gap in ::1 is
        // filled with zeros.
        QList<qint32> places;
    } const cases[] = {
        {u" 192.168.4.7 "_s, zqIPv4, {192, 168, 4, 7, -1, -1, -1, -1}},
        {u"192.168.*.*"_s, zqIPv4, {192, 168, -1, -1, -1, -1, -1, -1}},
        {u"192.168"_s, zqIPv4, {192, 168, -1, -1, -1, -1, -1, -1}},
        {u"10.0.0.0/8"_s, zqIPv4, {10, 0, 0, 0, -1, -1, -1, -1}},
        {u"::1"_s, zqIPv6, {0, 0, 0, 0, 0, 0, 0, 1}},
        {u"fe80:*:*:*:*:*:*:*"_s, zqIPv6, {0xfe80, -1, -1, -1, -1, -1, -1, -1}},
        {u"2001:DB8"_s, zqIPv6, {0x2001, 0xdb8, -1, -1, -1, -1, -1, -1}},
        {u"localhost"_s, zqIPUnknown, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        const TzqIPAddress a = TzqNet::GetIPFromStr(c.text);
        EXPECT_EQ(a.Address, c.text.trimmed());
        EXPECT_EQ(a.IPType, c.type) << c.text.toStdString();
        EXPECT_EQ(a.OctetArray, c.places) << c.text.toStdString();
    }
    // An octet over 255, a prefix over 32 or after a short address, a star beside ::, a group of
    // five digits, a zone or a ninth group makes the whole text unknown; the readable places do
    // not save it.
    const QString unreadable[] = {
        u"192.168.abc.1"_s,     u"192.168.256.1"_s, u"1.2.3.4.5"_s, u"192..1"_s,   u"0x0a.0.0.1"_s,
        u"10.0.0.0/33"_s,       u"10.1/8"_s,        u"fe80::*"_s,   u"12345::1"_s, u"fe80::1%eth0"_s,
        u"1:2:3:4:5:6:7:8:9"_s,
    };
    for (const QString &text : unreadable)
        EXPECT_EQ(TzqNet::GetIPFromStr(text).IPType, zqIPUnknown) << text.toStdString();
}

TEST(IpAddresses, RangeTest)
{
    TzqIPRanges list;
    // CR LF counts as one separator, and garbage.x gets an entry of its own, which makes five.
    ASSERT_TRUE(
        TzqNet::GetIPListFromStr(u"192.168.*.*; 10.0.0.1\r\n172.16.0.0/12,2001:db8:*,garbage.x"_s, list));
    ASSERT_EQ(list.size(), 5);
    struct Case
    {
        QString ip;
        bool expected;
    } const cases[] = {
        {u"192.168.4.7"_s, true},  {u"10.0.0.1"_s, true},
        {u"10.0.0.2"_s, false},    {u"172.31.255.1"_s, true},
        {u"172.32.0.1"_s, false},  {u"2001:db8::5"_s, true},
        {u"2001:db9::5"_s, false}, {u"::ffff:10.0.0.1"_s, false},
        {u"192.168"_s, false}, // an address to test is a full one
        {u"localhost"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqNet::IsIPInRange(c.ip, list), c.expected) << c.ip.toStdString();

    TzqIPRanges prefix, v4only, broken, empty;
    TzqNet::GetIPListFromStr(u"192.168"_s, prefix);
    TzqNet::GetIPListFromStr(u"10.*.*.*"_s, v4only);
    // Blank entries count too: 10.0.x.1, the blank and the empty one after the last comma make
    // three. A text of blanks alone gives an empty list.
    TzqNet::GetIPListFromStr(u"10.0.x.1, ,"_s, broken);
    TzqNet::GetIPListFromStr(u"  "_s, empty);
    EXPECT_TRUE(TzqNet::IsIPInRange(u"192.168.200.1"_s, prefix));
    EXPECT_FALSE(TzqNet::IsIPInRange(u"192.169.0.1"_s, prefix));
    EXPECT_FALSE(TzqNet::IsIPInRange(u"::1"_s, v4only)); // IPv6 against IPv4 patterns
    EXPECT_EQ(broken.size(), 3);
    EXPECT_FALSE(TzqNet::IsIPInRange(u"10.0.0.1"_s, broken)); // an unreadable entry matches nothing
    EXPECT_TRUE(empty.isEmpty());
}

TEST(IpAddresses, LocalHostNames)
{
    const std::pair<QString, bool> cases[] = {
        {u"127.0.0.1"_s, true},
        {u"::1"_s, true},
        {u"0:0:0:0:0:0:0:1"_s, true},
        {u"LocalHost"_s, true},
        {u"127.0.0.2"_s, false},
        {u" 127.0.0.1"_s, false},
        {u"0000:0000:0000:0000:0000:0000:0000:0001"_s, true},
    };
    for (const auto &[ip, expected] : cases)
        EXPECT_EQ(TzqNet::IsLocalHost(ip), expected) << ip.toStdString();
}

TEST(IpAddresses, LocalAddressesAreIPv4)
{
    TStringList list;
    if (TzqNet::GetLocalIP(&list)) {
        for (qint32 i = 0; i < list.Count(); ++i)
            EXPECT_EQ(QHostAddress(list[i]).protocol(), QAbstractSocket::IPv4Protocol)
                << list[i].toStdString();
    }
    const QString single = TzqNet::GetSingleLocalIP();
    EXPECT_EQ(QHostAddress(single).protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(single, list.Count() > 0 ? list[0] : u"127.0.0.1"_s);
}

TEST(IpAddresses, PortIsFreeUntilSomeoneListens)
{
    QTcpServer holder;
    // Port 0 lets the system pick a free port. Its number must be read before close, after which
    // the server no longer reports it.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const qint32 port = holder.serverPort();
    EXPECT_FALSE(TzqNet::PortIsFree(port));
    holder.close();
    EXPECT_TRUE(TzqNet::PortIsFree(port));
    // Usable ports run from 1 to 65535; numbers outside that range count as not free.
    EXPECT_FALSE(TzqNet::PortIsFree(0));
    EXPECT_FALSE(TzqNet::PortIsFree(70000));
}

} // namespace
} // namespace zq
