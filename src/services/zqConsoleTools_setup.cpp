// What service programs do around their start: parameters with an ini fallback, the console
// defaults and title, named mutexes and the up-time.

#include "services/zqConsoleTools.h"

#include "platform/os/NamedMutex.h"
#include "platform/os/Process.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"
#include "services/Logging.h"
#include "system/zqRegistry.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>

#include <cerrno>
#include <cmath>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

bool TzqConsoleTools::GetStartParameters(const QString &Name, TStringList &Values, const QByteArray &Prefix)
{
    try {
        // An exception ends up as a warning in the log instead of stopping the program's start;
        // Values then holds whatever was added before it.
        GetStartParams(Name, Values, Prefix);
    } catch (const Exception &e) {
        qCWarning(lcServices) << "start parameters" << Name << "unreadable:" << e.Message;
    }
    return true;
}

Variant TzqConsoleTools::ReadStartParameter(const QString &Name, const Variant &Default,
                                            const QByteArray &ParamPrefix,
                                            const QByteArray &ParamValueSeparator, const QString &IniFile,
                                            QString &Message)
{
    // The command line goes before the ini file, and the ini file before Default. Starting from
    // Default means that a missing source or a conversion that throws still returns a usable
    // value.
    Variant result = Default;
    // Emptied at the start, so text in Message after the call means that this very read threw.
    Message.clear();
    try {
        const QString key = AnsiUpperCase(QString::fromLatin1(ParamPrefix) + Name);
        const QString separator = QString::fromLatin1(ParamValueSeparator);
        const QStringList arguments = StartArguments();
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            // The separator may be longer than one character: with ":=" the argument "/port:=80"
            // splits at 5 and its value starts at 7. An empty separator matches no argument, which
            // leaves the ini file and Default.
            const qsizetype at = separator.isEmpty() ? -1 : arguments[i].indexOf(separator);
            // Without a separator the name part is empty (a copy of no characters).
            if (at < 0 || AnsiUpperCase(arguments[i].left(at)) != key)
                continue;
            // The first match decides, and its text is converted to the type of Default; the ini
            // file is not opened then.
            result = TzqTypes::StrToVarExt(arguments[i].mid(at + separator.size()), VarType(Default));
            return result;
        }
        if (IniFile.isEmpty() || !QFileInfo(IniFile).isFile())
            return result;
        const TIniFile ini(IniFile);
        const QString section = QStringLiteral("Parameters");
        // The ini entry carries the bare Name, without ParamPrefix. Testing for it first lets a
        // missing entry return Default unconverted, with its own variant type.
        if (!ini.ValueExists(section, Name))
            return result;
        // The type of Default picks the reader. The integer types share ReadInteger, and a type
        // not listed here is read as text.
        switch (VarType(Default)) {
        case varBoolean:
            result = Variant(ini.ReadBool(section, Name, TzqTypes::VarToBoolean(Default)));
            break;
        case varSmallint:
        case varInteger:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
            result = Variant(ini.ReadInteger(section, Name, TzqTypes::VarToInteger(Default)));
            break;
        default:
            result = Variant(ini.ReadString(section, Name, TzqTypes::VarToStr(Default)));
            break;
        }
    } catch (const Exception &e) {
        qCWarning(lcServices) << "start parameter" << Name << "unreadable:" << e.Message;
        Message = e.Message;
    }
    return result;
}

bool TzqConsoleTools::RegisterConsoleSettings()
{
    QString program = os::RunningProgramPath();
    program.replace(u'\\', u'_');
    program.replace(u'/', u'_'); // one key, not a key per folder
    // The backslash separates registry keys, so it may stand only after "Console": "/opt/zq/srv"
    // becomes the single key "_opt_zq_srv" below it.
    const QString key = QStringLiteral("Console\\") + program;
    struct Setting
    {
        const char *name;
        Variant value;
    };
    const Setting settings[] = {
        {"FaceName", Variant(QStringLiteral("Consolas"))},
        {"CodePage", Variant(qint32(65001))},
        {"FontSize", Variant(qint32(917510))},
        {"HistoryNoDup", Variant(qint32(1))},
        {"ScreenBufferSize", Variant(qint32(65536150))},
        {"ScreenColors", Variant(qint32(15))},
        {"WindowSize", Variant(qint32(2162838))},
    };
    // Stops at the first value that cannot be written; those before it stay in the registry.
    for (const Setting &s : settings)
        if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QString::fromLatin1(s.name), s.value)) {
            qCWarning(lcServices) << "cannot write the console setting" << s.name;
            return false;
        }
    return true;
}

bool TzqConsoleTools::WriteConsoleTitle(int OutputHandle, const QString &ServerName, qint32 InstanceId)
{
    // A redirected output gets nothing, so no escape sequence lands in a file or pipe.
    if (::isatty(OutputHandle) != 1)
        return false;
    QString title = ServerName;
    // Instance 3 of "Server" shows as "Server (instance id 3)"; zero and negative ids add nothing.
    if (InstanceId > 0)
        title += QStringLiteral(" (instance id ") + IntToStr(InstanceId) + u')';
    // A control character would end the title and let the rest act on the terminal.
    title.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    // ESC ]0; starts the title and BEL ends it. They are added after the filter above, which would
    // remove them as control characters.
    const QByteArray bytes = "\x1b]0;" + title.toUtf8() + '\x07';
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(OutputHandle, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of no bytes counts as a failure as well, otherwise the loop could spin without
        // progress.
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

quint32 TzqConsoleTools::UpTimeSeconds(TDateTime StartDate, TDateTime Now)
{
    // Dates count in days, hence the 86400 seconds. The small addition makes up for rounding in
    // the doubles: ten seconds may come out as 9.9999999, which floor would turn into 9. The order
    // of the two dates does not matter.
    const double seconds = std::floor(std::abs(double(Now) - double(StartDate)) * 86400.0 + 1e-6);
    // Less than a second still gives 1, so the result is never zero and can be divided by. The
    // upper bound keeps the conversion to 32 bits within range.
    return quint32(qBound(1.0, seconds, 4294967295.0));
}

// ---- Named mutexes ----

bool TzqConsoleTools::IsMutexActive(const QString &MutexName)
{
    return os::NamedMutexExists(MutexName);
}

bool TzqConsoleTools::RegisterMutex(const QString &MutexName)
{
    return os::CreateNamedMutex(MutexName);
}

bool TzqConsoleTools::WaitForMutex(const QString &MutexName, qint32 Wait)
{
    switch (os::WaitForNamedMutex(MutexName, Wait)) {
    case os::MutexWaitResult::NoSuchMutex:
    // A mutex that does not exist leaves nothing to wait for and answers true like an acquired
    // one, so true alone does not prove that the caller holds it.
    case os::MutexWaitResult::Acquired:
        return true;
    case os::MutexWaitResult::TimedOut:
        qCWarning(lcServices) << "timed out after" << Wait << "ms waiting for the mutex" << MutexName;
        return false;
    // Answers false like a timeout, but without a warning in the log.
    case os::MutexWaitResult::Failed:
        break;
    }
    return false;
}

bool TzqConsoleTools::CloseMutex(const QString &MutexName)
{
    return os::ReleaseNamedMutex(MutexName);
}

} // namespace zq
