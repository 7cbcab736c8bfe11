#pragma once

// The client of the queue server: one HTTP request per command, parameters encoded in the URL with
// the cipher tools, answers read as configuration strings or taken raw. A session is kept alive by
// a heartbeat thread; application sessions keep their tokens in the user's registry so the next
// registration of the same application by the same user offers the old token again.
//
// Every failed command raises (the HTTP status stays in HTTPResponseCode); only CloseSession
// turns a failure into False. An instance serves one thread at a time.

#include "platform/http/HttpClient.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"
#include "yonx/zqYonxPermissions.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zq {

class TzqDevLog;

// One application (work queue) visible to the user.
struct TzqYonxQueue
{
    QString Name; // also the key of its application session in the registry
    TIdType Id;
    QString Description;
    QString DisplayName;
    TIdType SessionToken; // the user's application session; empty when none
    qint32 DocumentCount = 0;
    qint32 StackBlobCount = 0;
    qint32 ReserveBlobCount = 0;
    bool StackProcessing = false;
};
using TzqYonxQueues = QList<TzqYonxQueue>;

struct TzqYonxServerInfo
{
    qint32 NumberOfProcessors = 0;
    QString Version;
    QString Build;
    QString DateFormat = QStringLiteral("dd.mm.yyyy");
    bool SingleSignOn = false;
    QString RemoteQueryUrl;
    bool StackIdAuto = false;
    QString StackIdRegEx;
    bool AutoTraining = false;
    bool PDFImageExtraction = false;
    qint32 PDFRenderDPI = 300;
    qint32 PDFRenderJpegQuality = 75;
    bool ClearClientCache = false;
};

struct TzqYonxAppInfos
{
    TIdType Id;
    QString Name;
    QString Description;
    qint32 DocumentCount = 0;
    qint32 StackBlobCount = 0;
    qint32 ReserveBlobCount = 0;
};

struct TzqYonxStack
{
    QString Id;
    qint32 DocumentCount = 0;
    qint32 StackBlobCount = 0;
    qint32 ReserveBlobCount = 0;
};
using TzqYonxStacks = QList<TzqYonxStack>;

// ---- Records of application set-up ----

struct TzqYonxAddin
{
    QString Name; // the caption
    QByteArray Script;
    QString ScriptNode;
    TzqScriptResources Resources;
    QByteArray Icon;
    QString Position;
    qint32 Shortcut = 0;
};
using TzqYonxAddins = QList<TzqYonxAddin>;

struct TzqExportservice
{
    QString Name;
    QString Path; // the local library file
    QString Config;
    QByteArray Hash;
    QByteArray Script;
    bool UCSupport = false;
};

struct TzqYonxSAPOptions
{
    bool Active = false;
    QString System;
    QString User;
    bool PDFConversion = false;
    TzqExportservice Exportservice;
};

struct TzqYonxAppProperties
{
    TIdType Id;
    QString Description;
    QString HeaderFieldScheme;
    QString TableFieldScheme;
    QString RecognitionScheme;
    TColor BGColorBegin = 0xE5E5E5;
    TColor BGColorEnd = 0xC9C9C9;
    QByteArray ImageData;
    QString SCOEngine; // name of the zone-recognition engine
    QStringList SubjectFields;
    QString AutoImportPath;
    QString ScanProfile;
    TzqYonxAddins Addins;
    bool TrainingAvailable = false;
    bool SingleDocValidation = false;
    bool StackProcessing = false;
    TzqYonxSAPOptions SAP;
};

struct TzqRecoEngine
{
    QString Name; // the engine's name on the server
    QString Path; // the local library file
    QByteArray Hash;
    QString Config;
    QByteArray Script;
    bool UCSupport = false; // the library takes wide strings
    qint32 Id = -1;         // engine-manager id, set by the owner
};

struct TzqRecognitionSchemeZone
{
    QString Name;
    TzqRecoEngine Engine;
    QString TargetField;
    bool CompletePage = true;
    TRect Zone; // in the scheme's length unit
};
using TzqRecognitionSchemeZones = QList<TzqRecognitionSchemeZone>;

struct TzqRecognitionScheme
{
    QString Scheme;
    QByteArray Script;
    QString ScriptNode;
    TzqRecognitionSchemeZones Zones;
    TzqLengthUnit LengthUnit = zqLU_Pixel;
    QString FieldScheme;
    TzqScriptResources Resources;
};

