// The document XML ("zqDocument"): writer, reader and its file and zip form.
#include "queue/zqQueueManager.h"

#include "platform/rtl/ExceptionText.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStream.h"
#include "platform/xml/XmlWriter.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_p.h"
#include "system/zqBase64.h"
#include "system/zqToolsAvu2.h"
#include "system/zqXML.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"

#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

namespace {

// Texts taken from the record go through here before the writer sees them. Numbers, stamps, zones,
// type names and Base64 are written directly, since their characters come from the code and not
// from a record.
QString safe(const QString &text)
{
    return TzqTools::PrepareXMLStringW(text, false);
}

// The stamp as a QString, used on the reading side to recognise an unset date and to make default
// dates. The writer goes through stampElement instead, which needs no QString.
QString stamp(TDateTime value)
{
    return QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(value, false));
}

// A date element, written from the stamp's bytes.
void stampElement(XmlWriter &w, QAnyStringView name, TDateTime value)
{
    // The view borrows the bytes the conversion returns, so conversion and use stay in one
    // expression. A view kept in a variable would outlive them.
    queue_p::textElement(w, name, QLatin1StringView(TzqDateTime::DateTimeToTimeStampStr(value, false)));
}

// Whole numbers written without a text made for them.
struct Digits
{
    // The longest qint64, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // the 24 and its error code is not looked at. The buffer gets no terminating zero; size is
    // what ends the text.
    explicit Digits(qint64 value)
        : size(std::to_chars(std::begin(digits), std::end(digits), value).ptr - digits)
    {}
    // Points into this object, so it may be used within the expression that made the Digits, as in
    // Digits(5).view() passed straight to a call, but not stored.
    QLatin1StringView view() const { return QLatin1StringView(digits, size); }
    char digits[24];
    qsizetype size;
};

void numberAttribute(XmlWriter &w, QAnyStringView name, qint64 value)
{
    w.attribute(name, Digits(value).view());
}

// Confidences of fields and alternatives, with "." whatever the locale says.
QString fieldConfidence(double value)
{
    // Built on the first call and then shared. A locale that writes "87,5" would produce a text
    // that plainDecimal does not accept on the way back.
    static const TFormatSettings invariant = TFormatSettings::Invariant();
    return FloatToStr(value, invariant);
}

// The text of the value asked for last: fields mostly repeat their neighbour's type and
// confidence, which are then not formatted again. Keys compare by their bits (-0 is no 0).
template <typename Key, QString (*Make)(Key)> class LastText
{
public:
    // The reference stays good until the next call with another key, which overwrites the text.
    // For the types 8, 8, 3, Make runs twice: for the first 8 and for the 3.
    const QString &operator()(Key key)
    {
        // Comparing bits also lets a NaN match itself, which == would not do, so a run of such
        // values is formatted once too.
        if (!m_made || std::memcmp(&key, &m_key, sizeof key) != 0) {
            // Made before the key is stored: when Make throws, the old key still belongs to the
            // old text.
            m_text = Make(key);
            m_key = key;
            m_made = true;
        }
        return m_text;
    }

private:
    Key m_key{};
    QString m_text;
    // Without this flag a first key of 0 would equal the initial m_key and give the empty text
    // instead of the one Make forms.
    bool m_made = false;
};

// One pair lives for one writeFields call and is shared by fields and their alternatives, so an
// alternative with its field's confidence reuses the text.
struct FieldTexts
{
    LastText<quint16, &TzqTypes::GetVarTypeStr> type;
    LastText<double, &fieldConfidence> confidence;
};

// Rows and cells are formatted by TzqConversion from a Variant, fields by FloatToStr with
// invariant settings. The two ways are separate, so do not replace one by the other without
// comparing the texts they give.
QString xmlTableConfidence(double value)
{
    return QString::fromLatin1(TzqConversion::FloatToStr(Variant(value)));
}

// Without IncludeOptions the block shrinks to the two dates, language, subject and messages. The
// reader fills the rest with defaults: State becomes IDLE, Task EXPORT, Priority 0, and an empty
// KeyHash is calculated again from the index fields.
void writeOptions(XmlWriter &w, const TDocumentQueueRecord &r, bool IncludeOptions)
{
    w.startElement(u"Options");
    if (IncludeOptions) {
        queue_p::textElement(w, u"State", QString::fromLatin1(GetQueueStateStr(r.State)));
        queue_p::textElement(w, u"Task", QString::fromLatin1(GetQueueTaskStr(r.Task)));
    }
    stampElement(w, u"CreationDate", r.CreationDate);
    stampElement(w, u"ChangeDate", r.ChangeDate);
    if (IncludeOptions)
        stampElement(w, u"RetryDate", r.RetryDate);
    queue_p::textElement(w, u"Language", safe(AnsiToUnicode(r.Language)));
    if (IncludeOptions) {
        queue_p::textElement(w, u"CheckSum", safe(r.CheckSum.toString()));
        queue_p::textElement(w, u"KeyHash", safe(r.KeyHash.toString()));
        queue_p::textElement(w, u"Priority", QString::number(r.Priority));
    }
    queue_p::textElement(w, u"Subject", safe(r.Subject));
    // The same table of names and member pointers drives readXmlOptions, so an entry added to it
    // is both written and read back without a change here.
    if (IncludeOptions)
        for (const queue_p::RecordText &text : queue_p::kRecordTexts)
            queue_p::textElement(w, QLatin1StringView(text.Name), safe(r.*text.Field));
    queue_p::textElement(w, u"Messages", safe(r.Messages));
    w.endElement();
}

// Values equal to the reader's defaults are left out: confidence 100, page 0, an empty zone.
// Confidence 87.5 on page 2 without a zone gives Confidence="87.5" Page="2" and no Zone. The width
// alone decides whether a zone counts, so one of width 0 is dropped whatever its height.
void writePlacement(XmlWriter &w, FieldTexts &texts, double Confidence, qint32 Page, const TRelRect &Zone)
{
    if (Confidence < 100)
        w.attribute(u"Confidence", texts.confidence(Confidence));
    if (Page > 0)
        numberAttribute(w, u"Page", Page);
    if (Zone.Width > 0)
        w.attribute(u"Zone", QLatin1StringView(RelRectToStr(Zone)));
}

