/*
 * Keeps a table of engine libraries and runs calls into them, each library in a host process. An
 * engine is registered first, which gives its id, then initialised: its library is loaded, an
 * entry chosen by type and text width is bound, and a fixed sequence of calls prepares it. Later
 * calls go through ExecEngineFuncExt, which turns the outcome into a code and the shared Message
 * and re-initialises the engine after a critical failure. Finalising says goodbye to the engine,
 * stops the host and resets the state so that it can be initialised again. Message is overwritten
 * by nearly every step, so a caller must read it before the next one.
 */
#include "yonx/zqClientEngineManager.h"

#include "platform/engine/ElfExports.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"
#include "yonx/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace zq {

using namespace rtl;

namespace {

// Calls with more input than this get a buffer of their own size.
constexpr qint32 kCallBufferSize = 100000;

// The kinds of failure after which an engine cannot be trusted and is re-initialised.
const QStringList &CriticalKinds()
{
    static const QStringList kinds{QStringLiteral("EExternal"), QStringLiteral("EAccessViolation"),
                                   QStringLiteral("EControlC"), QStringLiteral("EExternalException")};
    return kinds;
}

// Wide text counts two bytes per character unit, and an odd last byte is dropped: 7 bytes give 3
// units.
QString FromEngineText(const QByteArray &bytes, bool wide)
{
    if (wide)
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    return AnsiToUnicode(bytes);
}

} // namespace

TzqClientEngineManager::TzqClientEngineManager()
    : Version(QStringLiteral("1.8.0")), LocalFormatSettings(TFormatSettings::Create())
{}

TzqClientEngineManager::~TzqClientEngineManager()
{
    // Stops the hosts still running and, for a manager with a ThreadId, deletes its library
    // copies.
    FinalizeEngines();
}

bool TzqClientEngineManager::IsValidEngine(qint32 Id) const
{
    return Id >= 0 && Id < Engines.size();
}

qint32 TzqClientEngineManager::RegisterEngine(const QString &Name, const QString &LibraryPath,
                                              const QString &Config, const QByteArray &Script,
                                              bool UnicodeSupport, TEngineType EngineType)
{
    // Only records the engine; the library is not touched before InitializeEngine. Names are not
    // checked for duplicates: a second engine of the same name gets its own id, but GetEngineId
    // finds the first.
    TEngine engine;
    engine.Name = Name;
    engine.SearchName = AnsiUpperCase(Name);
    engine.LibraryPath = LibraryPath;
    engine.Config = Config;
    engine.Script = AnsiToUnicode(Script);
    engine.UnicodeSupport = UnicodeSupport;
    engine.EngineType = EngineType;
    Engines.append(engine);
    return qint32(Engines.size() - 1);
}

qint32 TzqClientEngineManager::GetEngineId(const QString &Name) const
{
    const QString key = AnsiUpperCase(Name);
    for (qsizetype i = 0; i < Engines.size(); ++i)
        if (Engines.at(i).SearchName == key)
            return qint32(i);
    return -1;
}

QString TzqClientEngineManager::LoadedLibraryPath(qint32 i) const
{
    const QString &registered = Engines.at(i).LibraryPath;
    // The path is worked out anew on each call, so ThreadId must not change between initialising
    // and finalising; otherwise FinalizeEngine would look for a different copy than the one
    // loaded.
    if (ThreadId <= 0)
        return registered;
    // The copy keeps the library's own extension, so the loader treats it as it treats the library itself.
    const QFileInfo info(registered);
    // Only the last extension is split off: "reco.1.2.so" has the base name "reco.1.2", and the
    // thread number goes between that and ".so".
    QString name = info.completeBaseName() + u'_' + TzqStrings::FillIntNullW(ThreadId, 10);
    if (!info.suffix().isEmpty())
        name += u'.' + info.suffix();
    return QDir(info.path()).filePath(name);
}

