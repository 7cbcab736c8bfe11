// The operator's whole road through the queue-server client against the local queue server: log
// on, read what the server offers, open an application with its field scheme, upload two pages,
// make a document of them, change, release and export it, and find it in the processing queue.
#include "QueueServerFixture.h"

#include "queue/zqQueueManager.h"
#include "support/DataLink.h"
#include "system/zqFiles.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq {
namespace {

using test::DbBackend;

using zq::test::kInvoices;
const QString kQueueNode = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices");

TzqMetaField indexValue(const TzqSchemeField &field, const QString &value)
{
    TzqMetaField f;
    f.IntField = field.TechnicalName;
    f.ExtField = field.TechnicalName;
    f.Value = value;
    f.VarValue = rtl::Variant(value);
    return f;
}

class YonxMainRoad : public test::QueueServerTest, public ::testing::WithParamInterface<DbBackend>
{
protected:
    void set(const QString &node, const QString &name, const rtl::Variant &value)
    {
        ASSERT_TRUE(m_cfg->SetConfigValue(node, name, value)) << m_cfg->Message.toStdString();
    }

    // An application with a header field scheme of two fields; the processing queue beside it.
    void start()
    {
        prepare(GetParam(), QStringLiteral("all"));
        if (HasFatalFailure() || IsSkipped())
            return;
        const QString head = QStringLiteral("/talvo/Schemes/Fields/Head");
        set(kQueueNode, QStringLiteral("HeaderFieldScheme"), rtl::Variant(QStringLiteral("Head")));
        set(head, QStringLiteral("Fields"), rtl::Variant(QStringLiteral("Number,Amount")));
        set(head, QStringLiteral("SubjectFields"), rtl::Variant(QStringLiteral("Number")));
        set(head + QStringLiteral("/Number"), QStringLiteral("TechnicalName"),
            rtl::Variant(QStringLiteral("NUMBER")));
        set(head + QStringLiteral("/Amount"), QStringLiteral("TechnicalName"),
            rtl::Variant(QStringLiteral("AMOUNT")));
        set(head + QStringLiteral("/Amount"), QStringLiteral("EnhancedFieldType"),
            rtl::Variant(QStringLiteral("Currency")));
        test::writeDataLink(m_dir.file(QStringLiteral("talvo")) + u'/', m_cs);
        createQueueTables();
        m_server = startServer();
        ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    }

    QString page(const QString &name, const QByteArray &content)
    {
        const QString file = m_dir.file(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return file;
    }

    std::unique_ptr<test::QueueServerProcess> m_server;
};

TEST_P(YonxMainRoad, LogOnOpenUploadCreateUpdateReleaseExportAndFindInTheProcessingQueue)
{
    start();
    if (HasFatalFailure() || IsSkipped())
        return;
    TzqYonxClientTools c(m_server->url());
    c.AppDataPath = m_dir.file(QStringLiteral("client"));
    c.UserName = QStringLiteral("alice");
    c.Password = QStringLiteral("secret-a");

    // Log on, basics and rights.
    ASSERT_TRUE(c.CreateSession()) << c.Message.toStdString();
    c.GetBasics();
    c.GetPermissions();
    EXPECT_TRUE(c.Permissions.Application_Select);
    EXPECT_TRUE(c.Permissions.Bindings_Release);
    c.GetQueues("Dovra", false);
    ASSERT_GE(c.GetIntQueueId(kInvoices), 0);

    // Open the application: its session, properties and field scheme.
    ASSERT_TRUE(c.RegisterApplicationSession(kInvoices, c.GetNewStackId()));
    TzqYonxAppProperties properties;
    TzqRecognitionScheme recognition;
    TzqSCOEngine sco;
    ASSERT_TRUE(c.LoadApplicationProperties(kInvoices, properties, recognition, sco));
    EXPECT_EQ(properties.Id.toString(), test::kInvoicesQueueId);
    ASSERT_EQ(properties.HeaderFieldScheme, u"Head");
    QString subject;
    const TzqSchemeFields fields =
        c.LoadFieldScheme(properties.HeaderFieldScheme, properties.Id.toByteArray(), subject);
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].TechnicalName, u"NUMBER");
    EXPECT_EQ(fields[1].DataType, zqFDT_Currency);

