// The processing-queue store beside plain QtSql statements on the same rows, on a SQLite file and
// on the tests' MariaDB server: 10,000 documents of three blobs each written (one transaction per
// document), their 10,000 headers read, and all of them picked for processing 100 at a time.
// The store's document log is switched off in the configuration store, as the plain side writes
// none. Each printed ratio is store time / plain time.
#include "BenchTiming.h"

#include "platform/db/Database.h"
#include "queue/zqQueueManager.h"
#include "services/ConfigStoreFixture.h"
#include "services/zqConfigManager.h"
#include "support/MariaDbServer.h"
#include "support/TempDir.h"
#include "text/zqDateTime.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>

#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

constexpr int kDocuments = 10000;
constexpr int kBlobs = 3;
// 10,000 documents at 100 a pick take 100 full rounds, plus a last one that finds nothing and ends
// the loop.
constexpr int kPick = 100;

// Both databases get their tables from the same calls, so the two sides write to the same schema.
// run also needs the configuration table on the store's side to switch the document log off.
void createTables(const QString &cs)
{
    db::Connection c(cs);
    c.Open();
    TzqConfigManager::CreateTables(c);
    TzqQueueManager::CreateTables(c);
}

// Builds document i from its number alone, so repeated runs of the benchmark write the same
// content. For i = 42 the ID is DOC00000042, the priority 2 and the Number field 42.
TDocumentQueueRecord document(int i)
{
    TDocumentQueueRecord r;
    InitQueueRecord(r);
    r.Id = TIdType(QByteArray("DOC") + QByteArray::number(i).rightJustified(8, '0'));
    r.StackId = TIdType("STACK");
    r.State = zqQS_Idle;
    r.Task = TzqQueueTask::zqQT_Export;
    // Priorities 0 to 4 repeat, 2,000 documents each, so the ORDER BY PRIORITY of the reads and
    // picks has real sorting to do.
    r.Priority = i % 5;
    r.UserName = QStringLiteral("bench");
    r.Application = QStringLiteral("Invoices");
    SetQueueMetaField(r, QStringLiteral("Number"), QStringLiteral("NUMBER"), Variant(QString::number(i)),
                      varOleStr, false, 100, TRelRect(), 1);
    // Three blobs of 1,024 bytes each: page0.tif filled with 'a', page1.tif with 'b' and page2.tif
    // with 'c'.
    for (int b = 0; b < kBlobs; ++b)
        SetQueueBlob(r, QString(), QStringLiteral("page%1.tif").arg(b), QByteArray(1024, char('a' + b)),
                     QString(), QStringLiteral(".tif"), false, QString(), QString(), QByteArray(), -1, -1,
                     zqCM_None);
    // These derived values come last because they are computed from the record filled above.
    // plainWrite binds the buffers, the subject and the key hash as they stand, so making them is
    // not part of its time.
    MetaDataToBuffer(r.MetaData, r.MetaDataBuffer);
    MetaTableDataToXML(r.MetaTableData, r.MetaTableDataBuffer);
    r.Subject = GetDefaultSubject(r);
    r.KeyHash = GetMetaDataKeyHash(r.MetaData);
    return r;
}

// Gives the text form in which plainWrite stores its dates; fillHeader turns such text back with
// TimeStampStrToDateTime.
QString stampText(TDateTime t)
{
    return QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(t, false));
}

// The same rows through QtSql: per document one transaction with the document row and the
// further blob rows, statements prepared once.
void plainWrite(QSqlDatabase &db, const QList<TDocumentQueueRecord> &docs)
{
    // Row 0 of a document holds its header and its first blob together; blob serves the rows from
    // SUBID 1 on. Each record therefore needs at least one blob.
    QSqlQuery row0(db), blob(db);
    row0.prepare(QStringLiteral(
        "INSERT INTO zq_queue "
        "(ID,SUBID,CREATIONDATE,CHANGEDATE,STACKID,STATE,TASK,RETRIES,RETRYDATE,CHECKSUM,"
        "KEYHASH,PRIORITY,USERNAME,CLIENT,APPLICATION,ORIGIN,PROJECT,DESTINATION,EXPORTTITLE,METADATA,"
        "METATABLEDATA,PROCESSLOG,EXPORTSERVICE,ENGINEBUFFER,CONVERTSCHEME,SCRIPTSCHEME,POSTSCRIPTSCHEME,"
        "EXPORTSCHEME,SCRIPTBUFFER,SUBJECT,MESSAGES,EXTENSION,MIMETYPE,BLOBNAME,BLOBPARTID,PARTITIONED,"
        "COMPRESSED,"
        "BLOBSIZE,BLOBDATA,BLOBLINK,DOCTYPE) VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
        "?,?,?,?,?,?,?,?,?,?)"));
    blob.prepare(
        QStringLiteral("INSERT INTO zq_queue (ID,SUBID,CREATIONDATE,CHANGEDATE,EXTENSION,MIMETYPE,"
                       "BLOBNAME,BLOBPARTID,PARTITIONED,COMPRESSED,BLOBSIZE,BLOBDATA,BLOBLINK,DOCTYPE) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QString e = QStringLiteral("");
    for (const TDocumentQueueRecord &r : docs) {
        // Taken once per document, so its rows share one stamp. CREATIONDATE also decides the
        // order among documents of equal priority when they are read.
        const QString now = stampText(Now());
        const QString id = r.Id.toString();
        db.transaction();
        // The 31 values follow the column list of row0 from ID to MESSAGES. Binding goes by
        // position, so a column added or moved there has to change here as well.
        const QVariantList head{id,
                                0,
                                now,
                                now,
                                r.StackId.toString(),
                                QStringLiteral("IDLE"),
                                QStringLiteral("EXPORT"),
                                0,
                                now,
                                r.KeyHash.toString(),
                                r.KeyHash.toString(),
                                r.Priority,
                                r.UserName,
                                e,
                                r.Application,
                                e,
                                e,
                                e,
                                e,
                                r.MetaDataBuffer,
                                r.MetaTableDataBuffer,
                                e,
                                e,
                                e,
                                e,
                                e,
                                e,
                                e,
                                e,
                                r.Subject,
                                e};
        for (int i = 0; i < head.size(); ++i)
            row0.bindValue(i, head[i]);
        // The ten columns from EXTENSION to DOCTYPE stand in the same order at the end of both
        // statements, so one lambda serves both.
        auto blobValues = [&](int b) {
            const TzqBlob &x = r.Blobs[b];
            return QVariantList{
                x.Extension, x.MimeType, x.BlobName, x.BlobPartId, QStringLiteral("0"), QStringLiteral("0"),
                x.BlobSize,  x.BlobData, e,          x.DocType};
        };
        // The first blob goes behind the header values: with 31 of them, it fills positions 31 to
        // 40 of the 41 placeholders.
        const QVariantList first = blobValues(0);
        for (int i = 0; i < first.size(); ++i)
            row0.bindValue(int(head.size()) + i, first[i]);
        row0.exec();
        // Starts at 1 because blob 0 went into the document row. Three blobs thus give two more
        // rows, with SUBID 1 and 2.
        for (int b = 1; b < r.Blobs.size(); ++b) {
            const QVariantList values = QVariantList{id, b, now, now} + blobValues(b);
            for (int i = 0; i < values.size(); ++i)
                blob.bindValue(i, values[i]);
            blob.exec();
        }
        db.commit();
    }
}

// Reads by position, so the indexes have to match the column order of kHeaderSelect. Index 1 is
// skipped: it is SUBID, which the WHERE clause fixes at 0.
void fillHeader(const QSqlQuery &q, TDocumentQueueRecord &r)
{
    r.Id = TIdType(q.value(0).toString());
    r.StackId = TIdType(q.value(2).toString());
    // The second argument is the fallback for a text that names no known state; the task below is
    // read the same way.
    r.State = GetQueueState(q.value(3).toString(), zqQS_Unknown);
    r.Task = GetQueueTask(q.value(4).toString(), TzqQueueTask::zqQT_Unknown);
    r.Retries = q.value(5).toInt();
    r.CreationDate = TzqDateTime::TimeStampStrToDateTime(q.value(6).toString());
    r.ChangeDate = TzqDateTime::TimeStampStrToDateTime(q.value(7).toString());
    r.RetryDate = TzqDateTime::TimeStampStrToDateTime(q.value(8).toString());
    r.Priority = q.value(9).toInt();
    r.UserName = q.value(10).toString();
    r.Client = q.value(11).toString();
    r.Application = q.value(12).toString();
    r.Origin = q.value(13).toString();
    // A header carries just the name of the first blob, so the list gets one entry without data
    // and no blob content is fetched.
    TzqBlob b;
    b.BlobName = q.value(14).toString();
    r.Blobs = {b};
    r.Subject = q.value(15).toString();
    r.Messages = q.value(16).toString();
}

// SUBID = 0 picks the one row per document that holds the header, 10,000 out of 30,000 rows here.
// The text ends inside the WHERE clause so that callers can append an AND or an ORDER BY.
const QString kHeaderSelect = QStringLiteral(
    "SELECT ID,SUBID,STACKID,STATE,TASK,RETRIES,CREATIONDATE,CHANGEDATE,RETRYDATE,PRIORITY,USERNAME,"
    "CLIENT,APPLICATION,ORIGIN,BLOBNAME,SUBJECT,MESSAGES FROM zq_queue WHERE SUBID = 0");

TDocumentQueueRecords plainHeaders(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Has to be set before exec. It lets the driver pass rows on without caching them for moving
    // backwards, which next() alone does not need.
    q.setForwardOnly(true);
    q.exec(kHeaderSelect + QStringLiteral(" ORDER BY PRIORITY DESC, CREATIONDATE LIMIT ") +
           QString::number(kDocuments));
    TDocumentQueueRecords list;
    while (q.next()) {
        TDocumentQueueRecord r;
        fillHeader(q, r);
        list.append(std::move(r));
    }
    return list;
}

// The pick through QtSql: the next idle documents, each then marked by its caller.
int plainPick(QSqlDatabase &db)
{
    // Both statements are prepared once and reused in each round. The loop ends because the
    // documents of a round are marked PROCESSING and so drop out of the next select.
    QSqlQuery select(db), claim(db);
    select.setForwardOnly(true);
    select.prepare(kHeaderSelect +
                   QStringLiteral(" AND STATE = ? AND TASK IN (?) ORDER BY PRIORITY DESC, "
                                  "CREATIONDATE LIMIT ") +
                   QString::number(kPick));
    // The state is kept in the document row, so the update leaves the further blob rows alone.
    claim.prepare(QStringLiteral("UPDATE zq_queue SET STATE = ? WHERE ID = ? AND SUBID = 0"));
    int picked = 0;
    for (;;) {
        select.bindValue(0, QStringLiteral("IDLE"));
        select.bindValue(1, QStringLiteral("EXPORT"));
        select.exec();
        TDocumentQueueRecords candidates;
        while (select.next()) {
            TDocumentQueueRecord r;
            fillHeader(select, r);
            candidates.append(std::move(r));
        }
        // Releases the result before the updates run on the same connection and before the select
        // is bound again.
        select.finish();
        if (candidates.isEmpty())
            return picked;
        // No transaction is opened around the updates, so each one is committed by itself.
        for (const TDocumentQueueRecord &r : candidates) {
            claim.bindValue(0, QStringLiteral("PROCESSING"));
            claim.bindValue(1, r.Id.toString());
            claim.exec();
            ++picked;
        }
    }
}

// The counterpart of plainPick: it asks for up to kPick export documents and marks them one by one
// until a pick comes back empty. Ending depends on the marking, since a document left idle can be
// picked again.
int storePick(TzqQueueManager &store)
{
    int picked = 0;
    for (;;) {
        TDocumentQueueRecords list;
        if (!store.GetQueueRecordHeader(list, kPick, TzqQueueTasks{TzqQueueTask::zqQT_Export}))
            std::cerr << "pick failed: " << store.Message.toStdString() << '\n';
        if (list.isEmpty())
            return picked;
        // The pick only reads: the caller marks what it takes on.
        for (const TDocumentQueueRecord &r : std::as_const(list))
            if (!store.SetQueueRecordState(r.Id.toByteArray(), zqQS_Processing))
                std::cerr << "marking failed: " << store.Message.toStdString() << '\n';
        picked += int(list.size());
    }
}

double seconds(double ns)
{
    return ns / 1e9;
}

// Runs the three measurements for one database type. The order of the setup matters: environment
// and configuration file first, then tables, then the log switch, and only then the store. Returns
// false if the configuration file or the plain connection cannot be opened.
bool run(const char *name, const QString &storeCs, const QString &plainCs, const QString &dialect,
         const test::TempDir &dir)
{
    // name keeps the folders of the two runs apart. The trailing slash is needed because the cfg
    // paths are appended directly.
    const QString sys = dir.file(QStringLiteral("talvo%1").arg(QLatin1String(name))) + u'/';
    QDir().mkpath(sys + QStringLiteral("cfg"));
    // Outside the test tree the machine's hive stays where it is: the system folder comes
    // from the environment.
    qputenv("TALVOSYS", QFile::encodeName(sys));
    {
        // The store below is constructed without a connection string; this file in the system
        // folder is where storeCs is put down for it.
        const QString body =
            QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + storeCs +
            QStringLiteral("\r\n");
        QFile f(sys + QStringLiteral("cfg/zqsyscfg.udl"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // The byte order mark of UTF-16 little-endian. The body follows in the machine's own byte
        // order, two bytes per QString unit, so this fits little-endian machines.
        f.write("\xff\xfe");
        f.write(reinterpret_cast<const char *>(body.utf16()), body.size() * 2);
    }
    createTables(storeCs);
    createTables(plainCs);
    {
        // Written before the store is constructed, so the switch is already off when the store
        // starts. The inner scope ends this manager first.
        TzqConfigManager config(false, storeCs, QStringLiteral("zq_configuration"));
        config.SetConfigValue(QStringLiteral("/talvo/Software/Basics/Common"), QStringLiteral("DocLogCreate"),
                              Variant(false));
    }
    TzqQueueManager store;
    const db::DriverSettings s = db::MapConnectionString(plainCs);
    // A connection name of its own for each run, since addDatabase replaces an existing connection
    // of the same name.
    QSqlDatabase plain =
        QSqlDatabase::addDatabase(s.driverName, QStringLiteral("bench-plain-") + QLatin1String(name));
    plain.setDatabaseName(s.databaseName);
    // SQLite needs just the file name set above; host, port and user apply to the server alone.
    if (s.kind == db::DriverKind::MariaDB) {
        plain.setHostName(s.hostName);
        plain.setPort(s.port);
        plain.setUserName(s.userName);
    }
    if (!plain.open()) {
        std::cerr << "plain connection failed\n";
        return false;
    }
    // With write-ahead logging a commit appends to a log instead of going through a rollback
    // journal, which matters here with 10,000 small transactions.
    if (s.kind == db::DriverKind::SQLite)
        QSqlQuery(plain).exec(QStringLiteral("PRAGMA journal_mode=WAL"));

    QList<TDocumentQueueRecord> docs;
    for (int i = 0; i < kDocuments; ++i)
        docs << document(i);
    // CreateQueueRecord is handed modifiable records, so the store works on its own list and docs
    // stays as built for plainWrite.
    QList<TDocumentQueueRecord> copies = docs;
    int failures = 0;
    // One run only: a second would create the same IDs again. Failed creates are counted and
    // reported after the timing instead of printed within it.
    const double storeWrite = bench::bestNs(
        [&] {
            for (TDocumentQueueRecord &r : copies)
                failures += !store.CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("bench"));
        },
        1);
    const double plainWriteNs = bench::bestNs([&] { plainWrite(plain, docs); }, 1);
    if (failures)
        std::cerr << failures << " creates failed: " << store.Message.toStdString() << '\n';

    // The row counts are printed beside the times, so a side that read too little shows up; a full
    // read gives 10000/10000. Reading changes nothing, so the best of five runs can be taken.
    qsizetype storeRows = 0, plainRows = 0;
    const double storeRead = bench::bestNs(
        [&] {
            TDocumentQueueRecords list;
            store.GetQueueRecordHeader(list, 0, kDocuments, TzqQueueFilter());
            storeRows = list.size();
        },
        5);
    const double plainRead = bench::bestNs([&] { plainRows = plainHeaders(plain).size(); }, 5);

    // Picking comes last and runs once, as it uses up the idle documents. A second run would find
    // none and time an empty query.
    int storePicked = 0, plainPicked = 0;
    const double storePickNs = bench::bestNs([&] { storePicked = storePick(store); }, 1);
    const double plainPickNs = bench::bestNs([&] { plainPicked = plainPick(plain); }, 1);

    // A ratio above 1 means the store took longer: 12 s against 8 s prints 1.5.
    std::cout << name << ": write " << kDocuments << " documents: store " << seconds(storeWrite)
              << " s, plain " << seconds(plainWriteNs) << " s, ratio " << storeWrite / plainWriteNs << '\n';
    std::cout << name << ": read " << storeRows << "/" << plainRows << " headers: store "
              << seconds(storeRead) << " s, plain " << seconds(plainRead) << " s, ratio "
              << storeRead / plainRead << '\n';
    std::cout << name << ": pick " << storePicked << "/" << plainPicked << " documents: store "
              << seconds(storePickNs) << " s, plain " << seconds(plainPickNs) << " s, ratio "
              << storePickNs / plainPickNs << '\n';
    plain.close();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared here so that the folder outlives both runs; it holds the SQLite files, the system
    // folders and the registry hives.
    test::TempDir dir;
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.file(QStringLiteral("hives"))));
    // Two separate files, so neither side meets the other's rows or locks.
    run("SQLite", QStringLiteral("Data Source=") + dir.file(QStringLiteral("store.db")),
        QStringLiteral("Data Source=") + dir.file(QStringLiteral("plain.db")), QStringLiteral("sqlite"), dir);
    test::MariaDbServer *server = test::MariaDbServer::instance();
    // Without a MariaDB server the SQLite figures still stand, so the program prints the reason
    // and ends with 0.
    if (!server->available()) {
        std::cerr << "MariaDB: " << server->error().toStdString() << '\n';
        return 0;
    }
    run("MariaDB", server->connectionString(server->createDatabase(QStringLiteral("bench_store"))),
        server->connectionString(server->createDatabase(QStringLiteral("bench_plain"))),
        QStringLiteral("mysql"), dir);
    return 0;
}
