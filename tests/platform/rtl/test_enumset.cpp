/*
 * Checks set algebra, in-place changes and iteration of an enum-backed set, first on a small plain
 * enum and then on a sparse one whose capacity comes from a trait specialised here.
 */
#include "platform/rtl/EnumSet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zq::rtl;

namespace zq {
namespace {
enum TColor { clRed, clGreen, clBlue, clAlpha };
enum class TBig { First = 0, Middle = 70, Last = 99 };
} // namespace

// The count is the highest ordinal plus one, 99 + 1 = 100, not the three enumerators, because
// ordinals up to 99 must fit. The unnamed namespace is closed around this since a specialisation
// must stand in a namespace that encloses the template's own.
template <> struct rtl::EnumCount<TBig> : std::integral_constant<std::size_t, 100>
{
};

namespace {

TEST(EnumSet, SetOperationsAndOrdinalIteration)
{
    using S = EnumSet<TColor>;
    S a{clBlue, clRed};
    const S b{clGreen, clBlue};
    EXPECT_TRUE(S().empty());
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a.contains(clRed));
    EXPECT_FALSE(a.contains(clGreen));
    EXPECT_EQ(a + b, (S{clRed, clGreen, clBlue}));
    EXPECT_EQ(a - b, S{clRed});
    EXPECT_EQ(a * b, S{clBlue});
    EXPECT_FALSE(a == b);
    EXPECT_TRUE((a * b).isSubsetOf(a));

    a.include(clAlpha).exclude(clRed);
    std::vector<TColor> seen(a.begin(), a.end());
    EXPECT_EQ(seen, (std::vector<TColor>{clBlue, clAlpha})); // ordinal order, not insertion order
    a -= clBlue;
    a += clGreen;
    // From blue and alpha, taking out blue and adding green leaves green and alpha.
    EXPECT_EQ(a, (S{clGreen, clAlpha}));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(S::fromULongLong(S{clGreen, clAlpha}.toULongLong()), a);
}

TEST(EnumSet, SizedByTheCountTrait)
{
    EnumSet<TBig> s{TBig::Last, TBig::First, TBig::Middle};
    static_assert(EnumSet<TBig>::capacity() == 100);
    std::vector<TBig> seen;
    for (TBig m : s)
        seen.push_back(m);
    EXPECT_EQ(seen, (std::vector<TBig>{TBig::First, TBig::Middle, TBig::Last}));
    s.exclude(TBig::Middle);
    EXPECT_FALSE(s.contains(TBig::Middle));
    EXPECT_TRUE(s.contains(TBig::Last));
}

} // namespace
} // namespace zq
