#pragma once

// Script threads: a script adds scripts (inline source or "/name" of a stored script), gives each
// named parameters, starts them all at once, waits for all and reads each one's result or error.
// Each thread runs its script's subroutine "zqThread" in a scripter of its own. Stored scripts go
// through one process-wide script manager, made by the first start when the installation is
// present, so every thread shares their compiled code.
//
// Threads: a set belongs to the script that made it; Start blocks it until every thread ended.
// Meanwhile the boxes the threads' scripts show are served when that is the GUI thread, and a
// stop of the calling script's run halts the threads' runs.
//
// Failures: a failing script ends its thread with Result False and ErrorMessage set; Start still
// answers True. A name or position no thread has raises EArgumentOutOfRangeException.

#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptLibrary.h"
#include "text/zqTypes.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace zq {

class TzqScriptManager;

// The platform's seven levels, numbered 0 to 6.
enum TzqThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TzqScriptWorkThread;

class TzqScriptThread
{
public:
    TzqScriptThread(const QString &Name, TzqThreadPriority Priority, const QString &Script);
    ~TzqScriptThread();
    QString Name() const { return FName; }
    TzqScriptWorkThread &Thread() { return *FThread; }

private:
    QString FName;
    std::unique_ptr<TzqScriptWorkThread> FThread;
};

class TzqScriptWorkThread
{
public:
    TzqScriptWorkThread(const QString &Script, TzqThreadPriority Priority);
    ~TzqScriptWorkThread();
    // Raises when the thread was started before.
    void Start();
    // On the GUI thread, shows the boxes of scripts meanwhile (WaitForScriptThreads).
    void WaitFor();
    // The thread has run and ended (false before Start).
    [[nodiscard]] bool Finished() const;
    // Ends the script's run, as the operator's stop does; any thread may call it. A run that has
    // not begun yet is not reached: ask again until Finished.
    void Halt();

    QString Script;
    TzqVariantFields Parameters;
    QString ErrorMessage;
    bool Result = false;
    rtl::Variant SubResult;
    TzqThreadPriority Priority;

private:
    void Execute();
    struct Impl;
    std::unique_ptr<Impl> d;
};

class TzqScriptThreads
{
public:
    TzqScriptThreads();
    ~TzqScriptThreads();
    TzqScriptThreads(const TzqScriptThreads &) = delete;
    TzqScriptThreads &operator=(const TzqScriptThreads &) = delete;

    qint32 Count() const;
    qint32 Add(const QString &Script, TzqThreadPriority Priority = tpNormal, const QString &Name = {});
    qint32 AddThreadParameter(const rtl::Variant &NameOrId, const QString &Parameter,
                              const rtl::Variant &Value);
    rtl::Variant GetThreadParameter(const rtl::Variant &NameOrId, const QString &Parameter,
                                    const rtl::Variant &Default);
    QString GetErrorMessage(const rtl::Variant &NameOrId);
    rtl::Variant GetThreadResult(const rtl::Variant &NameOrId);
    bool Start();
    // None for a name no thread has or a negative position; raises at or beyond the end.
    TzqScriptThread *GetItem(const rtl::Variant &Item);
    void SetItem(const rtl::Variant &Item, std::unique_ptr<TzqScriptThread> Value);

    // ForceUpdate on the process-wide manager when it exists.
    static void ResetScriptCache();
    // The process-wide manager (none until a start made it).
    static TzqScriptManager *ScriptManager();
    // Replaces the process-wide manager (tests, hosts that made one themselves); null: none, and the
    // installation is checked again at the next start.
    static void SetScriptManager(std::unique_ptr<TzqScriptManager> Manager);

private:
    TzqScriptThread &thread(const rtl::Variant &NameOrId);
    QList<TzqScriptThread *> FScriptThreads; // owned
};

// The class TzqScriptThreads for scripts.
class TzqScriptThreadScriptLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("TzqScriptThreadScriptLibrary"); }
    void Init(scripter::Definer &d) override;
};

// Whether a script text names a stored script: one line, longer than 2 characters, beginning with
// "/" but not "//".
bool IsHarnScript(const QString &Script);

} // namespace zq
