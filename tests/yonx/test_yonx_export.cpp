// Export processing of the queue-server store into the processing queue, and moves between
// work queues; a run stopped by a killed process hands every good tack over exactly once.
#include "YonxStoreFixture.h"

#include "platform/db/Database.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "support/DataLink.h"
#include "system/zqConfigTools.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Builds the request text that TagQueueRecordsForExport takes. Each id goes in under the same key,
// TId, so a request for three tacks carries three TId entries. The ids are passed on unchecked,
// which lets a test put in text that is no id at all.
QByteArray exportRequest(const QStringList &ids)
{
    TzqConfigTools c;
    for (const QString &id : ids)
        TzqConfigTools::AddConfigParam(c.ConfigList, QStringLiteral("TId"), Variant(id), false);
    return c.BuiltConfigString(QStringLiteral("zqYonxExport"), false, false, false);
}

// Puts the store's tables and those of the processing queue into one database, m_cs, so a test can
// compare both sides of a handover with plain SQL. Tacks come either from makeTack, which goes
// through the store, or from exportTacks, which writes rows directly.
class YonxExport : public YonxStoreTest
{
protected:
    void SetUp() override
    {
        YonxStoreTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone. Without
        // this check the lines below would go on with a fixture that was not set up.
        if (HasFatalFailure() || IsSkipped())
            return;
        db::Connection c(m_cs);
        c.Open();
        TzqQueueManager::CreateTables(c);
        test::writeDataLink(m_sys, m_cs);
        m_pqBlobs = m_dir.file(QStringLiteral("pq")) + u'/';
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo brask daemon/Basics"),
                              QStringLiteral("BlobPath"), Variant(m_pqBlobs));
    }
    qint32 count(const QString &sql) { return scalar(sql).toInt(); }
    // Path of a page file in the store: one folder per queue id, the file named by the blob id.
    // The parts are joined as they are, so m_blobs must end in a slash and the extension must
    // bring its own dot.
    QString blobFileOf(const QString &queueId, const QString &blobId, const QString &extension) const
    {
        return m_blobs + queueId + u'/' + blobId + extension;
    }
    // Tacks written straight into the tables (one page file each, in state EXPORT), spread over
    // stacks of `perStack`; the tacks whose index is in `broken` lack their page file.
    QStringList exportTacks(const QString &queueId, int n, int perStack, const QSet<int> &broken)
    {
        db::Connection c(m_cs);
        c.Open();
        // One transaction spans all rows, so 1000 tacks make 2000 inserts but a single commit. The
        // page files are written inside the loop, so they are already on disk when the rows become
        // visible to other connections.
        c.BeginTrans();
        QDir().mkpath(m_blobs + queueId);
        QStringList ids;
        const QString now = QStringLiteral("20261214120000000");
        for (int i = 0; i < n; ++i) {
            const QString id = TzqTools::CreateId().toString();
            const QString blob = TzqTools::CreateId().toString();
            // Integer division fills the stacks in index order: with perStack 100, tack 250 lands
            // in STACK0002. The number is padded with zeros to four digits.
            const QString stack = QStringLiteral("STACK%1").arg(i / perStack, 4, 10, QLatin1Char('0'));
            c.Execute(
                QStringLiteral("INSERT INTO zq_yonx_tacks (ID,QUEUEID,STACKID,STATE,KEYHASH,CREATIONDATE,"
                               "CHANGEDATE,PRIORITY,USERNAME,CLIENT,SUBJECT) VALUES (?,?,?,'EXPORT','',?,?,0,"
                               "'anna','pc1',?)"),
                {Variant(id), Variant(queueId), Variant(stack), Variant(now), Variant(now),
                 Variant(QStringLiteral("tack ") + QString::number(i))});
            // The queue and stack ids are stored again in the blob row and must match those of the
            // tack row above. With one page per tack, SORTID is 0 throughout.
            c.Execute(QStringLiteral(
                          "INSERT INTO zq_yonx_blobs (ID,SORTID,TACKID,QUEUEID,STACKID,STATE,CREATIONDATE,"
                          "USERNAME,EXTENSION,MIMETYPE,BLOBNAME,BLOBSIZE,PAGECOUNT,COMPRESSED) VALUES "
                          "(?,0,?,?,?,'EXPORT',?,'anna','.pdf','application/pdf','page',4,1,'0')"),
                      {Variant(blob), Variant(id), Variant(queueId), Variant(stack), Variant(now)});
            // A broken tack still gets its blob row, so the export expects a page and fails on the
            // missing file, not on a tack without pages.
            if (!broken.contains(i)) {
                // The index is part of the content, "%PDF7" for tack 7. EXPECT is used because the
                // ASSERT macros need a function returning void, and this one returns the ids.
                EXPECT_TRUE(TzqFiles::SaveStringToFile(blobFileOf(queueId, blob, QStringLiteral(".pdf")),
                                                       QByteArray("%PDF") + QByteArray::number(i), false,
                                                       false, {}));
            }
            // Ids are collected in creation order, so ids[i] is the tack with index i, the same
            // index that `broken` uses.
            ids << id;
        }
        c.CommitTrans();
        return ids;
    }

    // Runs an export in a process of its own that kills itself at the after-th call of step.
    void runKilledExport(const QString &step, int after)
    {
        QProcess child;
        // The child gets a copy of this process's environment plus three variables.
        // YonxExportChild reads them back as connection string, step name and call count, and
        // works on the same database as the calling test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZQ_EXPORT_CHILD_CS"), m_cs);
        env.insert(QStringLiteral("ZQ_EXPORT_CHILD_STEP"), step);
        env.insert(QStringLiteral("ZQ_EXPORT_CHILD_AFTER"), QString::number(after));
        // The child runs its one case whatever share of the cases this process runs.
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        child.setProcessEnvironment(env);
        // The child is this same test program, limited to one case by the filter. The name must
        // stay equal to that of the test further down; if it matched nothing, the child would end
        // normally and the check for a crash exit would fail.
        child.start(os::RunningProgramPath(),
                    {QStringLiteral("--gtest_filter=YonxExportChild.RunsOneExportAndIsKilled"),
                     QStringLiteral("--gtest_brief=1")});
        // Waits up to ten minutes. A failed ASSERT leaves this helper only; the calling test goes
        // on.
        ASSERT_TRUE(child.waitForFinished(600000));
        // Death by signal is reported as CrashExit. A normal exit means the step was not reached
        // `after` times, so the state the caller wants to examine never came about; the child's
        // output is then printed to show why.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit)
            << child.readAllStandardOutput().toStdString() << child.readAllStandardError().toStdString();
    }

    QString m_pqBlobs;
};

