#pragma once

#include "support/LoopbackHttpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <mutex>

namespace zq::test {

// A server on 127.0.0.1 that takes documents as the upload sends them: PUT "zqblobupload" with
// one blob as the body, answered 201 with the MD5 of what arrived ("BlobHash") and a new id
// ("BlobId"), and PUT "zqdocupload" with the document XML, answered 201 with a new "DocumentId".
// Parameters are decoded from every encoding the cipher tools know. Faults can be asked for one
// request at a time.
class DocumentUploadService
{
public:
    enum class Fault {
        None,
        Status500,     // 500 with an "Error-Message"
        Status200,     // 200 (not 201) with an "Error-Message"
        WrongHash,     // 201 with the MD5 of other bytes
        LowerCaseHash, // 201 with the right MD5 in lower case
        NoId,          // 201 without "BlobId" / "DocumentId"
    };

    struct Received
    {
        QByteArray Command;             // "zqblobupload" or "zqdocupload"
        QHash<QString, QString> Params; // decoded, names upper-cased
        bool Enciphered = false;        // the query came in the "mega" encoding
        QByteArray ContentType;
        QByteArray Body;
        QByteArray Id; // the id answered; empty for a failed request
    };

    DocumentUploadService();
    ~DocumentUploadService();

    bool ok() const { return m_server->ok(); }
    QString why() const { return m_server->why(); }
    QString rootUrl() const { return m_server->urlText("/"); }

    // The index-th blob request (counted from 0 over the server's life) answers with fault.
    void failBlob(int index, Fault fault);
    void failDocument(Fault fault);

    QList<Received> requests() const;
    // The bytes of a blob that was answered with id.
    QByteArray blob(const QByteArray &id) const;
    // The Error-Message the faults send.
    static QByteArray errorMessage() { return QByteArrayLiteral("disk full on store"); }

private:
    void handle(const http::ServerRequest &in, http::ServerResponse &out);

    mutable std::mutex m_lock;
    QHash<int, Fault> m_blobFaults;
    Fault m_documentFault = Fault::None;
    int m_blobRequests = 0;
    int m_nextId = 1;
    QList<Received> m_requests;
    QHash<QByteArray, QByteArray> m_blobs;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace zq::test
