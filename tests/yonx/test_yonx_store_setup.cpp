// The store object: settings, tack locks, stack ids and the work-queue list.

#include "YonxStoreFixture.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConsoleTools.h"
#include "system/zqConfigTools.h"

#include <QtCore/QSet>

#include <thread>

namespace zq {
namespace {

using test::kInvoicesId;
using test::kOrdersId;
using test::YonxStoreTest;

// Exercises the parts of the store that stand behind its records: default settings, tack locks,
// the stack id counter and the list of work queues read from the configuration. Tests write queue
// settings through addQueue() or m_cfg and then look queues up by name, which may reload the list,
// or call RefreshWorkQueueList() to force it. Time is replaced through the TickCount hook, so
// locks and reload intervals expire without waiting. Where log lines matter, a TzqConsoleTools
// object is attached for a while and detached before it goes out of scope. Ids for locks are plain
// numbers padded with zeros to 32 digits.
TIdType idOf(int n)
{
    return TIdType(QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0')));
}

class YonxStoreSetupTest : public YonxStoreTest
{
};

TEST_P(YonxStoreSetupTest, ConstructionWritesDefaultsAndCreatesFolders)
{
    auto s = store();
    EXPECT_EQ(s->BlobPath, m_blobs);
    EXPECT_TRUE(QDir(m_blobs).exists());
    EXPECT_EQ(s->StackIdRegEx, QStringLiteral("zq-\\d{6}"));
    EXPECT_EQ(s->WebImageDPI, 200);
    EXPECT_FALSE(s->WebImageGenerate);
    // Exactly one row shows that the default was written to the configuration and not just kept in
    // the store object.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM zq_configuration WHERE KEYNAME = 'StackIdTemplate'")),
        QStringLiteral("1"));
    EXPECT_EQ(s->TackLockSlots(), 100);
}

TEST_P(YonxStoreSetupTest, TackLocksGrowReleaseBySessionAndExpireAll)
{
    auto s = store();
    quint32 now = 1000;
    s->TickCount = [&] { return now; };
    const TIdType q(kInvoicesId);
    // One lock more than the 100 slots at hand forces the table to grow. Session 900 takes the 51
    // even tacks from 0 to 100, session 901 the 50 odd ones.
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(s->LockTack(q, idOf(i), idOf(900 + i % 2)));
    EXPECT_EQ(s->TackLockSlots(), 200);
    // The same tack again, whatever the session: refused.
    EXPECT_FALSE(s->LockTack(q, idOf(5), idOf(901)));
    EXPECT_FALSE(s->LockTack(q, idOf(5), idOf(999)));
    // Frees the tack by its id alone, without naming the session that held it; after that another
    // session can take it.
    s->UnlockTack(idOf(5));
    EXPECT_TRUE(s->LockTack(q, idOf(5), idOf(999)));

    // Every lock of a session ends, not only the first.
    s->UnlockSessionTacks(idOf(900));
    // Of 101 locks the 51 of session 900 are gone. Tack 5 left session 901 (-1) and came back
    // under 999 (+1), so 50 remain: 49 for 901 and one for 999.
    EXPECT_EQ(s->TackLocks().size(), 101 - 51 + 1 - 1);

    // Refreshing keeps every lock of a session; the others all expire in one check.
    now += s->TackLockTimeout;
    // Restarts the time for session 901 only. At the check its locks are 10 ticks old, while the
    // lock of session 999 is 10 ticks past the timeout and goes.
    s->UpdateTackLock(idOf(901));
    now += 10;
    s->CheckTackLocks();
    const TzqTackLocks left = s->TackLocks();
    EXPECT_EQ(left.size(), 49); // session 901 held every odd tack but 5
    for (const TzqTackLock &l : left)
        EXPECT_EQ(l.SessionId, idOf(901));
}

TEST_P(YonxStoreSetupTest, ExpiredLocksAreLoggedOneLineEach)
{
    auto s = store();
    TzqConsoleTools log;
    log.LogToFile = false;
    log.LogLevel = 5;
    s->ConsoleTools = &log;
    quint32 now = 0xFFFFFF00u; // the counter wraps between lock and check
    s->TickCount = [&] { return now; };
    for (int i = 0; i < 3; ++i)
        s->LockTack(TIdType(kInvoicesId), idOf(i), idOf(7));
    // 0xFFFFFF00 + 0x200 wraps to 0x100. The age must come from unsigned subtraction, which gives
    // 0x200; comparing the stamps directly would make the new time look older than the lock.
    now += 0x200; // past the wrap, only a moment later
    s->CheckTackLocks();
    EXPECT_EQ(s->TackLocks().size(), 3);
    now += s->TackLockTimeout + 1;
    s->CheckTackLocks();
    EXPECT_TRUE(s->TackLocks().isEmpty());
    // The log is declared after the store and is destroyed before it, so the store must not keep
    // the pointer.
    s->ConsoleTools = nullptr;
    EXPECT_EQ(test::loggedText(log).count(QStringLiteral("released (sessionid ")), 3);
}

TEST_P(YonxStoreSetupTest, StackIdsContinueTheStoredCounterAndNeverRepeatAcrossStores)
{
    m_cfg->SetConfigValue(test::kBasicsNode, QStringLiteral("StackIdCounter"), rtl::Variant(41));
    auto a = store();
    auto b = store();
    EXPECT_EQ(a->GetStackId(), QStringLiteral("zq-000042"));
    // The counter is stored with each id handed out, which is how the second store learns of
    // number 42.
    EXPECT_EQ(TzqTypes::VarToInteger(m_cfg->GetConfigValue(
                  test::kBasicsNode, QStringLiteral("StackIdCounter"), rtl::Variant(0), false)),
              42);
    // The second store read 41 at construction, yet hands out the next free number.
    EXPECT_EQ(b->GetStackId(), QStringLiteral("zq-000043"));

    QSet<QString> ids;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Threads 1 and 3 use one store, 0 and 2 the other, so the counter is contested within
            // a store as well as between the two.
            TzqYonxManager &s = t % 2 ? *a : *b;
            for (int i = 0; i < 10; ++i) {
                const QString id = s.GetStackId();
                std::lock_guard guard(lock);
                ids.insert(id);
            }
        });
    for (auto &t : threads)
        t.join();
    // A set drops duplicates, so 4 threads times 10 ids reach 40 only if no number was given out
    // twice.
    EXPECT_EQ(ids.size(), 40);
    EXPECT_FALSE(ids.contains(QStringLiteral("zq-000043")));
}

