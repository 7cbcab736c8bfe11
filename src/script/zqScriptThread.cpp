/*
 * Runs scripts on threads of their own and offers groups of such threads to scripts as the class
 * TzqScriptThreads. A group is filled with Add and AddThreadParameter; Start then launches its
 * threads and waits for them, and results and error texts are read afterwards, as Execute writes
 * them without a lock. Each run builds its own scripter, while the manager of stored scripts is
 * shared by the process and guarded by g_managerLock.
 */
#include "script/zqScriptThread.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "script/Logging.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptManagerAvu2.h"
#include "script/zqScripterAvu2.h"
#include "services/zqTalvo.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QScopeGuard>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq {

namespace {

std::mutex g_managerLock;
std::unique_ptr<TzqScriptManager> g_manager;
// Turns False once a check finds no installation, so that later starts skip the check;
// SetScriptManager sets it again.
bool g_installationCheckPending = true;

// The lock covers only the reading of the pointer, not its later use.
TzqScriptManager *currentManager()
{
    std::lock_guard lock(g_managerLock);
    return g_manager.get();
}

// The niceness of a level; normal and above stay at the process's own (raising needs rights).
int niceOf(TzqThreadPriority p)
{
    switch (p) {
    case tpIdle:
        return 19;
    case tpLowest:
        return 10;
    case tpLower:
        return 5;
    default:
        return 0;
    }
}

} // namespace

// Tells the name of a stored script from source text: a single line of more than two characters
// with exactly one "/" in front. "/Tools/Run" is a name, "//note" is source and so is "/a".
bool IsHarnScript(const QString &Script)
{
    return !Script.contains(QLatin1String("\r\n")) && !Script.contains(u'\n') && Script.size() > 2 &&
           Script.startsWith(u'/') && !Script.startsWith(QLatin1String("//"));
}

struct TzqScriptWorkThread::Impl
{
    std::thread thread;
    // Never reset, so a thread object runs once.
    bool started = false;
    // Atomic because the waiting thread polls it while the worker sets it.
    std::atomic<bool> finished{false};
    std::mutex engineLock;
    Engine *engine = nullptr; // while the run's engine exists; under engineLock
};

TzqScriptWorkThread::TzqScriptWorkThread(const QString &Script, TzqThreadPriority Priority)
    : Script(Script), Priority(Priority), d(std::make_unique<Impl>())
{}

TzqScriptWorkThread::~TzqScriptWorkThread()
{
    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // would end the process.
    WaitFor();
}

void TzqScriptWorkThread::Start()
{
    if (d->started)
        throw Exception(QStringLiteral("Cannot call Start on a running or suspended thread"));
    d->started = true;
    d->thread = std::thread([this] {
        const int nice = niceOf(Priority);
        // On Linux this call with a thread id changes that thread alone, so it has to run inside
        // the new thread. A refusal is only logged and the script runs at the inherited level.
        if (nice != 0 && setpriority(PRIO_PROCESS, pid_t(gettid()), nice) != 0)
            qCDebug(lcScript) << "thread priority not set";
        Execute();
        // Set last, so that whoever sees True can read Result, SubResult and ErrorMessage in their
        // final state.
        d->finished = true;
    });
}

void TzqScriptWorkThread::WaitFor()
{
    // Covers a thread that was never started as well as one already joined, so repeated calls do
    // no harm.
    if (!d->thread.joinable())
        return;
    // Waits here first because a bare join would block this thread, which may be the one that has
    // to show the script's boxes.
    WaitForScriptThreads([this] { return Finished(); });
    d->thread.join();
}

bool TzqScriptWorkThread::Finished() const
{
    return d->finished;
}

// Acts only while a run has its engine registered; before and after that it does nothing. The lock
// keeps the engine alive during the call, since Execute must take it to withdraw the pointer.
void TzqScriptWorkThread::Halt()
{
    std::lock_guard lock(d->engineLock);
    if (d->engine)
        d->engine->Halt();
}

