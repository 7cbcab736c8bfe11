/*
 * Tests the script cache's keys, leases, eviction and purging on a clock that the tests move by
 * hand, so no test of the fixture has to wait. Entries are added with a lease in ticks, the clock
 * is advanced, and the cache is then asked through Get, which respects leases, or through Exists
 * and GetValue, which also find expired entries. A last test has many threads use one cache on its
 * default clock.
 */
#include "script/zqCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

// A cache on a clock the test sets.
class Cache : public ::testing::Test
{
protected:
    // The clock function reads the fixture's member, so the cache must not outlive the fixture; as
    // a local of the test body it is destroyed first.
    std::unique_ptr<TzqCache> make(qint32 capacity)
    {
        return std::make_unique<TzqCache>(capacity, [this] { return now.load(); });
    }
    static rtl::Variant v(const char *text) { return rtl::Variant(QString::fromLatin1(text)); }
    // Answers "-" for an absent or expired entry, so no test may store that text as a value.
    static QString get(TzqCache &c, const QString &key) { return c.Get(key, v("-")).toString(); }

    // Atomic, so that the clock can be read from another thread while a test moves it.
    std::atomic<quint32> now{1000};
};

TEST_F(Cache, EmptyKeysAreRefused)
{
    auto c = make(10);
    EXPECT_FALSE(c->Add(QString(), v("x"), 0));
    EXPECT_EQ(c->Count(), 0);
    EXPECT_FALSE(c->Delete(QString()));
    EXPECT_FALSE(c->Delete(u"absent"_s));
}