// Changes the caller's record: both names of a field are trimmed in place, even when the field is
// then passed over because its internal name is empty.
void writeFields(XmlWriter &w, TzqMetaData &MetaData)
{
    FieldTexts texts;
    for (TzqMetaField &field : MetaData) {
        field.IntField = Trim(field.IntField);
        field.ExtField = Trim(field.ExtField);
        if (field.IntField.isEmpty())
            continue;
        w.startElement(u"Field", true);
        w.attribute(u"Name", safe(field.IntField));
        // Compared after trimming, so " Total" and "Total" count as equal. The reader takes a
        // missing ExternalId from Name. An empty external name differs from the name and is
        // written as an empty attribute, which keeps the reader from putting the name there.
        if (field.ExtField != field.IntField)
            w.attribute(u"ExternalId", safe(field.ExtField));
        w.attribute(u"DataType", texts.type(field.VarType));
        writePlacement(w, texts, field.Confidence, field.Page, field.Zone);
        // Made safe like every other text: one control character would make the whole document unreadable.
        queue_p::elementText(w, safe(TzqTypes::VarToStrExt(field.VarValue)));
        // Has to follow the field's text. The reader takes a field's value from its first child
        // node, so with Alternatives in front the value would be read as empty.
        if (!field.Alternatives.isEmpty()) {
            w.startElement(u"Alternatives");
            for (const TzqAlternativeValue &alt : field.Alternatives) {
                w.startElement(u"Alternative", true);
                // The reader gives an alternative without a DataType the type of its field, so the
                // attribute is needed only where the two differ.
                if (alt.VarType != field.VarType)
                    w.attribute(u"DataType", texts.type(alt.VarType));
                writePlacement(w, texts, alt.Confidence, alt.Page, alt.Zone);
                queue_p::elementText(w, safe(TzqTypes::VarToStrExt(alt.VarValue)));
                w.endElement();
            }
            w.endElement();
        }
        w.endElement();
    }
}

// A table without columns or without rows writes nothing at all. On reading it comes back as an
// empty table, so column definitions without rows do not survive the round trip.
void writeTable(XmlWriter &w, const TzqMetaTableData &table)
{
    if (table.Header.isEmpty() || table.Rows.isEmpty())
        return;
    w.startElement(u"Table");
    w.startElement(u"Header");
    w.startElement(u"Fields");
    for (qsizetype c = 0; c < table.Header.size(); ++c) {
        const TzqMetaTableDataHeaderField &column = table.Header.at(c);
        w.startElement(u"Field", true);
        // Counts the columns from 0 for whoever reads the text. The reader itself takes header
        // columns in the order they come and does not look at this Id.
        w.attribute(u"Id", QString::number(c));
        w.attribute(u"ExternalId", safe(column.ExtName));
        w.attribute(u"DataType", TzqTypes::GetVarTypeStr(column.VarType));
        queue_p::elementText(w, safe(column.Name));
        w.endElement();
    }
    w.endElement();
    w.endElement();
    w.startElement(u"Rows");
    for (const TzqMetaTableDataRow &row : table.Rows) {
        w.startElement(u"Row");
        if (row.Confidence < 100)
            w.attribute(u"Confidence", xmlTableConfidence(row.Confidence));
        if (row.Page > 0)
            w.attribute(u"Page", QString::number(row.Page));
        if (row.Zone.Width > 0)
            w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(row.Zone)));
        // Here the Id matters: it is the cell's position and the reader places the value by it. It
        // refuses an Id at or beyond the header's width, so a row must hold no filled cell further
        // right than the header reaches.
        for (qsizetype c = 0; c < row.Columns.size(); ++c) {
            const TzqMetaTableDataColumnField &cell = row.Columns.at(c);
            // Empty cells are skipped together with their confidence, zone and page. A row of
            // three cells with the middle one empty gives Col elements with Id 0 and 2, and the
            // reader leaves column 1 at its padded default.
            if (TzqTypes::VarIsInitial(cell.Value))
                continue;
            w.startElement(u"Col", true);
            w.attribute(u"Id", QString::number(c));
            if (cell.Confidence < 100)
                w.attribute(u"Confidence", xmlTableConfidence(cell.Confidence));
            if (cell.Zone.Width > 0)
                w.attribute(u"Zone", QString::fromLatin1(RelRectToStr(cell.Zone)));
            if (cell.Page > 0)
                w.attribute(u"Page", QString::number(cell.Page));
            queue_p::elementText(w, safe(TzqTypes::VarToStrExt(cell.Value)));
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
    w.endElement();
}

