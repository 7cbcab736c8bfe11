/*
 * Asks systemctl about units, has it start or stop them, and ends the session or the system
 * through loginctl or systemctl. A name is checked with IsServiceName before it becomes an
 * argument; then runTool starts the tool and waits for its end. ServiceState also reads what the
 * tool printed, while the requests for a change go by the exit code alone. No state is kept
 * between calls, so an answer comes from a fresh run of the tool.
 */
#include "platform/os/Services.h"

#include "platform/os/ExternalTools.h"
#include "platform/os/Logging.h"
#include "platform/os/Process.h"

namespace zq::os {

namespace {

std::optional<quint32> runTool(ExternalTool tool, const QStringList &arguments, QByteArray *output = nullptr)
{
    StartInfo info;
    info.program = ExternalToolProgram(tool);
    info.arguments = arguments;
    return output ? RunAndCapture(info, output) : RunAndWait(info);
}

bool toolSucceeded(ExternalTool tool, const QStringList &arguments)
{
    const std::optional<quint32> code = runTool(tool, arguments);
    if (code && *code == 0)
        return true;
    qCWarning(lcOs) << ExternalToolProgram(tool) << arguments << "failed"
                    << (code ? QStringLiteral("with exit code %1").arg(*code) : QStringLiteral("to start"));
    return false;
}

// Compares the name together with its "=", so a longer property name that begins alike does not
// match: "ActiveState=active" gives "active". A missing property gives an empty array, which
// ServiceState reports as unknown.
QByteArray propertyOf(const QByteArray &output, const QByteArray &name)
{
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1).trimmed();
    return QByteArray();
}

bool changeService(const char *verb, const QString &service)
{
    if (!IsServiceName(service)) {
        qCWarning(lcOs) << "not a service name:" << service;
        return false;
    }
    // The "--" ends the options, so what follows is read as a unit name.
    return toolSucceeded(
        ExternalTool::Systemctl,
        {QString::fromLatin1(verb), QStringLiteral("--no-ask-password"), QStringLiteral("--"), service});
}

} // namespace

bool IsServiceName(const QString &service)
{
    if (service.isEmpty() || service.size() > 256 || service.startsWith(u'-'))
        return false;
    for (QChar c : service)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

quint32 ServiceState(const QString &service)
{
    if (!IsServiceName(service))
        return ServiceStateUnknown;
    QByteArray output;
    const std::optional<quint32> code =
        runTool(ExternalTool::Systemctl,
                {QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                 QStringLiteral("--property=ActiveState"), QStringLiteral("--"), service},
                &output);
    if (!code || *code != 0)
        return ServiceStateUnknown;
    // systemctl show also exits with 0 for a unit that does not exist, so LoadState has to be
    // checked first; ActiveState alone would read "inactive" and pass for stopped. A masked unit
    // is not refused here and goes on to its ActiveState.
    const QByteArray load = propertyOf(output, "LoadState");
    if (load.isEmpty() || load == "not-found" || load == "error" || load == "bad-setting")
        return ServiceStateUnknown;
    const QByteArray active = propertyOf(output, "ActiveState");
    if (active == "active" || active == "reloading" || active == "refreshing")
        return ServiceRunning;
    if (active == "inactive" || active == "failed")
        return ServiceStopped;
    if (active == "activating")
        return ServiceStartPending;
    if (active == "deactivating" || active == "maintenance")
        return ServiceStopPending;
    return ServiceStateUnknown;
}

bool StartService(const QString &service)
{
    return changeService("start", service);
}

bool StopService(const QString &service)
{
    return changeService("stop", service);
}

bool EndSession(SessionEnd what, bool force)
{
    // The session id comes from the environment, so it passes the same check as a service name.
    // force has no effect on this branch.
    if (what == SessionEnd::LogOff) {
        const QString session = qEnvironmentVariable("XDG_SESSION_ID");
        if (session.isEmpty() || !IsServiceName(session)) {
            qCWarning(lcOs) << "this process belongs to no log-in session that could be ended";
            return false;
        }
        return toolSucceeded(ExternalTool::Loginctl,
                             {QStringLiteral("terminate-session"), QStringLiteral("--"), session});
    }
    QStringList arguments;
    switch (what) {
    case SessionEnd::Halt:
        arguments << QStringLiteral("halt");
        break;
    case SessionEnd::PowerOff:
        arguments << QStringLiteral("poweroff");
        break;
    // Only Reboot gets here, as LogOff has returned above.
    default:
        arguments << QStringLiteral("reboot");
        break;
    }
    arguments << QStringLiteral("--no-ask-password");
    if (force)
        arguments << QStringLiteral("--check-inhibitors=no");
    return toolSucceeded(ExternalTool::Systemctl, arguments);
}

} // namespace zq::os
