#include "platform/scripter/Engine_p.h"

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
    p.Depth = int(frames.size()) - 1;
    bool stop = false;
    {
        std::lock_guard lock(debugMutex);
        current = p;
        if (pauseRequested.load())
            stop = true;
        else if (stepMode == StepMode::Into)
            stop = true;
        else if (stepMode == StepMode::Over)
            stop = size_t(p.Depth) <= stepDepth;
        else if (stepMode == StepMode::Out)
            stop = size_t(p.Depth) < stepDepth;
        if (!stop && !breakpoints.isEmpty())
            stop = breakpoints.contains(breakpointKey(p.UnitName, p.Line));
        if (stop) {
            paused = true;
            pauseRequested.store(false);
            stepMode = StepMode::None;
        }
    }
    if (debugHook)
        debugHook(p);
    if (!stop)
        return;
    if (onPause)
        onPause(p);
    std::unique_lock lock(debugMutex);
    debugCv.wait(lock, [this] { return !paused || haltRequested.load(); });
    paused = false;
    if (haltRequested.load())
        throw FatalStop{QStringLiteral("script halted")};
}

} // namespace detail

static void refreshDebugActive(EngineCore &d)
{
    d.debugActive.store(d.debugHook || !d.breakpoints.isEmpty() || d.pauseRequested.load() ||
                        d.stepMode != EngineCore::StepMode::None || d.paused);
}

void Engine::SetDebugHook(std::function<void(const DebugPoint &)> hook)
{
    std::lock_guard lock(d->debugMutex);
    d->debugHook = std::move(hook);
    refreshDebugActive(*d);
}

void Engine::SetOnPause(std::function<void(const DebugPoint &)> onPause)
{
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
    return d->paused || (d->pauseRequested.load() && d->running.load() == 0);
}

static void step(EngineCore &d, EngineCore::StepMode mode)
{
    {
        std::lock_guard lock(d.debugMutex);
        d.stepMode = mode;
        d.stepDepth = size_t(std::max(0, d.current.Depth));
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
    step(*d, EngineCore::StepMode::Out);
}

void Engine::ToggleBreakpoint(const QString &unitName, int line)
{
    std::lock_guard lock(d->debugMutex);
    const QString key = breakpointKey(unitName, line);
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
    const QString up = upperName(name);
    const LinkedUnit *unit = d->units[0]->linked.get();
    if (!d->frames.empty()) {
        const Frame &f = d->frames.back();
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
    return VariableValue(name);
}

DebugPoint Engine::ExecutionPoint() const
{
    std::lock_guard lock(d->debugMutex);
    return d->current;
}

} // namespace zq::scripter
