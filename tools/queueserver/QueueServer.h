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

    struct Command
    {
        QByteArray Verb;
        Handler Run; // empty: not available yet
    };

    void registerCommands();
    Handler plain(QByteArray (QueueServer::*method)(const Params &));
    // Registers a command; an empty handler answers 501.
    void addCommand(const char *name, const char *verb, Handler run = {});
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

    // ---- Blob transfer (QueueServer_blobs.cpp) ----
    void registerBlobCommands();

    // ---- Tack transfer and export (QueueServer_tacks.cpp) ----
    void registerTackCommands();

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
