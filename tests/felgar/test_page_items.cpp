/*
 * Checks the items found on a page, their links to neighbours, and the table columns that refer to
 * them. Setting a text may repair it, depending on the confidence at that moment, and also sets
 * the item's attributes, so the order of the setter calls matters. Copying is selective: results
 * of the recognition are carried over, while working data and some settings of the target are not.
 */
#include "felgar/zqFelgarPageCompilerAvu3.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using CT = TzqPageElementsCompilerTools;

TEST(PageItems, FontSizesAndHeights)
{
    // The size is the height in points plus 1.8: 240 * 72 / 1440 = 12, which gives 13.8. The way
    // back subtracts first: (10 - 1.8) * 20 = 164.
    EXPECT_DOUBLE_EQ(CT::GetFontSizeFromHeight(240), 13.8);
    EXPECT_EQ(CT::GetHeightFromFontSize(13.8), 240);
    EXPECT_EQ(CT::GetHeightFromFontSize(10), 164);
    EXPECT_EQ(CT::GetHeightFromFontSize(1.8 + 72.0 / 1440 * 2.5), 2); // 2.5 to even
    TzqPageItemFont font;
    font.FSize = 10.5;
    // Reading the whole-number size does not round 10.5 up; the fraction stays in FSize.
    EXPECT_EQ(font.Size(), 10);
    font.SetSize(12);
    EXPECT_EQ(font.FSize, 12.0);
}

TEST(PageItems, LinksKeepOnePerSideAndOnePerItem)
{
    TzqPageItemLinks links;
    // Each link is handed over as a unique_ptr, so the list owns it afterwards.
    auto link = [](qint32 id, TzqRelativePosition p, qint32 d) {
        return std::make_unique<TzqPageItemLink>(id, p, d);
    };
    // The sign of the distance is dropped, so links on opposite sides can be compared by
    // closeness.
    EXPECT_EQ(TzqPageItemLink(1, zqRP_Above, -15).Distance(), 15);

    // With true as the second argument a link replaces an existing one only if it is closer.
    links.AddOrSet(link(7, zqRP_Left, 20), true);
    links.AddOrSet(link(8, zqRP_Left, 30), true); // farther: the old link stays
    EXPECT_EQ(links.LeftItem()->ItemId(), 7);
    links.AddOrSet(link(9, zqRP_Left, 10), true);
    EXPECT_EQ(links.LeftItem()->ItemId(), 9);
    links.AddOrSet(link(10, zqRP_Left, 50), false); // without the switch any link replaces
    EXPECT_EQ(links.LeftItem()->ItemId(), 10);
    links.AddOrSet(link(11, zqRP_Right, 5), true);
    EXPECT_EQ(links.RightItem()->ItemId(), 11);

    links.AddOrSet(link(3, zqRP_Above, 40), true);
    links.AddOrSet(link(3, zqRP_Above, 60), true); // not closer: kept
    EXPECT_EQ(links[links.GetLinkItemListId(3)].Distance(), 40);
    links.AddOrSet(link(3, zqRP_Below, 60), false); // the second replaces the first
    EXPECT_EQ(links[links.GetLinkItemListId(3)].Position(), zqRP_Below);
    // What is left: item 10 on the left, item 11 on the right, and item 3 below.
    EXPECT_EQ(links.Count(), 3);
    EXPECT_EQ(links.GetLinkItemListId(99), -1);
    // A null link removes the entry, so the count falls from 3 to 2.
    links.SetRightItem(nullptr);
    EXPECT_EQ(links.RightItem(), nullptr);
    EXPECT_EQ(links.Count(), 2);
}