struct TzqSCOEngine
{
    QString Path;
    QByteArray Hash;
    QString Config;
    QByteArray Script;
    bool UCSupport = false;
    bool Available = false;
    qint32 Id = -1; // set by the owner
};

// ---- Records of field schemes ----

// ---- Records of blob transfer ----

// One blob's placement: its tack (empty for none), position and state. The store's change
// operations take the same record.
struct TzqYonxBlob
{
    TIdType Id;
    TIdType TackId;
    qint32 SortId = 0;
    TzqQueueState State = zqQS_Unknown;
};
using TzqYonxBlobs = QList<TzqYonxBlob>;

// ---- Records of tack transfer and export ----

struct TDocumentQueueRecord; // queue/zqQueueManager.h

// ---- Records of training data and scan profiles ----

// One trained field sample: which value stood where on which page.
struct TzqTrainingRecord
{
    bool Active = false;
    QString Field;
    qint32 Page = 0;
    TRelRect TwipsZone; // in twips
    rtl::Variant Value;
    TzqFieldDataType DataType = zqFDT_Text;
    QString User;
    rtl::TDateTime Date;
    QString RegEx;
};
using TzqTrainingData = QList<TzqTrainingRecord>;

// Keeps a session (and the registered application session) alive: one heartbeat per period, none
// at start. A stop request ends the wait at once.
class TzqHeartBeatThread
{
public:
    TzqHeartBeatThread(QString ServerUrl, TIdType SessionId, TzqEncoding Encoding, bool AllowPlainHttp,
                       std::chrono::milliseconds Period);
    ~TzqHeartBeatThread(); // stops and joins

    void Start();
    void Stop();

    // Written by the owner while the thread runs.
    void SetSessionToken(const TIdType &Token);
    TIdType SessionToken() const;
    // One heartbeat now; every failure is ignored (and logged).
    void SendHeartBeat() const;
    // Heartbeats sent so far (for the owner's diagnostics).
    qint64 BeatsSent() const;

    const QString ServerUrl;
    const TIdType SessionId;
    const TzqEncoding Encoding;

private:
    void Execute(std::stop_token stop);

    const bool FAllowPlainHttp;
    const std::chrono::milliseconds FPeriod;
    mutable std::mutex FLock;
    std::condition_variable_any FWake;
    TIdType FSessionToken;
    mutable qint64 FBeats = 0;
    std::jthread FThread;
};

// Progress of a transfer: Progress in percent of the body (-1 while its size is unknown),
// WorkCount the bytes moved so far, Info "upload" or "download".
using THttpAdvProgressCallBackProc =
    std::function<void(double Progress, qint64 WorkCount, const QString &Info)>;

class TzqYonxClientTools
{
public:
    explicit TzqYonxClientTools(const QString &iServerUrl);
    ~TzqYonxClientTools();
    TzqYonxClientTools(const TzqYonxClientTools &) = delete;
    TzqYonxClientTools &operator=(const TzqYonxClientTools &) = delete;

    std::unique_ptr<TzqConfigTools> CfgTools; // holds the last parsed answer
    QString AppDataPath;
    std::unique_ptr<TzqHeartBeatThread> HeartBeatThread;
    QByteArray LastHTTPRawHeader;
    QString Version = QStringLiteral("2.2.0");
    QString Message;
    qint32 HTTPResponseCode = 0;
    QString ServerURL;
    QString ClientApplication;
    TzqEncoding Encoding = zqENC_Mega;
    QString LangCode;
    TIdType SessionId;
    TIdType YonxInstanceToken;
    QString UserName;
    QString Password;
    bool AutoLogin = false;
    TzqYonxServerInfo ServerInfo;
    TzqYonxQueues Queues;
    TzqYonxPermissions Permissions;
    TIdType ActiveQueueId;
    TzqDevLog *DevLog = nullptr; // not owned
    // Called on the requesting thread whenever bytes of a request or an answer moved.
    THttpAdvProgressCallBackProc HTTPCallBackProc;

