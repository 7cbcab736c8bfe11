// The document list ("zqDocuments") and the blob list ("zqBlobs").
#include "queue/zqQueueManager.h"

#include "platform/rtl/CodePages.h"
#include "platform/xml/XmlWriter.h"
#include "queue/Logging.h"
#include "queue/zqQueueManager_p.h"
#include "system/zqToolsAvu2.h"
#include "text/zqDateTime.h"

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

namespace {

// Writes queue records or blobs as an XML list in memory, one child element per entry, with
// descriptive fields and without the blob contents. Free text goes through listSafe and dates
// through listStamp before they reach the writer, while numbers are formatted directly. The
// overloads without a message parameter hand on the object's own Message, so both forms give the
// same result. The finished bytes are moved to the caller's XML only after the root element is
// closed.
QString listStamp(TDateTime value)
{
    return QString::fromLatin1(TzqDateTime::DateTimeToTimeStampStr(value, false));
}

QString listSafe(const QString &text)
{
    return TzqTools::PrepareXMLStringW(text, false);
}

} // namespace

bool TzqQueueTools::CreateDocumentListXML(const TDocumentQueueRecords &QueueItems, QByteArray &XML)
{
    return CreateDocumentListXML(QueueItems, XML, Message);
}

bool TzqQueueTools::CreateDocumentListXML(const TDocumentQueueRecords &QueueItems, QByteArray &XML,
                                          QString &Message)
{
    try {
        XmlWriter w;
        w.declaration();
        w.startElement(u"zqDocuments");
        // An empty list skips the loop and still gives a complete document that holds just the
        // root element.
        for (const TDocumentQueueRecord &item : QueueItems) {
            w.startElement(u"Document");
            w.attribute(u"Id", listSafe(item.Id.toString()));
            w.attribute(u"Date", listStamp(item.CreationDate));
            // The attributes come before the two text children because they belong to the start
            // tag. The number is the record's own BlobCount, so a count of 3 gives Blobs="3"
            // whatever its Blobs list holds.
            w.attribute(u"Blobs", QString::number(item.BlobCount));
            queue_p::textElement(w, u"Subject", listSafe(item.Subject));
            queue_p::textElement(w, u"Messages", listSafe(item.Messages));
            w.endElement();
        }
        w.endElement();
        XML = w.take();
        return true;
    } catch (const std::exception &e) {
        XML.clear();
        return queue_p::failed(Message, u"error creating document list xml", e);
    }
}

bool TzqQueueTools::CreateBlobListXML(const TzqBlobs &Blobs, QByteArray &XML)
{
    return CreateBlobListXML(Blobs, XML, Message);
}

bool TzqQueueTools::CreateBlobListXML(const TzqBlobs &Blobs, QByteArray &XML, QString &Message)
{
    try {
        XmlWriter w;
        w.declaration();
        w.startElement(u"zqBlobs");
        for (const TzqBlob &blob : Blobs) {
            w.startElement(u"Blob", true);
            w.attribute(u"Id", listSafe(AnsiToUnicode(blob.BlobRefId)));
            w.attribute(u"TackId", listSafe(AnsiToUnicode(blob.TackId)));
            w.attribute(u"SortId", QString::number(blob.SortId));
            w.attribute(u"Extension", listSafe(blob.Extension));
            w.attribute(u"DocType", listSafe(blob.DocType));
            w.attribute(u"MimeType", listSafe(blob.MimeType));
            w.attribute(u"Size", QString::number(blob.BlobSize));
            w.attribute(u"Date", listStamp(blob.BlobDate));
            w.attribute(u"State", QString::fromLatin1(GetQueueStateStr(blob.State)));
            // The name as it is, but a control character would leave the list unreadable.
            queue_p::elementText(w, listSafe(blob.BlobName));
            w.endElement();
        }
        w.endElement();
        XML = w.take();
        return true;
    } catch (const std::exception &e) {
        // Drops what the caller had in XML before the call as well, so an older list cannot be
        // mistaken for the result of a failed one.
        XML.clear();
        return queue_p::failed(Message, u"error creating blob list xml", e);
    }
}

} // namespace zq