// Catches everything, because an exception that left the thread's function would end the process.
// Failures end up in ErrorMessage and leave Result False.
void TzqScriptWorkThread::Execute()
{
    Result = false;
    ErrorMessage.clear();
    try {
        TzqScripter scripter(true);
        scripter.SetApplicationTag(QStringLiteral("SCRIPTTHREAD"));
        scripter.SetPreCompiling(true);
        Engine &engine = *scripter.Scripter();
        {
            std::lock_guard lock(d->engineLock);
            d->engine = &engine;
        }
        // Declared after scripter and so destroyed before it: the pointer is withdrawn while the
        // engine still exists, also when the run throws.
        const auto forget = qScopeGuard([this] {
            std::lock_guard lock(d->engineLock);
            d->engine = nullptr;
        });
        QStringList declared;
        for (const TzqVariantField &p : std::as_const(Parameters)) {
            // Names that differ only in letter case are one variable: with "X" = 1 and then "x" =
            // 2, only X with the value 1 is declared.
            if (declared.contains(p.Name, Qt::CaseInsensitive))
                continue; // the first value of a name counts, as GetThreadParameter reads it
            declared << p.Name;
            engine.AddVariable(p.Name, p.Value);
        }
        if (IsHarnScript(Script)) {
            TzqScriptManager *m = currentManager();
            if (!m)
                throw Exception(QStringLiteral("scriptmanager not assigned - cannot execute harn scripts"));
            // May replace Script by the end of its redirects, which is the name the look-up below
            // needs.
            if (!m->LoadScript(Script, false, {}, 0))
                throw Exception(QStringLiteral("script load exception (") + m->Message() + u')');
            const qint32 id = m->GetScriptIntId(Script);
            if (id < 0)
                throw Exception(QStringLiteral("script select exception (") + m->Message() + u')');
            scripter.ScriptManager = m;
            scripter.SetScriptId(id);
        } else {
            scripter.SetSourceCode(Script);
        }
        // The routine zqThread is the script's entry point, and its return value becomes
        // SubResult.
        SubResult = scripter.ExecuteSubroutine(QStringLiteral("zqThread"));
        Result = true;
    } catch (const rtl::Exception &e) {
        ErrorMessage = e.ClassName() + QStringLiteral(" - ") + e.Message;
    } catch (...) {
        ErrorMessage = QStringLiteral("Exception - ") + exceptionMessage(std::current_exception());
    }
    if (!ErrorMessage.isEmpty())
        qCInfo(lcScript).noquote() << "script thread:" << ErrorMessage;
}

TzqScriptThread::TzqScriptThread(const QString &Name, TzqThreadPriority Priority, const QString &Script)
    : FName(Name), FThread(std::make_unique<TzqScriptWorkThread>(Script, Priority))
{}

TzqScriptThread::~TzqScriptThread() = default;

TzqScriptThreads::TzqScriptThreads() = default;

TzqScriptThreads::~TzqScriptThreads()
{
    // Waits for threads still running, as each work thread's destructor does.
    qDeleteAll(FScriptThreads);
}

qint32 TzqScriptThreads::Count() const
{
    return qint32(FScriptThreads.size());
}

// Only stores the thread; Start launches it. The index returned serves as its id, and equal names
// are accepted, in which case look-ups by name find the first.
qint32 TzqScriptThreads::Add(const QString &Script, TzqThreadPriority Priority, const QString &Name)
{
    FScriptThreads.append(new TzqScriptThread(Name, Priority, Script));
    return qint32(FScriptThreads.size()) - 1;
}

// Takes an integer as an index and anything else as a name, compared with letter case. An unknown
// one raises, whereas GetItem returns null for a negative index or an unknown name.
TzqScriptThread &TzqScriptThreads::thread(const Variant &NameOrId)
{
    if (VarIsOrdinal(NameOrId)) {
        const qint32 i = NameOrId.toInteger();
        if (i < 0 || i >= FScriptThreads.size())
            throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
        return *FScriptThreads.at(i);
    }
    const QString name = NameOrId.toString();
    for (TzqScriptThread *t : std::as_const(FScriptThreads))
        if (t->Name() == name)
            return *t;
    throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
}

// To be called before Start, since the worker reads Parameters without a lock. A repeated name is
// appended as well, but its first value counts.
qint32 TzqScriptThreads::AddThreadParameter(const Variant &NameOrId, const QString &Parameter,
                                            const Variant &Value)
{
    TzqVariantFields &p = thread(NameOrId).Thread().Parameters;
    p.append(TzqVariantField{Parameter, Value});
    return qint32(p.size()) - 1;
}

Variant TzqScriptThreads::GetThreadParameter(const Variant &NameOrId, const QString &Parameter,
                                             const Variant &Default)
{
    for (const TzqVariantField &f : std::as_const(thread(NameOrId).Thread().Parameters))
        if (f.Name == Parameter)
            return f.Value;
    return Default;
}

QString TzqScriptThreads::GetErrorMessage(const Variant &NameOrId)
{
    return thread(NameOrId).Thread().ErrorMessage;
}

Variant TzqScriptThreads::GetThreadResult(const Variant &NameOrId)
{
    return thread(NameOrId).Thread().SubResult;
}