    // How the GUI thread waits for a request: the request then runs on a worker thread, and the
    // waiter returns once Finished() is true, keeping the window alive meanwhile; setting Abort
    // ends the request at once (it fails with "cancelled"). Without a waiter, and on every other
    // thread, requests run on the calling thread. Process-wide; set by the program's window layer.
    using TRequestWaiter =
        std::function<void(const std::function<bool()> &Finished, std::atomic<bool> &Abort)>;
    static void SetRequestWaiter(TRequestWaiter Waiter);
    // Whether the operator cancelled the wait for a request to ServerUrl and no answer came from
    // it since: one Cancel gives up on a silent server for this run, so a window that would only
    // ask it for information does not make the operator wait and cancel again.
    static bool WaitCancelled(const QString &ServerUrl);

    // Plain http goes only to this computer unless this is set: the password and the session id
    // travel in the query.
    bool AllowPlainHttp = false;
    // Time between two heartbeats of a thread started from now on.
    std::chrono::milliseconds HeartBeatPeriod{std::chrono::seconds(600)};
    // A log-on the server holds for now (after failed ones) is tried again once the time the
    // server names has passed, while the waits together stay within this; on the GUI thread the
    // window stays alive meanwhile and the operator can cancel the wait.
    std::chrono::milliseconds LogOnWaitLimit{std::chrono::seconds(120)};
    // Called before each such wait with its seconds, on the thread that logs on.
    std::function<void(qint32 Seconds)> LogOnWaitProc;

    QString GetLastHTTPErrorMessage() const;

    bool CreateSession();
    bool CloseSession();

    void StartHeartBeatThread();
    void StopHeartBeatThread();
    void HeartBeatThreadDone();

    qint32 GetIntQueueId(const QString &Queue);
    qint32 GetIntQueueId(const QString &Queue, const TzqYonxQueues &List);

    bool RegisterApplicationSession(const QString &Queue, const QString &StackId);
    bool ReleaseApplicationSession(const QString &Queue);
    void SaveApplicationSessions();

    // ---- Server basics, rights and applications ----

    void GetBasics();
    QByteArray GetOEMInfoXML();
    void GetPermissions();
    void GetQueues(const QByteArray &AppType, bool Append);
    void GetQueues(const QByteArray &AppType, bool Append, TzqYonxQueues &List);
    TIdType GetSAPQueueId(const QString &AUserName, const QString &LogicalSystemName);
    QByteArray GetStatusXML();
    TzqYonxAppInfos LoadApplicationInfos(const QString &Queue);
    TzqYonxStacks GetStackList(const QString &Queue);
    QString GetNewStackId();
    static QString GetPermObjectName(const QString &ObjectStr);
    static QString GetApplicationNameFromPermObject(const QString &ObjectStr);

    // The registry key below which the application sessions are kept.
    static QString SessionsKey();

    // ---- Application set-up: properties, recognition scheme, engines and resources ----

    // Loads the application's properties, its recognition scheme and the engines they name
    // (installed below the application's engine folder). Raises on every failure; engines
    // installed up to then stay.
    bool LoadApplicationProperties(const QString &Queue, TzqYonxAppProperties &AppProperties,
                                   TzqRecognitionScheme &RecoScheme, TzqSCOEngine &SCOEngine);
    TzqRecognitionScheme LoadRecognitionScheme(const QString &Scheme, const QString &AppId);
    // The engine installer: the engine's values from CfgList below XMLPath; the package is
    // downloaded to FilePath when its hash changed or the library is missing.
    bool LoadEngine(const TzqConfigList &CfgList, const QString &Engine, const QString &XMLPath,
                    const QString &FilePath, QByteArray &Hash, QString &Config, QByteArray &Script,
                    bool &UCSupport);
    // An engine with its own configuration request; the package is downloaded when the library
    // at Path does not carry the configured hash.
    bool LoadEngine(const QString &Engine, const QString &Path, QString &Config, QByteArray &Script,
                    bool &UCSupport);
    void LoadResources(const QString &ScriptNode, TzqScriptResources &Resources);
    static void LoadResources(const TzqConfigTools &Cfg, const QString &XMLPath,
                              TzqScriptResources &Resources);

