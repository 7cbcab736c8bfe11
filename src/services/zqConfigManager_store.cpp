// The store object: connection, helper thread, key cache and change signal.

#include "services/zqConfigManager.h"

#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Periodic.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TickClock.h"
#include "services/Logging.h"
#include "services/zqConfigManager_p.h"
#include "services/zqSQL.h"
#include "services/zqTalvo.h"
#include "services/zqTalvo_p.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <QtCore/QRandomGenerator>

#include <chrono>

using namespace zq::rtl;
using namespace zq::services_p;

namespace zq {

namespace services_p {

// Each occurrence of %T is replaced, so a statement with a subquery can name the table more than
// once. The check comes before the replacement, so a bad name throws before there is any text to
// execute.
QString withTable(const QString &sql, const QString &table)
{
    // The table name is the one text pasted into statements: it must be a plain name.
    if (!isPlainTableName(table))
        throw EInvalidTableName(QStringLiteral("invalid configuration table name \"") + table + u'"');
    QString text = sql;
    text.replace(QStringLiteral("%T"), table);
    return text;
}

QString withTable(const char *sql, const QString &table)
{
    // The texts are literals: each is made once per thread until the table name changes.
    struct Made
    {
        QString table;
        QString text;
    };
    // The hash is keyed by the address of the literal, not by its characters: callers must pass
    // texts that live unchanged for the whole run. Being local to the thread, it needs no lock.
    thread_local QHash<const char *, Made> made;
    Made &m = made[sql];
    // A statement keeps one text, for the table used last. If the name is refused, withTable
    // throws before either field is assigned and the entry stays as it was.
    if (m.text.isEmpty() || m.table != table) {
        m.text = withTable(QString::fromLatin1(sql), table);
        m.table = table;
    }
    return m.text;
}

std::unique_ptr<db::DataSet> openQuery(db::Connection &connection, const QString &sql,
                                       std::initializer_list<Binding> bindings)
{
    return OpenBoundQuery(connection, sql, bindings);
}

bool firstRow(db::Connection &connection, const QString &sql, std::initializer_list<Binding> bindings,
              int columns, QList<rtl::Variant> &row)
{
    return SelectBoundRow(connection, sql, bindings, columns, row);
}

int execute(db::Connection &connection, const QString &sql, std::initializer_list<Binding> bindings)
{
    return ExecuteBound(connection, sql, bindings);
}

QString likeEscape(const QString &text)
{
    return EscapeLikeText(text);
}

QString likePrefix(const QString &text)
{
    // The percent sign is appended after the escaping, so it remains a wildcard while those in the
    // text itself are matched literally.
    return likeEscape(text) + u'%';
}

QString exceptionText(std::exception_ptr error)
{
    return rtl::exceptionMessage(error);
}

bool isPlainTableName(const QString &name)
{
    return IsPlainTableName(name);
}

} // namespace services_p

namespace {

const QString kDbConReadRetries = QStringLiteral("DbConReadRetries");
const QString kDbConTimeout = QStringLiteral("DbConTimeout");
const QString kDbConCmdTimeout = QStringLiteral("DbConCmdTimeout");
const QString kDbConCheckInterval = QStringLiteral("DbConCheckInterval");

qint32 machineInt(const QString &name, qint32 defaultValue)
{
    return TzqTypes::VarToInteger(services_p::MachineValue(name, Variant(defaultValue)));
}

// A value for the change signal that differs from the one last seen: readers compare for
// equality only, so two writers in the same millisecond must not write the same value.
quint32 freshSignalValue(quint32 previous)
{
    // Only the upper 16 bits are randomised: tick count 0x00012345 with random bits 0xABCD0000
    // gives 0xABCC2345. The result is no longer a time, so it must not be ordered or subtracted.
    quint32 value = GetTickCount() ^ (QRandomGenerator::global()->generate() & 0xFFFF0000u);
    if (value == previous)
        ++value;
    return value;
}

quint32 signalValueOf(const Variant &v)
{
    // The way through 64 bits keeps values above the signed 32-bit range intact. A stored -1
    // becomes 0xFFFFFFFF.
    return quint32(TzqTypes::VarToInt64(v) & 0xFFFFFFFF);
}

} // namespace

// --- transactions -----------------------------------------------------------------------------

TzqConfigManager::Transaction::Transaction(TzqConfigManager &owner)
    : m_owner(owner), m_lock(owner.DatabaseLock)
{
    // Only the outermost scope opens a database transaction; nested ones just raise the depth. The
    // depth is raised after BeginTrans, so a failed start leaves it at zero, and no destructor
    // runs for the unfinished object to lower it.
    if (m_owner.m_txDepth == 0)
        m_owner.m_connection->BeginTrans();
    ++m_owner.m_txDepth;
}

void TzqConfigManager::Transaction::commit()
{
    if (m_done)
        return;
    // Set before the database is asked, so that the destructor neither lowers the depth again nor
    // rolls back when CommitTrans throws.
    m_done = true;
    // With two nested scopes the inner commit takes the depth from 2 to 1 and returns; the outer
    // one reaches 0 and really commits.
    if (--m_owner.m_txDepth > 0)
        return;
    try {
        m_owner.m_connection->CommitTrans();
    } catch (...) {
        // A commit that fails (a cluster node's failed certification) takes back the nodes the
        // cache may hold, as a rollback does.
        m_owner.InitCache();
        throw;
    }
}

TzqConfigManager::Transaction::~Transaction()
{
    if (m_done)
        return;
    if (--m_owner.m_txDepth > 0)
        return; // the outer scope decides
    try {
        // A failure is logged and not passed on, because this destructor may be running while
        // another exception unwinds the stack.
        m_owner.m_connection->RollbackTrans();
    } catch (const Exception &e) {
        qCWarning(lcServices) << "configuration store: rollback failed:" << e.Message;
    }
    // The cache may hold ids of nodes the rollback took back.
    m_owner.InitCache();
}

// --- construction -----------------------------------------------------------------------------

TzqConfigManager::TzqConfigManager(bool harnInit, const QString &UserConStr, const QString &TableName)
    : m_connection(std::make_shared<db::Connection>())
{
    setUp(harnInit, TableName, &UserConStr);
}

TzqConfigManager::TzqConfigManager(db::Connection &SharedConnection, const QString &TableName)
    : m_connection(&SharedConnection, [](db::Connection *) {}), m_sharedConnection(true)
{
    // The empty deleter leaves the connection's lifetime to the caller, who must keep it alive
    // longer than this object. The null string pointer makes setUp read the connection string from
    // the connection instead of setting one.
    setUp(false, TableName, nullptr);
}

// Failures do not leave the constructor: the reason ends up in Message, and the steps after the
// failing one have not run. The order matters, since the configuration reads need the open
// connection, its dialect and the table structure.
void TzqConfigManager::setUp(bool harnInit, const QString &TableName, const QString *UserConStr)
{
    try {
        LastDbChangeTicks = GetTickCount();
        CfgTabName = TableName;
        harnMode = harnInit;
        Username = TzqTools::GetUserNameEx(8);
        MaxDbRetry = machineInt(kDbConReadRetries, 2);
        DatabaseType = TzqTalvo::GetDatabaseType(true, zqDBT_MSSQL);
        if (UserConStr) {
            // An empty string from the caller selects the installation's connection string; any
            // other text is used as given.
            ConnectionString = UserConStr->isEmpty() ? TzqTalvo::GetConnectionString(true) : *UserConStr;
            m_connection->SetConnectionString(ConnectionString);
        } else {
            ConnectionString = m_connection->GetConnectionString();
        }
        if (!isPlainTableName(CfgTabName))
            throw EInvalidTableName(QStringLiteral("invalid configuration table name \"") + CfgTabName +
                                    u'"');
        openConnection();
        // The dialect follows the connection where it is known; the installation's setting
        // speaks for the servers behind ODBC.
        try {
            switch (m_connection->Kind()) {
            case db::DriverKind::SQLite:
                DatabaseType = zqDBT_SQLite;
                break;
            case db::DriverKind::MariaDB:
                DatabaseType = zqDBT_MySQL;
                break;
            case db::DriverKind::ODBC:
                break;
            }
        } catch (const Exception &e) {
            qCWarning(lcServices) << "configuration store: unusable connection string:" << e.Message;
        }
        TableStructureType = GetTableStructureType();
        if (harnInit) {
            InitClassNodeIds();
            const QString common = QStringLiteral("/talvo/Software/Basics/Common");
            // The cap is applied in 64 bits before the narrowing: a stored 250000 gives 100000
            // entries.
            CacheSize = quint32(std::min<qint64>(
                TzqTypes::VarToInt64(
                    GetConfigValue(common, QStringLiteral("ConfigCacheSize"), Variant(quint16(1000)), true)),
                100000));
            CacheLeaseTime = signalValueOf(GetConfigValue(common, QStringLiteral("ConfigCacheLeaseTime"),
                                                          Variant(quint32(600000)), true));
            CacheCheckTime = quint32(TzqTypes::VarToInt64(GetConfigValue(
                common, QStringLiteral("ConfigCacheCheckTime"), Variant(quint16(5000)), true)));
        }
        // Follows the reading of CacheSize, because the space reserved depends on it.
        InitCache();
        AdoCheckInterval = machineInt(kDbConCheckInterval, 1800);
        if (!m_sharedConnection)
            m_helper = rtl::StartPeriodic(std::chrono::milliseconds(helperTickMs.load()),
                                          [this, ticks = qint32(0)]() mutable {
                                              // The counter lives in the mutable lambda and
                                              // survives from call to call. With an interval of 3,
                                              // two ticks return at once and the third runs the
                                              // check. The helper is started last because its
                                              // callback uses the connection and the interval set
                                              // above, and a shared connection gets no helper at
                                              // all.
                                              if (++ticks < AdoCheckInterval)
                                                  return;
                                              ticks = 0;
                                              WStringCheckCallBackProc();
                                          });
    } catch (...) {
        Message = exceptionText(std::current_exception());
        qCWarning(lcServices) << "configuration store:" << Message;
    }
}

// An exception from opening is kept in Message and not thrown, so setUp goes on with a closed
// connection. Timeouts are applied only to a connection this object owns, and before Open.
void TzqConfigManager::openConnection()
{
    try {
        if (!m_sharedConnection) {
            m_connection->SetConnectionTimeout(machineInt(kDbConTimeout, 120));
            // Every statement waits a finite time for the server's answer: one that runs out goes
            // into the connection check and its retries instead of waiting for ever.
            const qint32 seconds = machineInt(kDbConCmdTimeout, 180);
            db::ConnectionString timed = db::ConnectionString::Parse(m_connection->GetConnectionString());
            // A Command Timeout already present in the connection string wins over the machine
            // setting. A setting of zero or less adds no entry.
            if (seconds > 0 && !timed.Contains(QStringLiteral("Command Timeout"))) {
                timed.SetValue(QStringLiteral("Command Timeout"), QString::number(seconds));
                m_connection->SetConnectionString(timed.ToString());
            }
        }
        m_connection->Open();
    } catch (const Exception &e) {
        Message = QStringLiteral("ado connection exception (") + e.Message + u')';
        qCWarning(lcServices) << "configuration store:" << Message;
    }
}

TzqConfigManager::~TzqConfigManager()
{
    // The helper has to be gone first, since its callback works on this object and its connection.
    // Assigning an empty jthread requests the stop and joins the old thread.
    m_helper = std::jthread(); // stops it at once, even in the middle of a wait
    {
        // Taking both locks once waits for a thread that still holds either of them; they are free
        // again before the connection is closed.
        std::lock_guard db(DatabaseLock);
        std::lock_guard cache(CacheLock);
    }
    try {
        if (m_connection && !m_sharedConnection)
            m_connection->Close();
    } catch (const Exception &e) {
        qCWarning(lcServices) << "configuration store: closing the connection:" << e.Message;
    }
    m_connection.reset();
}

// --- connection -------------------------------------------------------------------------------

QString TzqConfigManager::connectionStatus()
{
    // Callers compare with "1", which stands for online. A missing connection and an unreadable
    // status both give "-1", so they count as offline without an exception.
    try {
        return m_connection ? m_connection->Property(QStringLiteral("Connection Status"))
                            : QStringLiteral("-1");
    } catch (const Exception &e) {
        qCWarning(lcServices) << "configuration store: connection status unreadable:" << e.Message;
        return QStringLiteral("-1");
    }
}

// Only asks for the status and never reopens, unlike CheckADOConnection. Message is replaced in
// either case.
bool TzqConfigManager::IsConnected()
{
    std::lock_guard lock(DatabaseLock);
    try {
        const QString status = connectionStatus();
        if (status == QLatin1String("1")) {
            Message = QStringLiteral("database connection is online");
            return true;
        }
        Message = QStringLiteral("database connection to ") +
                  (m_connection ? m_connection->Provider() : QString()) +
                  QStringLiteral(" is offline (state = ") + status + u')';
        return false;
    } catch (const Exception &e) {
        Message = QStringLiteral("error during database connection check (") + e.Message + u')';
        qCWarning(lcServices) << Message;
        return false;
    }
}

bool TzqConfigManager::CheckADOConnection()
{
    std::lock_guard lock(DatabaseLock);
    if (!m_connection)
        return false;
    try {
        // Counts every check that has a connection, including those that return early below;
        // failed() compares this counter to learn whether a check took place.
        const qint32 count = ++ADOConCheckCount;
        const QString status = connectionStatus();
        // Reopening inside a transaction would drop its writes without a word. Another's
        // connection is its owner's to reopen: a close here would end its other threads' ones,
        // transactions and all (a lost one is opened again by its next statement).
        if (m_txDepth > 0 || m_sharedConnection)
            return status == QLatin1String("1");
        // Checks 1 to 4 trust an online status and return; the fifth goes on to close and reopen
        // the connection even though it reports itself online.
        if (status == QLatin1String("1") && count % 5 != 0)
            return true;
        // Read before the close, for use in both result messages.
        const QString provider = m_connection->Provider();
        try {
            m_connection->Close();
        } catch (const Exception &e) {
            qCWarning(lcServices) << "configuration store: closing a broken connection:" << e.Message;
        }
        // The pause is made with DatabaseLock held, so other threads that need the lock wait
        // through it and cannot use the connection while it is closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        try {
            m_connection->SetConnectionTimeout(machineInt(kDbConTimeout, 120));
            m_connection->Open();
        } catch (const Exception &e) {
            qCWarning(lcServices) << "configuration store: reopening the connection:" << e.Message;
        }
        // A failed reopening has only been logged; the state of the connection decides the result.
        if (m_connection->Connected()) {
            Message =
                QStringLiteral("database connection to ") + provider + QStringLiteral(" successful restored");
            return true;
        }
        Message = QStringLiteral("database connection to ") + provider +
                  QStringLiteral(" is still offline - possible network or database problem");
        return false;
    } catch (const Exception &e) {
        Message = QStringLiteral("error during database connection check (") + e.Message + u')';
        qCWarning(lcServices) << Message;
        return false;
    }
}

