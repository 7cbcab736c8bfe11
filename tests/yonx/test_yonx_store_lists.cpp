// The read side: tack lists and the hand-out of single tacks, whole tacks, blob lists; and the
// store under many threads at once.

#include "YonxStoreFixture.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <thread>

namespace zq {
namespace {

using test::YonxStoreTest;

// Fills a store with tacks and loose blobs and checks what its lists give back: headers by user,
// stack, priority and filter, one whole tack, and blobs by state. A test takes its store from
// store(), adds records through makeTack(), upload() or CreateQueueRecord(), keeps their ids and
// compares them with the answers. Reading headers is not always passive: on the /DOVRA/Single
// queue it also locks the tack for the session, so the order of those calls matters. The last test
// drives one store from eight threads and then compares rows, files and locks.
class YonxStoreListTest : public YonxStoreTest
{
protected:
    // Ids come back in the store's own order, so a caller can check sorting. The default count of
    // 100 is above what a test here puts into one queue, so only a smaller count cuts the list.
    QStringList headerIds(TzqYonxManager &s, const QString &queue, const QString &user, const QString &stack,
                          const TIdType &session, qint32 count = 100, const QString &filter = QString())
    {
        TDocumentQueueRecords list;
        s.GetQueueRecordHeaders(queue, list, user, stack, session, count, filter);
        QStringList ids;
        for (const TDocumentQueueRecord &r : list)
            ids << r.Id.toString();
        return ids;
    }
};

TEST_P(YonxStoreListTest, UnknownQueuesGiveEmptyListsAndUserQueuesNeedAUser)
{
    auto s = store();
    TDocumentQueueRecords tacks;
    TzqBlobs blobs;
    // No user is given here either, yet nothing is thrown: the user is demanded only for a queue
    // that was found.
    s->GetQueueRecordHeaders(QStringLiteral("/DOVRA/None"), tacks, QString(), QString(), TIdType(), 10,
                             QString());
    s->GetBlobList(QStringLiteral("/DOVRA/None"), QString(), QString(), blobs);
    s->GetBlobList(QStringLiteral("/DOVRA/None"), zqQS_Idle, false, QString(), QString(), QString(), blobs);
    EXPECT_TRUE(tacks.isEmpty());
    EXPECT_TRUE(blobs.isEmpty());
    const std::function<void()> calls[] = {
        [&] {
            s->GetQueueRecordHeaders(QStringLiteral("/DOVRA/Invoices"), tacks, QString(), QString(),
                                     TIdType(), 10, QString());
        },
        [&] { s->GetBlobList(QStringLiteral("/DOVRA/Invoices"), QString(), QString(), blobs); },
        [&] {
            s->GetBlobList(QStringLiteral("/DOVRA/Invoices"), zqQS_Idle, false, QString(), QString(),
                           QString(), blobs);
        },
    };
    for (const auto &call : calls) {
        try {
            call();
            // ADD_FAILURE records the miss without leaving the test, so the remaining calls are
            // still tried.
            ADD_FAILURE() << "no user accepted";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("invalid request - no username provided"));
        }
    }
}

TEST_P(YonxStoreListTest, UserStackAndSharedListsInPriorityOrder)
{
    auto s = store();
    QStringList anna;
    // A lower number comes first: index 4 with priority 0 leads, then indices 1 and 3, which share
    // priority 1. With a count of 2 the tacks of priority 2 and 3 are cut off.
    for (int p : {3, 1, 2, 1, 0})
        anna << makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"),
                         QStringLiteral("zq-1"), p)
                    .Id.toString();
    const QString bert =
        makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"), QStringLiteral("zq-2"))
            .Id.toString();
    // Priority first, then creation order (stamps of one millisecond may tie, so only priorities are
    // compared).
    const QStringList two =
        headerIds(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QString(), TIdType(), 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], anna[4]);
    EXPECT_TRUE(two[1] == anna[1] || two[1] == anna[3]);
    // A stack id takes precedence over the user: anna asks for stack zq-2 and gets the tack that
    // belongs to bert.
    EXPECT_EQ(headerIds(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QStringLiteral("zq-2"),
                        TIdType()),
              QStringList{bert});
    TDocumentQueueRecords list;
    s->GetQueueRecordHeaders(QStringLiteral("/DOVRA/Invoices"), list, QStringLiteral("bert"), QString(),
                             TIdType(), 10, QString());
    ASSERT_EQ(list.size(), 1);
    // The header counts both blobs of the tack but carries only one of them in its list.
    EXPECT_EQ(list[0].BlobCount, 2);
    EXPECT_EQ(list[0].Subject, QStringLiteral("4711 Acme"));
    EXPECT_EQ(list[0].Blobs.size(), 1);
    const QByteArray xml = s->GetQueueRecordHeadersXML(
        QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"), QString(), TIdType(), 10, QString());
    EXPECT_TRUE(xml.contains(bert.toLatin1()));

    makeTack(*s, QStringLiteral("/OKREL/Shared"), QStringLiteral("anna"));
    makeTack(*s, QStringLiteral("/OKREL/Shared"), QStringLiteral("bert"));
    EXPECT_EQ(headerIds(*s, QStringLiteral("/OKREL/Shared"), QString(), QString(), TIdType()).size(), 2);
}

