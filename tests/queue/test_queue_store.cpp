// The processing-queue store: table layout, writing documents with their blobs and reading
// them back, on a SQLite file and on the MariaDB server.
#include "QueueStoreFixture.h"
#include "RecordFixtures.h"

#include "platform/rtl/CodePages.h"
#include "queue/zqQueueManager_store_p.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"

#include <QtCore/QFileInfo>

#include <thread>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// The tests run against the store m_store that the base sets up for the current database. They
// reach the tables directly through exec, column and rows, which lets them check stored rows
// without trusting the store's own reading.
class QueueStore : public QueueStoreTest
{
protected:
    // A document of three blobs kept in the table.
    TDocumentQueueRecord document(const char *id, qsizetype blobs = 3)
    {
        // Names count from 1 but contents and types from 0: the first blob is page1.tif with "blob
        // 0" and "type0". Documents made here share the stack and the one field, and therefore the
        // key hash, so tests that need them apart must change one of these.
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        r.Id = TIdType(id);
        r.StackId = TIdType("STACK");
        r.State = zqQS_Idle;
        r.Task = TzqQueueTask::zqQT_Export;
        r.UserName = QStringLiteral("claimed user");
        r.Application = QStringLiteral("Invoices");
        SetQueueMetaField(r, QStringLiteral("Number"), QStringLiteral("NUMBER"),
                          Variant(QStringLiteral("4711")), varOleStr, false, 100, TRelRect(), 1);
        for (qsizetype i = 0; i < blobs; ++i)
            SetQueueBlob(r, QString(), QStringLiteral("page%1.tif").arg(i + 1),
                         QByteArray("blob ") + QByteArray::number(i), QString(), QStringLiteral(".tif"),
                         false, QString(), QStringLiteral("type%1").arg(i), QByteArray(), -1, -1, zqCM_None);
        return r;
    }
    int rowCount(const QString &id)
    {
        // A document has one row per blob, and a single row if it has none, so this count also
        // tells how many blobs were stored. A result without rows gives 0.
        return column(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = '%1'").arg(id))
            .value(0)
            .toInt();
    }
};

TEST_P(QueueStore, LayoutProbeTellsTheTableGenerations)
{
    // The fixture's own table is of the newest layout. This member holds what was found earlier,
    // while the loop below asks the database anew each time.
    EXPECT_EQ(m_store->QueueTableType, zqQTT_V3);
    struct Case
    {
        const char *columns; // nullptr: no table
        TzqQueueTableType expected;
    };
    // The two table cases differ in SUBJECT alone, so that column separates V2 from V1. A missing
    // table is reported as V1 too.
    const Case cases[] = {
        {"ID VARCHAR(32), DOCTYPE VARCHAR(9), MESSAGES VARCHAR(9), SUBJECT VARCHAR(9)", zqQTT_V2},
        {"ID VARCHAR(32), DOCTYPE VARCHAR(9), MESSAGES VARCHAR(9)", zqQTT_V1},
        {nullptr, zqQTT_V1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns ? c.columns : "missing table");
        // Each case replaces the table of the one before, and the first replaces the fixture's.
        // For the last case the drop is the whole preparation.
        exec(QStringLiteral("DROP TABLE IF EXISTS zq_queue"));
        if (c.columns)
            exec(QStringLiteral("CREATE TABLE zq_queue (%1)").arg(QLatin1String(c.columns)));
        EXPECT_EQ(m_store->GetTableStructureType(), c.expected);
    }
}

TEST_P(QueueStore, DocumentWithBlobsReadsBackWholeOrByRow)
{
    for (const TzqBlobDestination destination : {zqBD_Database, zqBD_FileSystem}) {
        SCOPED_TRACE(destination == zqBD_Database ? "database" : "file system");
        TDocumentQueueRecord r = richRecord(m_dir.path());
        // The rich record comes with a fixed id, so the second pass would be refused as a
        // duplicate without a new one.
        r.Id = TzqTools::CreateId();
        r.State = zqQS_Idle;
        // The hash is emptied so that the comparison after the create shows that the store
        // computed it.
        r.KeyHash = TIdType();
        // The rich record brings two blobs, one in memory and one as a file. This third one makes
        // three rows and is the one read alone at the end.
        SetQueueBlob(r, QString(), QStringLiteral("third.png"), QByteArray("third"), QString(),
                     QStringLiteral(".png"), false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
        // The size is noted beforehand because a create updates the blobs of the record it is
        // given.
        const qsizetype sourceSize = r.Blobs[1].BlobSize;
        ASSERT_TRUE(m_store->CreateQueueRecord(r, destination, zqTM_Copy, QStringLiteral("tester")))
            << m_store->Message.toStdString();
        EXPECT_TRUE(m_store->Message.isEmpty());
        EXPECT_EQ(r.KeyHash, GetMetaDataKeyHash(r.MetaData));
        EXPECT_TRUE(r.ProcessLog.contains(QStringLiteral("document uploaded to processing queue (tester)")));
        const QString id = r.Id.toString();
        // An idle state is written to each row of the document, unlike the import state, which has
        // a test of its own below.
        EXPECT_EQ(column(QStringLiteral("SELECT STATE FROM zq_queue WHERE ID = '%1' ORDER BY SUBID").arg(id)),
                  QStringList({QStringLiteral("IDLE"), QStringLiteral("IDLE"), QStringLiteral("IDLE")}));
        // The check sum is calculated from the id and the stored field buffer, and it is looked
        // for on the document's first row.
        EXPECT_EQ(
            column(QStringLiteral("SELECT CHECKSUM FROM zq_queue WHERE ID = '%1' AND SUBID = 0").arg(id)),
            QStringList{GetDocumentCheckSum(r.Id, r.MetaDataBuffer).toString()});

        TDocumentQueueRecord back;
        // Row -1 stands for the whole document, a number from 0 upwards for that one row. The last
        // flag asks for the blob contents as well.
        ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, true)) << m_store->Message.toStdString();
        EXPECT_EQ(back.StackId, r.StackId);
        EXPECT_EQ(back.State, zqQS_Idle);
        EXPECT_EQ(back.StateStr, QByteArray("IDLE"));
        EXPECT_EQ(back.Task, r.Task);
        EXPECT_EQ(back.Priority, r.Priority);
        EXPECT_EQ(back.Project, r.Project);
        EXPECT_EQ(back.Messages, r.Messages);
        EXPECT_EQ(back.ScriptBuffer, r.ScriptBuffer);
        EXPECT_EQ(back.KeyHash, r.KeyHash);
        EXPECT_EQ(back.MetaDataBuffer, r.MetaDataBuffer);
        expectSameMetaData(back.MetaData, r.MetaData);
        expectSameTable(back.MetaTableData, r.MetaTableData);
        ASSERT_EQ(back.Blobs.size(), 3);
        // The blobs were named page1.pdf and third.png; the store gives the names back without
        // their extensions.
        EXPECT_EQ(back.Blobs[0].BlobName, QStringLiteral("page1"));
        EXPECT_EQ(back.Blobs[1].BlobSize, sourceSize);
        EXPECT_EQ(back.Blobs[2].BlobName, QStringLiteral("third"));
        if (destination == zqBD_Database) {
            EXPECT_EQ(back.Blobs[2].BlobData, QByteArray("third"));
            EXPECT_TRUE(back.Blobs[2].BlobLink.isEmpty());
        } else {
            // Even when contents are asked for, a blob kept as a file comes back as a path with
            // empty BlobData. The caller has to read the file itself.
            EXPECT_TRUE(back.Blobs[2].BlobData.isEmpty());
            EXPECT_EQ(QFileInfo(back.Blobs[2].BlobLink).path() + u'/', blobPath());
            EXPECT_EQ(contentOf(back.Blobs[2].BlobLink), QByteArray("third"));
            EXPECT_EQ(contentOf(back.Blobs[1].BlobLink),
                      contentOf(m_dir.path() + QStringLiteral("/source.tif")));
        }

        TDocumentQueueRecord row2;
        ASSERT_TRUE(m_store->GetQueueRecord(row2, r.Id, 2, false));
        EXPECT_EQ(row2.Id, r.Id);
        // A read by row fills in the id and that row's blob but not document fields such as
        // Project, so a record obtained this way does not stand for the whole document.
        EXPECT_TRUE(row2.Project.isEmpty());
        ASSERT_EQ(row2.Blobs.size(), 1);
        EXPECT_EQ(row2.Blobs[0].BlobName, QStringLiteral("third"));
        EXPECT_TRUE(row2.Blobs[0].BlobData.isEmpty());
    }
}

