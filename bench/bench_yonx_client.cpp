// The queue-server client against the local queue server on loopback (over a temporary SQLite
// file), beside a bare libcurl loop that sends the same URLs on one reused handle: 1,000 downloads
// of a 1 MB blob and 10,000 small commands (the blob list of an empty application), each as a time
// ratio (client over libcurl). Then how the server scales: small commands per second of 1, 2, 4, 8
// and 16 clients at once (each on its own thread with its own session), on SQLite and on MariaDB,
// beside the statements the server runs for each command sent as plain SQL from as many threads,
// and beside a bare server on the same HTTP library answering the command's body as it stands (the
// floor of the exchange): per client count, the command's time over the bare exchange's and the
// plain statements' together.

#include "platform/db/Database.h"
#include "platform/db/QtDatabase.h"
#include "platform/http/HttpServer.h"
#include "services/zqConfigManager.h"
#include "services/zqNet.h"
#include "system/zqBase64.h"
#include "system/zqRegistry.h"
#include "yonx/zqYonxClientTools.h"

#include "BenchQueueServer.h"
#include "BenchTiming.h"
#include "QueueServerFixture.h"
#include "support/MariaDbServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

using namespace zq;

namespace {

constexpr int kDownloads = 1000;
constexpr qsizetype kBlobBytes = 1024 * 1024;
constexpr int kCommands = 10000;
constexpr int kCommandsPerClient = 500;

const QString kQueue = QStringLiteral("/YONX/BENCH/Pages");
const QString kQueueId = QStringLiteral("5EB0000000000000000000000000BE7C");
// The small command: the blob list of an application without blobs.
const QString kEmptyQueue = QStringLiteral("/YONX/BENCH/Empty");
const QString kEmptyQueueId = QStringLiteral("5EB0000000000000000000000000E777");

struct Setup : bench::BenchQueueServer
{
    std::unique_ptr<TzqYonxClientTools> client;
    TIdType blobId;
    QString target;

    // On the SQLite file of the temporary folder, or (mariadb) on a database of the tests' server.
    bool start(bool mariadb = false)
    {
        if (!startServer(
                {{QStringLiteral("BENCH/Pages"), kQueueId}, {QStringLiteral("BENCH/Empty"), kEmptyQueueId}},
                mariadb ? QStringLiteral("bench_yonx_client") : QString()))
            return false;
        client = newClient();
        if (!client)
            return false;
        const QString page = dir.filePath(QStringLiteral("page.bin"));
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        bench::XorShift random(27);
        QByteArray bytes(kBlobBytes, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random());
        f.write(bytes);
        f.close();
        client->UploadBlob(page, QString(), kQueue, TIdType(), TIdType(), -1, false, false);
        const TzqBlobs blobs = client->GetBlobList(kQueue, zqQS_Idle, false);
        if (blobs.size() != 1) {
            why = QStringLiteral("the uploaded blob is not listed");
            return false;
        }
        blobId = TIdType(QString::fromLatin1(blobs.front().BlobRefId));
        target = dir.filePath(QStringLiteral("cache/page.bin"));
        return true;
    }

    std::unique_ptr<TzqYonxClientTools> newClient()
    {
        auto c = std::make_unique<TzqYonxClientTools>(server->url());
        c->UserName = QStringLiteral("bench");
        c->Password = QStringLiteral("bench-pw");
        if (!c->CreateSession()) {
            why = QStringLiteral("log-on failed: ") + c->Message;
            return nullptr;
        }
        return c;
    }

