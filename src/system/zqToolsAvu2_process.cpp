// Starting programs, the process table, services and ending the session: the
// process operations of TzqTools, on the os layer.

#include "system/zqToolsAvu2.h"

#include "platform/os/Desktop.h"
#include "platform/os/Process.h"
#include "platform/os/Services.h"
#include "platform/os/Shell.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/Logging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QUrl>

using namespace zq::rtl;

namespace zq {

namespace {

// Priority classes as the callers give them.
constexpr quint32 kIdlePriority = 0x40;
constexpr quint32 kBelowNormalPriority = 0x4000;
constexpr quint32 kAboveNormalPriority = 0x8000;
constexpr quint32 kHighPriority = 0x80;
constexpr quint32 kRealtimePriority = 0x100;

// Maps a priority class to a Unix niceness, where 19 yields most to others and -20 least. The
// classes are single bits, and the order of the tests decides when several are set: 0xC0 holds
// idle and high and gives 19. A value with none of these bits gives the normal 0.
int nicenessOf(quint32 priority)
{
    if (priority & kIdlePriority)
        return 19;
    if (priority & kBelowNormalPriority)
        return 10;
    if (priority & kRealtimePriority)
        return -20;
    if (priority & kHighPriority)
        return -10;
    if (priority & kAboveNormalPriority)
        return -5;
    return 0;
}

// Only params is split into arguments; program is taken whole, so a path with blanks stays in one
// piece.
os::StartInfo startInfo(const QString &program, const QString &params, const QString &workDirectory)
{
    os::StartInfo info;
    info.program = program;
    info.arguments = os::SplitCommandLine(params);
    info.workingDirectory = workDirectory;
    return info;
}

// The calling thread's events are handled while a started program runs.
void handleEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The file-name part of a program path; stored values may use "\" as well.
QString fileNamePart(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1);
}

// Whether a process runs the wanted program: its file name (upper-cased by fold) equals the
// wanted file name, or its whole path does.
template <typename Fold>
bool runsProgram(const os::ProcessInfo &process, const QString &wantedName, Fold fold)
{
    // Only the process side is folded here, so wantedName must already be folded by the same
    // function. Callers also strip its directory, so "/opt/a/tool" finds a "tool" running from any
    // directory.
    return fold(fileNamePart(process.programPath)) == wantedName || fold(process.programPath) == wantedName;
}

QString upperAnsi(const QString &s)
{
    return AnsiUpperCase(s);
}

// UpperCase takes 8-bit text as well as QString, so its bare name could not be deduced as the Fold
// argument; this wrapper settles on QString. KillProcess folds with it, ProcessExists with
// upperAnsi.
QString upperAscii(const QString &s)
{
    return UpperCase(s);
}

// An empty name means this computer, which StopService and StartService rely on when they pass
// QString(). Leading backslashes are dropped first, so "\\PC7" is compared as "PC7", ignoring
// case.
bool isLocalMachine(const QString &machine)
{
    QString name = machine.trimmed();
    while (name.startsWith(u'\\'))
        name.remove(0, 1);
    return name.isEmpty() || name == u"." || SameText(name, QStringLiteral("localhost")) ||
           name == u"127.0.0.1" || SameText(name, TzqTools::GetComputerName()) ||
           SameText(name, TzqTools::GetComputerNameEx(3));
}

// Polls the service state up to 120 times until it reaches goal or cannot be read; pauseAfter says
// whether a state is followed by a pause of 500 ms.
template <typename Pause> quint32 pollServiceState(const QString &service, quint32 goal, Pause pauseAfter)
{
    // The limit counts polls, not time: with a pause after each, 120 times 500 ms make about a
    // minute, during which the calling thread is blocked. The last state read is returned, so the
    // caller must still compare it with goal.
    quint32 state = 0;
    for (int poll = 0; poll < 120; ++poll) {
        state = TzqTools::GetServiceStatus(QString(), service);
        if (state == os::ServiceStateUnknown || state == goal)
            break;
        if (pauseAfter(state))
            QThread::msleep(500);
    }
    return state;
}

} // namespace

