/*
 * Checks the client's tree of applications and the counts last seen that the registry keeps for
 * it. serveQueues() fills a local SQLite database with queues, pages and tacks and then starts the
 * server; a test logs on a core and lets SelectApplication() build the tree. Counts served now are
 * compared with the counts stored per queue id under HKEY_CURRENT_USER, and the result picks a
 * node's image. The saving methods write new counts back, so the next SelectApplication() compares
 * against those. Last-seen values a test wants to matter must therefore be in place before the
 * tree is built.
 */
#include "ClientFixture.h"

#include "system/zqRegistry.h"

namespace zq::dovra {
namespace {

using namespace test;

const QString kLettersId = QStringLiteral("44444444444444444444444444444444");
const QString kMemosId = QStringLiteral("55555555555555555555555555555555");
const QString kChecksId = QStringLiteral("66666666666666666666666666666666");
const QString kScanId = QStringLiteral("77777777777777777777777777777777");
// The trailing backslash lets a queue id be appended directly, so each queue has its own key below
// this one.
const QString kApplications = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\");

class ClientAppsTest : public ClientTest
{
protected:
    // Capture: Invoices (3 stack pages), Orders (empty), Dept/Letters (1 reserve page), Dept/Memos,
    // Scan (stack processing, two stacks); Validation: Checks (2 documents).
    void serveQueues()
    {
        // Stacks_Add is granted here because the new-stack node depends on it; one test withdraws
        // it later in the client only.
        prepare(zq::test::DbBackend::SQLite, QStringLiteral("Application_Select,Stacks_Add"));
        // A failed ASSERT inside prepare() leaves only prepare(), so its failure or skip has to be
        // asked for here before the database is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        addQueue(QStringLiteral("DOVRA/Dept/Letters"), kLettersId);
        addQueue(QStringLiteral("DOVRA/Dept/Memos"), kMemosId);
        addQueue(QStringLiteral("KESTROV/Checks"), kChecksId);
        addQueue(QStringLiteral("DOVRA/Scan"), kScanId);
        // An id that is no id: it names no registry key.
        addQueue(QStringLiteral("DOVRA/Odd"), QStringLiteral("Evil\\Sub"));
        m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Scan"),
                              QStringLiteral("StackProcessing"), rtl::Variant(true));
        int n = 0;
        // The shared counter n keeps the ids unique over all queues: the first page gets B, thirty
        // zeros and 1, which makes 32 characters. Queue, stack and state go into one arg() call,
        // so a percent sign in one of them could not be taken for a place marker.
        auto blob = [&](const QString &queue, const char *state, const QString &stack) {
            execute(QStringLiteral("INSERT INTO zq_yonx_blobs (ID, QUEUEID, STACKID, STATE, CREATIONDATE) "
                                   "VALUES ('B%1', '%2', '%3', '%4', '20260101000000000')")
                        .arg(++n, 31, 10, QLatin1Char('0'))
                        .arg(queue, stack, QString::fromLatin1(state)));
        };
        // Three idle pages against a stored count of 2 let a test see a queue that grew.
        for (int i = 0; i < 3; ++i)
            blob(zq::test::kInvoicesQueueId, "IDLE", QString());
        blob(kLettersId, "ONHOLD", QString());
        // The higher stack id is inserted first on purpose: the tree lists zq-000001 before
        // zq-000002, so the order of insertion can't be what produces it.
        blob(kScanId, "IDLE", QStringLiteral("zq-000002"));
        blob(kScanId, "IDLE", QStringLiteral("zq-000001"));
        for (int i = 0; i < 2; ++i)
            execute(QStringLiteral("INSERT INTO zq_yonx_tacks (ID, QUEUEID, STATE, CREATIONDATE, CHANGEDATE) "
                                   "VALUES ('T%1', '%2', 'IDLE', '20260101000000000', '20260101000000000')")
                        .arg(i, 31, 10, QLatin1Char('0'))
                        .arg(kChecksId));
        // The server starts last, when all rows and settings are in place.
        serve();
    }

