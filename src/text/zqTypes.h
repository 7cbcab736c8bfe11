#pragma once

// The program-wide vocabulary: enumerations, records, array and short-text
// types that every subsystem exchanges, and TzqTypes, which turns the
// enumerations into their stored words and back.
//
// Enumeration order is the ordinal value and is relied on (stored numbers,
// range tests, the log level filter): append new members at the end only.

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/EnumSet.h"
#include "platform/rtl/Variant.h"
#include "text/zqBson.h"
#include "text/zqMath.h"

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstring>

// --- Short inline texts -------------------------------------------------------

// A text of at most N single-byte characters held inline (no heap), as record
// ids and language codes are stored. Longer input is cut to N characters;
// UTF-16 input passes through the ANSI code page.
template <std::size_t N>
class ShortString
{
    static_assert(N > 0 && N < 256, "ShortString holds 1 to 255 characters");

public:
    constexpr ShortString() noexcept = default;
    ShortString(const char *s) { assign(s, s ? std::strlen(s) : 0); }
    ShortString(const QByteArray &s) { assign(s.constData(), std::size_t(s.size())); }
    ShortString(const QString &s) : ShortString(UnicodeToAnsi(s)) {}

    static constexpr std::size_t capacity() noexcept { return N; }
    std::size_t length() const noexcept { return m_len; }
    qsizetype size() const noexcept { return qsizetype(m_len); }
    bool isEmpty() const noexcept { return m_len == 0; }
    const char *data() const noexcept { return m_data.data(); }
    char operator[](std::size_t i) const noexcept { return i < m_len ? m_data[i] : '\0'; }

    QByteArray toByteArray() const { return QByteArray(m_data.data(), qsizetype(m_len)); }
    QString toString() const { return AnsiToUnicode(toByteArray()); }

    friend bool operator==(const ShortString &a, const ShortString &b) noexcept
    {
        return a.m_len == b.m_len && std::memcmp(a.m_data.data(), b.m_data.data(), a.m_len) == 0;
    }
    friend std::strong_ordering operator<=>(const ShortString &a, const ShortString &b) noexcept
    {
        const int c = std::memcmp(a.m_data.data(), b.m_data.data(), std::min(a.m_len, b.m_len));
        if (c != 0)
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.m_len <=> b.m_len;
    }
    friend size_t qHash(const ShortString &s, size_t seed = 0) noexcept
    {
        return qHashBits(s.m_data.data(), s.m_len, seed);
    }

private:
    void assign(const char *s, std::size_t len) noexcept
    {
        m_len = quint8(std::min(len, N));
        if (m_len)
            std::memcpy(m_data.data(), s, m_len);
    }

    quint8 m_len = 0;
    std::array<char, N> m_data{};
};

// The program-wide record id: a GUID's 32 hexadecimal digits.
using TIdType = ShortString<32>;
// A two-letter language code.
using TLangCode = ShortString<2>;

using TStringArray = QList<QString>;
using TWideStringArray = QList<QString>;
using TVariantArray = QList<Variant>;

// --- Platform values the records carry ----------------------------------------

using TColor = qint32;

// Case mode of an edit control.
enum TEditCharCase
{
    ecNormal,
    ecUpperCase,
    ecLowerCase
};

enum TFontStyle
{
    fsBold,
    fsItalic,
    fsUnderline,
    fsStrikeOut
};
using TFontStyles = EnumSet<TFontStyle>;

// --- Enumerations -------------------------------------------------------------
// Enumerations whose member prefix another enumeration of the system shares
// (data origin, queue task, work stack) are scoped.

enum TFileTimes
{
    ftLastAccess,
    ftLastWrite,
    ftCreation
};

enum TFileAge
{
    faYounger,
    faOlder
};

enum TCharEncodeType
{
    zqCE_UTF8,
    zqCE_UTF16
};

enum class TzqDataOrigin
{
    zqDO_Database,
    zqDO_FileSystem,
    zqDO_Conversion,
    zqDO_Unknown,
    zqDO_TempData
};

enum TzqSchemeFieldType
{
    zqSFT_Editbox,
    zqSFT_Checkbox,
    zqSFT_Combobox,
    zqSFT_Memobox,
    zqSFT_Datebox,
    zqSFT_Separator
};

enum TzqLogInfoType
{
    zqLog_Info,
    zqLog_Error,
    zqLog_Warning,
    zqLog_Success,
    zqLog_Debug,
    zqLog_Trace,
    zqLog_Process,
    zqLog_Startup,
    zqLog_Shutdown,
    zqLog_Critical,
    zqLog_Note,
    zqLog_User,
    zqLog_Verify,
    zqLog_Create,
    zqLog_Modify,
    zqLog_Delete,
    zqLog_Input,
    zqLog_Blob,
    zqLog_Meta,
    zqLog_Subject,
    zqLog_Register,
    zqLog_Import,
    zqLog_Export,
    zqLog_Unknown
};