// --- Starting programs -------------------------------------------------------------

bool TzqTools::ExecAndWait(const QString &Filename, const QString &Params, quint16 WindowState,
                           quint32 &ExitCode, const QString &WorkDirectory)
{
    // Set first, so that ExitCode is defined even when the result is false. True only says that an
    // exit code was obtained; a program that ended with an error code gives true as well.
    ExitCode = 0;
    const std::optional<quint32> code =
        os::RunAndWait(startInfo(Filename, Params, WorkDirectory), handleEvents);
    if (!code)
        return false;
    ExitCode = *code;
    return true;
}

bool TzqTools::ExecAndWait(const QString &Filename, const QString &Params, quint16 WindowState,
                           const QString &WorkDirectory)
{
    quint32 exitCode = 0;
    return ExecAndWait(Filename, Params, WindowState, exitCode, WorkDirectory);
}

bool TzqTools::ExecProcess(const QString &Filename, const QString &Params, quint16 WindowState,
                           const QString &WorkDirectory)
{
    return os::StartDetached(startInfo(Filename, Params, WorkDirectory));
}

// ProcessHandle receives the process id, or 0 when the start failed. KillProcess takes this same
// value and treats 0 as no process.
bool TzqTools::ExecProcess(const QString &Filename, const QString &Params, quint32 Priority,
                           quint16 WindowState, quint64 &ProcessHandle, const QString &WorkDirectory)
{
    os::StartInfo info = startInfo(Filename, Params, WorkDirectory);
    info.niceness = nicenessOf(Priority);
    qint64 pid = 0;
    const bool started = os::StartDetached(info, &pid);
    ProcessHandle = started ? quint64(pid) : 0;
    return started;
}

bool TzqTools::ExecProcess(const QString &CmdLine, quint16 WindowState)
{
    QStringList arguments = os::SplitCommandLine(CmdLine);
    // An empty command line has no first word to take as the program.
    if (arguments.isEmpty())
        return false;
    os::StartInfo info;
    info.program = arguments.takeFirst();
    info.arguments = arguments;
    return os::StartDetached(info);
}

// Tries in turn: a web address if IsUrl is set, a program to start, then a file or address for the
// desktop. With Check the text is split at its first blank, "tool -v" into "tool" and "-v";
// without it the whole text is the file name, blanks included.
bool TzqTools::ShellExecute(const QString &ShellCommand, quint16 ShowCmd, bool IsUrl, bool Check)
{
    const QString command = Trim(ShellCommand);
    if (command.isEmpty())
        return false;
    QString file = command;
    QString params;
    const qsizetype blank = command.indexOf(u' ');
    if (Check && blank >= 0) {
        file = command.left(blank);
        params = command.mid(blank + 1);
    }
    if (IsUrl) {
        // Only web addresses: a check anywhere in the text would let a local file or another
        // scheme through ("file:///x?http://").
        const QString lower = AnsiLowerCase(file);
        if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
            throw Exception(QStringLiteral("invalid url"));
        return os::OpenWithDesktop(file);
    }
    // A program is started; anything else goes to the desktop's program for it.
    const QFileInfo info(file);
    QString program;
    // Directories usually carry the executable bit too, so isFile keeps them for the desktop. A
    // bare name that does not exist here is looked up in the search path; one containing "/" is
    // not.
    if (info.isFile() && info.isExecutable())
        program = info.absoluteFilePath();
    else if (!file.contains(u'/') && !info.exists())
        program = QStandardPaths::findExecutable(file);
    if (!program.isEmpty())
        return os::StartDetached(startInfo(program, params, QString()));
    // A scheme of one letter is taken for a drive, so "c:/x" is no address while "mailto:" is.
    const bool address = QUrl(file, QUrl::StrictMode).scheme().size() > 1;
    if (!info.exists() && !address) {
        qCWarning(lcSystem) << "nothing to open for" << file;
        return false;
    }
    // The desktop call takes only the file, so parameters lead to a refusal instead of being
    // dropped silently.
    if (!params.isEmpty()) {
        qCWarning(lcSystem) << "the desktop opens" << file << "without parameters; not opened";
        return false;
    }
    return os::OpenWithDesktop(file);
}

