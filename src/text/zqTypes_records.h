/*
 * Supplies a bounded inline string template and a family of plain value records, nested by value
 * through QList aliases. ShortString sends its converting constructors through one private assign,
 * which cuts and stores the bytes; comparison, ordering and hashing then read just the valid ones.
 * The records are aggregates with member defaults and no methods, so derived members such as
 * Width, Right or a centre stay as their producer left them. Text and variant forms of one value
 * likewise sit side by side without being synchronised. Member order matters as well, because
 * TzqTypes builds TRelRect and TAdvRect from positional brace lists.
 */
#pragma once

// The records, array and short-text types that every subsystem exchanges.

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "text/zqMath.h"
#include "text/zqTypes_enums.h"

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstring>

namespace zq {

// --- Short inline texts -------------------------------------------------------

// A text of at most N single-byte characters held inline (no heap), as record
// ids and language codes are stored. Longer input is cut to N characters;
// UTF-16 input passes through the ANSI code page.
template <std::size_t N> class ShortString
{
    // The length is kept in one quint8, so 255 is the largest N it can count; with N = 256 a full
    // text would wrap to length 0.
    static_assert(N > 0 && N < 256, "ShortString holds 1 to 255 characters");

public:
    constexpr ShortString() noexcept = default;
    // A null pointer gives the empty text. Otherwise the text ends at the first NUL, whereas the
    // QByteArray constructor goes by size and keeps embedded NULs.
    ShortString(const char *s) { assign(s, s ? std::strlen(s) : 0); }
    ShortString(const QByteArray &s) { assign(s.constData(), std::size_t(s.size())); }
    // The cut comes after the conversion, so the limit counts ANSI bytes and not UTF-16 units.
    ShortString(const QString &s) : ShortString(rtl::UnicodeToAnsi(s)) {}

    static constexpr std::size_t capacity() noexcept { return N; }
    std::size_t length() const noexcept { return m_len; }
    qsizetype size() const noexcept { return qsizetype(m_len); }
    bool isEmpty() const noexcept { return m_len == 0; }
    // A text that fills all N characters has no NUL behind it, so use this pointer together with
    // length().
    const char *data() const noexcept { return m_data.data(); }
    // An index at or past the end reads as NUL, so testing the first character of an empty text is
    // valid.
    char operator[](std::size_t i) const noexcept { return i < m_len ? m_data[i] : '\0'; }

    QByteArray toByteArray() const { return QByteArray(m_data.data(), qsizetype(m_len)); }
    QString toString() const { return rtl::AnsiToUnicode(toByteArray()); }
    // Whether the text is toString()'s, told without making it where the text is ASCII (as ids are).
    bool sameText(QStringView text) const
    {
        if (text.size() != size())
            return false;
        for (std::size_t i = 0; i < m_len; ++i) {
            const auto c = static_cast<unsigned char>(m_data[i]);
            // Below 0x80 a byte and its UTF-16 unit have the same number and can be compared
            // directly. From 0x80 up the character depends on the code page, so the whole decision
            // moves to the converted text.
            if (c >= 0x80)
                return toString() == text;
            if (text[qsizetype(i)].unicode() != c)
                return false;
        }
        return true;
    }

    friend bool operator==(const ShortString &a, const ShortString &b) noexcept
    {
        // The lengths must match before memcmp runs, otherwise "ab" would equal the start of
        // "abc". The comparison is by byte, so ids that differ just in letter case are different
        // ids.
        return a.m_len == b.m_len && std::memcmp(a.m_data.data(), b.m_data.data(), a.m_len) == 0;
    }
    friend std::strong_ordering operator<=>(const ShortString &a, const ShortString &b) noexcept
    {
        // Compares the common prefix as unsigned bytes; the length decides a tie, so "ab" sorts
        // before "abc". A result of equal therefore agrees with operator==.
        const int c = std::memcmp(a.m_data.data(), b.m_data.data(), std::min(a.m_len, b.m_len));
        if (c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.m_len <=> b.m_len;
    }
    friend size_t qHash(const ShortString &s, size_t seed = 0) noexcept
    {
        // Hashes the m_len valid bytes and nothing behind them, which keeps equal texts on equal
        // hashes as QHash requires.
        return qHashBits(s.m_data.data(), s.m_len, seed);
    }

private:
    void assign(const char *s, std::size_t len) noexcept
    {
        // The cut happens here: 40 bytes given to a TIdType store min(40, 32) = 32. The result
        // fits a quint8 because N is below 256.
        m_len = quint8(std::min(len, N));
        // For length 0 the source may be null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (m_len)
            std::memcpy(m_data.data(), s, m_len);
    }

    quint8 m_len = 0;
    std::array<char, N> m_data{};
};

// The program-wide record id: a GUID's 32 hexadecimal digits.
using TIdType = ShortString<32>;
// Exactly 32 hexadecimal digits in either case: an id that may name a file or folder without
// leaving it.
[[nodiscard]] bool IsValidId(const QString &text);
// The id was already cut to 32 characters when it was built, so a longer source text can no longer
// be noticed here. Where that matters, test the QString before converting it.
[[nodiscard]] bool IsValidId(const TIdType &id);
// A two-letter language code.
using TLangCode = ShortString<2>;

using TStringArray = QList<QString>;
using TWideStringArray = QList<QString>;
using TVariantArray = QList<rtl::Variant>;

// --- Records ------------------------------------------------------------------

// A zone on a page in relative or page units; producers keep Width = Right - Left
// and Height = Bottom - Top.
struct TRelRect
{
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    // The relation to Right depends on the producer: TzqTypes::FloatRect stores Right - Left,
    // while StrToFloatRectLTWH takes Width as given and sets Right to Left + Width - 1 when Width
    // is positive.
    double Width = 0;
    double Height = 0;
};

// The 32-bit integer counterpart of TRelRect. Here too the extent depends on the producer: for
// edges 0 and 9 TzqTypes::AdvRect counts both ends and stores 10, while StrToAdvRect stores the
// difference, 9.
struct TAdvRect
{
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
    qint32 Width = 0;
    qint32 Height = 0;
};

struct TFloatPoint
{
    double Left = 0;
    double Top = 0;
};

struct TzqSCOZone
{
    qint32 Page = 0;
    TRect Rect;
    QString Text;
};

struct TzqVersion
{
    quint32 Major = 0;
    quint32 Minor = 0;
    quint32 Revision = 0;
    quint32 Build = 0;
};

// Holds the value part of a TzqMetaField without field names or further alternatives, so the
// nesting ends after one level.
struct TzqAlternativeValue
{
    QString Value;
    rtl::Variant VarValue;
    quint16 VarType = 0;
    double Confidence = 0;
    TRelRect Zone;
    qint32 Page = 0;
};
using TzqAlternativeValues = QList<TzqAlternativeValue>;

struct TzqMetaField
{
    QString IntField;
    QString ExtField;
    QString Value;
    rtl::Variant VarValue;
    // A variant type code kept apart from the code VarValue carries itself; changing one does not
    // change the other.
    quint16 VarType = 0;
    double Confidence = 0;
    TRelRect Zone;
    qint32 Page = 0;
    TzqAlternativeValues Alternatives;
};
using TzqMetaData = QList<TzqMetaField>;

struct TzqMetaTableDataHeaderField
{
    QString Name;
    QString ExtName;
    quint16 VarType = 0;
};
using TzqMetaTableDataHeader = QList<TzqMetaTableDataHeaderField>;

struct TzqMetaTableDataColumnField
{
    rtl::Variant Value;
    double Confidence = 0;
    TRelRect Zone;
    qint32 Page = 0;
};
using TzqMetaTableDataColumn = QList<TzqMetaTableDataColumnField>;

struct TzqMetaTableDataRow
{
    // The cells of this row. The alias names a list with one entry per cell, so a value is reached
    // as Rows[r].Columns[c].Value.
    TzqMetaTableDataColumn Columns;
    double Confidence = 0;
    TRelRect Zone;
    qint32 Page = 0;
};
using TzqMetaTableDataRows = QList<TzqMetaTableDataRow>;

// Nothing ties the number of cells in a row to the number of header fields, so check both sizes
// before pairing them by index.
struct TzqMetaTableData
{
    TzqMetaTableDataHeader Header;
    TzqMetaTableDataRows Rows;
};

// The queue form of a page file.
struct TzqBlob
{
    // A QByteArray is not cut to 32 characters as a TIdType would be.
    QByteArray Id;
    QString Extension;
    QString MimeType;
    QString DocType;
    QString BlobName;
    QByteArray BlobData; // raw bytes
    QString BlobLink;
    QString OrgLink;
    // Both sizes are stored numbers and do not follow BlobData when it is replaced.
    qint64 BlobSize = 0;
    qint64 DataSize = 0;
    qint32 BlobPartId = 0;
    QByteArray BlobRefId;
    bool Partitioned = false;
    bool Compressed = false;
    rtl::TDateTime BlobDate;
    QByteArray TackId;
    qint32 SortId = 0;
    TzqQueueState State = zqQS_Import;
    TzqCryptingMethod Encryption = zqCM_None;
    qint32 PageCount = 0;
};
using TzqBlobs = QList<TzqBlob>;

struct TzqUrlParam
{
    QString Param;
    QString Value;
    QByteArray RawValue;
    TzqEncoding Encoding = zqENC_None;
};
using TzqUrlParams = QList<TzqUrlParam>;

struct TzqVariantField
{
    QString Name;
    rtl::Variant Value;
};
using TzqVariantFields = QList<TzqVariantField>;

struct TzqKeyValue
{
    QString Key;
    QString Value;
};
using TzqKeyValueList = QList<TzqKeyValue>;

struct TzqDocumentField
{
    QString Name;
    rtl::Variant Value;
    quint16 VarType = 0;
    double Confidence = 0;
    qint32 Page = 0;
    TRelRect Zone;
};
using TzqDocumentFields = QList<TzqDocumentField>;

struct TzqDocumentBlob
{
    bool Active = false;
    QString Name;
    QString FileName;
    QByteArray Data;
    // 32 bits wide, unlike the 64-bit sizes of TzqBlob; a length above 4294967295 does not fit.
    quint32 Size = 0;
    TzqDataOrigin Origin = TzqDataOrigin::zqDO_Database;
    QString Extension;
    QString MimeType;
    QString DocType;
    quint16 Attributes = 0;
};
using TzqDocumentBlobs = QList<TzqDocumentBlob>;

// One display text in one language.
struct TzqTranslation
{
    // Cut to two characters, so "en-US" is stored as "en". TzqUserExit and TzqSelectionListItem
    // keep their LangCode as an uncut QString, which matters when the two are compared.
    TLangCode LangCode;
    QString Translation;
};
using TzqTranslations = QList<TzqTranslation>;

// Copies share the same handle and entry points, and the record has no destructor. Unloading the
// library is left to the code that holds the record, and leaves the pointers in the other copies
// dangling.
struct TzqUserExit
{
    QString Name;
    QString LangCode;
    QString Displaytext;
    QString Path;
    QString Config;
    TEngineDllInterfaceType ExitInterface = zqEIT_PASCAL;
    quintptr ExitHandle = 0;
    // Entry points of the loaded engine library, one per calling convention.
    void *ExitFunction = nullptr;
    void *ExitFunctionSTDCALL = nullptr;
    bool UnicodeSupport = false;
    QByteArray Hash;
};
using TzqUserExits = QList<TzqUserExit>;

struct TzqSelectionListItem
{
    QString LangCode;
    QString Displaytext;
    QString Meaning;
};
using TzqSelectionListItems = QList<TzqSelectionListItem>;

struct TzqScriptResource
{
    QString Name;
    rtl::Variant Content;
    QString Node;
};
using TzqScriptResources = QList<TzqScriptResource>;

// The strings of a version resource.
struct TzqFileInfo
{
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comment;
};

struct TzqMapping
{
    bool Active = false;
    QString SourceSORTL;
    QString SourceName;
    QString TargetSORTL;
    QString TargetName;
};
using TzqMappings = QList<TzqMapping>;

struct TzqSimpleMapping
{
    QString Source;
    QString Target;
};
using TzqSimpleMappings = QList<TzqSimpleMapping>;

// One index field of an application's field scheme.
struct TzqSchemeField
{
    bool Active = false;
    bool Changed = false;
    QString TechnicalName;
    QString BackupTechName;
    QString DefaultAlias;
    QString DisplayText;
    TzqTranslations DisplayTexts;
    QString ExternalField;
    QString Value;
    QString SimpleFormat;
    QString Charset;
    TzqUserExits UserExits;
    QString RecoSchemeField;
    TzqSchemeFieldType FieldType = zqSFT_Editbox;
    TColor FieldColor = 0;
    TColor FontColor = 0;
    qint32 MaxLength = 0;
    qint32 MinLength = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 WidthUnits = 0;
    qint32 HeightUnits = 0;
    QString CheckboxTrue;
    QString CheckboxFalse;
    QString NextField;
    // Every bool of this record starts false, so a newly built field is inactive, hidden and
    // disabled until its producer says otherwise.
    bool Visible = false;
    bool Enabled = false;
    bool Mandatory = false;
    bool ReadOnly = false;
    bool Numeric = false;
    bool KeepContent = false;
    TEditCharCase CharCase = ecNormal;
    bool AlignToPrior = false;
    bool Sorted = false;
    bool ProtectedInput = false;
    QString Description;
    TzqTranslations Descriptions;
    TzqSelectionListItems SelectionList;
    // TzqTypes::GetVarTypeFromFieldDataType turns this into a variant code. It is independent of
    // the Numeric switch above.
    TzqFieldDataType DataType = zqFDT_Text;
    quint16 Decimals = 0;
    bool ScriptActive = false;
    QString ScriptName;
    TzqScriptResources ScriptResources;
    QByteArray Script;
    qint32 QuoteWarn = 0;
    bool TrainingKeyField = false;
    bool Trainable = false;
    bool Repeatable = false;
    bool CombiningId = false;
    bool RQActive = false;
    QString RQConnection;
    QString RQStatement;
    TzqRQBehaviour RQBehaviour = zqRQB_Static;
    TzqMappings RQMappings;
    TzqDocumentFields xProperties;
};
using TzqSchemeFields = QList<TzqSchemeField>;

struct TzqIPAddress
{
    QString Address;
    // A default record already says zqIPv4 while Address and OctetArray are empty, so the type
    // alone does not show that an address is present.
    TzqIPType IPType = zqIPv4;
    QList<qint32> OctetArray; // the address parts
};
using TzqIPRanges = QList<TzqIPAddress>;

// One recognised text object of a page.
struct TzqTextObjectW
{
    bool Active = false;
    // Corner, extent, far edges and centre are separate stored values; code that moves or resizes
    // an object has to update them together.
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
    double XCenter = 0;
    double YCenter = 0;
    QString Text;
    qint32 CWidth = 0;
    double FontSize = 0;
    QByteArray Font;
    QString FormatedText;
    TFontStyles Style;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double FontScaling = 0;
    bool Numeric = false;
    double Confidence = 0;
};
using TzqTextObjectsW = QList<TzqTextObjectW>;

// The recognised text of one page.
struct TzqTextObjectsPage
{
    TzqTextObjectsW Zones;
    qint32 Width = 0;
    qint32 Height = 0;
    float XRes = 0;
    float YRes = 0;
};
using TzqTextObjectsPages = QList<TzqTextObjectsPage>;

using TzqSCOZones = QList<TzqSCOZone>;

} // namespace zq
