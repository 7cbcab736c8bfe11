/*
 * Talks to the queue server over HTTP: logs a user on, registers and releases application sessions
 * and keeps the session alive with a background heartbeat. Client commands pass through Exchange,
 * which checks address and status, and Perform, which moves the transfer to a worker when the GUI
 * thread asks and a waiter is set. GetConfig leaves its answer in CfgTools, so results have to be
 * read with Value before the next command. The heartbeat sends on its own and works with copies of
 * address and session, so it is started after the log-on. The waiter and the cancelled addresses
 * are shared by all clients under one lock.
 */
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include "services/zqConsoleTools.h"
#include "services/zqNet.h"
#include "services/zqTalvo.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "yonx/Logging.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringBuilder>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <cerrno>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace zq::rtl;

namespace zq {

namespace protocol = yonx::protocol;

namespace {

// The project's Exception holds its text as a QString, which is taken as it is; the what() of
// other exceptions is read as UTF-8.
QString yonxErrorText(const std::exception &e)
{
    const auto *own = dynamic_cast<const Exception *>(&e);
    return own ? own->Message : QString::fromUtf8(e.what());
}

// Accepts "localhost" in any case and numeric loopback addresses. Other names are not looked up:
// QHostAddress stays null for them, so a name that merely points to this machine counts as remote.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// How far below the program the heartbeat thread runs (nice steps).
constexpr int kHeartBeatNiceSteps = 5;

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Throws unless the scheme is https, or http to this machine or with AllowPlainHttp set. An
// address without a scheme is refused as unsupported. Exchange and the heartbeat call it before
// they build a URL, so nothing is sent to a refused address.
void yonx_p::checkYonxTransport(const QString &Url, bool AllowPlainHttp)
{
    // A client sends every request to the same address: the last one that passed is not parsed again.
    thread_local QString passedUrl;
    // The setting is part of what is remembered: an address that passed while plain http was
    // allowed has to be judged again once it is not. Being thread_local, both values need no lock
    // between the heartbeat and the client.
    thread_local bool passedPlain = false;
    if (!passedUrl.isEmpty() && passedPlain == AllowPlainHttp && passedUrl == Url)
        return;
    // Forgotten before the new address is judged, so one that throws below leaves nothing
    // remembered.
    passedUrl.clear();
    const QUrl url(Url);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return;
    if (scheme != u"http")
        throw Exception(QStringLiteral("unsupported queue server address: ") + Url);
    if (!AllowPlainHttp && !isLoopbackHost(url.host()))
        throw Exception(QStringLiteral("plain http to ") + url.host() +
                        QStringLiteral(" refused: use https or allow plain http in the settings"));
    passedUrl = Url;
    passedPlain = AllowPlainHttp;
}

// ---- Heartbeat ----

TzqHeartBeatThread::TzqHeartBeatThread(QString ServerUrl, TIdType SessionId, TzqEncoding Encoding,
                                       bool AllowPlainHttp, std::chrono::milliseconds Period)
    : ServerUrl(std::move(ServerUrl)), SessionId(SessionId), Encoding(Encoding),
      FAllowPlainHttp(AllowPlainHttp), FPeriod(Period)
{}

// The thread works on this object's members, so it must have ended before they are destroyed.
TzqHeartBeatThread::~TzqHeartBeatThread()
{
    Stop();
}

void TzqHeartBeatThread::Start()
{
    FThread = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

// Returns only when the thread has ended. A waiting thread wakes at once on the stop request, but
// a beat already under way is waited for. Without a running thread this does nothing, so calling
// it again from the destructor is fine.
void TzqHeartBeatThread::Stop()
{
    if (!FThread.joinable())
        return;
    FThread.request_stop();
    FThread.join();
}

// Called from the client's thread while beats run; the lock keeps a beat from reading a
// half-written token. The change takes effect with the next beat that reads it.
void TzqHeartBeatThread::SetSessionToken(const TIdType &Token)
{
    std::lock_guard lock(FLock);
    FSessionToken = Token;
}

TIdType TzqHeartBeatThread::SessionToken() const
{
    std::lock_guard lock(FLock);
    return FSessionToken;
}

qint64 TzqHeartBeatThread::BeatsSent() const
{
    std::lock_guard lock(FLock);
    return FBeats;
}

void TzqHeartBeatThread::Execute(std::stop_token stop)
{
    // Below the program's other work, and named so the system's tools show what it is.
    errno = 0;
    // -1 can be a real nice value, so only errno, cleared beforehand, tells a failure. The sum is
    // capped at 19, the lowest priority on Linux: from 0 the thread goes to 5, from 17 to 19.
    // Passing gettid() limits the change to this thread.
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 &&
        setpriority(PRIO_PROCESS, pid_t(gettid()), std::min(nice + kHeartBeatNiceSteps, 19)) != 0)
        qCWarning(lcYonx) << "heartbeat thread keeps the program's priority:" << strerror(errno);
    // Linux accepts at most 15 characters here; a longer name would be refused and the thread
    // would keep its old one.
    pthread_setname_np(pthread_self(), "zqHeartBeat");
    std::unique_lock lock(FLock);
    while (!stop.stop_requested()) {
        // None at start: the first beat follows one full period.
        FWake.wait_for(lock, stop, FPeriod, [] { return false; });
        // The wait ends on a stop request too; without this second look one more beat would go out
        // during shutdown.
        if (stop.stop_requested())
            break;
        // SendHeartBeat takes FLock itself for the token and the count, so holding it here would
        // deadlock. It also leaves SetSessionToken free to run while the network is slow.
        lock.unlock();
        SendHeartBeat();
        lock.lock();
    }
}

void TzqHeartBeatThread::SendHeartBeat() const
{
    // Without a session or an address there is nothing to keep alive; such a beat is skipped and
    // not counted.
    if (SessionId.isEmpty() || ServerUrl.isEmpty())
        return;
    // An exception that leaves a thread function ends the program, so a refused address or a
    // failed request stops here as a warning.
    try {
        yonx_p::checkYonxTransport(ServerUrl, FAllowPlainHttp);
        const QString url = QString::fromLatin1(
            TzqNet::BuildUrl(ServerUrl, QString(protocol::command::Heartbeat),
                             {QString(protocol::param::Token) + u'=' + SessionToken().toString(),
                              QString(protocol::param::SessionId) + u'=' + SessionId.toString()},
                             Encoding));
        qint32 code = 0;
        QByteArray header;
        TzqIndy::HTTPGet(url, code, header, zqHHT_Raw);
    } catch (const std::exception &e) {
        // The next beat comes one period later; a lost session shows on the next command.
        qCWarning(lcYonx) << "heartbeat failed:" << yonxErrorText(e);
    }
    // Reached after a failed beat too, so BeatsSent counts attempts.
    std::lock_guard lock(FLock);
    ++FBeats;
}

// ---- Client ----

TzqYonxClientTools::TzqYonxClientTools(const QString &iServerUrl)
    : CfgTools(std::make_unique<TzqConfigTools>()), ServerURL(iServerUrl)
{
    // The program's file does not change: read once, also before (or without) an application object.
    static const QString program = QFileInfo(TzqConsoleTools::ParamStrW(0)).completeBaseName();
    ClientApplication = program;
    AppDataPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/talvo/YONX/");
    LangCode = TzqTalvo::GetLanguage(QStringLiteral("DE"));
}

// Ends the heartbeat only. The session on the server is not closed here; that takes a CloseSession
// beforehand.
TzqYonxClientTools::~TzqYonxClientTools()
{
    StopHeartBeatThread();
}

QByteArray TzqYonxClientTools::BuildUrl(const QString &Command, const QStringList &Parameters) const
{
    return TzqNet::BuildUrl(ServerURL, Command, Parameters, Encoding);
}

// The frame shared by Get, GetToDevice and Put: check the address, build the URL, transfer,
// compare the status. Transfer must set HTTPResponseCode, as Perform does, because the comparison
// afterwards relies on it.
QByteArray TzqYonxClientTools::Exchange(const QString &Command, const QStringList &Parameters,
                                        qint32 ExpectedCode,
                                        const std::function<QByteArray(const QByteArray &Url)> &Transfer)
{
    yonx_p::checkYonxTransport(ServerURL, AllowPlainHttp);
    const QByteArray url = BuildUrl(Command, Parameters);
    // Cleared first, so a transfer that throws is not reported with the status and header of the
    // previous request.
    HTTPResponseCode = 0;
    LastHTTPRawHeader.clear();
    QByteArray body = Transfer(url);
    if (HTTPResponseCode != ExpectedCode)
        throw Exception(QStringLiteral("http exception (") + QString::number(HTTPResponseCode) + u')');
    return body;
}

namespace {

std::mutex waiterLock;
TzqYonxClientTools::TRequestWaiter &waiterSlot()
{
    static TzqYonxClientTools::TRequestWaiter waiter;
    return waiter;
}

// Hands out a copy, so the waiter runs without waiterLock. Perform takes that lock again after
// waiting, and SetRequestWaiter may be called meanwhile.
TzqYonxClientTools::TRequestWaiter requestWaiter()
{
    std::lock_guard lock(waiterLock);
    return waiterSlot();
}

// The server addresses whose wait the operator cancelled; guarded by waiterLock.
QSet<QString> &cancelledServers()
{
    static QSet<QString> servers;
    return servers;
}

} // namespace

// Waits until the given time and returns true if it was reached, false if the wait ended sooner.
// CreateSession uses it between two log-on attempts and takes false as a cancel.
bool TzqYonxClientTools::waitUntil(std::chrono::steady_clock::time_point Until)
{
    const TRequestWaiter waiter = requestWaiter();
    const QCoreApplication *app = QCoreApplication::instance();
    // The waiter is used only on the application's own thread. A worker thread, or a program
    // without waiter or application object, sleeps through the whole time and cannot be cancelled.
    if (!waiter || !app || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_until(Until);
        return true;
    }
    // The GUI thread waits in the waiter, which keeps the window alive and lets the operator cancel.
    std::atomic<bool> abort{false};
    try {
        // Cancel ends the wait at once, as it ends a request.
        waiter([&abort, Until] { return abort.load() || std::chrono::steady_clock::now() >= Until; }, abort);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcYonx);
    }
    // The clock is asked as well as the flag: a waiter that threw or came back after 2 of 10
    // seconds gives false although nobody set abort.
    return !abort.load() && std::chrono::steady_clock::now() >= Until;
}

// An empty Waiter switches back to requests on the calling thread. A wait already running keeps
// the copy it started with.
void TzqYonxClientTools::SetRequestWaiter(TRequestWaiter Waiter)
{
    std::lock_guard lock(waiterLock);
    waiterSlot() = std::move(Waiter);
}

// Answers for the address across all clients of the process. Both sides are trimmed, here and
// where Perform stores the address, so surrounding blanks do not matter.
bool TzqYonxClientTools::WaitCancelled(const QString &ServerUrl)
{
    std::lock_guard lock(waiterLock);
    return cancelledServers().contains(ServerUrl.trimmed());
}

// Carries out one request and leaves status and header in the members for Exchange. Off the GUI
// thread, or without a waiter, it runs right here. Otherwise a worker sends it while the waiter
// keeps the GUI going, and the join guarantees that the locals shared by reference outlive the
// worker.
QByteArray TzqYonxClientTools::Perform(const QByteArray &Url, http::Request Request)
{
    Request.Url = Url;
    // The HTTP client is kept between requests and made anew only when ServerURL has changed,
    // since its profile is created for that address.
    if (!FHttp || FHttpUrl != ServerURL) {
        FHttp =
            std::make_unique<http::Client>(GlobalClassFactory().CreateHttpClient(ServerURL)->profile(), true);
        FHttpUrl = ServerURL;
    }
    const TRequestWaiter waiter = requestWaiter();
    const QCoreApplication *app = QCoreApplication::instance();
    const bool elsewhere = waiter && app && QThread::currentThread() == app->thread();
    // The progress reaches the requesting thread; from a worker only while the request runs.
    std::optional<QObject> requesting; // made only for a progress that goes to this thread
    if (HTTPCallBackProc) {
        // The receiver is made on the GUI thread, so queued reports run there. It goes when this
        // method returns, and Qt then discards what is still queued for it, so no report arrives
        // after the request.
        if (elsewhere)
            requesting.emplace();
        Request.Progress = [report = HTTPCallBackProc, elsewhere,
                            context = requesting ? &*requesting : nullptr](
                               qint64 sent, qint64 sendTotal, qint64 received, qint64 receiveTotal) {
            // While a body goes out, its bytes count; then the answer's.
            const bool upload = sent > 0 && received == 0;
            const qint64 done = upload ? sent : received;
            const qint64 total = upload ? sendTotal : receiveTotal;
            // 50 of 200 bytes give 25.0. An unknown total gives -1.0, which callbacks must expect
            // besides 0 to 100.
            const double percent = total > 0 ? 100.0 * double(done) / double(total) : -1.0;
            const QString info = upload ? QStringLiteral("upload") : QStringLiteral("download");
            if (elsewhere)
                QMetaObject::invokeMethod(
                    context, [report, percent, done, info] { report(percent, done, info); },
                    Qt::QueuedConnection);
            else
                report(percent, done, info);
        };
    }
    if (!elsewhere)
        return TzqIndy::Perform(*FHttp, std::move(Request), HTTPResponseCode, LastHTTPRawHeader, zqHHT_Raw);

    // On the GUI thread the request runs on a worker, so the window stays alive and the operator
    // can cancel it.
    std::atomic<bool> abort{false};
    std::atomic<bool> finished{false};
    Request.Abort = &abort;
    QByteArray body;
    // The worker fills locals, not the members, so HTTPResponseCode and LastHTTPRawHeader change
    // only after the join and on the calling thread.
    qint32 code = 0;
    QByteArray header;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            body = TzqIndy::Perform(*FHttp, std::move(Request), code, header, zqHHT_Raw);
        } catch (...) {
            // Kept for the calling thread, because an exception leaving a std::thread ends the
            // program.
            failure = std::current_exception();
        }
        // Set last, when body, code, header and failure are final; the waiter polls this flag.
        finished.store(true);
    });
    // A throwing waiter must not skip the join: destroying a std::thread that is still joinable
    // ends the program.
    try {
        waiter([&finished] { return finished.load(); }, abort);
    } catch (...) {
        ZQ_LOG_CAUGHT(lcYonx);
    }
    // A waiter that came back early ends the request rather than leaving it behind.
    const bool cancelled = abort.load();
    // The operator's Cancel was read just before, so an abort set here is not mistaken for one.
    if (!finished.load())
        abort.store(true);
    // Makes the worker's results visible here; reading them earlier would be a data race.
    worker.join();
    HTTPResponseCode = code;
    LastHTTPRawHeader = header;
    {
        // Code 0 means that no status arrived. A Cancel that came too late, with a 200 already
        // received, is therefore not recorded.
        std::lock_guard lock(waiterLock);
        // The last outcome counts: a later answer or failure of its own clears a Cancel.
        if (cancelled && code == 0)
            cancelledServers().insert(FHttpUrl.trimmed());
        else
            cancelledServers().remove(FHttpUrl.trimmed());
    }
    // Rethrown last, so the status and the cancelled addresses are up to date when the caller
    // handles the failure.
    if (failure)
        std::rethrow_exception(failure);
    return body;
}

QByteArray TzqYonxClientTools::Get(const QString &Command, const QStringList &Parameters, qint32 ExpectedCode)
{
    return Exchange(Command, Parameters, ExpectedCode,
                    [this](const QByteArray &url) { return Perform(url, http::Request()); });
}

void TzqYonxClientTools::GetToDevice(const QString &Command, const QStringList &Parameters, QIODevice &Target,
                                     qint32 ExpectedCode)
{
    // Target is used by reference, possibly on the worker thread, so the caller's device must stay
    // open and be left alone until this call returns.
    Exchange(Command, Parameters, ExpectedCode, [this, &Target](const QByteArray &url) {
        return Perform(url, TzqIndy::DownloadRequest(Target));
    });
}

QByteArray TzqYonxClientTools::Put(const QString &Command, const QStringList &Parameters,
                                   const QByteArray &Body, const QString &ContentType, qint32 ExpectedCode)
{
    // A local buffer is enough, because the streaming overload returns only after the transfer has
    // ended.
    QBuffer buffer;
    buffer.setData(Body);
    buffer.open(QIODevice::ReadOnly);
    return Put(Command, Parameters, buffer, ContentType, ExpectedCode);
}

QByteArray TzqYonxClientTools::Put(const QString &Command, const QStringList &Parameters, QIODevice &Body,
                                   const QString &ContentType, qint32 ExpectedCode)
{
    return Exchange(Command, Parameters, ExpectedCode, [this, &Body, &ContentType](const QByteArray &url) {
        return Perform(url, TzqIndy::StreamRequest("PUT", Body, ContentType));
    });
}

