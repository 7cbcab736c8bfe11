#include "platform/os/ExternalTools.h"
#include "platform/os/Shell.h"

#include "support/StandInTest.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zq::os;
using namespace zq::test;

namespace zq {
namespace {

// The desktop's programs are the stand-in; XDG_DATA_HOME is a temporary folder.
class ShellTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file(QStringLiteral("data"))));
        replaceTool(ExternalTool::XdgOpen, QStringLiteral("xdg-open"));
        replaceTool(ExternalTool::XdgEmail, QStringLiteral("xdg-email"));
        replaceTool(ExternalTool::UpdateMimeDatabase, QStringLiteral("update-mime-database"));
    }
    void TearDown() override
    {
        StandInTest::TearDown();
        if (oldDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldDataHome);
    }

    QByteArray oldDataHome;
};

TEST_F(ShellTest, FilesAndAddressesGoToTheDesktopAsOneArgument)
{
    const QString file = dir.write(QStringLiteral("-report one.pdf"), "%PDF");
    EXPECT_TRUE(OpenWithDesktop(QStringLiteral("https://example.org/a?b=c d")));
    EXPECT_TRUE(OpenWithDesktop(file));
    const QList<StandInCall> calls = waitForStandInCalls(log, 2);
    ASSERT_EQ(calls.size(), 2);
    // Both start without being waited for: they reach the log in either order.
    // A file is named by its absolute path, so it can never read as an option.
    QList<QStringList> arguments{calls[0].arguments, calls[1].arguments};
    std::sort(arguments.begin(), arguments.end());
    QList<QStringList> expected{QStringList{QStringLiteral("https://example.org/a?b=c d")},
                                QStringList{QFileInfo(file).absoluteFilePath()}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arguments, expected);
}

TEST_F(ShellTest, ShowingAFileWithoutAFileManagerServiceOpensItsFolder)
{
    const QString file = dir.write(QStringLiteral("sub/scan.tif"), "II*");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_TRUE(ShowInFileManager(file));
    const QList<StandInCall> calls = waitForStandInCalls(log, 1);
    if (calls.isEmpty())
        GTEST_SKIP() << "a file manager answered on the session bus";
    EXPECT_EQ(calls[0].arguments, QStringList{QFileInfo(file).absolutePath()});
    EXPECT_FALSE(ShowInFileManager(dir.file(QStringLiteral("missing.tif"))));
}

TEST_F(ShellTest, MailComposerGetsItsValuesAsArgumentsAndRefusesOptionLikeAddresses)
{
    const QString attachment = dir.write(QStringLiteral("a.pdf"), "%PDF");
    EXPECT_TRUE(ComposeMail({QStringLiteral("ops@example.org")}, QStringLiteral("--body x"),
                            QStringLiteral("line 1\nline 2"), {attachment}));
    const QList<StandInCall> calls = waitForStandInCalls(log, 1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(
        calls[0].arguments,
        (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("--body x"),
                     QStringLiteral("--body"), QStringLiteral("line 1\nline 2"), QStringLiteral("--attach"),
                     QFileInfo(attachment).absoluteFilePath(), QStringLiteral("ops@example.org")}));
    EXPECT_FALSE(ComposeMail({QStringLiteral("--attach=/etc/shadow")}, QString(), QString(), {}));
    EXPECT_FALSE(ComposeMail({QStringLiteral("a@b\nc")}, QString(), QString(), {}));
}

TEST(DesktopEntries, ValuesAreEscapedAndArgumentsQuoted)
{
    Launcher launcher;
    launcher.name = QStringLiteral("Scan");
    launcher.comment = QStringLiteral("two\nlines\\Exec=evil");
    launcher.program = QStringLiteral("/opt/talvo/my tools/zqscan");
    launcher.arguments = {QStringLiteral("--mode=a b"), QStringLiteral("$HOME"), QStringLiteral("100%"),
                          QStringLiteral("say \"hi\""), QStringLiteral("plain")};
    launcher.workingDirectory = QStringLiteral("/opt/talvo/my tools");
    launcher.icon = QStringLiteral("/opt/talvo/scan.png");
    const QString text = DesktopEntryText(launcher);
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("[Desktop Entry]"),
                  QStringLiteral("Type=Application"),
                  QStringLiteral("Name=Scan"),
                  QStringLiteral("Comment=two\\nlines\\\\Exec=evil"),
                  QStringLiteral("Exec=\"/opt/talvo/my tools/zqscan\" \"--mode=a b\" \"\\\\$HOME\" 100%% "
                                 "\"say \\\\\"hi\\\\\"\" plain"),
                  QStringLiteral("Path=/opt/talvo/my tools"),
                  QStringLiteral("Icon=/opt/talvo/scan.png"),
              }));
}

TEST_F(ShellTest, LaunchersAreWrittenAndReplaced)
{
    const QString file = dir.file(QStringLiteral("scan.desktop"));
    Launcher launcher;
    launcher.name = QStringLiteral("Scan");
    launcher.program = QStringLiteral("/bin/true");
    ASSERT_TRUE(WriteLauncher(file, launcher));
    launcher.name = QStringLiteral("Scan 2");
    ASSERT_TRUE(WriteLauncher(file, launcher));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[Desktop Entry]\nType=Application\nName=Scan 2\nExec=/bin/true\n");
    EXPECT_FALSE(WriteLauncher(dir.file(QStringLiteral("missing/x.desktop")), launcher));
}

TEST_F(ShellTest, FileTypesGetAMimeTypeAndAnEntryForTheProgram)
{
    ASSERT_TRUE(RegisterFileType(QStringLiteral("ZQD"), QStringLiteral("Dovra <document>"),
                                 QStringLiteral("/opt/talvo/zqdovra"), QStringLiteral("/opt/talvo/doc.png")));
    const QString data = dir.file(QStringLiteral("data"));
    QFile mime(data + QStringLiteral("/mime/packages/zq-zqd.xml"));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QByteArray xml = mime.readAll();
    EXPECT_TRUE(xml.contains("<mime-type type=\"application/x-zq-zqd\">")) << xml.constData();
    EXPECT_TRUE(xml.contains("<comment>Dovra &lt;document&gt;</comment>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<glob pattern=\"*.zqd\"/>")) << xml.constData();
    QFile entry(data + QStringLiteral("/applications/zq-zqd_file.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nExec=/opt/talvo/zqdovra %f\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nMimeType=application/x-zq-zqd;\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nIcon=/opt/talvo/doc.png\n")) << text.constData();
    const QList<StandInCall> calls = readStandInLog(log);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, QStringList{data + QStringLiteral("/mime")});

    // A failed cache update is a failed registration.
    qputenv("ZQ_STANDIN_EXIT", "1");
    EXPECT_FALSE(
        RegisterFileType(QStringLiteral("zqe"), QStringLiteral("x"), QStringLiteral("/bin/true"), {}));
}

TEST_F(ShellTest, ExtensionsThatCouldLeaveTheFolderAreRefused)
{
    for (const char *ext : {"", "../x", "a.b", "a/b", "elevenchars", "ä", "a b"}) {
        EXPECT_FALSE(IsFileExtension(QString::fromUtf8(ext))) << ext;
        EXPECT_FALSE(
            RegisterFileType(QString::fromUtf8(ext), QStringLiteral("x"), QStringLiteral("/bin/true"), {}));
    }
    EXPECT_TRUE(IsFileExtension(QStringLiteral("tiff")));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("data"))));
}

} // namespace
} // namespace zq
