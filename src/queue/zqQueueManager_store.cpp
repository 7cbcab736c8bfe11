// The processing-queue store: set-up, connection watchdog, layout probe and the
// helpers its statements share.
#include "queue/zqQueueManager.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Periodic.h"
#include "platform/rtl/StrUtils.h"
#include "queue/Logging.h"
#include "queue/zqBlobFiles.h"
#include "queue/zqQueueManager_p.h"
#include "queue/zqQueueManager_store_p.h"
#include "services/zqConfigManager.h"
#include "services/zqSQL.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "text/zqDateTime.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <chrono>

using namespace zq::rtl;
using namespace zq::queue_p;

namespace zq {

namespace queue_p {

std::unique_ptr<db::DataSet> openQuery(db::Connection &connection, const QString &sql,
                                       std::initializer_list<Binding> bindings)
{
    return OpenBoundQuery(connection, sql, bindings, kCommandTimeout);
}

int execute(db::Connection &connection, const QString &sql, std::initializer_list<Binding> bindings)
{
    return ExecuteBound(connection, sql, bindings, kCommandTimeout);
}

QString stamp(TDateTime moment)
{
    return QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(moment, false));
}

// A table name cannot be bound as a parameter and is joined into the SQL text, so it has to pass
// here first. A name that fails the test ends in an exception, before a statement is built from
// it.
QString checkedTable(const QString &name)
{
    if (!IsPlainTableName(name))
        throw Exception(QStringLiteral("invalid queue table name \"") + name + u'"');
    return name;
}

// Both "C:\blobs\a.dat" and "/blobs/a.dat" give "a.dat". A link ending in a separator gives an
// empty name, as do "." and "..", which name folders.
QString linkFileName(const QString &link)
{
    QString name = link.trimmed();
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

// Turns a user's search text into a LIKE pattern that matches anywhere: "a*b?" becomes "%a%b_%",
// and an empty text becomes "%". Literal "!", "%" and "_" are escaped with "!", so the statement
// using the pattern must declare ESCAPE '!'.
QString searchPattern(const QString &value)
{
    QString pattern = QStringLiteral("%");
    for (const QChar c : value) {
        if (c == u'!' || c == u'%' || c == u'_') {
            pattern += u'!';
            pattern += c;
        } else if (c == u'*') {
            if (!pattern.endsWith(u'%') || pattern.endsWith(QLatin1String("!%")))
                pattern += u'%';
        } else if (c == u'?') {
            pattern += u'_';
        } else {
            pattern += c;
        }
    }
    // A final "%" counts as a wildcard only when it is not escaped: "50%" has become "%50!%" and
    // still needs one, giving "%50!%%". After a literal "!" the test may add a second wildcard,
    // which matches the same texts.
    if (!pattern.endsWith(u'%') || pattern.endsWith(QLatin1String("!%")))
        pattern += u'%';
    return pattern;
}

// Builds the text only. The caller binds IDLESTATE, and EXPORTTASK or FELGARTASK exactly when the
// matching flag is set. With both flags false there is no task condition, so idle rows of every
// task qualify.
QString processingPickStatement(TzqDatabaseType type, const QString &table, qint32 count, bool exportTask,
                                bool felgarTask)
{
    static const QString columns =
        QStringLiteral("ID,SUBID,STACKID,STATE,TASK,RETRIES,CREATIONDATE,CHANGEDATE,RETRYDATE,PRIORITY,"
                       "USERNAME,CLIENT,APPLICATION,ORIGIN,BLOBNAME,SUBJECT,MESSAGES");
    QString tasks;
    if (exportTask || felgarTask) {
        tasks = QStringLiteral(" AND TASK IN (");
        if (exportTask)
            tasks += QStringLiteral(":EXPORTTASK");
        if (exportTask && felgarTask)
            tasks += u',';
        if (felgarTask)
            tasks += QStringLiteral(":FELGARTASK");
        tasks += QStringLiteral(") ");
    }
    const QString n = QString::number(count);
    const QString where = QStringLiteral("WHERE SUBID = 0 AND STATE = :IDLESTATE ") + tasks;
    // The row limit is applied to this order, so the highest priority comes first and, within one
    // priority, the oldest record.
    const QString order = QStringLiteral("ORDER BY PRIORITY DESC, CREATIONDATE");
    switch (type) {
    case zqDBT_MSSQL:
    case zqDBT_MSSQL2000:
    case zqDBT_MSSQL2005:
    case zqDBT_MSSQL2008:
    case zqDBT_MSSQL2012:
    case zqDBT_MSSQL2014:
    case zqDBT_MSSQL2016:
        return QStringLiteral("SELECT TOP ") + n + u' ' + columns + QStringLiteral(" FROM ") + table + u' ' +
               where + order;
    case zqDBT_MySQL:
        return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table + u' ' + where + order +
               QStringLiteral(" LIMIT 0,") + n;
    case zqDBT_SQLite:
        return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table + u' ' + where + order +
               QStringLiteral(" LIMIT ") + n;
    case zqDBT_Oracle:
        // ROWNUM counts rows before an ORDER BY of the same level: the limit goes outside.
        return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM (SELECT ") + columns +
               QStringLiteral(" FROM ") + table + u' ' + where + order +
               QStringLiteral(") WHERE ROWNUM <= ") + n;
    default:
        throw Exception(QStringLiteral("unsupported database type"));
    }
}

// Returns false on every path, so that a caller can report and leave in one statement.
// CheckADOConnection takes DatabaseLock and may wait for seconds while it reopens the connection.
bool failed(TzqQueueManager &Store, const QString &Text)
{
    Store.Message = Text;
    qCWarning(lcQueue) << "queue store:" << Text;
    Store.CheckADOConnection();
    // CheckADOConnection leaves Message alone when the connection is fine. Otherwise its finding
    // is joined on, as in "insert failed - database connection to X successful restored", so the
    // first cause is not lost.
    if (Store.Message != Text)
        Store.Message = Text + QStringLiteral(" - ") + Store.Message;
    return false;
}

} // namespace queue_p

// --- set-up and tear-down ---------------------------------------------------------------------

TzqQueueManager::TzqQueueManager() : d(std::make_unique<Impl>())
{
    Message.clear();
    // The data-link file, read by the data layer, as the other stores of the installation read it.
    d->ConnectionString = TzqTalvo::GetConnectionString(true);
    d->DatabaseType = TzqTalvo::GetDatabaseType(true, zqDBT_MSSQL);
    BlobPath = TzqTalvo::GetBlobPath();
    d->ConsoleTools = std::make_unique<TzqConsoleTools>(false);
    d->ConsoleTools->ConnectionString = d->ConnectionString;
    {
        TzqConfigManager config(false, d->ConnectionString, QStringLiteral("zq_configuration"));
        config.RaiseExceptions = true;
        // The path found so far is passed as the default, and a blank result leaves BlobPath as it
        // was.
        const Variant value =
            config.GetConfigValue(QStringLiteral("/talvo/Software/talvo brask daemon/Basics"),
                                  QStringLiteral("BlobPath"), Variant(BlobPath), false);
        QString path = Trim(value.toString());
        path.replace(u'\\', u'/');
        if (!path.isEmpty())
            BlobPath = TzqFiles::CheckPathExt(path);
    }
    TzqFiles::CreatePath(BlobPath, true);

    d->Connection.SetConnectionString(d->ConnectionString);
    d->Connection.SetConnectionTimeout(10);
    d->Connection.Open();
    // The dialect follows the connection where it is known; the installation's setting speaks
    // for the servers behind ODBC.
    switch (d->Connection.Kind()) {
    case db::DriverKind::SQLite:
        d->DatabaseType = zqDBT_SQLite;
        break;
    case db::DriverKind::MariaDB:
        d->DatabaseType = zqDBT_MySQL;
        break;
    case db::DriverKind::ODBC:
        break;
    }
    QueueTableName = QStringLiteral("zq_queue");
    // Needs the open connection, as the layout is found by running statements on it.
    QueueTableType = GetTableStructureType();

    // Started last, because its thread uses the connection and the members set above. The timer
    // fires each second and the check runs once ticks reaches CheckInterval: with 60, on every
    // 60th tick. The interval is read anew on each tick, so a change needs no restart.
    d->Watchdog = rtl::StartPeriodic(std::chrono::seconds(1), [this, ticks = qint32(0)]() mutable {
        if (++ticks < d->CheckInterval)
            return;
        ticks = 0;
        WStringCheckCallBackProc();
    });
}

TzqQueueManager::~TzqQueueManager()
{
    // Assigning an empty jthread requests the stop and joins the old thread. This must come before
    // the lock: the watchdog takes DatabaseLock in its check, and joining it while holding that
    // lock could wait for ever.
    d->Watchdog = std::jthread(); // stops it at once, even in the middle of a wait
    // No operation of another thread may still be running on the connection.
    std::lock_guard lock(DatabaseLock);
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        d->Connection.Close();
    } catch (const Exception &e) {
        qCWarning(lcQueue) << "queue store: closing the connection:" << e.Message;
    }
    Message.clear();
}

// --- connection -------------------------------------------------------------------------------

TzqQueueTableType TzqQueueManager::GetTableStructureType()
{
    // Probes the newest layout first, since a V3 table would also satisfy the V2 statement. Only
    // whether the statement opens counts; its rows are not read. Any failure of both probes, a
    // missing table included, ends as V1.
    std::lock_guard lock(DatabaseLock);
    auto opens = [this](const char *sql) {
        try {
            openQuery(d->Connection, QString::fromLatin1(sql), {{"FAKEID", Variant(QStringLiteral("NIL"))}});
            return true;
        } catch (const Exception &e) {
            qCDebug(lcQueue) << "queue table layout probe:" << e.Message;
            return false;
        }
    };
    if (opens("SELECT ID,DOCTYPE,MESSAGES,SUBJECT,ORIGIN FROM zq_queue WHERE ID = :FAKEID"))
        return zqQTT_V3;
    if (opens("SELECT ID,DOCTYPE,MESSAGES,SUBJECT FROM zq_queue WHERE ID = :FAKEID"))
        return zqQTT_V2;
    return zqQTT_V1;
}

// Only looks at the state and does not reopen anything; a property that cannot be read counts as
// not connected.
bool TzqQueueManager::IsConnected()
{
    std::lock_guard lock(d->CheckLock);
    try {
        return d->Connection.Property(QStringLiteral("Connection Status")) == QLatin1String("1");
    } catch (const Exception &e) {
        Message = QStringLiteral("error during database connection check (") + e.Message + u')';
        qCWarning(lcQueue) << Message;
        return false;
    }
}

// Returns whether the connection is usable, reopening it if needed. Message is written only after
// a reopening attempt or an error, which failed relies on to tell whether there is something to
// add.
bool TzqQueueManager::CheckADOConnection()
{
    std::lock_guard lock(DatabaseLock);
    try {
        // Reopening inside a transaction would drop its writes without a word.
        if (d->Connection.InTransaction())
            return d->Connection.Property(QStringLiteral("Connection Status")) == QLatin1String("1");
        if (d->Connection.Property(QStringLiteral("Connection Status")) == QLatin1String("1"))
            return true;
        // Read before the close, so that both messages below can name the provider.
        const QString provider = d->Connection.Provider();
        try {
            d->Connection.Close();
        } catch (const Exception &e) {
            qCWarning(lcQueue) << "queue store: closing a broken connection:" << e.Message;
        }
        // DatabaseLock stays held during this pause and the reopening, so other threads that need
        // it wait until the outcome is known.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        try {
            // Shorter than the 10 used at start-up, as others wait on the lock meanwhile. The
            // value stays set for later openings.
            d->Connection.SetConnectionTimeout(5);
            d->Connection.Open();
        } catch (const Exception &e) {
            qCWarning(lcQueue) << "queue store: reopening the connection:" << e.Message;
        }
        // A failed Open was only logged, so the state of the connection decides the result.
        if (d->Connection.Connected()) {
            Message =
                QStringLiteral("database connection to ") + provider + QStringLiteral(" successful restored");
            return true;
        }
        Message = QStringLiteral("database connection to ") + provider +
                  QStringLiteral(" is still offline - possible network or database problem");
        qCWarning(lcQueue) << Message;
        return false;
    } catch (const Exception &e) {
        Message = QStringLiteral("error during database connection check (") + e.Message + u')';
        qCWarning(lcQueue) << Message;
        return false;
    }
}

// Runs on the watchdog's thread. The sweep needs the link names from the database, so it is left
// out while the connection is down.
void TzqQueueManager::WStringCheckCallBackProc()
{
    if (CheckADOConnection())
        SweepBlobFiles(OrphanBlobAge);
}

qint32 TzqQueueManager::SweepBlobFiles(qint32 MinAgeSeconds)
{
    if (BlobPath.isEmpty())
        return 0;
    // Only files last changed before this moment are candidates: 3600 spares whatever was written
    // in the last hour. A negative age counts as 0 and so cannot move the limit into the future.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-qMax(0, MinAgeSeconds));
    // Other stores share the folder and may write a file before the row that names it, so only
    // what a writer of this kind leaves is taken: its pending files, which no row ever names.
    // The candidates are listed before the names the rows hold are read: a file written and
    // committed in between is then among the names.
    QStringList candidates;
    for (const QFileInfo &f : QDir(BlobPath).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (f.lastModified().toUTC() < before && TzqBlobFiles::IsPendingName(f.fileName()))
            candidates << f.fileName();
    if (candidates.isEmpty())
        return 0;
    QSet<QString> named;
    try {
        // The lock covers only the reading of the names. The query is declared after it and so is
        // destroyed first, while the connection is still held; the files are removed without the
        // lock.
        std::lock_guard lock(DatabaseLock);
        auto q = openQuery(d->Connection,
                           QStringLiteral("SELECT BLOBLINK FROM ") + checkedTable(QueueTableName) +
                               QStringLiteral(" WHERE BLOBLINK IS NOT NULL"),
                           {});
        // Links are reduced to bare file names because the candidates are bare names too; a full
        // path would never match and its file would be taken for unnamed.
        for (; !q->Eof(); q->Next())
            named.insert(linkFileName(q->FieldByName(QStringLiteral("BLOBLINK")).AsString()));
    } catch (const Exception &e) {
        // Without the names nothing may go.
        qCWarning(lcQueue) << "blob folder not swept: the names could not be read:" << e.Message;
        return 0;
    }
    qint32 removed = 0;
    for (const QString &name : std::as_const(candidates)) {
        if (named.contains(name))
            continue;
        // The name is joined without a separator, so BlobPath must end with one. A file that
        // cannot be removed is logged and skipped, and a later sweep finds it again.
        if (QFile::remove(BlobPath + name))
            ++removed;
        else
            qCWarning(lcQueue) << "pending blob file" << name << "could not be removed";
    }
    if (removed > 0)
        qCInfo(lcQueue) << removed << "pending blob files of stopped writers were removed";
    return removed;
}

} // namespace zq
