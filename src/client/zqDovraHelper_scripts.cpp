// The client's script engine: one engine per script holder with the script API, its compiled code
// kept in memory and in files, and the runs of event scripts.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraScriptEngine.h"

#include "platform/rtl/CodePages.h"
#include "platform/scripter/Scripter.h"
#include "script/zqCache.h"
#include "script/zqScriptEngineHandler.h"
#include "script/zqScripterAvu2.h"
#include "services/zqTalvo.h"
#include "system/zqBase64.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq::dovra {

namespace {

// Watches one run of a script on the GUI thread. Past the limit, a thread of its own asks the run
// for a check; the check, on the GUI thread inside the run, asks the operator through `offer`
// whether to stop: a stopped run ends as halted, otherwise the offer comes back after the limit
// again. What the run's thread and the watch share lives as long as either needs it.
class RunWatch
{
public:
    RunWatch(Engine &engine, qint64 limitMs, std::function<bool(qint64 elapsedMs)> offer) : m_engine(engine)
    {
        if (limitMs <= 0)
            return;
        auto state = std::make_shared<State>();
        state->started.start();
        m_engine.SetOnCheck([&engine, state, offer = std::move(offer)] {
            if (offer(state->started.elapsed())) {
                engine.Halt();
                return;
            }
            {
                std::lock_guard lock(state->lock);
                state->answered = true;
            }
            state->wake.notify_all();
        });
        m_thread = std::jthread([&engine, state, limitMs](std::stop_token stop) {
            std::unique_lock lock(state->lock);
            const auto never = [] { return false; };
            while (!state->wake.wait_for(lock, stop, std::chrono::milliseconds(limitMs), never)) {
                if (stop.stop_requested())
                    return;
                state->answered = false;
                engine.RequestCheck();
                if (!state->wake.wait(lock, stop, [&state] { return state->answered; }))
                    return;
            }
        });
    }
    ~RunWatch()
    {
        if (!m_thread.joinable())
            return;
        m_thread.request_stop();
        m_thread.join();
        try {
            m_engine.SetOnCheck({});
        } catch (const Exception &e) {
            // Only while the engine still runs: the check's state outlives the watch.
            qCWarning(lcClient) << "the script's stop offer stays set:" << e.Message;
        }
    }
    RunWatch(const RunWatch &) = delete;
    RunWatch &operator=(const RunWatch &) = delete;

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable_any wake;
        bool answered = false;
        QElapsedTimer started;
    };
    Engine &m_engine;
    std::jthread m_thread;
};

// The file name of a tag: its characters beyond letters, digits and "-._~" percent-encoded, so
// that a field's or add-in's name from the server can name no other folder or file.
QString tagFileName(const QByteArray &ScriptTag)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(ScriptTag)));
}

// What the ".hash" file holds: the source hash and, on the next line, the hash of the code itself.
QByteArray hashFileText(const QByteArray &SourceHash, const QByteArray &PCode)
{
    return SourceHash + "\r\n" + QCryptographicHash::hash(PCode, QCryptographicHash::Sha256).toHex();
}

QByteArray fileBytes(const QString &Name, bool &Ok)
{
    QFile f(Name);
    Ok = f.open(QIODevice::ReadOnly);
    return Ok ? f.readAll() : QByteArray();
}

} // namespace

TzqDovraClientScripter::TzqDovraClientScripter() : m_engine(std::make_unique<scripter::Engine>()) {}

TzqDovraClientScripter::~TzqDovraClientScripter() = default;

void TzqDovraTools::prepareRecognitionScripter()
{
    RecoScripter = InitScriptEngine(GetScriptTag(TzqScriptType::zqST_Recognition, QStringLiteral("Default")),
                                    ActiveApplication.RecognitionScheme.Script);
}

QByteArray TzqDovraTools::GetScriptTag(TzqScriptType ScriptType, const QString &Name)
{
    static const char *const prefixes[] = {"HED.", "TAB.", "ADI.", "REC.", "SCO."};
    return QByteArray(prefixes[int(ScriptType)]) + UnicodeToAnsi(Name);
}

