#pragma once

// The page compiler's in-memory items: one recognised word (or a merged group of words) with
// its rectangle in twips, text, value, font, confidence, token attributes, page area, line,
// data type and links to its nearest neighbours; and the table columns the compiler expects,
// with the items that may belong to each. Nothing here is stored. Objects are used by one
// thread at a time.

#include "felgar/zqFelgarPageCompilerClasses.h"
#include "platform/rtl/Dictionary.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqMath.h"
#include "text/zqTypes_enums.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <vector>

namespace zq {

// Font sizes and heights in twips (1440 per inch).
class TzqPageElementsCompilerTools
{
public:
    TzqPageElementsCompilerTools() = delete;

    // Height / 1440 x 72 + 1.8 points.
    static double GetFontSizeFromHeight(qint32 Height);
    // (FontSize - 1.8) / 72 x 1440, halves to even.
    static qint32 GetHeightFromFontSize(double FontSize);
};

class TzqPageItemFont
{
public:
    double FSize = 0; // points
    QString Name;
    TFontStyles Style;
    TzqSizeGroup SizeGroup = zqSG_None;

    // FSize rounded, halves to even.
    qint32 Size() const;
    void SetSize(qint32 Value);
    // Copies this font into Font (the argument is the target).
    void Assign(TzqPageItemFont &Font) const;
};

class TzqPageItemLink
{
public:
    // The distance is kept as its absolute value.
    TzqPageItemLink(qint32 ItemId, TzqRelativePosition Position, qint32 Distance);

    qint32 ItemId() const { return m_linkItemId; }
    void SetItemId(qint32 Value) { m_linkItemId = Value; }
    TzqRelativePosition Position() const { return m_relativeItemPosition; }
    void SetPosition(TzqRelativePosition Value) { m_relativeItemPosition = Value; }
    qint32 Distance() const { return m_distance; }
    void SetDistance(qint32 Value);

private:
    qint32 m_linkItemId = 0;
    TzqRelativePosition m_relativeItemPosition = zqRP_None;
    qint32 m_distance = 0;
};

// The links of one item, owned: at most one to the left and one to the right; links in other
// directions are unique per linked item.
class TzqPageItemLinks
{
public:
    // Takes the link. With OnlyWhenItIsCloser an existing link is replaced only by a closer one.
    void AddOrSet(std::unique_ptr<TzqPageItemLink> Item, bool OnlyWhenItIsCloser);
    const TzqPageItemLink *LeftItem() const;
    const TzqPageItemLink *RightItem() const;
    // Removes the first link of that direction, then adds Value when given.
    void SetLeftItem(std::unique_ptr<TzqPageItemLink> Value);
    void SetRightItem(std::unique_ptr<TzqPageItemLink> Value);
    // Index of the first link to ItemId, -1 when none.
    qint32 GetLinkItemListId(qint32 ItemId) const;

    qint32 Count() const { return qint32(m_links.size()); }
    const TzqPageItemLink &operator[](qint32 Index) const { return *m_links.at(std::size_t(Index)); }

private:
    const TzqPageItemLink *first(TzqRelativePosition Position) const;
    void replaceFirst(TzqRelativePosition Position, std::unique_ptr<TzqPageItemLink> Value);

    std::vector<std::unique_ptr<TzqPageItemLink>> m_links;
};

class TzqPageItem
{
public:
    TzqPageItem();
    TzqPageItem(const TzqPageItem &) = delete;
    TzqPageItem &operator=(const TzqPageItem &) = delete;

