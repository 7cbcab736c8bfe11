// The processing-queue store: header pages and counts, the processing pick, deleting documents
// and changing their states, and the sweep of the blob folder.
#include "QueueStoreFixture.h"

#include "queue/zqQueueManager_store_p.h"
#include "system/zqFiles.h"
#include "text/zqDateTime.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <csignal>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Runs once per database backend. The tests act through m_store but check the outcome with plain
// SQL on zq_queue and zq_log and by looking into the blob folder, so a store that misreports its
// own work is still caught.
class QueueStates : public QueueStoreTest
{
protected:
    // A document with one blob file in the blob folder, created now.
    TDocumentQueueRecord add(const char *id, qint32 priority = 0,
                             TzqQueueTask task = TzqQueueTask::zqQT_Export, const QString &project = {})
    {
        // InitQueueRecord resets the record, so it has to come before the fields below. The state
        // must be set to idle by hand, because a fresh record starts as unknown and the processing
        // pick takes idle documents.
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        r.Id = TIdType(id);
        r.StackId = TIdType("STACK");
        r.State = zqQS_Idle;
        r.Task = task;
        r.Priority = priority;
        r.Project = project;
        r.UserName = QStringLiteral("user");
        // The value is the id and the external name is not empty, so the field counts towards the
        // key hash and each document gets a hash of its own. The test that deletes by key hash
        // relies on this.
        SetQueueMetaField(r, QStringLiteral("Key"), QStringLiteral("KEY"), Variant(QString::fromLatin1(id)),
                          varOleStr, false, 100, TRelRect(), 1);
        // Index -1 appends, so the two calls give the document two pages, stored as rows SUBID 0
        // and SUBID 1.
        SetQueueBlob(r, QString(), QStringLiteral("page.tif"), QByteArray("page"), QString(),
                     QStringLiteral(".tif"), false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
        // The second page has the same name as the first and other bytes, so the store has to keep
        // the two files apart by something other than the blob name.
        SetQueueBlob(r, QString(), QStringLiteral("page.tif"), QByteArray("page 2"), QString(),
                     QStringLiteral(".tif"), false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
        // EXPECT is used because ASSERT can't stand in a function that returns a value. The record
        // is returned after the create, so tests can find the page files through its BlobLink
        // fields.
        EXPECT_TRUE(m_store->CreateQueueRecord(r, zqBD_FileSystem, zqTM_Copy, QStringLiteral("t")))
            << m_store->Message.toStdString();
        return r;
    }
    QString state(const char *id)
    {
        // The row with SUBID 0 carries the state of the document; page rows have a STATE column
        // too, which may differ. A missing document gives an empty string.
        return column(QStringLiteral("SELECT STATE FROM zq_queue WHERE ID = '%1' AND SUBID = 0")
                          .arg(QLatin1String(id)))
            .value(0);
    }
    static QStringList ids(const TDocumentQueueRecords &list)
    {
        QStringList out;
        for (const TDocumentQueueRecord &r : list)
            out << r.Id.toString();
        return out;
    }
    QStringList logTypes(const char *id)
    {
        // The list of types keeps other log entries of the document out of the comparison, so a
        // test can expect the exact sequence of its own actions.
        return column(QStringLiteral("SELECT LOGTYPE FROM zq_log WHERE DOCID = '%1' AND LOGTYPE IN "
                                     "('delete','error','reset','suspend') ORDER BY LOGID")
                          .arg(QLatin1String(id)));
    }
};

// B comes first with priority 5; A and C tie at priority 1 and follow in the order they were
// added.
TEST_P(QueueStates, HeaderPagesFilterOrderAndSkip)
{
    add("A", 1, TzqQueueTask::zqQT_Export, QStringLiteral("p1"));
    add("B", 5, TzqQueueTask::zqQT_Export, QStringLiteral("p2"));
    add("C", 1, TzqQueueTask::zqQT_Felgar, QStringLiteral("p1"));
    TDocumentQueueRecords list;
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 0, 10, TzqQueueFilter()));
    EXPECT_EQ(ids(list), QStringList({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    // Every document has two pages, yet a header entry carries a single blob, and its name comes
    // back without the extension.
    ASSERT_EQ(list[0].Blobs.size(), 1);
    EXPECT_EQ(list[0].Blobs[0].BlobName, QStringLiteral("page"));
    EXPECT_EQ(list[0].UserName, QStringLiteral("user"));
    EXPECT_EQ(list[0].Priority, 5);

    TzqQueueFilter project;
    project.Project = QStringLiteral("p1");
    // Project p1 matches A and C; skipping one leaves C. The count below takes no skip or limit
    // and therefore still gives 2.
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 1, 10, project));
    EXPECT_EQ(ids(list), QStringList{QStringLiteral("C")});
    EXPECT_EQ(m_store->GetQueueRecordCount(project), 2);
    // Filter fields narrow each other: of the two p1 documents only C has the FELGAR task.
    project.Task = "FELGAR";
    EXPECT_EQ(m_store->GetQueueRecordCount(project), 1);
    // Skipping 5 of 3 documents is a success with no rows. The list still holds C from the call
    // before, so this also shows that old entries are cleared.
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 5, 10, TzqQueueFilter()));
    EXPECT_TRUE(list.isEmpty());
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 0, 2, TzqQueueFilter()));
    EXPECT_EQ(list.size(), 2);
}