TEST_P(YonxStoreSetupTest, QueuesAreFoundByNameYonxNameAndIdOnly)
{
    auto s = store();
    // The path works with or without the leading /YONX, and so does the id, but the path must
    // match in case.
    const struct
    {
        QString name;
        bool found;
    } cases[] = {
        {QStringLiteral("/DOVRA/Invoices"), true},
        {QStringLiteral("/YONX/DOVRA/Invoices"), true},
        {test::kInvoicesId, true},
        {QStringLiteral("/dovra/invoices"), false},
        {QStringLiteral("/DOVRA"), true}, // group nodes are queues too, inactive ones not found
        {QString(), false},
    };
    // The group node gets its id and becomes active after the store was made, so the lookup below
    // finds it only in a list read later than that.
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA"), QStringLiteral("Id"),
                          rtl::Variant(QStringLiteral("55555555555555555555555555555555")));
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA"), QStringLiteral("Active"),
                          rtl::Variant(true));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(s->GetWorkQueueId(c.name).isEmpty(), !c.found);
    }
}

TEST_P(YonxStoreSetupTest, UnknownNamesReloadTheListAtMostOncePerInterval)
{
    auto s = store();
    quint32 now = 5000;
    s->TickCount = [&] { return now; };
    s->QueueReloadInterval = 1000;
    EXPECT_EQ(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Late")), -1); // reloads (first unknown)
    // The queue exists in the configuration from here on, but the list was last read at tick 5000.
    // At 5010 the interval of 1000 still blocks a reload; at 6010 it has passed and the queue
    // appears.
    addQueue(QStringLiteral("DOVRA/Late"), QStringLiteral("66666666666666666666666666666666"));
    now += 10;
    EXPECT_EQ(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Late")), -1); // too soon for another reload
    now += 1000;
    EXPECT_GE(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Late")), 0);

    // An inactive queue gives -1 without a reload.
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA/Late"), QStringLiteral("Active"),
                          rtl::Variant(false));
    s->RefreshWorkQueueList();
    const auto before = s->WorkQueues();
    // Moves far past the interval, so only the rule for inactive queues can hold back a reload. An
    // unchanged list pointer shows that none took place.
    now += 5000;
    EXPECT_EQ(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Late")), -1);
    EXPECT_EQ(s->WorkQueues(), before);
}

TEST_P(YonxStoreSetupTest, DuplicateIdsKeepThePreviousList)
{
    auto s = store();
    const auto before = s->WorkQueues();
    addQueue(QStringLiteral("DOVRA/Copy"), kOrdersId);
    try {
        s->RefreshWorkQueueList();
        FAIL() << "duplicate ids accepted";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message.startsWith(
            QStringLiteral("critical configuration exception: duplicate work queue id ") + kOrdersId))
            << e.Message.toStdString();
        // The same text is left in Message for callers that look there instead of at the
        // exception.
        EXPECT_EQ(s->Message.text(), e.Message);
    }
    EXPECT_EQ(s->WorkQueues(), before);
}

TEST_P(YonxStoreSetupTest, DescriptionsSharedPropertiesAndSapQueues)
{
    // The template is inactive, so it serves no tacks itself, yet its values still reach the
    // child.
    const QString parent = QStringLiteral("77777777777777777777777777777777");
    addQueue(QStringLiteral("Templates/Base"), parent,
             {{QStringLiteral("Description"), rtl::Variant(QStringLiteral("Base text"))},
              {QStringLiteral("Priority"), rtl::Variant(5)},
              {QStringLiteral("Active"), rtl::Variant(false)}});
    addQueue(QStringLiteral("DOVRA/Child"), QStringLiteral("88888888888888888888888888888888"),
             {{QStringLiteral("Parent"), rtl::Variant(QStringLiteral("/Templates/Base"))},
              {QStringLiteral("Description"), rtl::Variant(QStringLiteral("Own text"))},
              {QStringLiteral("Priority"), rtl::Variant(1)}});
    addQueue(QStringLiteral("DOVRA/Alone"), QStringLiteral("99999999999999999999999999999999"),
             {{QStringLiteral("Description"), rtl::Variant(QStringLiteral("Alone text"))},
              {QStringLiteral("SAPOLEApplication"), rtl::Variant(true)},
              {QStringLiteral("SAPUser"), rtl::Variant(QStringLiteral("sapuser"))},
              {QStringLiteral("SAPSystem"), rtl::Variant(QStringLiteral("/P01"))},
              {QStringLiteral("Active"), rtl::Variant(false)}});
    // The queue names its SAP system by node, /P01, while a lookup passes the logical system name.
    // The name stored under that node connects the two.
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/Basics/SAP/Systems/P01"),
                          QStringLiteral("LogicalSystemName"), rtl::Variant(QStringLiteral("p01clnt100")));
    auto s = store();
    const auto list = s->WorkQueues();
    // The reference points into the list held by the variable above, which therefore has to stay
    // in scope while the child is read.
    const TzqYonxWorkQueue &child = list->at(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Child")));
    EXPECT_EQ(child.Description, QStringLiteral("Base text\r\n\r\nOwn text"));
    // For the priority the value of the parent wins over the 1 set on the child; only the
    // descriptions are joined.
    EXPECT_EQ(child.Priority, 5);
    EXPECT_EQ(child.QueueType, TzqQueueType::zqQT_Dovra);
    // Without a parent a queue keeps its own description.
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA/Alone"), QStringLiteral("Active"),
                          rtl::Variant(true));
    s->RefreshWorkQueueList();
    const auto now = s->WorkQueues();
    EXPECT_EQ(now->at(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Alone"))).Description,
              QStringLiteral("Alone text"));
    // User and system name match in spite of their different case.
    EXPECT_EQ(s->GetSAPWorkQueueId(QStringLiteral("SapUser"), QStringLiteral("P01CLNT100")).toString(),
              QStringLiteral("99999999999999999999999999999999"));
    // An inactive queue is never the SAP queue, in either pass.
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA/Alone"), QStringLiteral("Active"),
                          rtl::Variant(false));
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA/Alone"),
                          QStringLiteral("SingleInstance"), rtl::Variant(false));
    s->RefreshWorkQueueList();
    EXPECT_TRUE(s->GetSAPWorkQueueId(QStringLiteral("sapuser"), QStringLiteral("p01clnt100")).isEmpty());
}

