#include "QueueServer.h"
#include "QueueServer_p.h"

#include "platform/db/Database.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Periodic.h"
#include "services/zqConfigManager.h"
#include "services/zqNet.h"
#include "system/zqConfigTools.h"
#include "text/zqTypes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <chrono>
#include <numeric>

using namespace zq::rtl;

namespace zq::qserver {

// Debug lines (what needs no one's action) show only when asked for.
Q_LOGGING_CATEGORY(lcQueueServer, "zq.queueserver", QtInfoMsg)

namespace {

// The answer to a request that names no session.
const QString kNoSession = QStringLiteral("no session");

// Header values carry no line breaks or other control characters.
QByteArray headerText(const QString &text)
{
    QByteArray bytes = UnicodeToAnsi(text);
    for (char &c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return bytes;
}

// The parameters that can name an application, a tack, a blob, a session or something an
// application uses: a command that reads one must say how it is checked.
const QLatin1StringView kReferenceParams[] = {
    wire::param::Queue,           wire::param::Application, wire::param::Object, wire::param::Id,
    wire::param::TackId,          wire::param::BlobId,      wire::param::DocId,  wire::param::Token,
    wire::param::SessionId,       wire::param::Scheme,      wire::param::Engine, wire::param::Script,
    wire::param::FelgarProjectId,
};

// Checks that use the request's application come after the parameters that set it.
int checkOrder(Ref kind)
{
    switch (kind) {
    case Ref::Application:
    case Ref::OptionalApplication:
        return 0;
    case Ref::Blob:
    case Ref::Tack:
    case Ref::HeldTack:
    case Ref::Document:
        return 1;
    default:
        return 2;
    }
}

// Nothing a command set before it failed goes out.
void errorAnswer(http::ServerResponse &response, const CommandError &e)
{
    response.Headers.clear();
    response.File.clear();
    response.Code = e.Code;
    response.Headers.append({wireBytes(wire::answer::ErrorMessage), headerText(e.Text)});
    response.ContentType = QByteArrayLiteral("text/plain");
    response.Body = e.Text.toUtf8();
    // Refused for now, not for good.
    if (e.Code == 429 || e.Code == 503)
        response.Headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("1")});
}

// The server's own failure: the reason, which may name the server's files, tables or settings, goes
// to the log; the client gets a mark that finds it there.
void failureAnswer(http::ServerResponse &response, const QString &command, const QString &reason)
{
    const QString mark = QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0');
    qCWarning(lcQueueServer) << command << "failed (" << mark << "):" << reason;
    errorAnswer(response, CommandError{500, QStringLiteral("the server could not carry out the command (") +
                                                mark + QStringLiteral("); its log names the reason")});
}

} // namespace

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString requirePlainId(const QString &id, const char *what)
{
    if (!IsValidId(id))
        throw CommandError{400, QString::fromLatin1(what) + QStringLiteral(" id ") + id.left(64) +
                                    QStringLiteral(" is no valid id")};
    return id;
}

QString notFoundText(const QString &what)
{
    return what + QStringLiteral(" not found - please check your configuration!");
}

