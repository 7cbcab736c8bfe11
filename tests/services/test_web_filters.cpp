/*
 * Checks the text filters of TzqNet for web output: the search for script tokens and the quoting
 * in XSSProtection, the compression of CSS and JavaScript, the filling of style placeholders and
 * the preparation of XML text. The tests are mostly tables of input and expected output and need
 * no fixture, since the results depend on the arguments alone. XSSProtection reports a finding by
 * throwing, which the helper rejected() turns into a bool so that it fits a table;
 * PrepareXMLString changes its argument in place.
 */
#include "services/zqNet.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Runs the token search alone, with quoting switched off. Another type of exception is not caught
// here and fails the test.
bool rejected(const QString &text, bool fullTest = false, const QString &flags = QString())
{
    try {
        TzqNet::XSSProtection(text, false, false, QString(), fullTest, flags);
        return false;
    } catch (const Exception &e) {
        // Not fatal: a different message is reported as a failure, but the text still counts as
        // rejected.
        EXPECT_EQ(e.Message, u"found possible XSS attack!"_s);
        return true;
    }
}

TEST(XssProtection, FindsTokensInAnySpelling)
{
    struct Case
    {
        QString text;
        // Chooses the stricter search: an image tag passes the normal one and is found by the full
        // one, while plain words and blanks pass both.
        bool fullTest;
        bool expected;
    } const cases[] = {
        {u"<SCRIPT>alert(1)"_s, false, true},
        {u"< s c r i p t >"_s, false, true},
        {u"&#60;script"_s, false, true},       // decimal reference
        {u"&#060script"_s, false, true},       // leading zero, no ";"
        {u"&#0000060;script"_s, false, true},  // runs of zeros
        {u"&#x3C;script"_s, false, true},      // hexadecimal, any case
        {u"java&#115;cript:x"_s, false, true}, // a letter as a reference
        {u"&{x}"_s, false, false},             // the ampersand goes before the comparison
        {u"<img src=x>"_s, false, false},
        {u"<img src=x>"_s, true, true},
        {u"plain 1000 words"_s, true, false},
        {u"   "_s, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rejected(c.text, c.fullTest), c.expected) << c.text.toStdString();
    // The list consists of quoted words separated by commas. "HELLO" is found in "say hello", so
    // case does not matter here either.
    EXPECT_TRUE(rejected(u"say hello"_s, false, u"\"foo\", \"HELLO\""_s));
    // The empty entry must match nothing; taken literally it would be contained in every text.
    EXPECT_FALSE(
        rejected(u"<script>"_s, false, u"\"foo\",\"\""_s)); // the caller's list replaces the built-in
}

// The entities themselves contain "&", "#" and ";", so simple replacements one after another would
// quote their own output. The first row guards against that: "a;b" has to become "a&#59;b", with
// the new characters left alone.
TEST(XssProtection, QuotesWhatItLetsThrough)
{
    struct Case
    {
        QString text, allowed, expected;
    } const cases[] = {
        {u"a;b#c&d\"e'f(g)h/i<j>k"_s, {}, u"a&#59;b&#35;c&amp;d&quot;e&#39;f&#40;g&#41;h&#47;i&lt;j&gt;k"_s},
        {u"a/b;c"_s, u"/"_s, u"a/b&#59;c"_s},
        {u"x<XSS_AND>y"_s, u"&"_s, u"x&amp;y"_s}, // a marker text in the input becomes its entity
        {u"plain"_s, {}, u"plain"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqNet::XSSProtection(c.text, true, false, c.allowed, false, QString()), c.expected)
            << c.text.toStdString();
    EXPECT_EQ(TzqNet::XSSProtection(u"word"_s, true, true, QString(), true, QString()), u"word"_s);
    // With both switches on, text that quoting would change is refused, while "word" passes. With
    // the first switch off, as in the next line, "a/b" comes back unchanged.
    EXPECT_THROW(TzqNet::XSSProtection(u"a/b"_s, true, true, QString(), true, QString()), Exception);
    EXPECT_EQ(TzqNet::XSSProtection(u"a/b"_s, false, true, QString(), true, QString()), u"a/b"_s);
}

TEST(WebText, CompressCssKeepsLicenceComments)
{
    struct Case
    {
        QString css, expected;
    } const cases[] = {
        {u"a {\r\n  color: red; /* note */\r\n}\r\n"_s, u"a { color: red;  } "_s},
        {u"/* spans\nlines */b { x: 1 }"_s, u"b { x: 1 } "_s},
        {u"/*! (c) me */\na{}"_s, u"\r\n/*! (c) me */\r\n a{} "_s},
        {u"a{} /* open"_s, u"a{} /* open "_s}, // an unterminated comment ends the removal
        {u"/*! open"_s, u"/*! open "_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqNet::CompressCSS(c.css), c.expected) << c.css.toStdString();
}

// A slash can start a comment, a division or a regular expression, depending on what stands before
// it: after "=" or "return" it opens an expression, after an operand it divides. Inside brackets,
// as in "/[/]/g", it does not end the expression.
TEST(WebText, CompressJavaScriptRespectsStringsEscapesAndRegexes)
{
    struct Case
    {
        QString script, expected;
    } const cases[] = {
        {u"var u = \"http://x\"; // comment\r\nf(u);"_s, u"var u = \"http://x\"; f(u);"_s},
        {u"var r = /a\\/\\/b/; // c"_s, u"var r = /a\\/\\/b/;"_s}, // "//" inside a regular expression
        {u"var r = /[/]/g;"_s, u"var r = /[/]/g;"_s},
        {u"s = 'it\\'s // here'; t = 1;"_s, u"s = 'it\\'s // here'; t = 1;"_s}, // escaped quote
        {u"s = \"a \\\"// b\\\"\";"_s, u"s = \"a \\\"// b\\\"\";"_s},
        {u"x = a / b / c; // d"_s, u"x = a / b / c;"_s},
        {u"return /x/.test(s);"_s, u"return /x/.test(s);"_s},
        {u"a = 1; /* c */ b = 2;\n/* multi\nline */ c = 3;"_s, u"a = 1;  b = 2; c = 3;"_s},
        {u"/*! keep */\nf();"_s, u"/*! keep */\r\nf();"_s},
        {u"f(); /*! keep */ g();"_s, u"f(); \r\n/*! keep */\r\n g();"_s},
        // Where a line break may end a statement it stays.
        {u"var a = 1\nvar b = 2"_s, u"var a = 1\r\nvar b = 2"_s},
        {u"return\nx"_s, u"return\r\nx"_s},
        {u"i++\nj"_s, u"i++\r\nj"_s},
        {u"f(a,\n  b);\nif (x) {\n  y();\n}"_s, u"f(a, b); if (x) { y(); }"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqNet::CompressJavaScript(c.script), c.expected) << c.script.toStdString();
    // What the minifier cannot read safely comes back as it was.
    const QString unsafe[] = {
        u"s = 'line \\\ncontinued'; // x"_s,
        u"t = `a\n// b`;"_s,
        u"s = 'unterminated\nx = 1; // y"_s,
    };
    // The whole script comes back, including comments that could have been removed: a continued
    // line, a template text or an unclosed string stops the compression altogether.
    for (const QString &script : unsafe)
        EXPECT_EQ(TzqNet::CompressJavaScript(script), script) << script.toStdString();
}

// A placeholder reads "[@Name(default)]" and its name matches in any case. A stored value replaces
// it, otherwise the default does, and without a default nothing remains; one that is never closed
// stays as it is.
TEST(WebText, ApplyStyleFillsPlaceholders)
{
    TzqStyleDictionary style;
    style.Add(u"MAINCOLOR"_s, Variant(u"#fff"_s));
    style.Add(u"WIDTH"_s, Variant(qint32(12)));
    // The value looks like a placeholder itself, so filling it in again would never come to an
    // end.
    style.Add(u"LOOP"_s, Variant(u"[@LOOP(x)]"_s));
    struct Case
    {
        QByteArray text, expected;
    } const cases[] = {
        {"a{color:[@MainColor(#000)];width:[@width(5)]px}", "a{color:#fff;width:12px}"},
        {"b{color:[@Other(#000)]}", "b{color:#000}"},
        {"[@NoDefault]", ""},
        {"[@Loop(y)] [@Loop(y)]", "[@LOOP(x)] [@LOOP(x)]"}, // inserted values are not expanded again
        {"open [@X(1)", "open [@X(1)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqNet::ApplyStyle(style, c.text), c.expected) << c.text.constData();
    // With an empty dictionary the defaults 1 and 2 are used and join to "12".
    EXPECT_EQ(TzqNet::ApplyStyle(TzqStyleDictionary(), "[@A(1)][@B(2)]"), QByteArray("12"));
}

TEST(WebText, PrepareXmlString)
{
    // As normal text the five markup characters become entities and the tab a blank, while the
    // line break is kept.
    QString data = u"a\tb\r\nc<d>&\"e'"_s;
    EXPECT_TRUE(TzqNet::PrepareXMLString(data, false));
    EXPECT_EQ(data, u"a b\r\nc&lt;d&gt;&amp;&quot;e&apos;"_s);
    // For a CDATA section the markup stays as it is, but the control character still becomes a
    // blank, since XML 1.0 does not permit it there either.
    QString cdata = u"a\x01<b>\n"_s;
    EXPECT_TRUE(TzqNet::PrepareXMLString(cdata, true));
    EXPECT_EQ(cdata, u"a <b>\n"_s);
}

} // namespace
} // namespace zq
