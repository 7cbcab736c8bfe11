#pragma once

// The local queue server: the commands of the verification client answered over HTTP on the
// queue-server store. It keeps no state of its own: sessions and application sessions live in the
// database, users and their rights in the configuration tree, so several servers on one database
// serve the same clients.

#include "platform/http/HttpServer.h"
#include "platform/rtl/Variant.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace zq {
class TzqConfigManager;
class TzqConfigTools;
} // namespace zq

namespace zq::qserver {

struct Options
{
    QString ConnectionString;
    QByteArray Bind = QByteArrayLiteral("127.0.0.1");
    qint32 Port = 0;
    QString CertFile;
    QString KeyFile;
    bool TrustAutoLogin = false;
    qint32 SessionTimeoutSeconds = 1800;
};

// Raised by a command with the status and the text the answer carries.
struct CommandError
{
    qint32 Code;
    QString Text;
};

// A salted PBKDF2 hash in its stored form "pbkdf2-sha256$<rounds>$<salt>$<hash>".
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);

// Whether an address is this computer only.
bool isLoopbackAddress(const QByteArray &address);

// Users and their rights in the configuration tree.
class UserStore
{
public:
    explicit UserStore(const QString &connectionString);
    ~UserStore();

    // Adds the user or replaces its password and rights ("all" or names separated by ",").
    void addUser(const QString &user, const QString &password, const QString &rights,
                 const QString &applications);
    bool checkPassword(const QString &user, const QString &password);
    bool exists(const QString &user);
    // The rights the user holds (names as on the wire).
    QStringList rights(const QString &user);
    // The applications the user may open: queue names or ids, "*" for all.
    QStringList applications(const QString &user);
    rtl::Variant basicsValue(const QString &name, const rtl::Variant &Default);

    static QString userKey(const QString &user);

private:
    std::mutex m_lock; // the tree's object serves one thread at a time
    std::unique_ptr<TzqConfigManager> m_cfg;
};

struct Session
{
    QString Id;
    QString User;
};

class QueueServer
{
public:
    explicit QueueServer(Options options);
    ~QueueServer();

    // Creates the tables that are missing. Raises with the reason.
    static void prepareDatabase(const QString &connectionString);
    // False with the reason when the server may not or could not listen.
    bool start(QString &why);
    qint32 port() const;

    void handle(const http::ServerRequest &request, http::ServerResponse &response);

private:
    using Params = QHash<QString, QString>;
    using Handler = std::function<QByteArray(const Params &, const http::ServerRequest &, qint32 &code)>;
    // A handler that writes the whole answer itself (headers, a file as the body); it finds the
    // code 200 and the content type text/xml preset.
    using Responder =
        std::function<void(const Params &, const http::ServerRequest &, http::ServerResponse &)>;

    struct Command
    {
        QByteArray Verb;
        Handler Run;       // empty (and no Respond): not available yet
        Responder Respond; // used instead of Run when set
    };

    void registerCommands();
    Handler plain(QByteArray (QueueServer::*method)(const Params &));
    // Registers a command; an empty handler answers 501.
    void addCommand(const char *name, const char *verb, Handler run = {});
    void addResponder(const char *name, const char *verb, Responder respond);
    Session requireSession(const Params &params);
    TzqYonxWorkQueue requireApplication(const Session &session, const QString &queue);

    // ---- Tack locks (kept in the database, shared by every server on it) ----

    // Locks the tack for the session; true also when the session holds it already. A lock whose
    // session ended or that was not refreshed within the store's lock time-out is taken over.
    bool lockTack(const Session &session, const TIdType &queueId, const TIdType &tackId);
    // Raises 423 when another live session holds the tack.
    void requireTackAccess(const Session &session, const TIdType &tackId);
    void unlockTack(const TIdType &tackId);
    void unlockSessionTacks(const QString &sessionId);
    void refreshTackLocks(const QString &sessionId);

    QByteArray createSession(const Params &p);
    QByteArray closeSession(const Params &p);
    QByteArray heartbeat(const Params &p);
    QByteArray registerSession(const Params &p);
    QByteArray releaseSession(const Params &p);
    QByteArray basics(const Params &p);
    QByteArray userInfo(const Params &p);
    QByteArray permObjects(const Params &p);
    QByteArray sapWorkQueueId(const Params &p);
    QByteArray statusXml(const Params &p);
    QByteArray appInfos(const Params &p);
    QByteArray stackList(const Params &p);
    QByteArray stackId(const Params &p);

