#pragma once

#include "platform/engine/EngineHost.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace zq {

// A bound entry of an engine library: the name it was found under in the library, empty while none is
// bound. Both calling forms reach the same entry on this platform; the form is kept as recorded.
struct TEngineEntry
{
    QByteArray Name;
    explicit operator bool() const { return !Name.isEmpty(); }
};
using TWEngineFunc = TEngineEntry;        // wide text, register form
using TAEngineFunc = TEngineEntry;        // 8-bit text, register form
using TWSTDCALLEngineFunc = TEngineEntry; // wide text, stdcall form
using TASTDCALLEngineFunc = TEngineEntry; // 8-bit text, stdcall form

// One registered engine; its id is its index in the manager's table.
struct TEngine
{
    bool Initialized = false;
    bool Loaded = false;
    bool Exception = false;
    QString Name;
    QString SearchName;
    QString Version;
    qint32 InterfaceVersion = 0;
    TEngineDllInterfaceType DllInterfaceType = zqEIT_PASCAL;
    QString Description;
    TEngineType EngineType = zqET_Unknown;
    QByteArray Hash;
    QString Config;
    QString Script;
    QString InitString;
    QString LibraryPath;
    bool UnicodeSupport = false;
    TzqFileInfo FileInfo;
    bool FileInfoAvail = false;
    // The host process that holds the loaded library; shared by copies of the record.
    std::shared_ptr<engine::EngineHost> LibHandle;
    TWEngineFunc WLibFunction;
    TAEngineFunc ALibFunction;
    TWSTDCALLEngineFunc WSTDCALLLibFunction;
    TASTDCALLEngineFunc ASTDCALLLibFunction;
};
using TEngines = QList<TEngine>;

// One field handed to a user exit and the value it answers for it.
struct TzqUserexitResult
{
    bool Avail = false;
    QString Field;
    QString Value;
};
using TzqUserexitResultSet = QList<TzqUserexitResult>;

// The variables engine and field scripts of a recognition see; a script that assigns RecoResult
// changes the result, one that sets StopReco stops the processing with StopMsg.
struct TzqRecognitionScriptVariables
{
    rtl::Variant LastRecoResult{QString()};
    rtl::Variant RecoResult{QString()};
    rtl::Variant StopReco{false};
    rtl::Variant StopMsg{QString()};
};

// The script engine of one recognition call. Run compiles Source when it differs from the last
// one and runs its main block; script errors raise.
class TzqRecognitionScript
{
public:
    virtual ~TzqRecognitionScript() = default;
    virtual void Run(const QString &Source) = 0;
};

// Makes the script engine of one recognition call over Variables (which outlive it): for form
// recognition (WithQueryAndXml) with the remote-query and fast-XML libraries, for zone recognition
// without. Set by the script runtime, which lies above this layer; without one, engine scripts
// do not run.
using TzqRecognitionScriptFactory = std::function<std::unique_ptr<TzqRecognitionScript>(
    bool WithQueryAndXml, TzqRecognitionScriptVariables &Variables)>;
void SetRecognitionScriptFactory(TzqRecognitionScriptFactory Factory);

// Loads engine libraries, initialises them, calls them through their one entry and re-initialises an
// engine whose call crashed. Each library runs in a host process of its own (platform/engine), so a
// crash or hang inside it fails that call only. No method raises: results are Booleans or codes with
// the text in Message.
//
// A manager is used by one thread at a time; a worker thread owns a manager of its own whose ThreadId
// makes every library load from a private copy.
class TzqClientEngineManager
{
public:
    TzqClientEngineManager();
    virtual ~TzqClientEngineManager();
    TzqClientEngineManager(const TzqClientEngineManager &) = delete;
    TzqClientEngineManager &operator=(const TzqClientEngineManager &) = delete;