QByteArray TzqDovraTools::GetScriptHash(const QByteArray &Script) const
{
    return TzqMD5::GetMD5FromString(ClientVersion + Script);
}

bool TzqDovraTools::SaveScriptCache(const QByteArray &ScriptTag, const QByteArray &Hash)
{
    const Variant code = ScriptCache->Get(QString::fromLatin1(ScriptTag + '.' + Hash), Null());
    if (code.isNull() || code.isEmpty())
        return false;
    const QByteArray pcode = code.toByteArray();
    const QString folder = GetCompilerCachePath();
    const QString base = folder + tagFileName(ScriptTag);
    // The code first: a ".hash" file never names code that is not there.
    QSaveFile codeFile(base + QStringLiteral(".pcode"));
    QSaveFile hashFile(base + QStringLiteral(".hash"));
    const QByteArray hashText = hashFileText(Hash, pcode);
    if (!QDir().mkpath(folder) || !codeFile.open(QIODevice::WriteOnly) ||
        codeFile.write(pcode) != pcode.size() || !codeFile.commit() || !hashFile.open(QIODevice::WriteOnly) ||
        hashFile.write(hashText) != hashText.size() || !hashFile.commit()) {
        qCWarning(lcClient) << "compiled script" << ScriptTag << "not kept in" << folder;
        return false;
    }
    return true;
}

bool TzqDovraTools::LoadScriptCache(const QByteArray &ScriptTag, const QByteArray &Hash, QByteArray &PCode)
{
    const QString base = GetCompilerCachePath() + tagFileName(ScriptTag);
    bool ok = false;
    const QByteArray code = fileBytes(base + QStringLiteral(".pcode"), ok);
    if (!ok)
        return false;
    const QByteArray hash = fileBytes(base + QStringLiteral(".hash"), ok);
    // Code is trusted only with the hash of its source and of itself: anything else compiles anew.
    if (!ok || hash != hashFileText(Hash, code))
        return false;
    PCode = code;
    return true;
}

