/*
 * Feeds tables of input and expected output through the mail text helpers of TzqStrings. Two of
 * them decode quoted-printable bytes: one drops escapes it cannot read, the other works from a
 * fixed table and leaves unknown escapes as written. The third reduces HTML to its visible text
 * with CRLF line ends. The tests share no state, so they can run in any order.
 */
#include "text/zqStrings.h"

#include "platform/rtl/CodePages.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

using namespace Qt::StringLiterals;
using S = TzqStrings;

struct QpCase
{
    QByteArray input, expected;
};

TEST(MailText, QuotedPrintableDecodesEscapesAndSoftBreaks)
{
    // Some literals are split after \xDF because a C++ hex escape swallows each hex digit that
    // follows, so the "e" would become part of it. The row with a zero byte passes its length,
    // since QByteArray would otherwise stop at that byte.
    const QpCase cases[] = {
        {"Gr=FC=DFe", "Gr\xFC\xDF"
                      "e"},
        {"gr=fc=dfe", "gr\xFC\xDF"
                      "e"},
        {"a=ZZb", "ab"}, // no hexadecimal number: "=" and both characters go
        {"a=3D=20b", "a= b"},
        {"line one=\r\nline two", "line oneline two"},
        {"a=\nb=\rc", "abc"},
        {"end=", "end"},
        {"end=F", "end\x0F"}, // one digit left is read alone
        {"=00x", QByteArray("\0x", 2)},
        {"=3D41", "=41"}, // a decoded "=" starts nothing
        {"plain", "plain"},
        {"", ""},
    };
    for (const QpCase &c : cases)
        EXPECT_EQ(S::ReplaceQuotedPrintable(c.input), c.expected) << c.input.toStdString();
    // The decoder yields single bytes, not characters; they become text in this second step, where
    // FC must map to ü and DF to ß.
    EXPECT_EQ(AnsiToUnicode(S::ReplaceQuotedPrintable("Gr=FC=DFe")), u"Grüße"_s);
}

TEST(MailText, SimpleQuotedPrintableDecodesItsTableOnly)
{
    // Unlike the decoder above, this one keeps a lone "=" at the end and unknown escapes, while
    // =0D and =0A vanish.
    const QpCase cases[] = {
        {"a=0D=0Ab", "ab"},
        {"x=3Dy", "x=y"},
        {"=E4=e4", "\xE4\xE4"},
        {"1=2C5=2E0", "15.0"}, // the comma escape is dropped
        {"a=20b=7E", "a b~"},
        {"=DD=ED=FD=dd", "=DD=ED=FD=dd"}, // these three stay escaped
        {"=41=7A=2F", "=41=7A=2F"},       // not in the table
        {"=7F=FF", "\x7F\xFF"},
        {"soft=\r\nbreak", "softbreak"},
        {"a=ZZ=", "a=ZZ="},
        // Each escape is decoded once: the "=" that =3D gives neither starts an
        // escape nor a soft line break.
        {"=3DE4", "=E4"},
        {"=3D\r\nx", "=\r\nx"},
    };
    for (const QpCase &c : cases)
        EXPECT_EQ(S::ReplaceQuotedPrintableSimple(c.input), c.expected) << c.input.toStdString();
}

struct HtmlCase
{
    const char *label;
    QString html, expected;
};

TEST(MailText, HtmlToTextGivesTheVisibleTextOfTheBody)
{
    // Paragraphs are set apart by a blank line, blocks by one break and cells by a tab, so an
    // empty cell still shows as two tabs in a row. Breaks at the very end are dropped.
    const HtmlCase cases[] = {
        {"paragraphs",
         u"<html><head><title>T</title></head><body><p>Hello   <b>World</b></p><p>Bye</p></body></html>"_s,
         u"Hello World\r\n\r\nBye"_s},
        {"entities", u"<p>a &amp; b &lt;c&gt; &uuml; &#228;&nbsp;&nbsp;x</p>"_s, u"a & b <c> ü ä  x"_s},
        {"line breaks", u"one<br>two<br/><br>three"_s, u"one\r\ntwo\r\n\r\nthree"_s},
        {"blocks", u"<div>a</div><div> b <span>c</span></div>text<ul><li>1</li><li>2</li></ul>"_s,
         u"a\r\nb c\r\ntext\r\n1\r\n2"_s},
        {"table", u"<table><tr><td>a</td><td></td><td>c</td></tr><tr><th>d</th><td>e</td></tr></table>"_s,
         u"a\t\tc\r\nd\te"_s},
        {"preformatted", u"<pre>x  y\n\n  z\n</pre>after"_s, u"x  y\r\n\r\n  z\r\nafter"_s},
        {"no break at the end", u"<p>a</p><pre>b\r\n\n</pre><br><div></div>"_s, u"a\r\n\r\nb"_s},
        {"hidden",
         u"<script>alert(1)</script><style>p{}</style>v<noscript>n</noscript><template>t</template>"_s,
         u"v"_s},
        {"fragment", u"just text"_s, u"just text"_s},
        {"broken", u"<p>open <b>bold <i>both</p>rest"_s, u"open bold both\r\n\r\nrest"_s},
        {"empty", QString(), QString()},
        {"meta charset ignored", u"<meta charset=\"iso-8859-1\"><p>Grüße</p>"_s, u"Grüße"_s},
    };
    for (const HtmlCase &c : cases)
        EXPECT_EQ(S::HtmlToText(c.html), c.expected) << c.label;
}

TEST(MailText, HtmlToTextLoadsNothingFromOutside)
{
    // External entities, frames and images must neither be fetched nor shown.
    const QString html = u"<!DOCTYPE html SYSTEM \"http://127.0.0.1:1/x.dtd\"><body>"
                         u"<iframe src=\"file:///etc/passwd\">fallback</iframe>"
                         u"<img src=\"http://127.0.0.1:1/i.png\" alt=\"pic\">"
                         u"<object data=\"file:///etc/hostname\">obj</object>ok &xxe;</body>"_s;
    EXPECT_EQ(S::HtmlToText(html), u"ok &xxe;"_s);
}

TEST(MailText, HtmlToTextSurvivesDeepNesting)
{
    QString html;
    // This opens 200000 nested elements and closes none. A walk that recursed once per level could
    // exhaust the stack here.
    for (int i = 0; i < 100000; ++i)
        html += u"<div><span>"_s;
    html += u"deep"_s;
    EXPECT_EQ(S::HtmlToText(html), u"deep"_s);
}

} // namespace
} // namespace zq
