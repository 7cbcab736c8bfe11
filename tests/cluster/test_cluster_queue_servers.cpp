// Two local queue servers, each on its own node of the tests' three-node cluster, with clients of
// both at work on the same tacks.
#include "QueueServerFixture.h"

#include "platform/db/Database.h"
#include "queue/zqQueueManager.h"
#include "support/DataLink.h"
#include "support/GaleraCluster.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"

#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace zq {
namespace {

using test::DbBackend;

using zq::test::kInvoices;

class ClusterQueueServers : public test::QueueServerTest
{
protected:
    // Server 0 works on node 0, server 1 on node 1; each moves to the next node when its own is lost.
    void SetUp() override
    {
        QueueServerTest::SetUp();
        if (HasFatalFailure())
            return;
        m_cluster = test::GaleraCluster::instance();
        prepare(DbBackend::Cluster, QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        m_db = db::MapConnectionString(m_cs).databaseName;
        // The processing queue the servers export into, through the installation's data link.
        test::writeDataLink(m_dir.file(QStringLiteral("talvo")) + u'/',
                            m_cluster->clusterConnectionString(m_db, 0));
        createQueueTables();
        for (int node : {0, 1}) {
            m_servers.push_back(std::make_unique<test::QueueServerProcess>(
                m_cluster->clusterConnectionString(m_db, node), QStringList()));
            ASSERT_TRUE(m_servers.back()->ok()) << m_servers.back()->why().toStdString();
        }
        // Node 2 is never killed here: the checks read through it, waiting for what the others committed.
        m_check = std::make_unique<db::Connection>(m_cluster->connectionString(m_db, 2));
        m_check->Execute(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    }
    void TearDown() override
    {
        m_servers.clear();
        m_check.reset();
        QueueServerTest::TearDown();
    }

    std::unique_ptr<TzqYonxClientTools> session(int server)
    {
        return loggedOn(QStringLiteral("alice"), QStringLiteral("secret-a"),
                        m_servers.at(std::size_t(server)).get());
    }

    // A tack of one new loose blob, the blob stored through the server's own node (a client
    // uploads to the server it talks to); its id.
    static TIdType newTack(TzqYonxManager &store, TzqYonxClientTools &c, int number)
    {
        TzqBlobs blobs(1);
        blobs[0].Extension = QStringLiteral(".pdf");
        blobs[0].BlobName = QStringLiteral("scan");
        blobs[0].BlobData = "%PDF-" + QByteArray::number(number);
        blobs[0].BlobSize = blobs[0].BlobData.size();
        store.CreateBlobRecord(blobs, kInvoices, QStringLiteral("alice"), TIdType(), zqTM_Copy, zqQS_Idle,
                               false, QString());
        TDocumentQueueRecord r;
        InitQueueRecord(r);
        r.State = zqQS_Idle;
        TzqBlob b;
        b.BlobRefId = blobs[0].BlobRefId;
        b.Extension = QStringLiteral(".pdf");
        b.MimeType = QStringLiteral("application/pdf");
        b.BlobName = QStringLiteral("page");
        r.Blobs << b;
        TIdType id;
        c.CreateTack(kInvoices, r, QString(), false, id);
        return id;
    }

    int count(const QString &sql)
    {
        db::DataSet q(m_check.get());
        q.SetCommandText(sql);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    int rowsOf(const char *table, const QString &id)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID = '%2'%3")
                         .arg(QLatin1String(table), id,
                              QLatin1String(qstrcmp(table, "zq_queue") == 0 ? " AND SUBID = 0" : "")));
    }
    int documentsTwiceInTheQueue()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM (SELECT ID FROM zq_queue WHERE SUBID = 0 GROUP BY "
                                    "ID HAVING COUNT(*) > 1) d"));
    }

    test::GaleraCluster *m_cluster = nullptr;
    QString m_db;
    std::vector<std::unique_ptr<test::QueueServerProcess>> m_servers;
    std::unique_ptr<db::Connection> m_check;
};

TEST_F(ClusterQueueServers, EachTackGoesToOneSessionAndIsExportedOnceWhileTheOtherServerWorks)
{
    // Four sessions, two per server, race for the same tacks.
    std::vector<std::unique_ptr<TzqYonxClientTools>> sessions;
    for (int s = 0; s < 4; ++s)
        sessions.push_back(session(s % 2));
    ASSERT_FALSE(HasFailure());
    QStringList tacks;
    {
        TzqYonxManager store(m_cluster->clusterConnectionString(m_db, 0));
        for (int i = 0; i < 16; ++i)
            tacks << newTack(store, *sessions[0], i).toString();
    }
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), tacks.size());
    {
        // Node 1 has them too before its server is asked for them.
        db::Connection node1(m_cluster->connectionString(m_db, 1));
        node1.Execute(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
        node1.Execute(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks"));
    }

    // All four race to show each tack in turn: one gets it, the others are refused while it holds
    // it (it lets go only when it gets a later one, after the race for this one ended).
    std::mutex mutex;
    std::map<QString, QList<int>> holders;
    std::map<int, QString> otherFailures;
    std::vector<std::thread> racers;
    std::barrier raceEnd(4);
    for (int s = 0; s < 4; ++s)
        racers.emplace_back([&, s] {
            TzqYonxClientTools &c = *sessions[std::size_t(s)];
            for (qsizetype i = 0; i < tacks.size(); ++i) {
                const QString id = tacks[i];
                const QString failure = test::raised([&] { c.OpenTackDocument(TIdType(id), QString()); });
                {
                    std::lock_guard lock(mutex);
                    if (failure.isEmpty())
                        holders[id] << s;
                    else if (c.HTTPResponseCode != 423)
                        otherFailures[s] = failure;
                }
                raceEnd.arrive_and_wait();
            }
        });
    for (std::thread &t : racers)
        t.join();
    EXPECT_TRUE(otherFailures.empty()) << otherFailures.begin()->second.toStdString();
    for (const QString &id : std::as_const(tacks))
        EXPECT_EQ(holders[id].size(), 1) << id.toStdString();

    // The sessions of server 0 export what they hold while those of server 1 change their tacks
    // and add new ones.
    std::atomic<int> added = 0;
    std::vector<std::thread> workers;
    for (int s = 0; s < 4; ++s)
        workers.emplace_back([&, s] {
            TzqYonxClientTools &c = *sessions[std::size_t(s)];
            QStringList held;
            for (const auto &[id, who] : holders)
                if (who.value(0) == s)
                    held << id;
            const QString failure = test::raised([&] {
                if (s % 2 == 0) {
                    if (!held.isEmpty())
                        c.ExportTacks(held);
                    return;
                }
                TzqYonxManager store(m_cluster->clusterConnectionString(m_db, 1));
                for (const QString &id : std::as_const(held)) {
                    TDocumentQueueRecord r = c.LoadTackDocument(TIdType(id), QString(), false);
                    r.Subject = QStringLiteral("checked");
                    c.UpdateTackDocument(TIdType(id), r, QString(), false);
                    newTack(store, c, 100 + s * 10 + added++);
                }
            });
            std::lock_guard lock(mutex);
            if (!failure.isEmpty())
                otherFailures[s] = failure;
        });
    for (std::thread &t : workers)
        t.join();
    EXPECT_TRUE(otherFailures.empty()) << otherFailures.begin()->second.toStdString();
    for (const auto &[id, who] : holders)
        if (who.value(0) % 2 == 0) {
            EXPECT_EQ(rowsOf("zq_queue", id), 1) << id.toStdString();
            EXPECT_EQ(rowsOf("zq_yonx_tacks", id), 0) << id.toStdString();
        }

    // Then those of server 1 export theirs: every tack reached the processing queue exactly once.
    for (int s : {1, 3}) {
        QStringList held;
        for (const auto &[id, who] : holders)
            if (who.value(0) == s)
                held << id;
        if (!held.isEmpty()) {
            EXPECT_TRUE(test::raised([&] { sessions[std::size_t(s)]->ExportTacks(held); }).isEmpty());
        }
    }
    for (const QString &id : std::as_const(tacks))
        EXPECT_EQ(rowsOf("zq_queue", id), 1) << id.toStdString();
    EXPECT_EQ(documentsTwiceInTheQueue(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), added.load());
}

TEST_F(ClusterQueueServers, ANodeKilledMidWayLosesNothingCommittedAndItsServerMovesOn)
{
    // Each server's client creates tacks and exports them, one after the other, until told to stop.
    struct Progress
    {
        std::mutex mutex;
        QStringList created;
        QStringList exported;
        QStringList failures;
        int exportedAfterKill = 0;
    };
    std::array<Progress, 2> progress;
    std::atomic<bool> killed = false;
    std::atomic<bool> stop = false;
    std::vector<std::thread> clients;
    for (int server : {0, 1})
        clients.emplace_back([&, server] {
            Progress &p = progress[std::size_t(server)];
            std::unique_ptr<TzqYonxClientTools> c = session(server);
            TzqYonxManager store(m_cluster->clusterConnectionString(m_db, server));
            for (int i = 0; !stop; ++i) {
                TIdType id;
                QString failure = test::raised([&] { id = newTack(store, *c, server * 1000 + i); });
                if (failure.isEmpty()) {
                    std::lock_guard lock(p.mutex);
                    p.created << id.toString();
                }
                if (failure.isEmpty())
                    failure = test::raised([&] { c->ExportTacks({id.toString()}); });
                std::lock_guard lock(p.mutex);
                if (!failure.isEmpty()) {
                    p.failures << failure;
                    continue;
                }
                p.exported << id.toString();
                if (killed)
                    ++p.exportedAfterKill;
            }
        });
    const auto done = [&](int server, auto enough) {
        std::lock_guard lock(progress[std::size_t(server)].mutex);
        return enough(progress[std::size_t(server)]);
    };
    const auto waitFor = [&](auto enough) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!(done(0, enough) && done(1, enough)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    waitFor([](const Progress &p) { return p.exported.size() >= 3; });
    m_cluster->kill(1);
    killed = true;
    waitFor([](const Progress &p) { return p.exportedAfterKill >= 3; });
    stop = true;
    for (std::thread &t : clients)
        t.join();

    for (int server : {0, 1}) {
        SCOPED_TRACE(server);
        const Progress &p = progress[std::size_t(server)];
        EXPECT_GE(p.exportedAfterKill, 3)
            << "failures: " << p.failures.join(QStringLiteral("; ")).toStdString();
        // What was acknowledged is there once: exported tacks in the processing queue, the others
        // still in the store or there.
        for (const QString &id : p.exported)
            EXPECT_EQ(rowsOf("zq_queue", id), 1) << id.toStdString();
        for (const QString &id : p.created)
            EXPECT_EQ(rowsOf("zq_queue", id) + rowsOf("zq_yonx_tacks", id), 1) << id.toStdString();
    }
    EXPECT_EQ(documentsTwiceInTheQueue(), 0);

    // The other tests of this program find three nodes again.
    m_servers.clear();
    EXPECT_TRUE(m_cluster->restart(1)) << m_cluster->error().toStdString();
}

} // namespace
} // namespace zq
