#pragma once

// The queue server's inside: the command table with the checks each command declares, the
// request a handler receives with what those checks found, and the server's state.

#include "QueueServer.h"

#include "platform/http/HttpServer.h"
#include "platform/rtl/Variant.h"
#include "queue/zqQueueManager.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"
#include "yonx/zqYonxProtocol.h"
#include "yonx/zqYonxSessions.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zq {
class TzqConfigManager;
class TzqConfigTools;
namespace db {
class Connection;
}
} // namespace zq

namespace zq::qserver {

Q_DECLARE_LOGGING_CATEGORY(lcQueueServer)

namespace wire = yonx::protocol;

// Raised by a check or a command with the status and the text the answer carries.
struct CommandError
{
    qint32 Code;
    QString Text;
};

// What a request parameter names, and so what the dispatcher checks before the command runs.
enum class Ref {
    Text,                // nothing of anyone's: free text
    Application,         // an application the user may open (400 missing, 404 unknown, 403 not the user's)
    OptionalApplication, // the same when given
    Tack,                // a tack of an application the user may open (404, 403)
    HeldTack,            // the same, and no other live session holds it (423)
    TackOfApplication,   // optional: a tack of the request's application that no other session holds
    Blob,                // a blob of an application the user may open whose tack no other session holds
    NewBlob,           // optional: a blob id; when the blob exists, as Blob and of the request's application
    Document,          // a tack of an application the user may open, by its document id
    TrainingTack,      // optional: when it still exists, a tack of the request's application
    HeldTrainingTack,  // the same, and no other session holds it
    TrainingProject,   // optional: a training project the user may write (that of an openable application)
    AppSession,        // one of the user's application sessions (the store matches the user)
    PreviousSession,   // the user's earlier session, ended by the log-on (the store matches the user)
    SessionUser,       // empty or the session's own user (403 otherwise)
    FieldScheme,       // a field scheme that an application the user may open names (404 otherwise)
    RecognitionScheme, // a recognition scheme likewise
    Engine,            // an engine package likewise (with the platform of the "osplatform" parameter)
    ScriptResource,    // the resources of a script node likewise
};

// What a request body carries, and so how it is read and checked before the command runs.
enum class Body {
    None,           // nothing is read
    Data,           // bytes of the user's own, up to MaxDataBody
    BlobBytes,      // a blob's bytes, streamed to a file, up to MaxBlobBody
    Document,       // document xml of an existing tack the session may write
    NewDocument,    // document xml of a new tack; its blob links are checked by the store
    StagedDocument, // document xml whose blob references name the session's staged uploads
    TackList,       // an export request: tack ids, each a tack the session may write
    BlobList,       // blob ids, each a blob the session may write, with the tacks they move to
};

struct ParamRule
{
    QLatin1StringView Name;
    Ref Kind;
};

struct Request;
using Handler = std::function<void(Request &, http::ServerResponse &)>;

// A right of the user, as the record of rights the log-on hands the client names it.
using Right = bool TzqYonxPermissions::*;
// Rights of which the user must hold one.
using RightChoice = QList<Right>;

// What a command needs of the user's rights: the same right the window asks for before it offers
// the operation that sends the command, so that what the window hides is refused on the server
// too. Most commands need one right of a fixed choice, or none beyond what the checks of their
// parameters find (reading, and the user's own session). A command that serves operations of
// different rights (a tack cancelled or deleted, pages put on hold or moved between tacks) names a
// rule instead, which picks the choices from what the request does once its parameters are
// checked; with AfterBody once its body is (a body that is a list of ids or a document, never a
// blob's bytes). A rule after the body may come with a fixed choice, checked before the body is read.
struct RightCheck
{
    RightChoice AnyOf;
    std::function<QList<RightChoice>(Request &)> Rule;
    bool AfterBody = false;
};
inline RightCheck noRight()
{
    return {};
}
inline RightCheck anyRight(RightChoice rights)
{
    return {std::move(rights), {}, false};
}
inline RightCheck rightsBy(std::function<QList<RightChoice>(Request &)> rule, bool afterBody = false)
{
    return {{}, std::move(rule), afterBody};
}
inline RightCheck anyRightThenBy(RightChoice rights, std::function<QList<RightChoice>(Request &)> rule)
{
    return {std::move(rights), std::move(rule), true};
}

struct Command
{
    QLatin1StringView Name;
    QByteArray Verb;
    bool NeedsSession = true;
    QList<ParamRule> Params; // what it reads, each with its check; in checking order once registered
    Body Kind = Body::None;
    RightCheck Needs; // declared with every command: a command without it does not compile
    Handler Run;
};

// The commands by name. A command reads only the parameters it declares, and every parameter or
// body that can name something of someone's is declared with its check: adding a command that
// leaves one unchecked raises, so a forgotten check stops the server's start.
class CommandTable
{
public:
    void add(Command command);
    const Command *find(const QString &name) const;
    qsizetype size() const { return m_commands.size(); }
    // Whether a parameter of that name can name something that needs a check.
    static bool namesReference(QLatin1StringView param);

private:
    QHash<QString, Command> m_commands;
};

// A bound that requests share, in which each user holds at most a share, so that one or two
// users cannot take all of it: a take passes only while the whole and the user's part both have
// room. A bound over what is kept elsewhere as well (staged uploads on disk) names those bytes
// with each take.
class SharedBound
{
public:
    SharedBound(qint64 limit = 0, qint64 userLimit = 0) : Limit(limit), UserLimit(userLimit) {}
    qint64 Limit;
    qint64 UserLimit;
    // Whether the users who hold some of the bound leave room for one who holds none: a user who
    // holds some takes more only while a share of the whole for one more user stays free (the
    // whole divided among those who hold some and one more), so that the shares shrink as more
    // users hold some, and a user who holds none always finds room while any is left.
    bool LeavesRoom = false;
    enum class Room { Taken, WholeFull, UserFull };
    // Nothing is taken unless the answer is Taken.
    Room take(const QString &user, qint64 amount, qint64 kept = 0, qint64 userKept = 0);
    // Whether that much more would fit now; nothing is taken.
    Room fits(const QString &user, qint64 amount, qint64 kept = 0, qint64 userKept = 0);
    void give(const QString &user, qint64 amount);

private:
    Room room(const QString &user, qint64 amount, qint64 kept, qint64 userKept) const;
    std::mutex m_lock;
    qint64 m_used = 0;
    QHash<QString, qint64> m_users;
};

// The part of a bound one request took as its body arrived, given back when the request ends.
class BoundPart
{
public:
    BoundPart() = default;
    ~BoundPart() { release(); }
    BoundPart(const BoundPart &) = delete;
    BoundPart &operator=(const BoundPart &) = delete;
    void attach(SharedBound &bound, const QString &user)
    {
        m_bound = &bound;
        m_user = user;
    }
    SharedBound::Room take(qint64 amount, qint64 kept = 0, qint64 userKept = 0);
    void release();

private:
    SharedBound *m_bound = nullptr;
    QString m_user;
    qint64 m_taken = 0;
};

// One entry of a blob-list body, checked.
struct BlobEntry
{
    QString BlobId;
    QString TackId;                     // empty: none named
    TzqQueueState State = zqQS_Unknown; // the state it is given (its own when none is named)
    TzqYonxManager::TzqBlobPlace Place; // where it lies now
    qint32 SortId = 0;
};

// What a user may do and open.
struct UserAccount
{
    QStringList Rights;
    QStringList Applications;
};

// A request as its handler receives it: the parameters it declared, and what the checks found.
struct Request
{
    const http::ServerRequest &Http;
    const Command &Cmd;
    TzqServerSession Session;
    // The application the request works in: named by a parameter, or that of its blob or tack.
    std::optional<TzqYonxWorkQueue> Application;
    QString TackId;                                   // a checked tack parameter
    QString BlobId;                                   // a checked blob parameter
    std::optional<TzqYonxManager::TzqBlobPlace> Blob; // where it lies; none for a new blob
    TzqYonxCachesPtr Caches;                          // with a scheme, engine or resource parameter
    qint32 CacheIndex = -1;                           // its entry in Caches
    // The body, as its kind gives it.
    QByteArray Body;
    QString BodyFile; // BlobBytes: the file it was written to (removed after the request)
    // A staged upload's bytes counted as they arrive, given back when the request ends (its file
    // is then either kept, and counted so, or removed).
    BoundPart Staging;
    // The memory the body held in memory took of the server's bound as it arrived.
    BoundPart BodyMemory;
    // BodyFile's place among the files of live uploads, given up after the file went.
    std::shared_ptr<void> UploadFileSlot;
    QByteArray BodyHash;
    qint64 BodySize = 0;
    TDocumentQueueRecord Document;
    QList<std::pair<TIdType, QStringList>> ExportTacks; // per queue id
    QList<BlobEntry> BlobEntries;