    qint32 ItemId() const { return m_itemId; }
    qint32 RedirectItemId() const { return m_redirectItemId; }
    void SetRedirectItemId(qint32 Value) { m_redirectItemId = Value; }
    const TRect &Rect() const { return m_rect; }
    void SetRect(const TRect &Value) { m_rect = Value; }
    const QString &Text() const { return m_text; }
    // Stores the text with typical recognition faults repaired at the item's confidence; the
    // attributes are those of Value as given.
    void SetText(const QString &Value);
    const rtl::Variant &Value() const { return m_value; }
    void SetValue(const rtl::Variant &Value) { m_value = Value; }
    TzqPageItemFont &Font() { return m_font; }
    const TzqPageItemFont &Font() const { return m_font; }
    double Confidence() const { return m_confidence; }
    void SetConfidence(double Value) { m_confidence = Value; }
    const TzqElementAttributes &Attributes() const { return m_attributes; }
    void SetAttributes(const TzqElementAttributes &Value) { m_attributes = Value; }
    TzqPageItemLinks &Links() { return m_itemLinks; }
    const TzqPageItemLinks &Links() const { return m_itemLinks; }
    const TzqPageArea &PageArea() const { return m_pageArea; }
    void SetPageArea(const TzqPageArea &Value) { m_pageArea = Value; }
    qint32 Line() const { return m_line; }
    void SetLine(qint32 Value) { m_line = Value; }
    TzqElementSourceType SourceType() const { return m_sourceType; }
    QString RawSubSrcType;
    TzqElementMainDataType CommonDataType() const { return m_commonDataType; }
    TzqElementSubDataType DataType() const { return m_dataType; }
    // Also sets the common (main) data type.
    void SetDataType(TzqElementSubDataType Value);
    const QString &UserDataType() const { return m_userDataType; }
    void SetUserDataType(const QString &Value) { m_userDataType = Value; }
    bool Validated() const { return m_validated; }
    void SetValidated(bool Value) { m_validated = Value; }

    // Keeps Top; Bottom = Top + Height, and the font size follows the height.
    void SetHeightAndFontSize(qint32 Height);
    // Copies this item into Item (the argument is the target); the item id and the user data
    // type stay Item's own.
    void Assign(TzqPageItem &Item) const;

    qint32 XCenter() const { return m_rect.Left + (m_rect.Right - m_rect.Left) / 2; }
    qint32 YCenter() const { return m_rect.Top + (m_rect.Bottom - m_rect.Top) / 2; }
    qint32 CharWidth() const;

    bool IsNumeric() const { return has(zqEA_Numeric); }
    bool IsValidNumeric() const { return has(zqEA_ValidNumeric); }
    bool IsSimpleNumeric() const { return has(zqEA_SimpleNumeric); }
    bool IsAlphaNumeric() const { return has(zqEA_AlphaNumeric); }
    bool IsFloat() const { return has(zqEA_Float); }
    bool IsStrictFloat() const { return has(zqEA_StrictFloat); }
    bool IsStrictInteger() const { return has(zqEA_StrictInteger); }
    bool IsText() const { return has(zqEA_Text); }
    bool IsStrictText() const { return has(zqEA_StrictText); }
    bool IsLowerCase() const { return has(zqEA_LowerCase); }
    bool IsUpperCase() const { return has(zqEA_UpperCase); }
    bool IsIdentifier() const { return has(zqEA_Identifier); }
    bool IsSeparator() const { return has(zqEA_Separator); }
    bool IsSeparatorGroup() const { return has(zqEA_SeparatorGroup); }
    bool IsDash() const { return has(zqEA_Dash); }
    bool IsLine() const { return has(zqEA_Line); }
    bool IsSplitter() const { return has(zqEA_Splitter); }
    bool IsOpeningBracket() const { return has(zqEA_OpeningBracket); }
    bool IsClosingBracket() const { return has(zqEA_ClosingBracket); }
    bool IsBracket() const { return has(zqEA_Bracket); }
    bool IsAcronym() const { return has(zqEA_Acronym); }
    bool IsCurrencyId() const { return has(zqEA_CurrencyId); }
    bool StartsWithDash() const { return has(zqEA_StartsWithDash); }
    bool EndsWithDash() const { return has(zqEA_EndsWithDash); }
    bool ContainsSublineChars() const { return has(zqEA_ContainsSublineChars); }
    bool ContainsOnlyLowChars() const { return has(zqEA_ContainsOnlyLowChars); }
    bool ContainsOpeningBrackets() const { return has(zqEA_ContainsOpeningBracket); }
    bool ContainsClosingBrackets() const { return has(zqEA_ContainsClosingBracket); }

private:
    bool has(TzqElementAttribute a) const { return m_attributes.contains(a); }

