// Qt's logging categories into a logger: the libraries' warnings land in the log files.

#include "platform/os/Process.h"
#include "services/zqConsoleTools.h"
#include "services/zqConsoleTools_p.h"
#include "services/zqTalvo.h"

#include <QtCore/QFileInfo>

#include <mutex>

namespace zq {

namespace {

// Held by messageHandler during the whole Log call, so forgetMessageTarget waits for a running
// call before its logger can go away.
std::mutex g_targetLock;
TzqConsoleTools *g_target = nullptr;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;
// Per thread, so one thread busy logging does not divert the messages of the others.
thread_local bool t_inHandler = false;

TzqLogInfoType typeOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return zqLog_Debug;
    case QtInfoMsg:
        return zqLog_Info;
    case QtWarningMsg:
        return zqLog_Warning;
    case QtCriticalMsg:
        return zqLog_Error;
    case QtFatalMsg:
        return zqLog_Critical;
    }
    return zqLog_Unknown;
}

void forward(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Nothing is saved before the first install or after a removal; Qt's own output function then
    // takes the message.
    if (g_previous)
        g_previous(type, context, message);
    else
        qt_message_output(type, context, message);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A log thread's own messages and messages raised while logging one go the old way,
    // so a logger never feeds itself.
    if (t_inHandler || services_p::onLogThread()) {
        forward(type, context, message);
        return;
    }
    // Set before the lock is taken: a Qt message raised inside Log comes back on this thread and
    // would otherwise wait forever for the mutex it already holds.
    t_inHandler = true;
    {
        std::lock_guard lock(g_targetLock);
        if (g_target) {
            const QLatin1String category(context.category ? context.category : "default");
            QString text = message;
            // Only named categories are shown: "timeout" from "qt.network" becomes "qt.network:
            // timeout".
            if (category != QLatin1String("default"))
                text = QString(category) + QStringLiteral(": ") + message;
            g_target->Log(typeOf(type), text);
        }
    }
    t_inHandler = false;
    // Without a logger, and for the message that ends the program, the old way as well.
    std::unique_lock lock(g_targetLock);
    // Only the answer is taken under the lock. A message raised by the previous handler may enter
    // messageHandler again, which needs the mutex free.
    const bool hasTarget = g_target != nullptr;
    lock.unlock();
    if (!hasTarget || type == QtFatalMsg)
        forward(type, context, message);
}

} // namespace

void TzqConsoleTools::InstallMessageHandler()
{
    std::lock_guard lock(g_targetLock);
    g_target = this;
    // A later logger only replaces the target. Installing twice would save messageHandler as its
    // own predecessor, and forward would call it without end.
    if (!g_installed) {
        g_previous = qInstallMessageHandler(messageHandler);
        g_installed = true;
    }
}

void TzqConsoleTools::RemoveMessageHandler()
{
    std::lock_guard lock(g_targetLock);
    // Skipped when nothing was installed, so a handler set by other code stays in place.
    if (g_installed)
        qInstallMessageHandler(g_previous);
    g_installed = false;
    g_previous = nullptr;
    g_target = nullptr;
}

namespace services_p {

void forgetMessageTarget(TzqConsoleTools *logger)
{
    bool wasTarget = false;
    {
        std::lock_guard lock(g_targetLock);
        wasTarget = g_target == logger;
    }
    // Called after the guard's scope has closed, because RemoveMessageHandler locks the same
    // non-recursive mutex.
    if (wasTarget)
        TzqConsoleTools::RemoveMessageHandler();
}

InstallationDefaults installationDefaults()
{
    InstallationDefaults defaults;
    // Only the last suffix is cut: "srv.x64.bin" gives "srv.x64".
    defaults.ExecutableBaseName = QFileInfo(os::RunningProgramPath()).completeBaseName();
    defaults.ProgramTechName = TzqTalvo::GetProgramTechName();
    defaults.ProgramName = TzqTalvo::GetProgramName();
    defaults.LogFolder = TzqTalvo::GetLogPath();
    defaults.DebugFolder = TzqTalvo::GetDebugPath();
    defaults.DevMode = TzqTalvo::IsDevModeActive();
    return defaults;
}

} // namespace services_p

} // namespace zq