    Request(const http::ServerRequest &http, const Command &cmd) : Http(http), Cmd(cmd) {}
    ~Request();
    // A declared parameter's value (trimmed as the URL decoder gives it); raises 500 for an
    // undeclared one, which would have escaped its check.
    QString param(QLatin1StringView name) const;
    bool flag(QLatin1StringView name) const;
    const TzqYonxWorkQueue &application() const;

    QHash<QString, QString> Params; // lower-case names
    // The user's place among the requests served at once, given back when the request ends.
    std::shared_ptr<void> UserSlot;
    // The user's rights and applications, read once per request.
    std::optional<UserAccount> User;
    // The stack the session registered for an application, read with the session: the queue id
    // and the stack id (empty when none).
    std::optional<std::pair<QString, QString>> SessionStack;
};

// Users and their rights in the configuration tree. Readers never wait for one another: each
// thread reads through a tree object of its own, on that thread's connection of the shared one
// when one is given (the store's, so that a worker holds one connection for both).
class UserStore
{
public:
    explicit UserStore(QString connectionString, db::Connection *shared = nullptr);
    ~UserStore();

    void addUser(const QString &user, const QString &password, const QString &rights,
                 const QString &applications, qint32 rounds);
    // The stored hash (empty for an unknown user) with the addresses the user logged on from (the
    // latest last), in one statement. Raises when the tree cannot be read.
    struct LogOnData
    {
        QString PasswordHash;
        QList<QByteArray> Addresses;
    };
    LogOnData logOnData(const QString &user);
    // Notes an address the user logged on from: the latest ones are kept. `seen` is what the
    // log-on read before; the list is read again before it is written, within the user's turn.
    void noteLogOnAddress(const QString &user, const QByteArray &address, const QList<QByteArray> &seen);
    // Read in one statement.
    UserAccount account(const QString &user);
    rtl::Variant basicsValue(const QString &name, const rtl::Variant &Default);

private:
    TzqConfigManager &tree();

