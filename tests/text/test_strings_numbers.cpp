/*
 * Checks how TzqStrings pulls numbers, ids, words and pattern matches out of text, and how it
 * creates GUIDs and ids. Most tests run a table through one function and compare the list it
 * fills, so they create or clear that list between calls. The id tests look at format and
 * uniqueness, and one forks the process to see that parent and child do not produce the same id.
 * The last tests cover regular expressions: plain matches, the first match from a list of
 * expressions, and a single group of a grouped one.
 */
#include "text/zqStrings.h"

#include "support/ListLines.h"

#include "platform/rtl/Exceptions.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <climits>
#include <sys/wait.h>
#include <unistd.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using S = TzqStrings;

using test::lines;

TEST(StringsNumbers, NumbersLoseATrailingSign)
{
    struct Case
    {
        QString content;
        // The flags say which signs belong to a number. With both off, "12,50" falls apart into
        // "12" and "50". With a sign on, one at the end is caught by the match and then cut, once:
        // "1.." gives "1.".
        bool withPoint, withComma;
        QStringList expected;
    } const cases[] = {
        {u"12,50 and 7."_s, true, true, {u"12,50"_s, u"7"_s}},
        {u"12,50 and 7."_s, false, false, {u"12"_s, u"50"_s, u"7"_s}},
        {u"12,50 and 7."_s, true, false, {u"12"_s, u"50"_s, u"7"_s}},
        {u"total 1.234,56, net 3,"_s, true, true, {u"1.234,56"_s, u"3"_s}}, // only one trailing sign goes
        {u"1.."_s, true, false, {u"1."_s}},
        {u"no digits"_s, true, true, {}},
        {QString(250, u'9'), false, false, {QString(201, u'9'), QString(49, u'9')}}, // at most 201 per number
    };
    for (const Case &c : cases) {
        TStringList list;
        S::GetAllNumbers(c.content, c.withPoint, c.withComma, list);
        EXPECT_EQ(lines(list), c.expected) << c.content.toStdString();
    }
}

TEST(StringsNumbers, IdsBetweenLiteralMarkers)
{
    struct Case
    {
        QString content, begin, end, ignore;
        // The bounds do not count the digits alone. "AB-1234-56" has six, which would fit 2 to 7,
        // yet it is refused there; 6 to 10 accepts it and 9 to 10 does not, so its length counts
        // as 8. Bounds that are negative or reversed give no result.
        qint32 minLength, maxLength;
        QStringList expected;
    } const cases[] = {
        {u"Ref: AB-1234-56 end"_s, u"AB"_s, u""_s, u"-"_s, 6, 10, {u"AB123456"_s}},
        {u"Ref: AB-1234-56 end"_s, u"AB"_s, u""_s, u"-"_s, 9, 10, {}}, // too short
        {u"Ref: AB-1234-56 end"_s, u"AB"_s, u""_s, u"-"_s, 2, 7, {}},  // too long
        {u"AB12/CD AB34/CD"_s, u"AB"_s, u"/CD"_s, u""_s, 1, 10, {u"AB12/CD"_s, u"AB34/CD"_s}},
        {u"AB1 2-3,4"_s, u"AB"_s, u""_s, u" ,-"_s, 1, 10, {u"AB123"_s}}, // the commas of the list are no
                                                                         // character
        // Markers and ignored characters are taken literally, never as expression syntax.
        {u"AxB123 A.B456"_s, u"A.B"_s, u""_s, u""_s, 1, 10, {u"A.B456"_s}},
        {u"(12) [34]"_s, u"("_s, u")"_s, u""_s, 1, 10, {u"(12)"_s}},
        {u"N12]3^4\\5"_s, u"N"_s, u""_s, u"]^\\"_s, 1, 10, {u"N12345"_s}},
        {u"ID 99"_s, u"ID "_s, u""_s, u""_s, 1, INT_MAX, {u"ID 99"_s}}, // no overflow of the bound
        {u"ID 99"_s, u"ID "_s, u""_s, u""_s, 1, -1, {}},
        {u"ID 99"_s, u"ID "_s, u""_s, u""_s, 5, 4, {}},
    };
    // Texts that are awkward inside an expression: a NUL, half of a surrogate pair, which is not
    // valid UTF-16, and a complete pair, which is one character in two code units.
    const QString nul(QChar(0)), loneSurrogate(QChar(0xDC00)), pair = QString::fromUtf16(u"\U0001F600");
    // The literal with \x05 is split because the digits behind it would otherwise join the hex
    // escape.
    const Case odd[] = {
        {u"a"_s + nul + u"512"_s,
         u"a"_s + nul,
         u""_s,
         u""_s,
         1,
         10,
         {u"a"_s + nul + u"512"_s}}, // NUL before a digit stays NUL
        {u"a\x05"_s
         "12",
         u"a"_s + nul,
         u""_s,
         u""_s,
         1,
         10,
         {}},
        {u"x"_s + loneSurrogate + u"12"_s, u"x"_s + loneSurrogate, u""_s, u""_s, 1, 10, {}}, // no text can
                                                                                             // match it
        {u"x12"_s + loneSurrogate, u"x"_s, loneSurrogate, u""_s, 1, 10, {}},
        {u"x1"_s + pair + u"2"_s, u"x"_s, u""_s, pair + loneSurrogate, 1, 10, {u"x12"_s}},
    };
    for (const Case &c : odd) {
        TStringList list;
        // A marker that no valid text can match must give an empty list, not an exception about a
        // malformed expression. Among the ignored characters half a pair does no harm either: the
        // full pair next to it is still removed from "x1…2".
        EXPECT_NO_THROW(S::GetAllIDs(c.content, c.begin, c.end, c.ignore, c.minLength, c.maxLength, list));
        EXPECT_EQ(lines(list), c.expected);
    }
    for (const Case &c : cases) {
        TStringList list;
        S::GetAllIDs(c.content, c.begin, c.end, c.ignore, c.minLength, c.maxLength, list);
        EXPECT_EQ(lines(list), c.expected) << c.content.toStdString() << " / " << c.begin.toStdString();
    }
}