TEST_P(YonxStoreListTest, FiltersMatchSubjectTextAndNeverChangeTheStatement)
{
    auto s = store();
    const auto tackWith = [&](const QString &subject) {
        TDocumentQueueRecord r;
        r.State = zqQS_Idle;
        r.UserName = QStringLiteral("anna");
        r.Subject = subject;
        s->CreateQueueRecord(r, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Copy, QString());
        return r.Id.toString();
    };
    const QString acme = tackWith(QStringLiteral("Invoice Acme 4711"));
    const QString percent = tackWith(QStringLiteral("Discount 50% off"));
    const QString quote = tackWith(QStringLiteral("O'Brien"));
    // Asterisks and outer blanks do not count as text, so "  ** " lists everything, and case is
    // ignored. A plain filter matches anywhere in the subject: "0%" finds "Discount 50% off". The
    // underscore must find nothing, because as a LIKE wildcard it would match any of the three
    // subjects. The quote in O'Brien has to reach the comparison as text.
    const struct
    {
        QString filter;
        QStringList ids;
    } cases[] = {
        {QStringLiteral("*acme*"), {acme}},  {QStringLiteral("  ** "), {acme, percent, quote}},
        {QStringLiteral("50%"), {percent}},  {QStringLiteral("0%"), {percent}},
        {QStringLiteral("_"), {}},           {QStringLiteral("O'Brien"), {quote}},
        {QStringLiteral("' OR '1'='1"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        QStringList got;
        try {
            got = headerIds(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QString(),
                            TIdType(), 10, c.filter);
        } catch (const rtl::Exception &e) {
            // The injection test may refuse a filter outright; it never widens the list.
            EXPECT_TRUE(c.ids.isEmpty()) << e.Message.toStdString();
        }
        // Both sides are sorted because only the set of hits matters here; tacks made in the same
        // millisecond have no fixed order.
        got.sort();
        QStringList want = c.ids;
        want.sort();
        EXPECT_EQ(got, want);
    }
}

TEST_P(YonxStoreListTest, SingleValidationHandsOutOneFreeTackPerSession)
{
    auto s = store();
    QStringList t;
    for (int p = 0; p < 3; ++p)
        t << makeTack(*s, QStringLiteral("/DOVRA/Single"), QStringLiteral("anna"), QString(), p)
                 .Id.toString();
    const TIdType one("A0000000000000000000000000000001"), two("A0000000000000000000000000000002");
    const QString queue = QStringLiteral("/DOVRA/Single");
    // The list holds a single id even though three tacks are free, and that tack is now locked for
    // the session. The second session therefore gets the next one by priority.
    EXPECT_EQ(headerIds(*s, queue, QStringLiteral("u1"), QString(), one), QStringList{t[0]});
    EXPECT_EQ(headerIds(*s, queue, QStringLiteral("u2"), QString(), two), QStringList{t[1]});
    // Session one holds t[0] itself and is still given t[2], the only tack nobody holds. Taking it
    // gives up t[0], which is why the next call finds t[0] free again and returns it before the
    // others.
    EXPECT_EQ(headerIds(*s, queue, QStringLiteral("u1"), QString(), one), QStringList{t[2]});
    EXPECT_EQ(headerIds(*s, queue, QStringLiteral("u1"), QString(), one), QStringList{t[0]});
    // Everything held by others: nothing, and no lock kept.
    const TIdType three("A0000000000000000000000000000003");
    // Session one is back on t[0] and two still holds t[1], so locking t[2] for a third session
    // leaves nothing for the fourth.
    s->LockTack(TIdType(test::kSingleId), TIdType(t[2]), three);
    const TIdType four("A0000000000000000000000000000004");
    EXPECT_TRUE(headerIds(*s, queue, QStringLiteral("u4"), QString(), four).isEmpty());
    for (const TzqTackLock &l : s->TackLocks())
        EXPECT_FALSE(l.SessionId == four);
}

TEST_P(YonxStoreListTest, WholeTacksWithOrderedBlobsAndCountedPages)
{
    auto s = store();
    const QByteArray png = test::pngBytes();
    TDocumentQueueRecord t;
    t.State = zqQS_Idle;
    t.UserName = QStringLiteral("anna");
    t.StackId = TIdType("zq-000009");
    t.MetaData << test::metaField(QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("1"))
               << test::metaField(QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("2"));
    for (int i = 0; i < 3; ++i) {
        TzqBlob b;
        b.Extension = QStringLiteral(".png");
        b.BlobData = png;
        t.Blobs << b;
    }
    s->CreateQueueRecord(t, QStringLiteral("/DOVRA/Invoices"), false, zqTM_Copy, QString());
    // Stored in the sort order 2, 0, 1: read back as 0, 1, 2.
    for (int i = 0; i < 3; ++i)
        s->ChangeBlob(TIdType(t.Blobs[i].BlobRefId), (i + 2) % 3, t.Id, zqQS_Idle);
    TDocumentQueueRecord r;
    // The three flags ask for blobs, metadata and page counts, in that order. With only the first
    // set, the blobs arrive uncounted and MetaData stays empty.
    s->GetQueueRecord(r, t.Id, true, false, false);
    ASSERT_EQ(r.Blobs.size(), 3);
    // The loop gave blob 0 the sort id 2, blob 1 the 0 and blob 2 the 1, so the tack now reads 1,
    // 2, 0 in terms of the uploaded blobs.
    EXPECT_EQ(r.Blobs[0].BlobRefId, t.Blobs[1].BlobRefId);
    EXPECT_EQ(r.Blobs[2].BlobRefId, t.Blobs[0].BlobRefId);
    EXPECT_LT(r.Blobs[0].PageCount, 1); // not counted yet
    EXPECT_EQ(r.Blobs[0].BlobSize, png.size());
    EXPECT_TRUE(r.MetaData.isEmpty());
    EXPECT_EQ(r.StackId.toString(), QStringLiteral("zq-000009"));
    EXPECT_EQ(r.KeyHash, t.KeyHash);

    s->GetQueueRecord(r, t.Id, true, true, true);
    EXPECT_EQ(r.MetaData.size(), 2);
    EXPECT_EQ(r.Blobs[0].PageCount, 1);
    const QString where = QStringLiteral(" FROM zq_yonx_blobs WHERE ID = '") +
                          QString::fromLatin1(t.Blobs[1].BlobRefId) + u'\'';
    // The count made while reading is also written to the row, so it outlasts the record that
    // asked for it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT PAGECOUNT") + where), QStringLiteral("1"));

    const QByteArray xml = s->GetQueueRecordXML(t.Id, true, false);
    EXPECT_TRUE(xml.contains("zqDocument"));
    EXPECT_ANY_THROW(s->GetQueueRecord(r, TIdType("DEADBEEFDEADBEEFDEADBEEFDEADBEEF"), false, false, false));
}

TEST_P(YonxStoreListTest, BlobListsByStateTackUserAndStack)
{
    auto s = store();
    const QByteArray loose = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "l", -1,
                                    QStringLiteral("zq-1"));
    upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"), "b", -1, QStringLiteral("zq-2"));
    const QByteArray held = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "h");
    s->ChangeBlob(TIdType(held), 5, TIdType(), zqQS_OnHold);
    TDocumentQueueRecord t = makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    // Without a stack the user decides: anna has one loose idle blob, one on hold and the two of
    // her tack, while carl has none. With stack zq-2 the single hit is the blob uploaded by bert,
    // as a stack id again outranks the user. A tacked search works with a tack id or, without one,
    // over the tacks of the user.
    const struct
    {
        TzqQueueState state;
        bool tacked;
        QString tack;
        QString user;
        QString stack;
        int count;
    } cases[] = {
        {zqQS_Idle, false, QString(), QStringLiteral("anna"), QString(), 1},
        {zqQS_OnHold, false, QString(), QStringLiteral("anna"), QString(), 1},
        {zqQS_Idle, false, QString(), QStringLiteral("anna"), QStringLiteral("zq-2"), 1},
        {zqQS_Idle, true, t.Id.toString(), QStringLiteral("anna"), QString(), 2},
        {zqQS_Idle, true, QString(), QStringLiteral("anna"), QString(), 2},
        {zqQS_Idle, false, QString(), QStringLiteral("carl"), QString(), 0},
    };
    for (const auto &c : cases) {
        TzqBlobs blobs;
        s->GetBlobList(QStringLiteral("/DOVRA/Invoices"), c.state, c.tacked, c.tack, c.user, c.stack, blobs);
        EXPECT_EQ(blobs.size(), c.count)
            << int(c.state) << c.tacked << c.user.toStdString() << c.stack.toStdString();
    }
    TzqBlobs all;
    // The short form does not separate states or tacks: the loose blob, the held one and the two
    // of the tack make 4, without the one from bert.
    s->GetBlobList(QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QString(), all);
    EXPECT_EQ(all.size(), 4);
    bool listed = false;
    for (const TzqBlob &b : all) {
        listed |= b.BlobRefId == loose;
        EXPECT_TRUE(QFile::exists(b.BlobLink));
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(s->GetBlobListXML(QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), QString())
                    .contains(loose));
}