enum TzqLogOriginType
{
    zqLOT_System,
    zqLOT_User
};

enum TzqQueueState
{
    zqQS_Import,
    zqQS_Idle,
    zqQS_Export,
    zqQS_Error,
    zqQS_Warning,
    zqQS_Processing,
    zqQS_OnHold,
    zqQS_PostScript,
    zqQS_PreScript,
    zqQS_Unknown
};

enum class TzqQueueTask
{
    zqQT_Export,
    zqQT_Felgar,
    zqQT_Unknown,
    zqQT_Move
};
template <>
struct EnumCount<TzqQueueTask> : std::integral_constant<std::size_t, 4>
{
};
using TzqQueueTasks = EnumSet<TzqQueueTask>;

enum TzqBlobDestination
{
    zqBD_FileSystem,
    zqBD_Database
};

enum TzqTransferMode
{
    zqTM_Copy,
    zqTM_Move
};

// zqDBT_SQLite is the embedded store of this system, after the stored members.
enum TzqDatabaseType
{
    zqDBT_Unknown,
    zqDBT_Harn,
    zqDBT_MSSQL,
    zqDBT_MSSQL2000,
    zqDBT_MSSQL2005,
    zqDBT_MSSQL2008,
    zqDBT_MSSQL2012,
    zqDBT_MSSQL2014,
    zqDBT_MSSQL2016,
    zqDBT_MySQL,
    zqDBT_Oracle,
    zqDBT_DB2,
    zqDBT_Informix,
    zqDBT_SQLite
};

enum TzqTransactionType
{
    zqTT_Begin,
    zqTT_Commit,
    zqTT_RollBack
};

enum TzqThemeOption
{
    zqTO_Unknown,
    zqTO_Enabled,
    zqTO_Disabled
};

enum TzqFieldDataType
{
    zqFDT_Text,
    zqFDT_VarChar,
    zqFDT_Date,
    zqFDT_Numeric,
    zqFDT_Float,
    zqFDT_Currency,
    zqFDT_Boolean
};

// Same members in the same order as the cipher's encoding; converted by position.
enum TzqEncoding
{
    zqENC_None,
    zqENC_Base64,
    zqENC_Strong,
    zqENC_Mega,
    zqENC_DCW,
    zqENC_Service,
    zqENC_Internal
};

enum TzqOCREngine
{
    zqOCR_Unknown,
    zqOCR_FineReader,
    zqOCR_Transym,
    zqOCR_Tesseract,
    zqOCR_MSO,
    zqOCR_Nicomsoft
};

enum TzqRecognitionEngine
{
    zqRE_Unknown,
    zqRE_Amyuni,
    zqRE_Orpalis,
    zqRE_FineReader,
    zqRE_Transym,
    zqRE_Tesseract,
    zqRE_Nicomsoft,
    zqRE_FreeOCR
};

enum TzqSQLQueryType
{
    zqSQT_SELECT,
    zqSQT_INSERT,
    zqSQT_UPDATE,
    zqSQT_DELETE
};

enum TzqAlignment
{
    zqAL_Left,
    zqAL_Right,
    zqAL_Center,
    zqAL_Unknown
};

enum TzqCPUPlatform
{
    zqCPU_x86,
    zqCPU_x64,
    zqCPU_Unknown
};

enum TzqOSPlatform
{
    zqOSP_Unknown,
    zqOSP_Common,
    zqOSP_Win32,
    zqOSP_Win64,
    zqOSP_None,
    zqOSP_Linux32,
    zqOSP_Linux64
};

enum TzqHTTPHeaderType
{
    zqHHT_Custom,
    zqHHT_Raw
};

// A fixed underlying type: ordinals beyond the list (from stored settings) stay valid values.
enum TzqEnterpriseService : int
{
    zqESVC_VEK,
    zqESVC_BRASK,
    zqESVC_YONX,
    zqESVC_QUENTAR,
    zqESVC_FELGAR,
    zqESVC_DUVESSA,
    zqESVC_HOLMAK,
    zqESVC_GRENDA,
    zqESVC_WASKO,
    zqESVC_TREVIN,
    zqESVC_REMOTEQUERY,
    zqESVC_BELLIQ,
    zqESVC_DOVRABATCH,
    zqESVC_NORVAT,
    zqESVC_ENTERPRISE,
    zqESVC_ZIMBEL
};