TEST_F(Cache, FullCacheDropsTheEntryUntouchedLongest)
{
    struct Step
    {
        char op; // 'a' add, 'g' get
        const char *key;
        quint32 at;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        QStringList present;
    };
    // Each cache holds two entries. In the first case A is added at 1000, B at 1001 and A is read
    // at 1002, so adding C at 1003 drops B. In the third case no entry is older than the current
    // tick, nothing is dropped and three entries stay: the capacity can be exceeded within one
    // tick.
    const Case cases[] = {
        {"read entry stays", {{'a', "A", 0}, {'a', "B", 1}, {'g', "A", 2}, {'a', "C", 3}}, {u"A"_s, u"C"_s}},
        {"oldest goes", {{'a', "A", 0}, {'a', "B", 1}, {'a', "C", 2}}, {u"B"_s, u"C"_s}},
        {"all touched this tick", {{'a', "A", 5}, {'a', "B", 5}, {'a', "C", 5}}, {u"A"_s, u"B"_s, u"C"_s}},
        // Eviction comes before the lookup: storing a present key may drop that very key first...
        {"present key is oldest", {{'a', "A", 0}, {'a', "B", 1}, {'a', "A", 2}}, {u"A"_s, u"B"_s}},
        // ...or another one, leaving fewer entries than before.
        {"present key is newer", {{'a', "A", 0}, {'a', "B", 1}, {'g', "A", 2}, {'a', "A", 3}}, {u"A"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = make(2);
        for (const Step &s : c.steps) {
            now = 1000 + s.at;
            if (s.op == 'a')
                EXPECT_TRUE(cache->Add(QString::fromLatin1(s.key), v(s.key), 0));
            else
                EXPECT_EQ(get(*cache, QString::fromLatin1(s.key)), QString::fromLatin1(s.key));
        }
        // Collected in the order A, B, C, so the expected lists have to be written in that order
        // too.
        QStringList present;
        for (const QString &key : {u"A"_s, u"B"_s, u"C"_s})
            if (cache->Exists(key))
                present << key;
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(cache->Count(), c.present.size());
    }
}

TEST_F(Cache, ExpiredLeaseAnswersTheDefaultUntilPurgedOrAddedAgain)
{
    auto c = make(10);
    ASSERT_TRUE(c->Add(u"X"_s, v("x"), 100));
    ASSERT_TRUE(c->Add(u"Y"_s, v("y"), 0));
    // An age equal to the lease is still valid: 1100 - 1000 = 100.
    now += 100;
    EXPECT_EQ(get(*c, u"X"_s), u"x");
    // The entry is now 150 ticks old, though it was read 50 ticks ago: reading does not renew a
    // lease.
    now += 50;
    EXPECT_EQ(get(*c, u"X"_s), u"-");
    EXPECT_TRUE(c->Exists(u"X"_s));
    EXPECT_EQ(c->GetValue(u"X"_s).toString(), u"x");
    // The value changes, the entry stays inactive.
    c->SetValue(u"X"_s, v("x2"));
    EXPECT_EQ(get(*c, u"X"_s), u"-");
    EXPECT_EQ(c->GetValue(u"X"_s).toString(), u"x2");

    // Adding again revives it with the new lease.
    ASSERT_TRUE(c->Add(u"X"_s, v("x3"), 0));
    EXPECT_EQ(c->Count(), 2);
    // A lease of 0 does not run out, however far the clock moves.
    now += 1000000;
    EXPECT_EQ(get(*c, u"X"_s), u"x3");

    ASSERT_TRUE(c->Add(u"Z"_s, v("z"), 10));
    now += 11;
    c->Purge(); // an expired entry goes without having been read
    EXPECT_FALSE(c->Exists(u"Z"_s));
    EXPECT_EQ(c->Count(), 2);
}

TEST_F(Cache, PersistentCacheIgnoresLeasesAndIsNotPurged)
{
    auto c = make(10);
    c->SetPersistent(true);
    ASSERT_TRUE(c->Add(u"X"_s, v("x"), 100));
    // Past the lease of 100, which keeps counting while the cache is persistent: as soon as the
    // setting is switched off, the entry is expired and can be purged.
    now += 150;
    c->Purge();
    EXPECT_EQ(get(*c, u"X"_s), u"x");
    c->SetPersistent(false);
    EXPECT_EQ(get(*c, u"X"_s), u"-");
    c->Purge();
    EXPECT_FALSE(c->Exists(u"X"_s));
}

TEST_F(Cache, AgesAreRightAcrossTheWrapOfTheTickCounter)
{
    auto c = make(2);
    // 0x100 ticks before the 32-bit counter wraps, so adding 0x150 gives 0x50. Unsigned
    // subtraction still yields the right age of 0x150, below X's lease of 0x200.
    now = 0xFFFFFF00u;
    ASSERT_TRUE(c->Add(u"X"_s, v("x"), 0x200));
    ASSERT_TRUE(c->Add(u"Y"_s, v("y"), 0));
    now = 0x50u; // 0x150 ms later
    EXPECT_EQ(get(*c, u"X"_s), u"x");
    // The read above touched X at 0x50 and Y was last touched at 0xFFFFFF00. Comparing these raw
    // numbers would take X for the older one; comparing ages does not.
    ASSERT_TRUE(c->Add(u"Z"_s, v("z"), 0)); // Y, untouched since before the wrap, goes
    EXPECT_FALSE(c->Exists(u"Y"_s));
    // 0x250 ticks after X was added, which is beyond its lease.
    now = 0x150u;
    EXPECT_EQ(get(*c, u"X"_s), u"-");
}

TEST_F(Cache, KeyedAccessNeitherAddsNorTouches)
{
    auto c = make(2);
    EXPECT_TRUE(rtl::VarIsNull(c->GetValue(u"absent"_s)));
    c->SetValue(u"absent"_s, v("x"));
    EXPECT_FALSE(c->Exists(u"absent"_s));
    ASSERT_TRUE(c->Add(u"A"_s, v("a"), 0));
    now += 1;
    ASSERT_TRUE(c->Add(u"B"_s, v("b"), 0));
    now += 1;
    (void)c->GetValue(u"A"_s); // no access: A stays the oldest
    // The cache is full, and A from tick 1000 is older than B from 1001, so A goes.
    ASSERT_TRUE(c->Add(u"C"_s, v("c"), 0));
    EXPECT_FALSE(c->Exists(u"A"_s));
    EXPECT_TRUE(c->Delete(u"B"_s));
    EXPECT_EQ(c->Count(), 1);
    c->Clear();
    EXPECT_EQ(c->Count(), 0);
    // Clearing removes the entries but keeps the capacity.
    EXPECT_EQ(c->Size(), 2u);
    c->SetSize(5);
    EXPECT_EQ(c->Size(), 5u);
}

// Readers and writers on many threads; the cache then goes while its purge thread sleeps.
TEST(CacheThreads, ManyThreadsShareOneCache)
{
    // 80 different keys compete for 50 places, so the threads keep evicting each other's entries.
    TzqCache cache(50);
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&cache, &misses, t] {
            for (int i = 0; i < 2000; ++i) {
                // 7 and 80 have no common factor, so each thread passes through all 80 keys, and t
                // shifts its starting point.
                const QString key = QStringLiteral("k%1").arg((i * 7 + t) % 80);
                if (i % 3 == 0)
                    cache.Add(key, rtl::Variant(i), 0);
                else if (rtl::VarIsNull(cache.Get(key, rtl::Variant::Null())))
                    ++misses;
                if (i % 500 == 0)
                    cache.Purge();
            }
        });
    // The threads hold references to the cache and the counter, so they must end before either
    // goes out of scope.
    for (std::thread &t : threads)
        t.join();
    // Exact numbers depend on how the threads interleave, so no more than a lower bound can be
    // checked.
    EXPECT_GT(cache.Count(), 0);
    EXPECT_GT(misses.load(), 0);
}

} // namespace
} // namespace zq
