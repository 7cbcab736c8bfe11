#pragma once

// The local queue server: the commands of the verification client answered over HTTP on the
// queue-server store. It keeps no state of its own: sessions, application sessions and tack locks
// live in the database, users and their rights in the configuration tree, so several servers on
// one database serve the same clients.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq::qserver {

// What the server is started with: each has a safe default (the README's section on the local
// queue server lists them).
// PBKDF2-SHA256 rounds of a new password hash, and the fewest a server accepts to write.
constexpr qint32 kPasswordRounds = 310000;
constexpr qint32 kMinPasswordRounds = 1000;

struct Options
{
    QString ConnectionString;
    QByteArray Bind = QByteArrayLiteral("127.0.0.1");
    qint32 Port = 0;
    QString CertFile;
    QString KeyFile;
    bool TrustAutoLogin = false;
    qint32 SessionTimeoutSeconds = 1800;
    // Seconds between two sweeps of ended sessions.
    qint32 SessionSweepSeconds = 60;
    // Threads that serve requests; the whole request head must arrive within HeadTimeoutSeconds.
    qint32 Workers = 64;
    qint32 HeadTimeoutSeconds = 10;
    // Bytes a second a request body must bring, counted over each span of HeadTimeoutSeconds, or
    // its connection ends. 0: no bound.
    qint32 MinBodyRate = 1024;
    // Requests reading their body at once, so that workers stay for commands without one; beyond
    // it such a request is answered 503. 0: three quarters of the workers.
    qint32 MaxBodyRequests = 0;
    // Of those, the requests of one user. 0: a quarter of them.
    qint32 MaxUserBodyRequests = 0;
    // Largest request bodies, by what they carry: id and blob lists, documents, one blob, other
    // data (training samples, scan profiles). A larger one is answered 413 unread.
    qint64 MaxListBody = qint64(1) << 20;
    qint64 MaxDocumentBody = qint64(256) << 20;
    qint64 MaxBlobBody = qint64(4) << 30;
    qint64 MaxDataBody = qint64(16) << 20;
    // Bytes of the bodies held in memory at once (every kind but blobs, which go to disk), which
    // parsing takes a few times over: beyond it a request is answered 503.
    qint64 MaxBodyMemory = qint64(512) << 20;
    // Of that memory, what the bodies of one user's requests hold. 0: a quarter of it.
    qint64 MaxUserBodyMemory = 0;
    // All blobs of document uploads that wait for their document, together: beyond it an upload
    // is answered 507, so that clients cannot fill the disk with uploads no document claims.
    qint64 MaxStagedBytes = qint64(16) << 30;
    // Of those, the uploads of one user's sessions. 0: a quarter of them.
    qint64 MaxUserStagedBytes = 0;
    // Scan profiles of one user (of all the user's workstations), and their bytes: beyond them a
    // new or larger profile is answered 507.
    qint64 MaxUserScanProfiles = 1000;
    qint64 MaxUserScanProfileBytes = qint64(64) << 20;
    // Index fields of one document: each costs rows in the store and in the document log.
    qint64 MaxDocumentFields = 1000;
    // Bytes of one value of a document's index (of a field, an alternative or a table cell).
    qint64 MaxFieldValue = qint64(1) << 20;
    // Requests of one user served at once, so that one user cannot take every worker; beyond it
    // a request is answered 429. 0: half the workers.
    qint32 MaxUserRequests = 0;
    // A failed log-on makes the next check of the same user from the same address (and from the
    // addresses the user never logged on from) wait this long, doubled with each further failure
    // up to LogOnDelayMaxMs: the longest a right password waits for guesses others made.
    qint32 LogOnDelayMs = 500;
    qint32 LogOnDelayMaxMs = 5000;
    // Seconds an export waits for another server's run, and how long a run's lock holds
    // without being refreshed by a live owner.
    qint32 ExportWaitSeconds = 60;
    qint32 ExportLockExpirySeconds = 30;
    // Seconds between the server's own export runs (which hand on what an export of a client left
    // marked) and between its imports of the applications' hot folders. 0: none.
    qint32 ExportIntervalSeconds = 60;
    qint32 HotFolderIntervalSeconds = 60;
    // PBKDF2 rounds of the stand-in hash that a log-on of an unknown user is checked against, so
    // that it costs what the users' own hashes cost (addUser's rounds).
    qint32 PasswordRounds = kPasswordRounds;
};

// A salted PBKDF2 hash in its stored form "pbkdf2-sha256$<rounds>$<salt>$<hash>". A stored hash
// keeps its rounds, so hashes of any count are checked alike.
QString hashPassword(const QString &password, qint32 rounds = kPasswordRounds);
bool verifyPassword(const QString &password, const QString &stored);

// Whether an address is this computer only.
bool isLoopbackAddress(const QByteArray &address);

// Creates the tables that are missing. Raises with the reason.
void prepareDatabase(const QString &connectionString);

// Adds the user or replaces its password and rights ("all" or names separated by ","), and the
// applications it may open (queue names or ids separated by ";", "*" for all). The password is
// hashed with the given PBKDF2 rounds (at least kMinPasswordRounds).
void addUser(const QString &connectionString, const QString &user, const QString &password,
             const QString &rights, const QString &applications, qint32 rounds = kPasswordRounds);

class QueueServer
{
public:
    explicit QueueServer(Options options);
    ~QueueServer();
    QueueServer(const QueueServer &) = delete;
    QueueServer &operator=(const QueueServer &) = delete;

    // False with the reason when the server may not or could not listen.
    bool start(QString &why);
    qint32 port() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq::qserver