    QByteArray url(const QString &command, const QStringList &params) const
    {
        return TzqNet::BuildUrl(server->url(), command, params, zqENC_Mega);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

size_t toFile(char *data, size_t size, size_t count, void *user)
{
    return fwrite(data, size, count, static_cast<FILE *>(user)) * size;
}

// One easy handle for the whole loop, as a client that keeps its connection would use it.
class CurlLoop
{
public:
    CurlLoop() : m_curl(curl_easy_init()) { curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L); }
    ~CurlLoop() { curl_easy_cleanup(m_curl); }

    void get(const QByteArray &url, std::string &body)
    {
        body.clear();
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(m_curl);
    }

    void getToFile(const QByteArray &url, const QString &file)
    {
        FILE *f = fopen(QFile::encodeName(file).constData(), "wb");
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, f);
        curl_easy_perform(m_curl);
        fclose(f);
    }

private:
    CURL *m_curl;
};

void clientDownloads()
{
    Setup &s = setup();
    for (int i = 0; i < kDownloads; ++i)
        s.client->GetBlob(s.blobId, s.target);
}

// The same downloads into a file; with check, the file's digest is taken as the client does.
void curlDownloads(bool check)
{
    Setup &s = setup();
    CurlLoop loop;
    const QByteArray url =
        s.url(QStringLiteral("zqgetblob"), {QStringLiteral("id=") + s.blobId.toString(),
                                            QStringLiteral("sessionid=") + s.client->SessionId.toString()});
    const QString file = s.dir.filePath(QStringLiteral("curl.bin"));
    for (int i = 0; i < kDownloads; ++i) {
        loop.getToFile(url, file);
        if (check)
            benchmark::DoNotOptimize(TzqMD5::GetMD5FromFile(file));
    }
}

void clientCommands(TzqYonxClientTools &c, int count)
{
    for (int i = 0; i < count; ++i)
        benchmark::DoNotOptimize(c.GetBlobListXML(kEmptyQueue));
}

void curlCommands()
{
    Setup &s = setup();
    CurlLoop loop;
    const QByteArray url = s.url(QStringLiteral("zqgetbloblist2"),
                                 {QStringLiteral("queue=") + kEmptyQueue,
                                  QStringLiteral("sessionid=") + s.client->SessionId.toString(),
                                  QStringLiteral("user=") + s.client->UserName});
    std::string body;
    for (int i = 0; i < kCommands; ++i) {
        loop.get(url, body);
        benchmark::DoNotOptimize(body);
    }
}

void BM_ClientGetBlob1MB(benchmark::State &state)
{
    for (auto _ : state)
        setup().client->GetBlob(setup().blobId, setup().target);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBlobBytes));
}
BENCHMARK(BM_ClientGetBlob1MB)->Unit(benchmark::kMicrosecond);

void BM_ClientSmallCommand(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(setup().client->GetBlobListXML(kEmptyQueue));
}
BENCHMARK(BM_ClientSmallCommand)->Unit(benchmark::kMicrosecond);

// Commands per second of the clients at once, each on its own thread.
double commandsPerSecond(const std::vector<std::unique_ptr<TzqYonxClientTools>> &clients)
{
    std::atomic<int> failures{0};
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> threads;
        for (const auto &c : clients)
            threads.emplace_back([&c, &failures] {
                try {
                    clientCommands(*c, kCommandsPerClient);
                } catch (const rtl::Exception &e) {
                    std::cerr << "a client failed: " << e.Message.toStdString() << '\n';
                    ++failures;
                }
            });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failures > 0 ? 0 : double(clients.size()) * kCommandsPerClient / seconds;
}

// Commands per second of n clients at once, each with its own session.
double clientCommandsPerSecond(Setup &s, int n)
{
    std::vector<std::unique_ptr<TzqYonxClientTools>> clients;
    try {
        for (int i = 0; i < n; ++i) {
            clients.push_back(s.newClient());
            if (!clients.back())
                return 0;
        }
    } catch (const rtl::Exception &e) {
        std::cerr << "a log-on failed: " << e.Message.toStdString() << '\n';
        return 0;
    }
    return commandsPerSecond(clients);
}

// The ids the server's statements of a command name: the user's node and the node of the
// configuration store's change signal, read once from the store.
struct PlainIds
{
    QString userNode, signalNode;
};

