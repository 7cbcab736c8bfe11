/*
 * Runs UploadDocumentXML against a test server that records each request and can be told to fail a
 * given one. An upload sends the blobs in order, stores the id the server returns for each in the
 * record, and then sends the document XML with those references. The tests check what arrived,
 * what the record and the source files look like afterwards, and which reason is left in
 * tools->Message. The fixture holds the service, the progress reports and the document id; its
 * upload helper resets that id before each call, so a failed upload can be seen to leave it alone.
 */
#include "RecordFixtures.h"

#include "queue/zqQueueManager.h"
#include "support/services/DocumentUploadService.h"
#include "system/zqBase64.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace zq {
namespace {

using Fault = test::DocumentUploadService::Fault;

// The control bytes at the end would expose a step that treats the content as text.
const QByteArray kFileBytes = QByteArrayLiteral("%PDF-1.4 file content \x01\x02");
const QByteArray kMemoryBytes = QByteArrayLiteral("memory content");
// QByteArrayLiteral takes its length from the literal, so the zero byte and what follows it are
// kept; a QByteArray built from a plain char pointer would stop at the zero.
const QByteArray kBothFileBytes = QByteArrayLiteral("II*\x00 tiff from the file");
// Differs from the file's bytes, so a test can tell which of the two was sent.
const QByteArray kBothMemoryBytes = QByteArrayLiteral("II*\x00 copy in memory");
// Put into docId before an upload; finding it there afterwards proves that a failure did not touch
// the output.
const QByteArray kOldDocId = QByteArrayLiteral("unchanged");

class DocumentUpload : public test::QueueToolsTest
{
protected:
    void SetUp() override
    {
        test::QueueToolsTest::SetUp();
        service = std::make_unique<test::DocumentUploadService>();
        ZQ_REQUIRE_PEER(service->ok(), service->why().toStdString());
        // The reports are collected in call order and not cleared between uploads, so a test with
        // several uploads would see them all in one list.
        tools->HttpProgressCallBackProc = [this](double progress, const QString &info) {
            progressCalls.emplace_back(progress, info);
        };
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // The file is closed when the function returns, which flushes the bytes before an upload
        // reads them. Opening it for writing also truncates, so a test may call threeBlobs again
        // and get the same files afresh, even after an upload deleted them.
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Three blobs: one in a file, one in memory, one with a file and a different copy in memory.
    TDocumentQueueRecord threeBlobs()
    {
        TDocumentQueueRecord doc;
        InitQueueRecord(doc);
        doc.Repository = QStringLiteral("arch");
        SetQueueMetaField(doc, QStringLiteral("Name"), QStringLiteral("Name"),
                          rtl::Variant(QStringLiteral("ACME")), rtl::varOleStr, false, 100, TRelRect(), 0);
        // Neither MIME type nor extension is given, so application/pdf and .pdf must come from the
        // file's name. B1 to B3 are not the reference ids; those start empty, and the failure test
        // counts on it.
        SetQueueBlob(doc, writeFile(QStringLiteral("page1.pdf"), kFileBytes), QString(), QByteArray(),
                     QString(), QString(), false, QString(), QString(), QByteArrayLiteral("B1"), -1, -1,
                     zqCM_None);
        SetQueueBlob(doc, QString(), QStringLiteral("memo.txt"), kMemoryBytes, QStringLiteral("text/plain"),
                     QStringLiteral(".txt"), false, QString(), QString(), QByteArrayLiteral("B2"), -1, -1,
                     zqCM_None);
        SetQueueBlob(doc, writeFile(QStringLiteral("both.tif"), kBothFileBytes), QString(), kBothMemoryBytes,
                     QString(), QString(), false, QString(), QString(), QByteArrayLiteral("B3"), -1, -1,
                     zqCM_None);
        return doc;
    }

    bool upload(TDocumentQueueRecord &doc, bool deleteSources = false)
    {
        docId = kOldDocId;
        return tools->UploadDocumentXML(doc, service->rootUrl().chopped(1), deleteSources, docId,
                                        QByteArrayLiteral("S-1"));
    }

    // Held by pointer, so that a test can put a fresh service in its place or shut it down.
    std::unique_ptr<test::DocumentUploadService> service;
    std::vector<std::pair<double, QString>> progressCalls;
    QByteArray docId;
};

TEST_F(DocumentUpload, SendsEachBlobCheckedThenTheDocumentWithReferences)
{
    TDocumentQueueRecord doc = threeBlobs();
    // A leftover text from before, to show that a successful upload clears it.
    tools->Message = QStringLiteral("old failure");
    ASSERT_TRUE(upload(doc)) << tools->Message.toStdString();
    EXPECT_TRUE(tools->Message.isEmpty());

    const QList<test::DocumentUploadService::Received> got = service->requests();
    // Three blobs and then the document.
    ASSERT_EQ(got.size(), 4);
    // The third blob has both sources, and its file wins over the copy in memory.
    const QByteArray sent[] = {kFileBytes, kMemoryBytes, kBothFileBytes};
    const char *types[] = {"application/pdf", "text/plain", "image/tiff"};
    const char *extensions[] = {".pdf", ".txt", ".tif"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].Command, "zqblobupload");
        EXPECT_TRUE(got[i].Enciphered);
        EXPECT_EQ(got[i].Params.value(QStringLiteral("EXTENSION")), QLatin1String(extensions[i]));
        EXPECT_EQ(got[i].Params.value(QStringLiteral("SESSIONID")), u"S-1");
        EXPECT_EQ(got[i].ContentType, types[i]);
        EXPECT_EQ(got[i].Body, sent[i]);
        // The reference is the id the server gave to this very request.
        EXPECT_EQ(doc.Blobs[i].BlobRefId, got[i].Id);
    }
    // Data sent from memory is dropped; a blob sent from its file keeps its copy in memory.
    EXPECT_TRUE(doc.Blobs[1].BlobData.isEmpty());
    EXPECT_EQ(doc.Blobs[2].BlobData, kBothMemoryBytes);
    EXPECT_TRUE(QFileInfo::exists(doc.Blobs[0].BlobLink));

