// Connections: one Qt connection per thread and object, opened on first use.
#include "platform/db/Logging.h"
#include "platform/db/MariaDbStatement_p.h"
#include "platform/db/QtDatabase.h"
#include "platform/db/SqlText_p.h"
#include "platform/db/SqliteStatement_p.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QThread>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

using namespace zq::rtl;

namespace zq::db {

struct Connection::State
{
    // Never reused, unlike an address: a thread's connection is found by it without the lock.
    const quint64 serial = nextSerial();
    std::mutex mutex;
    QString connectionString;
    int connectTimeout = 15;
    bool connected = false;
    quint64 generation = 0; // a Close makes every thread's connection of an older generation stale
    DriverSettings settings;
    qsizetype preferredHost = 0; // of several MariaDB servers, the one connections open on first
    struct PerThread
    {
        QString name;
        quint64 generation = 0;
        bool inTransaction = false;
    };
    std::map<Qt::HANDLE, PerThread> threads;
    // The generation whose connections serve, kClosed while closed; set with connected and
    // generation (under the lock), read without it by every statement's look-up.
    static constexpr quint64 kClosed = ~quint64(0);
    std::atomic<quint64> serving{kClosed};
    // The driver's kind once the settings are mapped, -1 before; read without the lock.
    std::atomic<int> kind{-1};

    void publish() { serving.store(connected ? generation : kClosed, std::memory_order_release); }
    // Under the lock: the settings of the connection string, mapped once.
    void map()
    {
        if (kind.load(std::memory_order_relaxed) >= 0)
            return;
        settings = MapConnectionString(connectionString, connectTimeout);
        kind.store(int(settings.kind), std::memory_order_release);
    }
    // Under the lock: the settings are mapped anew when next needed.
    void unmap() { kind.store(-1, std::memory_order_release); }

private:
    static quint64 nextSerial()
    {
        static std::atomic<quint64> last{0};
        return ++last;
    }
};

namespace {

std::atomic<quint64> g_serial{0};

QString scrub(QString text, const QString &secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("***"));
    return text;
}

void dropQtConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Stops the client from sending files of this computer when the server asks for one
// (LOAD DATA LOCAL INFILE), which the client library allows unless told otherwise.
bool refuseLocalFiles(const QSqlDatabase &db)
{
    MYSQL *mysql = detail::mariaDbClientOf(db.driver());
    unsigned int allow = 0;
    return mysql && mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &allow) == 0;
}

QString openQtConnectionTo(const DriverSettings &s);

// Opens a Qt connection of a new name; raises EOleException naming server and driver. Of several
// MariaDB servers (a cluster's nodes) the first that answers, from the one at preferred on; that
// one is preferred next time.
QString openQtConnection(const DriverSettings &s, qsizetype &preferred)
{
    if (s.kind != DriverKind::MariaDB || s.hosts.size() < 2)
        return openQtConnectionTo(s);
    QString errors;
    bool allRefused = true;
    for (qsizetype i = 0; i < s.hosts.size(); ++i) {
        const qsizetype at = (preferred + i) % s.hosts.size();
        DriverSettings one = s;
        one.hostName = s.hosts[at].name;
        one.port = s.hosts[at].port;
        try {
            QString name = openQtConnectionTo(one);
            if (at != preferred)
                qCWarning(lcDb) << "connected to" << one.hostName << one.port << "of" << s.server;
            preferred = at;
            return name;
        } catch (const EOleException &e) {
            errors += (errors.isEmpty() ? QString() : QStringLiteral("; ")) + e.Message;
            allRefused = allRefused && dynamic_cast<const ETooManyConnections *>(&e) != nullptr;
        }
    }
    if (allRefused)
        throw ETooManyConnections(errors);
    throw EOleException(errors);
}

} // namespace

QSqlDatabase AddQtDatabase(const DriverSettings &s, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(s.driverName, name);
    if (!db.isValid())
        return db;
    db.setDatabaseName(s.databaseName);
    if (!s.hostName.isEmpty() && s.kind == DriverKind::MariaDB)
        db.setHostName(s.hostName);
    if (s.port > 0 && s.kind == DriverKind::MariaDB)
        db.setPort(s.port);
    db.setUserName(s.userName);
    db.setPassword(s.password);
    db.setConnectOptions(s.connectOptions);
    return db;
}

namespace {

QString openQtConnectionTo(const DriverSettings &s)
{
    const QString name = QStringLiteral("zqdb-%1").arg(++g_serial);
    const QString failure =
        QStringLiteral("cannot open the database %1 with driver %2: ").arg(s.server, s.driverName);
    QString error;
    bool refused = false;
    {
        QSqlDatabase db = AddQtDatabase(s, name);
        if (!db.isValid()) {
            error = failure + QStringLiteral("the driver is not installed");
        } else {
            if (!db.open()) {
                error = failure + scrub(db.lastError().text(), s.secret);
                // The server's own limits: of all connections, and of the account's (its
                // connections at once, or a resource of it spent for the hour).
                qint32 code = 0;
                if (TryStrToInt(db.lastError().nativeErrorCode(), code) &&
                    (code == 1040 || code == 1203 || code == 1226))
                    refused = true;
            } else if (s.kind == DriverKind::MariaDB) {
                // The server may not read files of this computer (LOAD DATA LOCAL INFILE).
                if (!refuseLocalFiles(db)) {
                    error = failure + QStringLiteral("cannot switch off reading local files");
                    db.close();
                }
            } else if (s.kind == DriverKind::SQLite && s.databaseName != QLatin1String(":memory:")) {
                // Readers keep reading while one writer writes.
                QSqlQuery wal(db);
                if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                    qCWarning(lcDb) << "cannot switch" << s.server
                                    << "to write-ahead logging:" << wal.lastError().text();
            }
        }
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        if (refused)
            throw ETooManyConnections(error);
        throw EOleException(error);
    }
    return name;
}

// A kept statement with the columns of its rows where they stay as prepared.
struct KeptStatement
{
    std::unique_ptr<QSqlQuery> query;
    bool columnsStay = false;
    std::shared_ptr<const QList<FieldDef>> fields;
};

// The prepared statements of one Qt connection. A statement lent out leaves an empty slot in
// the cache meanwhile, so two leases never share one.
using StatementCache = detail::LruCache<KeptStatement, detail::kPreparedStatementsKept>;

// The connections a thread opened, with their prepared statements, closed when the thread ends.
struct ThreadConnections
{
    struct Entry
    {
        std::weak_ptr<Connection::State> state;
        QString name;
        StatementCache statements;
        quint64 serial = 0;     // the state's
        quint64 generation = 0; // of the state when the connection was opened
        QSqlDatabase db;        // the connection itself, let go before it is removed
    };
    std::list<Entry> entries;

    ~ThreadConnections()
    {
        const Qt::HANDLE self = QThread::currentThreadId();
        for (Entry &e : entries) {
            if (auto state = e.state.lock()) {
                std::lock_guard lock(state->mutex);
                auto it = state->threads.find(self);
                if (it != state->threads.end() && it->second.name == e.name)
                    state->threads.erase(it);
            }
            // The statements go before their connection does.
            e.statements.clear();
            e.db = QSqlDatabase();
            dropQtConnection(e.name);
        }
    }
    StatementCache *statementsOf(const QString &name)
    {
        for (Entry &e : entries)
            if (e.name == name)
                return &e.statements;
        return nullptr;
    }
    void forget(const QString &name)
    {
        std::erase_if(entries, [&](const Entry &e) { return e.name == name; });
    }
    // This thread's open connection of the state's serving generation; null when there is none.
    // Only this thread adds or removes its entries, so no lock is needed.
    const QSqlDatabase *serving(quint64 serial, quint64 generation) const
    {
        for (const Entry &e : entries)
            if (e.serial == serial && e.generation == generation)
                return e.db.isOpen() ? &e.db : nullptr;
        return nullptr;
    }
};

thread_local ThreadConnections t_connections;

// Closes a Qt connection of this thread and forgets it with its prepared statements.
void dropThreadQtConnection(const QString &name)
{
    t_connections.forget(name);
    dropQtConnection(name);
}

// Whether a statement changes tables (its first word after blanks and comments).
bool changesSchema(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Every statement a connection runs passes here: views, not copies.
    const QStringView all(text);
    for (;;) {
        while (i < n && text[i].isSpace())
            ++i;
        if (all.sliced(i).startsWith(u"--")) {
            const qsizetype end = text.indexOf(u'\n', i);
            i = end < 0 ? n : end;
        } else if (all.sliced(i).startsWith(u"/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && text[j].isLetter())
        ++j;
    const QStringView word = all.mid(i, j - i);
    for (const char *ddl : {"CREATE", "DROP", "ALTER", "RENAME"})
        if (word.compare(QLatin1String(ddl), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Whether a query's text may take every column of a table ("*", "T.*"): a star that is no
// COUNT(*). Any other star is taken as one, so such a text is never kept.
bool selectsEveryColumn(const QString &text)
{
    for (qsizetype i = text.indexOf(u'*'); i >= 0; i = text.indexOf(u'*', i + 1)) {
        qsizetype before = i - 1;
        while (before >= 0 && text[before].isSpace())
            --before;
        if (before < 0 || text[before] != u'(')
            return true;
    }
    return false;
}

} // namespace

// --- retries ----------------------------------------------------------------------------------

namespace {

int nativeCode(const QSqlError &error)
{
    qint32 code = 0;
    return TryStrToInt(error.nativeErrorCode(), code) ? code : 0;
}

// The client's codes for a connection that broke: gone away, lost during a query, lost with a
// system error.
bool connectionLost(const QSqlError &error)
{
    const int code = nativeCode(error);
    return code == 2006 || code == 2013 || code == 2055;
}

// A round trip tells a live connection from a broken one; Oracle and DB2 behind ODBC need a table
// to select from.
bool answers(const QSqlDatabase &db, DriverKind kind)
{
    QSqlQuery ping(db);
    for (const char *sql : {"SELECT 1", "SELECT 1 FROM DUAL", "SELECT 1 FROM SYSIBM.SYSDUMMY1"}) {
        if (ping.exec(QString::fromLatin1(sql)))
            return true;
        if (kind != DriverKind::ODBC)
            break;
    }
    return false;
}

// SQLITE_BUSY and its extended forms.
bool fileBusy(const QSqlError &error)
{
    return (nativeCode(error) & 0xFF) == 5;
}

} // namespace

Retry::Retry(Connection &connection) : m_connection(connection), m_started(std::chrono::steady_clock::now())
{}

bool Retry::again(const QSqlError &error)
{
    const DriverKind kind = m_connection.Kind();
    if (kind == DriverKind::MariaDB && connectionLost(error)) {
        if (m_reopened || m_connection.InTransaction())
            return false;
        m_reopened = true;
        qCWarning(lcDb) << "connection lost, opening it again:" << m_connection.ScrubSecrets(error.text());
        {
            // Of a cluster's nodes, the next one first: the lost one may be down or out of the cluster.
            std::lock_guard lock(m_connection.m_state->mutex);
            const qsizetype nodes = m_connection.m_state->settings.hosts.size();
            if (nodes > 1)
                m_connection.m_state->preferredHost = (m_connection.m_state->preferredHost + 1) % nodes;
        }
        m_connection.dropThreadConnection();
        return true;
    }
    // ODBC drivers name a lost connection each in their own way: a connection that no longer
    // answers a round trip is lost, whatever the failed statement's error said.
    if (kind == DriverKind::ODBC && !m_reopened && !m_connection.InTransaction() &&
        !answers(m_connection.Database(), kind)) {
        m_reopened = true;
        qCWarning(lcDb) << "connection lost, opening it again:" << m_connection.ScrubSecrets(error.text());
        m_connection.dropThreadConnection();
        return true;
    }
    // Inside a transaction a busy step stays busy: the transaction saw an older state of the file.
    if (kind == DriverKind::SQLite && fileBusy(error) && !m_connection.InTransaction()) {
        int busyTimeoutMs = 0;
        {
            std::lock_guard lock(m_connection.m_state->mutex);
            busyTimeoutMs = m_connection.m_state->settings.busyTimeoutMs;
        }
        const auto deadline = m_started + std::chrono::milliseconds(busyTimeoutMs);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20)));
        return true;
    }
    return false;
}

// --- connection -------------------------------------------------------------------------------

Connection::Connection() : m_state(std::make_shared<State>()) {}

Connection::Connection(const QString &connectionString) : Connection()
{
    m_state->connectionString = connectionString;
}

Connection::~Connection()
{
    // This thread's connection goes now; other threads close theirs when they end.
    dropThreadConnection();
}

void Connection::dropThreadConnection()
{
    QString name;
    {
        std::lock_guard lock(m_state->mutex);
        auto it = m_state->threads.find(QThread::currentThreadId());
        if (it == m_state->threads.end())
            return;
        name = it->second.name;
        m_state->threads.erase(it);
    }
    dropThreadQtConnection(name);
}

QString Connection::GetConnectionString() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connectionString;
}

void Connection::SetConnectionString(const QString &connectionString)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->connected)
        throw EDatabaseError(QStringLiteral("Operation not allowed on an open connection"));
    m_state->connectionString = connectionString;
    m_state->unmap();
}

int Connection::ConnectionTimeout() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connectTimeout;
}

void Connection::SetConnectionTimeout(int seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->connectTimeout = ClampConnectTimeout(seconds);
    m_state->unmap();
}

void Connection::Open(const QString &connectionString)
{
    Close();
    SetConnectionString(connectionString);
    Open();
}

void Connection::Open()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->map();
        m_state->connected = true;
        m_state->publish();
    }
    try {
        Database();
    } catch (...) {
        std::lock_guard lock(m_state->mutex);
        m_state->connected = false;
        m_state->publish();
        throw;
    }
}

QSqlDatabase Connection::Database()
{
    // Every statement asks: this thread's open connection is found without the lock that all
    // threads of the connection share.
    const quint64 serving = m_state->serving.load(std::memory_order_acquire);
    if (serving != State::kClosed)
        if (const QSqlDatabase *db = t_connections.serving(m_state->serial, serving))
            return *db;
    const Qt::HANDLE self = QThread::currentThreadId();
    std::unique_lock lock(m_state->mutex);
    if (!m_state->connected) {
        lock.unlock();
        Open(); // a statement opens a closed connection, as a data set does
        lock.lock();
    }
    QString stale;
    auto it = m_state->threads.find(self);
    if (it != m_state->threads.end()) {
        if (it->second.generation == m_state->generation) {
            QSqlDatabase db = QSqlDatabase::database(it->second.name, false);
            if (db.isOpen())
                return db;
        }
        stale = it->second.name;
        m_state->threads.erase(it);
    }
    const DriverSettings settings = m_state->settings;
    const quint64 generation = m_state->generation;
    qsizetype host = m_state->preferredHost;
    // Opening may wait for the network up to the connect time-out; the other threads' calls go on
    // meanwhile. A Close in between makes this connection stale, as it does an open one.
    lock.unlock();
    if (!stale.isEmpty())
        dropThreadQtConnection(stale);
    const QString name = openQtConnection(settings, host);
    lock.lock();
    m_state->preferredHost = host;
    m_state->threads[self] = State::PerThread{name, generation, false};
    lock.unlock();
    QSqlDatabase db = QSqlDatabase::database(name, false);
    t_connections.entries.push_back(
        ThreadConnections::Entry{m_state, name, {}, m_state->serial, generation, db});
    return db;
}

QString Connection::ScrubSecrets(QString text) const
{
    std::lock_guard lock(m_state->mutex);
    return scrub(std::move(text), m_state->settings.secret);
}

void Connection::Close()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->connected = false;
        ++m_state->generation;
        m_state->publish();
    }
    dropThreadConnection();
}

bool Connection::Connected() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connected;
}

DriverKind Connection::Kind() const
{
    if (const int kind = m_state->kind.load(std::memory_order_acquire); kind >= 0)
        return DriverKind(kind);
    std::lock_guard lock(m_state->mutex);
    m_state->map();
    return m_state->settings.kind;
}

QString Connection::DriverName() const
{
    Kind();
    std::lock_guard lock(m_state->mutex);
    return m_state->settings.driverName;
}

QString Connection::Provider() const
{
    Kind();
    std::lock_guard lock(m_state->mutex);
    return m_state->settings.provider.isEmpty() ? m_state->settings.driverName : m_state->settings.provider;
}

