/*
 * Converts enumeration members to words and back by table lookup. A member's ordinal is its index
 * in the table, so the order of a table must follow its enumeration. Writing goes through wordAt,
 * and reading goes through memberOf after the input has been brought to the letter case of the
 * table. Where the shown spelling differs from the compared one, there is a second table of keys
 * in the same order. Unknown input gives a fallback and no error. Thread priorities use a table of
 * explicit pairs, and the helpers around the tables cover format settings, letter case, rounding
 * and id checks.
 */
#include "text/zqTypes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <iterator>

using namespace zq::rtl;

namespace zq {

namespace {

// The word at an enumeration's ordinal, or the fallback outside the table.
template <std::size_t N>
QString wordAt(const std::array<const char *, N> &words, int ordinal, const char *fallback = "")
{
    // The sign is tested before the cast to an unsigned type. An ordinal outside the table gives
    // the fallback: with 3 CPU words, ordinal 3 is already outside.
    const char *w = ordinal >= 0 && std::size_t(ordinal) < N ? words[std::size_t(ordinal)] : fallback;
    return QString::fromLatin1(w);
}

// The ordinal whose word equals the prepared text exactly; -1 when none does.
template <std::size_t N> int ordinalOf(const std::array<const char *, N> &words, const QString &prepared)
{
    // Entries that are null or empty are passed over, which is how a key table marks members that
    // cannot be read back. The comparison is case-sensitive, and the first match wins when a word
    // occurs twice.
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] && words[i][0] && prepared == QLatin1String(words[i]))
            return int(i);
    return -1;
}

// The cast is valid only while the table follows the order of E, so inserting a member means
// inserting a word at the same index.
template <typename E, std::size_t N>
E memberOf(const std::array<const char *, N> &words, const QString &prepared, E fallback)
{
    const int i = ordinalOf(words, prepared);
    return i < 0 ? fallback : static_cast<E>(i);
}

// Characters up to U+00FF keep their code; higher ones lose their upper byte.
char lowByte(QChar c)
{
    return char(c.unicode() & 0xFF);
}

// The lower priority (number 2) is the fallback both ways and so has no row.
struct ThreadPriorityWord
{
    QThread::Priority priority;
    qint32 number;
    const char *word;
};
// Searched by priority in one direction and by number in the other, so both columns must stay free
// of duplicates.
constexpr ThreadPriorityWord kThreadPriorities[] = {
    {QThread::IdlePriority, 0, "Idle"},       {QThread::LowestPriority, 1, "Lowest"},
    {QThread::NormalPriority, 3, "Normal"},   {QThread::HighPriority, 4, "Higher"},
    {QThread::HighestPriority, 5, "Highest"}, {QThread::TimeCriticalPriority, 6, "Timecritical"},
};

// These are the words handed out; the upper-case table below serves reading. Both need the same
// order.
constexpr std::array<const char *, 6> kSchemeFieldWords = {"Editbox", "Checkbox", "Combobox",
                                                           "Memobox", "Datebox",  "Separator"};
constexpr std::array<const char *, 6> kSchemeFieldKeys = {"EDITBOX", "CHECKBOX", "COMBOBOX",
                                                          "MEMOBOX", "DATEBOX",  "SEPARATOR"};

// Used for writing only; CPU platforms are derived from the OS platform and not read from text.
constexpr std::array<const char *, 3> kCPUWords = {"x86", "x64", "Unknown"};

// Several ordinals share the word "Unknown", so this text does not tell which member it came from.
constexpr std::array<const char *, 7> kOSPlatformWords = {"Unknown", "Common",  "Win32",  "Win64",
                                                          "",        "Unknown", "Linux64"};
// Only these four words are read back; "Linux64" names this program's own platform.
constexpr std::array<const char *, 7> kOSPlatformKeys = {nullptr, "COMMON", "WIN32",  "WIN64",
                                                         nullptr, nullptr,  "LINUX64"};

