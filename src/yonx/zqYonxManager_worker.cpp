// The store's background worker: preview images of new blobs and page counts of blobs whose
// count is still unknown.

#include "yonx/zqYonxManager.h"

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "yonx/Logging.h"
#include "yonx/zqYonxManager_p.h"

using namespace zq::rtl;

namespace zq {

namespace {

// Rounds of ten pauses of 100 ms; the work list is taken every second round, blobs without a
// page count are collected every tenth, at most this many at a time.
constexpr int kPausesPerRound = 10;
constexpr auto kPause = std::chrono::milliseconds(100);
constexpr int kPageCountBatch = 1000;

} // namespace

void TzqYonxManager::GetBlobWorkList(TzqBlobs &AList)
{
    std::lock_guard lock(d->BlobListLock);
    AList.append(d->BlobWorkList);
    d->BlobWorkList.clear();
}

TzqYonxManager::TzqYonxWorkerThread &TzqYonxManager::WorkerThread()
{
    return *d->WorkerThread;
}

TzqYonxManager::TzqYonxWorkerThread::TzqYonxWorkerThread(TzqYonxManager *AOwner) : m_owner(AOwner) {}

TzqYonxManager::TzqYonxWorkerThread::~TzqYonxWorkerThread()
{
    Terminate();
    WaitFor();
}

void TzqYonxManager::TzqYonxWorkerThread::Start()
{
    if (!m_thread.joinable())
        m_thread = std::jthread([this] { Execute(m_stop.get_token()); });
}

void TzqYonxManager::TzqYonxWorkerThread::Terminate()
{
    m_stop.request_stop(); // wakes the pause at once
}

void TzqYonxManager::TzqYonxWorkerThread::WaitFor()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool TzqYonxManager::TzqYonxWorkerThread::Terminated() const
{
    return m_stop.stop_requested();
}

quint64 TzqYonxManager::TzqYonxWorkerThread::Rounds() const
{
    return m_rounds.load();
}

void TzqYonxManager::TzqYonxWorkerThread::Execute(std::stop_token stop)
{
    for (quint64 r = 0; !Terminated(); ++r) {
        if (r % 2 == 0) {
            try {
                TzqBlobs list;
                TakeBlobWorkList(list);
                GenerateAlternativeBlobs(list);
                if (r % 10 == 0 && !Terminated()) {
                    list.clear();
                    CollectBlobsWithoutPageCount(list);
                    GenerateAlternativeBlobs(list);
                }
            } catch (...) {
                // The worker outlives any failure of one round; the next round tries again.
                ZQ_LOG_CAUGHT(lcYonx);
            }
        }
        m_rounds.store(r + 1);
        std::unique_lock lock(m_lock);
        for (int i = 0; i < kPausesPerRound && !stop.stop_requested(); ++i)
            m_wake.wait_for(lock, stop, kPause, [] { return false; });
    }
}

void TzqYonxManager::TzqYonxWorkerThread::TakeBlobWorkList(TzqBlobs &List)
{
    // With previews off the list is emptied all the same, so the blobs that uploads add to it
    // are not kept for the store's whole life.
    TzqBlobs taken;
    m_owner->GetBlobWorkList(taken);
    if (m_owner->WebImageGenerate)
        List.append(taken);
}

void TzqYonxManager::TzqYonxWorkerThread::CollectBlobsWithoutPageCount(TzqBlobs &List)
{
    if (!m_owner->WebImageGenerate)
        return;
    try {
        db::Connection &connection = m_owner->CreateMyADOConnection();
        std::unique_ptr<db::DataSet> q = m_owner->CreateMyADODataSet(connection);
        q->SetCommandText(QStringLiteral("SELECT ID,PAGECOUNT FROM ") + m_owner->BlobTableName +
                          QStringLiteral(" WHERE PAGECOUNT = -1 OR PAGECOUNT IS NULL ORDER BY ID LIMIT ") +
                          QString::number(kPageCountBatch));
        q->Open();
        for (; !q->Eof(); q->Next()) {
            TzqBlob blob;
            blob.BlobRefId = q->FieldByName(QStringLiteral("ID")).AsString().toLatin1();
            try {
                blob.BlobLink = m_owner->GetBlobLink(TIdType(blob.BlobRefId));
            } catch (const Exception &e) {
                // Left for the preview step, which gives such a blob the count 0.
                qCWarning(lcYonx) << "blob" << blob.BlobRefId << "has no file:" << e.Message;
            }
            List.append(std::move(blob));
        }
    } catch (const Exception &e) {
        // The next page-count step tries again; what was collected stays in the list.
        qCWarning(lcYonx) << "collecting blobs without page count failed:" << e.Message;
    }
}

void TzqYonxManager::TzqYonxWorkerThread::GenerateAlternativeBlobs(TzqBlobs &List)
{
    if (!m_owner->WebImageGenerate)
        return;
    for (const TzqBlob &blob : std::as_const(List)) {
        qint32 pageCount = 0;
        try {
            m_owner->GenerateAlternativeBlob(TIdType(blob.BlobRefId), pageCount, blob.BlobLink, true);
        } catch (const Exception &e) {
            // A blob whose previews cannot be made (its file or row gone, a damaged file) gets
            // the count 0, so it is not collected again and cannot hold up the blobs behind it.
            qCWarning(lcYonx) << "preview images of blob" << blob.BlobRefId << "failed:" << e.Message;
            m_owner->Log(zqLog_Warning, QStringLiteral("preview images of blob ") +
                                            QString::fromLatin1(blob.BlobRefId) +
                                            QStringLiteral(" failed (") + e.Message + u')');
            pageCount = 0;
        }
        SetBlobPageCount(blob, pageCount);
        if (Terminated())
            break;
    }
}

void TzqYonxManager::TzqYonxWorkerThread::SetBlobPageCount(const TzqBlob &Blob, qint32 PageCount)
{
    try {
        db::Connection &connection = m_owner->CreateMyADOConnection();
        std::unique_ptr<db::Command> c = m_owner->CreateMyADOCommand(connection);
        c->SetCommandText(QStringLiteral("UPDATE ") + m_owner->BlobTableName +
                          QStringLiteral(" SET PAGECOUNT = :PAGECOUNT WHERE ID = :ID"));
        c->GetParameters().ParamByName(QStringLiteral("PAGECOUNT")).Value = Variant(PageCount);
        c->GetParameters().ParamByName(QStringLiteral("ID")).Value =
            Variant(QString::fromLatin1(Blob.BlobRefId));
        c->Execute();
    } catch (const Exception &e) {
        // The count stays unknown; the next page-count step collects the blob again.
        qCWarning(lcYonx) << "page count of blob" << Blob.BlobRefId << "not written:" << e.Message;
    }
}

} // namespace zq