void TzqConfigManager::WStringCheckCallBackProc()
{
    CheckADOConnection();
}

// Without RaiseExceptions this does nothing, and a failure shows only in the false result and in
// Message. Code after a call must therefore cope with both outcomes.
void TzqConfigManager::RaiseException(const QString &MyMessage)
{
    if (RaiseExceptions)
        throw Exception(MyMessage);
}

// The result is always false, unless RaiseException throws. The exception comes after the
// connection check, so its text already includes what the check found.
bool TzqConfigManager::failed(const QString &text, bool checkConnection)
{
    Message = text;
    qCWarning(lcServices) << "configuration store:" << text;
    if (checkConnection) {
        const QString reason = Message;
        // CheckADOConnection may replace Message. If the counter moved and the text changed, both
        // are joined, as in "reason - database connection to X successful restored"; a check that
        // found the connection online leaves the reason alone.
        const qint32 before = ADOConCheckCount;
        CheckADOConnection();
        // The check's own text says what became of the connection; the reason stays in front.
        if (ADOConCheckCount != before && Message != reason)
            Message = reason + QStringLiteral(" - ") + Message;
        else
            Message = reason;
    }
    RaiseException(Message);
    return false;
}

// --- key cache --------------------------------------------------------------------------------

bool TzqConfigManager::InitCache()
{
    std::lock_guard lock(CacheLock);
    ConfigCache.clear();
    // The second cap limits the memory reserved up front, whatever CacheSize holds.
    ConfigCache.reserve(qsizetype(std::min<quint32>(CacheSize, 100000)));
    return true;
}

// The class node ids survive a reset as long as all five are set, because InitClassNodeIds fills
// them only when one is empty.
bool TzqConfigManager::ResetCache()
{
    InitCache();
    InitClassNodeIds();
    return true;
}

// Key is looked up exactly as passed, while entries are stored under PrepareKey's form, so callers
// must prepare it first. A miss empties KeyId; a disabled cache leaves it untouched.
bool TzqConfigManager::GetCacheKeyId(const QString &Key, TIdType &KeyId, bool CheckState)
{
    if (!CacheEnabled)
        return false;
    // Runs before the lookup, so a changed signal empties the cache first and no path from before
    // the change is returned.
    if (CheckState)
        CheckDatabaseChangeState();
    std::lock_guard lock(CacheLock);
    KeyId = TIdType();
    auto it = ConfigCache.find(Key);
    if (it == ConfigCache.end())
        return false;
    // The lease is exclusive: at 600000 ms an entry aged 599999 is still valid, and one aged
    // 600000 is erased and reported as a miss. Hits do not renew the age.
    if (TickDiff(it->Ticks, GetTickCount()) < CacheLeaseTime) {
        KeyId = it->KeyId;
        return true;
    }
    ConfigCache.erase(it);
    return false;
}

// The hash is ordered by path, so finding an id means walking all entries until a valid one
// matches.
bool TzqConfigManager::GetCacheKeyById(const TIdType &KeyId, QString &Key)
{
    if (!CacheEnabled)
        return false;
    CheckDatabaseChangeState();
    std::lock_guard lock(CacheLock);
    Key.clear();
    const quint32 now = GetTickCount();
    for (auto it = ConfigCache.begin(); it != ConfigCache.end();) {
        if (it->KeyId == KeyId) {
            if (TickDiff(it->Ticks, now) < CacheLeaseTime) {
                Key = it.key();
                return true;
            }
            // The walk goes on after an expired match, because a fresher entry under another path
            // may carry the same id.
            it = ConfigCache.erase(it);
        } else {
            ++it;
        }
    }
    return false;
}

bool TzqConfigManager::SetCacheKeyId(const QString &Key, const TIdType &KeyId)
{
    if (!CacheEnabled || Key.isEmpty())
        return false;
    const QString key = PrepareKey(Key);
    TIdType existing;
    // A valid entry is left as it is, with its old age, and the result is false. The check
    // argument is false so that storing a key does not set off a test of the change signal.
    if (IsTIdStringEmpty(KeyId) || GetCacheKeyId(key, existing, false))
        return false;
    std::lock_guard lock(CacheLock);
    const quint32 now = GetTickCount();
    // With a CacheSize of zero this branch always ends in false, so nothing is stored.
    if (quint32(ConfigCache.size()) >= CacheSize) {
        // Expired entries make room; valid ones are never evicted.
        if (TickDiff(m_cacheOldest, now) < CacheLeaseTime)
            return false;
        // The sweep also finds the time of the oldest survivor. With a lease of 600000 and ages of
        // 700000, 300000 and 10000, the first goes and the second becomes the oldest, so a full
        // cache is not swept again for another 300000 ms.
        m_cacheOldest = now;
        for (auto it = ConfigCache.begin(); it != ConfigCache.end();) {
            if (TickDiff(it->Ticks, now) >= CacheLeaseTime) {
                it = ConfigCache.erase(it);
            } else {
                if (TickDiff(it->Ticks, now) > TickDiff(m_cacheOldest, now))
                    m_cacheOldest = it->Ticks;
                ++it;
            }
        }
        if (quint32(ConfigCache.size()) >= CacheSize)
            return false;
    }
    if (ConfigCache.isEmpty())
        m_cacheOldest = now;
    ConfigCache.insert(key, TConfigCacheRecord{KeyId, now});
    return true;
}