// Indexed by TzqEnterpriseService; a moved entry would give a service the file name of another
// one.
constexpr std::array<const char *, 16> kEnterpriseServiceFiles = {
    "zqveksrv.exe",        "zqbrasksrv.exe",   "zqyonxsrv.exe",       "zqquentarsrv.exe",
    "zqfelgarsrv.exe",     "zqduvessasrv.exe", "zqholmaksrv.exe",     "zqgrendasrv.exe",
    "zqwaskosrv.exe",      "zqtrevinsrv.exe",  "zqrqsrv.exe",         "zqbelliqsrv.exe",
    "zqdovrabatchsrv.exe", "zqnorvatsrv.exe",  "zqenterprisesrv.exe", "zqzimbelsrv.exe"};

// Serves both directions, since the words are already in the upper case that the reader compares
// with. The order also matters to SplitAfterLastNumber, whose TypeId 2 and 5 match "DATE" and
// "CURRENCY" here.
constexpr std::array<const char *, 7> kFieldDataWords = {"STRING", "STRING",   "DATE",   "NUMERIC",
                                                         "FLOAT",  "CURRENCY", "BOOLEAN"};

// Not every word survives a round trip: ordinal 4 is written as "MSSQL2005", which has no key and
// reads back as zqDBT_Unknown.
constexpr std::array<const char *, 14> kDatabaseWords = {
    "Unknown",   "Unknown", "MSSQL", "MSSQL2000", "MSSQL2005", "MSSQL2008", "MSSQL2012",
    "MSSQL2014", "Unknown", "MySQL", "Oracle",    "DB2",       "Informix",  "SQLite"};
// The versioned SQL Server words are not read back.
constexpr std::array<const char *, 14> kDatabaseKeys = {nullptr,  nullptr, "MSSQL",    nullptr, nullptr,
                                                        nullptr,  nullptr, nullptr,    nullptr, "MYSQL",
                                                        "ORACLE", "DB2",   "INFORMIX", "SQLITE"};

constexpr std::array<const char *, 16> kWindowsVersionWords = {"Unknown",
                                                               "Unknown",
                                                               "Windows 2000",
                                                               "Windows XP",
                                                               "Windows Vista",
                                                               "Windows 7",
                                                               "Windows 8",
                                                               "Windows 8.1",
                                                               "Windows 10",
                                                               "Windows Server 2003",
                                                               "Windows Server 2003 R2",
                                                               "Windows Server 2008",
                                                               "Windows Server 2008 R2",
                                                               "Windows Server 2012",
                                                               "Windows Server 2012 R2",
                                                               "Windows Server 2016"};

constexpr std::array<const char *, 3> kEncryptionWords = {"", "3DES", "AES256"};

// Used for reading only. The null entry keeps the later keys at their ordinals.
constexpr std::array<const char *, 20> kPDFConformanceKeys = {
    nullptr,    "PDF_COMMON", "PDF_A_1A", "PDF_A_1B", "PDF_A_2A", "PDF_A_2B", "PDF_A_2U",
    "PDF_A_3A", "PDF_A_3B",   "PDF_A_3U", "PDF_UA_1", "PDF_1_0",  "PDF_1_1",  "PDF_1_2",
    "PDF_1_3",  "PDF_1_4",    "PDF_1_5",  "PDF_1_6",  "PDF_1_7",  "PDF_2_0"};

// All lower case because GetLogTypeFromText lowers its input; a capital letter here would make
// that word unreadable.
constexpr std::array<const char *, 24> kLogWords = {
    "info",     "error",    "warning", "success", "debug",    "trace",  "process", "startup",
    "shutdown", "critical", "note",    "user",    "verify",   "create", "modify",  "delete",
    "input",    "blob",     "meta",    "subject", "register", "import", "export",  "unknown"};

constexpr std::array<const char *, 6> kOCRWords = {"Unknown",   "FineReader", "Transym",
                                                   "Tesseract", "MSO",        "Nicomsoft"};
// Lower case, unlike the upper-case keys further up, because the reader for OCR engines uses
// LowerCaseStr. The table and its reader have to change together.
constexpr std::array<const char *, 6> kOCRKeys = {nullptr,     "finereader", "transym",
                                                  "tesseract", "mso",        "nicomsoft"};

constexpr std::array<const char *, 8> kRecoWords = {"Unknown", "Amyuni",    "Orpalis",   "FineReader",
                                                    "Transym", "Tesseract", "Nicomsoft", "FreeOCR"};