// Follows tacks from the request to the finished document: marking, export, the rows in zq_queue,
// and the removal of rows and page files from the store.
TEST_P(YonxExport, ExportedTacksBecomeDocumentsOfTheProcessingQueue)
{
    auto s = store();
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna")).Id.toString();
    const QString other = makeTack(*s, QStringLiteral("/DOVRA/Orders"), QStringLiteral("anna")).Id.toString();
    // Only tacks of the request's queue are marked; ids are values, never statement text.
    s->TagQueueRecordsForExport(QStringLiteral("/DOVRA/Invoices"), QStringLiteral("exporter"),
                                exportRequest(ids + QStringList{other, QStringLiteral("x' OR '1'='1")}));
    // Five ids were asked for and three are marked. The tack in Orders belongs to another queue,
    // and the text with quotes matches no id.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE STATE = 'EXPORT'")), 3);
    // After the marking, all tacks of one request share a single stack id.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(DISTINCT STACKID) FROM zq_yonx_tacks WHERE STATE = 'EXPORT'")), 1);
    // Marking replaces the tack's user, anna, with the one who asked for the export. The same name
    // must later appear on the document in zq_queue.
    EXPECT_EQ(scalar(QStringLiteral("SELECT USERNAME FROM zq_yonx_tacks WHERE ID = '") + ids[0] + u'\''),
              QStringLiteral("exporter"));
    EXPECT_EQ(s->ExportRecordsAvailable(), 3);
    // An unknown queue name is an error, not a request that marks nothing.
    EXPECT_THROW(
        s->TagQueueRecordsForExport(QStringLiteral("/DOVRA/Nope"), QStringLiteral("x"), exportRequest(ids)),
        Exception);

    // The page file paths have to be read before the export, because the blob rows that lead to
    // them are gone afterwards. Three tacks with two pages each give the six files.
    QStringList files;
    for (const QString &id : ids) {
        TDocumentQueueRecord r;
        s->GetQueueRecord(r, TIdType(id), true, false, false);
        for (const TzqBlob &b : std::as_const(r.Blobs))
            files << b.BlobLink;
    }
    ASSERT_EQ(files.size(), 6);
    EXPECT_EQ(s->ProcessExportRecords(), 3);
    // SUBID 0 marks one row per document, so this counts documents, while the next check counts
    // all rows: 3 documents with 2 page files each make 6.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE'")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue")), 6) << "one row per page file";
    EXPECT_EQ(scalar(QStringLiteral("SELECT ORIGIN FROM zq_queue WHERE ID = '") + ids[0] +
                     QStringLiteral("' AND SUBID = 0")),
              QStringLiteral("/ZQYONX/DOVRA/Invoices"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT USERNAME FROM zq_queue WHERE ID = '") + ids[0] +
                     QStringLiteral("' AND SUBID = 0")),
              QStringLiteral("exporter"));
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE QUEUEID = '") + kInvoicesId + u'\''),
        0);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE QUEUEID = '") + kInvoicesId + u'\''),
        0);
    for (const QString &f : files)
        EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    // The Orders tack was named in the request but never marked, so the run must leave it in the
    // store.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE ID = '") + other + u'\''), 1);
    EXPECT_EQ(s->ProcessExportRecords(), 0) << "nothing twice";
}

