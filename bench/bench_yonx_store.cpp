// The queue-server store on a SQLite file, on the tests' MariaDB server and on one node of the
// tests' three-node cluster (the price of synchronous replication), beside plain QtSql statements
// for the same rows and files: 10,000 tacks of 5 blobs each created (one transaction per tack on
// both sides), then listed per stack (100 stacks) and per user (10 users), headers and blobs.
// Each printed ratio is store time / plain time.
#include "BenchTiming.h"

#include "platform/db/Database.h"
#include "platform/db/QtDatabase.h"
#include "services/zqConfigManager.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"
#include "text/zqDateTime.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

// Runs one timed comparison per backend. main picks the backends and gives each a fresh Backend,
// whose open() builds the database, the configuration and both access paths to it. report() then
// has createStore and createPlain fill the same tables in alternating turns, and afterwards times
// listStore against listPlain. The two listings depend on that order, because listPlain queries
// the queue the store filled, not the rows createPlain wrote. The index helpers below decide
// stack, user and page content for both sides, so the data stays comparable.
constexpr int kTacks = 10000;
constexpr int kBlobsPerTack = 5;
constexpr int kStacks = 100;
constexpr int kUsers = 10;
const QString kQueueId = QStringLiteral("11111111111111111111111111111111");
const QString kQueue = QStringLiteral("/DOVRA/Bench");

// Pads the stack number to six digits, so tack 123 lands in "zq-000023". With 10,000 tacks each
// stack gets 100 of them.
QString stackOf(int i)
{
    return QStringLiteral("zq-%1").arg(i % kStacks, 6, 10, QLatin1Char('0'));
}

// Because kStacks is a multiple of kUsers, all tacks of one stack share one user: tacks 23, 123
// and 223 are all in stack 23 and all belong to user3. listStore relies on this when it passes
// userOf(s) together with stackOf(s); changing either constant can break the pairing.
QString userOf(int i)
{
    return QStringLiteral("user%1").arg(i % kUsers);
}

// Yields 1024 copies of one letter, 'a' for page 0 up to 'e' for page 4. createPlain writes the
// size 1024 into BLOBSIZE as a literal, so the two must change together.
QByteArray pageBytes(int i)
{
    return QByteArray(1024, char('a' + i % 26));
}

// Holds everything one backend's run needs. dir is declared before store and plain and is
// therefore destroyed after them, which matters because the blob folders of both sides lie inside
// it.
struct Backend
{
    QString name;
    test::TempDir dir;
    QString cs;
    std::unique_ptr<TzqYonxManager> store;
    QSqlDatabase plain;
    QString plainFolder;

    // Returns false when the backend can't be used; freshDatabase then hands back an empty
    // connection string and the reason in missing. The order below is fixed: tables first, then
    // the configuration rows, then the store that works with them.
    bool open(test::DbBackend kind)
    {
        name = kind == test::DbBackend::SQLite    ? QStringLiteral("SQLite")
               : kind == test::DbBackend::MariaDB ? QStringLiteral("MariaDB")
                                                  : QStringLiteral("MariaDB cluster node");
        QString missing;
        cs = test::freshDatabase(kind, dir, QStringLiteral("yxbench"), missing);
        if (cs.isEmpty()) {
            std::cout << name.toStdString() << " skipped: " << missing.toStdString() << "\n";
            return false;
        }
        {
            // The scope ends this connection before the configuration manager and the store are
            // built on the same connection string.
            db::Connection c(cs);
            c.Open();
            TzqConfigManager::CreateTables(c);
            TzqYonxManager::CreateTables(c);
        }
        {
            TzqConfigManager cfg(false, cs, QStringLiteral("zq_configuration"));
            const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Bench");
            cfg.SetConfigValue(node, QStringLiteral("Id"), Variant(kQueueId));
            cfg.SetConfigValue(node, QStringLiteral("Active"), Variant(true));
            cfg.SetConfigValue(node, QStringLiteral("SingleInstance"), Variant(false));
            // The path is stored with its trailing slash, since readBlobs joins the queue id
            // straight onto store->BlobPath without adding a separator.
            cfg.SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"),
                               QStringLiteral("BlobPath"), Variant(dir.file(QStringLiteral("blobs")) + u'/'));
            // The plain side writes no document log either.
            cfg.SetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"),
                               QStringLiteral("DocLogCreate"), Variant(false));
        }
        store = std::make_unique<TzqYonxManager>(cs);
        const db::DriverSettings s = db::MapConnectionString(cs);
        // Uses the same connection string as the store, so both sides work on the same tables. The
        // connection name contains the backend's name, which keeps it distinct in Qt's global
        // connection list; main needs that name again to remove it.
        plain = db::AddQtDatabase(s, QStringLiteral("bench-plain-") + name);
        plainFolder = dir.file(QStringLiteral("plain")) + u'/';
        QDir().mkpath(plainFolder);
        return plain.open();
    }

    // Creates tacks from up to, but not including, to. Building the record and its page bytes
    // counts towards the measured time, as it does in createPlain.
    void createStore(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            TDocumentQueueRecord r;
            r.State = zqQS_Idle;
            r.UserName = userOf(i);
            r.StackId = TIdType(stackOf(i));
            r.Subject = QStringLiteral("tack %1").arg(i);
            for (int b = 0; b < kBlobsPerTack; ++b) {
                TzqBlob blob;
                blob.Extension = QStringLiteral(".tif");
                blob.MimeType = QStringLiteral("image/tiff");
                blob.BlobName = QStringLiteral("page%1").arg(b);
                blob.BlobData = pageBytes(b);
                r.Blobs << blob;
            }
            store->CreateQueueRecord(r, kQueue, false, zqTM_Copy, QStringLiteral("bench"));
        }
    }

    // The same rows and files by hand: one transaction per tack, prepared INSERTs.
    void createPlain(int from, int to)
    {
        // Gives the plain rows the queue id "P1" and their files the subfolder "1". Since
        // listPlain filters on kQueueId, these rows never show up in its results.
        const int round = 1;
        // Taken once per call, so all tacks of one turn carry the same creation and change date.
        const QString stamp = QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(Now(), false));
        QSqlQuery blobs(plain), tacks(plain);
        // Both statements are prepared once per call and reused for all its tacks. Columns and
        // bound values are matched by position only, 16 of each, so a new column needs its value
        // at the same place in the list below.
        blobs.prepare(
            QStringLiteral("INSERT INTO zq_yonx_blobs "
                           "(ID,SORTID,TACKID,QUEUEID,STACKID,STATE,CREATIONDATE,USERNAME,EXTENSION,MIMETYPE,"
                           "BLOBNAME,BLOBSIZE,BLOBDATA,BLOBLINK,PAGECOUNT,COMPRESSED) VALUES "
                           "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        tacks.prepare(
            QStringLiteral("INSERT INTO zq_yonx_tacks "
                           "(ID,QUEUEID,STACKID,STATE,KEYHASH,CREATIONDATE,CHANGEDATE,PRIORITY,USERNAME,"
                           "CLIENT,APPLICATION,SUBJECT,METADATA,METATABLEDATA,PROCESSLOG,MESSAGES) VALUES "
                           "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        const QString folder = plainFolder + QString::number(round) + u'/';
        QDir().mkpath(folder);
        for (int i = from; i < to; ++i) {
            // Id128 gives 32 hexadecimal digits without braces or hyphens, the same length as
            // kQueueId.
            const QString tackId = QUuid::createUuid().toString(QUuid::Id128).toUpper();
            plain.transaction();
            for (int b = 0; b < kBlobsPerTack; ++b) {
                const QString id = QUuid::createUuid().toString(QUuid::Id128).toUpper();
                QFile f(folder + id + QStringLiteral(".tif"));
                f.open(QIODevice::WriteOnly);
                f.write(pageBytes(b));
                f.close();
                // The page itself goes to the file, so BLOBDATA is left empty and BLOBLINK holds
                // just the file name. After exec(), addBindValue starts again at the first
                // placeholder, so the loop can fill the same statement for the next blob.
                for (const QVariant &v :
                     {QVariant(id), QVariant(b), QVariant(tackId), QVariant(QStringLiteral("P%1").arg(round)),
                      QVariant(stackOf(i)), QVariant(QStringLiteral("IDLE")), QVariant(stamp),
                      QVariant(userOf(i)), QVariant(QStringLiteral(".tif")),
                      QVariant(QStringLiteral("image/tiff")), QVariant(QStringLiteral("page%1").arg(b)),
                      QVariant(qint64(1024)), QVariant(QByteArray()), QVariant(id + QStringLiteral(".tif")),
                      QVariant(0), QVariant(QStringLiteral("0"))})
                    blobs.addBindValue(v);
                blobs.exec();
            }
            for (const QVariant &v :
                 {QVariant(tackId), QVariant(QStringLiteral("P%1").arg(round)), QVariant(stackOf(i)),
                  QVariant(QStringLiteral("IDLE")), QVariant(QStringLiteral("")), QVariant(stamp),
                  QVariant(stamp), QVariant(0), QVariant(userOf(i)), QVariant(QStringLiteral("")),
                  QVariant(QStringLiteral("")), QVariant(QStringLiteral("tack %1").arg(i)),
                  QVariant(QByteArray("<zqMetaData/>")), QVariant(QByteArray()),
                  QVariant(QStringLiteral("uploaded")), QVariant(QStringLiteral(""))})
                tacks.addBindValue(v);
            tacks.exec();
            plain.commit();
        }
    }

    // Headers and blobs of every stack, then of every user.
    qsizetype listStore()
    {
        qsizetype n = 0;
        for (int s = 0; s < kStacks; ++s) {
            TDocumentQueueRecords tacks;
            TzqBlobs blobs;
            store->GetQueueRecordHeaders(kQueue, tacks, userOf(s), stackOf(s), TIdType(), kTacks, QString());
            store->GetBlobList(kQueue, userOf(s), stackOf(s), blobs);
            n += tacks.size() + blobs.size();
        }
        for (int u = 0; u < kUsers; ++u) {
            TDocumentQueueRecords tacks;
            TzqBlobs blobs;
            store->GetQueueRecordHeaders(kQueue, tacks, userOf(u), QString(), TIdType(), kTacks, QString());
            store->GetBlobList(kQueue, userOf(u), QString(), blobs);
            n += tacks.size() + blobs.size();
        }
        return n;
    }

    // Runs a query whose values listPlain has already bound and turns every row into a record, so
    // that the plain side also pays for conversion. The indexes follow the SELECT list in
    // listPlain; column 5, STACKID, is fetched but not read.
    qsizetype readTacks(QSqlQuery &q)
    {
        qsizetype n = 0;
        q.exec();
        while (q.next()) {
            TDocumentQueueRecord r;
            r.Id = TIdType(q.value(0).toString());
            r.State = GetQueueState(q.value(1).toString(), zqQS_Unknown);
            r.CreationDate = TzqDateTime::TimeStampStrToDateTime(q.value(2).toString());
            r.ChangeDate = TzqDateTime::TimeStampStrToDateTime(q.value(3).toString());
            r.Priority = q.value(4).toInt();
            r.UserName = q.value(6).toString();
            r.Client = q.value(7).toString();
            r.Application = q.value(8).toString();
            r.Subject = q.value(9).toString();
            r.Messages = q.value(10).toString();
            r.BlobCount = q.value(11).toInt();
            // Keeps the compiler from dropping the record, which nothing else uses.
            benchmark::DoNotOptimize(r);
            ++n;
        }
        return n;
    }

    // Works like readTacks, with the indexes following blobColumns; columns 3 and 6, stack and
    // user, are skipped. It needs an open store, because the link is built from store->BlobPath,
    // the row's queue id and the file name.
    qsizetype readBlobs(QSqlQuery &q)
    {
        qsizetype n = 0;
        q.exec();
        while (q.next()) {
            TzqBlob b;
            b.Id = q.value(0).toString().toLatin1();
            b.BlobRefId = b.Id;
            b.SortId = q.value(1).toInt();
            b.TackId = q.value(4).toString().toLatin1();
            b.BlobDate = TzqDateTime::TimeStampStrToDateTime(q.value(5).toString());
            b.Extension = q.value(7).toString();
            b.MimeType = q.value(8).toString();
            b.BlobName = q.value(9).toString();
            b.BlobLink = store->BlobPath + q.value(2).toString() + u'/' + q.value(10).toString();
            b.BlobSize = q.value(11).toLongLong();
            b.Compressed = q.value(12).toString() == QStringLiteral("1");
            b.State = GetQueueState(q.value(13).toString(), zqQS_Unknown);
            benchmark::DoNotOptimize(b);
            ++n;
        }
        return n;
    }

    qsizetype listPlain()
    {
        const QString tackColumns = QStringLiteral(
            "SELECT "
            "A.ID,A.STATE,A.CREATIONDATE,A.CHANGEDATE,A.PRIORITY,A.STACKID,A.USERNAME,A.CLIENT,A.APPLICATION,"
            "A.SUBJECT,A.MESSAGES,(SELECT COUNT(*) FROM zq_yonx_blobs B WHERE B.TACKID = A.ID) AS BLOBCOUNT "
            "FROM "
            "zq_yonx_tacks A WHERE A.STATE = ? AND A.QUEUEID = ? AND ");
        const QString blobColumns =
            QStringLiteral("SELECT "
                           "ID,SORTID,QUEUEID,STACKID,TACKID,CREATIONDATE,USERNAME,EXTENSION,MIMETYPE,"
                           "BLOBNAME,BLOBLINK,BLOBSIZE,"
                           "COMPRESSED,STATE FROM zq_yonx_blobs WHERE QUEUEID = ? AND ");
        // Four statements are prepared once and then executed again for each key. The shared
        // column texts end in "AND ", so each variant adds its own condition as the last
        // placeholder.
        QSqlQuery byStack(plain), byUser(plain), blobsByStack(plain), blobsByUser(plain);
        byStack.prepare(tackColumns +
                        QStringLiteral("A.STACKID = ? ORDER BY A.PRIORITY,A.CREATIONDATE LIMIT 10000"));
        byUser.prepare(tackColumns +
                       QStringLiteral("A.USERNAME = ? ORDER BY A.PRIORITY,A.CREATIONDATE LIMIT 10000"));
        blobsByStack.prepare(blobColumns + QStringLiteral("STACKID = ? ORDER BY SORTID,CREATIONDATE"));
        blobsByUser.prepare(blobColumns + QStringLiteral("USERNAME = ? ORDER BY SORTID,CREATIONDATE"));
        qsizetype n = 0;
        // One loop covers both kinds of key: 0 to 99 are stacks, 100 to 109 are users, so s = 103
        // asks for user3.
        for (int s = 0; s < kStacks + kUsers; ++s) {
            const bool stack = s < kStacks;
            QSqlQuery &t = stack ? byStack : byUser;
            QSqlQuery &b = stack ? blobsByStack : blobsByUser;
            const QString key = stack ? stackOf(s) : userOf(s - kStacks);
            t.bindValue(0, QStringLiteral("IDLE"));
            t.bindValue(1, kQueueId);
            t.bindValue(2, key);
            b.bindValue(0, kQueueId);
            b.bindValue(1, key);
            // The two calls may be evaluated in either order; that is harmless because each works
            // on a query of its own.
            n += readTacks(t) + readBlobs(b);
        }
        return n;
    }
};

void report(Backend &b)
{
    // Creation in turns of 500 tacks per side, so a change of the machine's load meets both alike;
    // the plain rows sit in a queue of their own.
    double storeCreate = 0, plainCreate = 0;
    for (int from = 0; from < kTacks; from += 500) {
        const int to = std::min(kTacks, from + 500);
        // Each turn has to insert its range once. Running createStore again for the same range
        // would add further rows to the queue that both listings read.
        storeCreate += zq::bench::bestNs([&] { b.createStore(from, to); }, 1);
        plainCreate += zq::bench::bestNs([&] { b.createPlain(from, to); }, 1);
    }
    std::cout << b.name.toStdString() << " create 10000 tacks of 5 blobs: store " << storeCreate / 1e6
              << " ms, plain QtSql " << plainCreate / 1e6 << " ms, ratio " << storeCreate / plainCreate
              << std::endl;
    qsizetype storeRows = 0, plainRows = 0;
    // The lambdas assign their counts instead of adding to them, so repeated runs don't inflate
    // the printed totals.
    const double list =
        zq::bench::bestRatio([&] { storeRows = b.listStore(); }, [&] { plainRows = b.listPlain(); }, 2);
    std::cout << b.name.toStdString() << " ratio list per stack and per user (" << storeRows << " and "
              << plainRows << " rows)/plain QtSql: " << list << std::endl;
}

// Times nothing but its own loop, so its figure says nothing about the store; the real results
// come from report(), after the registered benchmarks have run.
void BM_Nothing(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Nothing);

} // namespace

