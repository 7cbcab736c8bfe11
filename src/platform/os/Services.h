#pragma once

// Services of the service manager (systemd units, through systemctl with an
// argument list) and ending the session or the system.

#include <QtCore/QString>

namespace zq::os {

// Service states, numbered as the system's tools report them to their callers.
enum ServiceStateCode : quint32 {
    ServiceStateUnknown = 0, // unknown service, or the state cannot be read
    ServiceStopped = 1,
    ServiceStartPending = 2,
    ServiceStopPending = 3,
    ServiceRunning = 4,
    ServiceContinuePending = 5,
    ServicePausePending = 6,
    ServicePaused = 7,
};

// Whether the text can name a service here: not empty, at most 256
// characters, no control character, not beginning with "-".
bool IsServiceName(const QString &service);

// The state of the service on this computer; ServiceStateUnknown when the
// name is no service name, the unit does not exist or the manager cannot be asked.
quint32 ServiceState(const QString &service);
// Asks the service manager to start or stop the service and waits for its
// answer; never asks for a password on the terminal. True when it agreed.
bool StartService(const QString &service);
bool StopService(const QString &service);

enum class SessionEnd { Halt, PowerOff, Reboot, LogOff };

// Asks the service manager to halt, power off or restart the system, or the
// log-in manager to end the caller's session (XDG_SESSION_ID). Force ignores
// programs that hold the shut-down back. True when the request was accepted.
bool EndSession(SessionEnd what, bool force);

} // namespace zq::os