// A failing tack stays marked for export and the next run writes it again: a fault that passes
// (here a page file that is back) costs nothing. Only a tack that fails the same way on every run
// for long is set aside.
TEST_P(YonxExport, AFailingTackWaitsForTheNextRunAndIsSetAsideOnlyWhenItKeepsFailing)
{
    auto s = store();
    // With no minimum time, the number of failed runs alone decides when a tack is set aside. This
    // makes the third failure below the deciding one without any waiting.
    s->ExportRetries = 3;
    s->ExportRetrySeconds = 0;
    // Tacks 0 and 1 form the first stack, 2 and 3 the second, so each stack holds one good and one
    // broken tack. The two good ones must go through although their neighbours fail.
    const QStringList ids = exportTacks(kInvoicesId, 4, 2, {1, 2});
    const auto stateOf = [&](int i) {
        return scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + ids[i] + u'\'');
    };
    QList<std::pair<QString, QString>> failed;
    // The result counts the tacks handed over. Those that failed are returned in the list instead,
    // as pairs of tack id and reason.
    EXPECT_EQ(s->ProcessExportRecords(failed), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE'")), 2);
    EXPECT_EQ(stateOf(1), QStringLiteral("EXPORT"));
    EXPECT_EQ(stateOf(2), QStringLiteral("EXPORT"));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0].first, ids[1]);
    EXPECT_TRUE(failed[0].second.contains(QStringLiteral("not found"))) << failed[0].second.toStdString();
    EXPECT_TRUE(failed[0].second.contains(QStringLiteral("next run"))) << failed[0].second.toStdString();
    // A failed tack must not leave a partial document behind in the processing queue.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = '") + ids[1] + u'\''), 0);

    // The page file is named by the blob id, which exportTacks does not return. Each of its tacks
    // has a single blob, so the query yields exactly one value.
    const QString blob =
        scalar(QStringLiteral("SELECT ID FROM zq_yonx_blobs WHERE TACKID = '") + ids[1] + u'\'');
    ASSERT_TRUE(TzqFiles::SaveStringToFile(blobFileOf(kInvoicesId, blob, QStringLiteral(".pdf")), "%PDF1",
                                           false, false, {}));
    failed.clear();
    // Tack 1 has its file back and goes through. Tack 2 fails for the second time, one short of
    // the limit of 3, and stays marked.
    EXPECT_EQ(s->ProcessExportRecords(failed), 1);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE' AND ID = '") +
              ids[1] + u'\''),
        1);
    EXPECT_EQ(stateOf(2), QStringLiteral("EXPORT"));

    // The third run in a row that fails it the same way sets it aside, with its reason.
    failed.clear();
    EXPECT_EQ(s->ProcessExportRecords(failed), 0);
    EXPECT_EQ(stateOf(2), QStringLiteral("ERROR"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].second.contains(QStringLiteral("set aside"))) << failed[0].second.toStdString();
    failed.clear();
    EXPECT_EQ(s->ProcessExportRecords(failed), 0);
    EXPECT_TRUE(failed.isEmpty()) << "a tack set aside is not tried again";

    // Within the time the bound also asks for, a tack that keeps failing stays marked.
    s->ExportRetries = 1;
    // Now the count is reached at once but the time is not: two failures moments apart exceed one
    // retry, yet lie far within 3600 seconds. Both bounds must be met before a tack is set aside.
    s->ExportRetrySeconds = 3600;
    const QString late = exportTacks(kOrdersId, 1, 1, {0}).first();
    EXPECT_EQ(s->ProcessExportRecords(failed), 0);
    EXPECT_EQ(s->ProcessExportRecords(failed), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + late + u'\''),
              QStringLiteral("EXPORT"));
}