TEST(StringsNumbers, FragmentsAreTheWordsLeft)
{
    TStringList words;
    // The third argument lists quoted characters, here colon and comma, that separate words just
    // as blanks do. True for the second argument puts the words in lower case.
    S::GetEachFragment(u"Net: 10,00 EUR"_s, true, u"\":\",\",\""_s, words);
    EXPECT_EQ(lines(words), QStringList({u"net"_s, u"10"_s, u"00"_s, u"eur"_s}));
    words.Clear();
    // The double blank between the words gives no empty word; only the blanks at the edges do.
    S::GetEachFragment(u" a  b "_s, false, u""_s, words);
    EXPECT_EQ(lines(words), QStringList({u""_s, u"a"_s, u"b"_s, u""_s})); // an edge blank gives an empty word
    words.Clear();
    S::GetEachFragment(u"axbxc"_s, false, u"x"_s, words);
    EXPECT_EQ(lines(words), QStringList({u"a"_s, u"b"_s, u"c"_s}));
}

TEST(StringsNumbers, DecimalSignOfTheNumbers)
{
    // Numbers with two places behind the sign vote, and the comma wins a tie or a text without
    // votes. In "3.55;2,5O" the point has one vote; reading the O as a zero gives "2,50" and so a
    // tie, hence the comma. Without that, "2,5" has one place, does not vote, and the point wins.
    struct Case
    {
        QString content;
        bool replaceO, replacel;
        QString expected;
    } const cases[] = {
        {u"1.234,56 and 7,50"_s, false, false, u","_s},
        {u"12.50"_s, false, false, u"."_s},
        {u"no numbers"_s, false, false, u","_s},
        {u"1,5 and 2.5"_s, false, false, u","_s},    // a tie
        {u"1.234.567"_s, false, false, u","_s},      // more than one point decides nothing
        {u"12 . 50 and 3.5"_s, true, false, u"."_s}, // blanks around the sign are closed up
        // A recognised O inside a number is a zero: "2,5O" votes for the comma like "2,50".
        {u"3.55;2,5O"_s, true, false, u","_s},
        {u"3.55;2,5O"_s, false, false, u"."_s},
        {u"3.55;2,5l"_s, false, true, u","_s},
        {u"2,5;3.55"_s, true, false, u"."_s},
        {u"2,5 and 3.55"_s, true, false, u","_s}, // the blank behind 2,5 is part of its match: two places
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::GetDezimalSign(c.content, c.replaceO, c.replacel, false), c.expected)
            << c.content.toStdString();
}