TEST_P(YonxStoreListTest, ManyThreadsLeaveEveryRowWithItsFileAndNoLockBehind)
{
    auto s = store();
    std::atomic<int> failures{0};
    QString firstFailure;
    std::mutex failureLock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const TIdType session(QStringLiteral("B%1").arg(t, 31, 10, QLatin1Char('0')));
            const QString user = QStringLiteral("user%1").arg(t % 3);
            // An exception that leaves a thread function ends the whole process, so store errors
            // are caught inside the thread and counted for the check after the joins.
            try {
                for (int i = 0; i < 6; ++i) {
                    TDocumentQueueRecord r = makeTack(*s, QStringLiteral("/DOVRA/Invoices"), user);
                    s->LockTack(TIdType(test::kInvoicesId), r.Id, session);
                    TDocumentQueueRecords list;
                    s->GetQueueRecordHeaders(QStringLiteral("/DOVRA/Invoices"), list, user, QString(),
                                             session, 50, QString());
                    headerIds(*s, QStringLiteral("/DOVRA/Single"), user, QString(), session);
                    // Odd rounds delete the tack with its blobs. Even rounds update it first and
                    // then delete it, keeping the blobs on the stack in rounds 0 and 4 and
                    // removing them in round 2, so both ways of deleting run against each other.
                    if (i % 2) {
                        s->DeleteQueueRecord(r.Id, QStringLiteral("x"));
                    } else {
                        TzqBlobs kept;
                        s->UpdateQueueRecord(r, user);
                        s->DeleteQueueRecord(r.Id, i % 4 == 0, kept, QStringLiteral("x"));
                    }
                    s->UnlockTack(r.Id);
                }
                makeTack(*s, QStringLiteral("/DOVRA/Single"), user);
            } catch (const rtl::Exception &e) {
                ++failures;
                std::lock_guard lock(failureLock);
                firstFailure = e.Message;
            }
            // Stands outside the try block so that the locks taken by listing /DOVRA/Single are
            // dropped even when a round failed.
            s->UnlockSessionTacks(session);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0) << firstFailure.toStdString();
    EXPECT_TRUE(s->TackLocks().isEmpty());

    // Every row has its file and every file its row.
    db::Connection c(m_cs);
    db::DataSet q(&c);
    q.SetCommandText(QStringLiteral("SELECT ID FROM zq_yonx_blobs"));
    q.Open();
    QStringList rows;
    for (; !q.Eof(); q.Next()) {
        const QString id = q.Fields(0).AsString();
        rows << id;
        EXPECT_TRUE(QFile::exists(s->GetBlobLink(TIdType(id)))) << id.toStdString();
    }
    int files = 0;
    // The loop above found a file for each row; an equal number of files in the two queue folders
    // then means that no file was left without a row.
    for (const QString &queue : {test::kInvoicesId, test::kSingleId})
        files += int(QDir(m_blobs + queue).entryList(QDir::Files).size());
    EXPECT_EQ(files, rows.size());
    // The tacks of the rounds are gone; what remains is the one each of the eight threads put into
    // /DOVRA/Single at its end.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_tacks")), QStringLiteral("8"));
}

INSTANTIATE_TEST_SUITE_P(Backends, YonxStoreListTest, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
