// The local queue server's own schedule: export runs hand on what clients left marked for export,
// and the applications' hot folders are imported, without any client's request; a server asked
// to stop ends its run first.
#include "QueueServerFixture.h"

#include "queue/zqQueueManager.h"
#include "support/DataLink.h"
#include "system/zqFiles.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <functional>

namespace zq {
namespace {

class QueueServerSchedule : public test::QueueServerTest
{
protected:
    void SetUp() override
    {
        QueueServerTest::SetUp();
        if (HasFatalFailure())
            return;
        prepare(DbBackend::SQLite, QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        // The processing queue the server exports into: this database, its blobs in a folder of
        // the test's.
        const QString sys = m_dir.file(QStringLiteral("talvo")) + u'/';
        test::writeDataLink(sys, m_cs);
        createQueueTables();
        m_pqBlobs = m_dir.file(QStringLiteral("pq"));
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo brask daemon/Basics"),
                              QStringLiteral("BlobPath"), rtl::Variant(m_pqBlobs + u'/'));
        m_hot = m_dir.file(QStringLiteral("hot")) + u'/';
        QDir().mkpath(m_hot);
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Orders"),
                              QStringLiteral("HotFolderPath"), rtl::Variant(m_hot + QStringLiteral("*.xml")));
    }

    void startScheduled()
    {
        m_server = startServer({QStringLiteral("--export-interval"), QStringLiteral("1"),
                                QStringLiteral("--hotfolder-interval"), QStringLiteral("1")});
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    }

    // Polls until the condition holds, with a deadline that a loaded machine does not reach.
    static bool eventually(const std::function<bool()> &condition)
    {
        const QDeadlineTimer deadline(std::chrono::minutes(2));
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    qint32 count(const QString &sql) { return scalar(sql).toInt(); }

    // A document XML file of one page in the hot folder, under its final name only once whole.
    void dropDocument(const QString &name, const QString &number)
    {
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        SetQueueMetaField(r, QStringLiteral("Number"), QStringLiteral("Number"), rtl::Variant(number),
                          rtl::varString, false, 100, {}, 0);
        TzqBlob b;
        b.Extension = QStringLiteral(".pdf");
        b.BlobData = QByteArrayLiteral("%PDF-hot ") + number.toLatin1();
        b.BlobSize = b.BlobData.size();
        r.Blobs << b;
        TzqQueueTools tools;
        QString part = m_hot + name + QStringLiteral(".part");
        ASSERT_TRUE(tools.SaveDocumentXML(part, false, r, true)) << tools.Message.toStdString();
        ASSERT_TRUE(QFile::rename(part, m_hot + name + QStringLiteral(".xml")));
    }

    QString m_pqBlobs;
    QString m_hot;
};

TEST_F(QueueServerSchedule, ATackLeftMarkedForExportIsWrittenByTheNextScheduledRun)
{
    // The processing queue's blob folder cannot be written: a file stands where it belongs.
    ASSERT_TRUE(TzqFiles::SaveStringToFile(m_pqBlobs, "in the way", false, false, {}));
    startScheduled();
    if (HasFatalFailure())
        return;

    TzqYonxManager store(m_cs);
    TDocumentQueueRecord r;
    InitQueueRecord(r);
    r.State = zqQS_Idle;
    TzqBlob page;
    page.Extension = QStringLiteral(".pdf");
    page.BlobName = QStringLiteral("page");
    page.BlobData = "%PDF-1 page";
    r.Blobs << page;
    ASSERT_TRUE(store.CreateQueueRecord(r, test::kInvoices, false, zqTM_Copy, QStringLiteral("alice")))
        << store.Message.text().toStdString();
    const QString id = r.Id.toString();
    store.TagQueueRecordsForExport(test::kInvoices, QStringLiteral("alice"), QStringList{id});

    // A scheduled run fails it and leaves it marked.
    ASSERT_TRUE(eventually([&] { return m_server->logText().contains(QStringLiteral("tack ") + id); }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + id + u'\''),
              QStringLiteral("EXPORT"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_queue WHERE ID = '") + id + u'\''), 0);

    // Once the folder can be written, a later run hands it on: no client asks for it.
    ASSERT_TRUE(QFile::remove(m_pqBlobs));
    EXPECT_TRUE(eventually([&] {
        return count(QStringLiteral(
                         "SELECT COUNT(*) FROM zq_queue WHERE SUBID = 0 AND STATE = 'IDLE' AND ID = '") +
                     id + u'\'') == 1;
    }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE ID = '") + id + u'\''), 0);
}

TEST_F(QueueServerSchedule, HotFolderDocumentsBecomeTacksAndAStoppedServerEndsItsRunFirst)
{
    startScheduled();
    if (HasFatalFailure())
        return;
    const QString ordersTacks =
        QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks WHERE QUEUEID = '") + test::kOrdersQueueId + u'\'';
    dropDocument(QStringLiteral("first"), QStringLiteral("1"));
    ASSERT_TRUE(eventually([&] { return !QFile::exists(m_hot + QStringLiteral("first.xml")); }));
    EXPECT_EQ(count(ordersTacks), 1);

    // A server asked to stop while it imports ends the import it is in: every document is a tack
    // once or still waits in the folder, and the next server takes the rest.
    constexpr int kDocuments = 40;
    for (int i = 0; i < kDocuments; ++i)
        dropDocument(QStringLiteral("doc%1").arg(i, 2, 10, QLatin1Char('0')), QString::number(100 + i));
    ASSERT_TRUE(eventually([&] { return count(ordersTacks) > 1; }));
    EXPECT_TRUE(m_server->stop()) << m_server->logText().toStdString();
    const auto waiting = [&] { return QDir(m_hot).entryList({QStringLiteral("*.xml")}, QDir::Files).size(); };
    EXPECT_EQ(count(ordersTacks) - 1 + waiting(), kDocuments);
    startScheduled();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(eventually([&] { return waiting() == 0; }));
    EXPECT_EQ(count(ordersTacks), kDocuments + 1);
}

} // namespace
} // namespace zq
