/*
 * Runs scripts through one engine, either the source set on it or a script stored in the manager's
 * table. The constructor reads the machine's options, makes an engine, applies the options and
 * registers the API; SetScripter repeats the last two steps on a caller's engine. The Execute
 * methods differ only in the small function they hand to Impl::run, which loads source or compiled
 * code, compiles if needed, calls that function and times it. Compiled code lives in the manager's
 * script entry, so run holds ScriptLock while it touches that entry and releases it before the
 * script itself runs.
 */
#include "script/zqScripterAvu2.h"

#include "platform/http/HttpServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TickClock.h"
#include "platform/scripter/StandardLibraries.h"
#include "script/Logging.h"
#include "script/zqDocument.h"
#include "script/zqJSON.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptManagerAvu2.h"
#include "script/zqScriptThread.h"
#include "script/zqScripterAvu2_p.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>

#include <mutex>
#include <optional>

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq {

namespace {

const QString kSystemKey = QStringLiteral("SOFTWARE\\talvo\\System\\");

// The main script's dialect where the engine lets a host choose it.
template <class U> void setUnitLanguage(U &unit, Language language)
{
    // The requires test is settled when the template is instantiated, so an engine without
    // SetScriptLanguage still builds. There a script in the engine's current dialect passes, and
    // another dialect raises a compile error instead of being parsed as the wrong language.
    if constexpr (requires { unit.SetScriptLanguage(language); })
        unit.SetScriptLanguage(language);
    else if (language != unit.ScriptLanguage())
        throw EScriptError(EScriptError::Compile, QStringLiteral("the Basic dialect is not available yet"));
}

// The decoded code when the compile path left it, else the stored bytes.
void loadCode(ScriptUnit &unit, const QByteArray &bytes, const std::shared_ptr<const CompiledCode> &code)
{
    // Decoded code is handed over as a shared pointer, so several scripters can use one copy; the
    // bytes have to be decoded again for each engine.
    if (code)
        unit.SetCode(code);
    else
        zqscript_p::LoadCode(unit, bytes);
}

} // namespace

namespace zqscript_p {

// Counterpart of LoadCode: what this writes into the byte array is what LoadCode streams back into
// a unit. The unit must already be compiled, as run does just before each call.
QByteArray CodeOf(ScriptUnit &Unit)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Unit.SaveCodeToStream(buffer);
    return bytes;
}

void LoadCode(ScriptUnit &Unit, const QByteArray &Bytes)
{
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    Unit.LoadCodeFromStream(buffer);
}

} // namespace zqscript_p

namespace {

TzqScriptLanguageOptions readLanguageOptions(bool FastInit)
{
    TzqScriptLanguageOptions o;
    const auto read = [](const QString &name, bool def) {
        return TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kSystemKey, name, Variant(def))
            .toBoolean();
    };
    // Each option passes its built-in default to the registry read, so a missing value leaves it
    // as it was. With FastInit the four reads are skipped.
    if (!FastInit) {
        o.PreventStackInit = read(QStringLiteral("PreventStackInit"), o.PreventStackInit);
        o.OptionExplicit = read(QStringLiteral("ExplicitVarDeclaration"), o.OptionExplicit);
        o.AllowDllCalls = read(QStringLiteral("AllowDllCalls"), o.AllowDllCalls);
        o.ShortBooleanEval = read(QStringLiteral("ShortBooleanEval"), o.ShortBooleanEval);
    }
    // Also with the defaults: library calls reach only what the machine allows.
    // machine scope only: who may change it may already change the installation
    const QString dlls = TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kSystemKey,
                                               QStringLiteral("AllowedDlls"), Variant())
                             .toString();
    // Runs of separators count as one, and entries of blanks only are dropped: "a.dll; b.dll;\r\n
    // ;" gives "a.dll" and "b.dll".
    for (const QString &entry :
         dlls.split(QRegularExpression(QStringLiteral("[;\\r\\n]+")), Qt::SkipEmptyParts))
        if (!entry.trimmed().isEmpty())
            o.AllowedDlls << entry.trimmed();
    return o;
}

} // namespace

TzqScriptLanguageOptions TzqScriptLanguageOptions::Read(bool FastInit)
{
    // Every recognition call asks: the registry is read again only when the hive has changed.
    static std::mutex lock;
    // One slot for each FastInit value, because the two read different options and must not answer
    // for each other. Each slot pairs the options with the hive stamp they were read under.
    static std::optional<std::pair<quint64, TzqScriptLanguageOptions>> last[2];
    std::optional<std::pair<quint64, TzqScriptLanguageOptions>> &kept = last[FastInit ? 1 : 0];
    // Taken before the values are read. If the hive changes during the read, the slot keeps the
    // older stamp, the next call sees a difference and reads again; a stamp taken afterwards would
    // hide that change.
    const quint64 stamp = registry::TRegistry::ChangeStamp(registry::HKEY_LOCAL_MACHINE);
    {
        std::lock_guard guard(lock);
        if (kept && stamp == kept->first)
            return kept->second;
    }
    // Read without the lock, so slow registry access does not hold up other callers. Two threads
    // may both read after a change; each stores a complete pair, and the later one stays.
    const TzqScriptLanguageOptions o = readLanguageOptions(FastInit);
    std::lock_guard guard(lock);
    kept.emplace(stamp, o);
    return o;
}

