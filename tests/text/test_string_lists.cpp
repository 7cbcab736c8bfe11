/*
 * Checks the TzqStringLists functions that search, replace, delete and join lines of name=value
 * lists. Each test fills a list, lets a function work on it and compares the lines left or the
 * value returned. A selector text says whether names, values or whole lines are examined.
 * Replacing and deleting come in two forms: one takes each line by itself, the other, with Wide in
 * its name, goes through the line's name and so sees the value of the first line with that name.
 */
#include "support/ListLines.h"
#include "text/zqStrings.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

using namespace Qt::StringLiterals;
using L = TzqStringLists;

void fill(TStringList &list, const QStringList &lines)
{
    for (const QString &line : lines)
        list.Add(line);
}

TEST(StringLists, ObjectIsFoundByWholeLineIgnoringCase)
{
    // Declared before the list, so they are destroyed after it and the list never holds a pointer
    // to a dead object.
    TObject a, b;
    TStringList list;
    list.AddObject(u"key=1"_s, &a);
    list.AddObject(u"Other"_s, &b);
    EXPECT_EQ(L::GetObjectByNameFromStringList(u"OTHER"_s, list), &b);
    EXPECT_EQ(L::GetObjectByNameFromStringList(u"key"_s, list), nullptr); // a name alone is no line
}

TEST(StringLists, FindValueSearchesForwardOrBackward)
{
    TStringList list;
    fill(list, {u"a=x"_s, u"b= X "_s, u"c=x"_s, u"d=y"_s});
    EXPECT_EQ(L::FindValueInStringList(u"x"_s, list, false, false, false), 0);
    EXPECT_EQ(L::FindValueInStringList(u"x"_s, list, false, false, true), 2);
    EXPECT_EQ(L::FindValueInStringList(u"x"_s, list, true, true, false), 0);
    EXPECT_EQ(L::FindValueInStringList(u"X"_s, list, true, false, false), 1);
    EXPECT_EQ(L::FindValueInStringList(u"z"_s, list, true, true, true), -1);
}

struct ReplaceCase
{
    const char *label;
    QStringList lines;
    QString search, replacement;
    // byName picks the Wide form. With a=1 and a=2, replacing 1 by x turns the first line into
    // a=x; the second line then reads that x, finds no 1 and stays a=2.
    bool ignoreCase, byName;
    // A selector that is not matched exactly, such as names in small letters, falls back to the
    // whole line: a=a becomes x=x.
    QString element;
    QStringList expected;
};

TEST(StringLists, ReplaceChangesTheSelectedPartOfEveryLine)
{
    const ReplaceCase cases[] = {
        {"name", {u"key=value"_s}, u"key"_s, u"id"_s, false, false, u"NAMES"_s, {u"id=value"_s}},
        {"value, partly", {u"key=value"_s}, u"val"_s, u"id"_s, false, false, u"VALUE"_s, {u"key=idue"_s}},
        {"whole line", {u"key=value"_s}, u"e"_s, u"E"_s, false, false, u"LINE"_s, {u"kEy=valuE"_s}},
        {"ignoring case", {u"KEY=Key"_s}, u"key"_s, u"k"_s, true, false, u"VALUE"_s, {u"KEY=k"_s}},
        {"selector is exact", {u"a=a"_s}, u"a"_s, u"x"_s, false, false, u"names"_s, {u"x=x"_s}},
        // By name: both lines named a read and write the value of the first one.
        {"by name", {u"a=1"_s, u"a=2"_s}, u"1"_s, u"x"_s, false, true, u"VALUE"_s, {u"a=x"_s, u"a=2"_s}},
        {"by name, second value unseen",
         {u"a=1"_s, u"a=2"_s},
         u"2"_s,
         u"x"_s,
         false,
         true,
         u"VALUE"_s,
         {u"a=1"_s, u"a=2"_s}},
        {"by name, names",
         {u"a=1"_s, u"a=2"_s},
         u"a"_s,
         u"b"_s,
         false,
         true,
         u"NAMES"_s,
         {u"b=1"_s, u"b=2"_s}},
    };
    for (const ReplaceCase &c : cases) {
        // Both settings must give the same lines: val inside value is replaced even when wholeWord
        // is true.
        for (const bool wholeWord : {false, true}) {
            TStringList list;
            fill(list, c.lines);
            TStrings &result = c.byName ? L::ReplaceInWideStringList(list, c.search, c.replacement,
                                                                     c.ignoreCase, wholeWord, c.element)
                                        : L::ReplaceInStringList(list, c.search, c.replacement, c.ignoreCase,
                                                                 wholeWord, c.element);
            // The returned reference is the caller's own list, changed in place, not a copy.
            EXPECT_EQ(&result, &list);
            EXPECT_EQ(test::lines(list), c.expected) << c.label << " wholeWord " << wholeWord;
        }
    }
}

