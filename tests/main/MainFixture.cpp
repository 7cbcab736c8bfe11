/*
 * Builds the surroundings of a main window test: a private runtime folder, a configured demo
 * database, a server on it and sample pages on its stack. The demo data comes from a separate
 * seeding program, run once for each step, whose exit code and output decide whether the test goes
 * on. serveDemo first configures the database directly, then adds settings, and starts the server
 * only afterwards, because the upload step goes through the server's address. SetUp redirects
 * XDG_RUNTIME_DIR for the whole process, and TearDown has to put it back.
 */
#include "MainFixture.h"

#include "main/MainProgram.h"
#include "platform/os/NamedMutex.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

namespace zq::dovra::test {

namespace {

// Returns the program's exit code, or -1 when it does not start, crashes or runs longer than two
// minutes. In a crash output is filled as well; after a timeout it stays untouched.
int runTool(const QString &program, const QStringList &args, const QByteArray &input, QByteArray &output)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    p.write(input);
    // Closing the channel gives the program an end of input, so one that reads to the end does not
    // hang.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return -1;
    output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

void MainTest::SetUp()
{
    ClientTest::SetUp();
    const QString runtime = m_dir.file(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // A runtime folder has to belong to its user alone, so group and others get no access.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

void MainTest::TearDown()
{
    (void)os::ReleaseNamedMutex(TzqMainUnit::MutexName); // held by a successful start
    // qgetenv gives an empty array for an unset variable and for an empty one, so both end up
    // unset.
    if (m_savedRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    ClientTest::TearDown();
}

QString MainTest::demoSeedProgram()
{
    return QStringLiteral(ZQ_DEMOSEED_PROGRAM);
}

void MainTest::serveDemo(int Pages, bool Training)
{
    prepare(zq::test::DbBackend::SQLite, QStringLiteral("all"));
    // A fatal failure or a skip inside prepare returns from prepare only, so it has to be asked
    // for here.
    if (HasFatalFailure() || IsSkipped())
        return;
    QByteArray out;
    ASSERT_EQ(runTool(demoSeedProgram(),
                      {QStringLiteral("configure"), QStringLiteral("--database"), m_cs,
                       QStringLiteral("--blob-folder"), m_dir.file(QStringLiteral("demo-blobs"))},
                      {}, out),
              0)
        << out.constData();
    if (Training) {
        const QString yonx = QStringLiteral("/talvo/Software/talvo yonx daemon");
        const QString queue = yonx + QStringLiteral("/Queues/DOVRA/Demo Invoices");
        m_cfg->SetConfigValue(queue, QStringLiteral("TrainingAvailable"), rtl::Variant(true));
        m_cfg->SetConfigValue(queue, QStringLiteral("TrainingFelgarProject"),
                              rtl::Variant(QStringLiteral("/Demo")));
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo Felgar/Projects/Demo"),
                              QStringLiteral("Id"),
                              rtl::Variant(QStringLiteral("DE00DE00DE00DE00DE00DE00DE00DE00")));
        m_cfg->SetConfigValue(yonx + QStringLiteral("/Basics"), QStringLiteral("AutoTraining"),
                              rtl::Variant(true));
    }
    if (m_beforeServe)
        m_beforeServe();
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    // The password goes in through standard input and is not among the arguments.
    ASSERT_EQ(runTool(demoSeedProgram(),
                      {QStringLiteral("upload"), QStringLiteral("--server"), m_server->url(),
                       QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--pages"),
                       QString::number(Pages), QStringLiteral("--work-folder"),
                       m_dir.file(QStringLiteral("demo-pages"))},
                      "secret-a\n", out),
              0)
        << out.constData();
}

void MainTest::prepareExport()
{
    QByteArray out;
    ASSERT_EQ(runTool(demoSeedProgram(),
                      {QStringLiteral("processing-queue"), QStringLiteral("--database"), m_cs,
                       QStringLiteral("--system-folder"), m_dir.file(QStringLiteral("talvo"))},
                      {}, out),
              0)
        << out.constData();
}

QString MainTest::saveArtifact(const QString &Name, const QImage &Image)
{
    const QString folder = QStringLiteral(ZQ_ARTIFACT_DIR);
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(Name);
    // EXPECT lets the path be returned even when saving fails.
    EXPECT_TRUE(Image.save(file)) << file.toStdString();
    return file;
}

} // namespace zq::dovra::test