    const test::DocumentUploadService::Received &document = got[3];
    EXPECT_EQ(document.Command, "zqdocupload");
    EXPECT_EQ(document.ContentType, "text/xml");
    EXPECT_EQ(document.Params.value(QStringLiteral("SESSIONID")), u"S-1");
    EXPECT_EQ(document.Params.value(QStringLiteral("REPOSITORY")), u"arch");
    EXPECT_EQ(docId, document.Id);

    TDocumentQueueRecord back;
    // The loader gets a copy, since the recorded request is const here.
    QByteArray xml = document.Body;
    ASSERT_TRUE(tools->LoadDocumentXML(back, xml, false, false, false)) << tools->Message.toStdString();
    EXPECT_EQ(back.Id, doc.Id);
    EXPECT_EQ(back.Repository, u"arch");
    ASSERT_EQ(back.Blobs.size(), 3);
    EXPECT_EQ(back.Blobs[0].BlobRefId, got[0].Id);
    EXPECT_TRUE(back.Blobs[0].BlobData.isEmpty());
    EXPECT_EQ(back.Blobs[1].BlobRefId, got[1].Id);
    EXPECT_TRUE(back.Blobs[1].BlobData.isEmpty());
    // The copy in memory that the upload kept travels inside the document XML as well, though the
    // file's bytes were sent as the blob.
    EXPECT_EQ(back.Blobs[2].BlobData, kBothMemoryBytes);
    EXPECT_EQ(service->blob(got[1].Id), kMemoryBytes);

    // One report per request, each with -1 as its progress: the blobs go by file name or given
    // name, the document as Index data.
    const std::vector<std::pair<double, QString>> expected = {{-1, QStringLiteral("page1.pdf")},
                                                              {-1, QStringLiteral("memo.txt")},
                                                              {-1, QStringLiteral("both.tif")},
                                                              {-1, QStringLiteral("Index data")}};
    EXPECT_EQ(progressCalls, expected);
}