    QString m_connectionString;
    db::Connection *m_shared;
    std::mutex m_treesLock;
    std::unordered_map<std::thread::id, std::unique_ptr<TzqConfigManager>> m_trees;
};

// Failed log-ons, per user and address pair, per user and per address. A failure holds off the
// next check of that user from that address, and from every address the user never logged on from
// (those it did are stored with the user and outlive the server), so that guesses for one user
// from many addresses are slowed while the user's own addresses stay open. Log-ons of one user are
// checked one at a time in the order they came, each once the holds that apply to it ended: a
// held log-on waits for its turn instead of being refused, so guesses sent whenever a hold ends
// never take the turn of a right password that waits, which waits a hold at most. An address's
// failures have its log-ons checked one at a time; they refuse no user. Users are told apart as
// their names match, case and all.
class LogOnThrottle
{
public:
    LogOnThrottle(qint32 baseMs, qint32 maxMs);
    // Waits until the log-on may be checked and returns 0; the log-on then counts as begun until
    // it ends with one of the calls below. Without a turn, the milliseconds after which to try
    // again: at once for a log-on a failed one holds off (what is left of the hold), and for one
    // whose address has too many log-ons under way; one from an address that failed waits for its
    // turn only while such log-ons hold less than half of the workers; a turn that did not come
    // within a minute ends the wait.
    // A log-on told to come back is given a ticket in told (empty when none); sent back as ticket,
    // it keeps the log-on's place among those told before and after it, also against log-ons from
    // the same address. A ticket is good once, for the user and address it was given to.
    void setWorkers(qint32 workers);
    qint64 begin(const QString &user, const QByteArray &address, const QList<QByteArray> &knownAddresses,
                 const QByteArray &ticket, QByteArray &told);
    void failed(const QString &user, const QByteArray &address);
    void succeeded(const QString &user, const QByteArray &address);
    // Ended without an outcome (the users could not be read).
    void abandoned(const QString &user, const QByteArray &address);

private:
    struct Hold
    {
        qint32 Failures = 0;
        qint64 Until = 0; // milliseconds of the steady clock
    };
    struct Waiter
    {
        quint64 Ticket;
        QByteArray Address;
        bool Known; // an address the user logged on from
    };
    struct UserTurns
    {
        quint64 Next = 0;
        QList<Waiter> Waiting; // in the order they came
        bool Running = false;
    };
    struct AddressLoad
    {
        qint32 Running = 0;
        qint32 Waiting = 0;
        qint32 Guarded = 0; // of those running, the ones checked while the address had failed
    };
    // A log-on told to come back for a user once its hold ends; its place is its ticket's number,
    // in the order told.
    struct Told
    {
        quint64 Place;
        QByteArray Address;
        qint64 Due; // when its hold ends
    };
    // The place a ticket holds, when it is good for the user and address now and not used yet.
    std::optional<quint64> placeOf(const QString &user, const QByteArray &address, const QByteArray &ticket,
                                   qint64 now) const;
    // Tells a log-on to come back at due and returns its ticket: at its place when it has one, at
    // the end otherwise. The ticket is kept (so that it holds back those told after it) while the
    // user and the address have room; one not kept still holds its place when it comes back.
    QByteArray tell(const QString &user, const QByteArray &address, std::optional<quint64> place, qint64 due);
    // 0 when the log-on may be checked now: no log-on told before it whose hold has ended is still
    // to come back (none at all for one without a ticket). Its ticket is then used up.
    qint64 turnOf(const QString &user, std::optional<quint64> place, qint64 now);
    qint64 holdOf(const QString &key, qint64 now) const;
    qint64 waitOf(const QString &user, const Waiter &w, qint64 now) const;
    bool mayRun(const Waiter &w, qint64 now) const;
    void note(const QString &key, qint64 now);
    void end(const QString &user, const QByteArray &address);
    std::mutex m_lock;
    std::condition_variable m_changed;
    QHash<QString, Hold> m_holds;
    QHash<QString, UserTurns> m_users;
    QHash<QByteArray, AddressLoad> m_addresses;
    QHash<QString, QList<Told>> m_told;
    QHash<quint64, qint64> m_usedTickets; // place -> until when its ticket would have been good
    quint64 m_nextPlace = 1;
    QByteArray m_ticketKey;
    qint32 m_baseMs;
    qint32 m_maxMs;
    // Log-ons waiting, and those checked for addresses that failed, over all addresses.
    qint32 m_guarded = 0;
    qint32 m_workerBound = 32;
};

// Whether a name can be an account's: one a log-on can send and that names no other account
// (the users' tree keys a "/" as "%2F"), of at most the length the stores keep.
bool isAccountName(const QString &name);

struct QueueServer::Private
{
    explicit Private(Options options);
    ~Private();

