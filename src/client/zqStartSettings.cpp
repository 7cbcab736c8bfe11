// Start-up settings that safety bounds: compiler threads, the start password, where the
// remote-query client may send the session's credentials, and secrets as logs show them.

#include "client/zqStartSettings.h"
#include "client/Logging.h"
#include "client/zqCoreHelpers.h"

#include "services/zqConsoleTools.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The first line of a password source, without its line end.
QString firstLine(const QByteArray &bytes)
{
    // Cuts at the first line feed and then drops one carriage return, so "abc\r\nxyz" gives "abc".
    // Blanks at either end stay part of the password.
    QByteArray line = bytes;
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// A password file is taken only when it is a plain file of this user that nobody else may read
// or write.
bool privateFile(const QString &path, QString &why)
{
    struct stat st
    {
    };
    // stat follows a symbolic link, so type, owner and mode are judged on the file it points to.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        why = QStringLiteral("missing");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = QStringLiteral("no plain file");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = QStringLiteral("owned by another user");
        return false;
    }
    // One group or other bit is enough to refuse the file: 0600 and 0400 pass, 0640 and 0604 do
    // not.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        why = QStringLiteral("readable by others (mode must be 0600)");
        return false;
    }
    return true;
}

} // namespace

qint32 TzqStartSettings::ThreadCount(const Variant &MaxThreadsValue, qint32 Processors)
{
    qint64 n = 0;
    // With the value absent, 2 processors give 5 threads and 8 give min(11, 7) = 7.
    if (!MaxThreadsValue.isEmpty())
        n = settingNumber(MaxThreadsValue, 10, QStringLiteral("MaxThreads"));
    else
        n = std::min<qint64>(qint64(Processors) + 3, 7);
    if (n > kMaxCompilerThreads)
        qCWarning(lcClient) << "setting MaxThreads" << n << "limited to" << kMaxCompilerThreads;
    // A set value of 2 is raised to 4 without a word, and 100 falls to 64 after the warning. The
    // clamp runs in 64 bits, so the narrowing cannot overflow.
    return qint32(std::clamp<qint64>(n, 4, kMaxCompilerThreads));
}

QString TzqStartSettings::ReadStartPassword(QIODevice *Stdin)
{
    const QString given =
        TzqConsoleTools::GetStartParam(QStringLiteral("Password"), Variant(QString())).toString();
    // Tested before the warning below, which would otherwise take the dash for a password. An
    // empty line returns an empty password; the other sources are not tried.
    if (given == u"-") {
        // Declared out here because device may point to it until the line is read.
        QFile in;
        QIODevice *device = Stdin;
        if (!device) {
            if (!in.open(stdin, QIODevice::ReadOnly)) {
                qCWarning(lcClient) << "password: standard input cannot be read";
                return {};
            }
            device = &in;
        }
        return firstLine(device->readLine());
    }
    if (!given.isEmpty())
        qCWarning(lcClient) << "password: a password on the command line is ignored (others can read it);"
                            << "use --Password=-, --PasswordFile or ZQ_PASSWORD";
    const QString file =
        TzqConsoleTools::GetStartParam(QStringLiteral("PasswordFile"), Variant(QString())).toString();
    if (!file.isEmpty()) {
        QString why;
        // A refused file ends the search with an empty password instead of falling through to
        // ZQ_PASSWORD.
        if (!privateFile(file, why)) {
            qCWarning(lcClient) << "password file" << file << "not used:" << why;
            return {};
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(lcClient) << "password file" << file << "cannot be read:" << f.errorString();
            return {};
        }
        return firstLine(f.readAll());
    }
    return qEnvironmentVariable("ZQ_PASSWORD");
}

bool TzqStartSettings::RemoteQueryMayGetCredentials(const QString &ServerUrl, const QString &RemoteQueryUrl)
{
    const QUrl server(ServerUrl.trimmed());
    const QUrl target(RemoteQueryUrl.trimmed());
    // All conditions must hold. Hosts are compared whole, so a subdomain of the server's host is
    // refused, and so is an address that carries a user name. An empty server host matches
    // nothing, as the target's host is not empty.
    return target.isValid() && target.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
           !target.host().isEmpty() && target.userInfo().isEmpty() &&
           target.host().compare(server.host(), Qt::CaseInsensitive) == 0;
}

QString TzqStartSettings::SecretTag(const QString &Secret)
{
    if (Secret.isEmpty())
        return QStringLiteral("(none)");
    // Eight hex digits are the first four bytes of the SHA-256. Equal secrets give equal tags, so
    // log lines can be matched.
    return u'#' + QString::fromLatin1(
                      QCryptographicHash::hash(Secret.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

} // namespace zq::dovra