// Parses the answer into CfgTools, where Value finds it until the next call. A body that cannot be
// parsed throws with the parser's own message.
void TzqYonxClientTools::GetConfig(const QString &Command, const QStringList &Parameters)
{
    const QByteArray body = Get(Command, Parameters);
    QString root;
    if (!CfgTools->ParseConfigString(body, root, false))
        throw Exception(CfgTools->Message);
}

Variant TzqYonxClientTools::Value(const QString &Name, const Variant &Default) const
{
    return CfgTools->GetConfigParam(Name, Default);
}

QString TzqYonxClientTools::SessionParam() const
{
    // Put together in one piece: every command sends it.
    return protocol::param::SessionId % QLatin1Char('=') % SessionId.toString();
}

// Empty after 200 or 201 and when no header arrived; otherwise the status with the server's
// Error-Message header, converted from the ANSI code page.
QString TzqYonxClientTools::GetLastHTTPErrorMessage() const
{
    if (HTTPResponseCode == 200 || HTTPResponseCode == 201 || LastHTTPRawHeader.isEmpty())
        return {};
    return QStringLiteral("Last HTTP Exception: (") + QString::number(HTTPResponseCode) +
           QStringLiteral(") ") +
           AnsiToUnicode(
               TzqNet::GetHttpRawHeaderValue(QByteArrayLiteral("Error-Message"), LastHTTPRawHeader));
}

