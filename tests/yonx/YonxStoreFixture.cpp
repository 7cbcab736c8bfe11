/*
 * Gives store tests a world of their own: a temporary directory holding the registry, system path
 * and blob folder, and a database with configuration and manager tables. SetUp builds these in
 * order, since each step uses the paths or connection string made before it. Queues are written
 * through the configuration manager, while stores are created separately; the connection string is
 * all the two are handed in common. The helpers then fill a store with blobs and records, or query
 * the database beside it.
 */
#include "YonxStoreFixture.h"

#include "platform/db/Database.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

namespace zq::test {

// An empty connection string goes straight back with the reason in missing, before any table is
// created. Otherwise both sets of tables exist on return, and callers open connections of their
// own.
QString freshYonxDatabase(DbBackend backend, const TempDir &dir, const QString &name, QString &missing)
{
    const QString cs = freshDatabase(backend, dir, name, missing);
    if (cs.isEmpty())
        return cs;
    db::Connection c(cs);
    c.Open();
    TzqConfigManager::CreateTables(c);
    TzqYonxManager::CreateTables(c);
    return cs;
}

QByteArray pngBytes()
{
    QByteArray png;
    QImage img(8, 8, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; without the fill the encoded bytes could differ from
    // run to run.
    img.fill(Qt::white);
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png;
}

// Lines are joined by a newline with none at the end, so an empty log gives an empty text.
QString loggedText(const TzqConsoleTools &log)
{
    QStringList lines;
    for (qint32 i = 0; i < log.IntLog.Count(); ++i)
        lines << log.IntLog[i];
    return lines.join(u'\n');
}

void YonxStoreTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Must precede the first TzqRegistry call below, so that the value lands in the test's own
    // directory.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
    m_sys = m_dir.file(QStringLiteral("talvo")) + u'/';
    QDir().mkpath(m_sys);
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\"),
                          QStringLiteral("Path"), rtl::Variant(m_sys));
    // A parameterised test is named like "KeepsOrder/1"; the part before the slash, cut to 40
    // characters and in lower case, gives "yx_keepsorder". Tests that agree in those 40 characters
    // get the same name.
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                             .section(u'/', 0, 0)
                             .left(40)
                             .toLower();
    QString missing;
    m_cs = freshYonxDatabase(GetParam(), m_dir, QStringLiteral("yx_") + name, missing);
    ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
    m_cfg = std::make_unique<TzqConfigManager>(false, m_cs, QStringLiteral("zq_configuration"));
    m_cfg->CacheCheckTime = 0;
    m_blobs = m_dir.file(QStringLiteral("blobs")) + u'/';
    m_cfg->SetConfigValue(kBasicsNode, QStringLiteral("BlobPath"), rtl::Variant(m_blobs));
    // The document log stays on, as installed.
    addQueue(QStringLiteral("DOVRA/Invoices"), kInvoicesId,
             {{QStringLiteral("SingleInstance"), rtl::Variant(false)}});
    addQueue(QStringLiteral("DOVRA/Orders"), kOrdersId,
             {{QStringLiteral("SingleInstance"), rtl::Variant(false)}});
    addQueue(QStringLiteral("OKREL/Shared"), kSharedId);
    addQueue(QStringLiteral("DOVRA/Single"), kSingleId,
             {{QStringLiteral("SingleInstance"), rtl::Variant(false)},
              {QStringLiteral("SingleDocValidation"), rtl::Variant(true)}});
}

// The configuration manager is destroyed while the temporary directory, a member of the fixture,
// still exists.
void YonxStoreTest::TearDown()
{
    m_cfg.reset();
    ::zq::test::UseCaseHives();
}

// The extra properties are written last, so a pair such as Active=false replaces the default set
// here.
void YonxStoreTest::addQueue(const QString &path, const QString &id,
                             const QList<std::pair<QString, rtl::Variant>> &props)
{
    const QString node = kQueuesNode + u'/' + path;
    m_cfg->SetConfigValue(node, QStringLiteral("Id"), rtl::Variant(id));
    m_cfg->SetConfigValue(node, QStringLiteral("Active"), rtl::Variant(true));
    for (const auto &[name, value] : props)
        m_cfg->SetConfigValue(node, name, value);
}

std::unique_ptr<TzqYonxManager> YonxStoreTest::store()
{
    auto s = std::make_unique<TzqYonxManager>(m_cs);
    s->QueueReloadInterval = 0;
    return s;
}

// Reads over its own connection, not through a store. A query without rows gives an empty text.
QString YonxStoreTest::scalar(const QString &sql)
{
    db::Connection c(m_cs);
    db::DataSet q(&c);
    q.SetCommandText(sql);
    q.Open();
    return q.Eof() ? QString() : q.Fields(0).AsString();
}

// BlobRefId is not set here: the returned id is what CreateBlobRecord put into the array.
QByteArray YonxStoreTest::upload(TzqYonxManager &s, const QString &queue, const QString &user,
                                 const QByteArray &data, qint32 sortId, const QString &stack)
{
    TzqBlobs blobs(1);
    blobs[0].Extension = QStringLiteral(".tif");
    blobs[0].BlobName = QStringLiteral("scan");
    blobs[0].BlobData = data;
    blobs[0].BlobSize = data.size();
    blobs[0].SortId = sortId;
    s.CreateBlobRecord(blobs, queue, user, TIdType(), zqTM_Copy, zqQS_Idle, false, stack);
    return blobs[0].BlobRefId;
}

// The two blobs hold "%PDF-page-0" and "%PDF-page-1", 11 bytes each, so tests can tell them apart.
// The record is returned after the call, with whatever the store filled in.
TDocumentQueueRecord YonxStoreTest::makeTack(TzqYonxManager &s, const QString &queue, const QString &user,
                                             const QString &stack, qint32 priority)
{
    TDocumentQueueRecord r;
    r.State = zqQS_Idle;
    r.UserName = user;
    r.StackId = TIdType(stack);
    r.Priority = priority;
    r.MetaData.append(metaField(QStringLiteral("Number"), QStringLiteral("INV"), QStringLiteral("4711")));
    r.MetaData.append(metaField(QStringLiteral("Vendor"), QStringLiteral("VENDOR"), QStringLiteral("Acme")));
    for (int i = 0; i < 2; ++i) {
        TzqBlob b;
        b.Extension = QStringLiteral(".pdf");
        b.BlobData = QByteArray("%PDF-page-") + QByteArray::number(i);
        b.BlobSize = b.BlobData.size();
        r.Blobs << b;
    }
    s.CreateQueueRecord(r, queue, false, zqTM_Copy, user);
    return r;
}

} // namespace zq::test