bool TzqConfigManager::RemoveKeyFromCache(const QString &Key)
{
    const QString key = PrepareKey(Key);
    std::lock_guard lock(CacheLock);
    // The prefix match takes the entries below the node along with its own. An empty prepared key
    // is a prefix of every entry and so clears the whole cache.
    for (auto it = ConfigCache.begin(); it != ConfigCache.end();)
        it = it.key().startsWith(key) ? ConfigCache.erase(it) : std::next(it);
    return true;
}

// Removes the first entry with this id only; paths below the node stay cached and need
// RemoveKeyFromCache.
bool TzqConfigManager::RemoveKeyIdFromCache(const TIdType &KeyId)
{
    std::lock_guard lock(CacheLock);
    for (auto it = ConfigCache.begin(); it != ConfigCache.end(); ++it)
        if (it->KeyId == KeyId) {
            ConfigCache.erase(it);
            break;
        }
    return true;
}

void TzqConfigManager::InitClassNodeIds()
{
    // This makes the call cheap enough to stand in front of each use of the ids. One empty id is
    // enough to have all five looked up again.
    if (!IsTIdStringEmpty(KId_ClassesStyleIcons) && !IsTIdStringEmpty(KId_ClassesContextHelpSys) &&
        !IsTIdStringEmpty(KId_ClassesContextHelpCus) && !IsTIdStringEmpty(KId_ClassesStatus) &&
        !IsTIdStringEmpty(KId_ClassesLocale))
        return;
    KId_ClassesStyleIcons = GetParentTreeId(QStringLiteral("/talvo/Classes/Style/Icons"), true, true);
    KId_ClassesContextHelpSys =
        GetParentTreeId(QStringLiteral("/talvo/Classes/Help/Context/System"), true, true);
    KId_ClassesContextHelpCus =
        GetParentTreeId(QStringLiteral("/talvo/Classes/Help/Context/Customer"), true, true);
    KId_ClassesStatus = GetParentTreeId(kStatusesPath, true, true);
    KId_ClassesLocale = GetParentTreeId(QStringLiteral("/talvo/Classes/Behaviour/Local"), true, true);
}

