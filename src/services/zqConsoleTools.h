#pragma once

#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

// The logger class of the system. Its class functions read the program's start
// parameters ("--Name=Value", names without regard to case), build parameter
// strings for programs the system starts, and poll and clear the console.
// The logger object itself (queue, log thread, targets) is declared with the
// object members of this class.
class TzqConsoleTools
{
public:
    // ---- Start parameters and console (class functions, any thread) ----

    // Index 0: the full path of the running executable; 1..N: the parameters;
    // an empty text beyond the last one.
    static QString ParamStrW(qint32 Index);
    // The value of the first parameter Prefix + Name + "=" (as text), or Default.
    static rtl::Variant GetStartParam(const QString &Name, const rtl::Variant &Default,
                                      const QByteArray &Prefix = "--");
    // The value converted to ResultType by the storage-text reading; varNull (1)
    // means the type of Default. Default when no parameter matches.
    static rtl::Variant GetStartParamEx(const QString &Name, const rtl::Variant &Default,
                                        const QByteArray &Prefix, quint16 ResultType);
    // Values is emptied and receives every matching value in command-line order; True.
    static bool GetStartParams(const QString &Name, rtl::TStrings &Values, const QByteArray &Prefix = "--");
    // True when the only parameter is "/?", "-?" or "--?".
    static bool GetHelpStartParamState();
    // Each item as a double quote, Prefix, the item, a double quote, joined by blanks.
    static QString BuildParamString(const QStringList &Params, const QByteArray &Prefix = "--");
    // The executable's full path and the parameters, joined with single blanks.
    static QString GetOwnCommandLine();

    // ---- Ini parameters, console settings and named mutexes ----
    // They need no state of the logger object, so they are class functions: a caller may write
    // Console.IsMutexActive(Name) as well as TzqConsoleTools::IsMutexActive(Name).

    // As GetStartParams, but an exception is logged instead of raised; True.
    static bool GetStartParameters(const QString &Name, rtl::TStringList &Values,
                                   const QByteArray &Prefix = "--");
    // The console defaults of this program (font, UTF-8 code page, buffer and window size) under
    // HKCU "Console\" + the program's full path with every separator turned into "_". False on failure.
    static bool RegisterConsoleSettings();
    // Named mutexes are lock files in the user's runtime folder (os::CreateNamedMutex), held
    // until CloseMutex or the end of the process. Each gives False on any failure.
    static bool IsMutexActive(const QString &MutexName);
    // False when the mutex exists already; else whether it could be taken.
    static bool RegisterMutex(const QString &MutexName);
    // True when no such mutex exists or it came free within Wait milliseconds; a time-out is
    // False (and logged), as is a failed wait.
    static bool WaitForMutex(const QString &MutexName, qint32 Wait);
    // Gives back a mutex this process holds: True; False when it holds none of that name.
    static bool CloseMutex(const QString &MutexName);

    // The work of the object operations that read the logger's fields; each object form is a
    // one-line call (hook for the logger object):
    //   GetStartParameter(Name, Default, ParamPrefix = "--", ParamValueSeparator = "=")
    //     -> ReadStartParameter(..., DefaultStartParamIni, Message)
    //   SetConsoleTitle() -> WriteConsoleTitle(StdOutputHandle, ServerName, InstanceId)
    //   GetServiceUpTime() -> UpTimeSeconds(StartDate, Now())
    //
    // The first parameter whose name part (before the first separator, upper-cased) equals
    // ParamPrefix + Name upper-cased, converted to Default's type; else the value of Name in
    // section [Parameters] of IniFile (when it exists) read by Default's type; else Default. An
    // exception leaves its text in Message (emptied first) and gives what was found so far.
    static rtl::Variant ReadStartParameter(const QString &Name, const rtl::Variant &Default,
                                           const QByteArray &ParamPrefix,
                                           const QByteArray &ParamValueSeparator, const QString &IniFile,
                                           QString &Message);
    // Sets the title of the terminal on OutputHandle to ServerName, followed by
    // " (instance id " + InstanceId + ")" when InstanceId is above 0; control characters are
    // left out. False when the handle is no terminal or the write fails.
    static bool WriteConsoleTitle(int OutputHandle, const QString &ServerName, qint32 InstanceId);
    // Whole seconds between the two times, at least 1.
    static quint32 UpTimeSeconds(rtl::TDateTime StartDate, rtl::TDateTime Now);

    // Consumes one pending console input event; True when it was a key press.
    static bool KeyPressed();
    // Polls every 500 ms until a key is pressed or more than WaitSeconds have
    // passed (WaitSeconds <= 0: only a key ends it). Always True.
    static bool WaitForKeypressed(qint32 WaitSeconds);
    // Clears the console screen and puts the cursor top left; False on failure.
    static bool ClsConsole();

    // ---- The command line the functions above read ----

    // The process's arguments (program first), QCoreApplication::arguments()
    // unless replaced. Tests and embedding programs set their own.
    static QStringList StartArguments();
    static void SetStartArguments(const QStringList &Arguments);
    static void ResetStartArguments();
    // Splits a command line text into tokens: runs of characters with codes 32
    // and below outside double quotes separate; each double quote toggles the
    // quoted state and is removed.
    static QStringList SplitCommandLine(const QString &CommandLine);
};

} // namespace zq
