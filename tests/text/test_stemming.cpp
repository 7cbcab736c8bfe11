/*
 * Tests the removal of stop words, the stemming of texts and the cache of stop word lists. Stop
 * words come from an argument, a file or the cache, and stemming drops them before it hands out
 * the remaining words. The cache is one object for the whole process, so the tests remove the
 * lists they set; a list left behind would make a later attempt to set the same language fail.
 */
#include "text/zqStrings.h"

#include "support/ListLines.h"
#include "support/TempDir.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using S = TzqStrings;
using test::lines;

// Each word gets one pass over the text and goes only where it has a blank on both sides. So "the"
// at the start or end stays, and in "a the the b" the second one stays because its leading blank
// was used up with the first.
TEST(StopWords, OnlyWordsBetweenBlanksGoAndOnePassPerWord)
{
    struct Case
    {
        QString content, words;
        QString expected;
    } const cases[] = {
        {u"the cat and the dog"_s, u"the\r\nand"_s, u"the cat dog"_s},
        {u"The cat AND the dog"_s, u"the\nand"_s, u"The cat dog"_s}, // ignoring case
        {u"a the the b"_s, u"the"_s, u"a the b"_s},                  // the search goes on behind the blank
        {u"cat, the dog the"_s, u"the"_s, u"cat, dog the"_s},
        {u"nothing here"_s, QString(), u"nothing here"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::DeleteStopWords(c.content, QString(), c.words, false, false, false), c.expected)
            << c.content.toStdString();
    // The two true flags turn the text to lower case and cut the outer blanks.
    EXPECT_EQ(S::DeleteStopWords(u"  The Cat and the Dog  "_s, QString(), u"and"_s, true, true, false),
              u"the cat the dog"_s);

    test::TempDir dir;
    // The byte order mark must not stick to the first word, or "und" would not be found. The
    // letters b and e are written as escapes because they are hex digits and would otherwise be
    // read as part of \xBC.
    const QString file =
        dir.write(u"stop.txt"_s, "\xEF\xBB\xBFund\r\n\xC3\xBC\x62\x65r\r\n"); // UTF-8: und, über
    EXPECT_EQ(S::DeleteStopWords(u"Haus und Hof über alles"_s, file), u"Haus Hof alles"_s);
    EXPECT_THROW(S::DeleteStopWords(u"x"_s, dir.file(u"missing.txt"_s)), EFOpenError);
}

TEST(Stemming, WordsAreFlattenedStemmedAndFiltered)
{
    // Stop words are looked up in this folder by language, in a file named stopList_ plus the
    // language id.
    test::TempDir dir;
    dir.write(u"stopList_de.txt"_s, "und\r\n");
    dir.write(u"stopList_en.txt"_s, "the\r\n");
    struct Case
    {
        QString content, language;
        bool lower, removeNumerical;
        qint32 minSize;
        bool useStopWords;
        // Umlauts are written out before stemming, so "Häuser" becomes "haeuser" and then "haeus".
        // Words shorter than minSize are dropped, while "und" with exactly 3 letters stays.
        // Without a stemmer the minimum is not applied: "ab" and "x" remain although it is 5.
        QStringList expected;
    } const cases[] = {
        {u"Häuser und Bäume"_s, u"de"_s, true, false, 3, true, {u"haeus"_s, u"baeum"_s}},
        {u"Häuser und Bäume"_s, u" DE "_s, true, false, 3, false, {u"haeus"_s, u"und"_s, u"baeum"_s}},
        {u"Invoice 2020"_s, u"en"_s, true, true, 3, false, {u"invoic"_s}},
        {u"Invoice 2020"_s, u"en"_s, true, false, 3, false, {u"invoic"_s, u"2020"_s}},
        {u"go to the running"_s, u"en"_s, true, false, 3, true, {u"run"_s}}, // short words left out
        {u"caresses ponies"_s, u"po"_s, true, false, 1, false, {u"caress"_s, u"poni"_s}},
        {u"hablando"_s, u"sp"_s, true, false, 1, false, {u"habl"_s}},
        {u"Ab, it's x"_s, u"xx"_s, true, false, 5, false, {u"ab"_s, u"it"_s, u"s"_s, u"x"_s}}, // no stemmer
    };
    for (const Case &c : cases) {
        TStringList out;
        S::StemStringW(c.content, dir.path(), c.language, c.lower, c.removeNumerical, c.minSize, out,
                       c.useStopWords);
        EXPECT_EQ(lines(out), c.expected) << c.content.toStdString() << " / " << c.language.toStdString();
    }
    // Windows separators in a stored path still find the file; no path means no stop words.
    TStringList viaBackslash, noPath;
    S::StemStringW(u"all the cars"_s, dir.path() + u"\\"_s, u"en"_s, true, false, 1, viaBackslash, true);
    // Stop words are asked for here too, but without a path "the" stays and nothing is raised.
    S::StemStringW(u"all the cars"_s, QString(), u"en"_s, true, false, 1, noPath, true);
    EXPECT_EQ(lines(viaBackslash), (QStringList{u"all"_s, u"car"_s}));
    EXPECT_EQ(lines(noPath), (QStringList{u"all"_s, u"the"_s, u"car"_s}));
}

TEST(Stemming, SingleWord)
{
    struct Case
    {
        QString word, language;
        qint32 minSize;
        // A word that is too short gives an empty text if the language has a stemmer. A text of
        // several words comes back with one word per line.
        QString expected;
    } const cases[] = {
        {u"Running"_s, u"en"_s, 3, u"run"_s},
        {u"Bäume"_s, u"de"_s, 3, u"baeum"_s},
        {u"ab"_s, u"en"_s, 3, QString()},
        {u"ab"_s, u"xx"_s, 3, u"ab"_s},
        {u"two words"_s, u"xx"_s, 1, u"two\r\nwords"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::StemStringW(c.word, c.language, true, false, c.minSize), c.expected)
            << c.word.toStdString();
}

TEST(StopwordCache, ListsAreSetOnceRemovedAndFoundIgnoringCase)
{
    TzqStopwordCache &cache = TzqStopwordCache::GetInstance();
    EXPECT_EQ(&cache, &TzqStopwordCache::GetInstance());
    const QString id = u"t1"_s;
    // Also clears away what an earlier run in the same process may have left under this id.
    EXPECT_TRUE(cache.RemoveListForLanguage(id)); // also without a list
    EXPECT_FALSE(cache.SetListForLanguage(u" \r\n "_s, id));
    EXPECT_TRUE(cache.SetListForLanguage(u"der\r\ndie\ndas"_s, id));
    // A list that is present is not replaced, and the id is compared without outer blanks and
    // case. The check of the three words below shows that the first list is still there.
    EXPECT_FALSE(cache.SetListForLanguage(u"other"_s, u" T1 "_s));
    EXPECT_TRUE(cache.IsInCache(u"T1"_s));
    const TzqStopwordCache::TStopWordList list = cache.GetListForLanguage(id);
    ASSERT_TRUE(list);
    EXPECT_EQ(lines(*list), (QStringList{u"der"_s, u"die"_s, u"das"_s}));
    EXPECT_TRUE(cache.RemoveListForLanguage(id));
    EXPECT_FALSE(cache.IsInCache(id));
    EXPECT_EQ(list->Count(), 3); // a list handed out outlives its removal
    // Once the list is removed, the same language can be set again.
    EXPECT_TRUE(cache.SetListForLanguage(u"neu"_s, id));
    EXPECT_TRUE(cache.RemoveListForLanguage(id));
}

TEST(StopwordCache, CacheFormStemsWithoutTheCachedWords)
{
    TzqStopwordCache &cache = TzqStopwordCache::GetInstance();
    // Setting a list fails while one is present, so the language is freed first.
    cache.RemoveListForLanguage(u"sv"_s);
    ASSERT_TRUE(cache.SetListForLanguage(u"och"_s, u"sv"_s));
    TStringList withList, unknown, withoutCacheEntry;
    S::StemStringUseCacheW(u"bilar och hus"_s, u"sv"_s, true, false, 2, withList, true);
    S::StemStringUseCacheW(u"bilar och hus"_s, u"sw"_s, true, false, 2, unknown, true); // "sw" is no cache id
    cache.RemoveListForLanguage(u"sv"_s);
    // Stemming does not depend on the cached list: "bilar" still becomes "bil", and only "och" is
    // back. The unknown id above gives neither, so its words come back as they were.
    S::StemStringUseCacheW(u"bilar och hus"_s, u"sv"_s, true, false, 2, withoutCacheEntry, true);
    EXPECT_EQ(lines(withList), (QStringList{u"bil"_s, u"hus"_s}));
    EXPECT_EQ(lines(unknown), (QStringList{u"bilar"_s, u"och"_s, u"hus"_s}));
    EXPECT_EQ(lines(withoutCacheEntry), (QStringList{u"bil"_s, u"och"_s, u"hus"_s}));
}

TEST(StopwordCache, SafeFromSeveralThreads)
{
    TzqStopwordCache &cache = TzqStopwordCache::GetInstance();
    constexpr int kThreads = 8, kRounds = 300;
    // The threads only count wrong results, and the count is checked once they have all ended.
    std::atomic<int> wrongResults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is copied because the loop goes on changing it while the thread runs. The
        // rest may be taken by reference, as all threads are joined before these variables go.
        threads.emplace_back([&, t] {
            const QString own = u"m"_s + QString::number(t);
            for (int i = 0; i < kRounds; ++i) {
                // Every thread churns its own list and one list that all of them share.
                cache.SetListForLanguage(u"und\r\noder"_s, own);
                cache.SetListForLanguage(u"und\r\noder"_s, u"shared"_s);
                // No other thread touches this list between setting and removing it, so only one
                // result is right.
                if (S::DeleteStopWords(u"a und b oder c"_s, own, QString(), false, false, true) != u"a b c")
                    ++wrongResults;
                const QString viaShared =
                    S::DeleteStopWords(u"a und b"_s, u"shared"_s, QString(), false, false, true);
                // Another thread may remove the shared list between setting and using it, so the
                // text with "und" is right as well. Anything else would mean a list seen half
                // done.
                if (viaShared != u"a b" && viaShared != u"a und b")
                    ++wrongResults;
                cache.RemoveListForLanguage(own);
                // Spreads the removals over the rounds: thread 0 removes in rounds 0, 7, 14 and so
                // on, thread 1 in 1, 8, 15. Thread 7 never does, since the remainder ends at 6.
                if (i % 7 == t)
                    cache.RemoveListForLanguage(u"shared"_s);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrongResults.load(), 0);
    // The last round may leave the shared list in the cache.
    cache.RemoveListForLanguage(u"shared"_s);
}

} // namespace
} // namespace zq