TEST(PageItems, TextRepairAttributesAndCopies)
{
    TzqPageItem item;
    EXPECT_EQ(item.ItemId(), -1);
    EXPECT_EQ(item.Line(), -1);
    EXPECT_TRUE(item.Value().isNull());
    EXPECT_EQ(item.SourceType(), zqST_OCR);
    // The confidence has to be set before the text, because SetText consults it: 50 and 80 allow
    // the repair, 95 does not.
    item.SetConfidence(50);
    item.SetText(u"1O.5O"_s);
    EXPECT_EQ(item.Text(), u"10.50"_s);
    EXPECT_FALSE(item.IsFloat()); // the attributes are those of the text as given
    EXPECT_TRUE(item.IsText());
    item.SetConfidence(80);
    item.SetText(u"lNVOICE"_s);
    EXPECT_EQ(item.Text(), u"INVOICE"_s);

    item.SetRect(TRect{100, 200, 400, 260});
    // The width is 400 - 100 = 300, divided by the 7 characters of "INVOICE" and cut to a whole
    // number. Setting a text of 4 characters changes it to 75.
    EXPECT_EQ(item.CharWidth(), 42); // 300 / 7
    item.SetText(u"abcd"_s);
    EXPECT_EQ(item.CharWidth(), 75);
    EXPECT_EQ(item.XCenter(), 250);
    EXPECT_EQ(item.YCenter(), 230);
    item.SetHeightAndFontSize(240);
    // The top stays at 200 and the bottom moves to 200 + 240.
    EXPECT_EQ(item.Rect().Bottom, 440);
    EXPECT_DOUBLE_EQ(item.Font().FSize, 13.8);
    item.SetDataType(zqDT_Identifier_IBAN);
    EXPECT_EQ(item.CommonDataType(), zqMT_Identifier);
    item.Links().AddOrSet(std::make_unique<TzqPageItemLink>(4, zqRP_Left, 12), false);
    item.Links().AddOrSet(std::make_unique<TzqPageItemLink>(5, zqRP_Above, 30), false);
    item.SetUserDataType(u"mine"_s);
    item.SetRedirectItemId(17);

    item.SetText(u"1O.5O"_s);
    TzqPageItem copy;
    copy.SetConfidence(95); // no repair at this confidence
    copy.SetUserDataType(u"its own"_s);
    // The direction is the reverse of the other Assign methods tested here: item is the source and
    // copy is the target. The target keeps its own user data type and does not receive the
    // redirect to 17.
    item.Assign(copy);
    EXPECT_EQ(copy.Text(), u"10.50"_s);
    EXPECT_EQ(copy.Attributes(), item.Attributes()); // overwrites what its own text gave
    EXPECT_FALSE(copy.IsFloat());
    EXPECT_EQ(copy.Confidence(), 80);
    EXPECT_EQ(copy.RedirectItemId(), -1);
    EXPECT_EQ(copy.DataType(), zqDT_Identifier_IBAN);
    EXPECT_EQ(copy.CommonDataType(), zqMT_Identifier);
    EXPECT_EQ(copy.UserDataType(), u"its own"_s);
    EXPECT_EQ(copy.Links().Count(), 2);
    EXPECT_EQ(copy.Links().LeftItem()->Distance(), 12);
    EXPECT_DOUBLE_EQ(copy.Font().FSize, 13.8);

    TzqPageItem empty;
    // Without a text there is nothing to divide by, and the width is 0.
    EXPECT_EQ(empty.CharWidth(), 0);
}

TEST(PageItems, TableColumns)
{
    TzqTableColumns columns;
    TzqTableColumn *amount = columns.AddColumn(u"Amount"_s, zqMT_Number, true);
    columns.AddColumn(u"Text"_s, zqMT_Text, false);
    EXPECT_THROW(columns.AddColumn(u"Amount"_s, zqMT_Text, false), EListError);
    amount->MasterKeyWords().Add(u"Betrag"_s);
    amount->KeyWords().Add(u"working"_s);
    TzqPageItem header;
    // The header lives on the stack, so the column may only refer to it. The copied column refers
    // to the same item, which must outlive both.
    amount->SetPageItem(&header);
    amount->PossibleItemHits()[3].append({amount, 9});
    // Counts the columns that have a page item: Amount, but not Text.
    EXPECT_EQ(columns.ColumnsFound(), 1);

    TzqTableColumns copy;
    copy.AddColumn(u"Old"_s, zqMT_Text, false);
    copy.Assign(columns);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_FALSE(copy.ContainsKey(u"Old"_s));
    const auto copied = copy.Items(u"Amount"_s);
    EXPECT_EQ(copied->DataType(), zqMT_Number);
    EXPECT_TRUE(copied->AutoKeyWords());
    EXPECT_EQ(copied->PageItem(), &header);
    EXPECT_EQ(copied->MasterKeyWords().Count(), 1);
    // Master keywords are copied, but the working keywords and the possible hits start empty.
    EXPECT_EQ(copied->KeyWords().Count(), 0);
    EXPECT_TRUE(copied->PossibleItemHits().isEmpty());
    EXPECT_EQ(copy.ColumnsFound(), 1);
}

} // namespace
} // namespace zq