std::shared_ptr<TzqEventScripter> TzqDovraTools::InitScriptEngine(const QByteArray &ScriptTag,
                                                                  const QByteArray &Script)
{
    auto holder = std::make_shared<TzqEventScripter>();
    holder->ScriptTag = ScriptTag;
    holder->Script = Script;
    if (Script.trimmed().isEmpty())
        return holder; // declares nothing: no engine to run
    auto scripter = std::make_unique<TzqDovraClientScripter>();
    Engine &engine = scripter->Engine();
    // External library calls stay off: a script from the server may not load code of its own.
    engine.SetAllowDLLCalls(false);
    engine.SetOptionExplicit(false);
    engine.SetShortBooleanEval(false);
    TzqScripter::RegisterScriptApi(engine);
    for (const auto &[name, value] : {std::pair{"zqWS_Stack", 0},
                                      {"zqWS_Reserve", 1},
                                      {"zqWS_Tacks", 2},
                                      {"zqFS_None", 0},
                                      {"zqFS_Okay", 1},
                                      {"zqFS_Error", 2},
                                      {"zqFS_Warning", 3},
                                      {"zqFS_Note", 4}})
        engine.AddConstant(QString::fromLatin1(name), Variant(value));

    if (!ApplScriptingHandler)
        ApplScriptingHandler = std::make_unique<TzqDovraApplicationScriptingHandler>(*this);
    ApplScriptingHandler->Language = Language;
    ApplScriptingHandler->AllowErrorRelease = false;
    ApplScriptingHandler->DovraTools = this;
    ApplScriptingHandler->Define(engine);
    if (!FieldScriptingHandler)
        FieldScriptingHandler = std::make_unique<TzqDovraFieldScriptingHandler>(*this);
    FieldScriptingHandler->Language = Language;
    FieldScriptingHandler->Define(engine);
    if (!TableScriptingHandler)
        TableScriptingHandler = std::make_unique<TzqDovraTableScriptingHandler>(*this);
    TableScriptingHandler->Define(engine);
    if (!ScriptEngineHandler) {
        ScriptEngineHandler = std::make_unique<TzqScriptEngineHandler>();
        ScriptEngineHandler->AppName = QStringLiteral("DOVRACLIENT");
        ScriptEngineHandler->DevLog = DevLog.get();
        ScriptEngineHandler->Context = zqSEHC_Client;
    }
    ScriptEngineHandler->Scripter = &engine;
    ScriptEngineHandler->Init();
    if (!RecoScriptingHandler)
        RecoScriptingHandler = std::make_unique<TzqDovraRecognitionScriptingHandler>();
    RecoScriptingHandler->DovraTools = this;
    RecoScriptingHandler->Define(engine);
    TzqDovraScreen::Instance().Define(engine);

    engine.SetSourceCode(AnsiToUnicode(Script));
    const QByteArray hash = GetScriptHash(Script);
    // The source hash is part of the key: a tag never runs code of another script text.
    const QString key = QString::fromLatin1(ScriptTag + '.' + hash);
    auto load = [&](const QByteArray &Code) {
        QBuffer buffer;
        buffer.setData(Code);
        if (!buffer.open(QIODevice::ReadOnly))
            return false;
        try {
            engine.MainScript().LoadCodeFromStream(buffer);
            return true;
        } catch (const EScriptError &e) {
            qCWarning(lcClient) << "compiled script" << ScriptTag << "not loaded, compiling it:" << e.Text();
            return false;
        }
    };
    const Variant cached = ScriptCache->Get(key, Null());
    QByteArray pcode;
    bool loaded = !cached.isNull() && load(cached.toByteArray());
    if (!loaded && LoadScriptCache(ScriptTag, hash, pcode) && load(pcode)) {
        loaded = true;
        (void)ScriptCache->Add(key, Variant(pcode), 0);
    }
    if (!loaded) {
        DevLog->Add(Variant(QStringLiteral("compiling script ") + QString::fromLatin1(ScriptTag)),
                    zqLog_Trace);
        QBuffer buffer;
        if (!buffer.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("cannot keep compiled script ") + QString::fromLatin1(ScriptTag));
        try {
            engine.Compile();
            engine.MainScript().SaveCodeToStream(buffer);
        } catch (const EScriptError &e) {
            throw Exception(QStringLiteral("script ") + QString::fromLatin1(ScriptTag) +
                            QStringLiteral(" does not compile: ") + e.Text());
        }
        (void)ScriptCache->Add(key, Variant(buffer.data()), 0);
        (void)SaveScriptCache(ScriptTag, hash); // a cache that cannot be written only costs compiling again
    }
    holder->Scripter = std::move(scripter);
    return holder;
}

bool TzqDovraTools::hasFieldScripts() const
{
    for (const TzqHeaderIndexField &f : ActiveApplication.HeaderFields)
        if (f.Scripter && f.Scripter->Scripter)
            return true;
    for (const TzqTableField &f : ActiveApplication.TableFields.Fields)
        if (f.Scripter && f.Scripter->Scripter)
            return true;
    return false;
}

bool TzqDovraTools::declaresRoutine(TzqEventScripter *EventScripter, const QByteArray &SubRoutine) const
{
    return EventScripter && EventScripter->Scripter &&
           (SubRoutine.isEmpty() || static_cast<TzqDovraClientScripter *>(EventScripter->Scripter.get())
                                        ->Engine()
                                        .RoutineExists(QString::fromLatin1(SubRoutine)));
}