    bool IsValidEngine(qint32 Id) const;
    qint32 RegisterEngine(const QString &Name, const QString &LibraryPath, const QString &Config,
                          const QByteArray &Script, bool UnicodeSupport, TEngineType EngineType);
    qint32 GetEngineId(const QString &Name) const;

    bool InitializeEngine(qint32 i);
    bool FinalizeEngine(qint32 i);
    bool FinalizeEngines();
    bool ReInitializeEngine(qint32 i);

    // 0 on success, the library's non-zero result, or -1.
    qint32 ExecEngineFuncExt(qint32 i, qint32 fCode, const QString &Value, QString &fResult);
    bool ExecEngineFunc(qint32 i, qint32 fCode, const QString &Value, QString &fResult);

    bool ExecuteUserexit(qint32 i, const QString &CallingField, TzqUserexitResultSet &ResultSet);
    // The text a recognition engine reads in an area of a page image, changed by the engine's script
    // and then FieldScript when the engine has a script.
    bool ExecuteRecognition(qint32 i, const QString &FileName, const TRect &Area, TzqLengthUnit LengthUnit,
                            const QByteArray &FieldScript, QString &RecoResult);
    // The text zones a zone-recognition engine finds on one page image; Page stays 0 for the caller
    // to set.
    bool ExecuteSCORecognition(qint32 i, const QString &FileName, TzqSCOZones &SCOZones);
    bool ExecuteExport(qint32 EngineId, TzqDocumentFields &IndexList, TzqDocumentBlobs &BlobList,
                       const QString &Destination, const QString &Subject, bool DeleteFiles, bool DelOnError,
                       QString &EngineBuffer);

    TEngines Engines;
    QString Message;
    QString Version;
    qint32 ThreadId = 0;

protected:
    // The text form of an export value (Mode 2 for engines of interface version 2, else 1).
    void FormatExportValue(qint32 Mode, const rtl::Variant &Value, QString &Text, quint16 VarType) const;

    // Number and date formats of the system's default locale, for the export values.
    rtl::TFormatSettings LocalFormatSettings;

private:
    // The library file the manager loads for an engine: the registered one, or the thread's copy.
    QString LoadedLibraryPath(qint32 i) const;
    // The initialisation sequence on a loaded library; false with the failure text.
    bool RunInitializationSequence(qint32 i, QString &failure);
    // One engine call of a recognition: false with Message when it failed.
    using RecognitionCall = std::function<bool(qint32 Code, const QString &Value, QString &Answer)>;
    // The checks, then Steps under RecognitionLock; the success message with the time taken.
    bool RunRecognition(qint32 i, const std::function<bool(const RecognitionCall &Call)> &Steps);
    // Empty when engine i may be called; else why not (also for an engine of another type than
    // Type, unless Type is zqET_Unknown).
    QString EngineCallRefusal(qint32 i, TEngineType Type) const;
    // One call into the bound entry without the handling of critical failures.
    engine::CallResult CallEntry(const TEngine &engine, qint32 fCode, const QString &Value);
    void DeleteBlobFiles(const TzqDocumentBlobs &BlobList);

    // Serialises recognition calls.
    std::mutex RecognitionLock;
    // Initialisations under way: a crash inside one fails it instead of re-initialising again.
    int FInitializing = 0;
};

// A length unit by its name with or without Prefix and brackets ("[mm]", "mm", "zqLU_mm"); zqLU_Pixel
// with ok false when no unit has that name.
TzqLengthUnit StrToLengthUnit(const QString &Text, const QString &Prefix, bool *ok = nullptr);
// The unit's name ("zqLU_mm"), without the prefix ("mm") and in brackets ("[mm]") when asked.
QByteArray LengthUnitToStr(TzqLengthUnit Unit, bool InBrackets, bool WithoutPrefix);

// The names a library file exports, in the order stored; List is cleared first.
void GetDllExportNames(const QString &FileName, QStringList &List);
// True when the file exports the marker name of the stdcall form (compared without regard to case).
bool SupportsStdCall(const QString &FileName);

} // namespace zq