// A tack whose stack id is empty (or blank) ends ready for processing like every other, and a
// run stopped before its release is redone without a second document.
TEST_P(YonxExport, ATackWithoutAStackIdEndsReadyForProcessing)
{
    auto s = store();
    // One tack per stack, so the first two can lose their stack ids separately, one to an empty
    // text and one to a blank, while the third keeps STACK0002 for comparison.
    const QStringList ids = exportTacks(kInvoicesId, 3, 1, {});
    {
        db::Connection c(m_cs);
        c.Open();
        c.Execute(QStringLiteral("UPDATE zq_yonx_tacks SET STACKID = '' WHERE ID = '") + ids[0] + u'\'');
        c.Execute(QStringLiteral("UPDATE zq_yonx_tacks SET STACKID = ' ' WHERE ID = '") + ids[1] + u'\'');
    }
    int released = 0;
    // The counter lives outside the hook and is shared by both runs: the first "release" step
    // throws, later ones pass. The exception leaves ProcessExportRecords, so it ends the whole run
    // instead of counting as the failure of one tack.
    s->ExportStepHook = [&](const QString &step) {
        if (step == QStringLiteral("release") && released++ == 0)
            throw Exception(QStringLiteral("stopped before the release"));
    };
    EXPECT_THROW(s->ProcessExportRecords(), Exception);
    // Documents are first written in state IMPORT and become IDLE with the release. Stopped
    // between the two, all three exist but none is ready for processing.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IMPORT'")), 3);
    // The second run reports all three again, though their documents were already there. The count
    // of rows with SUBID 0 below shows that none was added a second time.
    EXPECT_EQ(s->ProcessExportRecords(), 3);
    for (const QString &id : ids)
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT STATE FROM zq_queue WHERE SUBID = 0 AND ID = '") + id + u'\''),
            QStringLiteral("IDLE"))
            << id.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), 0);
}