bool TzqDovraTools::runEventScript(const TzqEventScriptCall &Call, QString &ErrorMessage)
{
    TzqEventScripter *holder = Call.Holder;
    // A busy holder runs a nested event of its own field: a fresh engine keeps the running one's state.
    std::shared_ptr<TzqEventScripter> temporary;
    const bool locked = holder->Lock.TryEnter();
    if (!locked) {
        // Making that engine starts the application object afresh; a release with errors that the
        // running scripts allowed stays allowed for the release that asked for them.
        const bool allowed = ApplScriptingHandler && ApplScriptingHandler->AllowErrorRelease;
        const auto keep = qScopeGuard([this, allowed] {
            if (ApplScriptingHandler)
                ApplScriptingHandler->AllowErrorRelease = allowed;
        });
        temporary = InitScriptEngine(holder->ScriptTag, holder->Script);
    }
    TzqEventScripter *running = locked ? holder : temporary.get();
    // The outer run of a nested one finds the engine handler as it left it.
    struct Release
    {
        TzqEventScripter *holder;
        bool locked;
        TzqScriptEngineHandler &handler;
        Engine *engine;
        TzqScriptResources resources;
        ~Release()
        {
            handler.Scripter = engine;
            handler.ScriptResources = resources;
            if (locked)
                holder->Lock.Leave();
        }
    } release{holder, locked, *ScriptEngineHandler, ScriptEngineHandler->Scripter,
              ScriptEngineHandler->ScriptResources};

    TzqApplication &app = ActiveApplication;
    ApplScriptingHandler->Language = Language;
    FieldScriptingHandler->HeaderFields = &app.HeaderFields;
    FieldScriptingHandler->HeaderFieldScheme = &app.HeaderFieldScheme;
    FieldScriptingHandler->FocusedField = app.View.FieldFocus;
    FieldScriptingHandler->Language = Language;
    TableScriptingHandler->TableFields = app.TableFields;
    ScriptEngineHandler->ScriptResources = Call.Resources ? *Call.Resources : TzqScriptResources();
    ScriptEngineHandler->SchemeResources.clear();
    ScriptEngineHandler->Scripter = &static_cast<TzqDovraClientScripter *>(running->Scripter.get())->Engine();
    try {
        Engine &engine = *ScriptEngineHandler->Scripter;
        // Only the GUI thread has an operator to ask; other threads' runs are not watched.
        const bool onGuiThread = QCoreApplication::instance() &&
                                 QThread::currentThread() == QCoreApplication::instance()->thread();
        const RunWatch watch(engine, onGuiThread ? ScriptStopOfferMs : 0,
                             [this, &Call](qint64 ElapsedMs) { return OfferScriptStop(Call, ElapsedMs); });
        if (Call.SubRoutine.isEmpty())
            (void)engine.Execute();
        else
            (void)engine.ExecuteSubroutine(QString::fromLatin1(Call.SubRoutine), Call.InputValues);
    } catch (const Exception &e) {
        ErrorMessage = e.Message;
        return false;
    }
    return true;
}

bool TzqDovraTools::OfferScriptStop(const TzqEventScriptCall &Call, qint64 ElapsedMs)
{
    const QString what = Call.SubRoutine.isEmpty() ? Call.Origin
                                                   : Call.Origin + QStringLiteral(" (") +
                                                         QString::fromLatin1(Call.SubRoutine) + u')';
    qCWarning(lcClient) << "script" << what << "runs for" << ElapsedMs << "ms; the operator is asked";
    if (!WindowHost)
        return false;
    TzqMessageBox box;
    box.Caption = OEMInfos.ProductName;
    box.Text = QStringLiteral("The script of %1 has been running for %2 seconds.\r\n\r\n"
                              "Stop it? The values in the mask stay as they are; what the script has not "
                              "done yet stays undone.")
                   .arg(what)
                   .arg(ElapsedMs / 1000);
    box.Icon = TzqMessageIcon::Question;
    box.Buttons = TzqMessageButtons::YesNo;
    box.Owner = MainWindowHandle();
    const bool stop = WindowHost->MessageBox(box) == mrYes;
    DevLog->Add(
        Variant(QStringLiteral("long script ") + what +
                (stop ? QStringLiteral(" stopped by the operator") : QStringLiteral(" keeps running"))),
        zqLog_Trace);
    return stop;
}

// ---- zqApplication ----

TzqDovraTools::TzqDovraApplicationScriptingHandler::TzqDovraApplicationScriptingHandler(TzqDovraTools &Core)
    : Language(GetUserLanguage()), DovraVersion(TzqTalvo::GetProgramVersionString()), DovraTools(&Core)
{}

} // namespace zq::dovra