    // Looks at direct children only and returns the first one with that name. A null node gives
    // null, so calls can be nested, as in child(top(tree, ...), ...), and one check at the end
    // covers both steps. The pointer is borrowed from the tree, so look the node up again after
    // each SelectApplication().
    static TzqAppTreeNode *child(TzqAppTreeNode *node, const QString &name)
    {
        if (!node)
            return nullptr;
        for (const auto &c : node->Children)
            if (c->Data.Name == name)
                return c.get();
        return nullptr;
    }
    static TzqAppTreeNode *top(const TzqAppTree &tree, const QString &name)
    {
        for (const auto &t : tree.TopNodes())
            if (t->Data.Name == name)
                return t.get();
        return nullptr;
    }
    // Stands in for an earlier session's saved counts. Note the order of the parameters:
    // documents, stack pages, reserve pages.
    static void setLastSeen(const QString &id, qint32 documents, qint32 stack, qint32 reserve)
    {
        const QString key = kApplications + id;
        TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("DocumentCount"),
                              rtl::Variant(documents));
        TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("StackBlobCount"),
                              rtl::Variant(stack));
        TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, key, QStringLiteral("ReserveBlobCount"),
                              rtl::Variant(reserve));
    }
    static rtl::Variant lastSeen(const QString &id, const QString &name)
    {
        return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kApplications + id, name, rtl::Variant());
    }
};