TEST_P(YonxExport, MovesFollowIndexValuesOnlyToQueuesThatExist)
{
    addQueue(QStringLiteral("DOVRA/Acme"), QStringLiteral("77777777777777777777777777777777"));
    // %Vendor in the destination is filled from the tack's index value. The tack is expected in
    // DOVRA/Acme, so the queue must exist under that very name before the run.
    addQueue(QStringLiteral("DOVRA/Mover"), QStringLiteral("88888888888888888888888888888888"),
             {{QStringLiteral("QueueTask"), Variant(QStringLiteral("MOVE"))},
              {QStringLiteral("DestinationQueue"), Variant(QStringLiteral("/DOVRA/%Vendor"))},
              {QStringLiteral("CheckApplicationAccess"), Variant(false)}});
    addQueue(QStringLiteral("DOVRA/Lost"), QStringLiteral("99999999999999999999999999999999"),
             {{QStringLiteral("QueueTask"), Variant(QStringLiteral("MOVE"))},
              {QStringLiteral("DestinationQueue"), Variant(QStringLiteral("/../../%Number"))}});
    auto s = store();
    const TDocumentQueueRecord moved = makeTack(*s, QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"));
    const TDocumentQueueRecord lost = makeTack(*s, QStringLiteral("/DOVRA/Lost"), QStringLiteral("ben"));
    s->TagQueueRecordsForExport(QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"),
                                exportRequest({moved.Id.toString()}));
    s->TagQueueRecordsForExport(QStringLiteral("/DOVRA/Lost"), QStringLiteral("ben"),
                                exportRequest({lost.Id.toString()}));
    // Reads the page paths before the move, so that the old files can be checked for removal and
    // the new ones for their place.
    TDocumentQueueRecord before;
    s->GetQueueRecord(before, moved.Id, true, false, false);
    ASSERT_EQ(before.Blobs.size(), 2);

    // Both tacks count as processed, although only one changes its queue. The result alone does
    // not tell whether a move took place.
    EXPECT_EQ(s->ProcessExportRecords(), 2);
    const QString where = QStringLiteral(" FROM zq_yonx_tacks WHERE ID = '") + moved.Id.toString() + u'\'';
    EXPECT_EQ(scalar(QStringLiteral("SELECT QUEUEID") + where),
              QStringLiteral("77777777777777777777777777777777"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE") + where), QStringLiteral("IDLE"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT USERNAME") + where), QStringLiteral("anna"))
        << "no destination user";
    TDocumentQueueRecord after;
    s->GetQueueRecord(after, moved.Id, true, false, false);
    ASSERT_EQ(after.Blobs.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // A move takes the page files along: they leave the old queue's folder and lie in the one
        // named by the id of the destination queue.
        EXPECT_FALSE(QFile::exists(before.Blobs[i].BlobLink));
        EXPECT_TRUE(QFile::exists(after.Blobs[i].BlobLink)) << after.Blobs[i].BlobLink.toStdString();
        EXPECT_TRUE(after.Blobs[i].BlobLink.startsWith(m_blobs +
                                                       QStringLiteral("77777777777777777777777777777777/")));
    }
    // An index value naming no queue leaves the tack where it is, out of the export state.
    const QString lostWhere = QStringLiteral(" FROM zq_yonx_tacks WHERE ID = '") + lost.Id.toString() + u'\'';
    EXPECT_EQ(scalar(QStringLiteral("SELECT QUEUEID") + lostWhere),
              QStringLiteral("99999999999999999999999999999999"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE") + lostWhere), QStringLiteral("IDLE"));
}

// A run killed after it copied a tack's pages into the destination and before it stored the move
// leaves the copies behind: the next run takes them and moves the tack. A file of other bytes at
// a page's place in the destination is never overwritten: that tack stays where it is.
TEST_P(YonxExport, AMoveTakesTheCopiesAKilledMoveLeftAndNeverOverwritesOtherFiles)
{
    const QString target = QStringLiteral("77777777777777777777777777777777");
    addQueue(QStringLiteral("DOVRA/Target"), target);
    addQueue(QStringLiteral("DOVRA/Mover"), QStringLiteral("88888888888888888888888888888888"),
             {{QStringLiteral("QueueTask"), Variant(QStringLiteral("MOVE"))},
              {QStringLiteral("DestinationQueue"), Variant(QStringLiteral("/DOVRA/Target"))}});
    auto s = store();
    // A file that cannot be opened reads as empty. The contents expected below are never empty, so
    // a missing file fails the comparison.
    const auto bytesOf = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const TDocumentQueueRecord left = makeTack(*s, QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"));
    const TDocumentQueueRecord blocked = makeTack(*s, QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"));
    TDocumentQueueRecord leftBefore;
    TDocumentQueueRecord blockedBefore;
    s->GetQueueRecord(leftBefore, left.Id, true, false, false);
    s->GetQueueRecord(blockedBefore, blocked.Id, true, false, false);
    ASSERT_EQ(leftBefore.Blobs.size(), 2);
    ASSERT_FALSE(blockedBefore.Blobs.isEmpty());
    const QString targetFolder = m_blobs + target + u'/';
    QDir().mkpath(targetFolder);
    // Recreates what the killed run left: both pages already in the destination under their own
    // file names, the originals still in place, and the rows still pointing to the old queue.
    for (const TzqBlob &b : std::as_const(leftBefore.Blobs))
        ASSERT_TRUE(QFile::copy(b.BlobLink, targetFolder + QFileInfo(b.BlobLink).fileName()));
    // Takes the place of the blocked tack's first page. Its other pages have no obstacle, so the
    // checks at the end also show that a tack is not moved in part.
    const QString foreign = targetFolder + QFileInfo(blockedBefore.Blobs.at(0).BlobLink).fileName();
    ASSERT_TRUE(TzqFiles::SaveStringToFile(foreign, QByteArray("other bytes"), false, false, {}));
    s->TagQueueRecordsForExport(QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"),
                                exportRequest({left.Id.toString(), blocked.Id.toString()}));

    QList<std::pair<QString, QString>> failed;
    s->ProcessExportRecords(failed);
    // The column name is joined into the statement as text, so pass fixed names only.
    const auto column = [&](const char *name, const TIdType &id) {
        return scalar(QStringLiteral("SELECT ") + QLatin1String(name) +
                      QStringLiteral(" FROM zq_yonx_tacks WHERE ID = '") + id.toString() + u'\'');
    };
    EXPECT_EQ(column("QUEUEID", left.Id), target);
    EXPECT_EQ(column("STATE", left.Id), QStringLiteral("IDLE"));
    TDocumentQueueRecord leftAfter;
    s->GetQueueRecord(leftAfter, left.Id, true, false, false);
    ASSERT_EQ(leftAfter.Blobs.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(QFile::exists(leftBefore.Blobs[i].BlobLink));
        EXPECT_TRUE(leftAfter.Blobs[i].BlobLink.startsWith(targetFolder));
        EXPECT_EQ(bytesOf(leftAfter.Blobs[i].BlobLink), QByteArray("%PDF-page-") + QByteArray::number(i));
    }

    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).first, blocked.Id.toString());
    EXPECT_EQ(column("QUEUEID", blocked.Id), QStringLiteral("88888888888888888888888888888888"));
    // The blocked tack stays marked for export, unlike one whose destination does not exist, which
    // goes back to IDLE.
    EXPECT_EQ(column("STATE", blocked.Id), QStringLiteral("EXPORT"));
    EXPECT_EQ(bytesOf(foreign), QByteArray("other bytes"));
    // All original pages must remain, not just the one whose place was taken.
    for (const TzqBlob &b : std::as_const(blockedBefore.Blobs))
        EXPECT_TRUE(QFile::exists(b.BlobLink)) << b.BlobLink.toStdString();
}

TEST_P(YonxExport, AMoveToAQueueInUseWaits)
{
    // A session token on the destination makes it count as in use, and the move has to wait.
    addQueue(QStringLiteral("DOVRA/Busy"), QStringLiteral("77777777777777777777777777777777"),
             {{QStringLiteral("SessionToken"), Variant(QStringLiteral("held"))}});
    addQueue(QStringLiteral("DOVRA/Mover"), QStringLiteral("88888888888888888888888888888888"),
             {{QStringLiteral("QueueTask"), Variant(QStringLiteral("MOVE"))},
              {QStringLiteral("DestinationQueue"), Variant(QStringLiteral("/DOVRA/Busy"))}});
    auto s = store();
    const TDocumentQueueRecord tack = makeTack(*s, QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"));
    s->TagQueueRecordsForExport(QStringLiteral("/DOVRA/Mover"), QStringLiteral("anna"),
                                exportRequest({tack.Id.toString()}));
    // The waiting tack is included in the result, yet it stays in state EXPORT, so a later run can
    // try again.
    EXPECT_EQ(s->ProcessExportRecords(), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + tack.Id.toString() + u'\''),
        QStringLiteral("EXPORT"));
}

// The run of a killed store: started by the test below as a process of its own.
TEST(YonxExportChild, RunsOneExportAndIsKilled)
{
    const QByteArray cs = qgetenv("ZQ_EXPORT_CHILD_CS");
    // The variable is set by runKilledExport alone, so in an ordinary run of the test program this
    // case is skipped.
    if (cs.isEmpty())
        GTEST_SKIP() << "only as the process of a kill test";
    const QString killAt = QString::fromUtf8(qgetenv("ZQ_EXPORT_CHILD_STEP"));
    const int after = qgetenv("ZQ_EXPORT_CHILD_AFTER").toInt();
    TzqYonxManager s(QString::fromUtf8(cs));
    int seen = 0;
    // Counts just the calls for the wanted step: 450 with "document written" stops at the 450th
    // such call. SIGKILL cannot be caught, so no destructor, rollback or cleanup of this process
    // runs. If the step does not come often enough, the export returns and the normal exit fails
    // the parent's check.
    s.ExportStepHook = [&](const QString &step) {
        if (step == killAt && ++seen >= after)
            std::raise(SIGKILL);
    };
    s.ProcessExportRecords();
}

TEST_P(YonxExport, AKilledRunAndItsRestartHandEveryGoodTackOverExactlyOnce)
{
    QSet<int> broken;
    // Gives 5, 105, 205 up to 905: ten broken tacks, one in each stack of 100.
    for (int i = 5; i < 1000; i += 100)
        broken << i;
    const QStringList ids = exportTacks(kInvoicesId, 1000, 100, broken);
    // The order matters: the first kill must leave written but unreleased documents for the second
    // run to take up. That run then gets as far as "released", the step after the release.
    const struct
    {
        const char *step;
        int after;
    } kills[] = {{"document written", 450}, {"released", 1}};
    for (const auto &kill : kills) {
        SCOPED_TRACE(kill.step);
        runKilledExport(QString::fromLatin1(kill.step), kill.after);
    }
    // The first run stopped with documents written but not released; the second released them
    // (one queue, so all at once) and was killed before it removed the page files. The tacks
    // without page files wait for the next run.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE'")), 990);
    // The 990 released tacks are out of the EXPORT state although the run died before it removed
    // their page files, so a restart does not hand them over again.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE STATE = 'EXPORT'")), 10);

    auto s = store();
    // Nothing new is handed over: the good tacks are done and the ten broken ones fail again.
    EXPECT_EQ(s->ProcessExportRecords(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0")), 990);
    // As many different ids as rows with SUBID 0 means that no tack became two documents.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(DISTINCT ID) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE'")),
        990);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), 10);
    for (int i : broken)
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = '") + ids[i] + u'\''), 0);
}