int Connection::ConnectionsLeft()
{
    if (Kind() != DriverKind::MariaDB)
        return -1;
    // The session's max_user_connections is the account's own limit where it has one.
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("SELECT @@max_connections, @@max_user_connections, "
                               "(SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                               "WHERE VARIABLE_NAME = 'THREADS_CONNECTED'), "
                               "(SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = "
                               "SUBSTRING_INDEX(CURRENT_USER(), '@', 1))")) ||
        !q.next())
        throw EOleException(QStringLiteral("the server's connection limits cannot be read: ") +
                            ScrubSecrets(q.lastError().text()));
    const int all = q.value(0).toInt() - q.value(2).toInt();
    const int perAccount = q.value(1).toInt();
    return qMax(0, perAccount > 0 ? qMin(all, perAccount - q.value(3).toInt()) : all);
}

QString Connection::Property(const QString &name)
{
    const QString key = AnsiUpperCase(name);
    if (key == QLatin1String("CONNECTION STATUS")) {
        if (!Connected())
            return QStringLiteral("0");
        try {
            QSqlDatabase db = Database();
            if (Kind() == DriverKind::SQLite)
                return db.isOpen() ? QStringLiteral("1") : QStringLiteral("2");
            return answers(db, Kind()) ? QStringLiteral("1") : QStringLiteral("2");
        } catch (const Exception &e) {
            qCWarning(lcDb) << "connection status: the connection cannot be had:" << e.Message;
            return QStringLiteral("2");
        }
    }
    if (key == QLatin1String("PROVIDER NAME"))
        return Provider();
    if (key == QLatin1String("DBMS NAME")) {
        switch (Kind()) {
        case DriverKind::SQLite:
            return QStringLiteral("SQLite");
        case DriverKind::MariaDB:
            return QStringLiteral("MariaDB");
        case DriverKind::ODBC:
            return QStringLiteral("ODBC");
        }
    }
    if (key == QLatin1String("DBMS VERSION")) {
        try {
            QSqlQuery q(Database());
            const QString sql = Kind() == DriverKind::SQLite ? QStringLiteral("SELECT sqlite_version()")
                                                             : QStringLiteral("SELECT VERSION()");
            if (q.exec(sql) && q.next())
                return q.value(0).toString();
        } catch (const Exception &e) {
            qCWarning(lcDb) << "server version unknown:" << e.Message;
        }
        return {};
    }
    return {};
}

int Connection::Execute(const QString &sql, const QList<DbValue> &positional)
{
    Parameters params;
    const QList<Statement> statements = SqlText::Parse(sql, params);
    for (qsizetype i = 0; i < params.Count() && i < positional.size(); ++i)
        params[i].Value = positional[i];
    return runStatements(*this, statements, params);
}

void Connection::BeginTrans()
{
    // SQLite: a transaction takes the write lock at its start, waiting for it within the busy
    // time-out. One that read first and wrote later would fail at once ("database is locked")
    // whenever another program wrote in between.
    const bool sqlite = Kind() == DriverKind::SQLite;
    Retry retry(*this);
    for (;;) {
        QSqlDatabase db = Database();
        QSqlError error;
        if (sqlite) {
            QSqlQuery begin(db);
            if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
                break;
            error = begin.lastError();
        } else {
            if (db.transaction())
                break;
            error = db.lastError();
        }
        db = QSqlDatabase();
        if (!retry.again(error))
            throw EOleException(ScrubSecrets(error.text()));
    }
    std::lock_guard lock(m_state->mutex);
    m_state->threads[QThread::currentThreadId()].inTransaction = true;
}

// Ends this thread's transaction on the connection it began on. A Close by another thread (or a
// connection opened anew since) took that transaction away: what is left of it is rolled back,
// never committed on a connection that holds nothing of it.
void Connection::endTransaction(bool commit)
{
    QString name;
    bool current = false;
    {
        std::lock_guard lock(m_state->mutex);
        auto it = m_state->threads.find(QThread::currentThreadId());
        if (it != m_state->threads.end()) {
            current = it->second.inTransaction && it->second.generation == m_state->generation &&
                      m_state->connected;
            it->second.inTransaction = false;
            name = it->second.name;
        }
    }
    if (!current) {
        if (!name.isEmpty()) {
            QSqlDatabase old = QSqlDatabase::database(name, false);
            if (old.isOpen() && !old.rollback())
                qCWarning(lcDb) << "rolling back a transaction whose connection was closed:"
                                << ScrubSecrets(old.lastError().text());
            old = QSqlDatabase();
            dropThreadConnection();
        }
        if (commit)
            throw EOleException(QStringLiteral("the transaction was lost: its connection was closed or "
                                               "opened anew before the commit"));
        qCWarning(lcDb) << "rollback of a transaction whose connection was closed or opened anew";
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!(commit ? db.commit() : db.rollback()))
        throw EOleException(ScrubSecrets(db.lastError().text()));
}

void Connection::CommitTrans()
{
    endTransaction(true);
}

void Connection::RollbackTrans()
{
    endTransaction(false);
}

bool Connection::InTransaction() const
{
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->threads.find(QThread::currentThreadId());
    return it != m_state->threads.end() && it->second.inTransaction &&
           it->second.generation == m_state->generation;
}

// --- prepared statements ----------------------------------------------------------------------

namespace detail {

LeasedQuery LeasedQuery::prepare(const QSqlDatabase &db, const QString &text)
{
    LeasedQuery lease;
    lease.m_text = text;
    StatementCache *cache = t_connections.statementsOf(db.connectionName());
    if (changesSchema(text)) {
        // On SQLite a statement that still held a result would lock its table against the change.
        if (cache)
            cache->clear();
        cache = nullptr;
    } else if (cache) {
        // A statement lent out leaves its slot empty until it comes back.
        if (KeptStatement *kept = cache->find(text); kept && kept->query) {
            lease.m_query = std::move(kept->query);
            lease.m_columnsStay = kept->columnsStay;
            lease.m_fields = kept->fields;
            lease.m_connectionName = db.connectionName();
            lease.m_prepared = true;
            return lease;
        }
    }
    // A kept statement on MariaDB runs without the reset Qt's driver sends before each run; its
    // columns are read from the server once, when it is prepared. One on SQLite runs through the
    // library itself, without the driver's description of its columns made anew on each run.
    if (cache) {
        lease.m_query = newMariaDbQuery(db);
        lease.m_columnsStay = bool(lease.m_query);
        if (!lease.m_query)
            lease.m_query = newSqliteQuery(db);
    }
    if (!lease.m_query)
        lease.m_query = std::make_unique<QSqlQuery>(db);
    lease.m_query->setForwardOnly(true);
    lease.m_prepared = lease.m_query->prepare(text);
    if (lease.m_prepared && !lease.m_columnsStay)
        lease.m_columnsStay = sqliteColumnsStay(*lease.m_query);
    if (lease.m_prepared && cache)
        lease.m_connectionName = db.connectionName();
    return lease;
}

LeasedQuery &LeasedQuery::operator=(LeasedQuery &&other) noexcept
{
    if (this != &other) {
        release();
        m_query = std::move(other.m_query);
        m_connectionName = std::move(other.m_connectionName);
        m_text = std::move(other.m_text);
        m_prepared = other.m_prepared;
        m_columnsStay = other.m_columnsStay;
        m_fields = std::move(other.m_fields);
    }
    return *this;
}

LeasedQuery::~LeasedQuery()
{
    release();
}

void LeasedQuery::release()
{
    if (!m_query)
        return;
    std::unique_ptr<QSqlQuery> query = std::move(m_query);
    // A connection dropped meanwhile (closed, or opened again after a failure) has no cache.
    StatementCache *cache =
        m_connectionName.isEmpty() ? nullptr : t_connections.statementsOf(m_connectionName);
    if (!cache)
        return;
    // A query reads its rows into columns laid out when it was prepared: one that names its columns
    // keeps them whatever another connection or program adds to the table, but "*" would take the
    // new ones (the drivers crash on it). Queries of "*" are prepared for each run.
    if (query->isSelect() && selectsEveryColumn(m_text))
        return;
    query->finish();
    if (KeptStatement *slot = cache->find(m_text); slot && !slot->query)
        *slot = KeptStatement{std::move(query), m_columnsStay, m_fields};
    else
        cache->put(m_text, KeptStatement{std::move(query), m_columnsStay, m_fields});
}

void LeasedQuery::discard()
{
    m_query.reset();
}

} // namespace detail

} // namespace zq::db