TEST(StringsNumbers, MinusMovesToTheRequestedSide)
{
    // The result tells whether the text is a number with at most one minus on each side. If so,
    // blanks are trimmed and the minus moves to the requested side, two collapsing into one: "-5-"
    // becomes "-5". If not, the text stays as it was.
    struct Case
    {
        QString content;
        TSEARCH_TYPE position;
        bool expected;
        QString after;
    } const cases[] = {
        {u"5-"_s, FIRST_POS, true, u"-5"_s},    {u"-5"_s, LAST_POS, true, u"5-"_s},
        {u" 5- "_s, EACH_POS, true, u"5-"_s},   {u"5-3"_s, FIRST_POS, false, u"5-3"_s},
        {u" 5 "_s, FIRST_POS, true, u"5"_s},    {u"-5-"_s, FIRST_POS, true, u"-5"_s},
        {u"--5"_s, FIRST_POS, false, u"--5"_s},
    };
    for (const Case &c : cases) {
        // A copy, because the function changes its argument in place.
        QString content = c.content;
        EXPECT_EQ(S::StandardizeMinusInNumeric(content, c.position), c.expected) << c.content.toStdString();
        EXPECT_EQ(content, c.after) << c.content.toStdString();
    }
}

TEST(StringsNumbers, GuidsAndIds)
{
    const QByteArray guid = S::CreateGuidStr();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(QString::fromLatin1(guid))
                    .hasMatch())
        << guid.toStdString();
    // An id is the 32 hex digits alone, without the braces and hyphens of the GUID text.
    const TIdType id = S::CreateId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id.toString()).hasMatch());
    EXPECT_NE(S::CreateId(), id);
    EXPECT_NE(S::CreateGuidStr(), guid);
    // Random (version 4) UUIDs, none twice, across many read-aheads of the random source.
    QSet<QByteArray> seen;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray text = S::CreateId().toString().toLatin1();
        // Fatal, because the checks below read positions 12 and 16.
        ASSERT_EQ(text.size(), 32);
        // Without hyphens the groups start at 0, 8, 12, 16 and 20. Position 12 holds the version,
        // and position 16 starts with the variant bits 10, which leaves 8, 9, A or B.
        EXPECT_EQ(text[12], '4') << text.constData();
        EXPECT_TRUE(QByteArrayView("89AB").contains(text[16])) << text.constData();
        seen.insert(text);
    }
    // A set drops duplicates, so one repeated id would make it smaller than the number of rounds.
    EXPECT_EQ(seen.size(), 5000);
}

// A forked process must not hand out the ids its parent read ahead: both would write rows
// under the same id.
TEST(StringsNumbers, AForkedProcessMakesIdsOfItsOwn)
{
    S::CreateId(); // the read-ahead holds ids now
    // The array hides the function of the same name in this scope, so the call needs its "::".
    // Element 0 is the end to read from, 1 the end to write to.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports only through the pipe and its exit code. It leaves with _exit, so it
    // neither returns into the test runner nor prints output a second time that the parent had
    // buffered.
    if (child == 0) {
        const QByteArray id = S::CreateId().toString().toLatin1();
        const bool sent = ::write(pipe[1], id.constData(), size_t(id.size())) == id.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe[1]);
    QByteArray childId(32, '\0');
    qsizetype got = 0;
    // A read may deliver less than asked for, so this goes on until 32 bytes are there. The parent
    // has closed its own writing end first; otherwise a child that died early would leave this
    // read waiting forever instead of returning 0.
    while (got < childId.size()) {
        const ssize_t n = ::read(pipe[0], childId.data() + got, size_t(childId.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(pipe[0]);
    int status = 0;
    // Waits for the child, which also keeps it from staying behind as a zombie.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, 32);
    // This is the parent's first id since the fork, as childId was the child's. Had both gone on
    // with the same read-ahead, the two would be equal.
    EXPECT_NE(S::CreateId().toString().toLatin1(), childId);
}

TEST(StringsRegex, MatchesThatAreNotBlank)
{
    EXPECT_TRUE(S::CheckRegularExpressionOnStr(u"[0-9]+"_s, u"ab12"_s));
    EXPECT_FALSE(S::CheckRegularExpressionOnStr(u" *"_s, u"ab"_s)); // blank and empty matches do not count
    EXPECT_TRUE(S::CheckRegularExpressionOnStr(u" *b"_s, u"a  b"_s));
    EXPECT_TRUE(S::CheckRegularExpressionOnStr(u"a.b"_s, u"a\nb"_s)); // u"."_s matches line breaks
    EXPECT_THROW(S::CheckRegularExpressionOnStr(u"[a"_s, u"a"_s), Exception);

    // The entry put in beforehand shows that matches are appended and the list is not cleared.
    TStringList results;
    results.Add(u"kept"_s);
    // This expression can match a lone blank or nothing at all. The first of the two blanks before
    // 34 is such a match and is dropped; " 34" keeps its blank because it also holds digits.
    S::GetAllRegExResults(u" 1 2  34"_s, u" ?[0-9]*"_s, results);
    EXPECT_EQ(lines(results), QStringList({u"kept"_s, u" 1"_s, u" 2"_s, u" 34"_s}));

    TAnsiStringList ansi;
    // Bytes above 0x7F count as single characters and come back as the same bytes, not as UTF-8.
    S::GetAllRegExResults(QByteArray("caf\xe9 1, th\xe9 2"), QByteArray("[a-z\xe9]+ [0-9]"), ansi);
    ASSERT_EQ(ansi.Count(), 2);
    EXPECT_EQ(ansi[0], QByteArray("caf\xe9 1"));
    EXPECT_EQ(ansi[1], QByteArray("th\xe9 2"));
}

TEST(StringsRegex, FirstMatchOfAListOfExpressions)
{
    TStringList phases;
    phases.Add(u"x+"_s);
    phases.Add(u"  "_s);
    phases.Add(u"[0-9]+"_s);
    phases.Add(u"[a-z]+"_s);
    // A start value that no call returns, so the check below proves that the index was written.
    qint32 index = 99;
    // The order of the list decides, not the position in the text: the digits win as expression 2,
    // although the letters come earlier in "abc123".
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList(u"abc123"_s, phases, index), u"123"_s);
    EXPECT_EQ(index, 2);
    // The search starts at expression 3, but the returned index still counts from the start of the
    // list.
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList(u"abc123"_s, phases, 3, index), u"abc"_s);
    EXPECT_EQ(index, 3);
    // A negative start counts as 0. A start behind the last expression finds nothing, which gives
    // an empty text and the index -1.
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList(u"abc123"_s, phases, -5, index), u"123"_s);
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList(u"ABC"_s, phases, 0, index), u""_s);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(S::GetFirstRegExResultAndIndexFromList(u"abc"_s, phases, 9, index), u""_s);
    EXPECT_EQ(index, -1);
}