    // The engine folder of an application below AppDataPath (the id made a file name).
    QString EngineFolder(const QString &AppId) const;
    // The platform word sent with engine requests ("Linux64" for this build).
    static QString OSPlatformText();
    // Largest engine package (and library in it) accepted from the server.
    qint64 MaxEnginePackageSize = qint64(256) << 20;

private:
    // Downloads the engine's package, checks its library against ExpectedHash and puts it at
    // FilePath; nothing is installed when a check fails.
    void InstallEnginePackage(const QString &Engine, const QString &FilePath, const QByteArray &ExpectedHash);
    // This platform's hash of the engine as the server advertises it.
    QByteArray AdvertisedEngineHash(const QString &Engine, TzqConfigTools &Answer);

public:
    // ---- Field schemes ----

    // The fields of a field scheme in mask order; user-exit libraries are installed on the way.
    TzqSchemeFields LoadFieldScheme(const QString &FieldScheme, const QByteArray &AppId,
                                    QString &SubjectFields, QString &RQUser, QString &RQPassword);
    TzqSchemeFields LoadFieldScheme(const QString &FieldScheme, const QByteArray &AppId,
                                    QString &SubjectFields);

    // ---- Blob transfer ----

    QByteArray GetBlobListXML(const QString &Queue, TzqQueueState BlobState, bool Tacked,
                              const QByteArray &TackId);
    QByteArray GetBlobListXML(const QString &Queue);
    TzqBlobs GetBlobList(const QString &Queue, TzqQueueState BlobState, bool Tacked);
    static TzqBlobs GetBlobsFromBlobListXML(const QByteArray &Buffer);
    // Sends the file as a new blob, or with Update as the new content of BlobId. An empty
    // BlobName takes the file's name without folder and extension.
    void UploadBlob(const QString &FileName, const QString &BlobName, const QString &Queue,
                    const TIdType &TackId, const TIdType &BlobId, qint32 SortId, bool Temp, bool Update);
    // Fetches the blob into FileName. The content arrives in a temporary file beside it and takes
    // FileName's place only once complete and matching the server's hash; on any failure
    // FileName stays as it was.
    void GetBlob(const TIdType &BlobId, const QString &FileName);
    void DeleteBlob(const TIdType &BlobId);
    void DeleteBlob(const TzqYonxBlobs &BlobList);
    void ChangeBlobProperties(const TIdType &BlobId, qint32 SortId, const TIdType &TackId,
                              TzqQueueState State);
    void ChangeBlobProperties(const TzqYonxBlobs &BlobList);
    // The recognised zones stored for a document; empty when it has none.
    TzqSCOZones GetDocumentOCRData(const QString &DocumentId);
    // The zones of a document-content answer (also what GetDocumentOCRData reads).
    static TzqSCOZones GetSCOZonesFromXML(const QByteArray &Buffer);

    // ---- Tack transfer and export ----

    // The tack-list XML of an application, as the server sends it.
    QByteArray GetTackListXML(const QString &Queue);
    // A tack's document XML, as the server sends it.
    QByteArray GetTackXML(const TIdType &TackId);
    // The tack from CacheFile (with UseCache, when it exists) or from the server. A fetched tack
    // is kept in CacheFile (with UseCache) only once it has been read; a cache file that cannot
    // be read is deleted.
    TDocumentQueueRecord LoadTackDocument(const TIdType &TackId, const QString &CacheFile, bool UseCache);
    // The tack to be shown, always from the server, which locks it for this session (423 when
    // another session holds it); kept in CacheFile when one is given. Its version is noted: a
    // later UpdateTackDocument is based on it.
    TDocumentQueueRecord OpenTackDocument(const TIdType &TackId, const QString &CacheFile);
    // The version of a tack this client fetched to be shown or stored last; empty when none.
    QString TackVersion(const TIdType &TackId) const;
    // Stores Document under TackId; CacheFile (with UseCache) gets the new content only after the
    // server took it. Based on the noted version when there is one: the server refuses it (409)
    // when another version was stored since.
    void UpdateTackDocument(const TIdType &TackId, const TDocumentQueueRecord &Document,
                            const QString &CacheFile, bool UseCache);
    // Deletes the tack, its blobs too unless KeepBlobs; Blobs: the tack's blobs as the server
    // lists them.
    void DeleteTack(const TIdType &TackId, bool KeepBlobs, TzqBlobs &Blobs);
    // Sends a document XML file (with the files it references) as a new tack.
    void UploadTack(const QString &FileName, const QString &Queue, const QString &NewId,
                    const QString &NewStackId, bool JustLinkRefs);
    // Creates a tack of the application's blobs that Document references; TackId: the id the
    // server gave it (an answer without one fails). With UseCache its index data is kept in
    // CachePath + TackId + "_doc.xml".
    void CreateTack(const QString &Queue, const TDocumentQueueRecord &Document, const QString &CachePath,
                    bool UseCache, TIdType &TackId);
    // Asks the server to export the listed tacks. Raises, naming each with its reason, when the
    // server set tacks aside instead of exporting them. The result names the tacks the server keeps
    // marked for a later run (a move whose destination queue is in use): they are handed over.
    QStringList ExportTacks(const QStringList &TackList);

