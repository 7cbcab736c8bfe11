#include "felgar/zqFelgarTools.h"

#include "felgar/zqFelgarTools_p.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

struct Expected
{
    QString word;
    qint32 column, row, offset;
};

void expectWords(const TzqFelgarWords &words, const std::vector<Expected> &expected)
{
    ASSERT_EQ(words.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TzqFelgarWord &w = words[qsizetype(i)];
        EXPECT_EQ(w.Word, expected[i].word) << i;
        EXPECT_EQ(w.Column, expected[i].column) << expected[i].word.toStdString();
        EXPECT_EQ(w.Row, expected[i].row) << expected[i].word.toStdString();
        EXPECT_EQ(w.Offset, expected[i].offset) << expected[i].word.toStdString();
    }
}

TEST(WordLists, WordsWithTheirPlaces)
{
    const TzqFelgarTools tools;
    TzqFelgarWords words;
    ASSERT_TRUE(tools.CompileWordList(u"Invoice No.: 4711, dated 01.02.2023"_s, words, 2, 99));
    expectWords(words, {{u"Invoice"_s, 1, 1, 1},
                        {u"No"_s, 9, 1, 9},
                        {u"4711"_s, 14, 1, 14},
                        {u"dated"_s, 20, 1, 20},
                        {u"01.02.2023"_s, 26, 1, 26}});

    // Repeated characters and repeated words are left out; the first occurrence keeps its place.
    // Line feeds count rows; a leading full stop goes but the place stays that of the stop.
    ASSERT_TRUE(tools.CompileWordList(u"---- aa total\r\nsum total\n.net x"_s, words, 2, 99));
    expectWords(words, {{u"total"_s, 9, 1, 9}, {u"sum"_s, 1, 2, 16}, {u"net"_s, 1, 3, 26}});

    ASSERT_TRUE(tools.CompileWordList(u"a bb abc abcd"_s, words, 3, 3));
    expectWords(words, {{u"abc"_s, 6, 1, 6}});
    // Nothing found: the list is left as it was.
    ASSERT_TRUE(tools.CompileWordList(u" ; : "_s, words, 2, 99));
    EXPECT_EQ(words.size(), 1);
}

TEST(WordLists, SeparatorsAreWholeCodeUnits)
{
    const TzqFelgarTools tools;
    TzqFelgarWords words;
    // U+0410, U+0422 and U+043E have the low bytes of control characters; U+0128 and U+010A
    // those of "(" and a line feed. They are letters and neither split words nor end lines.
    ASSERT_TRUE(tools.CompileWordList(u"\u0410\u0422\u043E\u043C \u0128x\u010Ay next"_s, words, 2, 99));
    expectWords(
        words,
        {{u"\u0410\u0422\u043E\u043C"_s, 1, 1, 1}, {u"\u0128x\u010Ay"_s, 6, 1, 6}, {u"next"_s, 11, 1, 11}});
}

TEST(WordLists, TokensOfEveryLine)
{
    const TzqFelgarTools tools;
    TzqFelgarWords tokens;
    ASSERT_TRUE(tools.CompileTokenList(u"abcd\r\nxy"_s, tokens, 3));
    expectWords(tokens, {{u"abc"_s, 1, 1, 1}, {u"bcd"_s, 2, 1, 2}, {u"xy"_s, 1, 2, 7}});
    // Empty lines give nothing, a lone line feed ends no line, duplicates stay.
    ASSERT_TRUE(tools.CompileTokenList(u"aa\r\n\r\nab\naa"_s, tokens, 2));
    expectWords(tokens, {{u"aa"_s, 1, 1, 1},
                         {u"ab"_s, 1, 3, 7},
                         {u"b\n"_s, 2, 3, 8},
                         {u"\na"_s, 3, 3, 9},
                         {u"aa"_s, 4, 3, 10}});
    ASSERT_TRUE(tools.CompileTokenList(u"abc"_s, tokens, 0));
    EXPECT_TRUE(tokens.isEmpty());
}

struct FuzzyCase
{
    QString find, source;
    TWideStringArray exclusions;
    qint32 accuracy;
    TzqFelgarSearchAlgorithm algorithm;
    bool wordBased;
    qint32 result;
    QString bestHit;
    double hitAccuracy;
    TPoint position;
};