// The search text reaches the statement as a bound value, so quotes and semicolons in it are plain
// characters to look for.
TEST_P(QueueStates, SearchValuesAreBoundAndOnlyStarAndQuestionMarkAreWildcards)
{
    add("QUOTE", 0, TzqQueueTask::zqQT_Export, QStringLiteral("O'Neil"));
    add("WILD", 0, TzqQueueTask::zqQT_Export, QStringLiteral("a1b2c"));
    add("PERCENT", 0, TzqQueueTask::zqQT_Export, QStringLiteral("100%_x"));
    struct Case
    {
        const char *search;
        QStringList found;
    };
    // In "a*b?c" the star takes "1" and the question mark takes "2" of "a1b2c". "_" must find
    // PERCENT alone; as a live LIKE wildcard it would match all three documents. "WILD" matches an
    // id, so the search is not limited to the project.
    const Case cases[] = {
        {"O'Neil", {QStringLiteral("QUOTE")}}, {"'; DELETE FROM zq_queue; --", {}},
        {"a*b?c", {QStringLiteral("WILD")}},   {"1b", {QStringLiteral("WILD")}},
        {"%_", {QStringLiteral("PERCENT")}},   {"_", {QStringLiteral("PERCENT")}},
        {"WILD", {QStringLiteral("WILD")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        TzqQueueFilter f;
        f.SearchValue = QString::fromUtf8(c.search);
        TDocumentQueueRecords list;
        ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 0, 10, f)) << m_store->Message.toStdString();
        QStringList found = ids(list);
        found.sort();
        EXPECT_EQ(found, c.found);
    }
    // All three documents are still there, so the case holding a DELETE was only searched for and
    // never run.
    EXPECT_EQ(m_store->GetQueueRecordCount(TzqQueueFilter()), 3);
}

// The pattern is wrapped in % so that it matches anywhere in the text, and "!" escapes the LIKE
// characters and itself: "5%" turns into "%5!%%", where "!%" is the literal sign and the last %
// the wrapping. Neighbouring stars merge with the wrapping, so "**x" gives "%x%" and "*" gives a
// single "%".
TEST(QueueSearchPattern, WildcardsBecomeLikePatternsAndTheRestStaysLiteral)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a*b?c", "%a%b_c%"}, {"O'Neil", "%O'Neil%"}, {"**x", "%x%"},
        {"5%", "%5!%%"},      {"a_b!", "%a!_b!!%"},   {"*", "%"},
    };
    for (const auto &[value, pattern] : cases)
        EXPECT_EQ(queue_p::searchPattern(QString::fromLatin1(value)), QString::fromLatin1(pattern)) << value;
}