bool TzqClientEngineManager::InitializeEngine(qint32 i)
{
    // Puts a valid engine into the exception state, in which further initialisations are refused.
    // FinalizeEngine lifts that state for an engine whose library is loaded. An invalid id has no
    // record to mark, so only Message is set.
    const auto fail = [this, i](const QString &text) {
        if (IsValidEngine(i)) {
            Engines[i].Exception = true;
            Message = QStringLiteral("engine initialization exception of %1 (%2) - %3")
                          .arg(Engines.at(i).Name, LoadedLibraryPath(i), text);
        } else {
            Message = QStringLiteral("engine initialization exception (%1)").arg(text);
        }
        return false;
    };
    if (!IsValidEngine(i))
        return fail(QStringLiteral("invalid engine id (%1)").arg(i));
    // A repeated call counts as success and sends nothing to the library.
    if (Engines.at(i).Initialized) {
        Message = QStringLiteral("engine already initialized");
        return true;
    }
    if (Engines.at(i).Exception)
        return fail(QStringLiteral("engine is in exception state"));

    const QString file = LoadedLibraryPath(i);
    // An existing copy is loaded as it is: the copy fails without effect then.
    if (ThreadId > 0 && !TzqFiles::CopyFile32(Engines.at(i).LibraryPath, file))
        qCInfo(lcYonx) << "engine library copy" << file << "not made; loading the one there";
    // Reads the export names from the file itself, so this has to come after the copy is made.
    Engines[i].DllInterfaceType = SupportsStdCall(file) ? zqEIT_STDCALL : zqEIT_PASCAL;

    // Held locally until the load succeeds; on failure it goes away with this function and the
    // engine's record gets no handle.
    auto host = std::make_shared<engine::EngineHost>();
    QString reason;
    if (!host->Load(file, reason)) {
        qCWarning(lcYonx) << "cannot load engine library" << file << ":" << reason;
        return fail(QStringLiteral("cannot load library"));
    }
    Engines[i].LibHandle = host;
    Engines[i].Loaded = true;

    QString failure;
    // While this is above zero, ExecEngineFuncExt does not re-initialise after a crash.
    ++FInitializing;
    const bool initialized = RunInitializationSequence(i, failure);
    --FInitializing;
    // After a failed sequence the library stays loaded and the engine is in the exception state,
    // so FinalizeEngine can still stop the host and clear both.
    return initialized || fail(failure);
}

bool TzqClientEngineManager::RunInitializationSequence(qint32 i, QString &failure)
{
    const TEngine &engine = Engines.at(i);
    const bool wide = engine.UnicodeSupport;
    // The name follows from type and text width: a conversion engine with Unicode support binds
    // "zqWideConvert", one without binds "zqConvert".
    QByteArray entry;
    switch (engine.EngineType) {
    case zqET_ExportService:
        entry = wide ? "zqWideExport" : "zqExport";
        break;
    case zqET_ConversionEngine:
        entry = wide ? "zqWideConvert" : "zqConvert";
        break;
    case zqET_UserExit:
        entry = wide ? "zqWideUserexit" : "zqUserexit";
        break;
    case zqET_RecognitionEngine:
        entry = wide ? "zqWideRecoEngine" : "zqRecoEngine";
        break;
    default:
        failure = QStringLiteral("unknown enginetype");
        return false;
    }
    if (!engine.LibHandle->Bind(entry)) {
        failure = QStringLiteral("cannot load library function");
        return false;
    }
    const bool stdcall = engine.DllInterfaceType == zqEIT_STDCALL;
    // Exactly one of the four records receives the name, by text width and calling form. CallEntry
    // only asks whether any of them is set.
    TEngine &bound = Engines[i];
    (wide ? (stdcall ? bound.WSTDCALLLibFunction : bound.WLibFunction)
          : (stdcall ? bound.ASTDCALLLibFunction : bound.ALibFunction))
        .Name = entry;

    // Message still holds the text of the call that just failed, as ExecEngineFuncExt has set it,
    // and is wrapped into the failure text.
    const auto failed = [this, &failure](const QString &step, qint32 code) {
        failure = QStringLiteral("engine library returned an error during %1 (%2 - %3)")
                      .arg(step)
                      .arg(code)
                      .arg(Message);
        return false;
    };
    // The order is initialise (100), version text (105), interface version (101) and configuration
    // (110). Apart from the exception made for 105, the first non-zero result ends the sequence.
    QString result;
    if (ExecEngineFuncExt(i, 100, Engines.at(i).InitString, result) != 0)
        return failed(QStringLiteral("initialize"), 100);
    if (ExecEngineFuncExt(i, 105, QString(), result) != 0) {
        // 8-bit engines of old may not know their version.
        if (wide)
            return failed(QStringLiteral("get version"), 105);
        result.clear();
    }
    result = Trim(result);
    Engines[i].Version = result.isEmpty() ? QStringLiteral("unknown") : result;
    if (ExecEngineFuncExt(i, 101, QString(), result) != 0)
        return failed(QStringLiteral("get version"), 101);
    Engines[i].InterfaceVersion = qint32(TzqConversion::StrToInt(Trim(result), 1));
    if (ExecEngineFuncExt(i, 110, Engines.at(i).Config, result) != 0)
        return failed(QStringLiteral("set config"), 110);
    Message = QStringLiteral("engine successfully initialized - version %1").arg(Engines.at(i).Version);
    // Set only after the whole sequence has passed. FinalizeEngine sends its closing call only to
    // engines with this flag.
    Engines[i].Initialized = true;
    return true;
}

