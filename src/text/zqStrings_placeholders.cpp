/*
 * Expands percent placeholders in a text into dates, times, ids and user or host names, and
 * supplies the endings for counted nouns. CheckDefaultPlaceHolders walks a fixed table row by row
 * and replaces across the whole text, so a value put in by one row is seen by the rows behind it.
 * Names the caller leaves empty come from GetSystemName, which asks the installed provider or,
 * without one, the environment and the host name. The provider is shared between threads; a mutex
 * guards the pointer to it but is not held while the provider runs.
 */
#include "text/zqStrings.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqDateTime.h"
#include "text/zqStrings_p.h"

#include <QtCore/QSysInfo>

#include <memory>
#include <mutex>

using namespace zq::rtl;

namespace zq {

using namespace text_p;

namespace {

// --- System names ---

std::mutex g_providerLock;
// Null until a provider is installed; read and written under g_providerLock.
std::shared_ptr<const TzqSystemNameProvider> g_provider;

// Answers before the system library has installed its provider.
QString defaultSystemName(TzqSystemName name)
{
    switch (name) {
    case TzqSystemName::UserName: {
        QString user = qEnvironmentVariable("USER").trimmed();
        return user.isEmpty() ? qEnvironmentVariable("LOGNAME").trimmed() : user;
    }
    case TzqSystemName::UserPrincipalName:
        return {};
    case TzqSystemName::ComputerName:
        // Cuts at the first dot: "pc7.lan" gives "pc7".
        return QSysInfo::machineHostName().section(u'.', 0, 0);
    case TzqSystemName::ComputerNameFullyQualified:
        break;
    }
    return QSysInfo::machineHostName();
}

// --- Placeholders ---

enum class Value : quint8 { Format, Quarter, Id, Guid, User, UserPrincipal, Host, HostFullyQualified };

// One row of the table. "%username" has to stand before "%user", or it would turn into the user's
// name followed by "name".
struct PlaceHolder
{
    QStringView name; // as written in lower case; also recognised all in upper case
    Value value;
    // Read for Value::Format rows only; the other rows leave it empty.
    QStringView format = {};
};

// In the order of replacement: a placeholder that begins with another one must come first.
constexpr PlaceHolder kPlaceHolders[] = {
    {u"%timestamp", Value::Format, u"yyyymmddhhnnsszzz"},
    {u"%date", Value::Format, u"ddddd"},
    {u"%longdate", Value::Format, u"dddddd"},
    {u"%shortdate", Value::Format, u"ddddd"},
    {u"%time", Value::Format, u"tt"},
    {u"%shorttime", Value::Format, u"t"},
    {u"%longtime", Value::Format, u"tt"},
    {u"%day", Value::Format, u"dddd"},
    {u"%month", Value::Format, u"mmmm"},
    {u"%year", Value::Format, u"yyyy"},
    {u"%dayname", Value::Format, u"dddd"},
    {u"%hour", Value::Format, u"hh"},
    {u"%minute", Value::Format, u"nn"},
    {u"%dddddd", Value::Format, u"dddddd"},
    {u"%ddddd", Value::Format, u"ddddd"},
    {u"%dddd", Value::Format, u"dddd"},
    {u"%ddd", Value::Format, u"ddd"},
    {u"%dd", Value::Format, u"dd"},
    {u"%d", Value::Format, u"d"},
    {u"%mmmm", Value::Format, u"mmmm"},
    {u"%mmm", Value::Format, u"mmm"},
    {u"%mm", Value::Format, u"mm"},
    {u"%m", Value::Format, u"m"},
    {u"%yyyy", Value::Format, u"yyyy"},
    {u"%yy", Value::Format, u"yy"},
    {u"%hh", Value::Format, u"hh"},
    {u"%nn", Value::Format, u"nn"},
    {u"%ss", Value::Format, u"ss"},
    {u"%zzz", Value::Format, u"zzz"},
    {u"%quarter", Value::Quarter},
    {u"%id", Value::Id},
    {u"%guid", Value::Guid},
    {u"%username", Value::User},
    {u"%userprincipal", Value::UserPrincipal},
    {u"%user", Value::User},
    {u"%computername", Value::Host},
    {u"%computer", Value::Host},
    {u"%hostdnsfullqualified", Value::HostFullyQualified},
    {u"%host", Value::Host},
};

// A value that stands in one part of a path: it can neither add a folder nor leave one.
QString pathSafe(QString value)
{
    // Single dots stay. "a/../b" first becomes "a_.._b", then "a____b".
    value.replace(u'/', u'_').replace(u'\\', u'_');
    return replaceAll(value, u"..", u"__");
}

} // namespace

void SetSystemNameProvider(TzqSystemNameProvider provider)
{
    // An empty function becomes a null pointer, which brings the default names back. The object is
    // built before the lock is taken, to keep the locked part short.
    auto installed = provider ? std::make_shared<const TzqSystemNameProvider>(std::move(provider)) : nullptr;
    const std::lock_guard lock(g_providerLock);
    g_provider = std::move(installed);
}

QString GetSystemName(TzqSystemName name)
{
    // This copy keeps the provider alive while it runs, even if another thread installs a new one
    // meanwhile. As the lock is released before the call, a provider may use these two functions
    // itself without a deadlock, but several threads can be inside it at once.
    std::shared_ptr<const TzqSystemNameProvider> provider;
    {
        const std::lock_guard lock(g_providerLock);
        provider = g_provider;
    }
    return provider ? (*provider)(name) : defaultSystemName(name);
}

QString TzqStrings::CheckDefaultPlaceHolders(const QString &Text, const QString &UserName,
                                             const QString &HostName, bool InPath)
{
    if (!Text.contains(u'%'))
        return Text;
    // Runs at most once per row, so two "%id" in one text get the same id. "%hh%nn" reads the
    // clock twice and can straddle a full hour, while "%timestamp" takes all its parts from one
    // reading.
    const auto valueOf = [&](const PlaceHolder &p) -> QString {
        switch (p.value) {
        case Value::Format:
            // Now is read anew for every placeholder.
            return FormatDateTime(p.format.toString(), Now());
        case Value::Quarter:
            return IntToStr(TzqDateTime::GetQuarter());
        case Value::Id:
            return TzqStrings::CreateId().toString();
        case Value::Guid:
            return QString::fromLatin1(TzqStrings::CreateGuidStr());
        case Value::User:
            return UserName.isEmpty() ? GetSystemName(TzqSystemName::UserName) : UserName;
        case Value::UserPrincipal:
            return GetSystemName(TzqSystemName::UserPrincipalName);
        case Value::Host:
            return HostName.isEmpty() ? GetSystemName(TzqSystemName::ComputerName) : HostName;
        case Value::HostFullyQualified:
            break;
        }
        return GetSystemName(TzqSystemName::ComputerNameFullyQualified);
    };

    QString text = Text;
    for (const PlaceHolder &p : kPlaceHolders) {
        // Values inserted so far are subject to the later rows, but only a "%" can start one.
        if (!text.contains(u'%'))
            break;
        // Lower-case spellings are first turned into the upper-case one, so one test and one value
        // serve both. A placeholder has no closing sign: "%max" is taken by the "%m" row and keeps
        // "ax" behind the month.
        const QString upper = UpperCase(p.name.toString());
        text = replaceAll(text, p.name, upper);
        // The value is only worked out when it is needed: the names may ask the system.
        if (!text.contains(upper))
            continue;
        const QString value = valueOf(p);
        // InPath changes the inserted value alone; separators already in Text stay.
        text = replaceAll(text, upper, InPath ? pathSafe(value) : value);
    }
    return text;
}

QByteArray TzqStrings::ShowPluralS(qint32 Count)
{
    // Zero and negative counts take the "s" too: "0 files", "1 file".
    return Count == 1 ? QByteArray() : QByteArrayLiteral("s");
}

QString TzqStrings::ShowPluralSW(qint32 Count)
{
    return Count == 1 ? QString() : QStringLiteral("s");
}

QByteArray TzqStrings::Sps(qint32 Count)
{
    return ShowPluralS(Count);
}

QString TzqStrings::SpsW(qint32 Count)
{
    return ShowPluralSW(Count);
}

QByteArray TzqStrings::ShowPluralStr(qint32 Count, const QByteArray &Str)
{
    // Str is the caller's own ending, such as "es" for "box"; a count of exactly 1 drops it.
    return Count == 1 ? QByteArray() : Str;
}

QString TzqStrings::ShowPluralStrW(qint32 Count, const QString &Str)
{
    return Count == 1 ? QString() : Str;
}

} // namespace zq
