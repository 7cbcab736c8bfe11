/*
 * Exercises the keyed container as a map whose strict calls raise EListError where the lenient
 * ones carry on, and shows that its hash and equality types decide which keys count as the same.
 */
#include "platform/rtl/Dictionary.h"
#include "platform/rtl/StrUtils.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

using namespace Qt::StringLiterals;

TEST(TDictionary, AbsentKeysRaiseOnItemsOnly)
{
    TDictionary<QString, int> d(4);
    d.Add(u"a"_s, 1);
    d.AddOrSetValue(u"a"_s, 2);
    d.AddOrSetValue(u"b"_s, 3);
    EXPECT_EQ(d.Items(u"a"_s), 2);
    EXPECT_THROW(d.Items(u"z"_s), EListError);
    EXPECT_THROW(d.SetItems(u"z"_s, 1), EListError);
    EXPECT_THROW(d.Add(u"b"_s, 0), EListError);
    d.SetItems(u"b"_s, 4);
    int value = -1;
    EXPECT_FALSE(d.TryGetValue(u"z"_s, value));
    // A failed look-up resets the output to 0, so the earlier -1 does not survive and callers
    // cannot keep a default in it.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(d.TryGetValue(u"b"_s, value));
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(d.ContainsValue(4));
    d.Remove(u"z"_s);
    EXPECT_EQ(d.Count(), 2);
    QStringList keys = d.Keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{u"a"_s, u"b"_s}));
    int sum = 0;
    for (const auto &entry : d)
        sum += entry.second;
    EXPECT_EQ(sum, 6);
}

TEST(TDictionary, ExtractPairHandsTheEntryBack)
{
    TDictionary<QString, int> d;
    d.Add(u"k"_s, 7);
    const auto taken = d.ExtractPair(u"k"_s);
    EXPECT_EQ(taken.Key, u"k"_s);
    EXPECT_EQ(taken.Value, 7);
    EXPECT_EQ(d.Count(), 0);
    // An absent key gives back the key asked for with a zero value instead of raising.
    const auto none = d.ExtractPair(u"k"_s);
    EXPECT_EQ(none.Key, u"k"_s);
    EXPECT_EQ(none.Value, 0);
}

struct FoldedHash
{
    // The hash must fold case exactly as FoldedEqual does: keys that compare equal but hash
    // differently would land in different buckets and not be found.
    size_t operator()(const QString &s) const { return qHash(AnsiUpperCase(s)); }
};
struct FoldedEqual
{
    bool operator()(const QString &a, const QString &b) const { return AnsiUpperCase(a) == AnsiUpperCase(b); }
};

TEST(TDictionary, KeysCompareWithTheCreatorsComparer)
{
    TDictionary<QString, int, FoldedHash, FoldedEqual> d;
    d.Add(u"Key"_s, 1);
    EXPECT_TRUE(d.ContainsKey(u"KEY"_s));
    EXPECT_THROW(d.Add(u"key"_s, 2), EListError);
}

} // namespace
} // namespace zq