TEST(QueuePickStatement, EachDialectLimitsTheRowsAfterOrdering)
{
    using queue_p::processingPickStatement;
    const QString t = QStringLiteral("zq_queue");
    // The number is the row limit, and the two flags add the export and felgar placeholders to the
    // TASK list. MSSQL limits at the start of the statement with TOP, the other dialects at the
    // end.
    const QString mssql = processingPickStatement(zqDBT_MSSQL, t, 10, true, true);
    EXPECT_TRUE(mssql.startsWith(QStringLiteral("SELECT TOP 10 ID,SUBID,"))) << mssql.toStdString();
    EXPECT_TRUE(mssql.contains(QStringLiteral("AND TASK IN (:EXPORTTASK,:FELGARTASK) ORDER BY")));
    // A section from -7 is the last seven words split at blanks, which here is the whole ORDER BY
    // clause with its LIMIT.
    EXPECT_EQ(processingPickStatement(zqDBT_MySQL, t, 3, false, true).section(u' ', -7),
              QStringLiteral("ORDER BY PRIORITY DESC, CREATIONDATE LIMIT 0,3"));
    EXPECT_TRUE(processingPickStatement(zqDBT_SQLite, t, 3, true, false)
                    .endsWith(QStringLiteral(
                        "AND TASK IN (:EXPORTTASK) ORDER BY PRIORITY DESC, CREATIONDATE LIMIT 3")));
    // Oracle numbers rows before it sorts them, so the ordered query has to be nested and ROWNUM
    // applied outside. In a flat statement the limit would take any four rows and sort only those.
    const QString oracle = processingPickStatement(zqDBT_Oracle, t, 4, false, false);
    EXPECT_TRUE(oracle.startsWith(QStringLiteral("SELECT ID,SUBID,")));
    EXPECT_TRUE(oracle.contains(QStringLiteral(" FROM (SELECT ID,SUBID,")));
    EXPECT_TRUE(oracle.endsWith(QStringLiteral("ORDER BY PRIORITY DESC, CREATIONDATE) WHERE ROWNUM <= 4")));
    // Databases without a known row limit raise an exception instead of getting a statement that
    // would read the whole queue.
    for (const TzqDatabaseType type : {zqDBT_DB2, zqDBT_Informix})
        EXPECT_THROW(processingPickStatement(type, t, 1, true, false), Exception);
}

// The pick only reads: a caller that only looks leaves the documents idle, and what a caller
// takes on it marks itself.
TEST_P(QueueStates, PickReadsIdleDocumentsBestPriorityFirstAndLeavesThemIdle)
{
    // FELGAR and OTHER have priorities between LOW and HIGH, so a pick that ignored the task would
    // show them in the middle of the list.
    add("LOW", 1);
    add("HIGH", 9);
    add("FELGAR", 5, TzqQueueTask::zqQT_Felgar);
    add("OTHER", 7, TzqQueueTask::zqQT_Move);
    TDocumentQueueRecords list;
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 2, TzqQueueTasks{TzqQueueTask::zqQT_Export}))
        << m_store->Message.toStdString();
    EXPECT_EQ(ids(list), QStringList({QStringLiteral("HIGH"), QStringLiteral("LOW")}));
    EXPECT_EQ(list[0].State, zqQS_Idle);
    EXPECT_EQ(state("HIGH"), QStringLiteral("IDLE"));
    // The same documents come back because the first pick changed no state.
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 5, TzqQueueTasks{TzqQueueTask::zqQT_Export}));
    EXPECT_EQ(ids(list), QStringList({QStringLiteral("HIGH"), QStringLiteral("LOW")})) << "picked again";
    // Marking is up to the caller; once HIGH is processing, the next pick leaves it out.
    ASSERT_TRUE(m_store->SetQueueRecordState("HIGH", zqQS_Processing));
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 5, TzqQueueTasks{TzqQueueTask::zqQT_Export}));
    EXPECT_EQ(ids(list), QStringList{QStringLiteral("LOW")});
    // Tasks that name no kind of work pick nothing rather than failing.
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 5, TzqQueueTasks{TzqQueueTask::zqQT_Move}))
        << m_store->Message.toStdString();
    EXPECT_TRUE(list.isEmpty());
    // An empty task set sets no limit on the task at all, unlike a set with only the Move task:
    // all idle documents come back, by priority 7, 5 and 1.
    ASSERT_TRUE(m_store->GetQueueRecordHeader(list, 5, TzqQueueTasks{}));
    EXPECT_EQ(ids(list),
              QStringList({QStringLiteral("OTHER"), QStringLiteral("FELGAR"), QStringLiteral("LOW")}));
}