engine::CallResult TzqClientEngineManager::CallEntry(const TEngine &engine, qint32 fCode,
                                                     const QString &Value)
{
    const bool wide = engine.UnicodeSupport;
    const bool bound = bool(engine.WLibFunction) || bool(engine.ALibFunction) ||
                       bool(engine.WSTDCALLLibFunction) || bool(engine.ASTDCALLLibFunction);
    // Without a library or a bound entry the call goes to a fresh host with nothing loaded, so the
    // caller gets its answer in the usual CallResult form and needs no case of its own.
    if (!engine.LibHandle || !bound)
        return engine::EngineHost().Call(fCode, QByteArray(), 0, wide);
    const qint64 units = Value.size();
    QByteArray input;
    // Wide text of 49999 units takes 99998 bytes plus 2 for the terminator and just fits the
    // standard size. From 50000 units on the size is computed, here 100002.
    qint32 size = kCallBufferSize;
    if (wide) {
        // A large value gets room for its two-byte terminator, and Size stays the buffer's byte count.
        if (2 * units >= kCallBufferSize)
            size = qint32(2 * units + 2);
        input = QByteArray(reinterpret_cast<const char *>(Value.utf16()), Value.size() * 2);
        input.append(2, '\0');
    } else {
        if (2 * units >= kCallBufferSize)
            size = qint32(2 * units + 1);
        // The 8-bit form may differ in length from the Unicode text, so the size above allows two
        // bytes for each unit.
        input = UnicodeToAnsi(Value);
        input.append('\0');
    }
    return engine.LibHandle->Call(fCode, input, size, wide);
}