enum TzqRQBehaviour
{
    zqRQB_Static,
    zqRQB_Dynamic,
    zqRQB_Popup,
    zqRQB_Unknown
};

enum class TzqWorkStack
{
    zqWS_Stack,
    zqWS_Reserve,
    zqWS_Tacks,
    zqWS_None
};

enum TzqFieldState
{
    zqFS_None,
    zqFS_Okay,
    zqFS_Error,
    zqFS_Warning,
    zqFS_Note
};

enum TzqHTTPCommands
{
    zqHC_Unknown,
    zqHC_None,
    zqHC_Head,
    zqHC_Get,
    zqHC_Post,
    zqHC_Delete,
    zqHC_Put,
    zqHC_Trace,
    zqHC_Option,
    zqHC_Options,
    zqHC_Patch,
    zqHC_Copy,
    zqHC_Lock,
    zqHC_Unlock,
    zqHC_Mkcol,
    zqHC_Move,
    zqHC_Propfind,
    zqHC_Proppatch,
    zqHC_Link,
    zqHC_Unlink,
    zqHC_Purge,
    zqHC_View
};

enum TzqCryptingMethod
{
    zqCM_None,
    zqCM_3DES,
    zqCM_AES256
};

enum TzqPDFConformance
{
    zqPDF_Unknown,
    zqPDF_Common,
    zqPDF_A_1a,
    zqPDF_A_1b,
    zqPDF_A_2a,
    zqPDF_A_2b,
    zqPDF_A_2u,
    zqPDF_A_3a,
    zqPDF_A_3b,
    zqPDF_A_3u,
    zqPDF_UA_1,
    zqPDF_1_0,
    zqPDF_1_1,
    zqPDF_1_2,
    zqPDF_1_3,
    zqPDF_1_4,
    zqPDF_1_5,
    zqPDF_1_6,
    zqPDF_1_7,
    zqPDF_2_0
};

enum TzqLengthUnit
{
    zqLU_Pixel,
    zqLU_Twips,
    zqLU_mm,
    zqLU_cm,
    zqLU_m,
    zqLU_Inch
};

enum TzqWindowsVersion
{
    zqWV_Unknown,
    zqWV_WinNT,
    zqWV_Win2000,
    zqWV_WinXP,
    zqWV_WinVista,
    zqWV_Win7,
    zqWV_Win8,
    zqWV_Win8_1,
    zqWV_Win10,
    zqWV_WinServer2003,
    zqWV_WinServer2003R2,
    zqWV_WinServer2008,
    zqWV_WinServer2008R2,
    zqWV_WinServer2012,
    zqWV_WinServer2012R2,
    zqWV_WinServer2016
};

enum TzqVersionComparison
{
    zqVC_Unknown,
    zqVC_Identical,
    zqVC_Older,
    zqVC_Newer
};

enum TEngineType
{
    zqET_Unknown,
    zqET_ExportService,
    zqET_ConversionEngine,
    zqET_UserExit,
    zqET_RecognitionEngine,
    zqET_ImportEngine,
    zqET_WorkerEngine
};

enum TEngineDllInterfaceType
{
    zqEIT_PASCAL,
    zqEIT_STDCALL
};

enum TzqIPType
{
    zqIPv4,
    zqIPv6,
    zqIPUnknown
};

// --- Records ------------------------------------------------------------------

// A zone on a page in relative or page units; producers keep Width = Right - Left
// and Height = Bottom - Top.
struct TRelRect
{
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    double Width = 0;
    double Height = 0;
};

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

struct TzqAlternativeValue
{
    QString Value;
    Variant VarValue;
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
    Variant VarValue;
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
    Variant Value;
    double Confidence = 0;
    TRelRect Zone;
    qint32 Page = 0;
};
using TzqMetaTableDataColumn = QList<TzqMetaTableDataColumnField>;

struct TzqMetaTableDataRow
{
    TzqMetaTableDataColumn Columns;
    double Confidence = 0;
    TRelRect Zone;
    qint32 Page = 0;
};
using TzqMetaTableDataRows = QList<TzqMetaTableDataRow>;

struct TzqMetaTableData
{
    TzqMetaTableDataHeader Header;
    TzqMetaTableDataRows Rows;
};