// Follows the order of kRecoWords and not that of the OCR keys: "transym" is at 4 here and at 2
// there, so the two tables cannot be exchanged.
constexpr std::array<const char *, 8> kRecoKeys = {nullptr,   "amyuni",    "orpalis",   "finereader",
                                                   "transym", "tesseract", "nicomsoft", "freeocr"};

} // namespace

// --- Unit-level helpers -------------------------------------------------------

QByteArray GetShortDateFormatA()
{
    // Asks FormatSettings() on each call and keeps no copy here. The result is in the ANSI code
    // page, so characters outside it may not survive the conversion.
    return UnicodeToAnsi(FormatSettings().ShortDateFormat);
}

QByteArray GetLongDateFormatA()
{
    return UnicodeToAnsi(FormatSettings().LongDateFormat);
}

QByteArray GetShortTimeFormatA()
{
    return UnicodeToAnsi(FormatSettings().ShortTimeFormat);
}

QByteArray GetLongTimeFormatA()
{
    return UnicodeToAnsi(FormatSettings().LongTimeFormat);
}

char GetThousandSeparator()
{
    // The separator is handed out as a single byte, so just the lower half of the character is
    // returned.
    return lowByte(FormatSettings().ThousandSeparator);
}

char GetDecimalSeparator()
{
    return lowByte(FormatSettings().DecimalSeparator);
}

// The table readers and the stop-word cache keys depend on this conversion and on LowerCaseStr, so
// a change here affects which texts are recognised.
QString UpperCaseStr(const QString &S)
{
    return AnsiUpperCase(S);
}

QString LowerCaseStr(const QString &S)
{
    return AnsiLowerCase(S);
}

// The value is narrowed to double before rounding, so the extra precision of a long double does
// not influence the result.
double RoundToDigits(long double Value, TRoundToRange Digit)
{
    return TzqMath::RoundTo(double(Value), Digit);
}

// --- TzqTypes -----------------------------------------------------------------

QString TzqTypes::GetThreadPriorityStr(QThread::Priority Priority)
{
    // A priority without a row, such as QThread::InheritPriority, also ends up as "Lower".
    for (const ThreadPriorityWord &p : kThreadPriorities)
        if (p.priority == Priority)
            return QString::fromLatin1(p.word);
    return QStringLiteral("Lower");
}

// Number 2 and numbers outside 0 to 6 have no row and give QThread::LowPriority, so a bad setting
// does not raise a thread's priority.
QThread::Priority TzqTypes::GetThreadPriority(qint32 Priority)
{
    for (const ThreadPriorityWord &p : kThreadPriorities)
        if (p.number == Priority)
            return p.priority;
    return QThread::LowPriority;
}

QString TzqTypes::GetSchemeFieldTypeStr(TzqSchemeFieldType FieldType)
{
    return wordAt(kSchemeFieldWords, FieldType);
}

// Blanks around the word and its letter case do not matter: " checkbox " becomes "CHECKBOX" and
// gives ordinal 1. Anything unknown counts as an edit box.
TzqSchemeFieldType TzqTypes::GetSchemeFieldTypeFromStr(const QString &FieldType)
{
    return memberOf(kSchemeFieldKeys, UpperCaseStr(Trim(FieldType)), zqSFT_Editbox);
}

QString TzqTypes::GetCPUPlatformStr(TzqCPUPlatform CPUPlatform)
{
    return wordAt(kCPUWords, CPUPlatform, "Unknown");
}

TzqCPUPlatform TzqTypes::GetCPUPlatformFromOSPlatform(TzqOSPlatform OSPlatform)
{
    switch (OSPlatform) {
    case zqOSP_Win32:
        return zqCPU_x86;
    case zqOSP_Win64:
        return zqCPU_x64;
    // Platforms other than the two Windows members have no CPU assigned and are reported as
    // unknown.
    default:
        return zqCPU_Unknown;
    }
}

QString TzqTypes::GetOSPlatformStr(TzqOSPlatform OSPlatform)
{
    return wordAt(kOSPlatformWords, OSPlatform, "Unknown");
}