TEST_P(QueueStore, DocumentWithoutBlobsIsOneRowAndReadsBackWithoutBlobs)
{
    TDocumentQueueRecord r = document("NOBLOBS", 0);
    r.State = zqQS_Import;
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    // The one row has SUBID 0, a blob size of 0 and empty texts for extension and link.
    EXPECT_EQ(rows(QStringLiteral(
                  "SELECT SUBID, STATE, BLOBSIZE, EXTENSION, BLOBLINK FROM zq_queue WHERE ID = 'NOBLOBS'")),
              QList<QStringList>({{QStringLiteral("0"), QStringLiteral("IMPORT"), QStringLiteral("0"),
                                   QString(), QString()}}));
    TDocumentQueueRecord back;
    ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, true));
    // The reader must take that row for the document alone and not turn it into an empty blob.
    EXPECT_TRUE(back.Blobs.isEmpty());
    EXPECT_EQ(back.State, zqQS_Import);
}

TEST_P(QueueStore, RecordsReadTheSameWhileAnotherConnectionAddsColumns)
{
    TDocumentQueueRecord r = document("WIDER", 2);
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    TDocumentQueueRecord back;
    for (int i = 0; i < 3; ++i) {
        // Another program widens the table between two reads of this store.
        exec(QStringLiteral("ALTER TABLE zq_queue ADD LATER%1 VARCHAR(20)").arg(i));
        // Both ways of reading are repeated after each new column. A reader that kept the column
        // layout of an earlier read could fail or mix up values here.
        ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, true)) << m_store->Message.toStdString();
        EXPECT_EQ(back.Blobs.size(), 2);
        ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, 1, true)) << m_store->Message.toStdString();
    }
}