    Options Opts;
    // What an unknown user's log-on is checked against, made with the server.
    QString UnknownUserHash;
    // Before the users, whose trees read through its connection.
    std::unique_ptr<TzqYonxManager> Store;
    UserStore Users;
    std::unique_ptr<TzqYonxSessions> Sessions;
    CommandTable Commands;
    LogOnThrottle Throttle;
    std::unique_ptr<http::Server> Server;
    std::jthread Sweeper;
    // Export runs and hot-folder imports on the server's schedule, one after the other on one
    // thread; it ends (after the run in progress) before anything else of the server.
    std::jthread Scheduler;
    void scheduledExport();
    void scheduledHotFolderImport();

    void handle(const http::ServerRequest &request, http::ServerResponse &response);
    // A place among the user's requests served at once; 429 when the user has all of them.
    std::shared_ptr<void> takeUserSlot(const QString &user);
    std::mutex UserLoadLock;
    QHash<QString, qint32> UserLoad; // names as they match, case and all
    qint32 UserRequestBound = 1;
    // Requests reading their body, and the memory of the bodies held, at once: each user's within
    // a share.
    SharedBound BodyReaders;
    SharedBound BodyMemory;
    // The largest body held in memory a request of the user may take.
    qint64 memoryBodyLimit(Body kind) const;
    qint32 workersTheDatabaseAllows(qint32 wanted);
    void check(Request &r);
    void checkParam(Request &r, const ParamRule &rule, const QString &value);
    // 403 naming the rights unless the user holds one of each choice.
    void requireRights(Request &r, const QList<RightChoice> &needed);
    bool holdsOneOf(Request &r, const RightChoice &choice);
    // The stack the request's session registered for the queue; empty when none.
    QString sessionStackId(const Request &r, const TIdType &queueId);
    void readBody(Request &r);
    QByteArray readWholeBody(Request &r, qint64 limit);