int main(int argc, char **argv)
{
    // "sqlite", "mariadb" or "cluster" as the last argument runs only that backend.
    QString only;
    // An argument starting with '-' is left for the benchmark library. Otherwise --argc takes the
    // word off the list before the library sees it, and case is ignored: "MariaDB" selects
    // mariadb. A word that matches none of the three names filters nothing, so all backends run.
    if (argc > 1 && argv[argc - 1][0] != '-')
        only = QString::fromLocal8Bit(argv[--argc]).toLower();
    if (!zq::bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    test::TempDir registry;
    // Both environment variables must be set before the first Backend opens, as open() creates the
    // configuration manager and the store. registry lives until main returns, so the folders
    // outlast every backend.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(registry.file(QStringLiteral("hives"))));
    const QString sys = registry.file(QStringLiteral("talvo")) + u'/';
    QDir().mkpath(sys);
    // Outside the test tree the machine's hive stays where it is: the system folder comes
    // from the environment.
    qputenv("TALVOSYS", QFile::encodeName(sys));
    for (test::DbBackend kind :
         {test::DbBackend::SQLite, test::DbBackend::MariaDB, test::DbBackend::Cluster}) {
        if ((only == QStringLiteral("sqlite") && kind != test::DbBackend::SQLite) ||
            (only == QStringLiteral("mariadb") && kind != test::DbBackend::MariaDB) ||
            (only == QStringLiteral("cluster") && kind != test::DbBackend::Cluster))
            continue;
        Backend b;
        if (b.open(kind))
            report(b);
        b.store.reset();
        // The name is read first because the next line clears it. Qt expects no QSqlDatabase copy
        // to be in use when removeDatabase is called, so b.plain is replaced by an empty object
        // beforehand; the queries were locals of Backend's methods and are already gone. For a
        // skipped backend there is nothing to release.
        const QString connection = b.plain.connectionName();
        b.plain = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }
    return 0;
}
