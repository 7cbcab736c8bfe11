/*
 * Lets a host pause, step and inspect a script. The script's thread passes through debugStep() at
 * its statements, decides there whether to stop, and then waits on a condition variable until
 * Resume(), a step or Halt() releases it. The requests, breakpoints, watches and current position
 * are shared between threads under debugMutex, and refreshDebugActive() condenses them into the
 * one flag that says debugging is active. Watches are compiled as small functions of their own and
 * run on the engine with writing switched off.
 */
#include "platform/scripter/Compiler_p.h"
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/Parser_p.h"

namespace zq::scripter {

using namespace detail;

namespace detail {

namespace {

QString breakpointKey(const QString &unit, int line)
{
    return upperName(unit) + u':' + QString::number(line);
}

} // namespace

// Runs at each statement of code compiled with debug information while
// debugging is active: reports the point, and holds the script while paused.
void EngineCore::debugStep(const Instr &i)
{
    DebugPoint p;
    p.UnitName = frames.back().unit->code->unitName;
    p.Line = i.d;
    p.Column = i.c;
    // The outermost routine has depth 0; the step modes below compare against this number.
    p.Depth = int(frames.size()) - 1;
    bool stop = false;
    {
        std::lock_guard lock(debugMutex);
        current = p;
        // With stepDepth 2, Over runs through calls at depth 3 and stops again at 2 or less, while
        // Out stops only at 1 or less.
        if (pauseRequested.load())
            stop = true;
        else if (stepMode == StepMode::Into)
            stop = true;
        else if (stepMode == StepMode::Over)
            stop = size_t(p.Depth) <= stepDepth;
        else if (stepMode == StepMode::Out)
            stop = size_t(p.Depth) < stepDepth;
        // Breakpoints are still looked up while a step is under way, so one inside a routine being
        // stepped over stops the script there.
        if (!stop && !breakpoints.isEmpty())
            stop = p.AtBreakpoint = breakpoints.contains(breakpointKey(p.UnitName, p.Line));
        // A stop uses up the pause request and the step mode; otherwise the script would stop
        // again at the next statement after Resume().
        if (stop) {
            paused = true;
            pauseRequested.store(false);
            stepMode = StepMode::None;
        }
    }
    // Called for each reported statement, stopping or not, and with the mutex released, so the
    // hook may call engine methods that lock it.
    if (debugHook)
        debugHook(p);
    if (!stop)
        return;
    // paused is already set here, so a Resume() or step made from within the callback clears it
    // and the wait below ends at once.
    if (onPause)
        onPause(p);
    std::unique_lock lock(debugMutex);
    debugCv.wait(lock, [this] { return !paused || haltRequested.load(); });
    paused = false;
    // Halt() ends the wait without clearing paused, so the two reasons for waking are told apart
    // here.
    if (haltRequested.load())
        throw FatalStop{QStringLiteral("script halted")};
}

} // namespace detail

static void refreshDebugActive(EngineCore &d)
{
    // The caller must hold debugMutex and call this after changing any of these fields, or
    // statements would go on being reported, or not reported, by the old state.
    d.debugActive.store(d.debugHook || !d.breakpoints.isEmpty() || d.pauseRequested.load() ||
                        d.stepMode != EngineCore::StepMode::None || d.paused);
}

void Engine::SetDebugHook(std::function<void(const DebugPoint &)> hook)
{
    d->checkIdle(QStringLiteral("hooks"));
    std::lock_guard lock(d->debugMutex);
    d->debugHook = std::move(hook);
    refreshDebugActive(*d);
}

void Engine::SetOnPause(std::function<void(const DebugPoint &)> onPause)
{
    // The active flag is not refreshed, as a pause callback alone gives no reason to stop.
    d->checkIdle(QStringLiteral("hooks"));
    std::lock_guard lock(d->debugMutex);
    d->onPause = std::move(onPause);
}

void Engine::Pause()
{
    std::lock_guard lock(d->debugMutex);
    d->pauseRequested.store(true);
    refreshDebugActive(*d);
}

void Engine::Resume()
{
    {
        std::lock_guard lock(d->debugMutex);
        d->pauseRequested.store(false);
        d->stepMode = EngineCore::StepMode::None;
        d->paused = false;
        refreshDebugActive(*d);
    }
    d->debugCv.notify_all();
}

bool Engine::Paused() const
{
    std::lock_guard lock(d->debugMutex);
    // A pause asked for while nothing runs counts as paused already: the next run will stop at its
    // first statement.
    return d->paused || (d->pauseRequested.load() && d->running.load() == 0);
}

// Shared by the three step commands: records the mode and the depth to measure from, then releases
// a waiting script.
static void step(EngineCore &d, EngineCore::StepMode mode)
{
    {
        std::lock_guard lock(d.debugMutex);
        d.stepMode = mode;
        d.stepDepth = size_t(std::max(0, d.current.Depth));
        // Depths left from an earlier run mean nothing to a new one. Out from depth 0, for
        // instance, could never be met, so a plain pause request replaces the mode.
        if (!d.paused && d.running.load() == 0) {
            // not running yet: stop at the first statement
            d.stepMode = EngineCore::StepMode::None;
            d.pauseRequested.store(true);
        }
        d.paused = false;
        refreshDebugActive(d);
    }
    d.debugCv.notify_all();
}

void Engine::TraceInto()
{
    step(*d, EngineCore::StepMode::Into);
}

void Engine::StepOver()
{
    step(*d, EngineCore::StepMode::Over);
}

void Engine::RunUntilReturn()
{
    // From depth 0 there is no caller to stop in, so the script runs on until a breakpoint, a
    // pause request or its end.
    step(*d, EngineCore::StepMode::Out);
}

void Engine::ToggleBreakpoint(const QString &unitName, int line)
{
    std::lock_guard lock(d->debugMutex);
    const QString key = breakpointKey(unitName, line);
    // remove() tells whether the breakpoint was set; if it was not, this call sets it.
    if (!d->breakpoints.remove(key))
        d->breakpoints.insert(key);
    refreshDebugActive(*d);
}

bool Engine::HasBreakpoint(const QString &unitName, int line) const
{
    std::lock_guard lock(d->debugMutex);
    return d->breakpoints.contains(breakpointKey(unitName, line));
}

rtl::Variant Engine::WatchValue(const QString &name) const
{
    std::lock_guard lock(d->debugMutex);
    if (!d->readableHere())
        return {}; // a running script is read where it stops
    const QString up = upperName(name);
    const LinkedUnit *unit = d->units[0]->linked.get();
    if (!d->frames.empty()) {
        const Frame &f = d->frames.back();
        // localNames holds names in upper case. derefC follows a by-reference parameter to the
        // variable it stands for.
        for (const auto &[local, reg] : f.proto->localNames)
            if (local == up)
                return d->toVariant(derefC(f.base[reg]));
        unit = f.unit;
    }
    if (unit) {
        for (size_t k = 0; k < unit->code->globals.size(); ++k)
            if (upperName(unit->code->globals[k].name) == up)
                return d->toVariant(unit->globals[k]);
    }
    // VariableValue() does not take debugMutex, so it can be called while the lock is held.
    return VariableValue(name);
}

rtl::Variant Engine::EvaluateWatch(const QString &expression)
{
    {
        // The lock covers only this check. Evaluation runs script code on the engine's own state,
        // so during a run only the running thread may do it.
        std::lock_guard lock(d->debugMutex);
        if (d->running.load() > 0 && std::this_thread::get_id() != d->runner.load())
            throw EScriptError(EScriptError::Runtime,
                               QStringLiteral("watches are evaluated on the script's thread"));
    }
    // what the paused routine sees: its locals and parameters, then its unit's globals and constants
    QHash<QString, Value> values;
    LinkedUnit *unit = d->units[0]->linked.get();
    if (!d->frames.empty()) {
        const Frame &f = d->frames.back();
        unit = f.unit;
        for (const auto &[name, reg] : f.proto->localNames)
            values.insert(name, Value(derefC(f.base[reg])));
    }
    // Locals were entered first and existing names are kept, so a local hides a global and a
    // global hides a constant, as at the paused statement.
    if (unit) {
        const CompiledCode &code = *unit->code;
        for (size_t k = 0; k < code.globals.size(); ++k) {
            const QString up = upperName(code.globals[k].name);
            if (!values.contains(up))
                values.insert(up, unit->globals[k]);
        }
        for (const ExportedConst &c : code.consts) {
            const QString up = upperName(c.name);
            if (!values.contains(up))
                values.insert(up, code.constants[size_t(c.constant)]);
        }
    }
    // Collected so that CompileWatch can refuse an expression that names one of the unit's
    // routines.
    QSet<QString> routines;
    if (unit)
        for (const Proto &p : unit->code->protos)
            routines.insert(upperName(p.name));
    const Language language = unit ? unit->code->language : Language::Pascal;
    UnitSlot watch;
    watch.code = CompileWatch(*d,
                              language == Language::Basic ? ParseBasicExpression(expression)
                                                          : ParsePascalExpression(expression),
                              values, routines, language);
    // The slot lives on the stack and never joins the engine's units; it is linked only to get
    // bindings for the call of its function 0.
    d->link(watch);
    // Restores the earlier setting when the scope is left, also by an exception, so a failed watch
    // does not leave the script unable to write.
    struct ReadOnly
    {
        EngineCore &core;
        bool saved;
        explicit ReadOnly(EngineCore &c) : core(c), saved(c.watchOnly) { core.watchOnly = true; }
        ~ReadOnly() { core.watchOnly = saved; }
    } readOnly(*d);
    return d->toVariant(d->callRoutine(*watch.linked, 0, nullptr, 0));
}

int Engine::AddWatch(const QString &expression)
{
    std::lock_guard lock(d->debugMutex);
    Watch w;
    w.Expression = expression;
    d->watches.push_back(w);
    return int(d->watches.size()) - 1;
}

void Engine::SetWatchEnabled(int index, bool enabled)
{
    std::lock_guard lock(d->debugMutex);
    if (index >= 0 && size_t(index) < d->watches.size())
        d->watches[size_t(index)].Enabled = enabled;
}

int Engine::WatchCount() const
{
    std::lock_guard lock(d->debugMutex);
    return int(d->watches.size());
}

Watch Engine::WatchAt(int index) const
{
    std::lock_guard lock(d->debugMutex);
    // An index out of range gives a default Watch instead of an error.
    if (index < 0 || size_t(index) >= d->watches.size())
        return {};
    return d->watches[size_t(index)];
}

void Engine::EvaluateWatches()
{
    std::vector<Watch> list;
    {
        std::lock_guard lock(d->debugMutex);
        list = d->watches;
    }
    // evaluated without the lock: watches are added from other threads meanwhile
    for (Watch &w : list) {
        if (!w.Enabled)
            continue;
        w.LastResult = rtl::Variant();
        w.LastError.clear();
        try {
            w.LastResult = EvaluateWatch(w.Expression);
        } catch (const EScriptError &e) {
            w.LastError = e.Message; // kept for the debugger to show
        }
    }
    // Only the results are copied back, so an Enabled flag changed meanwhile is kept. Both sizes
    // are checked because the list may have changed, and watches skipped above keep their earlier
    // result.
    std::lock_guard lock(d->debugMutex);
    for (size_t k = 0; k < list.size() && k < d->watches.size(); ++k) {
        if (!list[k].Enabled)
            continue;
        d->watches[k].LastResult = list[k].LastResult;
        d->watches[k].LastError = list[k].LastError;
    }
}

DebugPoint Engine::ExecutionPoint() const
{
    std::lock_guard lock(d->debugMutex);
    return d->current;
}

} // namespace zq::scripter