QString sessionMark(const QString &sessionId)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(sessionId.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

QString rightName(Right right)
{
    for (const TzqYonxPermissions::Right &known : TzqYonxPermissions::Rights())
        if (known.Member == right)
            return QString::fromLatin1(known.Name);
    throw Exception(QStringLiteral("a right that the record of rights does not have"));
}

TzqQueueState changedBlobState(const TzqYonxManager::TzqBlobPlace &from, TzqQueueState toState)
{
    return toState == zqQS_Unknown ? from.State : toState;
}

QList<RightChoice> blobChangeRights(const TzqYonxManager::TzqBlobPlace &from, const QString &toTack,
                                    TzqQueueState toState)
{
    using P = TzqYonxPermissions;
    QList<RightChoice> needed;
    const TzqQueueState to = changedBlobState(from, toState);
    // The window puts pages on hold and takes them back; no operation of it sets another state.
    const bool reserved = from.State == zqQS_Idle && to == zqQS_OnHold;
    const bool takenBack = from.State == zqQS_OnHold && to == zqQS_Idle;
    if (to != from.State && !reserved && !takenBack)
        throw CommandError{
            403, QStringLiteral("a page's state changes only from IDLE to ONHOLD and back, not from ") +
                     QString::fromLatin1(GetQueueStateStr(from.State)) + QStringLiteral(" to ") +
                     QString::fromLatin1(GetQueueStateStr(to))};
    if (reserved)
        needed.append({&P::Documents_Reserve});
    if (takenBack)
        needed.append({&P::Documents_ReleaseReserve});
    if (from.TackId.trimmed() != toTack.trimmed())
        needed.append({&P::Bindings_PageReallocation});
    return needed;
}

QByteArray answer(const QList<std::pair<QString, Variant>> &values, QLatin1StringView root)
{
    TzqConfigTools cfg;
    for (const auto &[name, value] : values)
        TzqConfigTools::AddConfigParam(cfg.ConfigList, name, value, false);
    return cfg.BuiltConfigString(QString(root), false, false, false);
}

// ---- The command table ----

bool CommandTable::namesReference(QLatin1StringView param)
{
    for (const QLatin1StringView name : kReferenceParams)
        if (name == param)
            return true;
    return false;
}

void CommandTable::add(Command command)
{
    const QString name = QString(command.Name);
    const auto refuse = [&](const QString &why) {
        throw Exception(QStringLiteral("command ") + name + QStringLiteral(" not registered: ") + why);
    };
    if (m_commands.contains(name))
        refuse(QStringLiteral("registered twice"));
    bool application = false;
    bool needsApplication = command.Kind == Body::NewDocument;
    for (const ParamRule &rule : std::as_const(command.Params)) {
        if (rule.Kind == Ref::Text && namesReference(rule.Name))
            refuse(QStringLiteral("parameter ") + QString(rule.Name) + QStringLiteral(" has no check"));
        if (!command.NeedsSession && rule.Kind != Ref::Text && rule.Kind != Ref::PreviousSession)
            refuse(QStringLiteral("parameter ") + QString(rule.Name) +
                   QStringLiteral(" is checked without a session"));
        application = application || rule.Kind == Ref::Application || rule.Kind == Ref::OptionalApplication ||
                      rule.Kind == Ref::Blob;
        needsApplication = needsApplication || rule.Kind == Ref::TackOfApplication ||
                           rule.Kind == Ref::TrainingTack || rule.Kind == Ref::HeldTrainingTack ||
                           rule.Kind == Ref::TrainingProject || rule.Kind == Ref::NewBlob;
    }
    // A check against the request's application needs a parameter that names it.
    if (needsApplication && !application)
        refuse(QStringLiteral("a check needs the application, which no parameter names"));
    if (command.Kind != Body::None && !command.NeedsSession)
        refuse(QStringLiteral("a body without a session"));
    if ((command.Verb == "GET") != (command.Kind == Body::None))
        refuse(QStringLiteral("a GET reads no body, and every other command declares what its body carries"));
    if (!command.Run)
        refuse(QStringLiteral("no handler"));
    const RightCheck &needs = command.Needs;
    if (needs.Rule && !needs.AnyOf.isEmpty() && !needs.AfterBody)
        refuse(QStringLiteral("its rights are a fixed choice or a rule before the body, not both"));
    if (!command.NeedsSession && (needs.Rule || !needs.AnyOf.isEmpty()))
        refuse(QStringLiteral("a right is checked without a session"));
    if (needs.AfterBody && (!needs.Rule || command.Kind == Body::None))
        refuse(QStringLiteral("a right after the body needs a rule and a body"));
    // A blob's bytes are never taken from a user who may not send them.
    if (needs.AfterBody && command.Kind == Body::BlobBytes)
        refuse(QStringLiteral("the right of an upload is checked after its bytes"));
    for (const Right right : needs.AnyOf)
        (void)rightName(right); // raises for a right the record does not have
    // In the order the dispatcher checks them, once here rather than on every request.
    std::stable_sort(
        command.Params.begin(), command.Params.end(),
        [](const ParamRule &a, const ParamRule &b) { return checkOrder(a.Kind) < checkOrder(b.Kind); });
    m_commands.insert(name, std::move(command));
}

const Command *CommandTable::find(const QString &name) const
{
    const auto it = m_commands.constFind(name);
    return it == m_commands.constEnd() ? nullptr : &*it;
}

// ---- Shared bounds ----

SharedBound::Room SharedBound::room(const QString &user, qint64 amount, qint64 kept, qint64 userKept) const
{
    if (kept + m_used + amount > Limit)
        return Room::WholeFull;
    const qint64 held = m_users.value(user);
    if (userKept + held + amount > UserLimit)
        return Room::UserFull;
    if (LeavesRoom && held > 0) {
        // What one more user would hold of the whole stays free for a user who holds none.
        const qint64 another = qMax<qint64>(1, Limit / (qint64(m_users.size()) + 1));
        if (Limit - (kept + m_used + amount) < another)
            return Room::UserFull;
    }
    return Room::Taken;
}

SharedBound::Room SharedBound::take(const QString &user, qint64 amount, qint64 kept, qint64 userKept)
{
    std::lock_guard lock(m_lock);
    const Room r = room(user, amount, kept, userKept);
    if (r == Room::Taken) {
        m_used += amount;
        m_users[user] += amount;
    }
    return r;
}

SharedBound::Room SharedBound::fits(const QString &user, qint64 amount, qint64 kept, qint64 userKept)
{
    std::lock_guard lock(m_lock);
    return room(user, amount, kept, userKept);
}

void SharedBound::give(const QString &user, qint64 amount)
{
    std::lock_guard lock(m_lock);
    m_used -= amount;
    const auto it = m_users.find(user);
    if (it != m_users.end() && (*it -= amount) <= 0)
        m_users.erase(it);
}

SharedBound::Room BoundPart::take(qint64 amount, qint64 kept, qint64 userKept)
{
    const SharedBound::Room r = m_bound->take(m_user, amount, kept, userKept);
    if (r == SharedBound::Room::Taken)
        m_taken += amount;
    return r;
}

void BoundPart::release()
{
    if (m_bound && m_taken > 0)
        m_bound->give(m_user, m_taken);
    m_taken = 0;
}

// ---- The request ----

Request::~Request()
{
    if (!BodyFile.isEmpty())
        QFile::remove(BodyFile);
}

QString Request::param(QLatin1StringView name) const
{
    for (const ParamRule &rule : Cmd.Params)
        if (rule.Name == name)
            return Params.value(QString(name));
    throw Exception(QStringLiteral("command ") + QString(Cmd.Name) + QStringLiteral(" reads parameter ") +
                    QString(name) + QStringLiteral(", which it does not declare"));
}

bool Request::flag(QLatin1StringView name) const
{
    return TzqTypes::VarToBoolean(Variant(param(name).isEmpty() ? QStringLiteral("False") : param(name)));
}

const TzqYonxWorkQueue &Request::application() const
{
    if (!Application)
        throw Exception(QStringLiteral("command ") + QString(Cmd.Name) +
                        QStringLiteral(" has no application"));
    return *Application;
}

// ---- The server ----

QueueServer::Private::Private(Options options)
    : Opts(std::move(options)),
      UnknownUserHash(hashPassword(QStringLiteral("no such user"), Opts.PasswordRounds)),
      Store(std::make_unique<TzqYonxManager>(Opts.ConnectionString)),
      Users(Opts.ConnectionString, &Store->CreateMyADOConnection()),
      Sessions(std::make_unique<TzqYonxSessions>(*Store)), Throttle(Opts.LogOnDelayMs, Opts.LogOnDelayMaxMs)
{
    Sessions->SessionTimeout = Opts.SessionTimeoutSeconds;
    Sessions->ExportWait = Opts.ExportWaitSeconds;
    Sessions->ExportLockExpiry = Opts.ExportLockExpirySeconds;
    registerSessionCommands();
    registerAppCommands();
    registerBlobCommands();
    registerTackCommands();
    registerTrainingCommands();
}

QueueServer::Private::~Private()
{
    Scheduler = std::jthread();
    Sweeper = std::jthread();
    if (Server)
        Server->setActive(false);
}

QueueServer::QueueServer(Options options) : d(std::make_unique<Private>(std::move(options))) {}

QueueServer::~QueueServer() = default;

void prepareDatabase(const QString &connectionString)
{
    db::Connection c(connectionString);
    TzqYonxManager::CheckDatabase(c);
    c.Open();
    TzqConfigManager::CreateTables(c);
    TzqYonxManager::CreateTables(c);
}

// Each worker holds connections of its own to the database (the store's, which the users' tree
// shares, and the configuration cache's); a server with more workers than the database accepts connections
// for would fail requests at random once they are all in use. Half of what is left stays for other servers
// and programs sharing the database.
qint32 QueueServer::Private::workersTheDatabaseAllows(qint32 wanted)
{
    constexpr qint32 kConnectionsPerWorker = 2;
    int left = -1;
    try {
        left = Store->CreateMyADOConnection().ConnectionsLeft();
    } catch (const Exception &e) {
        qCWarning(lcQueueServer) << "the database's connection limit is unknown, keeping" << wanted
                                 << "workers:" << e.Message;
        return wanted;
    }
    if (left < 0)
        return wanted;
    const qint32 fit = qMax(1, left / 2 / kConnectionsPerWorker);
    if (fit >= wanted)
        return wanted;
    qCWarning(lcQueueServer) << "serving with" << fit << "workers instead of" << wanted
                             << ": the database accepts" << left << "more connections,"
                             << kConnectionsPerWorker << "per worker";
    return fit;
}

bool QueueServer::start(QString &why)
{
    const Options &o = d->Opts;
    const bool tls = !o.CertFile.isEmpty() && !o.KeyFile.isEmpty();
    if (!isLoopbackAddress(o.Bind) && !tls) {
        why = QStringLiteral("refusing to listen on ") + QString::fromLatin1(o.Bind) +
              QStringLiteral(" without TLS: give a certificate and a key file");
        return false;
    }
    http::ServerSettings settings;
    settings.Port = o.Port;
    settings.Bindings = {{o.Bind, o.Bind.contains(':')}};
    settings.Tls = tls;
    settings.CertFile = o.CertFile;
    settings.KeyFile = o.KeyFile;
    settings.MaxConnections = d->workersTheDatabaseAllows(qMax(1, o.Workers));
    d->UserRequestBound = o.MaxUserRequests > 0 ? o.MaxUserRequests : qMax(1, settings.MaxConnections / 2);
    d->Throttle.setWorkers(settings.MaxConnections);
    // However many users are at their bound, bodies that trickle in leave a quarter of the
    // workers to the commands without one (log-ons among them).
    const qint32 workers = settings.MaxConnections;
    d->BodyReaders.Limit =
        o.MaxBodyRequests > 0 ? o.MaxBodyRequests : qMax(1, workers - qMax(1, workers / 4));
    // Each user holds at most a share of what bodies take, so that one or two users whose bodies
    // trickle in leave the rest to the others.
    const auto share = [](qint64 set, qint64 whole) {
        return set > 0 ? qMin(set, whole) : qMax<qint64>(1, whole / 4);
    };
    d->BodyReaders.UserLimit = share(o.MaxUserBodyRequests, d->BodyReaders.Limit);
    // Without a share set, users who read bodies leave readers to those who read none: four
    // users each at a quarter would otherwise take them all.
    d->BodyReaders.LeavesRoom = o.MaxUserBodyRequests <= 0;
    d->BodyMemory.Limit = o.MaxBodyMemory;
    d->BodyMemory.UserLimit = share(o.MaxUserBodyMemory, o.MaxBodyMemory);
    d->StagingInFlight.Limit = o.MaxStagedBytes;
    d->StagingInFlight.UserLimit = share(o.MaxUserStagedBytes, o.MaxStagedBytes);
    settings.HeadTimeoutMs = qMax(1, o.HeadTimeoutSeconds) * 1000;
    settings.MinBodyBytesPerSecond = o.MinBodyRate;
    settings.BodyOnDemand = true;
    settings.MaxBodySize = 0; // no command reads a body with GET
    d->Server = std::make_unique<http::Server>(settings);
    d->Server->setHandler([this](const http::ServerRequest &request, http::ServerResponse &response) {
        d->handle(request, response);
    });
    if (!d->Server->setActive(true)) {
        why = QStringLiteral("could not listen on ") + QString::fromLatin1(o.Bind);
        return false;
    }
    // What uploads of a server killed meanwhile left: before the first request, and then now and
    // then (a folder of many blobs takes a while to list).
    constexpr qint64 kUploadSweepSeconds = 600;
    d->sweepUploadFiles();
    d->sweepPendingBlobFiles();
    d->sweepProcessingQueueFiles();
    d->LastUploadSweep = now();
    // Sessions that are never used again end with the sweep, with their locks.
    const qint32 every = qMax(1, o.SessionSweepSeconds);
    d->Sweeper = rtl::StartPeriodic(std::chrono::seconds(every), [this] {
        try {
            const qint32 ended = d->Sessions->sweepSessions();
            if (ended > 0)
                qCInfo(lcQueueServer) << ended << "ended sessions swept";
            d->sweepStaging();
            if (now() - d->LastUploadSweep >= kUploadSweepSeconds) {
                d->LastUploadSweep = now();
                d->sweepUploadFiles();
                d->sweepPendingBlobFiles();
                d->sweepProcessingQueueFiles();
            }
        } catch (const Exception &e) {
            qCWarning(lcQueueServer) << "session sweep failed:" << e.Message;
        }
    });
    // What clients left marked for export, and the hot folders' documents, without a client's
    // request: each when its interval has passed, never two runs at once.
    const qint32 exportEvery = qMax(0, o.ExportIntervalSeconds);
    const qint32 importEvery = qMax(0, o.HotFolderIntervalSeconds);
    if (exportEvery > 0 || importEvery > 0) {
        // A tick that divides both intervals, so that each run comes at its own interval.
        const qint32 tick = std::gcd(exportEvery, importEvery);
        d->Scheduler = rtl::StartPeriodic(std::chrono::seconds(tick),
                                          [this, tick, exportEvery, importEvery, sinceExport = qint64(0),
                                           sinceImport = qint64(0)]() mutable {
                                              sinceExport += tick;
                                              sinceImport += tick;
                                              if (exportEvery > 0 && sinceExport >= exportEvery) {
                                                  sinceExport = 0;
                                                  d->scheduledExport();
                                              }
                                              if (importEvery > 0 && sinceImport >= importEvery) {
                                                  sinceImport = 0;
                                                  d->scheduledHotFolderImport();
                                              }
                                          });
    }
    return true;
}

void QueueServer::Private::scheduledExport()
{
    try {
        QList<std::pair<QString, QString>> failed;
        const qint32 n = Sessions->runExport(failed);
        if (n < 0) {
            qCDebug(lcQueueServer) << "scheduled export run skipped: another run holds the run lock";
            return;
        }
        if (n > 0)
            qCInfo(lcQueueServer) << "scheduled export run:" << n << "tacks processed";
        for (const auto &[tack, why] : std::as_const(failed))
            qCWarning(lcQueueServer).noquote()
                << "scheduled export run: tack" << tack << "not exported:" << why;
    } catch (...) {
        qCWarning(lcQueueServer).noquote()
            << "scheduled export run failed:" << exceptionMessage(std::current_exception());
    }
}

void QueueServer::Private::scheduledHotFolderImport()
{
    try {
        if (!Sessions->runHotFolderImport())
            qCDebug(lcQueueServer) << "hot-folder import skipped: another server imports";
    } catch (...) {
        qCWarning(lcQueueServer).noquote()
            << "hot-folder import failed:" << exceptionMessage(std::current_exception());
    }
}

qint32 QueueServer::port() const
{
    return d->Server ? d->Server->port() : 0;
}

void QueueServer::Private::handle(const http::ServerRequest &request, http::ServerResponse &response)
{
    const QString name = QString::fromLatin1(request.Path.mid(request.Path.lastIndexOf('/') + 1)).toLower();
    try {
        const Command *command = Commands.find(name);
        if (!command)
            throw CommandError{404, QStringLiteral("unknown command ") + name};
        if (request.Method != command->Verb)
            throw CommandError{405, name + QStringLiteral(" takes ") + QString::fromLatin1(command->Verb)};
        Request r(request, *command);
        TzqEncoding encoding = zqENC_None;
        try {
            // The first of a name given twice counts; one look-up a parameter.
            for (TzqUrlParam &p : TzqNet::ParseUrlParams(request.Query, encoding)) {
                const qsizetype known = r.Params.size();
                QString &value = r.Params[p.Param.toLower()];
                if (r.Params.size() != known)
                    value = std::move(p.Value);
            }
        } catch (const Exception &e) {
            throw CommandError{400, QStringLiteral("unreadable parameters: ") + e.Message};
        }
        // No name or id holds a NUL: one would end the text early wherever it is passed on.
        for (auto it = r.Params.cbegin(); it != r.Params.cend(); ++it)
            if (it.value().contains(QChar(0)))
                throw CommandError{400, QStringLiteral("parameter ") + it.key().left(64) +
                                            QStringLiteral(" holds a NUL character")};
        // Every check the command declares runs before anything of it, its body included.
        check(r);
        response.Code = 200;
        response.ContentType = QByteArrayLiteral("text/xml");
        command->Run(r, response);
    } catch (const CommandError &e) {
        errorAnswer(response, e);
        // A request without a session is how a client asks whether a server is there (the log-on
        // window at every start): nothing for an administrator to act on.
        if (e.Code == 401 && e.Text == kNoSession)
            qCDebug(lcQueueServer) << name << "answered" << e.Code << e.Text;
        else
            qCWarning(lcQueueServer) << name << "answered" << e.Code << e.Text;
    } catch (const EzqYonxRefused &e) {
        // What the store refuses of a request's content is the client's mistake.
        errorAnswer(response, CommandError{400, e.Message});
        qCWarning(lcQueueServer) << name << "answered 400" << e.Message;
    } catch (const db::ETooManyConnections &e) {
        // Not the request's fault and not for good: the client may try again shortly.
        qCWarning(lcQueueServer) << name << "answered 503:" << e.Message;
        errorAnswer(response,
                    CommandError{503, QStringLiteral("the database accepts no more connections now; try "
                                                     "again later")});
    } catch (const Exception &e) {
        if (!db::TransactionMayBeRetried(e)) {
            failureAnswer(response, name, e.Message);
            return;
        }
        // Concurrent changes defeated the command's transaction each time it ran: for now, not
        // for good, and nothing of it stays.
        qCWarning(lcQueueServer) << name << "answered 503:" << e.Message;
        errorAnswer(response, CommandError{503, QStringLiteral("concurrent changes kept the command from "
                                                               "being carried out; try again")});
    } catch (...) {
        failureAnswer(response, name, exceptionMessage(std::current_exception()));
    }
}

std::shared_ptr<void> QueueServer::Private::takeUserSlot(const QString &user)
{
    // Names match case and all: so are users told apart here.
    std::lock_guard lock(UserLoadLock);
    qint32 &load = UserLoad[user];
    if (load >= UserRequestBound)
        throw CommandError{429, QStringLiteral("user ") + user +
                                    QStringLiteral(" has as many requests in progress as one user may; "
                                                   "try again when one has ended")};
    ++load;
    return std::shared_ptr<void>(this, [this, user](void *) {
        std::lock_guard lock(UserLoadLock);
        if (--UserLoad[user] <= 0)
            UserLoad.remove(user);
    });
}

void QueueServer::Private::check(Request &r)
{
    if (r.Cmd.NeedsSession) {
        // The stack a command of an application reads comes with the session, in one statement.
        // The name is looked up in the list as it stands (no reload before the session passed);
        // the application's own check follows with the parameters.
        TIdType queueId;
        for (const ParamRule &rule : r.Cmd.Params)
            if (rule.Kind == Ref::Application) {
                const QString name = r.Params.value(QString(rule.Name)).trimmed();
                const auto list = Store->WorkQueues();
                const qint32 i = name.isEmpty() ? -1 : TzqYonxManager::GetWorkQueueListId(name, *list);
                if (i >= 0)
                    queueId = list->at(i).Id;
                break;
            }
        QString stack;
        const std::optional<TzqServerSession> session =
            Sessions->findSession(r.Params.value(QString(wire::param::SessionId)).left(32), queueId, stack);
        if (!queueId.isEmpty())
            r.SessionStack.emplace(queueId.toString(), stack);
        if (!session)
            throw CommandError{401, r.Params.value(QString(wire::param::SessionId)).isEmpty()
                                        ? kNoSession
                                        : QStringLiteral("session not found or expired")};
        r.Session = *session;
        r.UserSlot = takeUserSlot(r.Session.User);
    }
    for (const ParamRule &rule : r.Cmd.Params)
        checkParam(r, rule, r.Params.value(QString(rule.Name)));
    // Rights after the parameters, so that what the user may not reach at all is refused as such;
    // before the body, unless the rule reads it.
    const RightCheck &needs = r.Cmd.Needs;
    if (!needs.AnyOf.isEmpty())
        requireRights(r, {needs.AnyOf});
    if (needs.Rule && !needs.AfterBody)
        requireRights(r, needs.Rule(r));
    readBody(r);
    if (needs.Rule && needs.AfterBody)
        requireRights(r, needs.Rule(r));
}

void QueueServer::Private::requireRights(Request &r, const QList<RightChoice> &needed)
{
    for (const RightChoice &choice : needed) {
        if (holdsOneOf(r, choice))
            continue;
        QStringList names;
        for (const Right right : choice)
            names << rightName(right);
        throw CommandError{403, QStringLiteral("this needs the right ") + names.join(QStringLiteral(" or ")) +
                                    QStringLiteral(", which user ") + r.Session.User +
                                    QStringLiteral(" does not have")};
    }
}

bool QueueServer::Private::holdsOneOf(Request &r, const RightChoice &choice)
{
    if (!r.User)
        r.User = Users.account(r.Session.User);
    const QStringList &held = r.User->Rights;
    if (held.contains(QStringLiteral("all"), Qt::CaseInsensitive))
        return true;
    return std::any_of(choice.cbegin(), choice.cend(),
                       [&](Right right) { return held.contains(rightName(right), Qt::CaseInsensitive); });
}

QString QueueServer::Private::sessionStackId(const Request &r, const TIdType &queueId)
{
    if (r.SessionStack && r.SessionStack->first == queueId.toString())
        return r.SessionStack->second;
    return Sessions->sessionStackId(r.Session.Id, queueId);
}

} // namespace zq::qserver
