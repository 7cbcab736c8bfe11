/*
 * Tests the text form of log entries in both directions and the level filter. CreateLogTextW
 * builds a line from type, message, stamp and address, CreateLogText must give the same line as
 * UTF-8 bytes, and ParseLogLineW takes a line apart into a TzqLogRecord. Tables of exact strings
 * fix the column widths and the accepted older form. The stamp test replaces the global format
 * settings and puts them back at its end.
 */
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "services/zqConsoleTools.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

const TDateTime kStamp = EncodeDateTime(2026, 3, 5, 7, 8, 9, 45);

TEST(LogLine, KeepsTheStoredLayout)
{
    // A line is the 21-character stamp, a blank, the address padded to 15, a blank, the type word
    // brought to 10 characters, then a colon, a blank and the message. With no address 17 blanks
    // follow the stamp. Short words are filled with dots, and verylongtypeword is cut to
    // verylongty.
    struct Case
    {
        const char16_t *type;
        const char16_t *message;
        const char16_t *address;
        // Cuts only addresses over 15 characters: fe80:0:0:0:1:2:3:4 keeps 12 characters and gets
        // three dots, which makes 15 again, while 123456789012345 stays whole. Without it a long
        // address pushes the type column to the right.
        bool shorten;
        const char16_t *line;
    } cases[] = {
        {u"error", u"boom", u"10.0.0.1", false, u"05.03.26 07:08:09-045 10.0.0.1        error.....: boom"},
        {u"info", u"x", u"", false, u"05.03.26 07:08:09-045                 info......: x"},
        {u"statistics", u"x", u"", false, u"05.03.26 07:08:09-045                 statistics: x"},
        {u"verylongtypeword", u"x", u"", false, u"05.03.26 07:08:09-045                 verylongty: x"},
        {u"note", u"x", u"123456789012345", false, u"05.03.26 07:08:09-045 123456789012345 note......: x"},
        {u"note", u"x", u"123456789012345", true, u"05.03.26 07:08:09-045 123456789012345 note......: x"},
        {u"note", u"x", u"fe80::1:2:3:4:5:6", false,
         u"05.03.26 07:08:09-045 fe80::1:2:3:4:5:6 note......: x"},
        {u"note", u"x", u"fe80:0:0:0:1:2:3:4", true, u"05.03.26 07:08:09-045 fe80:0:0:0:1... note......: x"},
        {u"info", u"a\r\nb\nc", u"", false, u"05.03.26 07:08:09-045                 info......: a b c"},
        {u"info", u"Gr\u00fc\u00dfe \u20ac", u"", false,
         u"05.03.26 07:08:09-045                 info......: Gr\u00fc\u00dfe \u20ac"},
    };
    for (const Case &c : cases) {
        const QString line =
            TzqConsoleTools::CreateLogTextW(QString::fromUtf16(c.type), QString::fromUtf16(c.message), kStamp,
                                            QString::fromUtf16(c.address), c.shorten);
        EXPECT_EQ(line, QString::fromUtf16(c.line));
        EXPECT_EQ(TzqConsoleTools::CreateLogText(QString::fromUtf16(c.type), QString::fromUtf16(c.message),
                                                 kStamp, QString::fromUtf16(c.address), c.shorten),
                  line.toUtf8());
    }
    EXPECT_EQ(TzqConsoleTools::CreateLogTextW(zqLog_Warning, QStringLiteral("w"), kStamp, QString(), false),
              QStringLiteral("05.03.26 07:08:09-045                 warning...: w"));
}

// The stamp is written without the general formatter; it must read as that one writes it.
TEST(LogLine, TheStampReadsAsTheGeneralFormatterWritesIt)
{
    // Both formatters read the global settings, so the second round, with a dot as time separator,
    // shows that the log stamp follows a changed setting.
    const TFormatSettings saved = FormatSettings();
    TFormatSettings dotted = saved;
    dotted.TimeSeparator = u'.';
    // 46000.999999999 lies less than a tenth of a millisecond before midnight. Day and time must
    // be rounded together, or the date would stay a day behind the time 00:00:00-000.
    const TDateTime stamps[] = {
        kStamp,
        EncodeDateTime(1999, 12, 31, 23, 59, 59, 999),
        EncodeDateTime(2000, 1, 1, 0, 0, 0, 0),
        TDateTime(46000.999999999), // rounds into the next day
        TDateTime(-1.25),           // before the epoch
        TDateTime(0.0),
    };
    for (const TFormatSettings &settings : {saved, dotted}) {
        SetFormatSettings(settings);
        for (const TDateTime stamp : stamps)
            EXPECT_EQ(
                TzqConsoleTools::CreateLogTextW(QStringLiteral("info"), QStringLiteral("x"), stamp, {}, false)
                    .left(21),
                FormatDateTime(QStringLiteral("dd.mm.yy hh:nn:ss-zzz"), stamp))
                << double(stamp);
    }
    // The EXPECT macros do not leave the test, so this line is reached after failed comparisons
    // too and later tests see the old settings.
    SetFormatSettings(saved);
}

// Any character a reader may take as a line end would let a message fake entries of its own.
TEST(LogLine, ControlCharactersInsideAMessageCannotStartAnotherLine)
{
    const char16_t *messages[] = {u"ok\r05.03.26 07:08:09-045                 error.....: forged",
                                  u"ok\v\fforged", u"ok\u2028forged\u2029", u"ok\u0085forged"};
    for (const char16_t *message : messages) {
        const QString line = TzqConsoleTools::CreateLogTextW(QStringLiteral("info"),
                                                             QString::fromUtf16(message), kStamp, {}, false);
        for (QChar c : line)
            EXPECT_FALSE(c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
                         c == QChar(0x2028) || c == QChar(0x2029))
                << line.toStdString();
        // The forged error entry after the CR has stayed part of the message, so the line still
        // reads as one info entry.
        EXPECT_EQ(TzqConsoleTools::ParseLogLineW(line).LogInfoType, zqLog_Info);
    }
}

TEST(LogLine, ParsesTheCurrentAndTheOlderForm)
{
    struct Case
    {
        const char16_t *line;
        TDateTime stamp;
        const char16_t *address;
        // Holds the word from the line in lower case without its dots, even when it names no known
        // type: status gives the word status but zqLog_Unknown.
        const char16_t *type;
        TzqLogInfoType info;
        // Only the first colon after the type ends the type column, so boom: really keeps its
        // inner colon. The trailing blank is removed.
        const char16_t *text;
    } cases[] = {
        {u"05.03.26 07:08:09-045 10.0.0.1        error.....: boom: really ", kStamp, u"10.0.0.1", u"error",
         zqLog_Error, u"boom: really"},
        {u"05.03.26 07:08:09-045                 status....: node", kStamp, u"", u"status", zqLog_Unknown,
         u"node"},
        {u"05.03.26 07:08:09-045 ::1             Warning...: w", kStamp, u"::1", u"warning", zqLog_Warning,
         u"w"},
        {u"05.03.2026 07:08:09-045 <10.0.0.2> note......: older", kStamp, u"10.0.0.2", u"note", zqLog_Note,
         u"older"},
    };
    for (const Case &c : cases) {
        const TzqLogRecord r = TzqConsoleTools::ParseLogLineW(QString::fromUtf16(c.line));
        EXPECT_DOUBLE_EQ(double(r.TimeStamp), double(c.stamp)) << QString::fromUtf16(c.line).toStdString();
        EXPECT_EQ(r.Address, QString::fromUtf16(c.address));
        EXPECT_EQ(r.LogType, QString::fromUtf16(c.type));
        EXPECT_EQ(r.LogInfoType, c.info);
        EXPECT_EQ(r.Text, QString::fromUtf16(c.text));
    }
    const QByteArray utf8 = TzqConsoleTools::CreateLogText(zqLog_Info, QStringLiteral(u"\u65e5\u672c \u20ac"),
                                                           kStamp, QStringLiteral("h"), false);
    EXPECT_EQ(TzqConsoleTools::ParseLogLine(utf8).Text, QStringLiteral(u"\u65e5\u672c \u20ac"));
    // A stamp that cannot be read raises EConvertError and gives no empty record; the same holds
    // for an empty line.
    EXPECT_THROW(TzqConsoleTools::ParseLogLineW(QStringLiteral("05.03.26 xx:08:09-045 h info: x")),
                 EConvertError);
    EXPECT_THROW(TzqConsoleTools::ParseLogLineW(QString()), EConvertError);
}

TEST(LogLine, LevelFilterGivesEachTypeItsMinimum)
{
    struct Case
    {
        TzqLogInfoType type;
        // Lowest level at which the type passes. The loop tries one below, the minimum itself and
        // 9, so a warning fails at 1 and passes at 2 and 9.
        qint32 minimum;
    } cases[] = {
        {zqLog_Error, 1}, {zqLog_Critical, 1}, {zqLog_Warning, 2}, {zqLog_Note, 2},
        {zqLog_Info, 3},  {zqLog_Export, 3},   {zqLog_Startup, 3}, {zqLog_Debug, 4},
        {zqLog_Blob, 4},  {zqLog_Unknown, 4},  {zqLog_Trace, 5},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(TzqConsoleTools::PassesLogLevel(c.type, c.minimum - 1)) << c.type;
        EXPECT_TRUE(TzqConsoleTools::PassesLogLevel(c.type, c.minimum)) << c.type;
        EXPECT_TRUE(TzqConsoleTools::PassesLogLevel(c.type, 9)) << c.type;
    }
    EXPECT_FALSE(TzqConsoleTools::PassesLogLevel(zqLog_Error, 0));
    EXPECT_EQ(TzqConsoleTools::SelectLogType(true, zqLog_Success, zqLog_Error), zqLog_Success);
    EXPECT_EQ(TzqConsoleTools::SelectLogType(false, zqLog_Success, zqLog_Error), zqLog_Error);
}

} // namespace
} // namespace zq
