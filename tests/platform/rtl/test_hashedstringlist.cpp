#include "platform/rtl/HashedStringList.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

TEST(HashedStringList, LookUpsFollowEveryChange)
{
    THashedStringList list;
    list.Add("Alpha=1");
    list.Add("beta=2");
    list.Add("ALPHA=3");
    list.Add("plain");
    // Case is ignored by default; equal keys give the lowest position.
    EXPECT_EQ(list.IndexOfName("alpha"), 0);
    EXPECT_EQ(list.Values("BETA"), "2");
    EXPECT_EQ(list.IndexOf("PLAIN"), 3);
    EXPECT_EQ(list.IndexOf("plain="), -1);
    EXPECT_EQ(list.IndexOfName("plain"), -1); // a line without separator has no name

    list.Delete(0);
    EXPECT_EQ(list.IndexOfName("alpha"), 1);
    EXPECT_EQ(list.Values("alpha"), "3");
    list.SetStrings(0, "gamma=4");
    EXPECT_EQ(list.IndexOfName("beta"), -1);
    EXPECT_EQ(list.IndexOfName("Gamma"), 0);
    list.Insert(0, "alpha=0");
    EXPECT_EQ(list.Values("alpha"), "0");
    list.Exchange(0, 3);
    EXPECT_EQ(list.IndexOf("plain"), 0);
    list.Clear();
    EXPECT_EQ(list.IndexOf("plain"), -1);
}

TEST(HashedStringList, CaseModeAndSeparatorRebuildTheIndex)
{
    THashedStringList list;
    list.Add("Key=1");
    list.Add("key:2");
    EXPECT_EQ(list.IndexOf("KEY=1"), 0);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("KEY=1"), -1);
    EXPECT_EQ(list.IndexOfName("key"), -1);
    list.SetNameValueSeparator(u':');
    EXPECT_EQ(list.IndexOfName("key"), 1);
    EXPECT_EQ(list.Values("key"), "2");
}

TEST(HashedStringList, SortedListsUseTheHashToo)
{
    THashedStringList list;
    list.SetSorted(true);
    list.Add("b=2");
    list.Add("a=1");
    list.Add("c=3");
    EXPECT_EQ(list.IndexOf("C=3"), 2);
    EXPECT_EQ(list.Values("a"), "1");
    EXPECT_EQ(list.ValueFromIndex(1), "2");
}

} // namespace
} // namespace zq
