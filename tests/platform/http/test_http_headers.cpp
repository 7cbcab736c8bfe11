#include "platform/http/HttpHeaders.h"

#include <gtest/gtest.h>

using namespace zq::http;

namespace zq {
namespace {

TEST(HttpHeaders, FindsAHeaderOnlyByTheNameAtTheStartOfItsLine)
{
    const QByteArray block = "HTTP/1.1 500 Internal Server Error\r\n"
                             "X-Note: Error-Message: forged\r\n"
                             "Error-Message-Id: 17\r\n"
                             "error-message:   the real one \r\n"
                             "Empty:\r\n"
                             "Last: no line end";
    struct Case
    {
        const char *name;
        const char *value;
    };
    const Case cases[] = {
        {"Error-Message", "the real one"},
        {"ERROR-MESSAGE", "the real one"},
        {"Error-Message-Id", "17"},
        {"X-Note", "Error-Message: forged"},
        {"Empty", ""},
        {"Last", "no line end"},
        {"Missing", ""},
        {"HTTP/1.1 500 Internal Server Error", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(headerValue(block, c.name), c.value) << c.name;
}

TEST(HttpHeaders, SplitsABlockIntoNamedFields)
{
    const QByteArray block = "HTTP/1.1 200 OK\r\nA: 1\r\n: no name\r\nno colon\r\n B : 2 \nC:\r\n\r\n";
    const QList<HeaderField> fields = parseHeaderLines(block);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0].Name, "A");
    EXPECT_EQ(fields[0].Value, "1");
    EXPECT_EQ(fields[1].Name, "B");
    EXPECT_EQ(fields[1].Value, "2");
    EXPECT_EQ(fields[2].Name, "C");
    EXPECT_EQ(fields[2].Value, "");
}

TEST(HttpHeaders, MethodWordsAreTokens)
{
    for (const char *ok : {"GET", "PROPFIND", "M-SEARCH", "x_y"})
        EXPECT_TRUE(isMethodToken(ok)) << ok;
    for (const char *bad : {"", "GE T", "GET\r\n", "A:B", "\xC3\xA4"})
        EXPECT_FALSE(isMethodToken(bad)) << bad;
}

} // namespace
} // namespace zq
