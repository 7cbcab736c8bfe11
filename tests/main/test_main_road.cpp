// The workstation's main road under a real X server (Xvfb): the program's own start with the real
// log-on window against the local queue server and the demo application, the main window and its
// commands, with a screenshot of every step in the artifacts folder.
#include "MainFixture.h"

#include "client/zqDovraHelper.h"
#include "main/MainProgram.h"
#include "main/MainUnit.h"
#include "main/zqMainViews.h"
#include "platform/os/NamedMutex.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

namespace zq::dovra::test {
namespace {

constexpr char kChild[] = "ZQ_XVFB_CHILD";

// The real dialogs, except that a message box is recorded instead of waiting for a person.
class RecordingPrompter : public TzqMainPrompter
{
public:
    TzqModalResult MessageBox(const TzqMessageBox &Box) override
    {
        boxes.append(Box.Text);
        return mrOk;
    }
    QStringList boxes;
};

class MainRoad : public MainTest
{
protected:
    static QString shot(const QString &step, QWidget *w)
    {
        return saveArtifact(QStringLiteral("main-road-") + step + QStringLiteral(".png"),
                            w->grab().toImage());
    }

    // Runs until the condition holds (processing events), at most a minute; whether it held.
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 60000); }
};

TEST_F(MainRoad, UnderAnXServer)
{
    if (qgetenv(kChild) != "1") {
        // This process runs offscreen: the walk runs in a copy of it under its own X server.
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            if (zq::test::runningInCI())
                FAIL() << "required test peer missing: Xvfb and xvfb-run";
            GTEST_SKIP() << "test peer not available: Xvfb and xvfb-run";
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The X platform's session-bus connection keeps a buffer of libdbus to the end of the process.
        const QString suppressions = m_dir.file(QStringLiteral("lsan.supp"));
        QFile supp(suppressions);
        ASSERT_TRUE(supp.open(QIODevice::WriteOnly));
        supp.write("leak:libdbus-1.so\n");
        supp.close();
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(xvfbRun,
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=MainRoad.UnderAnXServer")});
        ASSERT_TRUE(child.waitForFinished(600000)) << "the walk did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << "the walk under Xvfb failed";
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb");

    serveDemo(6);
    if (HasFatalFailure() || IsSkipped())
        return;
    // The password reaches the program as scripts/run hands it over: in a file only its owner reads.
    const QString passwordFile = m_dir.file(QStringLiteral("password"));
    {
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret-a\n");
    }
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
    setStartArguments({QStringLiteral("--ServerUrl=") + m_server->url(), QStringLiteral("--User=alice"),
                       QStringLiteral("--PasswordFile=") + passwordFile,
                       QStringLiteral("--StartScreen=SELECTAPPLICATION")});

    // 1. Log on through the real log-on window, which logs on by itself with the handed password.
    RecordingPrompter prompter;
    TzqMainUnit unit(&prompter);
    QTimer::singleShot(50, [] {
        if (QWidget *logon = QApplication::activeModalWidget())
            shot(QStringLiteral("1-logon"), logon);
    });
    ASSERT_TRUE(unit.Initialization()) << prompter.boxes.join(u'\n').toStdString();
    ASSERT_NE(unit.Core(), nullptr);
    EXPECT_EQ(unit.Core()->UserName, u"alice");

    // 2. The main window opens on the application list.
    {
        TMainForm mainForm(unit.Core(), unit.TranslationManager(), unit.Translation());
        ASSERT_TRUE(mainForm.Created());
        mainForm.resize(1440, 900);
        mainForm.show();
        mainForm.activateWindow();
        ASSERT_TRUE(waitFor([&] { return mainForm.FileFrameVisible(); }))
            << "the start screen lists the applications";
        QTreeWidget *tree = mainForm.AppTreeView();
        const QList<QTreeWidgetItem *> demo =
            tree->findItems(QStringLiteral("Demo Invoices"), Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_EQ(demo.size(), 1);
        tree->setCurrentItem(demo[0]);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(demo[0]).center());
        ASSERT_TRUE(waitFor(
            [&] { return mainForm.findChild<QWidget *>(QStringLiteral("StackCountLabel")) != nullptr; }));
        QTest::qWait(200);
        shot(QStringLiteral("2-application-list"), &mainForm);

        mainForm.close();
    }
    unit.Finalization();
    EXPECT_TRUE(prompter.boxes.isEmpty()) << prompter.boxes.join(u'\n').toStdString();
}

} // namespace
} // namespace zq::dovra::test