TEST(WordLists, FuzzyPositions)
{
    const QString text = u"Invoice number 4711\r\nInvioce date 01.02.2023\r\ninvoicing total"_s;
    const FuzzyCase cases[] = {
        {u"Invoice"_s,
         text,
         {},
         80,
         zqXSA_DamerauLevenshteinDistance,
         true,
         1,
         u"Invoice"_s,
         100.001,
         {1, 1}},
        // Exclusions: an exact word, or a pattern while Accuracy is below 100.
        {u"Invoice"_s,
         text,
         {u"Invoice"_s},
         50,
         zqXSA_DamerauLevenshteinDistance,
         true,
         22,
         u"Invioce"_s,
         71.429571,
         {1, 2}},
        {u"Invoice"_s, text, {u"inv*"_s}, 50, zqXSA_DamerauLevenshteinDistance, true, -1, u""_s, 0, {0, 0}},
        {u"Invoice"_s,
         text,
         {u"inv*"_s},
         100,
         zqXSA_DamerauLevenshteinDistance,
         true,
         1,
         u"Invoice"_s,
         100.001,
         {1, 1}},
        {u"Invoice"_s,
         text,
         {u"invoice"_s},
         80,
         zqXSA_DamerauLevenshteinDistance,
         true,
         1,
         u"Invoice"_s,
         100.001,
         {1, 1}},
        // Below the accuracy the best candidate is still reported.
        {u"totals"_s, text, {}, 90, zqXSA_DamerauLevenshteinDistance, true, -1, u"total"_s, 80.001, {11, 3}},
        {u"INV*"_s, text, {}, 100, zqXSA_FuzzyStringCompare, true, 1, u"Invoice"_s, 100.001, {1, 1}},
        {u"number"_s, text, {}, 100, zqXSA_talvoPatternMatching, true, 9, u"number"_s, 100.001, {9, 1}},
        {u"NUMBER"_s, text, {}, 50, zqXSA_RegularExpression, true, 9, u"number"_s, 50.001, {9, 1}},
        {u"Meier"_s,
         u"Herr Mayer kommt"_s,
         {},
         90,
         zqXSA_ColognePhoneticsEquivalent,
         true,
         6,
         u"Mayer"_s,
         100.001,
         {6, 1}},
        // Tokens of the length of Find, on every line.
        {u"4711"_s, text, {}, 100, zqXSA_DamerauLevenshteinDistance, false, 16, u"4711"_s, 100.001, {16, 1}},
        {u"date"_s, text, {}, 100, zqXSA_DamerauLevenshteinDistance, false, 30, u"date"_s, 100.001, {9, 2}},
    };
    const TzqFelgarTools tools;
    for (const FuzzyCase &c : cases) {
        SCOPED_TRACE(c.find.toStdString() + " / " + std::to_string(c.accuracy));
        QString bestHit = u"stale"_s;
        double hitAccuracy = -1;
        TPoint position{9, 9};
        EXPECT_EQ(tools.FuzzyPos(c.find, c.source, c.exclusions, c.accuracy, c.algorithm, bestHit,
                                 hitAccuracy, position, c.wordBased),
                  c.result);
        EXPECT_EQ(bestHit, c.bestHit);
        EXPECT_NEAR(hitAccuracy, c.hitAccuracy, 1e-6);
        EXPECT_EQ(position.X, c.position.X);
        EXPECT_EQ(position.Y, c.position.Y);
    }
}