    qint32 m_itemId = -1;
    qint32 m_redirectItemId = -1;
    TRect m_rect;
    QString m_text;
    rtl::Variant m_value;
    TzqPageItemFont m_font;
    double m_confidence = 0;
    TzqElementAttributes m_attributes;
    TzqPageItemLinks m_itemLinks;
    TzqPageArea m_pageArea;
    qint32 m_line = -1;
    TzqElementSourceType m_sourceType = zqST_OCR;
    TzqElementMainDataType m_commonDataType = zqMT_Undefined;
    TzqElementSubDataType m_dataType = zqDT_Undefined;
    QString m_userDataType;
    bool m_validated = false;
};

class TzqTableColumn : public rtl::TObject
{
public:
    struct TzqLineHit
    {
        TzqTableColumn *Column = nullptr;
        qint32 ItemId = 0;
    };
    using TzqLineHits = QList<TzqLineHit>;

    explicit TzqTableColumn(const QString &Name);

    const QString &Name() const { return m_name; }
    void SetName(const QString &Value) { m_name = Value; }
    TzqElementMainDataType DataType() const { return m_dataType; }
    void SetDataType(TzqElementMainDataType Value) { m_dataType = Value; }
    rtl::TStringList &KeyWords() { return m_keyWords; }
    rtl::TStringList &MasterKeyWords() { return m_masterKeyWords; }
    const rtl::TStringList &MasterKeyWords() const { return m_masterKeyWords; }
    bool AutoKeyWords() const { return m_autoKeyWords; }
    void SetAutoKeyWords(bool Value) { m_autoKeyWords = Value; }
    // The item found for the column's header; not owned.
    TzqPageItem *PageItem() const { return m_pageItem; }
    void SetPageItem(TzqPageItem *Value) { m_pageItem = Value; }
    TRect &ColumnZone() { return m_columnZone; }
    const TRect &ColumnHeaderZone() const { return m_columnHeaderZone; }
    // Per line, the items that may belong to the column.
    QHash<qint32, TzqLineHits> &PossibleItemHits() { return m_possibleItemHits; }

    // Name, data type, AutoKeyWords, the page item and the master keywords; not the keywords,
    // the zones or the hits.
    void Assign(const TzqTableColumn &Source);

private:
    QString m_name;
    TzqElementMainDataType m_dataType = zqMT_Undefined;
    rtl::TStringList m_keyWords;
    rtl::TStringList m_masterKeyWords;
    bool m_autoKeyWords = false;
    TzqPageItem *m_pageItem = nullptr;
    TRect m_columnZone;
    TRect m_columnHeaderZone;
    QHash<qint32, TzqLineHits> m_possibleItemHits;
};

// The expected columns by name, owned.
class TzqTableColumns : public rtl::TDictionary<QString, std::shared_ptr<TzqTableColumn>>
{
public:
    TzqTableColumns() : TDictionary(100) {}

    // A name already present raises EListError.
    TzqTableColumn *AddColumn(const QString &Name, TzqElementMainDataType DataType, bool AutoKeyWords);
    // Columns whose header item is found.
    qint32 ColumnsFound() const;
    const TRect &HeaderZone() const { return m_headerZone; }
    // Copies of Source's columns in place of this one's; the header zone is not copied.
    void Assign(const TzqTableColumns &Source);

private:
    TRect m_headerZone;
};

} // namespace zq
