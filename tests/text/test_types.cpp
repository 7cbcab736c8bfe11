/*
 * Checks the conversions between enumeration members and their words, the code-page and locale
 * accessors, the fixed-capacity strings and the id check declared in zqTypes.h. Compile-time
 * assertions pin the numbers of members first, and the read-back loops further down use some of
 * those members as their upper bounds. One table covers words to members, single expectations
 * cover members to words, and a third test feeds the second direction into the first. The locale
 * test swaps the process-wide format settings and puts the saved ones back at its end.
 */
#include "text/zqTypes.h"

#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace zq::rtl;

namespace zq {
namespace {

// Ordinals are stored and compared as numbers: the last member of each long
// enumeration pins the order.
static_assert(zqLog_Unknown == 23 && zqLog_Export == 22);
static_assert(zqQS_Unknown == 9);
// The number doubles as a bit position: QueueTasksAreASet expects this member to be bit 3 of the
// set.
static_assert(int(TzqQueueTask::zqQT_Move) == 3);
static_assert(zqDBT_Informix == 12 && zqDBT_SQLite == 13);
static_assert(zqENC_Internal == 6);
static_assert(zqHC_View == 21);
static_assert(zqPDF_Common == 1 && zqPDF_2_0 == 19);
static_assert(zqWV_WinServer2016 == 15);
static_assert(zqESVC_ZIMBEL == 15);
static_assert(zqRE_FreeOCR == 7 && zqOCR_Nicomsoft == 5);
static_assert(int(TzqDataOrigin::zqDO_TempData) == 4 && int(TzqWorkStack::zqWS_None) == 3);
static_assert(zqOSP_Linux64 == 6 && zqET_WorkerEngine == 6 && zqIPUnknown == 2);

TEST(TzqTypes, WordsToMembers)
{
    // Each row carries its own call, so functions with different signatures and result types share
    // one loop. Results are cast to int because the enumerations have no other common type.
    struct Case
    {
        const char *what;
        std::function<int()> actual;
        int expected;
    };
    // Letter case does not matter in these rows, but blanks do for some functions. Database, log,
    // platform, OCR and scheme words are trimmed, while field data types, encryption and PDF words
    // are not, so " DATE" falls back to zqFDT_Text and " 3DES" to zqCM_None. Thread priorities
    // outside the range, such as 9 and -1, become LowPriority. A platform word that isn't
    // recognised, or an empty one, gives back the second argument: an empty text with zqOSP_Win64
    // stays zqOSP_Win64.
    const Case cases[] = {
        {"db mssql blanks", [] { return int(TzqTypes::GetDatabaseType(QStringLiteral("  mssql "))); },
         zqDBT_MSSQL},
        {"db versioned", [] { return int(TzqTypes::GetDatabaseType(QStringLiteral("MSSQL2008"))); },
         zqDBT_Unknown},
        {"db mysql", [] { return int(TzqTypes::GetDatabaseType(QStringLiteral("MySql"))); }, zqDBT_MySQL},
        {"db informix", [] { return int(TzqTypes::GetDatabaseType(QStringLiteral("INFORMIX"))); },
         zqDBT_Informix},
        {"db sqlite", [] { return int(TzqTypes::GetDatabaseType(QStringLiteral("sqlite"))); }, zqDBT_SQLite},
        {"db unknown word", [] { return int(TzqTypes::GetDatabaseType(QStringLiteral("Unknown"))); },
         zqDBT_Unknown},
        {"db empty", [] { return int(TzqTypes::GetDatabaseType(QString())); }, zqDBT_Unknown},
        {"fdt leading blank", [] { return int(TzqTypes::GetFieldDataTypeFromStr(QStringLiteral(" DATE"))); },
         zqFDT_Text},
        {"fdt date", [] { return int(TzqTypes::GetFieldDataTypeFromStr(QStringLiteral("date"))); },
         zqFDT_Date},
        {"fdt string", [] { return int(TzqTypes::GetFieldDataTypeFromStr(QStringLiteral("String"))); },
         zqFDT_Text},
        {"fdt boolean", [] { return int(TzqTypes::GetFieldDataTypeFromStr(QStringLiteral("BOOLEAN"))); },
         zqFDT_Boolean},
        {"log warning", [] { return int(TzqTypes::GetLogTypeFromText(QStringLiteral("  WARNING "))); },
         zqLog_Warning},
        {"log unknown", [] { return int(TzqTypes::GetLogTypeFromText(QStringLiteral("unknown"))); },
         zqLog_Unknown},
        {"log other", [] { return int(TzqTypes::GetLogTypeFromText(QStringLiteral("infos"))); },
         zqLog_Unknown},
        {"prio 2", [] { return int(TzqTypes::GetThreadPriority(2)); }, QThread::LowPriority},
        {"prio 9", [] { return int(TzqTypes::GetThreadPriority(9)); }, QThread::LowPriority},
        {"prio -1", [] { return int(TzqTypes::GetThreadPriority(-1)); }, QThread::LowPriority},
        {"prio 0", [] { return int(TzqTypes::GetThreadPriority(0)); }, QThread::IdlePriority},
        {"prio 3", [] { return int(TzqTypes::GetThreadPriority(3)); }, QThread::NormalPriority},
        {"prio 6", [] { return int(TzqTypes::GetThreadPriority(6)); }, QThread::TimeCriticalPriority},
        {"os linux64",
         [] { return int(TzqTypes::GetOSPlatformFromStr(QStringLiteral("linux64"), zqOSP_Common)); },
         zqOSP_Linux64},
        {"os linux32",
         [] { return int(TzqTypes::GetOSPlatformFromStr(QStringLiteral("Linux32"), zqOSP_Common)); },
         zqOSP_Common},
        {"os win32",
         [] { return int(TzqTypes::GetOSPlatformFromStr(QStringLiteral(" win32 "), zqOSP_Unknown)); },
         zqOSP_Win32},
        {"os common",
         [] { return int(TzqTypes::GetOSPlatformFromStr(QStringLiteral("Common"), zqOSP_Unknown)); },
         zqOSP_Common},
        {"os empty", [] { return int(TzqTypes::GetOSPlatformFromStr(QString(), zqOSP_Win64)); }, zqOSP_Win64},
        {"cpu win64", [] { return int(TzqTypes::GetCPUPlatformFromOSPlatform(zqOSP_Win64)); }, zqCPU_x64},
        {"cpu win32", [] { return int(TzqTypes::GetCPUPlatformFromOSPlatform(zqOSP_Win32)); }, zqCPU_x86},
        {"cpu linux", [] { return int(TzqTypes::GetCPUPlatformFromOSPlatform(zqOSP_Linux64)); },
         zqCPU_Unknown},
        {"crypt aes", [] { return int(TzqTypes::GetEncryptionType(QStringLiteral("aes256"))); }, zqCM_AES256},
        {"crypt untrimmed", [] { return int(TzqTypes::GetEncryptionType(QStringLiteral(" 3DES"))); },
         zqCM_None},
        {"pdf a1a", [] { return int(TzqTypes::GetPDFConformanceType(QStringLiteral("pdf_a_1a"))); },
         zqPDF_A_1a},
        {"pdf 2.0", [] { return int(TzqTypes::GetPDFConformanceType(QStringLiteral("PDF_2_0"))); },
         zqPDF_2_0},
        {"pdf common", [] { return int(TzqTypes::GetPDFConformanceType(QStringLiteral("PDF_Common"))); },
         zqPDF_Common},
        {"pdf untrimmed", [] { return int(TzqTypes::GetPDFConformanceType(QStringLiteral(" PDF_1_4"))); },
         zqPDF_Unknown},
        {"pdf unknown", [] { return int(TzqTypes::GetPDFConformanceType(QStringLiteral("PDF_UNKNOWN"))); },
         zqPDF_Unknown},
        {"ocr", [] { return int(TzqTypes::GetOCREngineTypeFromText(QStringLiteral(" Tesseract "))); },
         zqOCR_Tesseract},
        {"ocr unknown", [] { return int(TzqTypes::GetOCREngineTypeFromText(QStringLiteral("Unknown"))); },
         zqOCR_Unknown},
        {"reco", [] { return int(TzqTypes::GetRecoEngineTypeFromText(QStringLiteral("FREEOCR"))); },
         zqRE_FreeOCR},
        {"reco other", [] { return int(TzqTypes::GetRecoEngineTypeFromText(QStringLiteral("mso"))); },
         zqRE_Unknown},
        {"scheme", [] { return int(TzqTypes::GetSchemeFieldTypeFromStr(QStringLiteral(" memobox "))); },
         zqSFT_Memobox},
        {"scheme unknown", [] { return int(TzqTypes::GetSchemeFieldTypeFromStr(QStringLiteral("list"))); },
         zqSFT_Editbox},
    };
    // The rows share one expectation, so the label is what tells which of them failed.
    for (const Case &c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.what;
}

TEST(TzqTypes, MembersToWords)
{
    // Some members have no word of their own and share "Unknown", so their text cannot be read
    // back to them.
    EXPECT_EQ(TzqTypes::GetDatabaseTypeStr(zqDBT_MSSQL2016), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTypes::GetDatabaseTypeStr(zqDBT_Harn), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTypes::GetDatabaseTypeStr(zqDBT_MSSQL2014), QStringLiteral("MSSQL2014"));
    EXPECT_EQ(TzqTypes::GetDatabaseTypeStr(zqDBT_SQLite), QStringLiteral("SQLite"));
    // VarChar shares its word with the text type: "String" reads back as zqFDT_Text, which is why
    // the read-back loop starts above VarChar.
    EXPECT_EQ(TzqTypes::GetFieldDataTypeStr(zqFDT_VarChar), QStringLiteral("STRING"));
    // No platform gives the empty text, which differs from a platform without a word, such as
    // zqOSP_Linux32, that gives "Unknown".
    EXPECT_EQ(TzqTypes::GetOSPlatformStr(zqOSP_None), QString());
    EXPECT_EQ(TzqTypes::GetOSPlatformStr(zqOSP_Linux64), QStringLiteral("Linux64"));
    EXPECT_EQ(TzqTypes::GetOSPlatformStr(zqOSP_Linux32), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTypes::GetOSPlatformStr(zqOSP_Win64), QStringLiteral("Win64"));
    EXPECT_EQ(TzqTypes::GetCPUPlatformStr(zqCPU_Unknown), QStringLiteral("Unknown"));
    // The empty text stands for no encryption, and reading it must give zqCM_None again for the
    // read-back loop to hold.
    EXPECT_EQ(TzqTypes::GetEncryptionTypeStr(zqCM_None), QString());
    EXPECT_EQ(TzqTypes::GetWindowsVersionTypeStr(zqWV_WinNT), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTypes::GetWindowsVersionTypeStr(zqWV_Win8_1), QStringLiteral("Windows 8.1"));
    EXPECT_EQ(TzqTypes::GetWindowsVersionTypeStr(zqWV_WinServer2012R2),
              QStringLiteral("Windows Server 2012 R2"));
    // For services the text is the name of the executable, not a display name.
    EXPECT_EQ(TzqTypes::GetEnterpriseServiceStr(zqESVC_REMOTEQUERY), QStringLiteral("zqrqsrv.exe"));
    EXPECT_EQ(TzqTypes::GetEnterpriseServiceStr(zqESVC_ZIMBEL), QStringLiteral("zqzimbelsrv.exe"));
    // 16 is one past zqESVC_ZIMBEL, pinned to 15 above; a number without a service gives the empty
    // text.
    EXPECT_EQ(TzqTypes::GetEnterpriseServiceStr(static_cast<TzqEnterpriseService>(16)), QString());
    EXPECT_EQ(TzqTypes::GetThreadPriorityStr(QThread::TimeCriticalPriority), QStringLiteral("Timecritical"));
    EXPECT_EQ(TzqTypes::GetThreadPriorityStr(QThread::HighPriority), QStringLiteral("Higher"));
    // InheritPriority is no level of its own, and it still gets a word instead of an empty text.
    EXPECT_EQ(TzqTypes::GetThreadPriorityStr(QThread::InheritPriority), QStringLiteral("Lower"));
    EXPECT_EQ(TzqTypes::GetLogTypeText(zqLog_Unknown), QStringLiteral("unknown"));
    EXPECT_EQ(TzqTypes::GetOCREngineTypeText(zqOCR_MSO), QStringLiteral("MSO"));
    EXPECT_EQ(TzqTypes::GetRecoEngineTypeText(zqRE_Unknown), QStringLiteral("Unknown"));
    EXPECT_EQ(TzqTypes::GetSchemeFieldTypeStr(zqSFT_Separator), QStringLiteral("Separator"));
}

// Writes a member as text and reads that text again. This fails as soon as two members within a
// loop share a word, or a word is changed in only one direction.
TEST(TzqTypes, WordsReadBackToTheirMembers)
{
    // The loops count from 0 and need members without gaps up to the named last one. Here i runs
    // to 23, so "unknown" itself is read back too.
    for (int i = 0; i <= zqLog_Unknown; ++i)
        EXPECT_EQ(TzqTypes::GetLogTypeFromText(TzqTypes::GetLogTypeText(TzqLogInfoType(i))), i);
    for (int i = 0; i <= zqSFT_Separator; ++i)
        EXPECT_EQ(TzqTypes::GetSchemeFieldTypeFromStr(TzqTypes::GetSchemeFieldTypeStr(TzqSchemeFieldType(i))),
                  i);
    for (int i = 0; i <= zqOCR_Nicomsoft; ++i)
        EXPECT_EQ(TzqTypes::GetOCREngineTypeFromText(TzqTypes::GetOCREngineTypeText(TzqOCREngine(i))), i);
    for (int i = 0; i <= zqRE_FreeOCR; ++i)
        EXPECT_EQ(
            TzqTypes::GetRecoEngineTypeFromText(TzqTypes::GetRecoEngineTypeText(TzqRecognitionEngine(i))), i);
    // Starts one above zqFDT_VarChar, because its text "STRING" belongs to zqFDT_Text when read.
    for (int i = zqFDT_VarChar + 1; i <= zqFDT_Boolean; ++i)
        EXPECT_EQ(TzqTypes::GetFieldDataTypeFromStr(TzqTypes::GetFieldDataTypeStr(TzqFieldDataType(i))), i);
    for (int i = 0; i <= zqCM_AES256; ++i)
        EXPECT_EQ(TzqTypes::GetEncryptionType(TzqTypes::GetEncryptionTypeStr(TzqCryptingMethod(i))), i);
    // A list instead of a range, because versioned members do not survive the trip:
    // zqDBT_MSSQL2016 is written as "Unknown", and the word "MSSQL2008" reads as zqDBT_Unknown.
    for (auto m : {zqDBT_MSSQL, zqDBT_MySQL, zqDBT_Oracle, zqDBT_DB2, zqDBT_Informix, zqDBT_SQLite})
        EXPECT_EQ(TzqTypes::GetDatabaseType(TzqTypes::GetDatabaseTypeStr(m)), m);
}

TEST(TzqTypes, CaseFoldingKeepsEveryCodeUnit)
{
    // The sharp s has no upper-case form of a single code unit. It must stay as it is, since
    // turning it into "SS" would lengthen the text.
    const QString sharp = QString::fromUtf16(u"stra\u00dfe \u00e4\u00f6\u00fc");
    EXPECT_EQ(UpperCaseStr(sharp), QString::fromUtf16(u"STRA\u00dfE \u00c4\u00d6\u00dc"));
    // Five code units go in and five must come out. Full Unicode lower-casing turns U+0130 into an
    // i plus a combining dot, which would make six.
    EXPECT_EQ(LowerCaseStr(QString::fromUtf16(u"\u00c4BC \u0130")).size(), 5);
    EXPECT_EQ(LowerCaseStr(QStringLiteral("MiXeD")), QStringLiteral("mixed"));
    EXPECT_EQ(UpperCaseStr(QString()), QString());
}

TEST(TzqTypes, RoundToDigitsIsHalfAwayFromZero)
{
    // 2.5 tells the rounding rules apart: half away from zero gives 3, half to even would give 2.
    EXPECT_DOUBLE_EQ(RoundToDigits(2.5L, 0), 3.0);
    EXPECT_DOUBLE_EQ(RoundToDigits(-2.5L, 0), -3.0);
    // The second argument is a power of ten, so -2 rounds to hundredths and 1.23456 becomes 1.23.
    EXPECT_DOUBLE_EQ(RoundToDigits(1.23456L, -2), 1.23);
}

TEST(TzqTypes, LocaleAccessorsFollowTheProcessSettings)
{
    // The settings belong to the whole process, so a copy is kept and set again at the end. The
    // checks between are EXPECTs, which do not leave the test on failure, so the restoring line is
    // still reached.
    const TFormatSettings saved = FormatSettings();
    TFormatSettings fs = saved;
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    // The accessors ending in A return bytes of a code page. U+00E0 must arrive as the single byte
    // 0xE0, where UTF-8 would give two.
    fs.LongDateFormat = QString::fromUtf16(u"dddd, d. mmmm yyyy \u00e0");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.DecimalSeparator = QLatin1Char(',');
    // The no-break space lies beyond ASCII but fits one byte, so the char accessor can return it
    // as 0xA0.
    fs.ThousandSeparator = QChar(0x00A0);
    SetFormatSettings(fs);
    EXPECT_EQ(GetShortDateFormatA(), QByteArray("dd.mm.yyyy"));
    EXPECT_EQ(GetLongDateFormatA(), QByteArray("dddd, d. mmmm yyyy \xe0"));
    EXPECT_EQ(GetShortTimeFormatA(), QByteArray("hh:nn"));
    EXPECT_EQ(GetLongTimeFormatA(), QByteArray("hh:nn:ss"));
    EXPECT_EQ(GetDecimalSeparator(), ',');
    EXPECT_EQ(GetThousandSeparator(), '\xa0');
    SetFormatSettings(saved);
}

TEST(TzqTypes, ShortStringsHoldAtMostTheirCapacity)
{
    // The text has 35 characters; the last three are dropped without an error, leaving 32.
    const TIdType id(QByteArray("0123456789ABCDEF0123456789ABCDEFXYZ"));
    EXPECT_EQ(id.length(), 32u);
    EXPECT_EQ(id.toByteArray(), QByteArray("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(TIdType(QStringLiteral("abc")), TIdType("abc"));
    EXPECT_NE(TIdType("abc"), TIdType("abd"));
    // When one text is the start of the other, the shorter one sorts first.
    EXPECT_LT(TIdType("ab"), TIdType("abc"));
    EXPECT_TRUE(TIdType().isEmpty());

    // Capacity counts code-page bytes: the umlaut takes one, so "x" still fits and only "y" is
    // cut.
    const TLangCode lang(QString::fromUtf16(u"\u00e4xy"));
    EXPECT_EQ(lang.length(), 2u);
    EXPECT_EQ(lang.toByteArray(), QByteArray("\xe4x"));
    EXPECT_EQ(lang.toString(), QString::fromUtf16(u"\u00e4x"));
    // The text of an id is told without making it; a byte beyond ASCII reads through the code page.
    EXPECT_TRUE(TIdType("abc").sameText(u"abc"));
    // The comparison needs the same length and the same case; a common start such as "ab" is not
    // enough.
    EXPECT_FALSE(TIdType("abc").sameText(u"abd"));
    EXPECT_FALSE(TIdType("abc").sameText(u"ab"));
    EXPECT_FALSE(TIdType("abc").sameText(u"ABC"));
    // A null view counts as the empty text and equals an empty id.
    EXPECT_TRUE(TIdType().sameText(QStringView()));
    EXPECT_TRUE(lang.sameText(QString::fromUtf16(u"\u00e4x")));
    EXPECT_FALSE(lang.sameText(u"ax"));

    TzqTranslation t;
    t.LangCode = "DE";
    EXPECT_EQ(t.LangCode.toString(), QStringLiteral("DE"));
}

TEST(TzqTypes, ValidIdsAreExactly32HexDigitsOfEitherCase)
{
    // The length alone does not decide: the last digit replaced by "g" or by a blank fills 32
    // places and still fails, so nothing is trimmed before the check.
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {
        {"0123456789abcdefABCDEF0123456789", true},   {"0123456789abcdefABCDEF012345678", false}, // 31 digits
        {"0123456789abcdefABCDEF0123456789a", false},                                             // 33 digits
        {"0123456789abcdefABCDEF012345678g", false},  {"../../../../../../../../../../..", false},
        {"0123456789abcdef0123456789abcde ", false},  {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsValidId(QString::fromLatin1(c.text)), c.valid) << c.text;
        // The row of 33 digits shows why: cut to 32 it would be a valid id, while the table
        // expects false for the whole text.
        if (std::strlen(c.text) <= 32) { // a longer text would be cut to an id
            EXPECT_EQ(IsValidId(TIdType(c.text)), c.valid) << c.text;
        }
    }
    // The length is right here, so only the test of the characters can reject these bytes beyond
    // ASCII.
    EXPECT_FALSE(IsValidId(TIdType(QByteArray(32, '\xe4'))));
}

TEST(TzqTypes, QueueTasksAreASet)
{
    TzqQueueTasks tasks{TzqQueueTask::zqQT_Export, TzqQueueTask::zqQT_Move};
    EXPECT_TRUE(tasks.contains(TzqQueueTask::zqQT_Move));
    EXPECT_FALSE(tasks.contains(TzqQueueTask::zqQT_Felgar));
    // Each task sets the bit of its own number: bit 0 for zqQT_Export and bit 3 for zqQT_Move,
    // together 9.
    EXPECT_EQ(tasks.toULongLong(), 0b1001u);
}

} // namespace
} // namespace zq