    // ---- Application set-up and field schemes (QueueServer_app.cpp) ----
    void registerAppCommands();
    // Rebuilds the store's configuration cache; without force only when the last refresh is a
    // few seconds old. True when a refresh ran and succeeded.
    bool refreshCaches(bool force);
    // The current caches; refreshed once first when they lack what has asks for.
    TzqYonxCachesPtr cachesWith(const std::function<bool(const TzqYonxCaches &)> &has);
    // Indexes of the cached applications the user may open.
    QList<qint32> openableApplications(const Session &session, const TzqYonxCaches &caches);
    // Whether the answer of an application the user may open, or of one of its field schemes, uses it.
    bool usedByOpenableApplication(const Session &session, const TzqYonxCaches &caches,
                                   const std::function<bool(const TzqConfigTools &)> &uses);
    // The engine package asked for, of an application the user may open (404 otherwise).
    qint32 requireEngine(const Params &p, TzqYonxCachesPtr &caches);
    using SchemeFinder = std::function<qint32(const TzqYonxCaches &, const QString &scheme)>;
    using SchemeUser = std::function<bool(const TzqApplicationPackage &, const QString &scheme)>;
    // The index of the scheme asked for, when an application the user may open names it (404
    // otherwise).
    qint32 requireScheme(const Params &p, const QString &kind, const SchemeFinder &find,
                         const SchemeUser &namedBy, TzqYonxCachesPtr &caches);
    QByteArray appProperties(const Params &p);
    QByteArray fieldScheme(const Params &p);
    QByteArray recoScheme(const Params &p);
    QByteArray engineConfig(const Params &p);
    QByteArray enginePackage(const Params &p);
    QByteArray resources(const Params &p);
    std::mutex m_cacheRefreshLock;
    qint64 m_lastCacheRefresh = 0;

    // ---- Blob transfer (QueueServer_blobs.cpp) ----
    void registerBlobCommands();
    struct BlobPlace
    {
        TzqYonxWorkQueue Queue;
        QString TackId;
        QString MimeType;
    };
    // The blob's application must be one of the user's and its tack held by no other session.
    BlobPlace requireBlobAccess(const Session &session, const QString &blobId);
    // The tack must belong to the application and be held by no other session.
    void requireTackInQueue(const Session &session, const TzqYonxWorkQueue &queue, const QString &tackId);
    QString sessionStackId(const Session &session, const TIdType &queueId);
    QByteArray blobList(const Params &p);
    QByteArray allBlobsList(const Params &p);
    void uploadBlob(const Params &p, const http::ServerRequest &request, http::ServerResponse &response);
    void sendBlob(const Params &p, const http::ServerRequest &request, http::ServerResponse &response);
    QByteArray deleteBlob(const Params &p);
    QByteArray deleteBlobs(const Params &p, const http::ServerRequest &request);
    QByteArray changeBlob(const Params &p);
    QByteArray changeBlobs(const Params &p, const http::ServerRequest &request);
    void sendDocContent(const Params &p, const http::ServerRequest &request, http::ServerResponse &response);

    // ---- Tack transfer and export (QueueServer_tacks.cpp) ----
    void registerTackCommands();
    // The application of an existing tack the user may reach (404 unknown tack, 403 no access).
    TzqYonxWorkQueue requireTack(const Session &session, const QString &tackId);
    // The store's own locks of the queue made equal to the live database locks, so its hand-out
    // of single tacks skips what sessions of other servers hold.
    void mirrorTackLocks(const TIdType &queueId);
    // The tacks of a queue locked by live sessions (tack id, session id); QueueServer_locks.cpp.
    QList<std::pair<QString, QString>> liveTackLocks(const TIdType &queueId);
    // One export run at a time on the database: false when another run held it too long.
    bool lockExportRun(const QString &runId);
    void unlockExportRun(const QString &runId);
    void runExport();
    QByteArray tackList(const Params &p);
    QByteArray getTack(const Params &p);
    QByteArray updateTack(const Params &p, const http::ServerRequest &request, qint32 &code);
    QByteArray deleteTack(const Params &p);
    void uploadTack(const Params &p, const http::ServerRequest &request, http::ServerResponse &response);
    QByteArray exportTacks(const Params &p, const http::ServerRequest &request);
    std::mutex m_handOutLock;                   // one hand-out of single tacks at a time
    std::mutex m_exportLock;                    // one export run at a time in this server
    std::mutex m_tackToolsLock;                 // the document tools serve one thread at a time
    std::unique_ptr<TzqQueueTools> m_tackTools; // reads received documents

    // ---- Training data and scan profiles (QueueServer_training.cpp) ----
    void registerTrainingCommands();
    QByteArray setTrainingData(const Params &p, const http::ServerRequest &request, qint32 &code);
    QByteArray trainingData(const Params &p);
    QByteArray scanProfiles(const Params &p);
    QByteArray scanProfile(const Params &p);
    QByteArray deleteScanProfile(const Params &p);
    QByteArray setScanProfile(const Params &p, const http::ServerRequest &request, qint32 &code);
    // A document named with training samples: when it is a tack, one of this application's that (with
    // Hold) no other session holds.
    void requireTrainingTack(const Session &session, const TzqYonxWorkQueue &queue, const QString &docId,
                             bool hold);
    // Scan profiles live in the configuration tree, per user and workstation.
    TzqConfigManager &profileTree();
    std::mutex m_profileLock;                        // the tree's object serves one thread at a time
    std::shared_ptr<TzqConfigManager> m_profileTree; // made on first use, where its type is known

    Options m_options;
    UserStore m_users;
    std::unique_ptr<TzqYonxManager> m_store;
    QHash<QString, Command> m_commands;
    std::unique_ptr<http::Server> m_server;
};

} // namespace zq::qserver