    // ---- Checks ----
    // The queue must exist and be one the user may open; its record as the store holds it now.
    TzqYonxWorkQueue requireApplication(Request &r, const QString &queue);
    bool mayOpen(Request &r, const TzqYonxWorkQueues &list, qint32 index);
    void requireNotHeld(const Request &r, const QString &tackId);
    TzqYonxWorkQueue requireTack(Request &r, const QString &tackId);
    void requireTackOfApplication(Request &r, const TzqYonxWorkQueue &queue, const QString &tackId);
    TzqYonxManager::TzqBlobPlace requireBlob(Request &r, const QString &blobId);
    QList<qint32> openableApplications(Request &r, const TzqYonxCaches &caches);
    bool usedByOpenableApplication(Request &r, const TzqYonxCachesPtr &caches,
                                   const std::function<bool(const TzqConfigTools &)> &uses);
    // The answer of an application (or a field scheme) of the set, parsed once per set: a set
    // never changes once published, and a changed configuration publishes a new set.
    std::shared_ptr<const TzqConfigTools> parsedPackage(const TzqYonxCachesPtr &caches, bool fieldScheme,
                                                        qint32 index);
    std::mutex ParsedLock;
    TzqYonxCachesPtr ParsedSet;
    QHash<qint64, std::shared_ptr<const TzqConfigTools>> Parsed;

    // ---- Registration of the command groups ----
    void registerSessionCommands();
    void registerAppCommands();
    void registerBlobCommands();
    void registerTackCommands();
    void registerTrainingCommands();

    // ---- Configuration caches (QueueServer_app.cpp) ----
    // Rebuilds the store's configuration cache; without force only when the last refresh is a
    // few seconds old. True when a refresh ran and succeeded.
    bool refreshCaches(bool force);
    TzqYonxCachesPtr cachesWith(const std::function<bool(const TzqYonxCaches &)> &has);
    std::mutex CacheRefreshLock;
    qint64 LastCacheRefresh = 0;