TEST_P(QueueStore, ImportStateStaysOnTheDocumentRowAndOtherRowsHaveNone)
{
    TDocumentQueueRecord r = document("IMPORTING");
    r.State = zqQS_Import;
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    // NULL shows up as <null> in the helper's result. Three rows exist, and the import state is on
    // the first of them alone.
    EXPECT_EQ(column(QStringLiteral("SELECT STATE FROM zq_queue WHERE ID = 'IMPORTING' ORDER BY SUBID")),
              QStringList({QStringLiteral("IMPORT"), QStringLiteral("<null>"), QStringLiteral("<null>")}));
}

TEST_P(QueueStore, SecondCreateOfAnIdWritesNothingAndSaysDuplicate)
{
    TDocumentQueueRecord first = document("TWICE");
    ASSERT_TRUE(m_store->CreateQueueRecord(first, zqBD_FileSystem, zqTM_Copy, QStringLiteral("t")));
    // The folder listing is taken between the two creates. Since the second one would also write
    // files, an equal listing afterwards shows that none were left behind.
    const QStringList files = entriesOf(blobPath());
    // Five blobs against the first document's three: had any rows of the second been stored, the
    // row count would no longer be 3.
    TDocumentQueueRecord second = document("TWICE", 5);
    EXPECT_FALSE(m_store->CreateQueueRecord(second, zqBD_FileSystem, zqTM_Copy, QStringLiteral("t")));
    EXPECT_EQ(m_store->Message, QStringLiteral("error creating queue record (duplicate document id (TWICE) "
                                               "detected - upload cancelled)"));
    EXPECT_EQ(rowCount(QStringLiteral("TWICE")), 3);
    EXPECT_EQ(entriesOf(blobPath()), files);
}

TEST_P(QueueStore, WritersRacingForOneIdEndWithOneDocumentAndOneDuplicateFailure)
{
    // The second thread works with a manager of its own, so the two writers share the database but
    // no object.
    auto other = std::make_unique<TzqQueueManager>();
    for (int round = 0; round < 10; ++round) {
        const QByteArray id = "RACE" + QByteArray::number(round);
        // Two blobs against four let the row count name the winner. A mixture of both writers
        // would give another number, such as 6.
        TDocumentQueueRecord a = document(id.constData(), 2), b = document(id.constData(), 4);
        bool okA = false, okB = false;
        std::thread t(
            [&] { okB = other->CreateQueueRecord(b, zqBD_Database, zqTM_Copy, QStringLiteral("b")); });
        okA = m_store->CreateQueueRecord(a, zqBD_Database, zqTM_Copy, QStringLiteral("a"));
        // Results and messages of the other thread are read after the join, when it can no longer
        // change them.
        t.join();
        // Exactly one writer may succeed. Two successes would mean a document stored twice, two
        // failures one that was lost.
        ASSERT_NE(okA, okB) << m_store->Message.toStdString() << other->Message.toStdString();
        const QString loser = okA ? other->Message : m_store->Message;
        EXPECT_TRUE(loser.contains(QStringLiteral("duplicate document id (") + QString::fromLatin1(id)))
            << loser.toStdString();
        EXPECT_EQ(rowCount(QString::fromLatin1(id)), okA ? 2 : 4);
    }
}

TEST_P(QueueStore, FailedCreateLeavesNoRowsAndRemovesTheFilesItMade)
{
    // The 150th blob's file is missing: the first hundred rows were already sent.
    TDocumentQueueRecord r = document("BROKEN", 150);
    // With its data cleared, the blob can be filled from its link alone. Index 140 lies beyond the
    // first hundred rows, so the failure comes when part of the document has already been sent and
    // must be undone.
    r.Blobs[140].BlobData.clear();
    r.Blobs[140].BlobLink = m_dir.file(QStringLiteral("missing.tif"));
    EXPECT_FALSE(m_store->CreateQueueRecord(r, zqBD_FileSystem, zqTM_Move, QStringLiteral("t")));
    EXPECT_EQ(m_store->Message, QStringLiteral("error creating queue record (sourcefile ") +
                                    r.Blobs[140].BlobLink + QStringLiteral(" does not exists!)"));
    // The rows are rolled back and the page files made for the earlier blobs are removed as well,
    // which the empty folder shows.
    EXPECT_EQ(rowCount(QStringLiteral("BROKEN")), 0);
    EXPECT_TRUE(entriesOf(blobPath()).isEmpty()) << entriesOf(blobPath()).join(u' ').toStdString();
}