    // ---- Training data and scan profiles ----

    // Stores the samples of a document key (a "zqTrainingData" configuration string).
    void UploadTrainingData(const QString &Queue, const TIdType &DocId, const QString &KeyValue,
                            const QByteArray &XML, const QByteArray &FelgarProjectId);
    // Every record, active or not, becomes one "Field" element; zones are sent in whole twips.
    void UploadTrainingData(const QString &Queue, const TIdType &DocId, const QString &KeyValue,
                            const TzqTrainingData &TrainingData, const QByteArray &FelgarProjectId);
    // The stored samples of the key as the server answers them.
    QByteArray GetTrainingXML(const QString &Queue, const TIdType &DocId, const QString &KeyValue);
    // The same as records, one per answer entry in order.
    TzqTrainingData GetTrainingData(const QString &Queue, const TIdType &DocId, const QString &KeyValue);
    // The workstation's scan profiles, each kept on the server as one XML text per name.
    QByteArray GetScanProfilesXML(const QString &Host);
    QByteArray GetScanProfileXML(const QString &Host, const QString &Profile);
    void DeleteScanProfile(const QString &Host, const QString &Profile);
    void SetScanProfileXML(const QString &Host, const QString &Profile, const QByteArray &XML);

private:
    // The envelope around one transfer: transport check, URL, status fields, expected status.
    QByteArray Exchange(const QString &Command, const QStringList &Parameters, qint32 ExpectedCode,
                        const std::function<QByteArray(const QByteArray &Url)> &Transfer);
    // One GET of the envelope; the raw body. ExpectedCode other than the answer's fails.
    QByteArray Get(const QString &Command, const QStringList &Parameters, qint32 ExpectedCode = 200);
    // One GET of the envelope with the body streamed into Target at its position; what arrived
    // stays there on failure (the caller writes to a temporary file it drops then).
    void GetToDevice(const QString &Command, const QStringList &Parameters, QIODevice &Target,
                     qint32 ExpectedCode = 200);
    // One PUT of the envelope with Body as its content; the raw answer body.
    QByteArray Put(const QString &Command, const QStringList &Parameters, const QByteArray &Body,
                   const QString &ContentType, qint32 ExpectedCode = 201);
    QByteArray Put(const QString &Command, const QStringList &Parameters, QIODevice &Body,
                   const QString &ContentType, qint32 ExpectedCode = 201);
    // Get, then the body parsed into CfgTools.
    void GetConfig(const QString &Command, const QStringList &Parameters);
    QByteArray BuildUrl(const QString &Command, const QStringList &Parameters) const;
    rtl::Variant Value(const QString &Name, const rtl::Variant &Default) const;
    QString SessionParam() const;
    // The request on this client's kept connection, with its progress reported.
    QByteArray Perform(const QByteArray &Url, http::Request Request);
    // Waits until Until, on the GUI thread in the request waiter; false when the operator cancelled.
    static bool waitUntil(std::chrono::steady_clock::time_point Until);

    // One connection to the server, kept from one command to the next; made anew for another
    // address.
    std::unique_ptr<http::Client> FHttp;
    QString FHttpUrl;
    // The versions of the tacks fetched to be shown or stored, by tack id.
    QHash<QString, QString> FTackVersions;
};

namespace yonx_p {
// Refuses plain http to any host but this computer unless allowed (raises rtl::Exception).
void checkYonxTransport(const QString &Url, bool AllowPlainHttp);
} // namespace yonx_p

} // namespace zq
