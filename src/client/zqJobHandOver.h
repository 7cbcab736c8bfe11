#pragma once

// The hand-over of blob and tack jobs to the compiler threads, and their start and stop. The four
// job callbacks run on the calling (compiler) thread; each holds a lock only while it copies one
// record. Everything else runs on the GUI thread.

#include "client/zqBlobStore.h"
#include "client/zqDovraZQT.h"

#include "platform/rtl/MREWSync.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

namespace zq::dovra {

class TCompilerThread;
class TzqPaths;
class TzqSessionHost;
class TzqStatusHost;

// The blob the compiler threads take next: written by the GUI thread, read by the threads' job
// hand-over, so every access takes the blob lock (which its holder may take again).
class TzqPriorityBlobId
{
public:
    explicit TzqPriorityBlobId(rtl::MREWSync &Lock) : m_lock(Lock) {}
    TzqPriorityBlobId(const TzqPriorityBlobId &) = delete;
    TzqPriorityBlobId &operator=(const TzqPriorityBlobId &) = delete;
    TzqPriorityBlobId &operator=(const TIdType &Id)
    {
        rtl::WriteLock lock(m_lock);
        m_id = Id;
        return *this;
    }
    operator TIdType() const
    {
        rtl::ReadLock lock(m_lock);
        return m_id;
    }

private:
    rtl::MREWSync &m_lock;
    TIdType m_id;
};

// What the threads are started with that the core holds: its settings and the session.
struct TzqJobSettings
{
    const qint32 &MaxThreads;
    const qint32 &NumberOfProcessors;
    const qint32 &ThreadPriority; // 0 idle ... 6 time-critical
    const TIdType &SessionId;
    const QString &ServerUrl;
    const QString &UserName;
};

class TzqJobHandOver
{
public:
    TzqJobHandOver(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                   TzqBlobStore &Store, const TzqPaths &Paths, const TzqJobSettings &Settings);
    ~TzqJobHandOver();
    TzqJobHandOver(const TzqJobHandOver &) = delete;
    TzqJobHandOver &operator=(const TzqJobHandOver &) = delete;

    // The blob the viewer needs first; empty.
    TzqPriorityBlobId PriorityBlobId;
    // Where the blob-job search resumes.
    qint32 GetBlobJobStartDelta = 0;
    quint32 ThreadProcCount = 0;
    // One slot per compiler thread (MaxThreads); empty while none runs.
    std::vector<std::unique_ptr<TCompilerThread>> CompilerThreads;
    // Where repaint requests of the compiler threads are delivered; by default queued to the GUI
    // thread's event loop (a test may run them at once).
    std::function<void(std::function<void()> Call)> QueueToGuiThread;

    void GetBlobJobCallBack(quint32 ThreadId, bool CJob_Thumbnails, bool CJob_SCOZones,
                            bool CJob_FormRecognition, bool CJob_UpdateServerBlob, TzqBlob &Blob,
                            bool &HighPriority);
    void SetBlobJobCallBack(quint32 ThreadId, bool Completed, TzqBlob &Blob);
    void GetTackJobCallBack(quint32 ThreadId, TzqTack &Tack);
    void SetTackJobCallBack(quint32 ThreadId, TzqTack &Tack);
    void StartCompilerThreads();
    void StopCompilerThreads();
    // Whether a running compiler thread fetches pages into the cache: without one, a page that is
    // not cached stays so.
    [[nodiscard]] bool FetchingBlobs() const;
    // After a new log-on: the running threads make their further requests in the new session.
    void SessionRenewed();
    void CompilerThreadDone(TCompilerThread *Sender);
    // What the threads are started with.
    [[nodiscard]] const TzqJobSettings &Settings() const { return m_settings; }
    // The job mask of thread slot Slot among Count threads.
    [[nodiscard]] static TzqThreadJob CompilerThreadJob(qint32 Slot, qint32 Count);

private:
    // Frees the record of a page the server no longer holds and takes its rows off the lists.
    void dropGoneBlob(const TIdType &Id);

    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    const TzqApplication &m_app;
    TzqBlobStore &m_store;
    const TzqPaths &m_paths;
    TzqJobSettings m_settings;
    // Calls queued to the GUI thread run only while the hand-over lives.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace zq::dovra
