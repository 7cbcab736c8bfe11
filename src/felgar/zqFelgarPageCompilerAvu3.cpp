/*
 * Implements the items, links, fonts and expected table columns that the page compiler works on in
 * memory. An item's text passes through the string tools, which repair it and derive its
 * attributes, so the confidence has to be set before the text. Links to neighbours go through one
 * owning list that replaces entries by direction or by item id. Columns live in a dictionary that
 * owns them, while the page items they point to belong to someone else.
 */
#include "felgar/zqFelgarPageCompilerAvu3.h"

#include "felgar/zqStringTools.h"

#include <cmath>
#include <cstdlib>

using namespace zq::rtl;

namespace zq {

double TzqPageElementsCompilerTools::GetFontSizeFromHeight(qint32 Height)
{
    // The floating-point divisor keeps fractions of an inch: a height of 240 gives 240 / 1440 x 72
    // + 1.8 = 13.8 points.
    return Height / 1440.0 * 72 + 1.8;
}

qint32 TzqPageElementsCompilerTools::GetHeightFromFontSize(double FontSize)
{
    // Inverse of GetFontSizeFromHeight: 13.8 points give 240 twips again. Sizes below 1.8 give a
    // negative height, for example -16 for 1.0.
    return qint32(std::nearbyint((FontSize - 1.8) / 72 * 1440));
}

qint32 TzqPageItemFont::Size() const
{
    return qint32(std::nearbyint(FSize));
}

void TzqPageItemFont::SetSize(qint32 Value)
{
    FSize = Value;
}

void TzqPageItemFont::Assign(TzqPageItemFont &Font) const
{
    Font.Name = Name;
    Font.FSize = FSize;
    Font.Style = Style;
    Font.SizeGroup = SizeGroup;
}

TzqPageItemLink::TzqPageItemLink(qint32 ItemId, TzqRelativePosition Position, qint32 Distance)
    : m_linkItemId(ItemId), m_relativeItemPosition(Position), m_distance(std::abs(Distance))
{}

void TzqPageItemLink::SetDistance(qint32 Value)
{
    m_distance = std::abs(Value);
}

const TzqPageItemLink *TzqPageItemLinks::first(TzqRelativePosition Position) const
{
    for (const auto &link : m_links)
        if (link->Position() == Position)
            return link.get();
    return nullptr;
}

void TzqPageItemLinks::replaceFirst(TzqRelativePosition Position, std::unique_ptr<TzqPageItemLink> Value)
{
    // Erasing invalidates the iterator, so the loop stops at once. The new link goes to the end,
    // which shifts the index of links behind the old one; a null Value only removes.
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if ((*it)->Position() == Position) {
            m_links.erase(it);
            break;
        }
    }
    if (Value)
        m_links.push_back(std::move(Value));
}

const TzqPageItemLink *TzqPageItemLinks::LeftItem() const
{
    return first(zqRP_Left);
}

const TzqPageItemLink *TzqPageItemLinks::RightItem() const
{
    return first(zqRP_Right);
}

void TzqPageItemLinks::SetLeftItem(std::unique_ptr<TzqPageItemLink> Value)
{
    replaceFirst(zqRP_Left, std::move(Value));
}

void TzqPageItemLinks::SetRightItem(std::unique_ptr<TzqPageItemLink> Value)
{
    replaceFirst(zqRP_Right, std::move(Value));
}

qint32 TzqPageItemLinks::GetLinkItemListId(qint32 ItemId) const
{
    for (std::size_t i = 0; i < m_links.size(); ++i)
        if (m_links[i]->ItemId() == ItemId)
            return qint32(i);
    return -1;
}

void TzqPageItemLinks::AddOrSet(std::unique_ptr<TzqPageItemLink> Item, bool OnlyWhenItIsCloser)
{
    if (!Item)
        return;
    const TzqRelativePosition position = Item->Position();
    if (position == zqRP_Left || position == zqRP_Right) {
        const TzqPageItemLink *current = first(position);
        // The comparison is strict, so at equal distance the older link stays: with 120 stored,
        // 119 replaces it and 120 is dropped.
        if (!OnlyWhenItIsCloser || !current || Item->Distance() < current->Distance())
            replaceFirst(position, std::move(Item));
        return;
    }
    // In the other directions the item id alone decides, whatever direction the stored link has.
    const qint32 found = GetLinkItemListId(Item->ItemId());
    if (found < 0) {
        m_links.push_back(std::move(Item));
    } else if (!OnlyWhenItIsCloser || Item->Distance() < m_links[std::size_t(found)]->Distance()) {
        m_links.erase(m_links.begin() + found);
        m_links.push_back(std::move(Item));
    }
}

TzqPageItem::TzqPageItem() : m_value(Null()) {}

void TzqPageItem::SetText(const QString &Value)
{
    // The repair uses the confidence held at this moment; a later SetConfidence does not run it
    // again.
    m_text = TzqStringTools::FixTypicalOCRRecognitionFaults(Value, m_confidence);
    m_attributes = TzqStringTools::GetAttributes(Value, TzqPageArea{zqPA_Undefined}, zqSG_Common);
}

void TzqPageItem::SetDataType(TzqElementSubDataType Value)
{
    m_dataType = Value;
    m_commonDataType = TzqPageCompilerClasses::GetCommonDataTypeFromSubDataType(Value);
}

void TzqPageItem::SetHeightAndFontSize(qint32 Height)
{
    m_rect.Bottom = m_rect.Top + Height;
    m_font.FSize = TzqPageElementsCompilerTools::GetFontSizeFromHeight(Height);
}

void TzqPageItem::Assign(TzqPageItem &Item) const
{
    Item.m_rect = m_rect;
    // SetText also recalculates the attributes, so the source's attributes must be copied after
    // it. The confidence follows later for the same reason of order: the repair still sees the
    // target's old value.
    Item.SetText(m_text); // with the target's confidence as it was
    Item.m_value = m_value;
    Item.m_confidence = m_confidence;
    Item.m_attributes = m_attributes;
    Item.m_redirectItemId = -1;
    Item.SetDataType(m_dataType);
    Item.m_pageArea = m_pageArea;
    Item.m_validated = m_validated;
    Item.m_line = m_line;
    Item.m_sourceType = m_sourceType;
    Item.RawSubSrcType = RawSubSrcType;
    m_font.Assign(Item.m_font);
    // Links are rebuilt as new objects because each list owns its own. The target's list is not
    // cleared first, so its links that match none of the source's remain.
    for (qint32 i = 0; i < m_itemLinks.Count(); ++i) {
        const TzqPageItemLink &link = m_itemLinks[i];
        Item.m_itemLinks.AddOrSet(
            std::make_unique<TzqPageItemLink>(link.ItemId(), link.Position(), link.Distance()), false);
    }
}

qint32 TzqPageItem::CharWidth() const
{
    // Integer division drops the remainder: a width of 1200 over 7 characters gives 171. Empty
    // text returns 0 instead of dividing by zero.
    return m_text.isEmpty() ? 0 : qint32((m_rect.Right - m_rect.Left) / m_text.size());
}

TzqTableColumn::TzqTableColumn(const QString &Name) : m_name(Name)
{
    m_possibleItemHits.reserve(10);
}

void TzqTableColumn::Assign(const TzqTableColumn &Source)
{
    m_name = Source.m_name;
    m_dataType = Source.m_dataType;
    m_autoKeyWords = Source.m_autoKeyWords;
    // Only the pointer is copied, so both columns refer to the same item, which must outlive them.
    m_pageItem = Source.m_pageItem;
    m_masterKeyWords.Assign(Source.m_masterKeyWords);
}

TzqTableColumn *TzqTableColumns::AddColumn(const QString &Name, TzqElementMainDataType DataType,
                                           bool AutoKeyWords)
{
    auto column = std::make_shared<TzqTableColumn>(Name);
    column->SetDataType(DataType);
    column->SetAutoKeyWords(AutoKeyWords);
    Add(Name, column);
    // The dictionary holds the owning reference; the returned pointer is valid only while the
    // column stays in it.
    return column.get();
}

qint32 TzqTableColumns::ColumnsFound() const
{
    qint32 found = 0;
    for (const auto &[name, column] : *this)
        if (column->PageItem())
            ++found;
    return found;
}

void TzqTableColumns::Assign(const TzqTableColumns &Source)
{
    // Without this check, assigning to itself would clear the columns before they were copied.
    if (&Source == this)
        return;
    Clear();
    for (const auto &[name, column] : Source) {
        auto copy = std::make_shared<TzqTableColumn>(name);
        // This also takes over the source's own name, which after a SetName may differ from the
        // key the column is stored under.
        copy->Assign(*column);
        Add(name, copy);
    }
}

} // namespace zq