// A writer killed between its page files and its commit leaves pending files that no document
// names; the sweep removes them once they are old enough, and only them: a file of another store
// sharing the folder, whose row comes later, stays however old it is.
TEST_P(QueueStates, TheSweepRemovesWhatAKilledWriterLeftAndNothingElse)
{
    // These page files are named by committed rows and must outlive the sweep even when they are
    // old.
    add("KEPT", 1);
    // Two of the names contain "~~~", at the end of the stem or of the extension, so a loose match
    // on that mark would wrongly take them.
    for (const char *foreign : {"other-store.pdf", "scan~~~.tif", "page.tif~~~note"})
        ASSERT_TRUE(
            TzqFiles::SaveStringToFile(blobPath() + QLatin1String(foreign), "not ours", false, false, {}));
    // Taken before the writer runs, so whatever is found beyond this list afterwards was left by
    // the writer.
    const QStringList before = QDir(blobPath()).entryList(QDir::Files);
    // The test program starts itself again as a child, since SIGKILL ends the whole process and
    // would take the test run with it.
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--queue-killed-writer")});
    ASSERT_TRUE(writer.waitForFinished(120000));
    // A crash exit shows that the signal struck. A writer that finished or failed with an
    // exception would exit normally and leave nothing worth sweeping.
    ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);
    QStringList left = QDir(blobPath()).entryList(QDir::Files);
    for (const QString &name : before)
        left.removeAll(name);
    ASSERT_EQ(left.size(), 2) << "the killed writer's page files";
    // No row was committed, so the two files belong to no document.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE USERNAME = 'writer'")),
              QStringList{QStringLiteral("0")});

    // Too young: a create may still be under way.
    EXPECT_EQ(m_store->SweepBlobFiles(3600), 0);
    // Every file is set back two hours, past the limit of 3600 seconds, including those of KEPT
    // and the foreign ones. Age can then no longer be what spares them.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-7200);
    for (const QString &name : QDir(blobPath()).entryList(QDir::Files)) {
        QFile f(blobPath() + name);
        // The file time can only be set through an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The return value is the number of files removed, here the two pages of the writer.
    EXPECT_EQ(m_store->SweepBlobFiles(3600), 2);
    EXPECT_EQ(QDir(blobPath()).entryList(QDir::Files), before);
}

TEST_P(QueueStates, DeleteByIdRemovesRowsThenFilesAndSparesProcessedDocuments)
{
    const TDocumentQueueRecord gone = add("GONE");
    const TDocumentQueueRecord busy = add("BUSY");
    ASSERT_TRUE(m_store->SetQueueRecordState("BUSY", zqQS_Processing));
    ASSERT_TRUE(m_store->DeleteQueueRecord("GONE", QStringLiteral("deleter")))
        << m_store->Message.toStdString();
    EXPECT_TRUE(column(QStringLiteral("SELECT ID FROM zq_queue WHERE ID = 'GONE'")).isEmpty());
    for (const TzqBlob &b : gone.Blobs)
        EXPECT_FALSE(QFileInfo::exists(b.BlobLink)) << b.BlobLink.toStdString();
    EXPECT_EQ(logTypes("GONE"), QStringList{QStringLiteral("delete")});

    // A document in processing is refused as a whole: the call fails with a message, and both rows
    // and both files stay.
    EXPECT_FALSE(m_store->DeleteQueueRecord("BUSY", QStringLiteral("deleter")));
    EXPECT_TRUE(m_store->Message.contains(QStringLiteral("is being processed")))
        << m_store->Message.toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = 'BUSY'")),
              QStringList{QStringLiteral("2")});
    for (const TzqBlob &b : busy.Blobs)
        EXPECT_TRUE(QFileInfo::exists(b.BlobLink));

    // An unknown id is an error here and leaves no log entry, whereas SetQueueRecordState accepts
    // one silently.
    EXPECT_FALSE(m_store->DeleteQueueRecord("NOPE", QStringLiteral("deleter")));
    EXPECT_EQ(m_store->Message, QStringLiteral("queue item with id NOPE not found!"));
    EXPECT_TRUE(logTypes("NOPE").isEmpty());
}

TEST_P(QueueStates, DeleteByStackAndKeyHashTakesEachMatchingDocumentOnce)
{
    const TDocumentQueueRecord match = add("MATCH");
    add("KEEP");
    TDocumentQueueRecord busy = add("BUSYMATCH");
    // Gives both rows of BUSYMATCH the hash of MATCH, because add never produces two documents
    // with equal keys. BUSYMATCH now differs from MATCH only by being processed.
    exec(QStringLiteral("UPDATE zq_queue SET KEYHASH = '%1' WHERE ID = 'BUSYMATCH'")
             .arg(match.KeyHash.toString()));
    ASSERT_TRUE(m_store->SetQueueRecordState("BUSYMATCH", zqQS_Processing));
    // The call succeeds although it passes over BUSYMATCH; deleting a processed document by its id
    // fails instead.
    ASSERT_TRUE(m_store->DeleteQueueRecord("STACK", match.KeyHash.toByteArray(), QStringLiteral("deleter")))
        << m_store->Message.toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT ID FROM zq_queue ORDER BY ID")),
              QStringList({QStringLiteral("BUSYMATCH"), QStringLiteral("KEEP")}));
    // MATCH has two matching rows but is deleted and logged once.
    EXPECT_EQ(logTypes("MATCH"), QStringList{QStringLiteral("delete")});
    EXPECT_FALSE(QFileInfo::exists(match.Blobs[1].BlobLink));
    EXPECT_TRUE(QFileInfo::exists(busy.Blobs[1].BlobLink));
}

TEST_P(QueueStates, DeleteAllSparesProcessedDocumentsAndOnlyTouchesTheBlobFolder)
{
    const TDocumentQueueRecord one = add("ONE");
    const TDocumentQueueRecord busy = add("TWO");
    ASSERT_TRUE(m_store->SetQueueRecordState("TWO", zqQS_Processing));
    const QString outside = m_dir.write(QStringLiteral("outside.txt"), "keep me");
    // Points the second page of ONE at a file outside the blob folder. Deleting the row must not
    // delete that file.
    exec(QStringLiteral("UPDATE zq_queue SET BLOBLINK = '%1' WHERE ID = 'ONE' AND SUBID = 1").arg(outside));
    ASSERT_TRUE(m_store->DeleteAllQueueRecords(QStringLiteral("deleter"))) << m_store->Message.toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT ID FROM zq_queue")), QStringList{QStringLiteral("TWO")});
    EXPECT_EQ(contentOf(outside), QByteArray("keep me"));
    QStringList left = entriesOf(blobPath());
    QStringList busyFiles;
    for (const TzqBlob &b : busy.Blobs)
        busyFiles << QFileInfo(b.BlobLink).fileName();
    // The file whose row now names a file outside stays too: no row names it any more.
    busyFiles << QFileInfo(one.Blobs[1].BlobLink).fileName();
    // The names were gathered in blob order, and lists compare position by position.
    busyFiles.sort();
    EXPECT_EQ(left, busyFiles);
}

