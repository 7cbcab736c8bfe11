/*
 * Checks where the developer log puts its entries: straight into a file, into memory until a save,
 * or nowhere. DevMode, InstantLog and TargetPath steer that, so the tests set these fields before
 * the first Add that depends on them. The millisecond column comes from a replaceable tick source,
 * which lets a test state exact gaps. Start arguments and tick source are process-wide and are
 * reset after each test.
 */
#include "LoggerFixture.h"
#include "platform/rtl/TickClock.h"
#include "services/zqDevLog.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <atomic>

using namespace zq::rtl;

namespace zq {
namespace {

class DevLog : public test::LoggerTest
{
protected:
    void SetUp() override
    {
        TzqConsoleTools::SetStartArguments(
            {QStringLiteral("prog"), QStringLiteral("--DebugPath=") + dir.file(QStringLiteral("debug"))});
    }
    void TearDown() override
    {
        TzqConsoleTools::ResetStartArguments();
        // A test's tick source refers to a counter on that test's stack, which is gone by now, so
        // the source mustn't stay installed.
        TickClock::SetSource(nullptr);
    }
    QStringList files(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

TEST_F(DevLog, OutsideDeveloperModeNothingIsWritten)
{
    TzqDevLog log;
    log.DevMode = false;
    log.TargetPath = dir.file(QStringLiteral("trace/"));
    log.InstantLog = true;
    log.Add(QStringLiteral("instant"));
    log.InstantLog = false;
    log.Add(QStringLiteral("memory"));
    EXPECT_EQ(log.Lines().Count(), 0);
    // With no lines held, Save(true) reports success and leaves no file behind.
    EXPECT_TRUE(log.Save(true));
    EXPECT_TRUE(files(log.TargetPath).isEmpty());
    // A named save still writes, even with no lines.
    EXPECT_TRUE(log.Save(log.TargetPath + QStringLiteral("named.txt"), false));
    EXPECT_EQ(files(log.TargetPath), QStringList{QStringLiteral("named.txt")});
}

TEST_F(DevLog, InstantLinesGoToTheDailyFileOfPrefixAndThread)
{
    const QString target = dir.file(QStringLiteral("trace/"));
    {
        TzqDevLog log;
        log.DevMode = true;
        log.TargetPath = target;
        log.LogPrefix = QStringLiteral("zqdvprocessthread");
        log.ThreadId = 7;
        // InstantLog isn't set in this test; it relies on the default.
        log.Add(QStringLiteral("step one"));
        log.Add(42, zqLog_Warning);
    }
    const QStringList written = files(target);
    ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
    // The thread id is padded to five digits, so 7 becomes 00007.
    EXPECT_TRUE(written[0].startsWith(QStringLiteral("zqdvprocessthread[00007]-")))
        << written[0].toStdString();
    const QByteArray bytes = readAll(target + written[0]);
    // Dots fill the type word to ten characters: six after info, three after warning.
    EXPECT_TRUE(bytes.contains(" localhost       info......: step one\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("warning...: 42\r\n")) << bytes.constData();
}

TEST_F(DevLog, MemoryLinesShowTheMillisecondsSinceThePreviousOne)
{
    std::atomic<quint32> ticks{1000};
    TickClock::SetSource([&ticks] { return ticks.load(); });
    TzqDevLog log;
    log.DevMode = true;
    log.InstantLog = false;
    // Four lines are added against a limit of three, so "first" drops out and index 0 holds
    // "second".
    log.MaxLog = 3;
    log.TargetPath = dir.file(QStringLiteral("trace/"));
    ticks = 1250;
    log.Add(QStringLiteral("first"));
    // "second" comes 1255 - 1250 = 5 ms after "first"; the two after it fall on the same tick and
    // show 0.
    ticks = 1255;
    for (const char *text : {"second", "third", "fourth"})
        log.Add(QString::fromLatin1(text));
    ASSERT_EQ(log.Lines().Count(), 3);
    EXPECT_TRUE(log.Lines()[0].endsWith(QStringLiteral("] [       5ms] second")))
        << log.Lines()[0].toStdString();
    EXPECT_TRUE(log.Lines()[2].endsWith(QStringLiteral("] [       0ms] fourth")));
    EXPECT_EQ(log.Lines()[0].size(), QStringLiteral("[hh:nn:ss-zzz] [       5ms] second").size());
    // The ticker runs from creation at 1000, not from the last line: 1255 - 1000 = 255.
    EXPECT_EQ(log.GetTicker(), 255u);
    log.ResetTicker();
    EXPECT_EQ(log.GetTicker(), 0u);

    const QString expected = log.Text();
    EXPECT_TRUE(log.Save(log.TargetPath + QStringLiteral("run-%id.txt"), false));
    const QStringList saved = files(log.TargetPath);
    ASSERT_EQ(saved.size(), 1);
    // The %id placeholder gives way to 32 characters.
    EXPECT_EQ(saved[0].size(), QStringLiteral("run-.txt").size() + 32);
    EXPECT_EQ(QString::fromUtf8(readAll(log.TargetPath + saved[0])), expected);
    EXPECT_TRUE(log.Save(true));
    EXPECT_EQ(files(log.TargetPath).size(), 2);
    EXPECT_EQ(log.Lines().Count(), 0);
}

TEST_F(DevLog, FirstMemoryLineCountsFromCreation)
{
    std::atomic<quint32> ticks{500};
    TickClock::SetSource([&ticks] { return ticks.load(); });
    TzqDevLog log;
    log.DevMode = true;
    log.InstantLog = false;
    // With no line before it, the first one is measured from construction: 620 - 500 = 120.
    ticks = 620;
    log.Add(QStringLiteral("x"));
    EXPECT_TRUE(log.Lines()[0].endsWith(QStringLiteral("[     120ms] x")));
}

TEST_F(DevLog, DumpFileNamesEndInTheLowerCaseExtension)
{
    TzqDevLog log;
    log.LogPrefix = QStringLiteral("ZqDump");
    log.ThreadId = 3;
    const QString folder = QDir(dir.file(QStringLiteral("debug"))).absolutePath() + u'/';
    // With or without the dot, in either case, the ending must come out the same.
    for (const char *extension : {"xml", ".xml", "XML"}) {
        const QString name = log.GetDumpFileName(QString::fromLatin1(extension));
        EXPECT_TRUE(name.startsWith(folder + QStringLiteral("zqdump[00003]-"))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral(".xml"))) << name.toStdString();
        EXPECT_EQ(QFileInfo(name).fileName().size(),
                  QStringLiteral("zqdump[00003]-yyyymmddhhnnsszzz.xml").size());
    }
    // Asking for a name must also leave the folder in place, so a caller can write there at once.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
} // namespace zq