// --- change signal ----------------------------------------------------------------------------

// Every object signals its structural changes: an object that renamed or deleted silently would
// leave the other processes with cached paths of nodes that are gone.
bool TzqConfigManager::SetDatabaseChangeState()
{
    const quint32 t = freshSignalValue(LastDbChangeTicks);
    const bool ok = SetConfigValue(kStatusesPath, kChangeTicksName, Variant(t));
    // Remembered only after a successful write: this object's next check then sees its own value
    // and keeps its cache.
    if (ok)
        LastDbChangeTicks = t;
    return ok;
}

// A check is due when CacheCheckTime is zero, when none has been made, or when the last is too
// old: at 5000 ms, an age of 5000 is not due and 5001 is.
bool TzqConfigManager::changeSignalDue() const
{
    return !(CacheCheckTime > 0 && LastDbChangeTicksTest != 0 &&
             TickDiff(LastDbChangeTicksTest, GetTickCount()) <= CacheCheckTime);
}

// For a caller that has already read the signal's value. A match counts as a full check and
// restarts the interval; a difference changes nothing here, so the next regular check still finds
// it.
bool TzqConfigManager::changeSignalUnchanged(const Variant &value)
{
    if (signalValueOf(value) != LastDbChangeTicks)
        return false;
    LastDbChangeTicksTest = GetTickCount();
    return true;
}

bool TzqConfigManager::CheckDatabaseChangeState()
{
    InitClassNodeIds();
    if (!changeSignalDue())
        return true;
    // Noted before the read: with a CacheCheckTime above zero, a lookup that comes back here
    // during the read finds no check due and does not recurse.
    LastDbChangeTicksTest = GetTickCount();
    // The default is the value last seen, so a missing signal reads as unchanged.
    const Variant v =
        GetConfigValue(KId_ClassesStatus.toString(), kChangeTicksName, Variant(LastDbChangeTicks), true);
    const quint32 value = signalValueOf(v);
    if (value == LastDbChangeTicks)
        return true;
    LastDbChangeTicks = value;
    ResetCache();
    return false;
}

bool TzqConfigManager::SetSpecificDatabaseChangeState(const QString &Flag)
{
    // Zero stands for a flag this object has not met yet.
    quint32 previous = 0;
    for (const TDbChangeFlag &f : std::as_const(DbChangeFlags))
        if (f.Flag == Flag)
            previous = f.Ticks;
    const quint32 t = freshSignalValue(previous);
    const bool ok = SetConfigValue(kStatusesPath, Flag, Variant(t));
    // The setter knows its own value: its next test must not report its own change.
    if (ok) {
        bool found = false;
        for (TDbChangeFlag &f : DbChangeFlags)
            if (f.Flag == Flag) {
                f.Ticks = t;
                found = true;
            }
        if (!found)
            DbChangeFlags.append(TDbChangeFlag{Flag, t});
    }
    return ok;
}

bool TzqConfigManager::CheckSpecificDatabaseChangeState(const QString &Flag)
{
    quint32 remembered = 0;
    qsizetype index = -1;
    for (qsizetype i = 0; i < DbChangeFlags.size(); ++i)
        if (DbChangeFlags[i].Flag == Flag) {
            remembered = DbChangeFlags[i].Ticks;
            index = i;
            break;
        }
    const quint32 now = GetTickCount();
    if (CacheCheckTime > 0 && LastDbChangeTicksTest != 0 &&
        TickDiff(LastDbChangeTicksTest, now) <= CacheCheckTime)
        return true;
    InitClassNodeIds();
    const Variant v = GetConfigValue(KId_ClassesStatus.toString(), Flag, Variant(qint8(-1)), true);
    if (signalValueOf(v) == remembered)
        return true;
    const quint32 t = freshSignalValue(remembered);
    SetConfigValue(kStatusesPath, Flag, Variant(t));
    if (index >= 0)
        DbChangeFlags[index].Ticks = t;
    else
        DbChangeFlags.append(TDbChangeFlag{Flag, t});
    return false;
}

} // namespace zq