// The caller chooses the result for unknown text. "win64 " becomes "WIN64" and gives ordinal 3,
// while "Unknown" has no key and gives Default.
TzqOSPlatform TzqTypes::GetOSPlatformFromStr(const QString &OSPlatform, TzqOSPlatform Default)
{
    return memberOf(kOSPlatformKeys, UpperCaseStr(Trim(OSPlatform)), Default);
}

QString TzqTypes::GetEnterpriseServiceStr(TzqEnterpriseService Service)
{
    return wordAt(kEnterpriseServiceFiles, Service);
}

QString TzqTypes::GetFieldDataTypeStr(TzqFieldDataType DataType)
{
    return wordAt(kFieldDataWords, DataType);
}

// The input is not trimmed: "numeric" is found at ordinal 3, but " numeric" falls back to
// zqFDT_Text.
TzqFieldDataType TzqTypes::GetFieldDataTypeFromStr(const QString &DataType)
{
    // "STRING" stands for both text members and reads back as the first.
    return memberOf(kFieldDataWords, UpperCaseStr(DataType), zqFDT_Text);
}

QString TzqTypes::GetDatabaseTypeStr(TzqDatabaseType DatabaseType)
{
    return wordAt(kDatabaseWords, DatabaseType, "Unknown");
}

// "mysql" becomes "MYSQL" and gives ordinal 9. The match is exact, so a name with a version added
// is not recognised.
TzqDatabaseType TzqTypes::GetDatabaseType(const QString &DatabaseType)
{
    return memberOf(kDatabaseKeys, UpperCaseStr(Trim(DatabaseType)), zqDBT_Unknown);
}

QString TzqTypes::GetWindowsVersionTypeStr(TzqWindowsVersion Version)
{
    return wordAt(kWindowsVersionWords, Version, "Unknown");
}

QString TzqTypes::GetEncryptionTypeStr(TzqCryptingMethod Method)
{
    return wordAt(kEncryptionWords, Method);
}

// Compares without trimming, so "aes256" is found but "aes256 " gives zqCM_None.
TzqCryptingMethod TzqTypes::GetEncryptionType(const QString &CryptStr)
{
    return memberOf(kEncryptionWords, UpperCaseStr(CryptStr), zqCM_None);
}

// Expects the full key with its underscores, in either letter case but without surrounding blanks;
// other spellings give zqPDF_Unknown.
TzqPDFConformance TzqTypes::GetPDFConformanceType(const QString &ConformanceStr)
{
    return memberOf(kPDFConformanceKeys, UpperCaseStr(ConformanceStr), zqPDF_Unknown);
}

QString TzqTypes::GetLogTypeText(TzqLogInfoType Typ)
{
    return wordAt(kLogWords, Typ, "unknown");
}

// Lowered and trimmed before the lookup, so "Error " is found as "error" at ordinal 1.
TzqLogInfoType TzqTypes::GetLogTypeFromText(const QString &Typ)
{
    return memberOf(kLogWords, Trim(LowerCaseStr(Typ)), zqLog_Unknown);
}

QString TzqTypes::GetOCREngineTypeText(TzqOCREngine Engine)
{
    return wordAt(kOCRWords, Engine, "Unknown");
}

TzqOCREngine TzqTypes::GetOCREngineTypeFromText(const QString &Engine)
{
    return memberOf(kOCRKeys, Trim(LowerCaseStr(Engine)), zqOCR_Unknown);
}

QString TzqTypes::GetRecoEngineTypeText(TzqRecognitionEngine Engine)
{
    return wordAt(kRecoWords, Engine, "Unknown");
}

TzqRecognitionEngine TzqTypes::GetRecoEngineTypeFromText(const QString &Engine)
{
    return memberOf(kRecoKeys, Trim(LowerCaseStr(Engine)), zqRE_Unknown);
}

// Accepts exactly 32 hexadecimal digits. A GUID written with dashes has 36 characters and fails at
// the length test. The length is tested first, which also keeps an empty text from passing all_of.
bool IsValidId(const QString &text)
{
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return HexDigitValue(c) >= 0; });
}

bool IsValidId(const TIdType &id)
{
    // Latin-1 turns each byte into one character, so the length test still counts bytes. Because
    // the size is passed, a zero byte does not end the text early but is checked like the others.
    return IsValidId(QString::fromLatin1(id.data(), id.size()));
}

} // namespace zq