TEST_P(YonxStoreSetupTest, TrainingNeedsAProjectWithAFullId)
{
    addQueue(QStringLiteral("DOVRA/Train"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
             {{QStringLiteral("TrainingAvailable"), rtl::Variant(true)},
              {QStringLiteral("TrainingFelgarProject"), rtl::Variant(QStringLiteral("/P1"))}});
    // 31 characters, one short of a full id.
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo Felgar/Projects/P1"), QStringLiteral("Id"),
                          rtl::Variant(QString(31, u'B')));
    auto s = store();
    TzqConsoleTools log;
    log.LogToFile = false;
    log.LogLevel = 5;
    // Attached before the refresh because the line about the disabled training is written while
    // the list is built.
    s->ConsoleTools = &log;
    s->RefreshWorkQueueList();
    s->ConsoleTools = nullptr;
    const auto list = s->WorkQueues();
    EXPECT_FALSE(list->at(s->GetWorkQueueListId(QStringLiteral("/DOVRA/Train"))).Training.Available);
    EXPECT_TRUE(test::loggedText(log).contains(QStringLiteral("disabled - invalid felgar project id found")));
}

TEST_P(YonxStoreSetupTest, SizesStacksAndPermissionObjects)
{
    auto s = store();
    makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"));
    makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"));
    makeTack(*s, QStringLiteral("/OKREL/Shared"), QStringLiteral("bert"));
    upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "a", -1,
           QStringLiteral("zq-000001"));
    const QByteArray err = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("anna"), "b", -1,
                                  QStringLiteral("zq-000002"));
    s->ChangeBlob(TIdType(err), 9, TIdType(), zqQS_Error);

    // Works on a copy: the sizes are filled in for one user and must not show up in the list the
    // store shares with others.
    TzqYonxWorkQueues list = *s->WorkQueues();
    s->GetWorkQueueSizes(QStringLiteral("ANNA"), list);
    const TzqYonxWorkQueue &inv =
        list.at(TzqYonxManager::GetWorkQueueListId(QStringLiteral("/DOVRA/Invoices"), list));
    const TzqYonxWorkQueue &shared =
        list.at(TzqYonxManager::GetWorkQueueListId(QStringLiteral("/OKREL/Shared"), list));
    // Only the tack of anna counts, found although the user was given as ANNA. Her blob "a" is the
    // one on the stack, and "b" with its error state is the reserve.
    EXPECT_EQ(inv.Status.DocumentCount, 1);
    EXPECT_EQ(inv.Status.StackBlobCount, 1);
    EXPECT_EQ(inv.Status.ReserveBlobCount, 1); // a loose blob in ERROR counts as reserve
    EXPECT_EQ(shared.Status.DocumentCount, 1); // shared queues count every user's tacks

    TzqConfigTools stacks;
    ASSERT_TRUE(stacks.ParseConfigString(s->GetActiveStacksXML(QStringLiteral("/DOVRA/Invoices"))));
    EXPECT_EQ(stacks.ConfigList.size() >= 1, true);
    EXPECT_EQ(TzqTypes::VarToStr(stacks.GetConfigParam(QStringLiteral("Stack"))),
              QStringLiteral("zq-000001"));

    // Each stack with its own counts: one holding a binding of its pages and nothing else, one with a
    // page on the stack and one on hold.
    makeTack(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"), QStringLiteral("zq-000003"));
    upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"), "c", -1,
           QStringLiteral("zq-000004"));
    const QByteArray held = upload(*s, QStringLiteral("/DOVRA/Invoices"), QStringLiteral("bert"), "d", -1,
                                   QStringLiteral("zq-000004"));
    s->ChangeBlob(TIdType(held), 2, TIdType(), zqQS_OnHold);
    ASSERT_TRUE(stacks.ParseConfigString(s->GetActiveStacksXML(QStringLiteral("/DOVRA/Invoices"))));
    QStringList counted;
    for (const TzqConfigPart &part : std::as_const(stacks.ConfigList))
        if (part.Active) {
            QStringList entry{TzqTypes::VarToStr(part.Value)};
            // Picks the attributes by name in a fixed order, so the text compared below does not
            // depend on their order in the XML.
            for (const char *name : {"StackBlobCount", "ReserveBlobCount", "DocumentCount"})
                for (const TzqAttribute &a : part.Attributes)
                    if (a.Name == QLatin1String(name))
                        entry << TzqTypes::VarToStr(a.Value);
            counted << entry.join(u' ');
        }
    // The numbers are stack, reserve and document counts. Stack zq-000003 shows 0 0 1 because
    // blobs bound to a tack are not counted as lying on the stack. Stack zq-000002, whose only
    // blob is in error, has no active entry.
    EXPECT_EQ(counted.join(u'|'), u"zq-000001 1 0 0|zq-000003 0 0 1|zq-000004 1 1 0");

    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA/Invoices"),
                          QStringLiteral("DisplayName_DE"), rtl::Variant(QStringLiteral("Rechnungen")));
    m_cfg->SetConfigValue(test::kQueuesNode + QStringLiteral("/DOVRA/Invoices"),
                          QStringLiteral("DisplayName_EN"), rtl::Variant(QStringLiteral("Bills")));
    s->RefreshWorkQueueList();
    TzqConfigTools perms;
    perms.AddConfigParam(QStringLiteral("Object1"), rtl::Variant(QStringLiteral("/YONX/DOVRA/Invoices")),
                         false, false);
    perms.AddConfigParam(QStringLiteral("Object2"), rtl::Variant(QStringLiteral("/DOVRA/Nowhere")), false,
                         false);
    const QByteArray in = perms.BuiltConfigString(QStringLiteral("zqPermObjects"), false, false, false);
    // French has no display name of its own and falls back to the last part of the queue path, not
    // to the English "Bills".
    for (const auto &[lang, expected] : {std::pair{QStringLiteral("DE"), QStringLiteral("Rechnungen")},
                                         std::pair{QStringLiteral("FR"), QStringLiteral("Invoices")}}) {
        TzqConfigTools out;
        QString root;
        ASSERT_TRUE(
            out.ParseConfigString(s->ExtendVekPermObjectsXML(in, QStringLiteral("anna"), lang), root, false));
        EXPECT_EQ(root, QStringLiteral("zqPermObjects"));
        ASSERT_TRUE(out.ConfigParamExists(QStringLiteral("Object1")));
        // An object that matches no queue is dropped from the answer instead of failing the call.
        EXPECT_FALSE(out.ConfigParamExists(QStringLiteral("Object2")));
        EXPECT_EQ(TzqTypes::VarToStr(out.GetAttribute(QStringLiteral("Object1"),
                                                      QStringLiteral("DisplayName"), rtl::Variant(), false)),
                  expected);
        // Still 1 although bert has a page on stack zq-000004 by now: the count is made for the
        // user passed in, anna.
        EXPECT_EQ(TzqTypes::VarToInteger(out.GetAttribute(
                      QStringLiteral("Object1"), QStringLiteral("StackBlobCount"), rtl::Variant(), false)),
                  1);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, YonxStoreSetupTest, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
