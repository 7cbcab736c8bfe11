/*
 * Answers questions about the machine and its user from the host name, the resolver file, the
 * account database and the environment, and adds helpers for ids, passwords, "Name=Value" lists
 * and version numbers. The numbered name formats are assembled from shared pieces: short host
 * name, DNS domain and the account entry of the effective user. The list lookups go through one
 * parser that works on 8-bit text.
 */
#include "system/zqToolsAvu2.h"
#include "system/zqToolsAvu2_p.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"
#include "system/zqRegistry.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSysInfo>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace zq::rtl;
using namespace zq::registry;

namespace zq {

namespace {

// Cuts the host name at its first dot: "pc7.lab.example" gives "pc7", a name without a dot comes
// back whole. dnsDomain cuts at the same dot, so the two halves join again into the full name.
QString shortHostName()
{
    const QString host = QSysInfo::machineHostName();
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    return dot < 0 ? host : host.left(dot);
}

// The DNS domain: the host name's own suffix, else the resolver's domain
// (or first search domain). Read from files only: no network query.
QString dnsDomain()
{
    const QString host = QSysInfo::machineHostName();
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        return host.mid(dot + 1);
    QFile resolv(QStringLiteral("/etc/resolv.conf"));
    if (!resolv.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // A "domain" line returns at once and so wins even over an earlier "search" line; the search
    // domain is only remembered until the file ends.
    QString search;
    while (!resolv.atEnd()) {
        const QList<QByteArray> words = resolv.readLine().simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "domain")
            return QString::fromUtf8(words[1]);
        if (words[0] == "search" && search.isEmpty())
            search = QString::fromUtf8(words[1]);
    }
    return search;
}

// The Name=Value items of a ";"-separated list, as 8-bit text.
struct ConfigItem
{
    QByteArray name;
    QByteArray value;
};

QList<ConfigItem> configItems(const QString &configString)
{
    QByteArray list = UnicodeToAnsi(configString);
    // The loop only yields text that stands before a ";", so the last item needs one too. An empty
    // list stays empty and gives no items.
    if (!list.isEmpty() && !list.endsWith(';'))
        list.append(';');
    QList<ConfigItem> items;
    qsizetype start = 0;
    for (qsizetype end = list.indexOf(';'); end >= 0; start = end + 1, end = list.indexOf(';', start)) {
        const QByteArray item = Trim(list.mid(start, end - start));
        // Only the first "=" splits, so "A=x=y" has the value "x=y". Without "=" the name is empty
        // and the whole text is the value.
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            items.append({QByteArray(), item});
        else
            items.append({item.left(eq), item.mid(eq + 1)});
    }
    return items;
}

// Builds a key whose text order follows the numbers: "1, 2, 10" becomes the parts 1, 2 and 10,
// each filled with leading zeros to ten characters. The dot appended at the end closes the last
// part for the loop.
QString normalisedVersion(QString version)
{
    version.remove(QLatin1Char(' '));
    version.replace(QLatin1Char(','), QLatin1Char('.'));
    version.append(QLatin1Char('.'));
    QString result;
    qsizetype start = 0;
    for (qsizetype dot = version.indexOf(QLatin1Char('.')); dot >= 0;
         start = dot + 1, dot = version.indexOf(QLatin1Char('.'), start))
        result += version.mid(start, dot - start).rightJustified(10, QLatin1Char('0'));
    return result;
}

} // namespace

namespace system_p {

bool AccountOfUid(quint32 Uid, QString &Name, QString &FullName)
{
    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings in pwd
    // point into buffer, so they are copied while it still exists.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd pwd{};
    passwd *result = nullptr;
    // An unknown id is reported as success with a null result, so both are checked. Name and
    // FullName stay untouched on failure.
    if (getpwuid_r(uid_t(Uid), &pwd, buffer.data(), buffer.size(), &result) != 0 || !result)
        return false;
    Name = QString::fromLocal8Bit(pwd.pw_name);
    // The comment field starts with the full name, then comma-separated extras.
    FullName = QString::fromLocal8Bit(pwd.pw_gecos ? pwd.pw_gecos : "").section(QLatin1Char(','), 0, 0);
    return true;
}

bool IsYesWord(const QString &Text)
{
    // Entries must be upper case, because the text is upper-cased before the comparison.
    static const char *const kYesWords[] = {"JA",      "YES",     "OK",    "1",    "X",    "TRUE",    "WAHR",
                                            "RICHTIG", "KORREKT", "RIGHT", "YAP",  "OUI",  "CORRECT", "JAU",
                                            "YO",      "JO",      "YEP",   "YEPP", "YAPP", "YUP"};
    const QString upper = UpperCaseStr(Text);
    for (const char *word : kYesWords)
        if (upper == QLatin1String(word))
            return true;
    return false;
}

} // namespace system_p

// --- Ids and passwords -------------------------------------------------------------

QByteArray TzqTools::CreateGuidStr()
{
    return TzqStrings::CreateGuidStr();
}

TIdType TzqTools::CreateId()
{
    return TzqStrings::CreateId();
}

// Each character first draws its class, then a character of that class, so classes are equally
// likely, not characters: without HighSec a given digit has the chance 1/30, a given letter 1/78.
// No class is sure to appear. A length of zero or less gives an empty result.
QByteArray TzqTools::GeneratePassword(qint32 PWLen, bool HighSec)
{
    static const char kSpecials[] = {'!', '%', '#', '$', '+', '?', '*'};
    QRandomGenerator *rng = QRandomGenerator::system();
    QByteArray result;
    if (PWLen <= 0)
        return result;
    result.reserve(PWLen);
    for (qint32 i = 0; i < PWLen; ++i) {
        switch (rng->bounded(HighSec ? 4 : 3)) {
        case 0:
            result.append(char('0' + rng->bounded(10)));
            break;
        case 1:
            result.append(char('A' + rng->bounded(26)));
            break;
        case 2:
            result.append(char('a' + rng->bounded(26)));
            break;
        default:
            result.append(kSpecials[rng->bounded(int(sizeof(kSpecials)))]);
            break;
        }
    }
    return result;
}

// --- Names -------------------------------------------------------------------------

QString TzqTools::GetComputerName()
{
    return shortHostName();
}

QString TzqTools::GetComputerNameEx(quint32 Format)
{
    // Format 8 passes this check and gives an empty string; only higher numbers throw.
    if (Format > 8)
        throw Exception(QStringLiteral("unknown format descriptor"));
    switch (Format) {
    case 0: // NetBIOS name
    case 1: // DNS host name
    case 4:
    case 5:
        return shortHostName();
    case 2: // DNS domain
    case 6:
        return dnsDomain();
    case 3: // fully qualified DNS name
    case 7: {
        const QString host = shortHostName();
        const QString domain = dnsDomain();
        return domain.isEmpty() ? host : host + QLatin1Char('.') + domain;
    }
    default: // 8 is no name format; the system rejects it
        return QString();
    }
}

QString TzqTools::GetUserName()
{
    QString name, fullName;
    // The effective user id counts, not the one that started the program. USER is read only when
    // no account is found.
    if (system_p::AccountOfUid(geteuid(), name, fullName))
        return Trim(name);
    return Trim(qEnvironmentVariable("USER"));
}

QString TzqTools::GetUserNameEx(quint32 Format)
{
    // The display name (format 3) is the only extended form this system keeps.
    QString name, fullName;
    // Without a full name, format 3 goes on to the switch and gives the login name.
    if (Format == 3 && system_p::AccountOfUid(geteuid(), name, fullName) && !Trim(fullName).isEmpty())
        return Trim(fullName);

    switch (Format) {
    case 0:
    case 3:
    case 7:
    case 9:
        return GetUserName();
    case 1:
    case 2:
    case 8:
    case 10:
    case 11:
        return UpperCaseStr(GetComputerName()) + QLatin1Char('\\') + GetUserName();
    case 6:
        return QString();
    default:
        throw Exception(QStringLiteral("invalid format type"));
    }
}

// --- Environment and parameter lists --------------------------------------------

QString TzqTools::GetEnvironmentString(const QString &EnvironmentStr)
{
    return qEnvironmentVariable(EnvironmentStr.toLocal8Bit().constData());
}

// An unset and an empty variable both give Default. varNull as ResultType stands for the type of
// Default.
Variant TzqTools::GetEnvironmentStringEx(const QString &EnvironmentStr, const Variant &Default,
                                         quint16 ResultType)
{
    const QString value = GetEnvironmentString(EnvironmentStr);
    if (value.isEmpty())
        return Default;
    return TzqTypes::StrToVarExt(value, ResultType == varNull ? TzqTypes::GetVarType(Default) : ResultType);
}

// The first match wins, ignoring case: "Port=1;PORT=2" asked for "port" gives "1". Default is for
// a missing name only; "Port=" gives an empty string.
QString TzqTools::GetConfigStringParameter(const QString &ConfigString, const QString &Parameter,
                                           const QString &Default)
{
    const QByteArray wanted = UpperCase(UnicodeToAnsi(Parameter));
    for (const ConfigItem &item : configItems(ConfigString))
        if (UpperCase(item.name) == wanted)
            return AnsiToUnicode(item.value);
    return Default;
}

// Appends to Values without clearing it, in list order; an empty Parameter takes the values of all
// items. The result is true even when nothing matched.
bool TzqTools::GetConfigStringParameters(const QString &ConfigString, const QString &Parameter,
                                         TStringList &Values)
{
    const QByteArray wanted = UpperCase(UnicodeToAnsi(Parameter));
    for (const ConfigItem &item : configItems(ConfigString))
        if (wanted.isEmpty() || UpperCase(item.name) == wanted)
            Values.Add(AnsiToUnicode(item.value));
    return true;
}

// Gives 0 for equal, 1 when Ver1 is higher, 2 when Ver2 is. "1.10" against "1.9" gives 1, as
// 0000000010 sorts after 0000000009. "1.2" ranks below "1.2.0", being only the start of its key.
qint32 TzqTools::CompareVersions(const QString &Ver1, const QString &Ver2)
{
    const int c = QString::compare(normalisedVersion(Ver1), normalisedVersion(Ver2), Qt::CaseSensitive);
    return c == 0 ? 0 : (c > 0 ? 1 : 2);
}

QString TzqTools::GetLastErrorMessage()
{
    // Taken first, since later calls may change errno; callers must likewise ask right after the
    // failure.
    const int code = errno;
    char buffer[512];
    // The GNU form returns the text, which may or may not live in the buffer.
    const char *text = strerror_r(code, buffer, sizeof(buffer));
    return Trim(QString::fromLocal8Bit(text));
}

// --- Desktop and version ------------------------------------------------------------

bool TzqTools::IsWindowsThemeActive()
{
    // An exception while reading or converting the value is logged and counts as "not active".
    try {
        const Variant value = TzqRegistry::GetValue(
            HKEY_CURRENT_USER, QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager"),
            QStringLiteral("ThemeActive"), Variant(QString()));
        return system_p::IsYesWord(VarToStr(value));
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

TzqWindowsVersion TzqTools::GetWindowsVersion()
{
    return zqWV_Unknown;
}

} // namespace zq