// The session goes with the document also without a repository: a server that stores it needs
// to know whose it is.
TEST_F(DocumentUpload, WithoutRepositoryTheDocumentCarriesTheSessionOnly)
{
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    ASSERT_TRUE(upload(doc, true)) << tools->Message.toStdString();
    QList<test::DocumentUploadService::Received> got = service->requests();
    ASSERT_EQ(got.size(), 1); // no blobs: the document alone
    EXPECT_EQ(got[0].Command, "zqdocupload");
    EXPECT_TRUE(got[0].Enciphered);
    EXPECT_EQ(got[0].Params.value(QStringLiteral("SESSIONID")), u"S-1");
    EXPECT_FALSE(got[0].Params.contains(QStringLiteral("REPOSITORY")));
    EXPECT_EQ(docId, got[0].Id);

    SetQueueBlob(doc, QString(), QStringLiteral("memo.txt"), kMemoryBytes, QString(), QStringLiteral(".txt"),
                 false, QString(), QString(), QByteArray(), -1, -1, zqCM_None);
    ASSERT_TRUE(upload(doc)) << tools->Message.toStdString();
    got = service->requests();
    // The service keeps counting across uploads: one request from the first call, then the blob
    // and the document of the second, so the new ones are at 1 and 2.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1].Params.value(QStringLiteral("SESSIONID")), u"S-1");
    EXPECT_EQ(got[2].Command, "zqdocupload");
    EXPECT_EQ(got[2].Params.value(QStringLiteral("SESSIONID")), u"S-1");
}

TEST_F(DocumentUpload, SourceFilesGoOnlyOnceTheDocumentIsStored)
{
    TDocumentQueueRecord doc = threeBlobs();
    // The blobs with a file are 0 and 2. The paths are noted here because the second record below
    // writes to the same ones.
    const QString files[] = {doc.Blobs[0].BlobLink, doc.Blobs[2].BlobLink};
    // All three blobs get through and just the document is refused, which is the case where
    // deleting each file right after its own upload would lose data.
    service->failDocument(Fault::Status500);
    ASSERT_FALSE(upload(doc, true));
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    service->failDocument(Fault::None);
    // A new record, because the failed attempt has already set references in the old one and
    // dropped the memory blob's data.
    TDocumentQueueRecord again = threeBlobs();
    ASSERT_TRUE(upload(again, true)) << tools->Message.toStdString();
    for (const QString &file : files)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
}