// Logs on and, while the server holds the log-on, waits and tries again. False means refused, held
// for too long or cancelled, with the reason in Message; transport failures and unexpected status
// codes leave as exceptions.
bool TzqYonxClientTools::CreateSession()
{
    if (AutoLogin)
        UserName = TzqTools::GetUserName();
    // One deadline for all attempts together, so a server that keeps asking for another try cannot
    // hold the caller beyond the limit.
    const auto giveUp = std::chrono::steady_clock::now() + LogOnWaitLimit;
    QString ticket;
    for (;;) {
        QStringList params{QString(protocol::param::User) + u'=' + UserName,
                           QString(protocol::param::Password) + u'=' + Password,
                           QString(protocol::param::AutoLogin) + u'=' + boolText(AutoLogin), SessionParam()};
        // A held log-on that tries again sends the ticket it was given, which keeps its place.
        if (!ticket.isEmpty())
            params << QString(protocol::param::RetryTicket) + u'=' + ticket;
        GetConfig(QString(protocol::command::CreateSession), params);
        // Taken before Result is looked at, so a refusal replaces the id too, and the next attempt
        // sends the id of the latest answer through SessionParam.
        SessionId = TIdType(Value(QStringLiteral("SessionId"), Variant(QString())).toString());
        YonxInstanceToken = TIdType(Value(QStringLiteral("InstanceToken"), Variant(QString())).toString());
        Message = Value(QStringLiteral("Message"), Variant(QString())).toString();
        if (TzqTypes::VarToBoolean(Value(QStringLiteral("Result"), Variant(false))))
            return true;
        // A refusal that names a time to try again is a log-on held for now, not a wrong password.
        bool number = false;
        const qint32 seconds =
            TzqNet::GetHttpRawHeaderValue(QByteArrayLiteral("Retry-After"), LastHTTPRawHeader)
                .trimmed()
                .toInt(&number);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // A missing Retry-After, or one that is no whole number, leaves number false and ends the
        // log-on. A wait that would pass the deadline is not begun: with 20 seconds left, an
        // answer of 30 returns false at once and keeps the server's Message.
        if (!number || seconds <= 0 || until > giveUp)
            return false;
        ticket = Value(QString(protocol::answer::RetryTicket), Variant(QString())).toString();
        qCInfo(lcYonx) << "the server holds the log-on of" << UserName << "for" << seconds << "s:" << Message;
        // Told before the wait starts, so the program can show how long it will take.
        if (LogOnWaitProc)
            LogOnWaitProc(seconds);
        if (!waitUntil(until)) {
            Message = QStringLiteral("the log-on was cancelled while it waited for the server");
            return false;
        }
    }
}

