/*
 * Plays the receiving side of a document upload over loopback HTTP and keeps what arrived for the
 * test to inspect. The server calls handle, which decodes the query, picks the fault due, fills in
 * the answer and records the request. One mutex guards the faults, counters, requests and blobs,
 * because tests read and set them while the server may be answering.
 */
#include "support/services/DocumentUploadService.h"

#include "platform/http/HttpHeaders.h"
#include "system/zqBase64.h"
#include "system/zqCipherToolsAvu3.h"

namespace zq::test {

DocumentUploadService::DocumentUploadService()
{
    m_server = std::make_unique<LoopbackHttpServer>(
        [this](const http::ServerRequest &in, http::ServerResponse &out) { handle(in, out); });
}

DocumentUploadService::~DocumentUploadService()
{
    // The handler captures this, so the server goes before the members it uses.
    m_server.reset();
}

void DocumentUploadService::failBlob(int index, Fault fault)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_blobFaults.insert(index, fault);
}

void DocumentUploadService::failDocument(Fault fault)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_documentFault = fault;
}

QList<DocumentUploadService::Received> DocumentUploadService::requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

QByteArray DocumentUploadService::blob(const QByteArray &id) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_blobs.value(id);
}

void DocumentUploadService::handle(const http::ServerRequest &in, http::ServerResponse &out)
{
    Received received;
    received.Command = in.Path.mid(in.Path.lastIndexOf('/') + 1).toLower();
    received.ContentType = http::headerValue(in.RawHeaders, "Content-Type");
    received.Body = in.Body;
    try {
        TzqCipherEncoding encoding = zqCIPHENC_None;
        for (const TzqCipherUrlParam &p : TzqCipher::DecodeUrlParams(in.Query, encoding))
            received.Params.insert(p.Param, p.Value);
        received.Enciphered = encoding == zqCIPHENC_Mega;
    } catch (const std::exception &e) {
        // A query that can't be decoded ends here and is not recorded in requests().
        out.Code = 400;
        out.Headers.append(http::HeaderField{"Error-Message", e.what()});
        return;
    }

    std::lock_guard<std::mutex> lock(m_lock);
    const bool isBlob = received.Command == "zqblobupload";
    if (in.Method != "PUT" || (!isBlob && received.Command != "zqdocupload")) {
        out.Code = 404;
        m_requests.append(received);
        return;
    }
    // Only blob PUTs advance the counter. After failBlob(1, f) the first blob gets None and the
    // second gets f. The document fault stays in force until failDocument changes it.
    const Fault fault = isBlob ? m_blobFaults.value(m_blobRequests++, Fault::None) : m_documentFault;
    if (fault == Fault::Status500 || fault == Fault::Status200) {
        out.Code = fault == Fault::Status500 ? 500 : 200;
        out.Headers.append(http::HeaderField{"Error-Message", errorMessage()});
        m_requests.append(received);
        return;
    }
    out.Code = 201;
    // Blobs and documents draw on the same counter: the first id is 31 zeros and a 1. With NoId
    // the number is not used up.
    if (fault != Fault::NoId)
        received.Id = QByteArray::number(m_nextId++).rightJustified(32, '0');
    if (isBlob) {
        // The hash is spoilt only in the answer; the blob stored below is still the body as it
        // arrived.
        QByteArray hash = TzqMD5::GetMD5FromString(fault == Fault::WrongHash ? in.Body + "x" : in.Body);
        if (fault == Fault::LowerCaseHash)
            hash = hash.toLower();
        out.Headers.append(http::HeaderField{"BlobHash", hash});
        if (!received.Id.isEmpty()) {
            out.Headers.append(http::HeaderField{"BlobId", received.Id});
            m_blobs.insert(received.Id, in.Body);
        }
    } else if (!received.Id.isEmpty()) {
        out.Headers.append(http::HeaderField{"DocumentId", received.Id});
    }
    m_requests.append(received);
}

} // namespace zq::test