TEST(WordLists, FuzzyTiesThresholdsAndBlankInput)
{
    const TzqFelgarTools tools;
    QString bestHit;
    double hitAccuracy = -1;
    TPoint position;
    // Blank Find or Source: -1, HitAccuracy untouched.
    for (const auto &[find, source] : {std::pair{u" \t"_s, u"text"_s}, std::pair{u"text"_s, u"\r\n "_s}}) {
        EXPECT_EQ(tools.FuzzyPos(find, source, {}, 50, zqXSA_DamerauLevenshteinDistance, bestHit, hitAccuracy,
                                 position, true),
                  -1);
        EXPECT_EQ(hitAccuracy, -1);
    }
    // Equal scores: the earlier candidate.
    EXPECT_EQ(tools.FuzzyPos(u"abcd"_s, u"abcx abxd"_s, {}, 70, zqXSA_DamerauLevenshteinDistance, bestHit,
                             hitAccuracy, position, true),
              1);
    EXPECT_EQ(bestHit, u"abcx"_s);
    // 75 + 0.001 reaches 75; 66.67 + 0.001 does not reach 67.
    EXPECT_EQ(tools.FuzzyPos(u"abcd"_s, u"xx abcx"_s, {}, 75, zqXSA_DamerauLevenshteinDistance, bestHit,
                             hitAccuracy, position, true),
              4);
    EXPECT_EQ(tools.FuzzyPos(u"abc"_s, u"xx abx"_s, {}, 67, zqXSA_DamerauLevenshteinDistance, bestHit,
                             hitAccuracy, position, true),
              -1);
    EXPECT_NEAR(hitAccuracy, 200.0 / 3 + 0.001, 1e-9);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

// A fixed run of numbers for generated cases.
struct Numbers
{
    quint32 state;
    quint32 operator()()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// The month-name search scores only words of a near length within the edits the accuracy
// allows; what it accepts must be what the search over every word accepts.
TEST(WordLists, PrunedSearchAcceptsWhatTheFullSearchAccepts)
{
    const QStringList seeds{u"januar"_s,   u"march"_s,     u"juni"_s, u"juli"_s, u"mai"_s,    u"september"_s,
                            u"dezember"_s, u"ao\u00FBt"_s, u"mar"_s,  u"x"_s,    u"12.03."_s, u"invoice"_s};
    Numbers next{2024};
    for (int round = 0; round < 300; ++round) {
        QString text;
        for (int w = 0; w < 12; ++w) {
            QString word = seeds[next() % seeds.size()];
            for (quint32 edits = next() % 3; edits > 0 && !word.isEmpty(); --edits) {
                const qsizetype at = next() % word.size();
                switch (next() % 3) {
                case 0:
                    word[at] = QChar(u'a' + next() % 26);
                    break;
                case 1:
                    word.remove(at, 1);
                    break;
                default:
                    word.insert(at, QChar(u'a' + next() % 26));
                    break;
                }
            }
            text += word + u' ';
        }
        const TzqFelgarWords words = zqfelgar_detail::WordList(text, 2, 99);
        const zqfelgar_detail::EditedText index(text);
        for (const QString &find : seeds) {
            for (qint32 accuracy : {50, 75, 90}) {
                zqfelgar_detail::FuzzyResult full;
                zqfelgar_detail::FuzzyBest(find, words, {}, accuracy, zqXSA_DamerauLevenshteinDistance, full);
                ASSERT_EQ(index.Accepted(find, accuracy), full.Offset >= 0 ? full.BestHit : QString())
                    << text.toStdString() << " / " << find.toStdString();
            }
        }
    }
}

// After replacements the counted text answers as one counted afresh: the words around each
// replaced span are recounted, whatever the span and its replacement hold.
TEST(WordLists, EditedTextAnswersAsCountedAfresh)
{
    const QStringList pieces{u"mai"_s, u"juni"_s, u"juli"_s, u" "_s, u"."_s, u"\r\n"_s, u"m\u00E4rz"_s,
                             u"12"_s,  u"ab"_s,   u"aa"_s,   u","_s, u"-"_s, u"mail"_s, u"jun"_s};
    const QStringList finds{u"mai"_s, u"juni"_s, u"ab"_s, u"m\u00E4rz"_s, u"mai."_s, u"12"_s, u"jun"_s};
    Numbers next{77};
    for (int round = 0; round < 200; ++round) {
        QString text;
        for (int p = 0; p < 20; ++p)
            text += pieces[next() % pieces.size()];
        zqfelgar_detail::EditedText edited(text);
        for (int step = 0; step < 6; ++step) {
            // A few spans, sorted and apart, put back by one replacement.
            std::vector<std::pair<qsizetype, qsizetype>> spans;
            for (qsizetype at = next() % 4; at < edited.Text().size(); at += 1 + next() % 9) {
                const qsizetype length = std::min<qsizetype>(1 + next() % 3, edited.Text().size() - at);
                spans.emplace_back(at, length);
                at += length;
            }
            const QString replacement = pieces[next() % pieces.size()] + pieces[next() % pieces.size()];
            QString expected = edited.Text();
            for (auto it = spans.rbegin(); it != spans.rend(); ++it)
                expected.replace(it->first, it->second, replacement);
            edited.Replace(spans, replacement);
            ASSERT_EQ(edited.Text(), expected);
            const zqfelgar_detail::EditedText fresh(expected);
            for (const QString &find : finds) {
                ASSERT_EQ(edited.Accepted(find, 60), fresh.Accepted(find, 60)) << expected.toStdString();
                ASSERT_EQ(edited.HasWholeWord(find), fresh.HasWholeWord(find)) << expected.toStdString();
            }
        }
    }
}

} // namespace
} // namespace zq
