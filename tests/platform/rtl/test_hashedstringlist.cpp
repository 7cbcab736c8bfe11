/*
 * Tests that look-ups by line and by name stay right while a hash-indexed string list changes
 * under them. The look-ups between edits matter: they give the index a chance to be built, so that
 * the next edit has to bring it up to date or discard it. Case mode, separator and sorting are
 * varied as well, since they alter which texts are equal or where a line stands.
 */
#include "platform/rtl/HashedStringList.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

TEST(HashedStringList, LookUpsFollowEveryChange)
{
    THashedStringList list;
    list.Add(u"Alpha=1"_s);
    list.Add(u"beta=2"_s);
    list.Add(u"ALPHA=3"_s);
    list.Add(u"plain"_s);
    // Case is ignored by default; equal keys give the lowest position.
    EXPECT_EQ(list.IndexOfName(u"alpha"_s), 0);
    EXPECT_EQ(list.Values(u"BETA"_s), u"2"_s);
    EXPECT_EQ(list.IndexOf(u"PLAIN"_s), 3);
    EXPECT_EQ(list.IndexOf(u"plain="_s), -1);
    EXPECT_EQ(list.IndexOfName(u"plain"_s), -1); // a line without separator has no name

    list.Delete(0);
    // The first Alpha is gone, so the name falls to ALPHA=3, which moved from position 2 to 1.
    EXPECT_EQ(list.IndexOfName(u"alpha"_s), 1);
    EXPECT_EQ(list.Values(u"alpha"_s), u"3"_s);
    list.SetStrings(0, u"gamma=4"_s);
    EXPECT_EQ(list.IndexOfName(u"beta"_s), -1);
    EXPECT_EQ(list.IndexOfName(u"Gamma"_s), 0);
    list.Insert(0, u"alpha=0"_s);
    EXPECT_EQ(list.Values(u"alpha"_s), u"0"_s);
    list.Exchange(0, 3);
    EXPECT_EQ(list.IndexOf(u"plain"_s), 0);
    list.Clear();
    EXPECT_EQ(list.IndexOf(u"plain"_s), -1);
}

TEST(HashedStringList, CaseModeAndSeparatorRebuildTheIndex)
{
    THashedStringList list;
    list.Add(u"Key=1"_s);
    list.Add(u"key:2"_s);
    EXPECT_EQ(list.IndexOf(u"KEY=1"_s), 0);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(u"KEY=1"_s), -1);
    // With = as separator the names are Key, which differs in case, and none for key:2; the colon
    // then gives the second line the name key.
    EXPECT_EQ(list.IndexOfName(u"key"_s), -1);
    list.SetNameValueSeparator(u':');
    EXPECT_EQ(list.IndexOfName(u"key"_s), 1);
    EXPECT_EQ(list.Values(u"key"_s), u"2"_s);
}

TEST(HashedStringList, SortedListsUseTheHashToo)
{
    THashedStringList list;
    list.SetSorted(true);
    list.Add(u"b=2"_s);
    list.Add(u"a=1"_s);
    list.Add(u"c=3"_s);
    EXPECT_EQ(list.IndexOf(u"C=3"_s), 2);
    EXPECT_EQ(list.Values(u"a"_s), u"1"_s);
    EXPECT_EQ(list.ValueFromIndex(1), u"2"_s);
}

} // namespace
} // namespace zq