void writeBlobs(XmlWriter &w, const TzqBlobs &Blobs)
{
    w.startElement(u"Blobs");
    for (const TzqBlob &blob : Blobs) {
        w.startElement(u"Blob");
        // Left out when empty, in which case the reader creates a new id for the blob.
        if (!blob.Id.isEmpty())
            queue_p::textElement(w, u"Id", safe(AnsiToUnicode(blob.Id)));
        queue_p::textElement(w, u"Name", safe(blob.BlobName));
        if (!blob.DocType.isEmpty())
            queue_p::textElement(w, u"DocType", safe(blob.DocType));
        queue_p::textElement(w, u"MimeType", safe(blob.MimeType));
        queue_p::textElement(w, u"Extension", safe(blob.Extension));
        queue_p::textElement(w, u"Size", Digits(blob.BlobSize).view());
        stampElement(w, u"Date", blob.BlobDate);
        queue_p::textElement(w, u"Pages", Digits(blob.PageCount).view());
        // The stored size is written only for encrypted content, next to the name of the method.
        // Without encryption BlobSize is the one size in the document.
        if (blob.Encryption != zqCM_None) {
            queue_p::textElement(w, u"DataSize", Digits(blob.DataSize).view());
            queue_p::textElement(w, u"Encryption", TzqTypes::GetEncryptionTypeStr(blob.Encryption));
        }
        // Only a blob that has a reference and no loaded data is written as a reference. When both
        // are there the content goes into the document and the reference is left out, so the
        // reader then depends on no outside data.
        if (!blob.BlobRefId.isEmpty() && blob.BlobData.isEmpty()) {
            queue_p::textElement(w, u"Reference", safe(AnsiToUnicode(blob.BlobRefId)));
        } else {
            w.startElement(u"Data", true);
            // Base64 has no ']' in its alphabet, so the content cannot close the CDATA section
            // early and needs no treatment by safe().
            w.cdata(QLatin1StringView(TzqBase64::StrToBase64(queue_p::blobContent(blob), true)));
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
}

// --- Reading ------------------------------------------------------------------

// A date of the options: a time stamp or a date text within the calendar's range; a
// date that could not be written back is refused.
TDateTime documentDate(const QString &text)
{
    // An unset date is written as day 0: known without trying every date form.
    static const QString unset = stamp(TDateTime(0));
    if (text == unset)
        return TDateTime(0);
    const Variant value = TzqTypes::StrToVarExt(text, varDate);
    // A text that could not be converted gives Null, which becomes NaN here so that one range
    // check below covers unreadable and out of range dates alike.
    const double day = VarIsNull(value) ? std::nan("") : double(value.toDateTime());
    // The condition is negated on purpose: comparisons with NaN are false, so !(in range) refuses
    // it. Written as day < MinDateTime || day > MaxDateTime it would let NaN through.
    if (!(day >= MinDateTime && day <= MaxDateTime))
        throw EConvertError(QStringLiteral("'") + text + QStringLiteral("' is no valid date"));
    return TDateTime(day);
}

// Names of elements and attributes compared in place: they are short, and most differ in
// length or in their first letters.
bool sameName(QStringView a, QStringView b)
{
    // The sizes must be compared first, because std::equal with three iterators reads as many
    // units from b as a has. Case counts: "id" is not "Id".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The attributes of an element as the stream reports it, each converted only when it is asked for.
class Attributes
{
public:
    // Only refers to the element's attributes, so an object of this class must not be kept beyond
    // the startElement call it was made in.
    explicit Attributes(const XmlStreamElement &element) : m_attributes(element.attributes()) {}
    // Tells a missing attribute (nullopt) from an empty one. Callers that need the difference,
    // such as the one for ExternalId, use this; text() turns both into an empty string.
    std::optional<QString> value(QStringView name) const
    {
        if (const XmlStreamAttribute *a = find(name))
            return QString::fromUtf8(a->value);
        return std::nullopt;
    }
    QString text(QStringView name) const { return value(name).value_or(QString()); }
    // The value as written (UTF-8), valid during the element's call.
    std::optional<QByteArrayView> bytes(QStringView name) const
    {
        if (const XmlStreamAttribute *a = find(name))
            return a->value;
        return std::nullopt;
    }

    // A value that is only read (a number, a zone, a type name): a short ASCII one is
    // not copied to the heap but read where it stands converted, while the result lives.
    class Scratch
    {
    public:
        Scratch(const Attributes &a, QStringView name)
        {
            const XmlStreamAttribute *attribute = a.find(name);
            if (!attribute)
                return;
            const QByteArrayView v = attribute->value;
            // ASCII bytes have the same numbers as their UTF-16 units, so they can be widened one
            // by one. A value longer than 32 bytes or with any byte from 0x80 up is decoded as
            // UTF-8 into a string of its own.
            if (v.size() <= qsizetype(std::size(m_units)) &&
                std::all_of(v.begin(), v.end(), [](char c) { return uchar(c) < 0x80; })) {
                std::copy(v.begin(), v.end(), m_units);
                // fromRawData does not copy: the string points at m_units. A QString copied from
                // text() shares that pointer, so it must not be kept after this object is gone.
                m_text = QString::fromRawData(reinterpret_cast<const QChar *>(m_units), v.size());
            } else {
                m_text = QString::fromUtf8(v);
            }
            m_found = true;
        }
        // A copy's m_text would still point into the buffer of the object it was copied from,
        // hence no copying.
        Scratch(const Scratch &) = delete;
        Scratch &operator=(const Scratch &) = delete;
        bool found() const { return m_found; }
        const QString &text() const { return m_text; } // empty when missing

    private:
        char16_t m_units[32];
        QString m_text;
        bool m_found = false;
    };

private:
    const XmlStreamAttribute *find(QStringView name) const
    {
        for (const XmlStreamAttribute &a : m_attributes)
            if (sameName(a.name, name))
                return &a;
        return nullptr;
    }

    std::span<const XmlStreamAttribute> m_attributes;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Numbers as this writer writes them, read from their bytes: unsigned digits with an
// optional fraction ("87.5", "120"), the value TzqConversion reads for them. Any other
// form is nullopt and read the general way.
std::optional<double> plainDecimal(QByteArrayView v)
{
    // Longer numbers are left to the general way. A sign, a blank, a leading "." or an empty text
    // also ends in nullopt, the first three because no digit is found at the start.
    if (v.isEmpty() || v.size() > 24)
        return std::nullopt;
    const char *begin = v.data();
    const char *end = begin + v.size();
    const char *p = std::find_if_not(begin, end, isDigit);
    if (p == begin)
        return std::nullopt;
    // Fifteen digits stay below 2^53, so the conversion to double loses nothing. "120" is built as
    // 1, 12, 120. Longer runs of digits fall through to from_chars, which rounds correctly.
    if (p == end && v.size() <= 15) { // exact as a whole number
        qint64 whole = 0;
        for (const char c : v)
            whole = whole * 10 + (c - '0');
        return double(whole);
    }
    // What follows the whole part must be "." and at least one digit up to the end. "87.5" passes;
    // "87." and "1e5" do not. The check comes first because from_chars would accept an exponent by
    // itself.
    if (p != end) {
        if (*p != '.' || p + 1 == end || std::find_if_not(p + 1, end, isDigit) != end)
            return std::nullopt;
    }
    double value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<qint64> plainWhole(QByteArrayView v)
{
    // Eighteen digits are at most 999999999999999999, which fits a qint64, so the loop below
    // cannot overflow. Signs and blanks are refused and go the general way.
    if (v.isEmpty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), isDigit))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : v)
        value = value * 10 + (c - '0');
    return value;
}

// Confidence, page and zone of a field or an alternative. One zone convention
// for every form: Right = Left + Width, Bottom = Top + Height.
void readFieldPlacement(const Attributes &a, double &Confidence, qint32 &Page, TRelRect &Zone)
{
    // A missing attribute means what writePlacement left out: confidence 100, page 0, empty zone.
    // An unreadable confidence also falls back to 100 here, unlike that of a table cell, where it
    // becomes 0.
    const std::optional<QByteArrayView> confidence = a.bytes(u"Confidence");
    if (!confidence)
        Confidence = 100;
    else if (const std::optional<double> plain = plainDecimal(*confidence))
        Confidence = *plain;
    else
        Confidence = TzqConversion::StrToReal(Attributes::Scratch(a, u"Confidence").text(), false, 100);

    const std::optional<QByteArrayView> page = a.bytes(u"Page");
    if (!page)
        Page = 0;
    else if (const std::optional<qint64> plain = plainWhole(*page))
        Page = qint32(*plain);
    else
        Page = qint32(TzqConversion::StrToInt(Attributes::Scratch(a, u"Page").text(), 0));

    // Cleared before anything is read, so the caller's former zone does not remain when the
    // attribute is missing.
    Zone = TRelRect();
    const std::optional<QByteArrayView> zone = a.bytes(u"Zone");
    if (!zone)
        return;
    std::array<double, 4> parts{};
    std::size_t count = 0;
    // The usual zone, four plain numbers; any other is read the general way.
    bool plain = true;
    // Each turn takes the text up to the next comma. In "10,20,30,40" the commas are at 2, 5 and
    // 8, so the parts start at 0, 3, 6 and 9.
    for (qsizetype from = 0; plain && count < parts.size(); ++count) {
        qsizetype comma = zone->indexOf(',', from);
        // A comma must follow the first three parts and none the fourth. "1,2,3" fails at the
        // third part, where the comma is missing, and "1,2,3,4,5" at the fourth, where one is left
        // over.
        if ((comma < 0) != (count + 1 == parts.size()))
            plain = false;
        else if (const std::optional<double> part =
                     plainDecimal(zone->sliced(from, (comma < 0 ? zone->size() : comma) - from)))
            parts[count] = *part;
        else
            plain = false;
        from = comma + 1;
    }
    if (!plain) {
        StrToRelRect(Attributes::Scratch(a, u"Zone").text(), Zone);
        return;
    }
    Zone = queue_p::zoneOf(parts);
}

// The type a "DataType" attribute names, DEFAULT when it names none. The name read last
// is remembered: the fields of a document mostly share a few types.
class TypeNames
{
public:
    // Serves fields and alternatives with one memory. The default is applied after the lookup and
    // not remembered, because it changes from call to call: varOleStr for a field, the field's own
    // type for an alternative.
    quint16 operator()(const Attributes &a, quint16 Default)
    {
        const QByteArrayView name = a.bytes(u"DataType").value_or(QByteArrayView());
        if (!m_known || name != QByteArrayView(m_name)) {
            // Asked with kNone instead of Default, so that "no such type" can be remembered as a
            // result of its own.
            m_code = TzqTypes::GetVarTypeFromStr(Attributes::Scratch(a, u"DataType").text(), kNone);
            // Copied, because the view ends with the element's call while the remembered name is
            // compared with later elements.
            m_name = name.toByteArray();
            m_known = true;
        }
        return m_code == kNone ? Default : m_code;
    }

private:
    static constexpr quint16 kNone = 0xFFFF; // the code of no type name
    QByteArray m_name;
    quint16 m_code = kNone;
    // m_name starts out empty, which is also how a missing attribute reads. The flag makes the
    // first lookup happen in that case as well.
    bool m_known = false;
};

// Confidence, page and zone of a table row or cell, kept as written until the
// table's size was checked.
struct TablePlacement
{
    std::optional<QString> Confidence, Page, Zone;

    // Takes copies of the texts, since the attributes themselves are gone once the element's call
    // returns.
    explicit TablePlacement(const Attributes &a)
        : Confidence(a.value(u"Confidence")), Page(a.value(u"Page")), Zone(a.value(u"Zone"))
    {}
    // A missing attribute and an unreadable one differ: missing confidence is 100, unreadable
    // confidence is the value of Unreadable. readXmlTable passes 100 for rows and 0 for cells.
    void read(double Unreadable, double &confidence, qint32 &page, TRelRect &zone) const
    {
        confidence = TzqConversion::StrToReal(Confidence.value_or(QStringLiteral("100")), false, Unreadable);
        page = qint32(TzqConversion::StrToInt(Page.value_or(QStringLiteral("0")), 0));
        StrToRelRect(Zone.value_or(QStringLiteral("0,0,0,0")), zone);
    }
};

// Id stays text until readXmlTable converts it, so a bad column number is reported as a fault of
// the table data. Text is filled in when the cell's element ends.
struct TableCell
{
    QString Id, Text;
    TablePlacement Placement;
};

struct TableRow
{
    TablePlacement Placement;
    std::vector<TableCell> Cells;
};

// The text of the first element child of each name, in the order they came.
class ChildTexts
{
public:
    // Also true for a child whose text was not kept. That way a second element of the same name
    // does not step in for a first one that had an unusable form.
    bool has(QStringView name) const
    {
        return std::any_of(m_texts.cbegin(), m_texts.cend(),
                           [&](const Text &t) { return sameName(t.Name, name); });
    }
    // Does not look for duplicates; DocumentReader asks has() before it treats an element as an
    // option.
    void add(const QString &name, std::optional<QString> text) { m_texts.append({name, std::move(text)}); }
    // The text, nullopt when no child has that name (or its text was not kept).
    std::optional<QString> get(QStringView name) const
    {
        for (const Text &t : m_texts)
            if (sameName(t.Name, name))
                return t.Value;
        return std::nullopt;
    }
    QString text(QStringView name) const { return get(name).value_or(QString()); }

private:
    struct Text
    {
        QString Name;
        std::optional<QString> Value;
    };
    QVarLengthArray<Text, 16> m_texts;
};

// The texts of a blob element the record takes, by their element's name; the first
// element of a name counts. Elements of other names are not kept.
class BlobTexts
{
public:
    // The order must match the list in nameOf, which turns a position into a Name: "Name" stands
    // at 2 and so gives BlobName. Count stays last, as it is both the size of the arrays and the
    // answer for an unknown name.
    enum Name {
        Id,
        BlobId,
        BlobName,
        DocType,
        MimeType,
        Extension,
        Size,
        DataSize,
        Encryption,
        Reference,
        Data,
        Date,
        Pages,
        Count
    };

    // The name's place, Count for a name the record does not take.
    static Name nameOf(QStringView name)
    {
        static constexpr std::array<std::u16string_view, Count> names = {
            u"Id",       u"BlobId",     u"Name",      u"DocType", u"MimeType", u"Extension", u"Size",
            u"DataSize", u"Encryption", u"Reference", u"Data",    u"Date",     u"Pages"};
        for (std::size_t i = 0; i < names.size(); ++i)
            if (sameName(name, names[i]))
                return Name(i);
        return Count;
    }
    // The name must be a real place below Count, since it indexes the array directly.
    bool has(Name name) const { return m_seen[name]; }
    void set(Name name, QString text)
    {
        m_texts[name] = std::move(text);
        m_seen[name] = true;
    }
    const QString &text(Name name) const { return m_texts[name]; } // empty when missing

private:
    std::array<QString, Count> m_texts;
    std::array<bool, Count> m_seen{};
};

// Reads the parts of a document the record takes, as the parser reports them.
// Fields are made as they come; options, table and blobs are kept as written
// and taken in afterwards, in the record's order, so that a fault is reported
// by the step it belongs to whatever the order in the text. Where the document
// repeats an element that is read once (Options, Content, Index, Table,
// Blobs, ...), the first one counts.
class DocumentReader final : public XmlStreamHandler
{
public:
    // The bounds checked as the document is read (0: none): a document past one is refused
    // before more of it is read.
    DocumentReader(qint64 maxFields, qint64 maxValueBytes)
        : m_maxFields(maxFields), m_maxValueBytes(maxValueBytes)
    {}

    QString Id, StackId, URIDocId;
    ChildTexts Options; // texts of elements holding only text
    TzqMetaData Fields;
    std::exception_ptr FieldFailure; // ends the fields; reported in its step
    bool HasTable = false;
    QList<TzqMetaTableDataHeaderField> Header;
    std::vector<TableRow> Rows;
    std::vector<BlobTexts> Blobs;

    // Works out what the element is from its parent's kind and its name, then prepares the
    // matching part of the record. m_open holds one entry per open element and thereby the path to
    // the current one.
    void startElement(const XmlStreamElement &element) override
    {
        Kind parent = Kind::None;
        if (!m_open.empty()) {
            parent = m_open.back().kind;
            // Must come before the push below: it works on the innermost open element, which at
            // this point is still the parent.
            childArrives(false);
        }
        // Called once per element, since kindOf also marks elements as seen and notes which blob
        // text is meant.
        const Kind kind = kindOf(parent, element.name());
        m_open.push_back({kind});
        switch (kind) {
        case Kind::Root: {
            const Attributes a(element);
            Id = a.text(u"Id");
            StackId = a.text(u"StackId");
            URIDocId = a.text(u"URIDocId");
            break;
        }
        case Kind::OptionText:
            // endElement is given no name, so it is kept here until the option's text is complete.
            m_name = element.name();
            collect();
            break;
        case Kind::BlobText:
            collect();
            break;
        case Kind::Field:
            // With a limit of 100 the hundredth field passes and the next one stops the reading.
            // This stands outside fieldStep on purpose: in there the exception would only be
            // recorded and the rest of the document read all the same.
            if (m_maxFields > 0 && ++m_fields > m_maxFields)
                throw EXmlStreamStop(
                    QStringLiteral("the document has more than %1 index fields").arg(m_maxFields));
            // Elements read once are tracked for the whole document, but Alternatives may come
            // once per field. Without this reset only the first field having them would keep its
            // alternatives.
            m_seen[int(Kind::Alternatives)] = false;
            fieldStep([&] {
                m_field = TzqMetaField();
                const Attributes a(element);
                m_field.IntField = a.text(u"Name");
                if (m_field.IntField.isEmpty())
                    m_field.IntField = element.name();
                m_field.ExtField = a.value(u"ExternalId").value_or(m_field.IntField);
                // The type has to be known before the first child arrives, because valueRead
                // converts the text to it.
                m_field.VarType = m_types(a, varOleStr);
                readFieldPlacement(a, m_field.Confidence, m_field.Page, m_field.Zone);
            });
            break;
        case Kind::Alternative:
            fieldStep([&] {
                m_alternative = TzqAlternativeValue();
                const Attributes a(element);
                m_alternative.VarType = m_types(a, m_field.VarType);
                readFieldPlacement(a, m_alternative.Confidence, m_alternative.Page, m_alternative.Zone);
            });
            break;
        case Kind::Table:
            HasTable = true;
            break;
        case Kind::HeaderColumn: {
            const Attributes a(element);
            m_columnId = a.value(u"ExternalId");
            m_columnType = a.text(u"DataType");
            collect();
            break;
        }
        case Kind::Row:
            // The row is added as it opens, so that the cells that follow can be appended to
            // Rows.back(). Blobs are handled the same way below.
            Rows.push_back({TablePlacement(Attributes(element)), {}});
            break;
        case Kind::Cell: {
            const Attributes a(element);
            Rows.back().Cells.push_back({a.text(u"Id"), QString(), TablePlacement(a)});
            collect();
            break;
        }
        case Kind::Blob:
            Blobs.emplace_back();
            break;
        default:
            break;
        }
    }

    void endElement() override
    {
        const Open open = m_open.back();
        m_open.pop_back();
        // An element without any child node has not had its value set yet. It gets that of an
        // empty text, before the field or alternative is appended further down.
        if (open.children == 0 && (open.kind == Kind::Field || open.kind == Kind::Alternative))
            valueRead(open.kind, nullptr);
        QString text;
        if (m_collecting) {
            // m_collector is the depth with the collecting element included. If it opened as the
            // fourth, a child's end leaves four open elements and returns here, while its own end
            // leaves three and goes on. Nothing is lost by returning: elements inside a collecting
            // one are of kind Skip.
            if (m_open.size() >= m_collector)
                return; // a child of the element whose text is gathered
            // All nodes gathered since collect() are joined as bytes and converted once, including
            // text found in nested elements.
            text = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
            m_text.clear();
            m_collecting = false;
        }
        switch (open.kind) {
        // An option reported as two nodes, such as text followed by a CDATA section, is added
        // without a text. readXmlOptions then uses the default as if the element were missing, and
        // a repetition of it is still ignored.
        case Kind::OptionText:
            // Read only from an element holding nothing but one text.
            Options.add(m_name, open.children == 0 || (open.children == 1 && open.onlyText)
                                    ? std::optional<QString>(std::move(text))
                                    : std::nullopt);
            break;
        case Kind::BlobText:
            Blobs.back().set(m_blobText, std::move(text));
            break;
        case Kind::Field:
            // After a failure nothing more is appended, so Fields holds at most the fields
            // completed before it.
            fieldStep([&] { Fields.append(std::move(m_field)); });
            break;
        case Kind::Alternative:
            fieldStep([&] { m_field.Alternatives.append(std::move(m_alternative)); });
            break;
        case Kind::HeaderColumn:
            Header.append(queue_p::headerColumn(text, m_columnId, m_columnType));
            break;
        case Kind::Cell:
            Rows.back().Cells.back().Text = std::move(text);
            break;
        default:
            break;
        }
    }

    void characterNode(TNodeType, QByteArrayView utf8) override
    {
        // Text outside the root element belongs to nothing and is passed over.
        if (m_open.empty())
            return;
        const Open &open = m_open.back();
        // Has to run before childArrives below, which raises the count of children. Later text
        // nodes of the same field do not change its value.
        if (open.children == 0 && (open.kind == Kind::Field || open.kind == Kind::Alternative)) {
            const QString text = QString::fromUtf8(utf8);
            valueRead(open.kind, &text);
        }
        childArrives(true);
        if (m_collecting)
            m_text.append(utf8.data(), std::size_t(utf8.size()));
    }

    // Counts as a child too: when such a node comes first in a field, the field's value is settled
    // as empty and text after it is not taken.
    void otherNode(TNodeType) override
    {
        if (!m_open.empty())
            childArrives(false);
    }

    // Checks a text while it is still growing, so an overlong value is refused before it is
    // gathered in full. The limit is in UTF-8 bytes, and a value of exactly that length passes.
    void characterNodeGrows(std::size_t size) override
    {
        if (m_maxValueBytes <= 0 || m_open.empty())
            return;
        const Open &open = m_open.back();
        std::size_t value = 0;
        // A field's value is its first node alone, so the node's size is enough. A cell joins its
        // nodes, so what is gathered already is added. Options, header columns and blob texts
        // leave value at 0 and are not limited here.
        if (open.children == 0 && (open.kind == Kind::Field || open.kind == Kind::Alternative))
            value = size;
        else if (m_collecting && m_open[m_collector - 1].kind == Kind::Cell)
            value = m_text.size() + size;
        if (qint64(value) > m_maxValueBytes)
            throw EXmlStreamStop(
                QStringLiteral("the document has an index value longer than %1 bytes").arg(m_maxValueBytes));
    }

private:
    // Count must stay last: it sizes m_seen, which is indexed by these values. Skip passes to
    // everything below it, because kindOf has no case for it and answers Skip again.
    enum class Kind {
        None,
        Skip,
        Root,
        Options,
        OptionText,
        Content,
        Index,
        Field,
        Alternatives,
        Alternative,
        Table,
        Header,
        HeaderFields,
        HeaderColumn,
        Rows,
        Row,
        Cell,
        Blobs,
        Blob,
        BlobText,
        Count
    };

    struct Open
    {
        Kind kind;
        int children = 0;
        bool onlyText = true; // no child but text or CDATA
    };

    // What an element of NAME below one of PARENT is to the record.
    Kind kindOf(Kind parent, const QString &name)
    {
        // True for the first element of the wanted name, and marks it. The name is compared before
        // the mark is set, so asking for Options does not use up Content.
        const auto once = [&](QStringView wanted, Kind kind) {
            if (!sameName(name, wanted) || m_seen[int(kind)])
                return false;
            m_seen[int(kind)] = true;
            return true;
        };
        switch (parent) {
        case Kind::None:
            // The root is accepted whatever its name is. The children of Alternatives, Rows, Row,
            // Blobs and the header's Fields are likewise taken by position and not by name.
            return Kind::Root;
        case Kind::Root:
            return once(u"Options", Kind::Options)   ? Kind::Options
                   : once(u"Content", Kind::Content) ? Kind::Content
                                                     : Kind::Skip;
        case Kind::Options:
            // The option names are not a fixed list here, so repetition is found by looking at the
            // texts already stored.
            return Options.has(name) ? Kind::Skip : Kind::OptionText;
        case Kind::Content:
            return once(u"Index", Kind::Index)   ? Kind::Index
                   : once(u"Blobs", Kind::Blobs) ? Kind::Blobs
                                                 : Kind::Skip;
        case Kind::Index:
            return sameName(name, u"Field")      ? Kind::Field
                   : once(u"Table", Kind::Table) ? Kind::Table
                                                 : Kind::Skip;
        case Kind::Field:
            return once(u"Alternatives", Kind::Alternatives) ? Kind::Alternatives : Kind::Skip;
        case Kind::Alternatives:
            return Kind::Alternative;
        case Kind::Table:
            return once(u"Header", Kind::Header) ? Kind::Header
                   : once(u"Rows", Kind::Rows)   ? Kind::Rows
                                                 : Kind::Skip;
        case Kind::Header:
            return once(u"Fields", Kind::HeaderFields) ? Kind::HeaderFields : Kind::Skip;
        case Kind::HeaderFields:
            return Kind::HeaderColumn;
        case Kind::Rows:
            return Kind::Row;
        case Kind::Row:
            return Kind::Cell;
        case Kind::Blobs:
            return Kind::Blob;
        case Kind::Blob:
            // Stays valid until the text's endElement uses it, because elements inside a blob text
            // have that text as parent and do not reach this case.
            m_blobText = BlobTexts::nameOf(name);
            // Count must be tested first, as has() would index past its array with it.
            return m_blobText == BlobTexts::Count || Blobs.back().has(m_blobText) ? Kind::Skip
                                                                                  : Kind::BlobText;
        default:
            return Kind::Skip;
        }
    }

    // A child node of the innermost open element arrives.
    void childArrives(bool text)
    {
        // The first child decides a field's value. An element or other node in that place settles
        // it as empty; for text, characterNode has read the value already.
        Open &open = m_open.back();
        if (open.children == 0 && !text && (open.kind == Kind::Field || open.kind == Kind::Alternative))
            valueRead(open.kind, nullptr);
        ++open.children;
        if (!text)
            open.onlyText = false;
    }

    // The value of a field or an alternative: the text of its first child, when that is text.
    void valueRead(Kind kind, const QString *text)
    {
        // Runs once per field or alternative: at its first child, or at its end when it has none.
        // The text is kept beside the converted value.
        fieldStep([&] {
            const QString value = text ? TzqIXMLDocumentTools::NodeValueText(*text) : QString();
            if (kind == Kind::Field) {
                m_field.Value = value;
                m_field.VarValue = TzqTypes::StrToVarExt(value, m_field.VarType);
            } else {
                m_alternative.Value = value;
                m_alternative.VarValue = TzqTypes::StrToVarExt(value, m_alternative.VarType);
            }
        });
    }

    // Gathers the text below the element that just opened.
    void collect()
    {
        // Expects the element to be on m_open already, since its depth marks where the gathering
        // ends.
        m_collecting = true;
        m_collector = m_open.size();
        m_text.clear();
    }

    template <typename F> void fieldStep(F &&run)
    {
        // The first failure is kept and later field steps do nothing. Parsing goes on all the
        // same, so faults of the options, which are taken in earlier, are reported before this
        // one.
        if (FieldFailure)
            return;
        try {
            run();
        } catch (...) {
            FieldFailure = std::current_exception();
        }
    }

    std::vector<Open> m_open;
    std::array<bool, std::size_t(Kind::Count)> m_seen{};
    bool m_collecting = false;
    std::size_t m_collector = 0; // depth of the element whose text is gathered
    std::string m_text;
    QString m_name;
    BlobTexts::Name m_blobText = BlobTexts::Count;
    TzqMetaField m_field;
    TzqAlternativeValue m_alternative;
    TypeNames m_types;
    std::optional<QString> m_columnId;
    QString m_columnType;
    qint64 m_maxFields;
    qint64 m_maxValueBytes;
    qint64 m_fields = 0;
};

void readXmlOptions(const ChildTexts &options, TDocumentQueueRecord &r)
{
    // The default is either a text or a function. The function is called only when the option is
    // missing, which spares reading the clock for documents that carry their dates. A failure is
    // passed on with the option's name in its text.
    const auto read = [&](const QString &name, const auto &def, const auto &apply) {
        try {
            std::optional<QString> text = options.get(name);
            if constexpr (std::is_invocable_v<decltype(def)>)
                apply(text ? *text : def());
            else
                apply(text.value_or(def));
        } catch (const std::exception &e) {
            throw Exception(QStringLiteral("error parsing xml options (") + name + QStringLiteral(") (") +
                            rtl::exceptionMessage(e) + u')');
        }
    };
    const auto date = [](const QString &text) { return documentDate(text); };
    // Defaults made only for a date the document lacks.
    std::optional<QString> nowText;
    // Remembers its result, so a document lacking both CreationDate and ChangeDate gets the same
    // moment for both.
    const auto now = [&] {
        if (!nowText)
            nowText = stamp(Now());
        return *nowText;
    };
    // Missing and unknown are two cases: without the element the state is IDLE, with a name
    // GetQueueState does not know it is zqQS_Unknown. Task follows the same pattern.
    read(QStringLiteral("State"), QStringLiteral("IDLE"),
         [&](const QString &t) { r.State = GetQueueState(t, zqQS_Unknown); });
    read(QStringLiteral("Task"), QStringLiteral("EXPORT"),
         [&](const QString &t) { r.Task = GetQueueTask(t, TzqQueueTask::zqQT_Unknown); });
    read(QStringLiteral("Retries"), QStringLiteral("0"),
         [&](const QString &t) { r.Retries = qint32(TzqConversion::StrToInt(t, 0)); });
    read(QStringLiteral("CreationDate"), now, [&](const QString &t) { r.CreationDate = date(t); });
    read(QStringLiteral("ChangeDate"), now, [&](const QString &t) { r.ChangeDate = date(t); });
    // TDateTime counts in days, so the default lies one day in the past.
    read(
        QStringLiteral("RetryDate"), [] { return stamp(TDateTime(Now() - 1.0)); },
        [&](const QString &t) { r.RetryDate = date(t); });
    read(QStringLiteral("Language"), QString(), [&](const QString &t) { r.Language = UnicodeToAnsi(t); });
    read(QStringLiteral("CheckSum"), QString(), [&](const QString &t) { r.CheckSum = TIdType(t); });
    read(QStringLiteral("KeyHash"), QString(), [&](const QString &t) { r.KeyHash = TIdType(t); });
    read(QStringLiteral("Priority"), QStringLiteral("0"),
         [&](const QString &t) { r.Priority = qint32(TzqConversion::StrToInt(t, 0)); });
    for (const queue_p::RecordText &text : queue_p::kRecordTexts)
        read(QLatin1StringView(text.Name), QString(), [&](const QString &t) { r.*text.Field = t; });
    read(QStringLiteral("Subject"), QString(), [&](const QString &t) { r.Subject = t; });
    read(QStringLiteral("Messages"), QString(), [&](const QString &t) { r.Messages = t; });
}

void readXmlTable(DocumentReader &reader, TzqMetaTableData &table)
{
    // The record's former table goes in any case; a document without a Table element leaves an
    // empty one.
    table = TzqMetaTableData();
    if (!reader.HasTable)
        return;
    // Needed before the cells, because the header gives the width and the type of each column.
    // Both were gathered beforehand, so the text may hold Rows ahead of Header.
    table.Header = std::move(reader.Header);
    const qsizetype width = table.Header.size();
    // Refused before any cell is made.
    queue_p::checkTableSize(qint64(reader.Rows.size()), width);
    for (const TableRow &rowRead : reader.Rows) {
        const qsizetype r = table.Rows.size();
        TzqMetaTableDataRow row;
        // Gives the row a cell for every column, so that cells the document leaves out exist with
        // their defaults and the index below is valid for any checked id.
        queue_p::padRow(row, width);
        rowRead.Placement.read(100, row.Confidence, row.Page, row.Zone);
        for (const TableCell &cellRead : rowRead.Cells) {
            const qint32 c = StrToInt(cellRead.Id);
            // With three columns the ids 0 to 2 are accepted. The row number in the message also
            // counts from 0.
            if (c < 0 || c >= width)
                throw Exception(QStringLiteral("invalid table column id ") + cellRead.Id +
                                QStringLiteral(" in row ") + QString::number(r));
            // Cells may come in any order. When two have the same id, the later one replaces the
            // value and the placement of the earlier.
            TzqMetaTableDataColumnField &cell = row.Columns[c];
            cell.Value = TzqTypes::StrToVarExt(cellRead.Text, table.Header.at(c).VarType);
            cellRead.Placement.read(0, cell.Confidence, cell.Page, cell.Zone);
        }
        table.Rows.append(std::move(row));
    }
}

void readXmlBlobs(const std::vector<BlobTexts> &blobs, TDocumentQueueRecord &r, const QString &folder,
                  const QString &tempPath, bool LoadBlobRefs, bool LoadBlobRefData)
{
    for (const BlobTexts &node : blobs) {
        TzqBlob blob;
        QString id = node.text(BlobTexts::Id);
        // The id comes from Id, then from BlobId, and is newly created when both are blank.
        if (Trim(id).isEmpty())
            id = node.text(BlobTexts::BlobId);
        blob.Id = Trim(id).isEmpty() ? TzqTools::CreateId().toByteArray() : UnicodeToAnsi(id);
        blob.BlobName = node.text(BlobTexts::BlobName);
        blob.DocType = node.text(BlobTexts::DocType);
        blob.MimeType = node.text(BlobTexts::MimeType);
        blob.Extension = LowerCaseStr(node.text(BlobTexts::Extension));
        // Sizes as peers write them: empty is 0, "12.0" is 12, anything unreadable is the error value.
        blob.BlobSize = TzqConversion::StrToInt(node.text(BlobTexts::Size), -1);
        const QString dataSize = node.text(BlobTexts::DataSize);
        blob.DataSize = TzqConversion::StrToInt(dataSize, 0);
        // Converting with two different error values shows whether the text was readable: "120"
        // gives 120 both times, "abc" gives 0 and 1. An empty text is 0 in both and stays 0.
        if (blob.DataSize != TzqConversion::StrToInt(dataSize, 1)) // unreadable: the blob's size
            blob.DataSize = blob.BlobSize;
        blob.Encryption = TzqTypes::GetEncryptionType(node.text(BlobTexts::Encryption));
        blob.BlobRefId = UnicodeToAnsi(node.text(BlobTexts::Reference));
        blob.BlobData = TzqBase64::Base64ToStr(node.text(BlobTexts::Data).toLatin1());
        const QString date = node.text(BlobTexts::Date);
        if (!date.isEmpty()) {
            // An unreadable blob date is logged and the blob keeps the date it was created with,
            // whereas an unreadable date in the options stops the loading.
            try {
                blob.BlobDate = documentDate(date);
            } catch (const Exception &e) {
                qCWarning(lcQueue) << "blob date" << date << "not read:" << e.Message;
            }
        }
        const QString pages = node.text(BlobTexts::Pages);
        if (!pages.isEmpty())
            blob.PageCount = qint32(TzqConversion::StrToInt(pages, 0));
        queue_p::completeBlobTypes(blob);
        queue_p::resolveBlobReference(blob, folder, tempPath, LoadBlobRefs, LoadBlobRefData);
        r.Blobs.append(std::move(blob));
    }
}

// Runs one step of the reader and names it in a failure's text.
template <typename F> void step(const char *what, F &&run)
{
    try {
        run();
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("error parsing xml ") + QLatin1StringView(what) +
                        QStringLiteral(" (") + rtl::exceptionMessage(e) + u')');
    }
}

} // namespace

