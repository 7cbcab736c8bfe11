#pragma once

// TzqScripter: one script engine with the system's language options and the whole script API,
// running the main block or one subroutine. With a manager and a script id it runs that stored
// script, compiling it once and loading the stored compiled code on every later run. A run whose
// application has the debug switch on is debugged remotely from the development studio.
//
// Threads: one scripter serves one thread at a time; the stored code is shared by every scripter of
// one manager (loading reads under the manager's ScriptLock, compiling writes). The debug command
// server and heartbeat run on threads of their own.
//
// Failures: "scripter engine not assigned", "invalid internal script id <n>"; compile and run
// errors of the engine reach the caller unchanged (scripter::EScriptError).

#include "platform/rtl/Variant.h"
#include "platform/scripter/Scripter.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq {

class TzqScriptManager;

// The language options every host gives its engines.
struct TzqScriptLanguageOptions
{
    bool PreventStackInit = true;
    bool OptionExplicit = false;
    // Scripts may declare functions of shared libraries, but only of those AllowedDlls lists.
    bool AllowDllCalls = true;
    // The shared libraries external declarations may name when AllowDllCalls is on: the
    // machine's "AllowedDlls" (entries separated by ";" or line breaks); none by default, so
    // library calls are off until the machine allows a library.
    QStringList AllowedDlls;
    bool ShortBooleanEval = true;

    // FastInit: the defaults of the four options; else each read from HKLM
    // "SOFTWARE\talvo\System\" with its default. The allow-list is always the machine's.
    static TzqScriptLanguageOptions Read(bool FastInit);
    void ApplyTo(scripter::Engine &Engine) const;
};

class TzqScripter
{
public:
    explicit TzqScripter(bool FastInit);
    ~TzqScripter();
    TzqScripter(const TzqScripter &) = delete;
    TzqScripter &operator=(const TzqScripter &) = delete;

    // Registers the whole script API on an engine: the standard libraries, the system's script
    // libraries and the system classes, each once.
    static void RegisterScriptApi(scripter::Engine &Engine);
    // The system classes made known with their public members: the tool classes (TzqTools,
    // TzqStrings, TzqFiles, TzqDateTime, TzqConversion, TzqImaging, TzqTalvo), TzqApproxStr,
    // TzqObjectContainer, TzqDataObject and the HTTP objects.
    static std::unique_ptr<scripter::Library> SystemClassesLibrary();

    QString ApplicationTag() const;
    // Stores the tag and makes its debug switch known (off) in the registry.
    void SetApplicationTag(const QString &Tag);
    qint32 ScriptId() const;
    // With a manager: raises "invalid internal script id <n>" outside its table.
    void SetScriptId(qint32 Id);
    QString SourceCode() const;
    void SetSourceCode(const QString &Source);
    scripter::Engine *Scripter() const;
    // Takes an engine the caller keeps (the own one is freed), applies the options and registers
    // the API on it.
    void SetScripter(scripter::Engine *Engine);
    bool PreCompiling() const;
    void SetPreCompiling(bool Value);
    // The studio's debug server: the address set, else the registry's "Url" (written with the
    // default when missing).
    QString DebugServerUrl();
    void SetDebugServerUrl(const QString &Url);
    // Milliseconds the last run took, without compiling or loading.
    quint32 RunTime() const;
    const TzqScriptLanguageOptions &Options() const;
    // The session id the debug server knows this scripter by.
    QString SessionId() const;

    rtl::Variant Execute();
    rtl::Variant ExecuteSubroutine(const QString &SubRoutine, bool SetInput, rtl::Variant &Input);
    rtl::Variant ExecuteSubroutine(const QString &SubRoutine, rtl::Variant &Input);
    rtl::Variant ExecuteSubroutine(const QString &SubRoutine);

    // Debugging (the studio's protocol).
    bool CheckDebugActive();
    void CloseDebugSession(bool Force, const QString &UserMessage);
    // The command server's port while one runs, else 0.
    qint32 ServerPort() const;

    // Not owned.
    TzqScriptManager *ScriptManager = nullptr;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq
