#pragma once

// The script engine: compiles units of the Pascal and Basic dialects to one
// compact code and runs them over the run-time layer's Variants; a unit of one
// dialect uses the units of the other by name.
//
//   Engine engine; // with the standard libraries
//   engine.SetSourceCode(QStringLiteral("function Twice(X): Integer; begin Result := X * 2; end;"));
//   const rtl::Variant r = engine.ExecuteSubroutine(QStringLiteral("Twice"), {21}); // 42
//
// Thread rule: one engine serves one thread at a time; many engines run at once
// on different threads. Compiled code (CompiledCode) is immutable and may be
// shared by engines on any thread. Halt and the pause/step operations may be
// called from any thread while a script runs.
//
// Failure rule: compile, load and run errors raise EScriptError with unit,
// line, column and text; no source text and no stored code can crash or hang
// the host: nesting, recursion and sizes are bounded and a run can be halted.

#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptError.h"
#include "platform/scripter/ScriptLibrary.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QIODevice;

namespace zq::scripter {

enum class Language { Pascal, Basic };

// The compiled form of one unit; immutable, shared between engines and threads.
class CompiledCode;

class Engine;

// One script unit of an engine: the main script (empty unit name) or a unit
// that other units name in their uses clause.
class ScriptUnit
{
public:
    QString UnitName() const;
    void SetUnitName(const QString &name);
    Language ScriptLanguage() const;
    // The dialect the source is written in (the main script starts as Pascal);
    // compiled code of the unit is dropped when it changes.
    void SetScriptLanguage(Language language);
    QString SourceCode() const;
    // Replaces the source; compiled code of the unit is dropped.
    void SetSourceCode(const QString &source);

    // Compiles the unit (and the script units it uses that are not compiled yet).
    void Compile();
    bool IsCompiled() const;
    // Writes exactly this unit's compiled code (compiling it first when needed),
    // replacing what the stream held.
    void SaveCodeToStream(QIODevice &stream);
    // Reads compiled code written by SaveCodeToStream; checks the format, its
    // version and integrity and binds its libraries and units by name. Raises
    // EScriptError (Load) and keeps the unit unchanged when anything is wrong.
    void LoadCodeFromStream(QIODevice &stream);

    // The source line of the last instruction of the unit's compiled code, walked
    // from its first routine to its main block; 0 when it has no compiled instruction.
    int LastCodeLine() const;

    std::shared_ptr<const CompiledCode> Code() const;
    void SetCode(std::shared_ptr<const CompiledCode> code);

private:
    friend class Engine;
    friend class detail::EngineCore;
    ScriptUnit(detail::EngineCore &core, int index) : m_core(core), m_index(index) {}
    detail::EngineCore &m_core;
    int m_index;
};

// A point where the engine stops or reports while debugging.
struct DebugPoint
{
    QString UnitName;
    int Line = 0;
    int Column = 0;
    int Depth = 0;             // call depth, 0 in the main block
    bool AtBreakpoint = false; // OnPause: stopped at a breakpoint (else after a step or Pause)
};

// An expression a debugger watches; evaluated with EvaluateWatches.
struct Watch
{
    QString Expression;
    bool Enabled = true;
    rtl::Variant LastResult; // of the last evaluation; Empty before it and when it failed
    QString LastError;       // why the last evaluation failed; empty when it succeeded
};

class Engine
{
public:
    // withStandardLibraries: Classes, Types, Windows (what of it has a meaning
    // here), the Delphi system routines and System (StandardLibraries.h).
    explicit Engine(bool withStandardLibraries = true);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // --- Options (apply to later compiles and runs) ---
    bool OptionExplicit() const;
    void SetOptionExplicit(bool value);
    bool ShortBooleanEval() const;
    void SetShortBooleanEval(bool value);
    // True: globals keep their values from one run to the next; False: every
    // run starts from the declared initial values.
    bool PreventStackInitialization() const;
    void SetPreventStackInitialization(bool value);
    bool AllowDLLCalls() const;
    void SetAllowDLLCalls(bool value);
    // Libraries external declarations may name (compared without case); empty by default.
    QStringList AllowedDLLs() const;
    void SetAllowedDLLs(const QStringList &libraries);
    // Limits of one run: call depth and the size of one text or array.
    int MaxCallDepth() const;
    void SetMaxCallDepth(int depth);
    qint64 MaxValueSize() const;
    void SetMaxValueSize(qint64 bytes);
    // Limit of what one run's values (texts and arrays in variables, registers and globals)
    // take together; a run going past it ends with an "out of memory" run-time error. 1 GiB
    // by default. Objects of libraries (lists, documents) are not counted.
    qint64 MaxRunMemory() const;
    void SetMaxRunMemory(qint64 bytes);
    // Compile with a debug point per statement (needed for breakpoints and stepping).
    bool DebugInfo() const;
    void SetDebugInfo(bool value);

    // --- Libraries and classes ---
    void AddLibrary(std::unique_ptr<Library> library);
    bool HasLibrary(const QString &libraryName) const;
    // Defines further classes and members outside a library (DefineClassByRTTI's place).
    Definer &Definitions();

    // --- Script units ---
    ScriptUnit &MainScript();
    // The main script's source text.
    QString SourceCode() const;
    void SetSourceCode(const QString &source);
    ScriptUnit &AddScript(Language language, const QString &unitName = {});
    int ScriptCount() const;
    ScriptUnit &Script(int index);
    // Removes every unit but the main script.
    void ClearUnits();

    // --- Host values, visible to scripts compiled afterwards ---
    void AddVariable(const QString &name, const rtl::Variant &initialValue);
    rtl::Variant VariableValue(const QString &name) const;
    // Scripts read and write *cell directly; it must outlive the engine's runs.
    void BindVariable(const QString &name, rtl::Variant *cell);
    // A named global object (not owned; the host keeps it alive while scripts run).
    template <class T> void AddObject(const QString &name, T *object)
    {
        AddObjectRaw(name, object, typeid(T));
    }
    void AddConstant(const QString &name, const rtl::Variant &value);

    // --- Running ---
    // Compiles the main script (and the units it uses) when needed.
    void Compile();
    // Runs the main block; the result is Empty (the main block has none).
    rtl::Variant Execute();
    rtl::Variant ExecuteSubroutine(const QString &name, const QList<rtl::Variant> &args = {});
    // Arguments passed by reference come back changed.
    rtl::Variant ExecuteSubroutineByRef(const QString &name, QList<rtl::Variant> &args);
    bool RoutineExists(const QString &name);
    bool Running() const;
    // Forgets what earlier runs left in the units, for an engine serving one caller after another:
    // at the next run every unit's globals start from their declared values and used units run
    // their main blocks again, as in an engine that has not run yet. Code, host values and objects
    // stay.
    void ResetRunState();
    // The objects the engine knows: the host's and those scripts made and did not free.
    qint64 ObjectCount() const;
    // Ends the current run from any thread: the script stops at its next loop
    // turn or call with the run-time error "script halted", which it cannot catch.
    // A halt while nothing runs is dropped by the next run. A halt that comes while
    // a library routine runs ends the run when the routine returns (or raises), and a
    // run that ends with a halt pending reports "script halted" as well.
    void Halt();
    // Long runs, for a host that watches them: RequestCheck (from any thread) has the running
    // script call the check on its own thread at its next loop turn or call, or when a library
    // routine that waits polls HaltRequested. A run is also the rtl::InterruptionScope of its
    // thread, so the lower layers' waits (a started program, an HTTP exchange) run the check too
    // and end at a halt. The check may call Halt. Set it while no script runs; a request while
    // nothing runs is dropped by the next run.
    void SetOnCheck(std::function<void()> check);
    void RequestCheck();
    // For library routines that wait or work long, on the script's thread: runs a check the host
    // requested, then answers whether a halt is pending for the current run. A routine that sees
    // one returns at once; the run then ends as halted.
    bool HaltRequested();

    // Told about every compile error and every run-time error that leaves a run,
    // on the engine's thread, before it is raised to the caller.
    void SetOnError(std::function<void(const EScriptError &)> onError);

    // --- Output of Write and WriteLn ---
    void SetOutput(std::function<void(const QString &)> sink);

    // --- Debugging (needs DebugInfo when compiling) ---
    // The hooks (SetDebugHook, SetOnPause, SetOnError) are set while no script runs;
    // the other operations may come from any thread while the script runs.
    // Called before every statement; may block (pausing the script) and may call Halt.
    void SetDebugHook(std::function<void(const DebugPoint &)> hook);
    // The script stops at its next statement (or the first of the next run).
    void Pause();
    void Resume();
    bool Paused() const;
    // Go on and stop at the next statement: wherever it is / in this routine or a
    // caller / after this routine has returned.
    void TraceInto();
    void StepOver();
    void RunUntilReturn();
    void ToggleBreakpoint(const QString &unitName, int line);
    bool HasBreakpoint(const QString &unitName, int line) const;
    // Called when the script stops at a breakpoint or after a step, on the script's thread.
    void SetOnPause(std::function<void(const DebugPoint &)> onPause);
    DebugPoint ExecutionPoint() const;
    // The value of a variable seen from the current execution point (the running
    // routine's locals and parameters, its unit's globals, the host's values);
    // Empty for a name nothing declares. For watches while the script is paused (from
    // any thread) and from its own thread; Empty from another thread while it runs.
    rtl::Variant WatchValue(const QString &name) const;
    // The value of an expression over what the paused routine sees (its variables as
    // they are, the libraries' functions and classes). On the script's thread only while
    // it runs: from the debug hook or OnPause. Raises EScriptError for an expression that does
    // not compile or fails. The expression only reads: an assignment does not compile,
    // and calling a script routine, an intrinsic that writes (Inc, SetLength, Write...)
    // or a library routine not marked PlainRead is refused with the error's text.
    rtl::Variant EvaluateWatch(const QString &expression);

    // The watch list. Adding and enabling are safe from any thread while a script runs;
    // EvaluateWatches runs on the script's thread (the debug hook or OnPause) and evaluates
    // every enabled watch with EvaluateWatch, keeping its result or its error.
    int AddWatch(const QString &expression); // the index of the new, enabled watch
    void SetWatchEnabled(int index, bool enabled);
    int WatchCount() const;
    Watch WatchAt(int index) const; // an empty watch for an index outside the list
    void EvaluateWatches();

    // Not interface: the engine's inside, for its own libraries and tests.
    detail::EngineCore &Core() { return *d; }

private:
    void AddObjectRaw(const QString &name, void *object, std::type_index type);
    std::unique_ptr<detail::EngineCore> d;
};

} // namespace zq::scripter
