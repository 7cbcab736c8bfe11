#include "DocumentFixture.h"

#include "queue/RecordFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "support/services/DocumentUploadService.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QFileInfo>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

using test::contentOf;
using test::DocumentStoreTest;
using Origin = TzqDocumentOrigin;

QString zoneText(const TRelRect &z)
{
    return QStringLiteral("%1,%2,%3,%4").arg(z.Left).arg(z.Top).arg(z.Width).arg(z.Height);
}

// What a document says, line by line: its texts, fields, table and blobs with their bytes. The ids
// of a queue-server tack and its blobs are the store's own and stay out, and so do the project and
// the language, which the stores' tables have no column for.
std::string contentOf(const TDocumentQueueRecord &r)
{
    QStringList out;
    out << r.Application << r.Subject << QString::number(r.Priority);
    for (const TzqMetaField &f : r.MetaData)
        out << QStringLiteral("field %1|%2|%3|%4|%5|%6|%7")
                   .arg(f.IntField, f.ExtField, f.Value)
                   .arg(f.VarType)
                   .arg(f.Confidence)
                   .arg(f.Page)
                   .arg(zoneText(f.Zone));
    for (const TzqMetaTableDataHeaderField &h : r.MetaTableData.Header)
        out << QStringLiteral("column %1|%2|%3").arg(h.Name, h.ExtName).arg(h.VarType);
    for (const TzqMetaTableDataRow &row : r.MetaTableData.Rows) {
        out << QStringLiteral("row %1|%2|%3").arg(row.Confidence).arg(row.Page).arg(zoneText(row.Zone));
        for (const TzqMetaTableDataColumnField &cell : row.Columns)
            out << QStringLiteral("cell %1|%2|%3|%4")
                       .arg(cell.Value.toString())
                       .arg(cell.Confidence)
                       .arg(cell.Page)
                       .arg(zoneText(cell.Zone));
    }
    for (const TzqBlob &b : r.Blobs)
        out << QStringLiteral("blob %1|%2|%3|%4|%5")
                   .arg(b.BlobName, b.Extension, b.MimeType)
                   .arg(b.BlobSize)
                   .arg(QString::fromLatin1(
                       (b.BlobData.isEmpty() ? contentOf(b.BlobLink) : b.BlobData).toPercentEncoding()));
    return out.join(u'\n').toStdString();
}

// A document with texts, typed fields, a table of two rows and two blobs, one of them read
// from a file.
void fill(TzqDocument &doc, const test::TempDir &dir)
{
    ASSERT_TRUE(doc.Clear());
    // The process options carry the header texts through the document forms. Confidences are whole
    // numbers: the JSON form writes them as integers.
    doc.SetIncludeProcessOptions(true);
    doc.Document.State = zqQS_Idle;
    doc.Document.Application = QStringLiteral("Invoices");
    doc.Document.Project = QStringLiteral("Pr\u00fcfung & <Test>");
    doc.Document.Subject = QStringLiteral("ACME 4711");
    doc.Document.Language = "DE";
    doc.Document.Priority = 3;
    doc.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(u"4711"_s), 88,
                 test::zoneOf(10, 20, 300, 40), 1);
    doc.SetField(QStringLiteral("Amount"), QStringLiteral("AMOUNT"), rtl::Variant(1234.5));
    doc.SetField(QStringLiteral("Vendor"), QString(), rtl::Variant(u"M\u00fcller \"GmbH\""_s));
    ASSERT_TRUE(doc.ResizeTable(2, 2, false));
    TzqMetaTableData &table = doc.Document.MetaTableData;
    table.Header[0] = {QStringLiteral("Pos"), QStringLiteral("POSITION"), rtl::varOleStr};
    table.Header[1] = {QStringLiteral("Price"), QStringLiteral("PRICE"), rtl::varDouble};
    for (int i = 0; i < 2; ++i) {
        table.Rows[i].Confidence = 90 + i;
        table.Rows[i].Page = 1;
        table.Rows[i].Zone = test::zoneOf(5, 100 + 20 * i, 500, 18);
        table.Rows[i].Columns[0].Value = rtl::Variant(QStringLiteral("line %1").arg(i + 1));
        table.Rows[i].Columns[0].Confidence = 100;
        table.Rows[i].Columns[1].Value = rtl::Variant(9.25 + i);
        table.Rows[i].Columns[1].Confidence = 66;
        table.Rows[i].Columns[1].Page = 1;
        table.Rows[i].Columns[1].Zone = test::zoneOf(400, 100 + 20 * i, 60, 18);
    }
    ASSERT_TRUE(doc.AddBlob(QString(), QStringLiteral("page1"), QByteArray("%PDF-1.4 \x00\x01\xff", 12),
                            QStringLiteral("application/pdf"), QStringLiteral(".pdf"), false, QString(),
                            QStringLiteral("invoice"), "B1", -1, zqCM_None));
    const QString scan = dir.write(QStringLiteral("in/scan.tif"), QByteArray("II*\x00 scanned", 12));
    ASSERT_TRUE(doc.AddBlob(scan, QStringLiteral("scan"), QByteArray(), QString(), QString(), false,
                            QString(), QString(), "B2", -1, zqCM_None));
}