TEST(StringLists, ReplaceLeavesLinesWithoutAChangeAsTheyAre)
{
    // Writing unchanged parts back would delete lines with empty values and turn a
    // line without separator into "=".
    for (const bool byName : {false, true}) {
        TStringList list;
        fill(list, {u"plain"_s, u"empty="_s, u"k=v"_s});
        if (byName) {
            L::ReplaceInWideStringList(list, u"v"_s, u"w"_s, false, false, u"VALUE"_s);
            // No name contains q, so this pass checks that names are not written back, as the pass
            // before did for values.
            L::ReplaceInWideStringList(list, u"q"_s, u"w"_s, false, false, u"NAMES"_s);
        } else {
            L::ReplaceInStringList(list, u"v"_s, u"w"_s, false, false, u"VALUE"_s);
            L::ReplaceInStringList(list, u"q"_s, u"w"_s, false, false, u"NAMES"_s);
        }
        EXPECT_EQ(test::lines(list), (QStringList{u"plain"_s, u"empty="_s, u"k=w"_s})) << byName;
    }
}

TEST(StringLists, ReplaceThatEmptiesValuesDeletesThoseLinesAndExaminesTheNext)
{
    // The value setter deletes a line whose value becomes empty; the next line must
    // still be examined and the scan must stay inside the list.
    for (const bool byName : {false, true}) {
        TStringList list;
        // Once a=x is deleted, b=x moves to index 0, so a scan that steps on regardless would skip
        // it. d=x at the end tests the shrinking upper bound.
        fill(list, {u"a=x"_s, u"b=x"_s, u"c=y"_s, u"d=x"_s});
        if (byName)
            L::ReplaceInWideStringList(list, u"x"_s, QString(), false, false, u"VALUE"_s);
        else
            L::ReplaceInStringList(list, u"x"_s, QString(), false, false, u"VALUE"_s);
        EXPECT_EQ(test::lines(list), QStringList{u"c=y"_s}) << byName;
    }
}

TEST(StringLists, DeleteWhenEqualsRemovesLinesWhosePartContainsTheText)
{
    TStringList list;
    // Only the first line has the text in its name; gamma=alpha has it in its value and therefore
    // stays.
    fill(list, {u"Alpha=1"_s, u"beta=2"_s, u"gamma=alpha"_s, u"delta"_s});
    L::DeleteWhenEqualsInStringList(list, u"ALPHA"_s, true, false, u"NAMES"_s);
    EXPECT_EQ(test::lines(list), (QStringList{u"beta=2"_s, u"gamma=alpha"_s, u"delta"_s}));

    TStringList values;
    fill(values, {u"a=12"_s, u"b=3"_s, u"c=21"_s});
    L::DeleteWhenEqualsInStringList(values, u"1"_s, false, true, u"VALUE"_s);
    EXPECT_EQ(test::lines(values), QStringList{u"b=3"_s});

    TStringList byName;
    // a=1 must still be in the list when a=2 is examined. Were it removed beforehand, a=2 would
    // read its own 2 and stay.
    fill(byName, {u"a=1"_s, u"a=2"_s, u"b=1"_s});
    L::DeleteWhenEqualsInWideStringList(byName, u"1"_s, false, false, u"VALUE"_s);
    EXPECT_TRUE(test::lines(byName).isEmpty()); // the second a reads the first a's value
}