TEST(StringsRegex, OneGroupOfAGroupedExpression)
{
    // Three groups that together cover the whole match. The wanted one is left over when the text
    // of the groups before it is cut from the front and that of the groups behind it from the end:
    // "Nr 4711 EUR" loses "Nr " and " EUR" and leaves "4711".
    const QString fragment = QStringLiteral("(Nr\\s)([0-9]+)(\\s*EUR)");
    TStringList results;
    S::GetFromRegularExpressionEx(fragment, u"Nr 4711 EUR, Nr 12EUR"_s, 2, 0, 0, results);
    EXPECT_EQ(lines(results), QStringList({u"4711"_s, u"12"_s}));

    results.Clear();
    S::GetFromRegularExpressionEx(fragment, u"Nr 4711 EUR"_s, 1, 0, 0, results);
    EXPECT_EQ(lines(results), QStringList({u"Nr "_s})); // no prefix to cut
    results.Clear();
    S::GetFromRegularExpressionEx(fragment, u"Nr 4711 EUR"_s, 3, 0, 0, results);
    EXPECT_EQ(lines(results), QStringList({u" EUR"_s})); // no suffix to cut

    // Entries already in the list are cut the same way.
    results.Clear();
    results.Add(u"Nr 1 EUR"_s);
    // Has neither the prefix nor the suffix, so nothing is cut from it.
    results.Add(u"plain"_s);
    S::GetFromRegularExpressionEx(QByteArray("(Nr\\s)([0-9]+)(\\s*EUR)"), QByteArray("Nr 2 EUR"), 2, 0, 0,
                                  results);
    EXPECT_EQ(lines(results), QStringList({u"1"_s, u"plain"_s, u"2"_s}));

    // Groups are numbered from 1 to 3 here, so 4 and 0 both lie outside.
    EXPECT_THROW(S::GetFromRegularExpressionEx(fragment, u"Nr 4711 EUR"_s, 4, 0, 0, results), Exception);
    EXPECT_THROW(S::GetFromRegularExpressionEx(fragment, u"Nr 4711 EUR"_s, 0, 0, 0, results), Exception);
    try {
        S::GetFromRegularExpressionEx(fragment, u"x"_s, 4, 0, 0, results);
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, u"elementNo not found..."_s);
    }
}

} // namespace
} // namespace zq
