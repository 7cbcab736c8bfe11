/*
 * Builds argument lists for xdg-open and xdg-email and writes desktop entries and MIME packages.
 * Opening and mailing start the tool detached and do not wait for it; showing a file asks the file
 * manager over D-Bus first and falls back to OpenWithDesktop. Launchers and file types share
 * entryText, which quotes and escapes the values, and writeFile, which replaces a file as a whole.
 */
#include "platform/os/Shell.h"

#include "platform/os/ExternalTools.h"
#include "platform/os/Logging.h"
#include "platform/os/Process.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamWriter>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace zq::os {

namespace {

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

// A string value of a desktop entry: backslash, line breaks and tabs escaped, so a value stays
// on its line.
QString escapeEntryValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    // Only a blank at index 0 becomes "\s": readers of desktop entries ignore blanks after the
    // "=", so it would be lost.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// One argument of the Exec key: quoted when it holds a reserved character, "%" doubled so it
// is no field code.
QString quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    // An empty argument is quoted too; without the quotes it would vanish from the command line
    // and the later ones would move up.
    bool quote = argument.isEmpty();
    for (QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    // "%" is doubled with and without quotes, while backslashes are added only inside them. The
    // argument 50% $x holds a blank, so it becomes "50%% \$x"; escapeEntryValue later doubles that
    // backslash in the file.
    for (QChar c : argument) {
        if (c == u'%')
            out += QStringLiteral("%%");
        else if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return quote ? u'"' + out + u'"' : out;
}

QString execLine(const QString &program, const QStringList &arguments)
{
    QStringList parts{quoteExecArgument(program)};
    for (const QString &argument : arguments)
        parts.append(quoteExecArgument(argument));
    return parts.join(u' ');
}

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit, so after
    // a failed write the old file is still whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcOs) << "cannot write" << fileName << ":" << file.errorString();
        return false;
    }
    return true;
}

// Blocks the calling thread for up to 5 seconds. False, for a missing bus or an error reply, makes
// ShowInFileManager open the folder instead.
bool showOverSessionBus(const QString &fileName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(fileName).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcOs) << "the file manager cannot show" << fileName << ":" << reply.errorMessage();
        return false;
    }
    return true;
}

// fieldCode ("%f": the file to open) follows the arguments unquoted.
QString entryText(const Launcher &launcher, const QString &fieldCode)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapeEntryValue(launcher.name) + u'\n';
    if (!launcher.comment.isEmpty())
        text += QStringLiteral("Comment=") + escapeEntryValue(launcher.comment) + u'\n';
    // Two layers apply in this order: execLine quotes for the Exec key, then escapeEntryValue
    // protects the backslashes this added. fieldCode is appended afterwards, since
    // quoteExecArgument would turn "%f" into "%%f", which is plain text.
    text += QStringLiteral("Exec=") + escapeEntryValue(execLine(launcher.program, launcher.arguments));
    if (!fieldCode.isEmpty())
        text += u' ' + fieldCode;
    text += u'\n';
    if (!launcher.workingDirectory.isEmpty())
        text += QStringLiteral("Path=") + escapeEntryValue(launcher.workingDirectory) + u'\n';
    if (!launcher.icon.isEmpty())
        text += QStringLiteral("Icon=") + escapeEntryValue(launcher.icon) + u'\n';
    return text;
}

} // namespace

bool OpenWithDesktop(const QString &fileOrUrl)
{
    QString target = fileOrUrl;
    const QUrl url(fileOrUrl, QUrl::StrictMode);
    // A text without a scheme, or with one of a single letter, is taken as a file, and so is one
    // that looks like an address but names an existing file. An absolute path starts with "/", so
    // a file "-a" in /tmp becomes "/tmp/-a" and passes the check below.
    if (url.scheme().size() < 2 || QFileInfo::exists(fileOrUrl))
        target = QFileInfo(fileOrUrl).absoluteFilePath(); // a file: never mistaken for an option
    if (target.isEmpty() || target.startsWith(u'-') || hasControlCharacter(target)) {
        qCWarning(lcOs) << "nothing the desktop could open:" << fileOrUrl;
        return false;
    }
    StartInfo info;
    info.program = ExternalToolProgram(ExternalTool::XdgOpen);
    info.arguments = QStringList{target};
    return StartDetached(info);
}