// Changes QueueItem while writing: missing parts are completed first and field names are trimmed.
// The result is handed over only at the end; on a failure DocumentXML is emptied, Message is set
// and false is returned.
bool TzqQueueTools::CreateDocumentXML(TDocumentQueueRecord &QueueItem, QByteArray &DocumentXML,
                                      bool IncludeOptions)
{
    try {
        queue_p::completeForWriting(QueueItem, true);
        XmlWriter w({.checkNames = false}); // every name is one of this file's
        w.declaration();
        w.startElement(u"zqDocument");
        w.attribute(u"Id", safe(QueueItem.Id.toString()));
        w.attribute(u"StackId", safe(QueueItem.StackId.toString()));
        if (!QueueItem.Repository.isEmpty())
            w.attribute(u"URIDocId",
                        safe(BuildDocumentURI(QueueItem.Repository, QueueItem, qint32(QueueItem.Version))));
        writeOptions(w, QueueItem, IncludeOptions);
        w.startElement(u"Content");
        w.startElement(u"Index");
        writeFields(w, QueueItem.MetaData);
        writeTable(w, QueueItem.MetaTableData);
        w.endElement();
        writeBlobs(w, QueueItem.Blobs);
        w.endElement();
        w.endElement();
        DocumentXML = w.take();
        return true;
    } catch (const std::exception &e) {
        DocumentXML.clear();
        return queue_p::failed(Message, u"error creating document xml", e);
    }
}