PlainIds plainIds(const db::DriverSettings &d)
{
    PlainIds ids;
    {
        QSqlDatabase c = db::AddQtDatabase(d, QStringLiteral("ids"));
        if (c.open()) {
            QSqlQuery q(c);
            // "bench" is the store's only user; the change signal is the store's only row of that name.
            if (q.exec(QStringLiteral("SELECT PARENTID FROM zq_configuration WHERE KEYNAME = 'Rights'")) &&
                q.next())
                ids.userNode = q.value(0).toString();
            if (q.exec(QStringLiteral(
                    "SELECT PARENTID FROM zq_configuration WHERE KEYNAME = 'DatabaseChangeTicks'")) &&
                q.next())
                ids.signalNode = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ids"));
    return ids;
}

// The statements the server runs for one blob list of a session (the session with its application
// session, the user's rights with the configuration store's change signal, the list), as plain
// SQL: commands per second of n threads, each on its own connection.
double plainCommandsPerSecond(Setup &s, int n, const QString &sessionId)
{
    const db::DriverSettings d = db::MapConnectionString(s.cs);
    const PlainIds ids = plainIds(d);
    if (ids.userNode.isEmpty() || ids.signalNode.isEmpty()) {
        std::cerr << "the user's node or the change signal was not found\n";
        return 0;
    }
    std::atomic<int> failures{0};
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                const QString name = QStringLiteral("plain%1").arg(t);
                {
                    QSqlDatabase c = db::AddQtDatabase(d, name);
                    if (!c.open()) {
                        ++failures;
                    } else {
                        QSqlQuery session(c), rights(c), list(c);
                        session.prepare(QStringLiteral(
                            "SELECT S.USERNAME, S.LASTSEEN, A.STACKID FROM zq_yonx_sessions S LEFT JOIN "
                            "zq_yonx_appsessions A ON A.SESSIONID = S.SESSIONID AND A.OBJECTNAME = ? WHERE "
                            "S.SESSIONID = ? ORDER BY A.LASTSEEN DESC"));
                        rights.prepare(QStringLiteral(
                            "SELECT PARENTID,KEYNAME,KEYVALUE,DATATYPE FROM zq_configuration WHERE (PARENTID "
                            "= ? AND KEYNAME = ?) OR (PARENTID = ? AND KEYNAME IN (?,?))"));
                        list.prepare(QStringLiteral(
                            "SELECT ID,SORTID,TACKID,QUEUEID,STACKID,STATE,CREATIONDATE,USERNAME,EXTENSION,"
                            "MIMETYPE,BLOBNAME,BLOBSIZE,BLOBLINK,PAGECOUNT,COMPRESSED FROM zq_yonx_blobs "
                            "WHERE QUEUEID = ? ORDER BY SORTID,CREATIONDATE"));
                        for (int i = 0; i < kCommandsPerClient; ++i) {
                            session.addBindValue(kEmptyQueueId);
                            session.addBindValue(sessionId);
                            rights.addBindValue(ids.signalNode);
                            rights.addBindValue(QStringLiteral("DatabaseChangeTicks"));
                            rights.addBindValue(ids.userNode);
                            rights.addBindValue(QStringLiteral("Rights"));
                            rights.addBindValue(QStringLiteral("Applications"));
                            list.addBindValue(kEmptyQueueId);
                            for (QSqlQuery *q : {&session, &rights, &list}) {
                                if (!q->exec())
                                    ++failures;
                                while (q->next())
                                    benchmark::DoNotOptimize(q->value(0));
                            }
                        }
                    }
                }
                QSqlDatabase::removeDatabase(name);
            });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failures > 0 ? 0 : n * kCommandsPerClient / seconds;
}

// A server on the same HTTP library as the queue server, with as many workers, answering every
// request with the body the command answers: what an exchange costs without the command's work.
class BareServer
{
public:
    explicit BareServer(QByteArray body)
    {
        http::ServerSettings settings;
        settings.Bindings = {{QByteArrayLiteral("127.0.0.1"), false}};
        settings.MaxConnections = 64;
        m_server = std::make_unique<http::Server>(settings);
        m_server->setHandler([body = std::move(body)](const http::ServerRequest &, http::ServerResponse &a) {
            a.Code = 200;
            a.ContentType = QByteArrayLiteral("text/xml");
            a.Body = body;
        });
        m_active = m_server->setActive(true);
    }
    bool active() const { return m_active; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server->port()); }

private:
    std::unique_ptr<http::Server> m_server;
    bool m_active = false;
};

// The same commands of n clients at once against the bare server.
double bareCommandsPerSecond(Setup &s, const BareServer &bare, int n)
{
    std::vector<std::unique_ptr<TzqYonxClientTools>> clients;
    for (int i = 0; i < n; ++i) {
        clients.push_back(std::make_unique<TzqYonxClientTools>(bare.url()));
        clients.back()->UserName = s.client->UserName;
        clients.back()->SessionId = s.client->SessionId;
    }
    return commandsPerSecond(clients);
}

// The server's statement counters of a MariaDB store (empty for another database): what the
// server ran for the commands between two readings, each statement kind a round trip.
QHash<QString, qint64> statementCounters(const Setup &s)
{
    QHash<QString, qint64> counters;
    const db::DriverSettings d = db::MapConnectionString(s.cs);
    if (d.driverName != QLatin1String("QMARIADB"))
        return counters;
    {
        QSqlDatabase c = db::AddQtDatabase(d, QStringLiteral("counters"));
        QSqlQuery q(c);
        if (c.open() && q.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions', "
                                              "'Com_stmt_prepare', 'Com_stmt_execute', 'Com_stmt_reset', "
                                              "'Com_stmt_close', 'Com_select', 'Com_update', "
                                              "'Com_begin', 'Com_commit', 'Com_admin_commands')")))
            while (q.next())
                counters.insert(q.value(0).toString(), q.value(1).toLongLong());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("counters"));
    return counters;
}

void printStatementsPerCommand(const QHash<QString, qint64> &before, const QHash<QString, qint64> &after,
                               int commands)
{
    if (before.isEmpty() || after.isEmpty())
        return;
    std::cout << "MariaDB, statements per command of 1 client:";
    QStringList names = after.keys();
    names.sort();
    for (const QString &name : std::as_const(names))
        std::cout << ' ' << name.toStdString() << ' '
                  << double(after.value(name) - before.value(name)) / commands;
    std::cout << std::endl;
}