TEST(StringLists, DeleteRemovesTheMatchingLineNotAnEarlierOneThatDiffersInCase)
{
    // The list's own look-up ignores case; deleting through it would hit "k=A" instead.
    TStringList list;
    fill(list, {u"k=A"_s, u"K=a"_s});
    L::DeleteWhenEqualsInStringList(list, u"K"_s, false, false, u"NAMES"_s);
    EXPECT_EQ(test::lines(list), QStringList{u"k=A"_s});

    TStringList keep;
    fill(keep, {u"x=1"_s, u"X=1"_s});
    L::DeleteWhenNotEqualsInStringList(keep, u"X"_s, false, false, u"NAMES"_s);
    EXPECT_EQ(test::lines(keep), QStringList{u"X=1"_s});
}

TEST(StringLists, DeleteWhenNotEqualsKeepsLinesMatchingAnyListedText)
{
    TStringList list;
    fill(list, {u"invoice"_s, u"order no"_s, u"delivery"_s, u"Total"_s, u"note"_s});
    // The texts are separated by commas, and the quotes hold "order no" together; a separate no
    // would also keep the line note. One contained text is enough, so voice keeps invoice.
    L::DeleteWhenNotEqualsInStringList(list, u"voice,\"order no\",total"_s, true, false, u"LINE"_s);
    EXPECT_EQ(test::lines(list), (QStringList{u"invoice"_s, u"order no"_s, u"Total"_s}));

    TStringList none;
    fill(none, {u"a"_s, u"b"_s});
    // With no text to match, no line qualifies for keeping and the list is emptied.
    L::DeleteWhenNotEqualsInStringList(none, QString(), false, false, u"LINE"_s);
    EXPECT_TRUE(test::lines(none).isEmpty());
}

TEST(StringLists, AddValuesJoinsARangeOfLines)
{
    TStringList list;
    fill(list, {u"A"_s, u"B"_s, u"C"_s, u"D"_s});
    const TStrings &base = list;
    // Both bounds are inclusive. The line break stands between lines only, with none after the
    // last.
    EXPECT_EQ(L::AddValues(list, 1, 2, true), u"B\r\nC"_s);
    EXPECT_EQ(L::AddValues(base, 1, 2, true), u"B\r\nC"_s);
    EXPECT_EQ(L::AddValues(list, 1, 2, false), u"BC"_s);
    EXPECT_EQ(L::AddValues(list, 2, 1, true), QString());
    // Bounds outside the list are clipped, here to 0 and 3. A start past the last line or after
    // the end gives an empty text.
    EXPECT_EQ(L::AddValues(list, -5, 99, true), u"A\r\nB\r\nC\r\nD"_s);
    EXPECT_EQ(L::AddValues(list, 4, 9, true), QString());

    TStringList pair;
    fill(pair, {u"ab"_s, u"cd"_s});
    // No break is put between the lines either, not just none at the end.
    EXPECT_EQ(L::GetCompleteContentWithoutCRLFAtEnd(pair), u"abcd"_s);
}

TEST(StringLists, RemoveEmptyLinesDropsLinesOfBlanksAndControls)
{
    TStringList list;
    // The two blank lines in the middle are adjacent, so the one that moves up after a deletion
    // must be examined too. A kept line is not trimmed.
    fill(list, {QString(), u"a"_s, u" \t "_s, u"\r"_s, u" b "_s, QString()});
    L::RemoveEmptyLines(list);
    EXPECT_EQ(test::lines(list), (QStringList{u"a"_s, u" b "_s}));
}

} // namespace
} // namespace zq