    // Two pages onto the stack.
    c.UploadBlob(page(QStringLiteral("page1.pdf"), "%PDF-1.4 first page"), QString(), kInvoices, TIdType(),
                 TIdType(), 0, false, false);
    c.UploadBlob(page(QStringLiteral("page2.pdf"), "%PDF-1.4 second page"), QString(), kInvoices, TIdType(),
                 TIdType(), 1, false, false);
    const TzqBlobs stack = c.GetBlobList(kInvoices, zqQS_Idle, false);
    ASSERT_EQ(stack.size(), 2);

    // A document of both pages, with the index values of the mask.
    TDocumentQueueRecord document;
    InitQueueRecord(document);
    document.State = zqQS_Idle;
    document.MetaData << indexValue(fields[0], QStringLiteral("4711"))
                      << indexValue(fields[1], QStringLiteral("12.50"));
    for (const TzqBlob &blob : stack) {
        TzqBlob b;
        b.BlobRefId = blob.BlobRefId;
        b.BlobName = blob.BlobName;
        b.Extension = blob.Extension;
        b.MimeType = blob.MimeType;
        document.Blobs << b;
    }
    const QString cache = m_dir.file(QStringLiteral("cache")) + u'/';
    TIdType tack;
    c.CreateTack(kInvoices, document, cache, true, tack);
    ASSERT_EQ(tack.size(), 32);
    EXPECT_TRUE(c.GetBlobList(kInvoices, zqQS_Idle, false).isEmpty()) << "both pages belong to the tack";

    // The operator corrects a value and saves, then releases the document.
    const QString cacheFile = cache + tack.toString() + QStringLiteral("_doc.xml");
    TDocumentQueueRecord loaded = c.LoadTackDocument(tack, QString(), false);
    ASSERT_EQ(loaded.Blobs.size(), 2);
    ASSERT_EQ(loaded.MetaData.size(), 2);
    loaded.MetaData[1].Value = QStringLiteral("13.75");
    loaded.MetaData[1].VarValue = rtl::Variant(QStringLiteral("13.75"));
    loaded.Subject.clear();
    loaded.MetaDataBuffer.clear();
    c.UpdateTackDocument(tack, loaded, cacheFile, true);
    c.ExportTacks({tack.toString()});

    // The processing queue holds the document with the corrected value and both pages.
    TzqQueueManager queue;
    TDocumentQueueRecord processed;
    ASSERT_TRUE(queue.GetQueueRecord(processed, tack, -1, true)) << queue.Message.toStdString();
    EXPECT_EQ(processed.Id, tack);
    QString amount;
    for (const TzqMetaField &f : std::as_const(processed.MetaData))
        if (f.IntField == u"AMOUNT")
            amount = f.Value;
    EXPECT_EQ(amount, u"13.75");
    ASSERT_EQ(processed.Blobs.size(), 2);
    const QByteArray pages[] = {"%PDF-1.4 first page", "%PDF-1.4 second page"};
    for (int i = 0; i < 2; ++i) {
        // The page travels as its bytes or as a link to the file that holds them.
        const TzqBlob &b = processed.Blobs[i];
        QByteArray data = b.BlobData;
        if (data.isEmpty() && !b.BlobLink.isEmpty()) {
            ASSERT_TRUE(TzqFiles::LoadFileToString(b.BlobLink, data)) << b.BlobLink.toStdString();
        }
        EXPECT_EQ(data, pages[i]);
    }
    EXPECT_TRUE(QString::fromLatin1(c.GetTackListXML(kInvoices)).indexOf(tack.toString()) < 0)
        << "an exported tack leaves the application";

    EXPECT_TRUE(c.ReleaseApplicationSession(kInvoices));
    EXPECT_TRUE(c.CloseSession()) << c.Message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, YonxMainRoad, test::allDbBackends(), test::dbBackendName);

} // namespace
} // namespace zq
