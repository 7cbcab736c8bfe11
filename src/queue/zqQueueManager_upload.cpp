// The upload of a document with its page files to a server that takes documents over HTTP.
#include "queue/zqQueueManager.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "queue/Logging.h"
#include "services/zqNet.h"
#include "system/zqBase64.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace zq::rtl;

namespace zq {

namespace {

// Sends the blobs of a document first and its XML last, because the XML can refer to a blob only
// by the id the server returned for it. Each transfer is a PUT that must be answered with 201;
// ids, hashes and error texts are read from the raw response header. UploadDocumentXML catches
// what the steps raise and turns it into Message and false. The record changes on the way: an
// uploaded blob takes the server's id, and one sent from memory gives up its bytes, which a later
// failure does not bring back.
QString serverError(const QByteArray &Header)
{
    return QStringLiteral("blob upload exception - server returned an error (") +
           AnsiToUnicode(TzqNet::GetHttpRawHeaderValue("Error-Message", Header)) + u')';
}

// A link whose file is gone counts as no file, so the upload falls back to the bytes in memory.
bool blobHasFile(const TzqBlob &Blob)
{
    return !Blob.BlobLink.isEmpty() && QFileInfo(Blob.BlobLink).isFile();
}

// One blob to "zqblobupload", from its file when it has one, else from memory.
void uploadBlob(TzqBlob &Blob, const QString &Root, const QByteArray &SessionId)
{
    const QByteArray url = TzqNet::BuildUrl(Root, QStringLiteral("zqblobupload"),
                                            {QStringLiteral("extension=") + Blob.Extension,
                                             QStringLiteral("sessionid=") + AnsiToUnicode(SessionId)},
                                            zqENC_Mega);
    // Decided once, since the source of the bytes, the letter in the mismatch text and the
    // clearing at the end must agree. When a blob has both a file and bytes, the file is sent.
    const bool fromFile = blobHasFile(Blob);
    QByteArray hash;
    qint32 code = 0;
    QByteArray header;
    if (fromFile) {
        // Hashing reads the file separately from the transfer, so a file that changes in between
        // shows up as a hash mismatch.
        hash = TzqMD5::GetMD5FromFile(Blob.BlobLink);
        QFile file(Blob.BlobLink);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("blob upload exception - unable to open ") + Blob.BlobLink);
        TzqIndy::HTTPPut(AnsiToUnicode(url), file, Blob.MimeType, code, header, zqHHT_Raw);
    } else {
        // A blob whose link leads to no file and that holds no bytes ends here too.
        if (Blob.BlobData.isEmpty())
            throw Exception(QStringLiteral("empty blob data"));
        hash = TzqMD5::GetMD5FromString(Blob.BlobData);
        TzqIndy::HTTPPut(AnsiToUnicode(url), Blob.BlobData, Blob.MimeType, code, header, zqHHT_Raw);
    }
    // Only 201, HTTP's "Created", counts as stored; even a 200 is treated as a failure.
    if (code != 201)
        throw Exception(serverError(header));
    // The server returns the hash of what it received. The comparison is byte for byte, so upper
    // and lower case must match as well.
    const QByteArray echoed = TzqNet::GetHttpRawHeaderValue("BlobHash", header);
    if (echoed != hash)
        throw Exception(
            QStringLiteral("blob upload exception - hash mismatch [%1] (%2 / %3) - possible network problem")
                .arg(fromFile ? QStringLiteral("F") : QStringLiteral("M"), QString::fromLatin1(hash),
                     AnsiToUnicode(echoed)));
    // Without the server's id the document could name this blob neither by reference nor, once
    // its data is dropped, by content.
    const QByteArray blobId = TzqNet::GetHttpRawHeaderValue("BlobId", header);
    if (blobId.isEmpty())
        throw Exception(QStringLiteral("blob upload exception - server returned no blob id"));
    Blob.BlobRefId = blobId;
    // Bytes sent from memory are dropped once the id can stand for them. A blob sent from its file
    // keeps BlobLink, which the deletion of the sources needs later.
    if (!fromFile)
        Blob.BlobData.clear();
}

} // namespace

// The callback is optional; the test here spares the callers their own.
void TzqQueueTools::NotifyUploadProgress(const QString &Info) const
{
    if (HttpProgressCallBackProc)
        HttpProgressCallBackProc(-1, Info);
}

// DocId is assigned only on success, so after a failure the caller's value is unchanged and
// Message holds the reason.
bool TzqQueueTools::UploadDocumentXML(TDocumentQueueRecord &QueueItem, const QString &ServerUrl,
                                      bool DeleteSourceBlobs, QByteArray &DocId, const QByteArray &SessionId)
{
    try {
        const QString root = TzqNet::CheckRootUrlSuffix(ServerUrl);
        for (TzqBlob &blob : QueueItem.Blobs) {
            NotifyUploadProgress(blob.BlobName);
            uploadBlob(blob, root, SessionId);
        }

        QByteArray xml;
        // CreateDocumentXML leaves its reason in Message; raising it again sends this failure
        // through the same catch as the others.
        if (!CreateDocumentXML(QueueItem, xml, true))
            throw Exception(Message);
        NotifyUploadProgress(QStringLiteral("Index data"));
        // The session goes with every document, as with its blobs: a server that stores documents
        // needs to know whose they are.
        QStringList parameters{QStringLiteral("sessionid=") + AnsiToUnicode(SessionId)};
        // The parameter is left out altogether when no repository is set, rather than sent empty.
        if (!QueueItem.Repository.isEmpty())
            parameters << QStringLiteral("repository=") + QueueItem.Repository;
        const QByteArray url = TzqNet::BuildUrl(root, QStringLiteral("zqdocupload"), parameters, zqENC_Mega);
        qint32 code = 0;
        QByteArray header;
        TzqIndy::HTTPPut(AnsiToUnicode(url), xml, QStringLiteral("text/xml"), code, header, zqHHT_Raw);
        if (code != 201)
            throw Exception(serverError(header));
        // A stored document the caller cannot name is no success; its sources stay.
        const QByteArray documentId = TzqNet::GetHttpRawHeaderValue("DocumentId", header);
        if (documentId.isEmpty())
            throw Exception(QStringLiteral("document upload exception - server returned no document id"));

        // Runs only once the server has named the stored document, so an earlier failure leaves
        // the source files in place. A file that cannot be deleted is just logged, because the
        // upload itself has succeeded by then.
        if (DeleteSourceBlobs)
            for (const TzqBlob &blob : QueueItem.Blobs)
                if (blobHasFile(blob) && !QFile::remove(blob.BlobLink))
                    qCWarning(lcQueue) << "uploaded blob file" << blob.BlobLink << "could not be deleted";
        DocId = documentId;
        Message.clear();
        return true;
    } catch (const Exception &e) {
        Message = e.Message;
        qCWarning(lcQueue) << "document upload to" << ServerUrl << "failed:" << Message;
        return false;
    }
}

} // namespace zq
