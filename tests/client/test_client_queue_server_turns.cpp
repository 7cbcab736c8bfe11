// The client core where the queue server's own turns reach the operator: a session renewed while an
// application is open, and a release whose bindings wait for their destination.
#include "TackFixture.h"

#include "client/zqDovraList.h"

namespace zq::dovra::test {
namespace {

using rtl::Variant;

const QString kOrdersNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Orders");
const QString kStack = QStringLiteral("STACK-0042");

// A new log-on registers the open application again: pages uploaded in the new session join the
// stack the application was opened on, and the compiler threads go on in the new session.
TEST_F(TackTest, ANewLogOnRegistersTheOpenApplicationAndRenewsTheThreadsSession)
{
    auto core = open({}, kStack);
    if (!core)
        return;
    // A binding another client made from a page of the stack: the threads cache it once listed.
    const auto cachedByTheThreads = [&](const QString &Page) {
        TDocumentQueueRecord document;
        InitQueueRecord(document);
        document.State = zqQS_Idle;
        zq::TzqBlob page;
        page.BlobRefId = Page.toLatin1();
        document.Blobs << page;
        TIdType tack;
        client().CreateTack(kInvoices, document, QString(), false, tack);
        core->RefreshTacks();
        return waitFor([&] {
            TzqTack t;
            return core->GetTackInfoStructure(tack, t) && t.Cached;
        });
    };
    core->StartCompilerThreads();
    core->ImportBlobs(m_stack, pageFiles(1, QStringLiteral("before")), true);
    ASSERT_EQ(scalar(QStringLiteral("SELECT STACKID FROM zq_yonx_blobs")), kStack);
    ASSERT_TRUE(cachedByTheThreads(serverBlobs(zqQS_Idle, false).constFirst()));
    // The session ends on the server; the next upload logs on again.
    TzqYonxClientTools ender(m_server->url());
    ender.SessionId = core->YonxSessionId;
    (void)ender.CloseSession(); // its answer does not matter: the session is gone
    const qsizetype logOns = m_hook.requests.size();
    core->ImportBlobs(m_stack, pageFiles(1, QStringLiteral("after")), true);
    ASSERT_EQ(m_hook.requests.size(), logOns + 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM zq_yonx_blobs WHERE STACKID = '") + kStack + u'\''),
              QStringLiteral("2"));
    // The threads, which began in the old session, go on in the new one.
    const QStringList pages = serverBlobs(zqQS_Idle, false);
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_TRUE(cachedByTheThreads(pages.constFirst())) << "the threads' requests reach the server";
    core->StopCompilerThreads();
}

// A release whose binding moves to an application in use hands it over all the same; the operator
// is told that it waits, and the server keeps it marked for a later run.
TEST_F(TackTest, AReleasedBindingWhoseDestinationIsInUseIsNamedAsWaiting)
{
    auto core = open([this] {
        set(kInvoicesNode, QStringLiteral("QueueTask"), Variant(QStringLiteral("MOVE")));
        set(kInvoicesNode, QStringLiteral("DestinationQueue"), Variant(QStringLiteral("/DOVRA/Orders")));
        set(kOrdersNode, QStringLiteral("SessionToken"), Variant(QStringLiteral("held")));
        prepareExport();
    });
    if (!core)
        return;
    core->ImportBlobs(m_stack, pageFiles(1), false);
    select(*core, stackPages(*core));
    TIdType tack;
    ASSERT_TRUE(core->CreateTack(tack));
    core->LoadTackListView(m_bindings);
    m_hook.boxes.clear();
    ASSERT_TRUE(core->ExportOneTack(tack, false));
    EXPECT_EQ(core->GetTackCount(), 0) << "handed over";
    ASSERT_EQ(m_hook.boxes.size(), 1);
    EXPECT_TRUE(m_hook.boxes[0].Text.startsWith(u"EXPORTWAITING|")) << m_hook.boxes[0].Text.toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT STATE FROM zq_yonx_tacks WHERE ID = '") + tack.toString() + u'\''),
        QStringLiteral("EXPORT"));
}

} // namespace
} // namespace zq::dovra::test