    // ---- Staged uploads of the processing queue's document upload (QueueServer_blobs.cpp) ----
    // A session's staging folder lies in a folder of its user, so that a user's staged bytes are
    // counted from the disk as well.
    QString stagingFolder(const QString &user, const QString &sessionId) const;
    QString userStagingFolder(const QString &user) const;
    // Whether a folder's name is that of a user's folder below the staging folder.
    static bool isUserStagingFolderName(const QString &name);
    // The session folders below the staging folder, each with its session id.
    QList<std::pair<QString, QString>> stagingSessionFolders() const;
    // Bytes of the staged uploads kept on disk below a folder (uploads still arriving are not among
    // them).
    static qint64 stagedBytes(const QString &folder);
    // The bound of all staged uploads and each user's share of it: bytes kept (counted from the
    // disk, then followed) and bytes of uploads arriving (taken as they arrive), changed under
    // StagingLock.
    std::mutex StagingLock;
    qint64 StagingKept = -1;              // -1: not counted yet
    QHash<QString, qint64> StagingKeptOf; // per user; absent: not counted yet
    SharedBound StagingInFlight;
    // Under StagingLock: the kept bytes of all and of the user, counted when not yet.
    std::pair<qint64, qint64> keptStaging(const QString &user);
    SharedBound::Room reserveStaging(Request &r, qint64 bytes);
    SharedBound::Room stagingFits(const QString &user, qint64 bytes);
    // Counts the kept bytes again after staged uploads went away.
    void recountStaging();
    // Removes a session's staging folder, and its user's folder once that is empty.
    void removeStagingFolder(const QString &folder);
    // The same, and the kept bytes counted again.
    void dropStaging(const QString &folder);
    // Drops what sessions that are gone staged, however they ended (closed, swept, expired on
    // use, or ended by another server).
    void sweepStaging();
    // Upload files that no upload owns any more (their server was killed while they arrived):
    // those of this server's name pattern that no live upload of it writes and that nobody
    // wrote for a while (an upload of another server on the same folder writes all the time).
    void sweepUploadFiles();
    // Pending blob files that writers killed meanwhile left (the files of stored blobs are renamed
    // onto their names), which no row names.
    void sweepPendingBlobFiles();
    // Files of the processing queue's blob folder that no document names, left by writers killed
    // meanwhile (its own stores sweep only when they live long enough).
    void sweepProcessingQueueFiles();
    QString LastProcessingSweepFailure; // logged once
    QStringList queueFolders() const;   // the blob folders of the applications
    std::mutex UploadFilesLock;
    QSet<QString> UploadFiles; // of live uploads
    qint64 LastUploadSweep = 0;

    // ---- Scan profiles (QueueServer_training.cpp) ----
    // The calling thread's tree of the profiles, on its connection of the store's: readers and the
    // users' writers never wait for one another.
    TzqConfigManager &profileTree();
    std::mutex ProfileTreesLock;
    std::unordered_map<std::thread::id, std::unique_ptr<TzqConfigManager>> ProfileTrees;
    // The lock of one user's profiles, held while a change of them checks the user's bound and
    // stores: a user at the bound keeps only his own changes waiting.
    std::shared_ptr<std::mutex> profileLock(const QString &user);
    std::mutex ProfileLocksLock;
    QHash<QString, std::weak_ptr<std::mutex>> ProfileLocks; // names as they match, case and all
};

// Seconds since the epoch.
qint64 now();
inline QByteArray wireBytes(QLatin1StringView name)
{
    return QByteArray(name.data(), name.size());
}
QString boolText(bool value);
// The id when it may name a file (32 hexadecimal characters); 400 otherwise.
QString requirePlainId(const QString &id, const char *what);
// A short, stable mark of a session id for the log: session ids are credentials.
QString sessionMark(const QString &sessionId);
// What a missing piece of an application's set-up is answered with: the client's own store says
// the same.
QString notFoundText(const QString &what);
// A right's name on the wire.
QString rightName(Right right);
// The state a change of a blob gives it: the one named, its own when none is.
TzqQueueState changedBlobState(const TzqYonxManager::TzqBlobPlace &from, TzqQueueState toState);
// The choices a change of a blob from where it lies needs: to the reserve, back from it, into
// another tack (or out of its own). A state no window operation sets is refused (403).
QList<RightChoice> blobChangeRights(const TzqYonxManager::TzqBlobPlace &from, const QString &toTack,
                                    TzqQueueState toState);

// An answer of name/value pairs as a configuration string.
QByteArray answer(const QList<std::pair<QString, rtl::Variant>> &values,
                  QLatin1StringView root = wire::answer::Root);

} // namespace zq::qserver