// Turns a failure into false and a Message instead of throwing. The ids are cleared only after the
// server has answered, so a failed close can be tried again with the same session.
bool TzqYonxClientTools::CloseSession()
{
    try {
        Get(QString(protocol::command::CloseSession), {SessionParam()});
        SessionId = TIdType();
        YonxInstanceToken = TIdType();
        return true;
    } catch (const std::exception &e) {
        Message = yonxErrorText(e);
        qCWarning(lcYonx) << "closing the session failed:" << Message;
        return false;
    }
}

// Replaces a running heartbeat. Address, session id and settings are handed over as they are now
// and do not follow later changes, so a new log-on needs a new start. The application token is not
// among them: it reaches only a thread that exists when RegisterApplicationSession runs.
void TzqYonxClientTools::StartHeartBeatThread()
{
    StopHeartBeatThread();
    HeartBeatThread =
        std::make_unique<TzqHeartBeatThread>(ServerURL, SessionId, Encoding, AllowPlainHttp, HeartBeatPeriod);
    HeartBeatThread->Start();
}

void TzqYonxClientTools::StopHeartBeatThread()
{
    if (!HeartBeatThread)
        return;
    // Waits for a beat under way before the object is freed, so this can block for as long as that
    // request takes.
    HeartBeatThread->Stop();
    HeartBeatThreadDone();
}

