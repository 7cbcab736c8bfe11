#pragma once

// The compiler threads: they fetch an open application's pages (blobs) and documents (tacks) into
// the local cache, build thumbnails, count pages and run zone and form recognition, leaving the
// results as files beside each page. They know no core: jobs come and go through the four
// callbacks, always as copies of the records.
//
// Thread rule: the settings are written before Start; after it only the thread reads them. Its
// own queue-server client and engine manager live on the thread. Terminate asks it to end
// between two steps; a running download or engine call finishes first.

#include "client/zqDovraScanEngine.h"
#include "client/zqDovraZQT.h"

#include "yonx/zqYonxClientTools.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zq {
class TzqDevLog;
}

namespace zq::dovra {

namespace detail {
class WorkerThread;
}

// Settings of the unit, read once from HKLM "SOFTWARE\talvo\DOVRA\" at first use.
struct TzqCompilerSettings
{
    qint32 SCOPageLimit = 10;
    bool UseImgUtil = false;
    QString ImgUtilPath; // default: the system folder's "zqimgutil"
    quint32 MemoryLimitMB = 3600;
};
const TzqCompilerSettings &CompilerSettings();

// The pauses of the thread's loops in milliseconds; a test may shorten them.
struct TzqCompilerTiming
{
    quint32 StartDelay = 500;       // plus a random part of the same size
    quint32 CyclePause = 250;       // between two cycles
    quint32 ErrorDoze = 2000;       // after a failed cycle or an uncached page or tack
    quint32 MemoryDoze = 500;       // while the memory limit is reached
    quint32 UploadRetryPause = 250; // times the attempt, after a failed upload of a scanned page
};
TzqCompilerTiming &CompilerTiming();

class TCompilerThread
{
public:
    TCompilerThread();
    // Asks the thread to end and waits for it.
    ~TCompilerThread();
    TCompilerThread(const TCompilerThread &) = delete;
    TCompilerThread &operator=(const TCompilerThread &) = delete;

    TGetBlobJobCallBackProc GetBlobJobCallBackProc;
    TSetBlobJobCallBackProc SetBlobJobCallBackProc;
    TGetTackJobCallBackProc GetTackJobCallBackProc;
    TSetTackJobCallBackProc SetTackJobCallBackProc;
    TIdType YonxSessionId;
    QString YonxServerUrl;
    QString YonxUserName;
    bool AllowPlainHttp = false; // as the core's own client
    QString CachePath;           // root of the blob cache, ends with "/"
    QString DocCachePath;        // ends with "/"
    QString TempPath;            // ends with "/"
    TzqSCOEngine SCOEngine;
    TzqRecognitionScheme RecognitionScheme;
    TzqThreadJob ThreadJob;
    // Keeps working when the memory limit is reached.
    bool Fallback = false;
    qint32 ThreadNum = 0;
    // 0 idle ... 3 normal ... 6 time-critical; a nice value on Linux (raising is not possible).
    qint32 Priority = 3;
    // Called on the thread as its last step.
    std::function<void(TCompilerThread *Sender)> OnTerminate;

    void Start();
    [[nodiscard]] bool Started() const;
    void Terminate();
    [[nodiscard]] bool Terminated() const;
    // Started, not asked to end, and still in its body.
    [[nodiscard]] bool Running() const;
    void WaitFor();
    // The session of the thread's further requests, after a new log-on; any thread may call it.
    void RenewSession(const TIdType &SessionId);
    // The operating-system id of the running thread; 0 before it runs.
    [[nodiscard]] quint32 ThreadID() const;

    // The thread body.
    void Execute();

private:
    void blobCycle();
    // One blob job; false when there was none.
    bool blobJob();
    void tackLoop();
    void loadEngines();
    // Takes a session renewed since the last cycle into the thread's client.
    void adoptRenewedSession();
    void zoneRecognition(TzqBlob &Blob, bool High, const QString &File, const QString &ScoFile);
    void formRecognition(TzqBlob &Blob, const QString &File, const QString &RecoFile);

    std::unique_ptr<detail::WorkerThread> m_thread;
    std::unique_ptr<TzqDevLog> m_log;
    std::unique_ptr<TzqYonxClientTools> m_client;
    std::unique_ptr<TzqClientEngineManager> m_engines;
    std::mutex m_renewLock;
    std::optional<TIdType> m_renewedSession; // under m_renewLock
};

// An import thread of a scan: it takes the scanned files from the scan engine one by one, applies
// the profile's corrections that the device did not apply, builds the thumbnail and page-count
// files, moves the file into the blob cache and uploads it. A file whose upload keeps failing goes
// to the folder of failed pages (FailedPath) and is reported, never deleted.
//
// Thread rule: the settings are copied before Start; the thread reaches the engine only through
// the two callbacks.
class TImportCompilerThread : public TzqScanImportThread
{
public:
    explicit TImportCompilerThread(TzqScanImportThreadSettings Settings);
    // Asks the thread to end and waits for it.
    ~TImportCompilerThread() override;
    TImportCompilerThread(const TImportCompilerThread &) = delete;
    TImportCompilerThread &operator=(const TImportCompilerThread &) = delete;

    void Start() override;
    void Terminate() override;
    void WaitFor() override;
    [[nodiscard]] bool Terminated() const;
    [[nodiscard]] quint32 ThreadID() const;

    // The thread body.
    void Execute();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The thumbnail of Source (300 x 300 JPEG) at Target; sets Blob.PageCount where the Part says.
// Raises with the failing step's text.
void ThumbnailBuilder(const QString &Source, const QString &Target, TzqBlob &Blob, TzqDevLog *DevLog);
// Whether the engine library at Path carries Hash (its MD5, hexadecimal in any case); false for a
// missing file or an empty hash.
[[nodiscard]] bool EngineLibraryMatches(const QString &Path, const QByteArray &Hash);
// The cache sub-folder of an id: its first character in upper case.
QString CacheSubFolder(const TIdType &Id);
// The results of a recognition file in file order (Key: the zone's "Id", Value: the text). A file
// that is being replaced is read again a few times before it counts as unreadable; false then.
[[nodiscard]] bool ReadRecognitionFile(const QString &FileName, TzqKeyValueList &Results);

} // namespace zq::dovra
