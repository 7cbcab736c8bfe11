// The services file and the hosts file: named ports and host addresses.

#include "system/zqToolsAvu2.h"

#include "platform/os/SystemFiles.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

using namespace zq::rtl;

namespace zq {

namespace {

// The lines of a text file as they are stored, without their line feeds; keepReturns keeps the
// carriage return of a CR LF line end.
QList<QByteArray> readLines(const QString &fileName, bool keepReturns = false)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("cannot read \"%1\": %2").arg(fileName, file.errorString()));
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    QList<QByteArray> lines = bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\n');
    for (QByteArray &line : lines)
        if (!keepReturns && line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// A value that becomes part of a line of a system file: a line break would add lines of its own.
bool breaksLine(const QString &value)
{
    return value.contains(u'\r') || value.contains(u'\n');
}

QString padRight(const QString &s, qsizetype width)
{
    return s.size() >= width ? s : s + QString(width - s.size(), u' ');
}

// The text before the first blank; empty when there is none.
QString firstWord(const QString &line)
{
    const qsizetype blank = line.indexOf(u' ');
    return blank < 0 ? QString() : line.left(blank);
}

} // namespace

qint32 TzqTools::GetServicesPort(const QString &Typ)
{
    const QString wanted = UpperCase(Typ);
    for (const QByteArray &raw : readLines(os::ServicesFilePath())) {
        QString line = AnsiToUnicode(raw);
        line = Trim(line.replace(u'\t', u' '));
        if (UpperCase(firstWord(line)) != wanted)
            continue;
        QString rest = Trim(line.mid(wanted.size()));
        const qsizetype slash = rest.indexOf(u'/');
        QString port = Trim(slash < 0 ? QString() : rest.left(slash));
        port.remove(u'%');
        if (port.isEmpty())
            return 0;
        qint32 number = 0;
        // A negative number is no port: it reads like any other text that is not one.
        return TryStrToInt(port, number) && number >= 0 ? number : -1;
    }
    return -1;
}

bool TzqTools::SetServiceSettings(const QString &Name, const QString &Port, const QString &ConnectionType,
                                  const QString &Comment)
{
    if (breaksLine(Name) || breaksLine(Port) || breaksLine(ConnectionType) || breaksLine(Comment)) {
        qCWarning(lcSystem) << "a services line cannot hold a line break; not written";
        return false;
    }
    const QString fileName = os::ServicesFilePath();
    try {
        QList<QByteArray> lines = readLines(fileName, true);
        // The new line ends as the file's lines do.
        const bool crlf = !lines.isEmpty() && lines.first().endsWith('\r');
        const QByteArray newLine =
            UnicodeToAnsi(padRight(Name, 18) + Port + u'/' + padRight(ConnectionType, 27) + u'#' + Comment) +
            (crlf ? "\r" : "");
        const QString wanted = AnsiUpperCase(Name);
        bool replaced = false;
        for (QByteArray &line : lines) {
            const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
            if (text.isEmpty())
                continue;
            if (AnsiUpperCase(Trim(firstWord(AnsiToUnicode(text)))) == wanted) {
                line = newLine;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.append(newLine);
        // Lines other than the new one keep their bytes; a failed write leaves the old file.
        QSaveFile file(fileName);
        file.setDirectWriteFallback(true);
        const QByteArray bytes = lines.join('\n') + '\n';
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            qCWarning(lcSystem) << "cannot write" << fileName << ":" << file.errorString();
            return false;
        }
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

bool TzqTools::GetHostSettings(const QString &Host, QString &Address)
{
    const QString wanted = AnsiUpperCase(Host);
    for (const QByteArray &raw : readLines(os::HostsFilePath())) {
        if (raw.isEmpty() || raw.startsWith('#'))
            continue;
        const QString line = AnsiToUnicode(raw);
        if (!AnsiUpperCase(line).contains(wanted))
            continue;
        Address = Trim(firstWord(line));
        return true;
    }
    return false;
}

bool TzqTools::SetHostSettings(const QString &Address, const QString &Host)
{
    if (breaksLine(Address) || breaksLine(Host)) {
        qCWarning(lcSystem) << "a hosts line cannot hold a line break; not written";
        return false;
    }
    const QString fileName = os::HostsFilePath();
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        qCWarning(lcSystem) << "cannot append to" << fileName << ":" << file.errorString();
        return false;
    }
    QByteArray bytes = UnicodeToAnsi(Address + QStringLiteral("  ") + Host) + '\n';
    // A last line without its line end would otherwise run on into the new one.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n")
        bytes.prepend('\n');
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcSystem) << "cannot append to" << fileName << ":" << file.errorString();
        return false;
    }
    return true;
}

} // namespace zq