// The queue form of a page file.
struct TzqBlob
{
    QByteArray Id;
    QString Extension;
    QString MimeType;
    QString DocType;
    QString BlobName;
    QByteArray BlobData; // raw bytes
    QString BlobLink;
    QString OrgLink;
    qint64 BlobSize = 0;
    qint64 DataSize = 0;
    qint32 BlobPartId = 0;
    QByteArray BlobRefId;
    bool Partitioned = false;
    bool Compressed = false;
    TDateTime BlobDate;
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
    Variant Value;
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
    Variant Value;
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
    TLangCode LangCode;
    QString Translation;
};
using TzqTranslations = QList<TzqTranslation>;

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
    Variant Content;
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
    TzqIPType IPType = zqIPv4;
    QList<qint32> OctetArray; // the address parts
};
using TzqIPRanges = QList<TzqIPAddress>;

// One recognised text object of a page.
struct TzqTextObjectW
{
    bool Active = false;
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

// --- Unit-level helpers -------------------------------------------------------

// Formats of the process-wide locale settings, in the ANSI code page.
QByteArray GetShortDateFormatA();
QByteArray GetLongDateFormatA();
QByteArray GetShortTimeFormatA();
QByteArray GetLongTimeFormatA();
// Separators of the process-wide locale settings (the low byte of the character).
char GetThousandSeparator();
char GetDecimalSeparator();

// The system's case folding for every comparison and key: each UTF-16 code
// unit is mapped on its own, so the length never changes ("ß" stays "ß").
QString UpperCaseStr(const QString &S);
QString LowerCaseStr(const QString &S);

// TzqMath::RoundTo: half away from zero to |Digit| decimals.
double RoundToDigits(long double Value, TRoundToRange Digit);

// --- TzqTypes -----------------------------------------------------------------

// Stored words of the enumerations and back. Word-to-member operations never
// raise: an unknown word gives the stated default member.
class TzqTypes
{
public:
    TzqTypes() = delete;

    static QString GetThreadPriorityStr(QThread::Priority Priority);
    // 0, 1, 3, 4, 5, 6: idle, lowest, normal, higher, highest, time-critical; anything else lower.
    static QThread::Priority GetThreadPriority(qint32 Priority);

    static QString GetSchemeFieldTypeStr(TzqSchemeFieldType FieldType);
    static TzqSchemeFieldType GetSchemeFieldTypeFromStr(const QString &FieldType);

    static QString GetCPUPlatformStr(TzqCPUPlatform CPUPlatform);
    static TzqCPUPlatform GetCPUPlatformFromOSPlatform(TzqOSPlatform OSPlatform);

    static QString GetOSPlatformStr(TzqOSPlatform OSPlatform);
    static TzqOSPlatform GetOSPlatformFromStr(const QString &OSPlatform, TzqOSPlatform Default);

    // Executable file name of the daemon; empty outside the enumeration.
    static QString GetEnterpriseServiceStr(TzqEnterpriseService Service);

    static QString GetFieldDataTypeStr(TzqFieldDataType DataType);
    static TzqFieldDataType GetFieldDataTypeFromStr(const QString &DataType);

    static QString GetDatabaseTypeStr(TzqDatabaseType DatabaseType);
    static TzqDatabaseType GetDatabaseType(const QString &DatabaseType);

    static QString GetWindowsVersionTypeStr(TzqWindowsVersion Version);

    static QString GetEncryptionTypeStr(TzqCryptingMethod Method);
    static TzqCryptingMethod GetEncryptionType(const QString &CryptStr);

    static TzqPDFConformance GetPDFConformanceType(const QString &ConformanceStr);

    static QString GetLogTypeText(TzqLogInfoType Typ);
    static TzqLogInfoType GetLogTypeFromText(const QString &Typ);

    static QString GetOCREngineTypeText(TzqOCREngine Engine);
    static TzqOCREngine GetOCREngineTypeFromText(const QString &Engine);

    static QString GetRecoEngineTypeText(TzqRecognitionEngine Engine);
    static TzqRecognitionEngine GetRecoEngineTypeFromText(const QString &Engine);

    // ---- Reserved: Variant helpers (type names, value tests, storage and JSON
    // texts, BSON bridge) and the set and rectangle texts are added here, with
    // their implementation in zqTypes_variant.cpp and zqTypes_sets.cpp. ----

