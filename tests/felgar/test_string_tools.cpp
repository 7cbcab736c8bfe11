/*
 * Runs fixed texts through the static functions of TzqStringTools: classification, attributes,
 * repair of misread characters, clean-up, list conversion and regular expressions. In the
 * classification tables one row goes through several predicates, so it records where they disagree
 * about the same text. Numbers are read with the full stop as group separator and the comma as
 * decimal separator. The tests share only constants, but the list and expression tests reuse their
 * target lists, so the order of calls matters inside them.
 */
#include "felgar/zqStringTools.h"

#include "platform/rtl/Exceptions.h"
#include "support/ListLines.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using T = TzqStringTools;

// The two areas part on one row of the table below: "-12,5" is a strict float in the body but not
// in the header.
const TzqPageArea kHeader{zqPA_Header};
const TzqPageArea kBody{zqPA_Body};

TEST(StringTools, NumberTests)
{
    struct Case
    {
        QString text;
        // Rows are filled by position and any order of bools compiles, so a new column belongs at
        // the end; a row that omits it silently expects false.
        bool numeric, simple, validNumeric, isFloat, strictInteger, strictFloatInHeader, strictFloatInBody;
    };
    // Close neighbours show the limits: "12345" is simple but neither a strict integer nor a
    // strict float, while "1.234" is both strict kinds and not simple. "(12)" is valid numeric,
    // but ")12(" and "12)" are not, because their brackets are out of order or unpaired.
    const Case cases[] = {
        {u"12.345,67"_s, true, false, true, true, false, true, true},
        {u"12345"_s, true, true, true, true, false, false, false},
        {u"1.234"_s, true, false, true, true, true, true, true},
        {u"12 500"_s, true, false, true, true, true, false, false}, // the amount reader takes no blank groups
        {u"0815"_s, true, true, true, true, false, false, false},
        {u"0.815"_s, true, false, true, true, false, true, true}, // a leading zero is no grouped integer
        {u"-12,5"_s, true, false, true, true, false, false, true},
        {u"99.999.999.999"_s, true, false, true, true, false, false, false}, // too large
        {u"."_s, false, false, false, true, false, false, false},
        {u"',"_s, false, false, false, true, false, false, false},
        {u""_s, false, false, true, false, false, false, false},
        {u"(12)"_s, true, false, true, false, false, false, false},
        {u")12("_s, true, false, false, false, false, false, false},
        {u"12)"_s, true, false, false, false, false, false, false},
        {u"12,"_s, true, false, false, true, false, false, false},
        {u"1x2"_s, true, false, true, false, false, false, false},
        {u"\u00B112"_s, true, false, false, false, false, false, false},
        // Whole code units: U+0131 and U+0660 are no digits, U+012E is no full stop.
        {u"1\u0131"_s, false, false, false, false, false, false, false},
        {u"\u0660"_s, false, false, false, false, false, false, false},
        {u"1\u012E234"_s, false, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(T::IsNumeric(c.text), c.numeric);
        EXPECT_EQ(T::IsSimpleNumeric(c.text), c.simple);
        // Expected to be the exact opposite of IsSimpleNumeric, so it has no column; even an
        // amount such as "12.345,67" counts as text.
        EXPECT_EQ(T::IsText(c.text), !c.simple);
        EXPECT_EQ(T::IsValidNumeric(c.text), c.validNumeric);
        EXPECT_EQ(T::IsFloat(c.text), c.isFloat);
        EXPECT_EQ(T::IsStrictInteger(c.text), c.strictInteger);
        EXPECT_EQ(T::IsStrictFloat(c.text, kHeader, zqSG_Large), c.strictFloatInHeader);
        EXPECT_EQ(T::IsStrictFloat(c.text, kBody, zqSG_Large), c.strictFloatInBody);
    }
    // The common size group allows a sign anywhere on the page.
    EXPECT_TRUE(T::IsStrictFloat(u"-12,5"_s, kHeader, zqSG_Common));
    // A trailing sign passes too, and the undefined area accepts it despite the large size group.
    EXPECT_TRUE(T::IsStrictFloat(u"12,5-"_s, TzqPageArea{zqPA_Undefined}, zqSG_Large));
}

TEST(StringTools, WordTests)
{
    struct Case
    {
        QString text;
        bool identifier, acronym, upper, lower, strictText, alphaNumeric, currency;
    };
    // Identifier and alphaNumeric overlap, but neither includes the other: "0815" is only an
    // identifier, "ab12" only alphanumeric, and "A1" is both.
    const Case cases[] = {
        {u"AB-12"_s, true, false, false, false, false, true, false},
        {u"A1"_s, true, false, false, false, false, true, false},
        {u"ab12"_s, false, false, false, false, false, true, false},
        {u"-12"_s, false, false, false, false, false, true, false},
        {u"0815"_s, true, false, false, false, false, false, false},
        {u"#12"_s, true, false, false, false, false, true, false},
        {u"U.S."_s, false, true, false, false, false, false, false},
        {u"A.B.C"_s, false, true, false, false, false, false, false},
        {u"USA"_s, false, false, true, false, false, false, false},
        {u"Invoice"_s, false, false, false, true, true, false, false}, // "I" is in the lower-case class
        {u"\u00C4rger"_s, false, false, false, false, true, false, false},
        {u"EUR"_s, false, false, true, false, false, false, true},
        {u"eur"_s, false, false, false, true, true, false, true},
        {u"K\u010D"_s, false, false, false, false, false, false, true},
        {u"\u20ACuro"_s, false, false, false, false, false, false, false},
        // Letters above U+00FF are outside every class: Cyrillic is no letter here.
        {u"\u0418\u041D\u041D"_s, false, false, false, false, false, false, false},
        {u""_s, false, false, true, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(T::IsIdentifier(c.text), c.identifier);
        EXPECT_EQ(T::IsAcronym(c.text), c.acronym);
        // The flag lets full stops through: "U.S." fails here with false and passes below with
        // true.
        EXPECT_EQ(T::IsUpperCase(c.text, false), c.upper);
        EXPECT_EQ(T::IsLowerCase(c.text), c.lower);
        EXPECT_EQ(T::IsStrictText(c.text), c.strictText);
        EXPECT_EQ(T::IsAlphaNumeric(c.text), c.alphaNumeric);
        EXPECT_EQ(T::IsCurrencyId(c.text), c.currency);
    }
    EXPECT_TRUE(T::IsUpperCase(u"U.S."_s, true));
    EXPECT_TRUE(T::ContainsOnlyBarChars(u"|l I/"_s));
    EXPECT_FALSE(T::ContainsOnlyBarChars(u"|1"_s));
}

TEST(StringTools, AttributesOfTokens)
{
    // Area and size group stay fixed, so the results differ by text alone. Most checks ask for
    // single attributes and would not notice an extra one.
    auto attributes = [](const QString &t) { return T::GetAttributes(t, kBody, zqSG_Common); };

    // "I" is upper case and, by the compiler's own class, lower case too.
    const TzqElementAttributes i = attributes(u"I"_s);
    EXPECT_TRUE(i.contains(zqEA_UpperCase) && i.contains(zqEA_LowerCase) && i.contains(zqEA_SingleChar));

    const TzqElementAttributes dashes = attributes(u"-----------"_s);
    EXPECT_TRUE(dashes.contains(zqEA_SeparatorGroup) && dashes.contains(zqEA_Line));
    EXPECT_TRUE(dashes.contains(zqEA_StartsWithDash) && dashes.contains(zqEA_EndsWithDash));
    // "=" is a line character but no group separator: no line without a separator group.
    const TzqElementAttributes equals = attributes(u"==========="_s);
    // This run is as long as the dashes above, so the character, not the length, keeps the line
    // attribute away.
    EXPECT_FALSE(equals.contains(zqEA_Line) || equals.contains(zqEA_SeparatorGroup));
    EXPECT_FALSE(attributes(u"----------"_s).contains(zqEA_Line)); // ten are too few

    // Compares the whole set, so any attribute gained by a lone bracket fails here.
    // zqEA_SingleChar is absent, although "I" has it.
    EXPECT_EQ(attributes(u"("_s), (TzqElementAttributes{zqEA_Text, zqEA_ContainsOpeningBracket,
                                                        zqEA_OpeningBracket, zqEA_Bracket}));
    EXPECT_TRUE(attributes(u"-"_s).contains(zqEA_Dash) && attributes(u"-"_s).contains(zqEA_Separator));
    EXPECT_TRUE(attributes(u"/"_s).contains(zqEA_Splitter) && attributes(u"/"_s).contains(zqEA_Separator));
    EXPECT_TRUE(attributes(u"\u00B7"_s).contains(zqEA_Separator));
    EXPECT_FALSE(attributes(u"\u00B7\u00B7"_s).contains(zqEA_SeparatorGroup));
    // The shapes of the letters matter: "g" and "p" drop below the baseline, "some" stays low
    // throughout, and "t" and "l" in "tall" rise.
    EXPECT_TRUE(attributes(u"gap"_s).contains(zqEA_ContainsSublineChars));
    EXPECT_TRUE(attributes(u"some"_s).contains(zqEA_ContainsOnlyLowChars));
    EXPECT_FALSE(attributes(u"tall"_s).contains(zqEA_ContainsOnlyLowChars));
    const TzqElementAttributes amount = attributes(u"1.234,50"_s);
    EXPECT_TRUE(amount.contains(zqEA_StrictFloat) && amount.contains(zqEA_Float) &&
                amount.contains(zqEA_Text));
}

TEST(StringTools, RepairsOfRecognitionFaults)
{
    struct Case
    {
        QString text;
        // Decides whether a repair happens at all: the first two rows send the same text, which is
        // changed at 80 and left alone at 90.
        double confidence;
        QString expected;
    };
    // In the fifth row Q and the O umlaut become 0, "!" and "f" become 1, and the full stop stays,
    // giving "100.010100". "O11" has one look-alike against two digits and is repaired; "OO1" has
    // two against one and is not. The multiplication sign turns into X between capitals but not
    // between small letters.
    const Case cases[] = {
        {u"lNVOICE"_s, 80, u"INVOICE"_s},
        {u"lNVOICE"_s, 90, u"lNVOICE"_s},
        {u"1O.5O"_s, 50, u"10.50"_s},
        {u"EUR 1O"_s, 50, u"EUR 1O"_s},
        {u"10Q.0!0f0\u00D6"_s, 50, u"100.010100"_s},
        {u"1o2i3\u00F3"_s, 50, u"102130"_s},
        {u"O11"_s, 50, u"011"_s},
        {u"OO1"_s, 50, u"OO1"_s}, // more look-alikes than plain characters
        {u"A\u00D7B"_s, 50, u"AXB"_s},
        {u"a\u00D7b"_s, 50, u"a\u00D7b"_s},
        {u"ll"_s, 50, u"Il"_s}, // "l" is in the upper-case class
        {u"la"_s, 50, u"la"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T::FixTypicalOCRRecognitionFaults(c.text, c.confidence), c.expected)
            << c.text.toStdString();
}

TEST(StringTools, TextOperations)
{
    // A text with neither character counts as ordered. The last text fails because its two openers
    // meet only one closer.
    EXPECT_TRUE(T::ValidateCharOrder(u'(', u')', u"abc"_s));
    EXPECT_TRUE(T::ValidateCharOrder(u'(', u')', u"(a)"_s));
    EXPECT_FALSE(T::ValidateCharOrder(u'(', u')', u")a("_s));
    EXPECT_FALSE(T::ValidateCharOrder(u'(', u')', u"((a)"_s));

    struct Case
    {
        QString text;
        bool keepBlanks, mergeBlanks, innerOnly;
        QString expected;
    };
    // innerOnly spares separators at the ends of the text, so "-12.345,- x" keeps its first dash
    // and loses the later one. The underscore is not removed. mergeBlanks shrinks a run to one
    // blank only together with keepBlanks; alone it leaves no blank, as "ab" shows.
    const Case cases[] = {
        {u"-12.345,- x"_s, false, false, false, u"12345x"_s},
        {u"-12.345,- x"_s, false, false, true, u"-12345x"_s},
        {u"-12.3_45,-  x-"_s, true, true, true, u"-123_45 x-"_s},
        {u"a  b"_s, true, false, false, u"a  b"_s},
        {u"a  b"_s, false, true, false, u"ab"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T::RemoveSeparators(c.text, c.keepBlanks, c.mergeBlanks, c.innerOnly), c.expected)
            << c.text.toStdString();

    // Each run of dropped characters and blanks leaves one blank, even at the ends: "12 " gives
    // the first, "--" the one between "ab" and "cd", and the Cyrillic letter with its blanks the
    // last.
    EXPECT_EQ(T::ExtractText(u"12 \u00B0C, ab--cd  \u0416"_s), u" \u00B0C ab cd "_s);
    // Kept in a variable because the call rewrites its argument as well as returning the text;
    // both are checked.
    QString umlauts = u"\u00C4rger \u00FCber \u00D6l, Stra\u00DFe"_s;
    EXPECT_EQ(T::ExpandUmlauts(umlauts), u"AErger ueber OEl, Stra\u00DFe"_s);
    EXPECT_EQ(umlauts, u"AErger ueber OEl, Stra\u00DFe"_s);
}

TEST(StringTools, ListConversions)
{
    auto sorted = T::CreateSortedList();
    ASSERT_TRUE(
        T::HarnListToStringList(u"  \r\nM\u00FCller\r\nz.B.\n\nmueller\rabc \r\n "_s, *sorted, true, true));
    // The whole text is trimmed, its lines are not; "mueller" is a duplicate of the expanded "Mueller".
    EXPECT_EQ(test::lines(*sorted), (QStringList{u""_s, u"abc"_s, u"Mueller"_s, u"M\u00FCller"_s, u"zB"_s}));

    TStringList plain;
    // Seeded to prove that the conversion replaces the old content instead of appending to it.
    plain.Add(u"stale"_s);
    ASSERT_TRUE(T::HarnListToStringList(u"a.b\r\n\r\nc"_s, plain, false, false));
    EXPECT_EQ(test::lines(plain), (QStringList{u"a.b"_s, u""_s, u"c"_s}));
    EXPECT_EQ(T::HarnListToConstArray(u" x\ny \r\n"_s), (TStringArray{u"x"_s, u"y"_s}));
    EXPECT_TRUE(T::HarnListToConstArray(u" \r\n "_s).isEmpty());
    // The lines from the earlier conversion must vanish here too. The last flag adds the expanded
    // form after a text that has one, so two inputs give three lines.
    ASSERT_TRUE(T::ConstArrayToStringList({u"\u00E4"_s, u"b"_s}, plain, false, true));
    EXPECT_EQ(test::lines(plain), (QStringList{u"\u00E4"_s, u"ae"_s, u"b"_s}));
}

TEST(StringTools, RegularExpressionChecks)
{
    // The match has to cover the whole text: the digits in "123a" match, but the remaining letter
    // makes the check fail.
    EXPECT_TRUE(T::ValidateStringByTRegEx(u"\\d+"_s, u"123"_s, false));
    EXPECT_FALSE(T::ValidateStringByTRegEx(u"\\d+"_s, u"123a"_s, false));
    EXPECT_FALSE(T::ValidateStringByTRegEx(u"x"_s, u""_s, false));
    EXPECT_TRUE(T::ValidateStringByPerlRegEx(u"\\d*"_s, u""_s, false));
    EXPECT_TRUE(T::ValidateStringByPerlRegEx(u"x"_s, u""_s, false)); // no match is the empty text
    EXPECT_TRUE(T::ValidateStringByTRegEx(u"[A-Z]+"_s, u"abc"_s, true));
    EXPECT_TRUE(T::ValidateStringByTRegEx(u"a.b"_s, u"a\nb"_s, false)); // "." takes line breaks
    // A malformed pattern is a plain false for both validators, whereas GetAllRegExResults throws.
    EXPECT_FALSE(T::ValidateStringByTRegEx(u"(unclosed"_s, u"x"_s, false));
    EXPECT_FALSE(T::ValidateStringByPerlRegEx(u"(unclosed"_s, u"x"_s, false));

    TStringList results;
    results.Add(u"old"_s);
    // "\d*" can also match nothing, for example before "a"; such matches are neither counted nor
    // listed, which leaves "1" and "22".
    EXPECT_EQ(T::GetAllRegExResults(u"a1 b22 c"_s, u"\\d*"_s, results), 2);
    EXPECT_EQ(test::lines(results), (QStringList{u"1"_s, u"22"_s}));
    EXPECT_THROW(T::GetAllRegExResults(u"x"_s, u"["_s, results), Exception);
}

} // namespace
} // namespace zq