qint32 TzqClientEngineManager::ExecEngineFuncExt(qint32 i, qint32 fCode, const QString &Value,
                                                 QString &fResult)
{
    // Cleared first, so that after any failure the caller finds an empty result and not an old
    // one.
    fResult.clear();
    if (!IsValidEngine(i)) {
        Message = QStringLiteral("Exception - invalid engine id (%1)").arg(i);
        return -1;
    }
    const bool wide = Engines.at(i).UnicodeSupport;
    const engine::CallResult call = CallEntry(Engines.at(i), fCode, Value);
    if (call.Returned && call.Result == 0) {
        fResult = FromEngineText(call.Data, wide);
        Message = FromEngineText(call.Message, wide);
        return 0;
    }
    // Stays -1 when the call did not return, while a non-zero code from the library is passed on
    // unchanged.
    qint32 result = -1;
    QString kind = call.FaultKind;
    if (call.Returned) {
        result = call.Result;
        kind = QStringLiteral("Exception");
        Message = QStringLiteral("Exception - engine library returned an error (%1 - %2)")
                      .arg(fCode)
                      .arg(FromEngineText(call.Message, wide));
    } else {
        Message = kind + QStringLiteral(" - ") + call.FaultText;
    }
    // A library that returned an error has the kind "Exception", which is not in the list.
    // Searching the text as well catches an engine that trapped its own crash and merely reports,
    // say, "EAccessViolation" in its message.
    bool critical = CriticalKinds().contains(kind);
    for (const QString &name : CriticalKinds())
        critical = critical || Message.contains(name);
    // A crash inside the initialisation sequence fails that initialisation; re-initialising from
    // there would start the same sequence again, without end.
    if (critical && FInitializing == 0) {
        // Saved because ReInitializeEngine clears and rewrites Message.
        const QString previous = Message;
        if (ReInitializeEngine(i))
            Message = QStringLiteral("critical exception trapped and engine successfully reinitialized (%1)!")
                          .arg(previous);
        else
            Message =
                QStringLiteral("critical exception trapped and reinitialization failed (%1)").arg(previous);
    }
    // The failure code is returned even when re-initialising worked: the call itself is not
    // repeated, and doing so is up to the caller.
    return result;
}

bool TzqClientEngineManager::ExecEngineFunc(qint32 i, qint32 fCode, const QString &Value, QString &fResult)
{
    return ExecEngineFuncExt(i, fCode, Value, fResult) == 0;
}

bool TzqClientEngineManager::FinalizeEngine(qint32 i)
{
    if (!IsValidEngine(i)) {
        Message = QStringLiteral("error during engine finalize operation (invalid engine id (%1))").arg(i);
        return false;
    }
    // The engine's last word; what it answers, or whether it crashes on it, does not matter.
    if (Engines.at(i).Initialized)
        CallEntry(Engines.at(i), 900, QString());
    TEngine &engine = Engines[i];
    if (engine.Loaded) {
        // With the names emptied, CallEntry treats the engine as unbound.
        engine.WLibFunction = {};
        engine.ALibFunction = {};
        engine.WSTDCALLLibFunction = {};
        engine.ASTDCALLLibFunction = {};
        if (engine.LibHandle)
            engine.LibHandle->Stop();
        // Copies of the record share the host, so dropping this reference alone might leave it
        // running; hence the explicit Stop before it.
        engine.LibHandle.reset();
        engine.Initialized = false;
        engine.Loaded = false;
        engine.Exception = false;
        // Done after the host has stopped using the file. The next initialisation then makes a new
        // copy from the registered library.
        if (ThreadId > 0) {
            const QString copy = LoadedLibraryPath(i);
            if (!TzqFiles::ForceDeleteFile(copy))
                qCWarning(lcYonx) << "cannot delete the engine library copy" << copy;
        }
    }
    Message.clear();
    return true;
}

bool TzqClientEngineManager::FinalizeEngines()
{
    // Single results are ignored, so that one engine cannot keep the others from being finalised.
    for (qint32 i = 0; i < Engines.size(); ++i)
        FinalizeEngine(i);
    return true;
}

bool TzqClientEngineManager::ReInitializeEngine(qint32 i)
{
    if (!IsValidEngine(i)) {
        Message = QStringLiteral("error during engine reinitialization (invalid engine id (%1))").arg(i);
        return false;
    }
    Message.clear();
    // Finalising must come first: InitializeEngine would return at once for an engine still marked
    // initialised and refuse one in the exception state.
    return FinalizeEngine(i) && InitializeEngine(i);
}

void GetDllExportNames(const QString &FileName, QStringList &List)
{
    List = engine::ElfExportNamesOfFile(FileName);
}

bool SupportsStdCall(const QString &FileName)
{
    // If no names are found the answer is false, and InitializeEngine records the zqEIT_PASCAL
    // form.
    QStringList names;
    GetDllExportNames(FileName, names);
    const QString marker = QStringLiteral("zqSTDCALLSupport");
    return std::any_of(names.cbegin(), names.cend(),
                       [&marker](const QString &name) { return SameText(name, marker); });
}

} // namespace zq