    // --- Variant helpers ---
    // Type names are the Type attribute of configuration strings and the data
    // type of configuration properties; the storage text is a stored format.
    static quint16 GetVarType(const Variant &Value);
    static QString GetVarTypeStr(quint16 VarType);
    static quint16 GetVarTypeFromStr(const QString &VarType, quint16 Default);
    static quint16 GetVarTypeFromFieldDataType(TzqFieldDataType DataType);
    static bool IsStringVariant(const Variant &myVar);
    static bool IsNumericVariant(const Variant &myVar); // integer kinds only
    static bool IsMathVariant(const Variant &myVar);    // numbers, currency and date-time
    static bool IsMathVarType(quint16 VarType);         // as IsMathVariant without date-time
    static bool IsFloatVariant(const Variant &myVar);
    static bool IsArrayVariant(const Variant &V);
    static bool IsBooleanVariant(const Variant &myVar);
    static bool IsDateVariant(const Variant &myVar);
    static bool VarIsType(const Variant &V, std::initializer_list<qint32> AVarTypes);
    static bool VarIsInitial(const Variant &myVar);
    static QString VarToStr(const Variant &V);
    // Texts: the first "," is the decimal point; reals round halves to even.
    static qint32 VarToInteger(const Variant &V);
    static qint64 VarToInt64(const Variant &V);
    static double VarToFloat(const Variant &V);
    // "True"/"False" texts (any case), otherwise VarToInteger <> 0.
    static bool VarToBoolean(const Variant &V);
    static TDateTime VarToDateTime(const Variant &V);
    // Object references keep the full pointer (Variant::FromObject).
    static quintptr VarToIntObject(const Variant &V);
    static void *VarToObject(const Variant &V);
    static Variant ObjectToVar(const void *Obj);
    // Raises Exception "invalid array dimension" unless V has exactly one dimension.
    static TWideStringArray VarArrayAsStringArray(const Variant &V);
    // Storage text and JSON text; never raise (empty text on failure).
    static QString VarToStrExt(const Variant &Value);
    static QString VarToJSONStrExt(const Variant &Value);
    // Storage text back to a Variant; never raises (Null on failure).
    static Variant StrToVarExt(const QString &Value, quint16 VarType);
    static Variant StrToVarExt(const QString &Value, const QString &VarType);
    // BSON bridge; VarToBsonValueByRef never raises (BSON null on failure).
    static BsonValue VarToBsonValueByRef(Variant &AValue, bool AISO8601DateStrings);
    // An unassigned AValue raises EInvalidOperation; other failures give Null.
    static Variant BsonValueToVariantByRef(BsonValue &AValue, quint16 AVarType);
    static Variant BsonValueToVariant(BsonValue AValue, quint16 AVarType);
    // --- end of Variant helpers ---

    // --- Set and rectangle texts ---
    // What the set texts need to know of a set type: the element enumeration's
    // member names in declared order (index = ordinal) and the bytes the set
    // value occupies: 1, 2 or 4 (members 0..7, 0..15, 0..31). Any other size
    // reads as the empty set and cannot be written.
    struct TSetTypeInfo
    {
        QList<QByteArray> Names;
        qint32 Size = 1;
    };
    // Member names in ordinal order, joined by "," (no blanks); Brackets adds "[" "]".
    static QByteArray SetToString(const TSetTypeInfo &Info, const void *SetParam, bool Brackets);
    // Reads such a list (names ignore case; blanks, "[" and "]" tolerated). An unknown
    // name gives the empty set. The result only says whether the set size is supported.
    static bool StringToSet(const TSetTypeInfo &Info, void *SetParam, const QByteArray &Value);

    // Rectangle records and their comma texts. No operation raises: bad items read
    // 0 (StrToRect: -1). Rounding is half to even.
    static TRelRect FloatRect(double Left, double Top, double Right, double Bottom);
    // "Left,Top,Right,Bottom"
    static TRelRect StrToFloatRect(const QString &Rect);
    // "Left,Top,Width,Height"; Right = Left + Width (- 1 when Width > 0), Bottom likewise.
    static TRelRect StrToFloatRectLTWH(const QString &Rect);
    static TAdvRect FloatRectToAdvRect(const TRelRect &Rect);
    static TRect FloatRectToTRect(const TRelRect &Rect);
    static TRelRect TRectToFloatRect(const TRect &Rect);
    // Width = Right - Left + 1, Height = Bottom - Top + 1.
    static TAdvRect AdvRect(qint32 Left, qint32 Top, qint32 Right, qint32 Bottom);
    static QByteArray AdvRectToStr(const TAdvRect &Rect);
    static QByteArray RectToStr(const TRect &Rect);
    static bool IsRectEmpty(const TRect &Rect);
    static bool IsRectEmpty(const TRelRect &Rect);
    static bool IsRectEmpty(const TAdvRect &Rect);
    // "Left,Top,Right,Bottom"; Width = Right - Left, Height = Bottom - Top (no + 1).
    static TAdvRect StrToAdvRect(const QString &Rect);
    // Up to four integers Left, Top, Right, Bottom; "" gives Left -1.
    static TRect StrToRect(const QString &Size);
    // --- end of set and rectangle texts ---
};