// --- Processes ---------------------------------------------------------------------

bool TzqTools::ProcessExists(const QString &ExeFileName)
{
    const QString wanted = upperAnsi(fileNamePart(ExeFileName));
    for (const os::ProcessInfo &process : os::RunningProcesses())
        if (runsProgram(process, wanted, upperAnsi))
            return true;
    return false;
}

bool TzqTools::ProcessExists(quint32 PID)
{
    return PID != 0 && os::FindProcess(PID).has_value();
}

bool TzqTools::ProcessExists(quint32 PID, const QString &ExeFileName)
{
    if (PID == 0)
        return false;
    // The system may give an ended process's id to a new one, so the program name is compared as
    // well.
    const std::optional<os::ProcessInfo> process = os::FindProcess(PID);
    return process && runsProgram(*process, upperAnsi(fileNamePart(ExeFileName)), upperAnsi);
}

bool TzqTools::KillProcess(const QString &ExeFileName)
{
    const QString wanted = upperAscii(fileNamePart(ExeFileName));
    const quint32 ownUser = os::OwnUserId();
    bool result = false;
    for (const os::ProcessInfo &process : os::RunningProcesses()) {
        if (!runsProgram(process, wanted, upperAscii))
            continue;
        // Processes of other users are logged and passed over; they neither end the search nor
        // change the result.
        if (process.uid != ownUser) {
            qCInfo(lcSystem) << "process" << process.pid << "of" << process.programPath
                             << "belongs to another user; left running";
            continue;
        }
        result = os::KillOwnProcess(process.pid);
    }
    return result;
}

bool TzqTools::KillProcess(quint64 ProcessHandle)
{
    // The handle is a process id here; 0 is refused before the os layer is asked.
    return ProcessHandle != 0 && os::KillOwnProcess(qint64(ProcessHandle));
}

bool TzqTools::RemoteCloseApplication(const QString &WindowCaption)
{
    return os::CurrentDesktop()->CloseWindowByCaption(WindowCaption);
}

// --- Services ----------------------------------------------------------------------

quint32 TzqTools::GetServiceStatus(const QString &Machine, const QString &Service)
{
    // Another computer gives the same answer as an unreadable service, so callers need to handle
    // just one case.
    if (!isLocalMachine(Machine)) {
        qCWarning(lcSystem) << "services of another computer cannot be asked:" << Machine;
        return os::ServiceStateUnknown;
    }
    return os::ServiceState(Service);
}

// A service whose state cannot be read is left alone. Otherwise success is judged by the state
// polled after the request, so a service that was already stopped gives true at the first poll.
bool TzqTools::StopService(const QString &Service)
{
    if (GetServiceStatus(QString(), Service) == os::ServiceStateUnknown)
        return false;
    os::StopService(Service);
    return pollServiceState(Service, os::ServiceStopped, [](quint32) { return true; }) == os::ServiceStopped;
}

bool TzqTools::StartService(const QString &Service)
{
    if (GetServiceStatus(QString(), Service) == os::ServiceStateUnknown)
        return false;
    os::StartService(Service);
    // A stopped service is asked again at once: the start may not have begun yet.
    return pollServiceState(Service, os::ServiceRunning,
                            [](quint32 state) { return state != os::ServiceStopped; }) == os::ServiceRunning;
}

// --- Ending the session ------------------------------------------------------------

bool TzqTools::SystemShutDown(bool QuickShutDown, bool Reboot, bool PowerOff, bool LogOff)
{
    // Halt remains when no flag is set. If several are, LogOff goes before Reboot and Reboot
    // before PowerOff: Reboot and PowerOff together restart the machine.
    os::SessionEnd what = os::SessionEnd::Halt;
    if (LogOff)
        what = os::SessionEnd::LogOff;
    else if (Reboot)
        what = os::SessionEnd::Reboot;
    else if (PowerOff)
        what = os::SessionEnd::PowerOff;
    return os::EndSession(what, QuickShutDown);
}

} // namespace zq