bool TzqScriptThreads::Start()
{
    {
        std::lock_guard lock(g_managerLock);
        // Checked and created under one lock, so that groups started at the same time share a
        // single manager.
        if (!g_manager && g_installationCheckPending) {
            if (TzqTalvo::IsTalvoInstalled())
                g_manager = std::make_unique<TzqScriptManager>();
            else
                g_installationCheckPending = false;
        }
    }
    // A group can be started only once, as a thread already started raises here.
    for (TzqScriptThread *t : std::as_const(FScriptThreads))
        t->Thread().Start();
    // The threads' boxes need the GUI thread, which may be this one; a stop of this script's run
    // stops theirs, so that the stop offer still ends the wait.
    WaitForScriptThreads(
        [this] {
            // True at once for an empty group, so its Start does not wait.
            return std::all_of(FScriptThreads.cbegin(), FScriptThreads.cend(),
                               [](TzqScriptThread *t) { return t->Thread().Finished(); });
        },
        [this] {
            for (TzqScriptThread *t : std::as_const(FScriptThreads))
                if (!t->Thread().Finished())
                    t->Thread().Halt();
        });
    for (TzqScriptThread *t : std::as_const(FScriptThreads))
        t->Thread().WaitFor();
    // True says only that the threads have ended; a script's failure shows in its own
    // GetErrorMessage.
    return true;
}

TzqScriptThread *TzqScriptThreads::GetItem(const Variant &Item)
{
    if (VarIsOrdinal(Item)) {
        const qint32 i = Item.toInteger();
        if (i < 0)
            return nullptr;
        if (i >= FScriptThreads.size())
            throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
        return FScriptThreads.at(i);
    }
    for (TzqScriptThread *t : std::as_const(FScriptThreads))
        if (t->Name() == Item.toString())
            return t;
    return nullptr;
}

void TzqScriptThreads::SetItem(const Variant &Item, std::unique_ptr<TzqScriptThread> Value)
{
    TzqScriptThread *old = GetItem(Item);
    if (!old)
        return;
    // Found before the delete, while old is still a valid pointer. The delete then waits for the
    // old thread if it is running.
    const qsizetype i = FScriptThreads.indexOf(old);
    delete old;
    FScriptThreads[i] = Value.release();
}

void TzqScriptThreads::ResetScriptCache()
{
    if (TzqScriptManager *m = currentManager())
        (void)m->ForceUpdate();
}

TzqScriptManager *TzqScriptThreads::ScriptManager()
{
    return currentManager();
}

void TzqScriptThreads::SetScriptManager(std::unique_ptr<TzqScriptManager> Manager)
{
    std::lock_guard lock(g_managerLock);
    // Destroys the former manager, so no script thread may still be using it.
    g_manager = std::move(Manager);
    g_installationCheckPending = true;
}

void TzqScriptThreadScriptLibrary::Init(Definer &d)
{
    using T = TzqScriptThreads;
    ClassDef &cls = d.DefineClass<T>(QStringLiteral("TzqScriptThreads"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new T); });
    cls.Method(
           QStringLiteral("Add"), 3,
           [](Call &c) {
               TzqThreadPriority p = tpNormal;
               if (c.ArgCount() > 1) {
                   const qint32 n = c.ArgInt(1);
                   // Other values keep tpNormal: 1 is taken over as a level, while 3, -1 and 9 all
                   // give tpNormal.
                   if (n >= 0 && n <= 6 && n != 3)
                       p = TzqThreadPriority(n);
               }
               c.SetResult(
                   c.Self<T>()->Add(c.ArgString(0), p, c.ArgCount() > 2 ? c.ArgString(2) : QString()));
           },
           ResultKind::Integer)
        .Optional(2);
    cls.Method(
        QStringLiteral("AddParameter"), 3,
        [](Call &c) { c.SetResult(c.Self<T>()->AddThreadParameter(c.Arg(0), c.ArgString(1), c.Arg(2))); },
        ResultKind::Integer);
    cls.Method(QStringLiteral("GetParameter"), 3, [](Call &c) {
        c.SetResult(c.Self<T>()->GetThreadParameter(c.Arg(0), c.ArgString(1), c.Arg(2)));
    });
    cls.Method(
        QStringLiteral("GetErrorMessage"), 1,
        [](Call &c) { c.SetResult(c.Self<T>()->GetErrorMessage(c.Arg(0))); }, ResultKind::Text);
    cls.Method(QStringLiteral("GetResult"), 1,
               [](Call &c) { c.SetResult(c.Self<T>()->GetThreadResult(c.Arg(0))); });
    cls.Method(
        QStringLiteral("Start"), 0, [](Call &c) { c.SetResult(c.Self<T>()->Start()); }, ResultKind::Boolean);
    cls.Property(
        QStringLiteral("Count"), ResultKind::Integer, [](Call &c) { c.SetResult(c.Self<T>()->Count()); }, {},
        1);
    cls.Property(
        QStringLiteral("NumberOfProcessors"), ResultKind::Integer,
        [](Call &c) { c.SetResult(TzqTools::GetNumberOfProcessors()); }, {}, 1);
}

} // namespace zq
