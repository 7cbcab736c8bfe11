#pragma once

// The workstation's start and end. Initialization runs before any window exists: it starts the
// libraries (zqSystemStartup), answers the help switch, makes the program single-instance, creates
// the translation and the one client core, finds the queue server, logs on and refuses outdated
// servers. The program block then makes the windows and runs the message loop; Finalization
// closes the session and frees the core.
//
// Threads: the GUI thread. Failure rule: Initialization shows every failure itself and answers
// false; the caller then ends the program. Finalization never raises: each step is guarded alone.

#include <QtCore/QString>

#include <memory>

namespace zq {

class TzqTranslationManager;
namespace zqTranslation {
class TzqTranslation;
}
namespace dovra {
class TzqDovraTools;
class TzqWindowHost;
} // namespace dovra

class TzqMainUnit
{
public:
    // WindowHost: every dialog of the start (not owned; it outlives the unit).
    explicit TzqMainUnit(dovra::TzqWindowHost *WindowHost);
    // Runs Finalization when it has not run.
    ~TzqMainUnit();
    TzqMainUnit(const TzqMainUnit &) = delete;
    TzqMainUnit &operator=(const TzqMainUnit &) = delete;

    // True: logged on and initialised, the program block runs. False: the program ends (what had to
    // be said was shown). Runs once; a second call answers false.
    [[nodiscard]] bool Initialization();
    void Finalization();

    dovra::TzqDovraTools *Core() const;
    TzqTranslationManager *TranslationManager() const;
    zqTranslation::TzqTranslation *Translation() const;

    // With the start parameter BuildLanguageDatabase, and the user's Yes, the texts of all windows
    // made so far go into the language file of the program folder ("ZQDOVRA", "EN"), overwriting
    // existing items with BLDO_Overwrite. True when the file was written; the program runs on
    // either way.
    static bool BuildLanguageDatabase(dovra::TzqWindowHost *WindowHost);
    // The single-instance mutex.
    static const QString MutexName;
    static const QString MinimumServerVersion;
    // The usage text of the help switch.
    static QString UsageText(const QString &ProgramFileName);
    static QString DevModeText();
    // The start-up failure message in the brand-wide language ("DE" German, else English).
    static QString StartupFailureText(const QString &Language);
    // HKLM "ServerUrl", overridden by HKCU, overridden by the start parameter ServerUrl.
    static QString DetermineServerUrl();
    // Raises "Server version <v> is outdated." for a version older than the minimum; an empty or
    // unreadable version passes.
    static void CheckServerVersion(const QString &Version);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The whole program: Initialization, the windows, the message loop, Finalization. The exit code.
int RunProgram(int &argc, char **argv);

} // namespace zq