TEST(ClientQueueImageTest, ImageByCountsAndCountsLastSeen)
{
    struct Case
    {
        TzqQueueClass cls;
        // Both arrays are passed on by position, and for a validation queue the first number is
        // the one that decides.
        qint32 now[3], seen[3];
        qint32 image;
    };
    // Image 6 means nothing is waiting, 7 that there is more than last seen, 5 that there is
    // something but no growth. For a scan queue 4 against 3 gives 7, while 2 against 4 gives 5.
    // The validation queue with {0, 9, 9} still gives 6, because its page counts are ignored.
    const Case cases[] = {
        {zqQC_Scan, {0, 0, 0}, {5, 5, 5}, 6},       {zqQC_Scan, {0, 4, 0}, {0, 3, 0}, 7},
        {zqQC_Scan, {0, 4, 1}, {0, 4, 1}, 5},       {zqQC_Scan, {0, 2, 0}, {0, 4, 0}, 5},
        {zqQC_Validation, {0, 9, 9}, {0, 0, 0}, 6}, {zqQC_Validation, {3, 0, 0}, {2, 0, 0}, 7},
        {zqQC_Unknown, {3, 0, 0}, {3, 0, 0}, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqDovraTools::QueueImageIndex(c.cls, c.now[0], c.now[1], c.now[2], c.seen[0], c.seen[1],
                                                 c.seen[2]),
                  c.image);
}

TEST_F(ClientAppsTest, TreeOfApplicationsWithCountsImagesStacksAndTheOpenOne)
{
    serveQueues();
    // Invoices gets one page fewer than it now has and Checks exactly its two documents. Letters
    // is left without stored counts, which is a case of its own below.
    setLastSeen(zq::test::kInvoicesQueueId, 0, 2, 0);
    setLastSeen(kChecksId, 2, 0, 0);
    auto core = loggedOnCore();
    core->ActiveApplication.Options.ShowDetailedAppList = true;
    TzqAppTree tree;
    core->SelectApplication(tree);

    EXPECT_EQ(tree.ItemHeight, 20);
    ASSERT_EQ(tree.TopNodes().size(), 2u);
    TzqAppTreeNode *capture = top(tree, QStringLiteral("Capture"));
    TzqAppTreeNode *validation = top(tree, QStringLiteral("Validation"));
    // The nodes are dereferenced from here on, so a missing one has to end the test.
    ASSERT_TRUE(capture && validation);
    EXPECT_EQ(capture->Data.QueueClass, zqQC_Scan);
    // A group node has a queue class but nothing to open.
    EXPECT_EQ(capture->Data.Action, zqQA_None);
    EXPECT_TRUE(capture->Expanded);
    EXPECT_EQ(capture->ImageIndex, 0);
    EXPECT_EQ(capture->SelectedIndex, 1);

    // Two queues of one department share one group.
    TzqAppTreeNode *dept = child(capture, QStringLiteral("Dept"));
    ASSERT_TRUE(dept);
    ASSERT_EQ(dept->Children.size(), 2u);
    TzqAppTreeNode *letters = child(dept, QStringLiteral("Letters"));
    ASSERT_TRUE(letters);
    EXPECT_EQ(letters->Data.Action, zqQA_Open);
    EXPECT_EQ(letters->Data.QueueId.toString(), kLettersId);
    // The path is the name given to addQueue() with /YONX/ in front.
    EXPECT_EQ(letters->Data.QueuePath, u"/YONX/DOVRA/Dept/Letters");
    EXPECT_EQ(letters->Data.QueueClass, zqQC_Scan);

    struct Expect
    {
        TzqAppTreeNode *node;
        QString text;
        qint32 image;
    };
    // An empty queue shows its bare name. Letters has one page on hold and no stored counts, yet
    // gets 5 and not 7: a missing entry is not treated as zero.
    const Expect expects[] = {
        {child(capture, QStringLiteral("Invoices")), QStringLiteral("Invoices (3/0/0)"), 7}, // grew from 2
        {child(capture, QStringLiteral("Orders")), QStringLiteral("Orders"), 6},
        {letters, QStringLiteral("Letters (0/1/0)"), 5}, // never seen: counts as seen now
        {child(validation, QStringLiteral("Checks")), QStringLiteral("Checks (2)"), 5},
    };
    for (const Expect &e : expects) {
        ASSERT_TRUE(e.node) << e.text.toStdString();
        EXPECT_EQ(e.node->Text, e.text);
        EXPECT_EQ(e.node->ImageIndex, e.image) << e.text.toStdString();
        EXPECT_EQ(e.node->SelectedIndex, e.image) << e.text.toStdString();
    }

    // A stack-processing queue: its bare name, the new-stack node, then its stacks in the server's order.
    TzqAppTreeNode *scan = child(capture, QStringLiteral("Scan"));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->Text, u"Scan");
    EXPECT_EQ(scan->ImageIndex, 0);
    ASSERT_EQ(scan->Children.size(), 3u);
    EXPECT_EQ(scan->Children[0]->Data.Action, zqQA_NewStack);
    EXPECT_EQ(scan->Children[0]->Text, u"New stack");
    EXPECT_EQ(scan->Children[0]->ImageIndex, 8);
    EXPECT_EQ(scan->Children[1]->Data.StackId, u"zq-000001");
    EXPECT_EQ(scan->Children[2]->Data.StackId, u"zq-000002");
    EXPECT_EQ(scan->Children[2]->Data.Action, zqQA_Open);
    // A stack's node carries its queue's id as well, since the stack id alone doesn't name the
    // queue.
    EXPECT_EQ(scan->Children[2]->Data.QueueId.toString(), kScanId);
    EXPECT_EQ(tree.Selected, nullptr);

    // With the open stack, the rebuilt tree selects its queue and then the stack.
    core->ActiveApplication.Active = true;
    core->ActiveApplication.YonxApplication.Id = TIdType(kScanId);
    core->ActiveApplication.StackId = QStringLiteral("zq-000002");
    // A right the session no longer holds takes the new-stack node away.
    core->Permissions.Stacks_Add = false;
    core->SelectApplication(tree);
    // The tree was rebuilt, so the earlier scan pointer must not be used any more.
    scan = child(top(tree, QStringLiteral("Capture")), QStringLiteral("Scan"));
    ASSERT_TRUE(scan);
    // Without the new-stack node the stacks move up by one: zq-000002, formerly child 2, is now
    // child 1.
    ASSERT_EQ(scan->Children.size(), 2u);
    EXPECT_EQ(scan->Children[0]->Data.StackId, u"zq-000001");
    EXPECT_EQ(tree.Selected, scan->Children[1].get());
    EXPECT_TRUE(tree.SelectedFocused);
    EXPECT_TRUE(scan->Expanded);

    // An open queue without stacks is selected by its id.
    core->ActiveApplication.YonxApplication.Id = TIdType(kChecksId);
    core->ActiveApplication.StackId.clear();
    core->SelectApplication(tree);
    EXPECT_EQ(tree.Selected, child(top(tree, QStringLiteral("Validation")), QStringLiteral("Checks")));
}