// After a failure the caller's record is as it was: its pages in memory, its links to their
// files, its texts; the same record saves once the fault is gone.
TEST_P(QueueStore, FailedCreateLeavesTheRecordAsItWasForASecondSave)
{
    TDocumentQueueRecord r = document("AGAIN", 2);
    const QString late = m_dir.file(QStringLiteral("late.tif"));
    TzqBlob byLink;
    // The link names a file that does not exist yet. The two blobs before it are in memory and can
    // be written first, so the create fails part of the way through.
    byLink.BlobLink = late;
    byLink.Extension = QStringLiteral(".tif");
    r.Blobs << byLink;
    // A full copy, since the create works on the caller's record and the comparison needs the
    // state before it.
    const TDocumentQueueRecord before = r;
    EXPECT_FALSE(m_store->CreateQueueRecord(r, zqBD_FileSystem, zqTM_Move, QStringLiteral("t")));
    EXPECT_EQ(r.Blobs.size(), 3);
    for (qsizetype i = 0; i < r.Blobs.size(); ++i) {
        // A create to the file system replaces the data of a blob by a link to its new file. After
        // a failure both must be back, or the pages would exist nowhere.
        EXPECT_EQ(r.Blobs[i].BlobData, before.Blobs[i].BlobData) << i;
        EXPECT_EQ(r.Blobs[i].BlobLink, before.Blobs[i].BlobLink) << i;
    }
    EXPECT_EQ(r.ProcessLog, before.ProcessLog);
    EXPECT_EQ(r.MetaDataBuffer, before.MetaDataBuffer);

    // Creating the file removes the fault; nothing in the record itself is changed before the
    // second try.
    ASSERT_TRUE(TzqFiles::SaveStringToFile(late, "late", false, false, {}));
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_FileSystem, zqTM_Move, QStringLiteral("t")))
        << m_store->Message.toStdString();
    // One entry means that the failed attempt left no line of its own in the log.
    EXPECT_EQ(r.ProcessLog.count(QStringLiteral("document uploaded")), 1);
    TDocumentQueueRecord back;
    ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, false));
    ASSERT_EQ(back.Blobs.size(), 3);
    EXPECT_EQ(contentOf(back.Blobs[0].BlobLink), QByteArray("blob 0"));
    EXPECT_EQ(contentOf(back.Blobs[2].BlobLink), QByteArray("late"));
    // In move mode the source file goes once the document is stored.
    EXPECT_FALSE(QFileInfo::exists(late));
}

// A page file of the blob folder belongs to the one document whose row names it: a second
// document that brings it gets a copy, and deleting a document leaves every file that another
// document's row names (also rows written before files were kept apart).
TEST_P(QueueStore, APageFileAnotherRowNamesIsNeitherTakenOverNorDeleted)
{
    TDocumentQueueRecord first = document("FIRST", 1);
    ASSERT_TRUE(m_store->CreateQueueRecord(first, zqBD_FileSystem, zqTM_Move, QStringLiteral("t")));
    // After the create the record's link points to the stored file in the blob folder, and that
    // path serves as the shared page from here on.
    const QString page = first.Blobs[0].BlobLink;
    ASSERT_EQ(QFileInfo(page).path() + u'/', blobPath());

    TDocumentQueueRecord second = document("SECOND", 0);
    TzqBlob same;
    same.BlobLink = page;
    same.Extension = QStringLiteral(".tif");
    // The second document brings no data, just the path of a file that belongs to the first one's
    // row.
    second.Blobs << same;
    ASSERT_TRUE(m_store->CreateQueueRecord(second, zqBD_FileSystem, zqTM_Move, QStringLiteral("t")))
        << m_store->Message.toStdString();
    // Move mode would normally keep a file that already lies in the blob folder. Because another
    // row names this one, the second document gets a copy under a different name.
    EXPECT_NE(second.Blobs[0].BlobLink, page);
    EXPECT_EQ(contentOf(second.Blobs[0].BlobLink), QByteArray("blob 0"));
    EXPECT_TRUE(QFileInfo::exists(page)) << "a moving create takes no file another row names";
    ASSERT_TRUE(m_store->DeleteQueueRecord("SECOND", QStringLiteral("t"))) << m_store->Message.toStdString();
    EXPECT_EQ(contentOf(page), QByteArray("blob 0"));

    // Two rows that name one file: each delete leaves it while the other row is there.
    TDocumentQueueRecord third = document("THIRD", 1);
    TDocumentQueueRecord fourth = document("FOURTH", 1);
    // Both documents have the same field and so the same key hash. The other stack keeps the
    // delete by stack and hash, further down, from matching this one too.
    fourth.StackId = TIdType("OTHERSTACK");
    for (TDocumentQueueRecord *r : {&third, &fourth})
        ASSERT_TRUE(m_store->CreateQueueRecord(*r, zqBD_FileSystem, zqTM_Copy, QStringLiteral("t")));
    // The database is changed directly, because the store itself would not let two rows name one
    // file. The column holds the bare file name without its folder.
    exec(QStringLiteral("UPDATE zq_queue SET BLOBLINK = '%1' WHERE ID IN ('THIRD', 'FOURTH')")
             .arg(QFileInfo(page).fileName()));
    // FIRST is removed by id before the delete by stack and hash, which would match it as well.
    // Its file stays because THIRD and FOURTH still name it.
    ASSERT_TRUE(m_store->DeleteQueueRecord("FIRST", QStringLiteral("t")));
    EXPECT_TRUE(QFileInfo::exists(page));
    // This form deletes by stack and key hash. FOURTH on the other stack remains and still
    // protects the file.
    ASSERT_TRUE(m_store->DeleteQueueRecord("STACK", third.KeyHash.toByteArray(), QStringLiteral("t")));
    EXPECT_EQ(rowCount(QStringLiteral("THIRD")), 0);
    EXPECT_TRUE(QFileInfo::exists(page));
    ASSERT_TRUE(m_store->DeleteAllQueueRecords(QStringLiteral("t")));
    EXPECT_EQ(rowCount(QStringLiteral("FOURTH")), 0);
    EXPECT_FALSE(QFileInfo::exists(page)) << "the last row's file goes with it";
}