// DocumentXML is either the document itself or names an .xml file to read. The text is parsed
// completely into a DocumentReader first and then taken into the record step by step: ids,
// options, fields, table, blobs.
bool TzqQueueTools::LoadDocumentXML(TDocumentQueueRecord &QueueItem, QByteArray &DocumentXML, bool NewId,
                                    bool LoadBlobRefs, bool LoadBlobRefData)
{
    try {
        // Blank is what Trim would leave empty, found without a trimmed copy of the text.
        if (std::none_of(DocumentXML.cbegin(), DocumentXML.cend(), [](char c) { return uchar(c) > ' '; }))
            throw Exception(QStringLiteral("empty xml buffer - processing aborted"));
        QString fileName, folder;
        DocumentReader reader(MaxFields, MaxValueBytes);
        if (queue_p::isDocumentFile(DocumentXML, u".xml", fileName, folder))
            XmlReadStream(ReadXmlFile(fileName), reader);
        else
            XmlReadStream(DocumentXML, reader);
        // Comes after the parsing, so a document that cannot be parsed leaves the caller's record
        // as it was. A failure in a later step leaves it partly filled.
        InitQueueRecord(QueueItem);
        // With NewId the document's own Id, StackId and URIDocId are ignored, and the record keeps
        // the id InitQueueRecord left it with.
        if (NewId) {
            QueueItem.StackId = TIdType();
        } else {
            QueueItem.Id = TIdType(reader.Id);
            QueueItem.StackId = TIdType(reader.StackId);
            // Parsed after the Id attribute was set, since the URI can supply the id as well as
            // repository and version. The check for a blank id has to follow both.
            if (!reader.URIDocId.isEmpty())
                ParseDocumentURI(reader.URIDocId, QueueItem.Repository, QueueItem.Id, QueueItem.Version);
            if (Trim(QueueItem.Id.toString()).isEmpty())
                QueueItem.Id = TzqTools::CreateId();
        }
        readXmlOptions(reader.Options, QueueItem);
        step("field data", [&] {
            QueueItem.MetaData = std::move(reader.Fields);
            // A fault met while reading the fields is raised here, where step() names it as field
            // data.
            if (reader.FieldFailure)
                std::rethrow_exception(reader.FieldFailure);
        });
        // Needs the fields in place, as the hash is calculated from them. This is the usual case
        // for documents written without options.
        if (Trim(QueueItem.KeyHash.toString()).isEmpty())
            QueueItem.KeyHash = GetMetaDataKeyHash(QueueItem.MetaData);
        step("table data", [&] { readXmlTable(reader, QueueItem.MetaTableData); });
        step("blob data", [&] {
            readXmlBlobs(reader.Blobs, QueueItem, folder, BlobTempPath, LoadBlobRefs, LoadBlobRefData);
        });
        return true;
    } catch (const std::exception &e) {
        // The caller's buffer is emptied on failure, so whoever needs the text or file name
        // afterwards must keep a copy.
        DocumentXML.clear();
        return queue_p::failed(Message, u"error loading document xml", e);
    }
}

bool TzqQueueTools::SaveDocumentXML(QString &FileName, bool CreateZip, TDocumentQueueRecord &QueueItem,
                                    bool IncludeOptions)
{
    QByteArray xml;
    // Message already holds the reason, set by CreateDocumentXML, and is left alone.
    if (!CreateDocumentXML(QueueItem, xml, IncludeOptions))
        return false;
    try {
        queue_p::saveDocumentFile(FileName, xml, CreateZip);
    } catch (const std::exception &e) {
        return queue_p::failed(Message, u"error creating document xml file", e);
    }
    // Success clears what an earlier call may have left in Message; CreateDocumentXML does not do
    // so itself.
    Message.clear();
    return true;
}

} // namespace zq