void TzqScriptLanguageOptions::ApplyTo(Engine &Engine) const
{
    Engine.SetPreventStackInitialization(PreventStackInit);
    Engine.SetOptionExplicit(OptionExplicit);
    Engine.SetAllowDLLCalls(AllowDllCalls);
    Engine.SetAllowedDLLs(AllowedDlls);
    Engine.SetShortBooleanEval(ShortBooleanEval);
}

void TzqScripter::RegisterScriptApi(Engine &Engine)
{
    std::vector<std::unique_ptr<Library>> libraries;
    libraries.push_back(ClassesLibrary());
    libraries.push_back(TypesLibrary());
    libraries.push_back(WindowsLibrary());
    libraries.push_back(DelphiSystemLibrary());
    libraries.push_back(SystemLibrary());
    libraries.push_back(std::make_unique<TzqCommonScriptFunctions>());
    libraries.push_back(std::make_unique<THarnScriptLibrary>());
    libraries.push_back(std::make_unique<TzqRQScriptLibrary>());
    libraries.push_back(std::make_unique<TzqFastXMLScriptLibrary>());
    libraries.push_back(std::make_unique<TzqDocumentScriptLibrary>());
    libraries.push_back(std::make_unique<TzqFastArrayScriptLibrary>());
    libraries.push_back(std::make_unique<TzqJsonScriptLibrary>());
    libraries.push_back(std::make_unique<TzqScriptThreadScriptLibrary>());
    libraries.push_back(SystemClassesLibrary());
    // A library the engine already has is skipped and freed with the list, so this may be called
    // again on the same engine or on one a host has partly equipped.
    for (auto &library : libraries)
        if (!Engine.HasLibrary(library->LibraryName()))
            Engine.AddLibrary(std::move(library));
}

TzqScripter::TzqScripter(bool FastInit) : d(std::make_unique<Impl>())
{
    d->options = TzqScriptLanguageOptions::Read(FastInit);
    d->sessionId = TzqTools::CreateId().toString();
    d->own = std::make_unique<Engine>();
    d->engine = d->own.get();
    d->options.ApplyTo(*d->engine);
    RegisterScriptApi(*d->engine);
}

TzqScripter::~TzqScripter()
{
    // Must come first: the debug threads have to end while d still exists.
    d->stopDebugThreads();
}

QString TzqScripter::ApplicationTag() const
{
    return d->applicationTag;
}

qint32 TzqScripter::ScriptId() const
{
    return d->scriptId;
}

void TzqScripter::SetScriptId(qint32 Id)
{
    // Without a manager any id is stored unchecked. It has no effect until a manager is set, and
    // run then checks the upper bound itself and treats a negative id as no stored script.
    if (ScriptManager) {
        ReadLock lock(ScriptManager->ScriptLock);
        if (Id < 0 || Id >= ScriptManager->Scripts.size())
            throw Exception(QStringLiteral("invalid internal script id ") + QString::number(Id));
    }
    d->scriptId = Id;
}

QString TzqScripter::SourceCode() const
{
    return d->engine ? d->engine->SourceCode() : QString();
}

void TzqScripter::SetSourceCode(const QString &Source)
{
    if (!d->engine)
        throw Exception(QStringLiteral("scripter engine not assigned"));
    d->engine->SetSourceCode(Source);
}

Engine *TzqScripter::Scripter() const
{
    return d->engine;
}

void TzqScripter::SetScripter(Engine *Engine)
{
    // With null the scripter is left without an engine: SourceCode answers an empty string, while
    // SetSourceCode and the Execute methods raise.
    d->own.reset();
    d->engine = Engine;
    if (Engine) {
        d->options.ApplyTo(*Engine);
        RegisterScriptApi(*Engine);
    }
}

bool TzqScripter::PreCompiling() const
{
    return d->preCompiling;
}

void TzqScripter::SetPreCompiling(bool Value)
{
    d->preCompiling = Value;
}

quint32 TzqScripter::RunTime() const
{
    return d->runTime;
}

const TzqScriptLanguageOptions &TzqScripter::Options() const
{
    return d->options;
}

QString TzqScripter::SessionId() const
{
    return d->sessionId;
}

Variant TzqScripter::Execute()
{
    return d->run(*this, [](Engine &e) { return e.Execute(); });
}