TEST_P(QueueStore, ManyBlobsGoInBatchesOfAHundredRows)
{
    TDocumentQueueRecord r = document("MANY", 250);
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")))
        << m_store->Message.toStdString();
    // At a hundred rows each, 250 blobs need two full batches and one of 50, so a lost remainder
    // would show in this count.
    EXPECT_EQ(rowCount(QStringLiteral("MANY")), 250);
    TDocumentQueueRecord back;
    // Row 150 comes from the middle of the second batch. Its content and type carry the same
    // number, so a shift between batches would be noticed.
    ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, 150, true));
    ASSERT_EQ(back.Blobs.size(), 1);
    EXPECT_EQ(back.Blobs[0].BlobData, QByteArray("blob 150"));
    EXPECT_EQ(back.Blobs[0].DocType, QStringLiteral("type150"));
}

TEST_P(QueueStore, BlobFilesAreCopiedUnderFreeNamesAndMovedSourcesGo)
{
    const QString outside = m_dir.write(QStringLiteral("scan.pdf"), "outside");
    const QString inside = blobPath() + QStringLiteral("kept.pdf");
    ASSERT_TRUE(TzqFiles::SaveStringToFile(inside, "inside", false, false, {}));
    // A file named scan.pdf already lies in the blob folder, so the incoming file of that name has
    // to move aside to scan-1.pdf and must not overwrite it.
    ASSERT_TRUE(
        TzqFiles::SaveStringToFile(blobPath() + QStringLiteral("scan.pdf"), "taken", false, false, {}));
    TDocumentQueueRecord r = document("FILES", 0);
    for (const QString &file : {outside, inside}) {
        TzqBlob b;
        b.BlobLink = file;
        b.Extension = QStringLiteral(".pdf");
        r.Blobs << b;
    }
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_FileSystem, zqTM_Move, QStringLiteral("t")))
        << m_store->Message.toStdString();
    EXPECT_EQ(r.Blobs[0].BlobLink, blobPath() + QStringLiteral("scan-1.pdf"));
    EXPECT_EQ(contentOf(r.Blobs[0].BlobLink), QByteArray("outside"));
    // The blob was added without a size; the 7 is the length of "outside" as found in the file.
    EXPECT_EQ(r.Blobs[0].BlobSize, 7);
    EXPECT_FALSE(QFileInfo::exists(outside));
    // This file already lies in the blob folder and no row names it, so it is taken over where it
    // is, neither copied nor removed.
    EXPECT_EQ(r.Blobs[1].BlobLink, inside);
    EXPECT_EQ(contentOf(inside), QByteArray("inside"));
    EXPECT_EQ(column(QStringLiteral("SELECT BLOBLINK FROM zq_queue WHERE ID = 'FILES' ORDER BY SUBID")),
              QStringList({QStringLiteral("scan-1.pdf"), QStringLiteral("kept.pdf")}));
}