TEST_F(DocumentUpload, FailuresEndTheUploadWithTheirReason)
{
    // A mismatch message names both hashes, the local one first and then the one the server
    // echoed, so the expected texts are built from these.
    const QByteArray fileHash = TzqMD5::GetMD5FromString(kFileBytes);
    const QByteArray memoryHash = TzqMD5::GetMD5FromString(kMemoryBytes);
    struct Case
    {
        const char *name;
        // Index of the blob to fail and the way it fails; without a value every blob is accepted.
        std::optional<std::pair<int, Fault>> blobFault;
        Fault documentFault;
        QString message; // the whole text, or with a trailing "*" its beginning
        int requests;    // what reached the server
        int blobsWithReference;
    };
    // The counts follow from where the upload stops. A fault at blob 0 means 1 request and 0
    // references, at blob 1 it means 2 and 1, and at the document 4 and 3. Status 200 is a failure
    // here, with the server's reason in the answer. Hashes are compared with regard to case, so a
    // lower-case echo is a mismatch; [F] marks a blob sent from a file, [M] one sent from memory.
    const Case cases[] = {
        {"blob answered 500", std::pair{0, Fault::Status500}, Fault::None,
         QStringLiteral("HTTP response code 500*"), 1, 0},
        {"blob answered 200", std::pair{1, Fault::Status200}, Fault::None,
         QStringLiteral("blob upload exception - server returned an error (disk full on store)"), 2, 1},
        {"file blob echoed another hash", std::pair{0, Fault::WrongHash}, Fault::None,
         QStringLiteral("blob upload exception - hash mismatch [F] (") + QLatin1String(fileHash) +
             QStringLiteral(" / ") + QLatin1String(TzqMD5::GetMD5FromString(kFileBytes + "x")) +
             QStringLiteral(") - possible network problem"),
         1, 0},
        {"memory blob echoed its hash in lower case", std::pair{1, Fault::LowerCaseHash}, Fault::None,
         QStringLiteral("blob upload exception - hash mismatch [M] (") + QLatin1String(memoryHash) +
             QStringLiteral(" / ") + QLatin1String(memoryHash.toLower()) +
             QStringLiteral(") - possible network problem"),
         2, 1},
        {"blob without id", std::pair{1, Fault::NoId}, Fault::None,
         QStringLiteral("blob upload exception - server returned no blob id"), 2, 1},
        {"document answered 500", std::nullopt, Fault::Status500, QStringLiteral("HTTP response code 500*"),
         4, 3},
        {"document answered 200", std::nullopt, Fault::Status200,
         QStringLiteral("blob upload exception - server returned an error (disk full on store)"), 4, 3},
        {"document without id", std::nullopt, Fault::NoId,
         QStringLiteral("document upload exception - server returned no document id"), 4, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service for each case, so the request count starts at zero and no fault is
        // carried over.
        service = std::make_unique<test::DocumentUploadService>();
        if (c.blobFault)
            service->failBlob(c.blobFault->first, c.blobFault->second);
        service->failDocument(c.documentFault);
        TDocumentQueueRecord doc = threeBlobs();
        // Deletion is asked for, yet the file must still be there at the end of each case.
        EXPECT_FALSE(upload(doc, true));
        if (c.message.endsWith(u'*'))
            EXPECT_TRUE(tools->Message.startsWith(c.message.chopped(1))) << tools->Message.toStdString();
        else
            EXPECT_EQ(tools->Message, c.message);
        EXPECT_EQ(docId, kOldDocId);
        EXPECT_EQ(service->requests().size(), c.requests);
        // Blobs already on the server keep their references; the others keep their content.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(doc.Blobs[i].BlobRefId.isEmpty(), i >= c.blobsWithReference) << i;
        // Blob 1 loses its data only once the server has accepted it, so with one reference it
        // still holds the data and with three it is gone.
        EXPECT_EQ(doc.Blobs[1].BlobData.isEmpty(), c.blobsWithReference >= 2);
        EXPECT_TRUE(QFileInfo::exists(doc.Blobs[0].BlobLink));
    }
}

TEST_F(DocumentUpload, BlobWithoutContentFailsBeforeItIsSent)
{
    TDocumentQueueRecord doc = threeBlobs();
    doc.Blobs[1].BlobLink = dir.file(QStringLiteral("missing.txt"));
    doc.Blobs[1].BlobData.clear();
    EXPECT_FALSE(upload(doc));
    EXPECT_EQ(tools->Message, u"empty blob data");
    // The one request is blob 0; blob 1 has a missing file and no data, and stops the upload
    // before anything of it is sent.
    EXPECT_EQ(service->requests().size(), 1);
}

TEST_F(DocumentUpload, WriterFailureStopsBeforeTheDocumentIsSent)
{
    TDocumentQueueRecord doc = threeBlobs();
    doc.MetaData.clear();
    // With the field list empty, the unclosed buffer reaches the XML writer, whose parser failure
    // appears inside the writer's own message.
    doc.MetaDataBuffer = QByteArrayLiteral("<zqMetaData><unclosed>");
    EXPECT_FALSE(upload(doc));
    EXPECT_TRUE(tools->Message.startsWith(u"error creating document xml (metadata xml parser exception ("))
        << tools->Message.toStdString();
    // The blobs are already on the server by then: the document is written after them because it
    // has to carry their reference ids.
    EXPECT_EQ(service->requests().size(), 3);
}

TEST_F(DocumentUpload, UnreachableServerGivesTheTransportsReason)
{
    // The address is fetched while the service still exists; resetting it then leaves nobody to
    // answer there.
    const QString root = service->rootUrl();
    service.reset();
    TDocumentQueueRecord doc = threeBlobs();
    // Set by hand, since the upload helper would ask the service, now gone, for its address.
    docId = kOldDocId;
    EXPECT_FALSE(tools->UploadDocumentXML(doc, root, false, docId, QByteArrayLiteral("S-1")));
    // The wording belongs to the transport, so the test asks just that there is one.
    EXPECT_FALSE(tools->Message.isEmpty());
    EXPECT_EQ(docId, kOldDocId);
    // Nothing was accepted, so the memory blob must still have its content for another try.
    EXPECT_EQ(doc.Blobs[1].BlobData, kMemoryBytes);
}

} // namespace
} // namespace zq
