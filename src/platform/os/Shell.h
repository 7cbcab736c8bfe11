#pragma once

// The desktop's own programs and files: opening files and addresses with the
// program the desktop associates with them (xdg-open), the file manager,
// the mail composer (xdg-email), launcher files and file types
// (freedesktop.org desktop entries and shared MIME info).

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::os {

// Hands a file or an address to the desktop's program for it. True when that
// could be started (whether a program is associated shows only later).
bool OpenWithDesktop(const QString &fileOrUrl);

// Shows the file in the file manager, selected where the file manager can do
// that (org.freedesktop.FileManager1 on the session bus), else opens its folder.
bool ShowInFileManager(const QString &fileName);

// Opens the desktop's mail composer with a new message. Addresses that begin
// with "-" or hold control characters are refused (False).
bool ComposeMail(const QStringList &recipients, const QString &subject, const QString &body,
                 const QStringList &attachments);

// A launcher: a desktop entry file that starts a program.
struct Launcher
{
    QString name;
    QString comment;
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QString icon; // a file or a theme icon name; empty for none
};

// The text of a desktop entry for the launcher. Every value is escaped, so no
// text can add a key or a line; arguments are quoted as the Exec key wants.
QString DesktopEntryText(const Launcher &launcher);
// Writes the launcher file, replacing what the file held. False when it cannot be written.
bool WriteLauncher(const QString &fileName, const Launcher &launcher);

// Whether the text can be a file extension here: 1 to 10 letters or digits, no dot.
bool IsFileExtension(const QString &extension);

// Makes the desktop open files with the extension in the program: a MIME type
// of its own below the user's data folder (mime/packages/) and a desktop
// entry for the program (applications/), then the MIME cache is rebuilt.
// False for an extension IsFileExtension refuses or when a step fails.
bool RegisterFileType(const QString &extension, const QString &typeName, const QString &program,
                      const QString &icon);
// The MIME type RegisterFileType gives the extension ("application/x-zq-" + the
// extension in lower case).
QString FileTypeMimeName(const QString &extension);

} // namespace zq::os