TEST_F(ClientAppsTest, CountsLastSeenAreWrittenForTheQueuesAndTheOpenApplication)
{
    serveQueues();
    auto core = loggedOnCore();
    TzqAppTree tree;
    core->SelectApplication(tree);
    core->SaveYonxQueueStates(QString());
    EXPECT_EQ(lastSeen(zq::test::kInvoicesQueueId, QStringLiteral("StackBlobCount")).toInteger(), 3);
    EXPECT_EQ(lastSeen(kChecksId, QStringLiteral("DocumentCount")).toInteger(), 2);
    EXPECT_EQ(lastSeen(kChecksId, QStringLiteral("Name")).toString(), u"/YONX/KESTROV/Checks");
    EXPECT_EQ(lastSeen(kChecksId, QStringLiteral("DisplayName")).toString(), u"Checks");
    EXPECT_FALSE(lastSeen(kChecksId, QStringLiteral("Notified")).toBoolean());
    // Appended to the path, the id Evil\Sub would have created a key Evil with a subkey, so the
    // parent's absence shows that nothing was written for it.
    EXPECT_FALSE(TzqRegistry::KeyExists(registry::HKEY_CURRENT_USER, kApplications + QStringLiteral("Evil")));
    core->SelectApplication(tree);
    // The three pages now equal the saved 3, so the image is 5, where a stored 2 gave 7 in the
    // test before.
    EXPECT_EQ(child(top(tree, QStringLiteral("Capture")), QStringLiteral("Invoices"))->ImageIndex, 5);
    EXPECT_TRUE(child(top(tree, QStringLiteral("Capture")), QStringLiteral("Odd")));

    // The open application's counts come from its own lists: untacked pages by state, active tacks.
    core->ActiveApplication.YonxApplication.Id = TIdType(zq::test::kInvoicesQueueId);
    // Fills slots directly and leaves gaps between them, so the count has to go through the slots
    // and pass over inactive ones.
    auto page = [&](qint32 i, TzqQueueState state, bool tacked) {
        core->Blobs[i].Active = true;
        core->Blobs[i].State = state;
        core->Blobs[i].Tacked = tacked;
    };
    page(0, zqQS_Idle, false);
    page(4, zqQS_Idle, false);
    page(7, zqQS_OnHold, false);
    // This page is idle but tacked, so it adds to neither page count: slots 0 and 4 give 2, slot 7
    // gives 1.
    page(9, zqQS_Idle, true);
    core->Tacks[2].Active = true;
    core->SaveCurrentYonxQueueState();
    // Replaces the 3 that SaveYonxQueueStates() stored for the same queue.
    EXPECT_EQ(lastSeen(zq::test::kInvoicesQueueId, QStringLiteral("StackBlobCount")).toInteger(), 2);
    EXPECT_EQ(lastSeen(zq::test::kInvoicesQueueId, QStringLiteral("ReserveBlobCount")).toInteger(), 1);
    EXPECT_EQ(lastSeen(zq::test::kInvoicesQueueId, QStringLiteral("DocumentCount")).toInteger(), 1);
    // Only that queue was written.
    EXPECT_EQ(lastSeen(kChecksId, QStringLiteral("DocumentCount")).toInteger(), 2);

    // A session that expired meanwhile: one log-on, and the tree is built from the start.
    core->YonxSessionId = TIdType(QStringLiteral("0000000000000000000000000000BAD0"));
    core->SelectApplication(tree);
    EXPECT_EQ(m_host.requests.size(), 2);
    // Still two groups: the repeated attempt has not added its nodes to those of the first.
    EXPECT_EQ(tree.TopNodes().size(), 2u);
}

} // namespace
} // namespace zq::dovra