TEST_P(QueueStore, TableBlobsAboveFiveMebibytesAreStoredCompressed)
{
    struct Case
    {
        qsizetype size;
        bool compressed;
    };
    // 5242880 is 5 times 1024 times 1024. Exactly that size is still stored plain, and one byte
    // more is compressed.
    for (const Case c : {Case{5242880, false}, Case{5242881, true}}) {
        SCOPED_TRACE(c.size);
        TDocumentQueueRecord r = document(QByteArray("BIG" + QByteArray::number(c.size)).constData(), 0);
        // A block of 1000 bytes is repeated and cut to size, which leaves data that compresses
        // well. For 5242880 that is 5243 blocks, or 5243000 bytes, before the cut.
        const QByteArray data = randomBytes(c.size, 7).left(1000).repeated(c.size / 1000 + 1).left(c.size);
        SetQueueBlob(r, QString(), QStringLiteral("big.bin"), data, QString(), QStringLiteral(".bin"), false,
                     QString(), QString(), QByteArray(), -1, -1, zqCM_None);
        ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")))
            << m_store->Message.toStdString();
        TDocumentQueueRecord back;
        ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, true));
        ASSERT_EQ(back.Blobs.size(), 1);
        EXPECT_EQ(back.Blobs[0].Compressed, c.compressed);
        // BlobSize is the size of the original content even when the stored bytes are fewer.
        EXPECT_EQ(back.Blobs[0].BlobSize, c.size);
        // The reader hands compressed data out as it is stored. A caller has to look at Compressed
        // and unpack the data itself.
        EXPECT_TRUE((c.compressed ? TzqStrings::DecompressString(back.Blobs[0].BlobData)
                                  : back.Blobs[0].BlobData) == data);
    }
}

TEST_P(QueueStore, ModifyStoresBuffersAndKeyHashOfTheEditedFields)
{
    TDocumentQueueRecord r = document("EDIT");
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    // The create filled in this hash. It is copied now because the modify works on the same
    // record.
    const TIdType oldHash = r.KeyHash;
    // The caller edits a field and leaves the buffer of the old values in the record.
    r.MetaData[0].Value = QStringLiteral("4712");
    // The text and the variant form of the value are changed together, so the field is consistent
    // whichever of them is read.
    r.MetaData[0].VarValue = Variant(QStringLiteral("4712"));
    r.Priority = 9;
    ASSERT_TRUE(m_store->ModifyQueueRecord(r, QStringLiteral("editor"))) << m_store->Message.toStdString();
    TDocumentQueueRecord back;
    ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, false));
    // The stored value is the edited one: the fields win over the older buffer in the record, and
    // the hash follows them.
    EXPECT_EQ(back.MetaData.value(0).Value, QStringLiteral("4712"));
    EXPECT_EQ(back.KeyHash, GetMetaDataKeyHash(back.MetaData));
    EXPECT_NE(back.KeyHash, oldHash);
    EXPECT_EQ(back.Priority, 9);
    EXPECT_TRUE(back.ProcessLog.contains(QStringLiteral("document modified (editor)")));
    // Modifying touches the document's data; its three blobs are still there.
    EXPECT_EQ(back.Blobs.size(), 3);

    TDocumentQueueRecord none;
    // An empty id is refused with a bare message. An id that is not in the database gives a
    // message wrapped in the name of the operation.
    EXPECT_FALSE(m_store->ModifyQueueRecord(none, QStringLiteral("editor")));
    EXPECT_EQ(m_store->Message, QStringLiteral("empty record id detected"));
    none.Id = TIdType("UNKNOWN");
    EXPECT_FALSE(m_store->ModifyQueueRecord(none, QStringLiteral("editor")));
    EXPECT_EQ(m_store->Message,
              QStringLiteral("error modifying queue record (record with id UNKNOWN not found in database!)"));
}