TEST_P(DocumentStoreTest, RoundTripThroughFileQueueAndQueueServerKeepsTheDocument)
{
    TzqDocument first;
    fill(first, m_dir);
    if (HasFatalFailure())
        return;
    const std::string content = contentOf(first.Document);

    // Both file forms; a document read back is written on in the other form.
    TzqDocument *previous = &first;
    TzqDocument fromXml, fromJson;
    for (const auto &[name, next] :
         {std::pair{"out/doc.xml", &fromXml}, std::pair{"out/doc.JSON", &fromJson}}) {
        SCOPED_TRACE(name);
        const QString file = m_dir.file(QLatin1String(name));
        ASSERT_TRUE(previous->SaveToFile(file, false)) << previous->ErrorMessage().toStdString();
        next->SetIncludeProcessOptions(true);
        ASSERT_TRUE(next->LoadFromFile(file)) << next->ErrorMessage().toStdString();
        EXPECT_EQ(next->Document.Id, first.Document.Id);
        EXPECT_EQ(next->Document.Project, first.Document.Project);
        EXPECT_EQ(next->Document.Language, first.Document.Language);
        EXPECT_EQ(contentOf(next->Document), content);
        previous = next;
    }

    ASSERT_TRUE(fromJson.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester")))
        << fromJson.ErrorMessage().toStdString();
    EXPECT_EQ(fromJson.OriginLocation(), Origin::zqDO_Queue);
    EXPECT_TRUE(fromJson.FileName().isEmpty());
    TzqDocument fromQueue;
    ASSERT_TRUE(fromQueue.LoadFromQueue(first.Document.Id));
    EXPECT_EQ(fromQueue.OriginLocation(), Origin::zqDO_Queue);
    EXPECT_EQ(fromQueue.Document.Id, first.Document.Id);
    EXPECT_EQ(fromQueue.Document.Project, first.Document.Project);
    EXPECT_EQ(contentOf(fromQueue.Document), content);

    ASSERT_TRUE(fromQueue.SaveToYonx(test::kInvoicesQueue, zqTM_Copy, QStringLiteral("tester"), false))
        << fromQueue.ErrorMessage().toStdString();
    EXPECT_EQ(fromQueue.OriginLocation(), Origin::zqDO_Yonx);
    TzqDocument fromYonx;
    ASSERT_TRUE(fromYonx.LoadFromYonx(fromQueue.Document.Id, false));
    EXPECT_EQ(fromYonx.OriginLocation(), Origin::zqDO_Yonx);
    EXPECT_EQ(contentOf(fromYonx.Document), content);
}

TEST_P(DocumentStoreTest, SavingAnExistingIdToTheQueueNeedsAllowUpdate)
{
    TzqDocument doc;
    fill(doc, m_dir);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(doc.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester")))
        << doc.ErrorMessage().toStdString();
    const QString file = m_dir.file(QStringLiteral("doc.xml"));
    ASSERT_TRUE(doc.SaveToFile(file, false));

    const QString expected =
        QStringLiteral("record ") + doc.Document.Id.toString() + QStringLiteral(" already exists");
    try {
        (void)doc.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester"));
        ADD_FAILURE() << "an existing document was written again";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, expected);
    }
    EXPECT_EQ(doc.ErrorMessage(), expected);
    EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_FileSystem);
    EXPECT_EQ(doc.FileName(), file);

    doc.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(u"0815"_s));
    ASSERT_TRUE(doc.SaveToQueue(true, zqTM_Copy, QStringLiteral("tester")))
        << doc.ErrorMessage().toStdString();
    EXPECT_EQ(doc.OriginLocation(), Origin::zqDO_Queue);
    TzqDocument back;
    ASSERT_TRUE(back.LoadFromQueue(doc.Document.Id));
    EXPECT_EQ(back.Document.MetaData[0].Value, u"0815");
    EXPECT_EQ(back.GetBlobCount(), 2);
}

// A script loads a document, changes a field and saves it anew: what is stored is what the
// fields hold, with the key hash of the new values.
TEST_P(DocumentStoreTest, SavingALoadedDocumentAnewStoresTheChangedFields)
{
    TzqDocument doc;
    fill(doc, m_dir);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(doc.SaveToYonx(test::kInvoicesQueue, zqTM_Copy, QStringLiteral("tester"), false))
        << doc.ErrorMessage().toStdString();
    for (const bool fromYonx : {true, false}) {
        SCOPED_TRACE(fromYonx ? "from the queue server" : "from the processing queue");
        TzqDocument loaded;
        ASSERT_TRUE(fromYonx ? loaded.LoadFromYonx(doc.Document.Id, false)
                             : loaded.LoadFromQueue(doc.Document.Id));
        const TIdType oldHash = loaded.Document.KeyHash;
        ASSERT_EQ(oldHash, GetMetaDataKeyHash(loaded.Document.MetaData));
        const QString value = fromYonx ? QStringLiteral("0815") : QStringLiteral("0816");
        loaded.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(value));
        loaded.Document.Id = TzqTools::CreateId();
        ASSERT_TRUE(loaded.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester")))
            << loaded.ErrorMessage().toStdString();
        TzqDocument back;
        ASSERT_TRUE(back.LoadFromQueue(loaded.Document.Id));
        EXPECT_EQ(back.Document.MetaData.value(0).Value, value);
        EXPECT_EQ(back.Document.KeyHash, GetMetaDataKeyHash(back.Document.MetaData));
        EXPECT_NE(back.Document.KeyHash, oldHash);
        EXPECT_EQ(back.GetBlobCount(), 2);
        doc.Document.Id = loaded.Document.Id;
    }
    // A key hash of its own that a record brings stays.
    TzqDocument own;
    fill(own, m_dir);
    if (HasFatalFailure())
        return;
    own.Document.KeyHash = TIdType("0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(own.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester")))
        << own.ErrorMessage().toStdString();
    TzqDocument ownBack;
    ASSERT_TRUE(ownBack.LoadFromQueue(own.Document.Id));
    EXPECT_EQ(ownBack.Document.KeyHash, TIdType("0123456789ABCDEF0123456789ABCDEF"));
}

