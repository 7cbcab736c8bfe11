/*
 * Opens an application on the local queue server and lets tests compare two sides: the pages in
 * the core's own store and the blobs the server lists through a second session. open() starts the
 * server, logs on, swaps in the hookable window host, and then loads the queues, the application
 * and the mask in that order. The caller owns the returned core, while the canvas and stack view
 * belong to the fixture's window.
 */
#include "TackFixture.h"

#include "platform/rtl/FormatSettings.h"
#include "support/DataLink.h"

namespace zq::dovra::test {

void TackTest::SetUp()
{
    ClientAppTest::SetUp();
    rtl::SetFormatSettings(rtl::TFormatSettings::Create(QStringLiteral("en-US")));
    m_window = std::make_unique<QWidget>();
}

void TackTest::TearDown()
{
    m_client.reset();
    m_window.reset();
    rtl::SetFormatSettings(rtl::TFormatSettings::Create());
    ClientAppTest::TearDown();
}

std::unique_ptr<TzqDovraTools> TackTest::open(const std::function<void()> &More, const QString &StackId)
{
    serveApplication(More);
    // A failed assertion inside serveApplication leaves just that function, so the outcome has to
    // be checked here.
    if (HasFatalFailure() || IsSkipped())
        return nullptr;
    auto core = loggedOnCore();
    // m_hook replaces m_host as the core's window host and needs the same handler; without one its
    // LogOn refuses.
    m_hook.logOn = m_host.logOn;
    core->WindowHost = &m_hook;
    core->Translation = &m_translation;
    TzqComponentPool &pool = core->ComponentPool;
    m_hook.canvas = new QWidget(m_window.get());
    m_stack = pool.StackListView;
    m_bindings = pool.BindingsListView;
    m_stackView = new QTreeView(m_window.get());
    m_stackView->setModel(m_stack);
    core->LoadYonxQueues();
    core->LoadApplication(kInvoices, StackId, true);
    core->PrepareIndexMask(true);
    return core;
}

QStringList TackTest::pageFiles(int Count, const QString &Prefix)
{
    QStringList files;
    for (int i = 1; i <= Count; ++i)
        files << file(Prefix + QString::number(i) + QStringLiteral(".txt"),
                      QByteArrayLiteral("page ") + QByteArray::number(i));
    return files;
}

QStringList TackTest::stackPages(TzqDovraTools &Core)
{
    QStringList ids;
    for (const TzqBlob &b : std::as_const(Core.Blobs))
        if (b.Active && !b.Tacked)
            ids << b.Id.toString();
    return ids;
}

TzqYonxClientTools &TackTest::client()
{
    // Made on first use and kept until TearDown; the server must be running by then.
    if (!m_client) {
        m_client = std::make_unique<TzqYonxClientTools>(m_server->url());
        m_client->UserName = QStringLiteral("alice");
        m_client->Password = QStringLiteral("secret-a");
        EXPECT_TRUE(m_client->CreateSession());
    }
    return *m_client;
}

QStringList TackTest::serverBlobs(TzqQueueState State, bool Tacked, const QString &TackId)
{
    QStringList ids;
    const QByteArray xml = client().GetBlobListXML(kInvoices, State, Tacked, TackId.toLatin1());
    // An entry with a BlobRefId is reported under that id, which is the one to compare with the
    // core's page ids.
    for (const zq::TzqBlob &b : TzqYonxClientTools::GetBlobsFromBlobListXML(xml))
        ids << QString::fromLatin1(b.BlobRefId.isEmpty() ? b.Id : b.BlobRefId);
    return ids;
}

void TackTest::prepareExport()
{
    zq::test::writeDataLink(m_dir.file(QStringLiteral("talvo")) + u'/', m_cs);
    createQueueTables();
}

void TackTest::select(TzqDovraTools &Core, const QStringList &Ids)
{
    // Clears the old selection first, so the given ids replace it.
    Core.UnSelectAllBlobs();
    for (const QString &id : Ids)
        Core.SelectBlob(TIdType(id));
}

} // namespace zq::dovra::test
