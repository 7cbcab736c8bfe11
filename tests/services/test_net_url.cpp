/*
 * Checks the functions of TzqNet that build URLs, take them apart and convert their parts; no
 * server is needed. BuildUrl and ParseUrlParams are also tested as a pair: a query written in one
 * encoding must be recognised and read back by the other. The percent codings differ in which
 * characters they leave alone, so callers cannot swap one for another.
 */
#include "services/zqNet.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqToolsAvu2.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

TEST(ZqNetUrl, BuildsServiceUrlsFromRootCommandAndParameters)
{
    struct Case
    {
        const char16_t *root;
        const char16_t *uri;
        QStringList params;
        const char *url;
    };
    // A root without a slash at its end gets one, but the command is appended as it stands, so its
    // own leading slash doubles. An empty root stays empty. In parameters the = between name and
    // value stays, while the blank becomes %20.
    const Case cases[] = {
        {u"http://srv:8080", u"getstatus", {}, "http://srv:8080/getstatus"},
        {u"http://srv:8080/", u"getstatus", {}, "http://srv:8080/getstatus"},
        {u"http://srv:8080/", u"/getstatus", {}, "http://srv:8080//getstatus"},
        {u"", u"cmd", {}, "cmd"},
        {u"http://srv",
         u"cmd",
         {QStringLiteral("user=a b"), QStringLiteral("lang=DE")},
         "http://srv/cmd?user=a%20b&lang=DE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            TzqNet::BuildUrl(QString::fromUtf16(c.root), QString::fromUtf16(c.uri), c.params, zqENC_None),
            c.url);
    EXPECT_THROW(TzqNet::BuildUrl(QStringLiteral("http://srv"), QStringLiteral("x"), {}, TzqEncoding(7)),
                 Exception);
    // An enciphered query names its method and carries the data.
    const QByteArray mega = TzqNet::BuildUrl(QStringLiteral("http://srv"), QStringLiteral("cmd"),
                                             {QStringLiteral("a=1")}, zqENC_Mega);
    EXPECT_TRUE(mega.startsWith("http://srv/cmd?encoding=")) << mega.constData();
    EXPECT_TRUE(mega.contains("&data=")) << mega.constData();
}

TEST(ZqNetUrl, BuildsUrlsFromTheirParts)
{
    // Unlike the overload with parameters, this one avoids the double slash when both sides bring
    // one.
    EXPECT_EQ(TzqNet::BuildUrl(QStringLiteral("http://srv/"), QStringLiteral("/x/y")), "http://srv/x/y");
    EXPECT_EQ(TzqNet::BuildUrl(QStringLiteral("http://srv"), QStringLiteral("x")), "http://srv/x");
    EXPECT_EQ(TzqNet::BuildUrl(true, QStringLiteral("h"), 0, QStringLiteral("cmd"), {QStringLiteral("a=1")},
                               zqENC_None),
              "https://h/cmd?a=1");
    EXPECT_EQ(TzqNet::BuildUrl(false, QStringLiteral("h"), 81, QStringLiteral("/cmd"), {}, zqENC_None),
              "http://h:81/cmd");
    // Without a command the parameters are dropped as well, so a=1 does not appear.
    EXPECT_EQ(
        TzqNet::BuildUrl(false, QStringLiteral("h"), 81, QString(), {QStringLiteral("a=1")}, zqENC_None),
        "http://h:81");
    EXPECT_EQ(TzqNet::BuildUrl(false, QString(), 0, QByteArray("raw?x")),
              "http://" + TzqTools::GetComputerNameEx(3).toLatin1() + "/raw?x");
    EXPECT_EQ(TzqNet::CheckRootUrlSuffix(QString()), QString());
    EXPECT_EQ(TzqNet::CheckRootUrlSuffix(QStringLiteral("a/")), QStringLiteral("a/"));
    EXPECT_EQ(TzqNet::CheckRootUrlSuffix(QStringLiteral("a")), QStringLiteral("a/"));
}

TEST(ZqNetUrl, ReadsServerPortAndPathBackOutOfAUrl)
{
    struct Case
    {
        const char16_t *url;
        const char16_t *server;
        quint16 port;
        const char16_t *path;
        bool https;
    };
    // Port 0 stands for a port that is missing or no number, and / for a missing path. The scheme
    // is matched in either letter case, and a URL without one may begin with a slash that is not
    // part of the server name.
    const Case cases[] = {
        {u"https://srv/a?b=1", u"srv", 0, u"/a?b=1", true},
        {u"HTTPS://srv:8443", u"srv", 8443, u"/", true},
        {u"http://srv:8080/x/y", u"srv", 8080, u"/x/y", false},
        {u"http://srv:abc/x", u"srv", 0, u"/x", false},
        {u"/srv:81/p", u"srv", 81, u"/p", false},
        {u"", u"", 0, u"/", false},
    };
    for (const Case &c : cases) {
        const QString url = QString::fromUtf16(c.url);
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(TzqNet::GetServerFromUrl(url), QString::fromUtf16(c.server));
        EXPECT_EQ(TzqNet::GetPortFromUrl(url), c.port);
        EXPECT_EQ(TzqNet::GetPathFromUrl(url), QString::fromUtf16(c.path));
        EXPECT_EQ(TzqNet::IsHTTPSUrl(url), c.https);
    }
}

TEST(ZqNetUrl, ParsesQueriesAndFindsParametersWhateverTheirCase)
{
    TzqEncoding encoding = zqENC_Strong;
    const TzqUrlParams params = TzqNet::ParseUrlParams("User=J%C3%BCrgen&lang=de&lang=en&flag", encoding);
    EXPECT_EQ(encoding, zqENC_None);
    // Repeated names are both kept, and flag counts without a value. Names are stored in upper
    // case and lookups ignore case; of the two lang entries the first wins.
    ASSERT_EQ(params.size(), 4);
    EXPECT_EQ(params[0].Param, QStringLiteral("USER"));
    EXPECT_EQ(params[0].RawValue, "J\xC3\xBCrgen");
    EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("lang"), params, QStringLiteral("-"), false),
              QStringLiteral("de"));
    EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("none"), params, QStringLiteral("-"), false),
              QStringLiteral("-"));
    // With true at the end the bytes are read as Latin-1, so the two UTF-8 bytes of ü give two
    // characters; with false they are read as UTF-8.
    EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("user"), params, QString(), true),
              QString::fromLatin1("J\xC3\xBCrgen"));
    EXPECT_EQ(TzqNet::GetRawUrlParamValue(QStringLiteral("User"), params, "x"), "J\xC3\xBCrgen");
    EXPECT_EQ(TzqNet::GetRawUrlParamValue(QStringLiteral("nope"), params, "x"), "x");
    EXPECT_TRUE(TzqNet::UrlParamExists(QStringLiteral("flag"), params));
    EXPECT_FALSE(TzqNet::UrlParamExists(QStringLiteral("fla"), params));

    // What BuildUrl enciphers, ParseUrlParams reads back.
    for (const TzqEncoding e : {zqENC_None, zqENC_Base64, zqENC_Mega, zqENC_Service, zqENC_Internal}) {
        // The value holds an & and a letter outside ASCII, so both the separator and the UTF-8
        // bytes must survive. The parser gets just the part after the ? and finds the encoding
        // itself.
        const QByteArray url = TzqNet::BuildUrl(QStringLiteral("http://s"), QStringLiteral("c"),
                                                {QStringLiteral("Name=Jürgen & Co")}, e);
        TzqEncoding met = zqENC_None;
        const TzqUrlParams back = TzqNet::ParseUrlParams(url.mid(url.indexOf('?') + 1), met);
        EXPECT_EQ(met, e);
        EXPECT_EQ(TzqNet::GetUrlParamValue(QStringLiteral("name"), back, QString(), false),
                  QStringLiteral("Jürgen & Co"))
            << int(e);
    }
}

TEST(ZqNetUrl, PercentCodings)
{
    EXPECT_EQ(TzqNet::PercentEncode(QStringLiteral("a b/ä")), "a%20b/%C3%A4");
    // PercentEncode leaves : and / alone, so it suits whole paths; the EncodeUrlPart functions
    // turn / into %2F. Those two differ over *, which only the W form keeps, and EncodeUrlPart
    // works on raw bytes: E4 becomes %E4, not the UTF-8 pair %C3%A4.
    EXPECT_EQ(TzqNet::PercentEncode(QStringLiteral("-._~:/?&=")), "-._~:/%3F%26%3D");
    EXPECT_EQ(TzqNet::EncodeUrlPartW(QStringLiteral("100% sure")), "100%25%20sure");
    EXPECT_EQ(TzqNet::EncodeUrlPartW(QStringLiteral("*a/ä")), "*a%2F%C3%A4");
    EXPECT_EQ(TzqNet::EncodeUrlPart("a*b/\xE4"), "a%2Ab%2F%E4");

    struct Case
    {
        const char *in;
        const char16_t *out;
    };
    // Neighbouring %XX bytes are read together as UTF-8: e2 82 AC gives one euro sign, as %u20ac
    // does. A malformed form stays as text, and + is not turned into a blank.
    const Case decodes[] = {
        {"%41%u00E4%zz", u"A\u00E4%zz"},
        {"%2541", u"%41"}, // each form once
        {"%u20ac%e2%82%AC", u"\u20AC\u20AC"},
        {"%", u"%"},
        {"%4", u"%4"},
        {"%uZZ41", u"%uZZ41"},
        {"a+b", u"a+b"},
    };
    for (const Case &c : decodes)
        EXPECT_EQ(TzqNet::PercentDecode(c.in), QString::fromUtf16(c.out)) << c.in;

    // A URL part is decoded once: "%2520" is "%20", not a blank; lower-case digits stay.
    EXPECT_EQ(TzqNet::DecodeUrlPart("%2520"), "%20");
    EXPECT_EQ(TzqNet::DecodeUrlPart("a%20b%2fc%2F"), "a b%2fc/");
    EXPECT_EQ(TzqNet::DecodeUrlPart(TzqNet::EncodeUrlPart("x/%y z")), "x/%y z");
}

TEST(ZqNetUrl, ResponseCodesAndHeaderLookup)
{
    EXPECT_TRUE(TzqNet::CheckHTTPResponseCode(200));
    EXPECT_TRUE(TzqNet::CheckHTTPResponseCode(204));
    EXPECT_TRUE(TzqNet::CheckHTTPResponseCode(299));
    EXPECT_FALSE(TzqNet::CheckHTTPResponseCode(304));
    EXPECT_FALSE(TzqNet::CheckHTTPResponseCode(-200));
    EXPECT_FALSE(TzqNet::CheckHTTPResponseCode(199));

    // The value of X-Info contains the wanted name and a colon, so a match must begin at the start
    // of a line. Letter case does not count, and the last line needs no CR LF.
    const QByteArray block = "Content-Type: text/plain\r\nX-Info: error-message: not this\r\nError-Message: "
                             "session expired";
    EXPECT_EQ(TzqNet::GetHttpRawHeaderValue("error-message", block), "session expired");
    EXPECT_EQ(TzqNet::GetHttpRawHeaderValue("Missing", block), "");
    // The whole name must match up to the colon, so the longer Error-Message-Id does not count.
    EXPECT_EQ(TzqNet::GetHttpRawHeaderValue("Error-Message", "Error-Message-Id: 4\r\n"), "");
}

} // namespace
} // namespace zq
