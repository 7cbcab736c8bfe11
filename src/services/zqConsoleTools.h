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