Variant TzqScripter::ExecuteSubroutine(const QString &SubRoutine, bool SetInput, Variant &Input)
{
    return d->run(*this, [&](Engine &e) {
        if (!SetInput)
            return e.ExecuteSubroutine(SubRoutine);
        // The argument travels in a one-element list so that the subroutine can change it. Input
        // gets the changed value only after a successful return; when the call raises, it keeps
        // its old value.
        QList<Variant> args{Input};
        const Variant r = e.ExecuteSubroutineByRef(SubRoutine, args);
        Input = args.value(0);
        return r;
    });
}

Variant TzqScripter::ExecuteSubroutine(const QString &SubRoutine, Variant &Input)
{
    return ExecuteSubroutine(SubRoutine, true, Input);
}

Variant TzqScripter::ExecuteSubroutine(const QString &SubRoutine)
{
    Variant none = Variant::Null();
    return ExecuteSubroutine(SubRoutine, false, none);
}

// Prepares the engine, then calls body. Without a manager or with a negative id, the engine runs
// whatever source it holds. A stored script takes one of three ways: debugged from source, loaded
// from stored code, or compiled from source and stored.
Variant TzqScripter::Impl::run(TzqScripter &owner, const std::function<Variant(Engine &)> &body)
{
    if (!engine)
        throw Exception(QStringLiteral("scripter engine not assigned"));
    Engine &e = *engine;
    const bool debugged = owner.CheckDebugActive();
    TzqScriptManager *m = owner.ScriptManager;
    const bool stored = m && scriptId >= 0;
    // Units made for this run go also when it fails.
    struct Units
    {
        Engine &e;
        bool made = false;
        ~Units()
        {
            if (made)
                e.ClearUnits();
        }
    } units{e};
    bool compiled = false;
    if (stored) {
        // This block ends the read lock before the steps below, which may ask for the write lock
        // on the same ScriptLock.
        ReadLock lock(m->ScriptLock);
        // Checked again here: the table may have been replaced since the id was set.
        if (scriptId >= m->Scripts.size())
            throw Exception(QStringLiteral("invalid internal script id ") + QString::number(scriptId));
        compiled = m->Scripts.at(scriptId).Compiled;
        // Source is needed unless the run is undebugged, preCompiling is on and the entry is
        // compiled. With preCompiling off, even a compiled script is loaded from source and
        // compiled again on each run.
        if (debugged || !preCompiling || !compiled) {
            const TzqScript &s = m->Scripts.at(scriptId);
            e.ClearUnits();
            // Set before the first unit is added, so that a failure halfway through the includes
            // still clears those already added.
            units.made = true;
            for (const TzqInclude &inc : s.Includes) {
                ScriptUnit &u = e.AddScript(inc.Language, inc.UnitName);
                u.SetSourceCode(inc.Script);
            }
            setUnitLanguage(e.MainScript(), s.Language);
            e.SetSourceCode(s.Script);
        }
    }
    // A debugged run leaves before the stored code is read or written, so it never changes the
    // manager's entry.
    if (debugged)
        return debugRun(owner, body);
    if (stored) {
        if (compiled && preCompiling) {
            ReadLock lock(m->ScriptLock);
            const TzqScript &s = m->Scripts.at(scriptId);
            e.ClearUnits();
            units.made = true;
            for (const TzqUnitCompilation &uc : s.UnitCompilation) {
                ScriptUnit &u = e.AddScript(Language::Pascal, uc.UnitName);
                loadCode(u, uc.Compilation, uc.Code);
            }
            loadCode(e.MainScript(), s.Compilation, s.Code);
        } else {
            // The engine already holds the source here, since the block above ran under the same
            // condition. The write lock stays until all units and the main script are stored, so
            // other scripters do not load a half-written entry.
            WriteLock lock(m->ScriptLock);
            TzqScript &s = m->Scripts[scriptId];
            const int n = e.ScriptCount();
            // Script 0 is the main script, so unit i is kept in slot i - 1: with two includes n is
            // 3, and units 1 and 2 fill slots 0 and 1.
            s.UnitCompilation.resize(n - 1);
            for (int i = 1; i < n; ++i) {
                ScriptUnit &u = e.Script(i);
                s.UnitCompilation[i - 1].UnitName = u.UnitName();
                u.Compile();
                m->SetScriptUnitCompilation(scriptId, i - 1, zqscript_p::CodeOf(u));
                s.UnitCompilation[i - 1].Code = u.Code();
            }
            e.Compile();
            m->SetScriptCompilation(scriptId, zqscript_p::CodeOf(e.MainScript()));
            s.Code = e.MainScript().Code();
        }
    }
    const quint32 start = GetTickCount();
    const Variant result = body(e);
    // Unsigned subtraction survives the tick counter's wrap: from 4294967290 to 10 gives 16. When
    // body raises, this line is not reached and runTime keeps the previous run's value.
    runTime = GetTickCount() - start;
    return result;
}

} // namespace zq