void TzqYonxClientTools::HeartBeatThreadDone()
{
    HeartBeatThread.reset();
}

qint32 TzqYonxClientTools::GetIntQueueId(const QString &Queue)
{
    return GetIntQueueId(Queue, Queues);
}

// Finds a queue by exact name or by id text; the first match wins. The -1 for an unknown one comes
// with a Message, so callers just return.
qint32 TzqYonxClientTools::GetIntQueueId(const QString &Queue, const TzqYonxQueues &List)
{
    for (qsizetype i = 0; i < List.size(); ++i)
        if (List[i].Name == Queue || List[i].Id.toString() == Queue)
            return qint32(i);
    Message = QStringLiteral("application ") + Queue + QStringLiteral(" not found!");
    return -1;
}

QString TzqYonxClientTools::SessionsKey()
{
    return QStringLiteral("SOFTWARE\\talvo\\YONX\\Sessions\\");
}

namespace {

QString applicationKey(const QString &name)
{
    // Application names are permission objects ("/YONX/..."): their leading separator and empty
    // segments would make a key path that the registry refuses, and the token would never be kept.
    QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return TzqYonxClientTools::SessionsKey() + parts.join(u'\\');
}

} // namespace

bool TzqYonxClientTools::RegisterApplicationSession(const QString &Queue, const QString &StackId)
{
    const qint32 i = GetIntQueueId(Queue);
    if (i < 0)
        return false;
    // The token kept for this user goes along with the request. It has to be read before
    // SaveApplicationSessions, further down, rewrites the keys.
    const QString stored = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, applicationKey(Queues[i].Name),
                                                 QStringLiteral("Token.") + UserName, Variant(QString()))
                               .toString();
    GetConfig(QString(protocol::command::RegisterSession),
              {QString(protocol::param::User) + u'=' + UserName,
               QString(protocol::param::StackId) + u'=' + StackId,
               QString(protocol::param::Object) + u'=' + Queue,
               QString(protocol::param::Token) + u'=' + stored, SessionParam()});
    // Stored whatever Result says: an answer without a Token leaves this queue with an empty one,
    // which is then also what the heartbeat and the registry get.
    Queues[i].SessionToken = TIdType(Value(QStringLiteral("Token"), Variant(QString())).toString());
    Message = Value(QStringLiteral("Message"), Variant(QString())).toString();
    const bool result = TzqTypes::VarToBoolean(Value(QStringLiteral("Result"), Variant(false)));
    if (HeartBeatThread)
        HeartBeatThread->SetSessionToken(Queues[i].SessionToken);
    SaveApplicationSessions();
    return result;
}