bool ShowInFileManager(const QString &fileName)
{
    const QFileInfo file(fileName);
    if (fileName.isEmpty() || !file.exists())
        return false;
    if (showOverSessionBus(file.absoluteFilePath()))
        return true;
    return OpenWithDesktop(file.isDir() ? file.absoluteFilePath() : file.absolutePath());
}

bool ComposeMail(const QStringList &recipients, const QString &subject, const QString &body,
                 const QStringList &attachments)
{
    // Options come first and the recipients last, as bare arguments, which is why a leading "-" is
    // refused for them. One refused recipient cancels the whole message before anything is
    // started.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body;
    for (const QString &attachment : attachments)
        arguments << QStringLiteral("--attach") << QFileInfo(attachment).absoluteFilePath();
    for (const QString &recipient : recipients) {
        if (recipient.isEmpty() || recipient.startsWith(u'-') || hasControlCharacter(recipient)) {
            qCWarning(lcOs) << "not a mail address:" << recipient;
            return false;
        }
        arguments << recipient;
    }
    StartInfo info;
    info.program = ExternalToolProgram(ExternalTool::XdgEmail);
    info.arguments = arguments;
    return StartDetached(info);
}

QString DesktopEntryText(const Launcher &launcher)
{
    return entryText(launcher, QString());
}

bool WriteLauncher(const QString &fileName, const Launcher &launcher)
{
    return writeFile(fileName, DesktopEntryText(launcher).toUtf8());
}

bool IsFileExtension(const QString &extension)
{
    if (extension.isEmpty() || extension.size() > 10)
        return false;
    // isLetterOrNumber also accepts letters beyond ASCII, hence the limit of 127. RegisterFileType
    // puts the extension unescaped into file names and the glob pattern, so no "/", "." or "*" may
    // get through.
    for (QChar c : extension)
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    return true;
}

QString FileTypeMimeName(const QString &extension)
{
    return QStringLiteral("application/x-zq-") + extension.toLower();
}

bool RegisterFileType(const QString &extension, const QString &typeName, const QString &program,
                      const QString &icon)
{
    if (!IsFileExtension(extension)) {
        qCWarning(lcOs) << "not a file extension:" << extension;
        return false;
    }
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString ext = extension.toLower();
    // For "ABC" the type is application/x-zq-abc, the pattern *.abc and the files are zq-abc.xml
    // and zq-abc_file.desktop. Registering the extension again replaces both files.
    const QString mimeName = FileTypeMimeName(extension);
    const QString packages = dataHome + QStringLiteral("/mime/packages");
    const QString applications = dataHome + QStringLiteral("/applications");
    if (!QDir().mkpath(packages) || !QDir().mkpath(applications)) {
        qCWarning(lcOs) << "cannot create the folders for file types below" << dataHome;
        return false;
    }

    QByteArray mimeXml;
    QXmlStreamWriter xml(&mimeXml);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("mime-info"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    xml.writeStartElement(QStringLiteral("mime-type"));
    xml.writeAttribute(QStringLiteral("type"), mimeName);
    xml.writeTextElement(QStringLiteral("comment"), typeName);
    xml.writeEmptyElement(QStringLiteral("glob"));
    xml.writeAttribute(QStringLiteral("pattern"), QStringLiteral("*.") + ext);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!writeFile(packages + QStringLiteral("/zq-") + ext + QStringLiteral(".xml"), mimeXml))
        return false;

    Launcher launcher;
    launcher.name = typeName;
    launcher.program = program;
    launcher.icon = icon;
    QString entry = entryText(launcher, QStringLiteral("%f"));
    // These keys still belong to the [Desktop Entry] group, the only one entryText writes.
    // NoDisplay keeps the entry out of menus while it can still open files.
    entry += QStringLiteral("MimeType=") + mimeName + QStringLiteral(";\nNoDisplay=true\n");
    if (!writeFile(applications + QStringLiteral("/zq-") + ext + QStringLiteral("_file.desktop"),
                   entry.toUtf8()))
        return false;

    // This runs last because the tool builds its cache from the packages folder, so the XML file
    // must be there already. When it fails, both files stay written although the answer is False.
    StartInfo update;
    update.program = ExternalToolProgram(ExternalTool::UpdateMimeDatabase);
    update.arguments = QStringList{dataHome + QStringLiteral("/mime")};
    const std::optional<quint32> code = RunAndWait(update);
    if (!code || *code != 0) {
        qCWarning(lcOs) << "the MIME cache below" << dataHome << "could not be rebuilt";
        return false;
    }
    return true;
}

} // namespace zq::os