TEST_P(QueueStore, ExistenceAndScriptBufferAddressWholeDocuments)
{
    TDocumentQueueRecord r = document("SCRIPTED");
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    EXPECT_TRUE(m_store->QueueRecordExists("SCRIPTED"));
    EXPECT_FALSE(m_store->QueueRecordExists("OTHER"));
    // The text contains quotes, which must reach the database unchanged and not end the SQL
    // string.
    ASSERT_TRUE(m_store->SetScriptBuffer("SCRIPTED", QStringLiteral("x := 'y';")));
    // The script is written to each of the document's three rows, not just to the first.
    EXPECT_EQ(column(QStringLiteral("SELECT SCRIPTBUFFER FROM zq_queue WHERE ID = 'SCRIPTED'")),
              QStringList(3, QStringLiteral("x := 'y';")));
}

TEST_P(QueueStore, UnknownIdIsNotFoundWithoutAConnectionCheck)
{
    TDocumentQueueRecord back;
    EXPECT_FALSE(m_store->GetQueueRecord(back, TIdType("NOPE"), -1, false));
    // A missing document gives false and this plain message, without the wrapping that failed
    // creates and modifications use.
    EXPECT_EQ(m_store->Message, QStringLiteral("queue item with id NOPE not found!"));
}

TEST_P(QueueStore, StoredLinksNeverLeadOutOfTheBlobFolder)
{
    TDocumentQueueRecord r = document("LINKED", 1);
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    // The value is put into the row by hand to stand for a link with folder parts, whatever wrote
    // it.
    exec(QStringLiteral("UPDATE zq_queue SET BLOBLINK = '../../etc/passwd' WHERE ID = 'LINKED'"));
    TDocumentQueueRecord back;
    ASSERT_TRUE(m_store->GetQueueRecord(back, r.Id, -1, false));
    ASSERT_EQ(back.Blobs.size(), 1);
    // Of the stored link just the last part is kept and placed in the blob folder. The contents
    // are not asked for, so no such file has to exist.
    EXPECT_EQ(back.Blobs[0].BlobLink, blobPath() + QStringLiteral("passwd"));
}

TEST_P(QueueStore, CreateLogsTheProcessUserAndKeepsTheClaimedOne)
{
    TDocumentQueueRecord r = document("LOGGED", 1);
    ASSERT_TRUE(m_store->CreateQueueRecord(r, zqBD_Database, zqTM_Copy, QStringLiteral("t")));
    const QList<QStringList> created = rows(
        QStringLiteral("SELECT USERNAME, LOGTEXT FROM zq_log WHERE DOCID = 'LOGGED' AND LOGTYPE = 'create'"));
    ASSERT_EQ(created.size(), 1);
    // The user column holds the account the process runs under, in lower case. The name claimed by
    // the record appears in the log text alone, so the two can be told apart.
    EXPECT_EQ(created[0][0], TzqTools::GetUserNameEx(8).toLower());
    EXPECT_EQ(created[0][1], QStringLiteral("document created in processing queue (user claimed user)"));
    // Ordered by LOGID, the entry for the create comes after those for fields, blob and subject.
    EXPECT_EQ(column(QStringLiteral("SELECT LOGTYPE FROM zq_log WHERE DOCID = 'LOGGED' ORDER BY LOGID")),
              QStringList({QStringLiteral("meta"), QStringLiteral("blob"), QStringLiteral("subject"),
                           QStringLiteral("create")}));
}

TEST_P(QueueStore, IntactConnectionCheckKeepsTheMessage)
{
    // A marker text: a check that cleared or replaced Message on success would wipe out an earlier
    // error before the caller could read it.
    m_store->Message = QStringLiteral("kept");
    EXPECT_TRUE(m_store->IsConnected());
    EXPECT_TRUE(m_store->CheckADOConnection());
    EXPECT_EQ(m_store->Message, QStringLiteral("kept"));
}

// Runs each test above once per database that allDbBackends returns, with dbBackendName supplying
// the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Backends, QueueStore, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq
