#pragma once

// Programs started with argument lists (never through a shell) and the process
// table of /proc.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace zq::os {

// Splits a command line into arguments: outside double quotes every character
// with code 32 or below separates arguments, a double quote switches quoting
// on or off and is dropped. Nothing else is special, so no text can run a
// second command.
QStringList SplitCommandLine(const QString &commandLine);

struct StartInfo
{
    QString program; // a path, or a name looked up in PATH
    QStringList arguments;
    QString workingDirectory; // empty: the caller's current folder
    int niceness = 0;         // 0 normal; positive values run it with lower priority
};

// Starts a program that runs on its own (it outlives the caller and never
// becomes a zombie of it). Its standard channels go to /dev/null, as a program
// with a console of its own would not write into the caller's. pid receives
// its process id (0 when it did not start). False when it could not start.
bool StartDetached(const StartInfo &info, qint64 *pid = nullptr);

// Starts a program and waits for its end; idle (when set) runs between waits
// of at most 50 ms, so the calling thread can handle its events meanwhile.
// The exit code, 128 + the signal's number for a program ended by a signal;
// nothing when the program could not be started. When the calling thread's
// work asks waits to give up (rtl::InterruptionRequested, polled as often),
// the program is ended and the answer is nothing as well.
std::optional<quint32> RunAndWait(const StartInfo &info, const std::function<void()> &idle = {});

// Runs a helper program to its end and hands back what it wrote on standard
// output (at most a megabyte). Nothing when it could not be started or was
// ended as RunAndWait says.
std::optional<quint32> RunAndCapture(const StartInfo &info, QByteArray *output);

// ---- The running program ----

// The full path of the running program's file (/proc/self/exe, links resolved).
QString RunningProgramPath();
// Whether the file is the running program's file.
bool IsRunningProgram(const QString &fileName);

// ---- The process table ----

struct ProcessInfo
{
    qint64 pid = 0;
    quint32 uid = 0; // real user id
    // The program file: the target of /proc/<pid>/exe where it can be read,
    // else the first word of the command line, else the kernel's short name.
    QString programPath;
};

// Every process of the system (all users), without zombies, which have ended.
QList<ProcessInfo> RunningProcesses();
// The process with that id; nothing for 0, a thread id, a zombie or an unknown id.
std::optional<ProcessInfo> FindProcess(qint64 pid);
// The real user id of this process.
quint32 OwnUserId();
// Ends the process at once (SIGKILL), but only when it belongs to the calling
// user: a process of another user is never touched, also not when the caller
// has the right to. False when it was refused or failed.
bool KillOwnProcess(qint64 pid);

} // namespace zq::os
