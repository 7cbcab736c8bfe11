/*
 * Runs the desktop helpers of TzqTools against a fake desktop, which records what it is told and
 * answers from preset fields, and against the real one in a process without a widget application.
 * The fixture installs the fake before each of its tests and removes it afterwards, since the
 * desktop is shared by the whole process. Link files and file type registration are tested without
 * the fixture, by their results alone.
 */
#include "system/zqToolsAvu2.h"

#include "platform/os/Desktop.h"
#include "support/FakeDesktop.h"
#include "support/TempDir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

class ToolsDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { os::SetDesktop(desktop); }
    // Without this reset the fake would stay installed, and the plain ToolsDesktop tests, which
    // expect refusals, would get its successes.
    void TearDown() override { os::SetDesktop(nullptr); }

    // Googletest builds a new fixture object for each test, so what one test records or presets
    // does not reach the next.
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

TEST_F(ToolsDesktopTest, DesktopOperationsReachTheDesktopAndReportItsAnswer)
{
    EXPECT_TRUE(TzqTools::ShowMessage(Variant(qint32(42))));
    EXPECT_EQ(desktop->messages, QStringList{QStringLiteral("42")});
    EXPECT_TRUE(TzqTools::CopyHTMLToClipBoard(QStringLiteral("a"), QStringLiteral("<b>a</b>")));
    EXPECT_EQ(desktop->clipboardHtml, QStringLiteral("<b>a</b>"));
    EXPECT_TRUE(TzqTools::TakeScreenShot(QStringLiteral("/tmp/x.jpg"), true, 90));
    EXPECT_EQ(desktop->screenshotFile, QStringLiteral("/tmp/x.jpg"));
    desktop->pendingKeys = 3;
    EXPECT_EQ(TzqTools::ClearKeyboardBuffer(), 3);
    desktop->activeTitle = QStringLiteral("Invoices");
    EXPECT_EQ(TzqTools::GetActiveWindowTitle(), QStringLiteral("Invoices"));
    EXPECT_TRUE(TzqTools::PushApplicationToFront());

    desktop->succeed = false;
    EXPECT_FALSE(TzqTools::ShowMessage(Variant(qint32(1))));
    EXPECT_FALSE(TzqTools::CopyHTMLToClipBoard(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(TzqTools::TakeScreenShot(QStringLiteral("/tmp/x.jpg"), false, 90));
    EXPECT_FALSE(TzqTools::PushApplicationToFront());
}

TEST_F(ToolsDesktopTest, CredentialsFitTheirBuffersAndAreAlwaysHandedBack)
{
    // Both texts are longer than the prompt takes: 2000 and 600 characters reach the desktop as
    // 1023 and 511. The entered name is cut on its way back too, from 1500 to 1023, while the
    // short password comes back whole.
    QString user = QString(2000, u'u'), password = QString(600, u'p');
    desktop->enteredUser = QString(1500, u'n');
    desktop->enteredPassword = QStringLiteral("s3cret");
    EXPECT_TRUE(TzqTools::PromptForCredentials(QStringLiteral("Log on"), QString(), user, password));
    EXPECT_EQ(desktop->promptedUser.size(), 1023);
    EXPECT_EQ(desktop->promptedPassword.size(), 511);
    EXPECT_EQ(user, QString(1023, u'n'));
    EXPECT_EQ(password, QStringLiteral("s3cret"));

    // A declined prompt returns false yet still writes to user: the caller gets its own 2000
    // characters cut to 1023, not the name preset as entered.
    desktop->confirm = false;
    user = QString(2000, u'u');
    EXPECT_FALSE(TzqTools::PromptForCredentials(QStringLiteral("Log on"), QString(), user, password));
    EXPECT_EQ(user, QString(1023, u'u'));
}

TEST(ToolsDesktop, WithoutADesktopApplicationDesktopOperationsFail)
{
    // This test program has no widget application: the real desktop refuses, and says so.
    QString user, password;
    EXPECT_FALSE(TzqTools::ShowMessage(Variant::OleStr(QStringLiteral("x"))));
    EXPECT_FALSE(TzqTools::PromptForCredentials(QStringLiteral("x"), QString(), user, password));
    EXPECT_FALSE(TzqTools::CopyHTMLToClipBoard(QStringLiteral("x"), QStringLiteral("x")));
    EXPECT_FALSE(TzqTools::TakeScreenShot(QStringLiteral("/tmp/never.jpg"), false, 90));
    EXPECT_FALSE(TzqTools::PushApplicationToFront());
    EXPECT_EQ(TzqTools::ClearKeyboardBuffer(), 0);
    EXPECT_EQ(TzqTools::GetActiveWindowTitle(), QString());
    EXPECT_FALSE(TzqTools::RemoteCloseApplication(QStringLiteral("x")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/never.jpg")));
}

TEST(ToolsDesktop, LinkFilesAreDesktopEntriesForTheProgram)
{
    TempDir dir;
    const QString link = dir.file(QStringLiteral("Dovra Client.desktop"));
    // Name comes from the link's file name without its suffix, Path from the program's folder. The
    // quotes around the first argument, which holds no blank, are dropped, the line feed in the
    // comment is written as backslash and n, and the icon index 2 leaves no trace.
    ASSERT_TRUE(TzqTools::CreateLinkFile(QStringLiteral("/opt/talvo/bin/zqdovra"),
                                         QStringLiteral("\"--ServerUrl=http://q:8080\" --Mode=SAPOLE"),
                                         QStringLiteral("Verification\nclient"), link,
                                         QStringLiteral("/opt/talvo/dovra.png"), 2));
    QFile file(link);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[Desktop Entry]\nType=Application\nName=Dovra Client\n"
                              "Comment=Verification\\nclient\n"
                              "Exec=/opt/talvo/bin/zqdovra --ServerUrl=http://q:8080 --Mode=SAPOLE\n"
                              "Path=/opt/talvo/bin\nIcon=/opt/talvo/dovra.png\n");
}

TEST(ToolsDesktop, WindowsOnlyFacilitiesReportFailure)
{
    EXPECT_FALSE(TzqTools::InstallINF(QStringLiteral("/tmp/driver.inf")));
    // An extension that could name another folder or key is refused before anything is written.
    EXPECT_FALSE(TzqTools::RegisterFileType(QStringLiteral("/bin/true"), QStringLiteral("x"),
                                            QStringLiteral("..\\evil"), QString(), -1, false));
    EXPECT_FALSE(TzqTools::ShowFileInExplorer(QStringLiteral("/no/such/file")));
}

} // namespace
} // namespace zq