// The scaling table of one database: clients, client commands/s, plain SQL commands/s, bare
// exchanges/s, and the command's time over the bare exchange's plus the plain statements'. Each
// side's best of a few rounds taken in turn, so that a moment of load on a shared machine falls
// on no side alone.
void printScaling(Setup &s, const char *database, const QList<int> &counts)
{
    constexpr int kRounds = 3;
    const BareServer bare(s.client->GetBlobListXML(kEmptyQueue));
    if (!bare.active()) {
        std::cerr << "the bare server could not listen\n";
        return;
    }
    for (const int n : counts) {
        double command = 0, plain = 0, exchange = 0;
        for (int round = 0; round < kRounds; ++round) {
            const bool counted = n == 1 && round == 0;
            const QHash<QString, qint64> before = counted ? statementCounters(s) : QHash<QString, qint64>();
            command = std::max(command, clientCommandsPerSecond(s, n));
            if (counted)
                printStatementsPerCommand(before, statementCounters(s), kCommandsPerClient);
            plain = std::max(plain, plainCommandsPerSecond(s, n, s.client->SessionId.toString()));
            exchange = std::max(exchange, bareCommandsPerSecond(s, bare, n));
        }
        const double floor = 1 / exchange + 1 / plain;
        std::cout << database << ", " << n << (n == 1 ? " client: " : " clients: ") << command
                  << " commands/s; plain SQL from as many threads: " << plain
                  << " commands/s; bare exchanges: " << exchange
                  << "/s; command / (exchange + plain SQL): " << (command > 0 ? 1 / command / floor : 0)
                  << "x" << std::endl;
    }
}

bool runRatios(int argc, char **argv);

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!setup().start()) {
        std::cerr << "the local queue server could not be prepared: " << setup().why.toStdString() << '\n';
        return 1;
    }
    // --scaling: only the scaling tables; ZQ_BENCH_CLIENTS ("2,16") and ZQ_BENCH_DATABASES
    // ("mariadb") narrow them to some client counts and one database, for profiles of one case.
    const bool scalingOnly = argc > 1 && qstrcmp(argv[argc - 1], "--scaling") == 0;
    if (scalingOnly)
        --argc;
    if (!scalingOnly && !runRatios(argc, argv))
        return 1;
    QList<int> counts;
    for (const QString &n : qEnvironmentVariable("ZQ_BENCH_CLIENTS").split(u',', Qt::SkipEmptyParts))
        if (n.toInt() > 0)
            counts.append(n.toInt());
    if (counts.isEmpty())
        counts = {1, 2, 4, 8, 16};
    const QString databases = qEnvironmentVariable("ZQ_BENCH_DATABASES", QStringLiteral("sqlite,mariadb"));
    if (databases.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
        printScaling(setup(), "SQLite", counts);
    if (!databases.contains(QLatin1String("mariadb"), Qt::CaseInsensitive))
        return 0;
    Setup maria;
    if (maria.start(true))
        printScaling(maria, "MariaDB", counts);
    else
        std::cerr << "no scaling on MariaDB: " << maria.why.toStdString() << '\n';
    return 0;
}

namespace {

// Rounds of each ratio: one timed run a side swung the blob list's ratio from 0.99 to 1.59 between two
// runs of one binary on a quiet machine; the best of a few in turn holds still.
constexpr int kRatioRounds = 5;

// The time ratios of the client beside libcurl.
bool runRatios(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return false;
    // ZQ_BENCH_RATIOS ("commands") narrows the ratios to some of download, md5 and commands.
    const QString ratios = qEnvironmentVariable("ZQ_BENCH_RATIOS", QStringLiteral("download,md5,commands"));
    if (ratios.contains(QLatin1String("download"))) {
        const double download = bench::bestRatio(
            clientDownloads, [] { curlDownloads(false); }, kRatioRounds);
        std::cout << "1,000 x 1 MB zqgetblob (GetBlob / libcurl into a file): " << download << "x"
                  << std::endl;
    }
    if (ratios.contains(QLatin1String("md5"))) {
        const double checked = bench::bestRatio(
            clientDownloads, [] { curlDownloads(true); }, kRatioRounds);
        std::cout << "1,000 x 1 MB zqgetblob (GetBlob / libcurl into a file with the same MD5 check): "
                  << checked << "x" << std::endl;
    }
    if (ratios.contains(QLatin1String("commands"))) {
        const double commands =
            bench::bestRatio([] { clientCommands(*setup().client, kCommands); }, curlCommands, kRatioRounds);
        std::cout << "10,000 zqgetbloblist2 (client / libcurl): " << commands << "x" << std::endl;
    }
    return true;
}

} // namespace