// An update of a stored document writes its values only: a record whose pages were added,
// replaced or deleted is refused with a message, and the stored document keeps its pages.
TEST_P(DocumentStoreTest, UpdatingAStoredDocumentWithOtherPagesIsRefused)
{
    TzqDocument doc;
    fill(doc, m_dir);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(doc.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester")))
        << doc.ErrorMessage().toStdString();
    const TIdType id = doc.Document.Id;
    const auto change = [&](const std::function<void(TzqDocument &)> &edit) {
        TzqDocument loaded;
        EXPECT_TRUE(loaded.LoadFromQueue(id));
        loaded.SetField(QStringLiteral("Number"), QStringLiteral("NUM"), rtl::Variant(u"0815"_s));
        edit(loaded);
        const bool ok = loaded.SaveToQueue(true, zqTM_Copy, QStringLiteral("tester"));
        return std::make_pair(ok, loaded.ErrorMessage());
    };
    const QString extra = m_dir.write(QStringLiteral("in/extra.tif"), QByteArray("II*\x00 extra", 11));
    const std::pair<const char *, std::function<void(TzqDocument &)>> edits[] = {
        {"added",
         [&](TzqDocument &d) {
             EXPECT_TRUE(d.AddBlob(extra, QStringLiteral("extra"), QByteArray(), QString(), QString(), false,
                                   QString(), QString(), "B3", -1, zqCM_None));
         }},
        {"deleted", [](TzqDocument &d) { EXPECT_TRUE(d.DeleteBlob(1, false)); }},
        {"replaced",
         [&](TzqDocument &d) {
             d.Document.Blobs[0].BlobLink = extra;
             d.Document.Blobs[0].BlobSize = 11;
         }},
    };
    for (const auto &[what, edit] : edits) {
        SCOPED_TRACE(what);
        const auto [ok, message] = change(edit);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(message.contains(id.toString()) && message.contains(u"pages")) << message.toStdString();
        TzqDocument back;
        ASSERT_TRUE(back.LoadFromQueue(id));
        EXPECT_EQ(back.Document.MetaData.value(0).Value, u"4711");
        EXPECT_EQ(back.GetBlobCount(), 2);
    }
    // The same pages: the values are written.
    const auto [ok, message] = change([](TzqDocument &) {});
    EXPECT_TRUE(ok) << message.toStdString();
    TzqDocument back;
    ASSERT_TRUE(back.LoadFromQueue(id));
    EXPECT_EQ(back.Document.MetaData.value(0).Value, u"0815");
}

TEST_P(DocumentStoreTest, DeleteRemovesTheDocumentFromTheStoreItCameFrom)
{
    TzqDocument doc;
    fill(doc, m_dir);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(doc.SaveToQueue(false, zqTM_Copy, QStringLiteral("tester")));
    const TIdType queued = doc.Document.Id;
    ASSERT_TRUE(doc.SaveToYonx(test::kInvoicesQueue, zqTM_Copy, QStringLiteral("tester"), false))
        << doc.ErrorMessage().toStdString();
    const TIdType tack = doc.Document.Id;
    EXPECT_NE(tack, queued);

    EXPECT_TRUE(doc.Delete(QStringLiteral("tester"))) << doc.ErrorMessage().toStdString();
    TzqDocument probe;
    probe.SetErrorMessage(QStringLiteral("kept"));
    EXPECT_FALSE(probe.LoadFromYonx(tack, false));
    EXPECT_EQ(probe.ErrorMessage(), u"kept");
    EXPECT_EQ(probe.OriginLocation(), Origin::zqDO_Unknown);
    EXPECT_TRUE(probe.LoadFromQueue(queued));

    EXPECT_TRUE(probe.Delete(QStringLiteral("tester"))) << probe.ErrorMessage().toStdString();
    EXPECT_FALSE(probe.LoadFromQueue(queued));
}

// The address lookup reads the configuration; which database holds it does not matter.
class DocumentUpload : public DocumentStoreTest
{
};

TEST_P(DocumentUpload, GoesToTheGivenThenTheFixedThenTheConfiguredAddress)
{
    test::DocumentUploadService given, fixed, configured;
    ZQ_REQUIRE_PEER(given.ok(), given.why().toStdString());
    const QString services = QStringLiteral("/talvo/Software/talvo enterprise daemon/Services/Brask");
    setConfig(services, QStringLiteral("ServicePath"), QStringLiteral("C:\\talvo\\sys\\zqbrasksrv.exe"));
    setConfig(services + QStringLiteral("/Cluster/Node 0/Instance 0"), QStringLiteral("InstanceUrl"),
              configured.rootUrl());

    // An upload drops the blob data it sent: each address gets a document of its own.
    TzqDocument toGiven, toFixed, toConfigured;
    for (TzqDocument *doc : {&toGiven, &toFixed, &toConfigured}) {
        fill(*doc, m_dir);
        if (HasFatalFailure())
            return;
    }
    QByteArray docId;
    ASSERT_TRUE(toGiven.Upload(docId, given.rootUrl())) << toGiven.ErrorMessage().toStdString();
    EXPECT_FALSE(docId.isEmpty());
    toFixed.BRASKUrl = fixed.rootUrl();
    ASSERT_TRUE(toFixed.Upload(QString())) << toFixed.ErrorMessage().toStdString();
    ASSERT_TRUE(toConfigured.Upload(QString())) << toConfigured.ErrorMessage().toStdString();
    EXPECT_EQ(toConfigured.OriginLocation(), Origin::zqDO_Unknown);

    for (const test::DocumentUploadService *service : {&given, &fixed, &configured}) {
        const auto requests = service->requests();
        ASSERT_EQ(requests.size(), 3); // two blobs, then the document
        EXPECT_EQ(requests.last().Command, "zqdocupload");
    }
    EXPECT_EQ(given.blob(given.requests().first().Id), QByteArray("%PDF-1.4 \x00\x01\xff", 12));
}

INSTANTIATE_TEST_SUITE_P(Backends, DocumentStoreTest, test::allDbBackends(), test::dbBackendName);
INSTANTIATE_TEST_SUITE_P(SQLite, DocumentUpload, ::testing::Values(test::DbBackend::SQLite),
                         test::dbBackendName);

} // namespace
} // namespace zq
