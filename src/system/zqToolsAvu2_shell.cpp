// Desktop operations: dialogs, the application's windows, launchers, file
// types, the file manager, the clipboard, screen pictures and the keyboard.
// Each goes through the os layer's desktop, which tests replace.

#include "system/zqToolsAvu2.h"

#include "platform/os/Desktop.h"
#include "platform/os/Process.h"
#include "platform/os/Shell.h"
#include "system/Logging.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

namespace {

// What the callers' fixed text buffers hold (their last place is the terminator).
constexpr qsizetype kUserNameChars = 1024 - 1;
constexpr qsizetype kPasswordChars = 512 - 1;

} // namespace

bool TzqTools::ShowMessage(const Variant &MessageText)
{
    // The message may be any Variant; it is turned into text here because the desktop layer is
    // given a string.
    return os::CurrentDesktop()->ShowMessage(TzqTypes::VarToStr(MessageText));
}

bool TzqTools::PromptForCredentials(const QString &Caption, const QString &MessageText, QString &UserName,
                                    QString &Password)
{
    // Works on copies cut to 1023 and 511 characters. The cut is repeated after the dialog, so the
    // texts handed back fit the callers' buffers even if the desktop returns longer ones.
    QString user = UserName.left(kUserNameChars);
    QString password = Password.left(kPasswordChars);
    const bool confirmed = os::CurrentDesktop()->PromptForCredentials(Caption, MessageText, user, password);
    // Both texts are written back whether or not the user confirmed, so callers have to look at
    // the result before using them.
    UserName = user.left(kUserNameChars);
    Password = password.left(kPasswordChars);
    return confirmed;
}

bool TzqTools::PushApplicationToFront()
{
    return os::CurrentDesktop()->BringApplicationToFront();
}

bool TzqTools::CreateLinkFile(const QString &FileName, const QString &Parameter, const QString &Description,
                              const QString &LinkFile, const QString &IconFile, qint32 IconId)
{
    const QFileInfo target(FileName);
    os::Launcher launcher;
    // Drops the last suffix alone: "Tool 5.2.desktop" is shown as "Tool 5.2".
    launcher.name = QFileInfo(LinkFile).completeBaseName();
    launcher.comment = Description;
    launcher.program = FileName;
    // Parameter is one command line, while the launcher holds separate arguments.
    launcher.arguments = os::SplitCommandLine(Parameter);
    // The program starts in its own folder; a FileName without a folder gives ".".
    launcher.workingDirectory = target.path();
    launcher.icon = IconFile;
    return os::WriteLauncher(LinkFile, launcher);
}

bool TzqTools::InstallINF(const QString &PathName, quintptr hParent)
{
    // No installation is attempted: the request is logged and the caller gets False.
    qCWarning(lcSystem) << "setup information files cannot be installed on this system:" << PathName;
    return false;
}

bool TzqTools::RegisterFileType(const QString &ExeFile, const QString &FileType, const QString &Extension,
                                const QString &IconFile, qint32 IconId, bool EnableNewFile)
{
    // The order differs from this method's own: extension first, executable third. All four are
    // strings, so a swapped pair would still compile.
    return os::RegisterFileType(Extension, FileType, ExeFile, IconFile);
}

bool TzqTools::ShowFileInExplorer(const QString &FileName)
{
    return os::ShowInFileManager(FileName);
}

bool TzqTools::CopyHTMLToClipBoard(const QString &PlainStr, const QString &HtmlStr)
{
    return os::CurrentDesktop()->SetClipboardHtml(PlainStr, HtmlStr);
}

bool TzqTools::TakeScreenShot(const QString &JpegFileName, bool ActiveWindow, qint32 JpegQuality)
{
    return os::CurrentDesktop()->SaveScreenshot(JpegFileName, ActiveWindow, JpegQuality);
}

qint32 TzqTools::ClearKeyboardBuffer()
{
    return os::CurrentDesktop()->ClearKeyboardQueue();
}

QString TzqTools::GetActiveWindowTitle()
{
    return os::CurrentDesktop()->ActiveWindowTitle();
}

} // namespace zq