bool TzqYonxClientTools::ReleaseApplicationSession(const QString &Queue)
{
    const qint32 i = GetIntQueueId(Queue);
    if (i < 0)
        return false;
    // If this throws, the token, the heartbeat and the registry stay as they were, so the release
    // can be repeated.
    GetConfig(QString(protocol::command::ReleaseSession),
              {QString(protocol::param::User) + u'=' + UserName,
               QString(protocol::param::Object) + u'=' + Queue,
               QString(protocol::param::Token) + u'=' + Queues[i].SessionToken.toString(), SessionParam()});
    // From here the application counts as released on this side, even when the server answers with
    // a false Result, which only the return value and Message report.
    Queues[i].SessionToken = TIdType();
    Message = Value(QStringLiteral("Message"), Variant(QString())).toString();
    const bool result = TzqTypes::VarToBoolean(Value(QStringLiteral("Result"), Variant(false)));
    if (HeartBeatThread)
        HeartBeatThread->SetSessionToken(TIdType());
    ActiveQueueId = TIdType();
    SaveApplicationSessions();
    return result;
}

// Writes the tokens of all entries in Queues for the current user, not just the one that changed.
// A queue without a session gets an empty value, which RegisterApplicationSession reads back as no
// token.
void TzqYonxClientTools::SaveApplicationSessions()
{
    // Outside developer mode the Sessions key is deleted first and then rebuilt from Queues; in
    // developer mode the loop writes over what is there.
    if (!TzqTalvo::IsDevModeActive())
        TzqRegistry::DeleteKey(registry::HKEY_CURRENT_USER, SessionsKey());
    for (const TzqYonxQueue &queue : std::as_const(Queues)) {
        const QString key = applicationKey(queue.Name);
        // A token that cannot be kept is only logged: the session itself goes on, and just the
        // next registration lacks it.
        if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Token.") + UserName,
                                   Variant(queue.SessionToken.toString())))
            qCWarning(lcYonx) << "application session of" << queue.Name
                              << "could not be kept in the registry";
        // Tokens are looked up under "Token." plus the user name; a plain "Token" value names no
        // user and is removed.
        TzqRegistry::DeleteValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("Token"));
    }
}

} // namespace zq