TEST_P(QueueStates, ResetSuspendAndSetStateChangeDocumentRows)
{
    add("R");
    add("P");
    // Starts with four retries and an error, so that the suspend below has both values to change.
    exec(QStringLiteral("UPDATE zq_queue SET RETRIES = 4, STATE = 'ERROR' WHERE ID = 'R' AND SUBID = 0"));
    ASSERT_TRUE(m_store->SetQueueRecordState("P", zqQS_Processing));

    ASSERT_TRUE(m_store->SuspendQueueRecord("R", 2, QStringLiteral("admin")));
    const QStringList suspended =
        rows(QStringLiteral("SELECT STATE, RETRIES, RETRYDATE FROM zq_queue WHERE ID = 'R' AND SUBID = 0"))
            .value(0);
    EXPECT_EQ(suspended.value(0), QStringLiteral("ONHOLD"));
    EXPECT_EQ(suspended.value(1), QStringLiteral("0"));
    // RETRYDATE has to lie ahead of now by the 2 passed to SuspendQueueRecord; the tolerance
    // covers the time that passes between the two.
    const double ahead = double(TzqDateTime::TimeStampStrToDateTime(suspended.value(2))) - double(Now());
    EXPECT_NEAR(ahead, 2.0, 0.01);
    EXPECT_EQ(logTypes("R"), QStringList{QStringLiteral("suspend")});

    // The suspend above left RETRIES at 0. With 3 in its place, the check can tell a row that
    // suspend-all leaves alone from one whose retries it clears.
    exec(QStringLiteral("UPDATE zq_queue SET RETRIES = 3 WHERE ID = 'R' AND SUBID = 0"));
    ASSERT_TRUE(m_store->SuspendAllQueueRecords(QStringLiteral("admin")));
    EXPECT_EQ(
        rows(QStringLiteral("SELECT STATE, RETRIES, RETRYDATE FROM zq_queue WHERE ID = 'R' AND SUBID = 0"))
            .value(0),
        QStringList({QStringLiteral("ONHOLD"), QStringLiteral("3"), suspended.value(2)}));
    EXPECT_EQ(state("P"), QStringLiteral("PROCESSING"));

    // Like suspend-all, reset-all passes over P while it is processing.
    ASSERT_TRUE(m_store->ResetAllQueueRecords(QStringLiteral("admin")));
    EXPECT_EQ(
        rows(QStringLiteral("SELECT STATE, RETRIES FROM zq_queue WHERE ID = 'R' AND SUBID = 0")).value(0),
        QStringList({QStringLiteral("IDLE"), QStringLiteral("0")}));
    EXPECT_EQ(state("P"), QStringLiteral("PROCESSING"));

    // Naming the document resets it even in processing. The single log entry below shows that the
    // two calls for all documents logged nothing for P.
    ASSERT_TRUE(m_store->ResetQueueRecord("P", QStringLiteral("admin")));
    EXPECT_EQ(state("P"), QStringLiteral("IDLE"));
    EXPECT_EQ(logTypes("P"), QStringList{QStringLiteral("reset")});

    // Only the document rows change; the page rows with SUBID 1 stay IDLE.
    ASSERT_TRUE(m_store->SetStackRecordsState("STACK", zqQS_Error));
    EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT STATE FROM zq_queue WHERE SUBID = 0")),
              QStringList{QStringLiteral("ERROR")});
    EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT STATE FROM zq_queue WHERE SUBID = 1")),
              QStringList{QStringLiteral("IDLE")});
    // No row matches, and that still counts as success.
    EXPECT_TRUE(m_store->SetQueueRecordState("NOPE", zqQS_Idle));
}

TEST_P(QueueStates, PlainTableNamesOnlyEnterStatements)
{
    // A table name can't be bound like a value and becomes part of the statement text, so the
    // store checks it first and refuses anything but a plain name.
    m_store->QueueTableName = QStringLiteral("zq_queue; DROP TABLE zq_log");
    EXPECT_FALSE(m_store->SetQueueRecordState("X", zqQS_Idle));
    EXPECT_TRUE(m_store->Message.contains(QStringLiteral("invalid queue table name")))
        << m_store->Message.toStdString();
    // A failed count gives -1, which callers must tell apart from 0 for an empty queue.
    EXPECT_EQ(m_store->GetQueueRecordCount(TzqQueueFilter()), -1);
}

// Applies to the TEST_P cases only; the plain TEST cases above check statement texts, need no
// database and run once.
INSTANTIATE_TEST_SUITE_P(Backends, QueueStates, allDbBackends(), dbBackendName);

} // namespace

namespace test {

// Writes a document of two page files and dies (SIGKILL) after its files, before its commit.
int runKilledQueueWriter()
{
    try {
        TzqQueueManager store;
        // The first write step that calls the hook ends the process. SIGKILL can't be caught, so
        // no destructor, rollback or file cleanup runs, just as when a machine or an operator
        // stops the writer.
        store.WriteStepHook = [](const QString &) { std::raise(SIGKILL); };
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        for (const char *name : {"one.pdf", "two.pdf"})
            SetQueueBlob(r, QString(), QString::fromLatin1(name), QByteArray("%PDF-") + name, QString(),
                         QStringLiteral(".pdf"), false, QString(), QString(), QByteArray(), -1, -1,
                         zqCM_None);
        store.CreateQueueRecord(r, zqBD_FileSystem, zqTM_Copy, QStringLiteral("writer"));
        return 4; // the hook never returns
    } catch (const Exception &e) {
        // Reached when something fails before the hook. The parent forwards the error channel of
        // its child, so the message appears in the test output.
        qWarning("writer failed: %s", qPrintable(e.Message));
        return 1;
    }
}

} // namespace test
} // namespace zq