TEST_P(YonxExport, ARunKilledBeforeItsReleaseIsRedoneWithoutDuplicates)
{
    // Tacks 7 and 120 fall into the first and third of the four stacks, which leaves 198 good ones
    // out of 200.
    const QStringList ids = exportTacks(kInvoicesId, 200, 50, {7, 120});
    // "release" is the step before documents are made ready, in contrast to "released" after it,
    // so the child dies with everything written and nothing freed for processing.
    runKilledExport(QStringLiteral("release"), 1);
    // Every good tack was written, none released, all still waiting in the store.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IMPORT'")),
              198);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE STATE = 'EXPORT'")), 200);

    auto s = store();
    // The restart releases all 198 and counts them as its own. The row count that follows stays at
    // 198, so documents already written were not written twice.
    EXPECT_EQ(s->ProcessExportRecords(), 198);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0")), 198);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE'")), 198);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = '") + ids[7] + u'\''), 0);
}

// The stores name every column they read: tables that gain columns through another connection
// while the stores read them change nothing of what they read.
TEST_P(YonxExport, ColumnsAddedByAnotherConnectionChangeNothingTheStoresRead)
{
    auto s = store();
    // These twenty are exported first to give the processing queue documents to read. The twenty
    // made in Orders afterwards stay in the store, so both sides are read while the tables change.
    const QStringList exported = exportTacks(kInvoicesId, 20, 5, {});
    QList<std::pair<QString, QString>> failed;
    ASSERT_EQ(s->ProcessExportRecords(failed), 20);
    const QStringList tacks = exportTacks(kOrdersId, 20, 5, {});
    std::atomic<int> added{0};
    // Declared after `added`, so it is destroyed first: leaving the test early asks the thread to
    // stop and joins it while the counter it refers to still exists.
    std::jthread other([&](std::stop_token stop) {
        db::Connection c(m_cs);
        for (int i = 0; i < 30 && !stop.stop_requested(); ++i)
            for (const char *table : {"zq_yonx_tacks", "zq_yonx_blobs", "zq_queue", "zq_training"}) {
                try {
                    // Opening is inside the try as well, because an exception that leaves a thread
                    // function ends the whole program.
                    c.Open();
                    // Each pass uses a new column name, EXTRA0 to EXTRA29, for all four tables. A
                    // refused change is not repeated; the next pass simply adds another column.
                    c.Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN EXTRA%2 VARCHAR(10)")
                                  .arg(QString::fromLatin1(table))
                                  .arg(i));
                    ++added;
                } catch (const Exception &e) {
                    // A table busy with the reads may refuse a change now and then: the next one goes.
                    std::fprintf(stderr, "column not added: %s\n", qPrintable(e.Message));
                }
            }
    });
    TzqQueueManager processing;
    // Three rounds over both sets give the reads more time to overlap with the changes. A tack or
    // document read with other than one blob would mean that an added column disturbed the
    // reading.
    for (int round = 0; round < 3; ++round) {
        for (const QString &id : tacks) {
            TDocumentQueueRecord tack;
            s->GetQueueRecord(tack, TIdType(id), true, true, false);
            EXPECT_EQ(tack.Blobs.size(), 1);
        }
        for (const QString &id : exported) {
            TDocumentQueueRecord document;
            EXPECT_TRUE(processing.GetQueueRecord(document, TIdType(id), -1, false))
                << processing.Message.toStdString();
            EXPECT_EQ(document.Blobs.size(), 1);
        }
    }
    // The stop request is seen between passes, so the thread still finishes the four tables of the
    // current one. Only after the join is the counter final.
    other.request_stop();
    other.join();
    // Without a single added column the reads above would have proved nothing.
    EXPECT_GT(added.load(), 0);
}

// Runs each TEST_P case once per database backend. YonxExportChild is a plain TEST and stays
// outside, which is why its name in the filter carries no backend suffix.
INSTANTIATE_TEST_SUITE_P(Backends, YonxExport, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq
