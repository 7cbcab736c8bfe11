/*
 * Drives the logger through its public calls and checks what it counts, keeps in memory and writes
 * to the daily file. A call is counted whether or not the level lets it through; an entry that
 * passes is kept in memory and queued for a log thread that appends it to the file. Tests
 * therefore read the file after destroying the logger, which writes out what is still queued, or
 * after polling for the expected content. Where the date or time matters, a test puts in its own
 * clock.
 */
#include "LoggerFixture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "services/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {
namespace {

using Logger = test::LoggerTest;

// Path of the logger's file for its current day. The date comes from the logger's own clock, so
// this must be called while the logger exists, and the result changes once that clock passes
// midnight.
QString todaysFile(const TzqConsoleTools &logger, qint32 number = 0)
{
    return TzqConsoleTools::LogFileName(logger.LogFile(), DateOf(logger.Now()), number);
}

TEST_F(Logger, FiltersByLevelButCountsEveryCall)
{
    auto logger = makeLogger();
    logger->LogLevel = 2;
    EXPECT_TRUE(logger->Log(zqLog_Debug, QStringLiteral("hidden")).isEmpty());
    EXPECT_FALSE(logger->Log(zqLog_Warning, QStringLiteral("shown")).isEmpty());
    // Both calls count, though only the warning is kept as a line.
    EXPECT_EQ(logger->LogCount, 2u);
    EXPECT_EQ(logger->IntLog.Count(), 1);
    // Level 0 shuts out even errors: no line is returned or stored, yet the error counters still
    // go up.
    logger->LogLevel = 0;
    EXPECT_TRUE(logger->Log(zqLog_Error, QStringLiteral("counted")).isEmpty());
    EXPECT_EQ(logger->SysErrors(), 1u);
    EXPECT_EQ(logger->SysErrorsToday(), 1u);
    EXPECT_EQ(logger->IntErrorLog.Count(), 0);
}

TEST_F(Logger, AccessViolationErrorsBecomeCritical)
{
    auto logger = makeLogger();
    // The type given as a word is matched to the error type, and the message then raises it to
    // critical. The wording is found in any letter case.
    const QString line = logger->Log(QStringLiteral("ERROR"), QStringLiteral("Access Violation at 0x0"));
    EXPECT_TRUE(line.contains(QStringLiteral("critical..: Access Violation at 0x0"))) << line.toStdString();
    logger->Log(zqLog_Error, QStringLiteral("zugriffsverletzung"));
    // Only errors are raised; the same words in a warning leave it a warning.
    logger->Log(zqLog_Warning, QStringLiteral("access violation"));
    logger->Log(QStringLiteral("status"), QStringLiteral("the type word stays"));
    // One critical came in by type word, the other by type with the German wording. A raised entry
    // counts as critical instead of as an error, hence the zero below.
    EXPECT_EQ(logger->SysCriticals(), 2u);
    EXPECT_EQ(logger->SysErrors(), 0u);
    EXPECT_EQ(logger->SysWarnings(), 1u);
    EXPECT_EQ(logger->IntErrorLog.Count(), 2);
    // A type word of the caller's own stays in the type column, filled with dots to ten
    // characters.
    EXPECT_TRUE(logger->IntLog[3].contains(QStringLiteral("status....: the type word stays")));
}

TEST_F(Logger, MemoryLinesKeepTheLastMaxIntLog)
{
    auto logger = makeLogger();
    for (int i = 1; i <= 501; ++i)
        logger->Log(zqLog_Error, QStringLiteral("line %1").arg(i));
    ASSERT_EQ(logger->IntLog.Count(), 500);
    EXPECT_TRUE(logger->IntLog[0].endsWith(QStringLiteral(": line 2")));
    EXPECT_EQ(logger->IntErrorLog.Count(), 500);
    EXPECT_TRUE(logger->ClearIntLog());
    EXPECT_EQ(logger->IntLog.Count(), 0);
    EXPECT_EQ(logger->IntErrorLog.Count(), 0);
}

TEST_F(Logger, CountersOfTheDayStartAgainAfterMidnight)
{
    std::atomic<double> now{double(EncodeDateTime(2026, 3, 5, 23, 59, 59, 0))};
    auto logger = makeLogger();
    logger->SetClock([&now] { return TDateTime(now.load()); });
    logger->Log(zqLog_Error, QStringLiteral("a"));
    logger->Log(zqLog_Warning, QStringLiteral("b"));
    // Two seconds later the date has changed. The next entry must clear the day's counters before
    // counting itself, which gives 2 errors in total but 1 for today.
    now = double(EncodeDateTime(2026, 3, 6, 0, 0, 1, 0));
    logger->Log(zqLog_Error, QStringLiteral("c"));
    EXPECT_EQ(logger->SysErrors(), 2u);
    EXPECT_EQ(logger->SysErrorsToday(), 1u);
    EXPECT_EQ(logger->SysWarningsToday(), 0u);
    // The entry above has already done the day's reset, so none is due now.
    EXPECT_FALSE(logger->CheckErrWarnReset());
}

// Entries counted from many threads at once: every one of them is counted.
TEST_F(Logger, CountersSharedByThreadsLoseNoEntry)
{
    auto logger = makeLogger();
    logger->LogLevel = 0; // counted, not queued
    constexpr int kThreads = 8, kEach = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                logger->Log(zqLog_Error, QStringLiteral("e"));
        });
    for (std::thread &t : threads)
        t.join();
    // Each counter must reach 8 x 20000 = 160000; increments that weren't synchronised could
    // overwrite each other and fall short.
    EXPECT_EQ(logger->LogCount, quint64(kThreads * kEach));
    EXPECT_EQ(logger->SysErrors(), quint32(kThreads * kEach));
    EXPECT_EQ(logger->SysErrorsToday(), quint32(kThreads * kEach));
}

TEST_F(Logger, EntriesReachTheDailyFileInOrderAndReadBack)
{
    QString file;
    {
        auto logger = makeLogger();
        logger->Log(zqLog_Info, QStringLiteral("first"), QStringLiteral("10.0.0.1"));
        logger->Log(zqLog_Error, QStringLiteral("second"));
        logger->Log(zqLog_Trace, QStringLiteral("filtered"));
        file = todaysFile(*logger);
        // Two line ends, because the trace entry is filtered out. Waiting for them here shows that
        // entries reach the file while the logger is still alive.
        EXPECT_TRUE(waitUntil([&] { return readAll(file).count('\n') == 2; })) << readAll(file).constData();
        // Nothing waits for this one, so it is up to the destructor to get it into the file.
        logger->Log(zqLog_Warning, QStringLiteral("written when the logger goes"));
    }
    const QByteArray bytes = readAll(file);
    EXPECT_EQ(bytes.count("\r\n"), 3);
    TStringList messages;
    // The number limits how many entries are returned, with 0 for no limit. The last argument
    // filters by level: 5 returns all three here, 1 only the error.
    ASSERT_TRUE(TzqConsoleTools::ParseLogFile(file, messages, 0, 5));
    EXPECT_EQ(messages.Text(), QStringLiteral("first\r\nsecond\r\nwritten when the logger goes\r\n"));
    TStringList errorsOnly;
    TzqConsoleTools::ParseLogFile(file, errorsOnly, 0, 1);
    EXPECT_EQ(errorsOnly.Text(), QStringLiteral("second\r\n"));
    TStringList firstTwo;
    TzqConsoleTools::ParseLogFile(file, firstTwo, 2, 5);
    EXPECT_EQ(firstTwo.Count(), 2);
    EXPECT_FALSE(TzqConsoleTools::ParseLogFile(dir.file(QStringLiteral("missing.txt")), firstTwo, 0, 5));
}

// Texts of any script survive the file: it is written and read back as UTF-8.
TEST_F(Logger, LogFilesHoldAnyTextAsUtf8)
{
    // The last character lies outside the 16-bit range: two code units in the QString, four bytes
    // in the file.
    const QString text = QStringLiteral(u"Gr\u00fc\u00dfe \u20ac \u65e5\u672c \u0416 \U0001F600");
    QString file;
    {
        auto logger = makeLogger();
        logger->Log(zqLog_Info, text);
        file = todaysFile(*logger);
    }
    EXPECT_TRUE(readAll(file).contains(text.toUtf8()));
    TStringList messages;
    TzqConsoleTools::ParseLogFile(file, messages, 0, 5);
    ASSERT_EQ(messages.Count(), 1);
    EXPECT_EQ(messages[0], text);
}

TEST_F(Logger, AMessageWithLineEndsStaysOneEntryInTheFile)
{
    QString file;
    {
        auto logger = makeLogger();
        // The text after the line end imitates a complete error entry. If the line end reached the
        // file, a reader would find an error nobody logged.
        logger->Log(zqLog_Info,
                    QStringLiteral("a\r\n05.03.26 07:08:09-045                 error.....: forged"));
        // A lone CR and the Unicode line separator also end a line for some readers, so they
        // mustn't reach the file either.
        logger->Log(zqLog_Info, QStringLiteral("b\rc\u2028d"));
        file = todaysFile(*logger);
    }
    const QString content = QString::fromUtf8(readAll(file));
    // Splits at every kind of line end listed, not just CR LF, so one that slipped through would
    // give a third line.
    const QStringList lines = content.split(
        QRegularExpression(QStringLiteral("\r\n|[\r\n\v\f\u0085\u2028\u2029]")), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << content.toStdString();
    for (const QString &line : lines)
        EXPECT_EQ(TzqConsoleTools::ParseLogLineW(line).LogInfoType, zqLog_Info);
}

TEST_F(Logger, StartsInTheHighestNumberedFileOfTheDay)
{
    const TDateTime day = EncodeDate(2026, 3, 5);
    const QString base = dir.file(QStringLiteral("zqdovra"));
    // Pairs the file numbers found on disk with the number to start in. Numbers are followed
    // upwards from 0 and a gap ends the search: {0, 1, 2} starts in 2, but {1, 2} starts in 0
    // because file 0 is missing.
    struct Case
    {
        QList<int> existing;
        qint32 start;
    } cases[] = {{{}, 0}, {{0}, 0}, {{0, 1}, 1}, {{0, 1, 2}, 2}, {{1}, 0}, {{1, 2}, 0}};
    for (const Case &c : cases) {
        // Removes the previous case's files; 0 to 3 covers the numbers used in the table.
        for (int n = 0; n < 4; ++n)
            QFile::remove(TzqConsoleTools::LogFileName(base, day, n));
        for (int n : c.existing)
            dir.write(QFileInfo(TzqConsoleTools::LogFileName(base, day, n)).fileName(), "x");
        EXPECT_EQ(TzqConsoleTools::StartLogFileNumber(base, day), c.start) << c.existing.size();
    }
    // Number 0 has no suffix; a higher number follows the date after a dash.
    EXPECT_EQ(TzqConsoleTools::LogFileName(base, day, 0), base + QStringLiteral("-20260305.txt"));
    EXPECT_EQ(TzqConsoleTools::LogFileName(base, day, 12), base + QStringLiteral("-20260305-12.txt"));
}

TEST_F(Logger, AFullFileIsClosedOffAtTheSizeCheck)
{
    // At 104857600 bytes, which is 100 x 1024 x 1024, the file counts as full and the entry goes
    // into number 1. With one byte less it still goes into number 0.
    struct Case
    {
        qint64 size;
        qint32 expectedNumber;
    } cases[] = {{104857600, 1}, {104857599, 0}};
    for (const Case &c : cases) {
        // A fresh folder for each case, so the second doesn't find the files of the first.
        test::TempDir own;
        QString written;
        {
            auto logger = std::make_unique<TzqConsoleTools>(false);
            logger->AsService = true;
            logger->SetLogFile(own.file(QStringLiteral("zqtest")));
            // The large file has to be in place before the first entry, so that the logger meets
            // it when it comes to write.
            QFile full(todaysFile(*logger));
            ASSERT_TRUE(full.open(QIODevice::WriteOnly));
            ASSERT_TRUE(full.resize(c.size)); // sparse: costs no disk
            full.close();
            logger->Log(zqLog_Info, QStringLiteral("next"));
            written = todaysFile(*logger, c.expectedNumber);
        }
        // Only the end is compared, because in the second case the entry follows 104857599 zero
        // bytes.
        EXPECT_TRUE(readAll(written).endsWith(": next\r\n")) << c.size;
    }
}

TEST_F(Logger, TheFirstEntryAfterMidnightStartsTheNewDaysFile)
{
    const TDateTime day = DateOf(rtl::Now());
    std::atomic<double> now{double(day) + double(EncodeTime(23, 59, 59, 990))};
    auto logger = makeLogger();
    // With files 0 to 3 present, the late entry belongs in number 3. The new day must start again
    // at 0 and not carry the 3 over.
    for (int n = 0; n <= 3; ++n)
        dir.write(QFileInfo(TzqConsoleTools::LogFileName(logger->LogFile(), day, n)).fileName(),
                  QByteArray());
    logger->SetClock([&now] { return TDateTime(now.load()); });
    logger->Log(zqLog_Info, QStringLiteral("late"));
    const QString lastOfDay = TzqConsoleTools::LogFileName(logger->LogFile(), day, 3);
    // The late entry has to be on disk before the clock moves; otherwise both entries could be
    // written in one go after midnight.
    ASSERT_TRUE(waitUntil([&] { return readAll(lastOfDay).contains("late"); }));
    now = double(day) + 1.0 + double(EncodeTime(0, 0, 0, 500));
    logger->Log(zqLog_Info, QStringLiteral("early"));
    logger.reset();
    EXPECT_TRUE(readAll(TzqConsoleTools::LogFileName(dir.file(QStringLiteral("zqtest")), day + 1.0, 0))
                    .contains("early"));
}

// A file that cannot be opened keeps its entries for the next drain instead of losing them.
TEST_F(Logger, EntriesWaitWhileTheFileCannotBeOpened)
{
    auto logger = makeLogger();
    const QString file = todaysFile(*logger);
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file should be
    const QString reports = dir.file(QStringLiteral("reports.txt"));
    const int reportFd = ::open(QFile::encodeName(reports).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(reportFd, 0);
    // The logger's own failure reports go to this handle, where the test can read them.
    logger->StdOutputHandle = reportFd;
    logger->Log(zqLog_Info, QStringLiteral("while blocked"));
    // Once the report is there, a write has been tried and has failed, so the entry really is
    // being held back.
    EXPECT_TRUE(
        waitUntil([&] { return readAll(reports).contains("could not append file for write operation"); }));
    ASSERT_TRUE(QDir(file).removeRecursively());
    logger->Log(zqLog_Info, QStringLiteral("after"));
    // Destroying the logger writes both entries, the held one first. It comes before the close
    // because the logger may use the handle until it is gone.
    logger.reset();
    ::close(reportFd);
    TStringList messages;
    TzqConsoleTools::ParseLogFile(file, messages, 0, 5);
    EXPECT_EQ(messages.Text(), QStringLiteral("while blocked\r\nafter\r\n"));
}

// Two loggers on one file, fed from several threads: every line in the file is one whole entry.
TEST_F(Logger, TwoWritersOfOneFileNeverSplitALine)
{
    constexpr int kEntries = 1500;
    auto first = makeLogger();
    auto second = makeLogger();
    const QString file = todaysFile(*first);
    auto feed = [](TzqConsoleTools &logger, QChar fill) {
        // Lines of over 3000 characters give a write made in several parts a real chance of being
        // interrupted by the other logger.
        for (int i = 0; i < kEntries; ++i)
            logger.Log(zqLog_Info, QString(3000, fill) + QString::number(i));
    };
    std::thread a(feed, std::ref(*first), QChar(u'a'));
    std::thread b(feed, std::ref(*second), QChar(u'b'));
    a.join();
    b.join();
    first.reset();
    second.reset();
    const QList<QByteArray> lines = readAll(file).split('\n');
    // The split leaves an empty piece after the last line feed, hence the + 1; the loop below
    // stops short of it.
    ASSERT_EQ(lines.size(), 2 * kEntries + 1);
    // One letter throughout and then the number: a mixture of a and b would mean that two entries
    // ran into each other.
    const QRegularExpression whole(QStringLiteral("^(a{3000}|b{3000})\\d+$"));
    int bad = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        line.chop(1); // CR
        if (!whole.match(TzqConsoleTools::ParseLogLine(line).Text).hasMatch())
            ++bad;
    }
    EXPECT_EQ(bad, 0);
}

// Callers that keep logging across many drains reuse the drained blocks, also after the logger
// was idle: every entry is written exactly once, each caller's in its order.
TEST_F(Logger, BlocksReusedAcrossDrainsWriteEachEntryOnce)
{
    constexpr int kThreads = 4, kEach = 3000;
    auto logger = makeLogger();
    const QString file = todaysFile(*logger);
    auto feed = [&](int round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    logger->Log(zqLog_Info, QStringLiteral("%1 %2 %3").arg(round).arg(t).arg(i));
                    if (i % 10 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // spans drains
                }
            });
        for (std::thread &t : threads)
            t.join();
    };
    feed(0);
    ASSERT_TRUE(waitUntil([&] { return readAll(file).count('\n') == kThreads * kEach; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // idle drains
    feed(1);
    logger.reset();
    const QList<QByteArray> lines = readAll(file).split('\n');
    ASSERT_EQ(lines.size(), 2 * kThreads * kEach + 1);
    // Holds the number expected next for each round and thread. Threads may interleave, but the
    // numbers of one thread must run 0, 1, 2 and so on, so a lost, repeated or swapped entry shows
    // up as wrong.
    int next[2][kThreads] = {};
    int wrong = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        line.chop(1); // CR
        const QStringList parts = TzqConsoleTools::ParseLogLine(line).Text.split(u' ');
        if (parts.size() != 3 ||
            parts[2].toInt() != next[parts[0].toInt() & 1][parts[1].toInt() % kThreads]++)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// A burst fills more blocks than the queue holds before it wakes the log thread: texts short and
// very long, some with line ends, the type's own word and the caller's, addresses the file shows
// shortened.
TEST_F(Logger, ABurstOverManyBlocksReachesTheFileWholeAndInOrder)
{
    constexpr int kEntries = 20000;
    const TDateTime stamp = EncodeDateTime(2026, 3, 5, 7, 8, 9, 45);
    auto logger = makeLogger();
    // With the time fixed, each expected line can be computed afterwards.
    logger->SetClock([stamp] { return stamp; });
    const QString file = todaysFile(*logger);
    // Every 97th text has 30000 x's and the others 0 to 39; every seventh adds a line end. For i =
    // 7 that is "7", seven x's, a line end and "next line".
    const auto text = [](int i) {
        return QString::number(i) + QString(i % 97 == 0 ? 30000 : i % 40, u'x') +
               (i % 7 == 0 ? QStringLiteral("\r\nnext line") : QString());
    };
    const auto address = [](int i) {
        return i % 5 ? QStringLiteral("10.0.0.1") : QStringLiteral("fe80:0:0:0:1:2:3:4");
    };
    for (int i = 0; i < kEntries; ++i) {
        // Every third entry gives its type as a value, the others as the word "Status", which the
        // file shows in lower case.
        if (i % 3 == 0)
            logger->Log(zqLog_Info, text(i), address(i));
        else
            logger->Log(QStringLiteral("Status"), text(i), address(i));
    }
    logger.reset();
    const QList<QByteArray> lines = readAll(file).split('\n');
    ASSERT_EQ(lines.size(), kEntries + 1);
    int wrong = 0;
    for (int i = 0; i < kEntries; ++i) {
        const QString type = i % 3 == 0 ? QStringLiteral("info") : QStringLiteral("status");
        // The expected line is built from the same inputs and compared byte for byte at its own
        // position, so a change of order fails too. The CR is what splitting at LF leaves behind.
        if (lines[i] != TzqConsoleTools::CreateLogText(type, text(i), stamp, address(i), true) + '\r')
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Logger, StartUpOperationsReadTheObjectsFields)
{
    auto logger = makeLogger();
    // Port stands only in the ini file and Name only on the command line, so the two reads cover
    // both sources. The defaults passed differ from the values expected.
    logger->DefaultStartParamIni = dir.write(QStringLiteral("start.ini"), "[Parameters]\r\nPort=7\r\n");
    TzqConsoleTools::SetStartArguments({QStringLiteral("prog"), QStringLiteral("--Name=cmd")});
    EXPECT_EQ(logger->GetStartParameter(QStringLiteral("Port"), Variant(qint32(1))).toInteger(), 7);
    EXPECT_EQ(logger->GetStartParameter(QStringLiteral("Name"), Variant(QStringLiteral("x"))).toString(),
              QStringLiteral("cmd"));
    EXPECT_TRUE(logger->Message.isEmpty());
    TzqConsoleTools::ResetStartArguments();
    // 90 seconds as a fraction of a day. Accepting 89 leaves room for rounding in the
    // floating-point date.
    logger->StartDate = rtl::Now() - 90.0 / SecsPerDay;
    EXPECT_GE(logger->GetServiceUpTime(), 89u);
    logger->StartDate = rtl::Now();
    // A logger started this instant reports 1, not 0.
    EXPECT_EQ(logger->GetServiceUpTime(), 1u);
}

TEST_F(Logger, LibraryWarningsLandInTheLogFile)
{
    QString file;
    {
        auto logger = makeLogger();
        // From here on Qt's messages go to this logger: the category name leads the text, and Qt's
        // warning and debug become the log's own types.
        logger->InstallMessageHandler();
        qCWarning(lcServices) << "a library warns";
        qCDebug(lcServices) << "and debugs";
        file = todaysFile(*logger);
    }
    // Gone with its logger: messages take the old way again.
    qCWarning(lcServices) << "after the logger";
    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.contains("warning...: zq.services: a library warns")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("debug.....: zq.services: and debugs")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("after the logger"));
}

} // namespace
} // namespace zq
