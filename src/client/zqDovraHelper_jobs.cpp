// The hand-over of blob and tack jobs to the compiler threads, and their start and stop.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraThreads.h"

#include "platform/rtl/TickClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The slot that keeps working when memory runs short: the first one that caches blobs, so that
// pages still arrive (slot 0 runs the tack loop, which has no exemption).
constexpr qint32 kFallbackSlot = 2;

void trace(TzqDevLog &log, const QString &line)
{
    log.Add(Variant(line), zqLog_Trace);
}

} // namespace

// Slots 0 and 1 cache tacks; the slots from 2 on cache blobs, with compile stages that depend on
// Count. With Count 6 the slots 2 to 5 get thumbnail, form, scoForm and thumbnail; with Count 8
// they get thumbnail, thumbnail, thumbnailForm and scoForm, and slots 6 and 7 scoForm as well. The
// bound is at least 4, so slot 3 has a job even when Count is 2. A slot outside the bound gets an
// empty job.
TzqThreadJob TzqDovraTools::CompilerThreadJob(qint32 Slot, qint32 Count)
{
    const TzqThreadJob tacks{zqTJ_CacheTacks};
    const TzqThreadJob thumbnail{zqTJ_CacheBlobs, zqTJ_CompileThumbnail};
    const TzqThreadJob form{zqTJ_CacheBlobs, zqTJ_CompileRecognitionForm};
    const TzqThreadJob thumbnailForm{zqTJ_CacheBlobs, zqTJ_CompileThumbnail, zqTJ_CompileRecognitionForm};
    const TzqThreadJob scoForm{zqTJ_CacheBlobs, zqTJ_CompileSCOZones, zqTJ_CompileRecognitionForm};
    if (Slot < 0 || Slot >= std::max(Count, 4))
        return {};
    if (Slot < 2)
        return tacks;
    if (Slot == 2)
        return thumbnail;
    if (Count <= 4)
        return scoForm;
    if (Count <= 6)
        return Slot == 3 ? form : Slot == 4 ? scoForm : thumbnail;
    if (Slot == 3)
        return thumbnail;
    if (Slot == 4)
        return thumbnailForm;
    return scoForm;
}

// ---- Blob jobs ----

void TzqDovraTools::GetBlobJobCallBack(quint32 ThreadId, bool CJob_Thumbnails, bool CJob_SCOZones,
                                       bool CJob_FormRecognition, bool CJob_UpdateServerBlob, TzqBlob &Blob,
                                       bool &HighPriority)
{
    (void)CJob_UpdateServerBlob; // takes no part in choosing a job
    // A blank id with Active false means "no job". It is set before the search, so each return
    // without a hand-out leaves the caller with that answer.
    Blob.Active = false;
    Blob.Id = TIdType();
    HighPriority = false;
    WriteLock lock(BlobLock);
    // The caller's copy is taken before the entry is marked, so the thread number and the ticks
    // stand in the list only. A ThreadId other than 0 is what keeps a second thread off the blob,
    // and BlobLock is held from the search to the mark.
    auto handOut = [&](qint32 i) {
        Blob = Blobs.at(i);
        Blobs[i].ThreadId = ThreadId;
        Blobs[i].WorkTicks = GetTickCount();
        GetBlobJobStartDelta = i;
    };

    // The priority blob only has to be active and free; whether any work is left on it is not
    // asked. The wish is cleared on hand-out alone, so a blob that another thread holds at the
    // moment stays the priority until it is free again.
    const TIdType priority = PriorityBlobId;
    if (!blankId(priority)) {
        for (qint32 i = 0; i < Blobs.size(); ++i) {
            const TzqBlob &b = Blobs.at(i);
            if (b.Active && b.ThreadId == 0 && b.Id == priority) {
                handOut(i);
                PriorityBlobId = TIdType();
                HighPriority = true;
                return;
            }
        }
    }

    // A blob that is not cached suits every caller. A cached one is wanted only if a stage this
    // thread compiles is still open: with the thumbnail done and SCOZones missing, a thumbnail
    // thread passes it over and an SCO thread takes it.
    auto wanted = [&](const TzqBlob &b) {
        return b.Active && b.ThreadId == 0 &&
               (!b.Cached || (CJob_Thumbnails && !b.CompilerStatus.Thumbnail) ||
                (CJob_SCOZones && !b.CompilerStatus.SCOZones) ||
                (CJob_FormRecognition && !b.CompilerStatus.FormRecognition));
    };
    const qint32 last = qint32(Blobs.size()) - 1;
    // The list may have become shorter since the last hand-out, which would leave the start index
    // beyond its end.
    if (GetBlobJobStartDelta > last)
        GetBlobJobStartDelta = 0;
    if (last < 0)
        return;
    // The search runs on from the last job handed out: upwards after an odd index, downwards
    // after an even one.
    const qint32 start = GetBlobJobStartDelta;
    // After a hand-out at index 5 the search looks at 5, 6, 7 and so on; after one at index 4 it
    // looks at 4, 3, 2, 1, 0.
    if (start % 2 != 0) {
        for (qint32 i = start; i <= last; ++i)
            if (wanted(Blobs.at(i)))
                return handOut(i);
    } else {
        for (qint32 i = start; i >= 0; --i)
            if (wanted(Blobs.at(i)))
                return handOut(i);
    }
    // The search above covers one side of the start index only. This pass over the whole list
    // finds what lies on the other side; without it a waiting blob could be missed.
    GetBlobJobStartDelta = 0;
    for (qint32 i = 0; i <= last; ++i)
        if (wanted(Blobs.at(i)))
            return handOut(i);
}

// Takes a thread's result into the list. The entry is found by its id and not by an index, because
// the list can change while the thread works; a result whose blob is no longer listed is dropped.
void TzqDovraTools::SetBlobJobCallBack(quint32 ThreadId, bool Completed, TzqBlob &Blob)
{
    (void)ThreadId;
    if (blankId(Blob.Id))
        return;
    bool repaint = false;
    {
        WriteLock lock(BlobLock);
        qint32 i = 0;
        while (i < Blobs.size() && Blobs.at(i).Id != Blob.Id)
            ++i;
        if (i >= Blobs.size())
            return;
        ++ThreadProcCount;
        TzqBlob &slot = Blobs[i];
        // Must be worked out before the entry is overwritten below, since it compares the old
        // state with the new one. Only a newly finished thumbnail or recognition, or another page
        // count, calls for a repaint.
        repaint = (!slot.CompilerStatus.Thumbnail && Blob.CompilerStatus.Thumbnail) ||
                  (!slot.CompilerStatus.FormRecognition && Blob.CompilerStatus.FormRecognition) ||
                  slot.PageCount != Blob.PageCount;
        slot.CompilerStatus = Blob.CompilerStatus;
        slot.Cached = Blob.Cached;
        slot.ThumbData = Blob.ThumbData;
        slot.SCOZones = Blob.SCOZones;
        slot.PageCount = Blob.PageCount;
        // A report with Completed false stores the progress but leaves ThreadId set, so the blob
        // stays with its thread. Only the completed report reads the recognition results and frees
        // the entry.
        if (Completed) {
            if (Blob.CompilerStatus.FormRecognition && !ActiveApplication.RecognitionScheme.Zones.isEmpty() &&
                TzqPaths::IsValidId(Blob.Id.toString().trimmed())) {
                // Read into a list of its own first: a missing, unreadable or empty file leaves
                // the entry's earlier results as they are.
                TzqKeyValueList results;
                const QString file =
                    GetBlobCachePath(Blob.Id) + Blob.Id.toString().trimmed() + QStringLiteral("_reco.xml");
                if (QFile::exists(file) && ReadRecognitionFile(file, results) && !results.isEmpty()) {
                    slot.RecoResults.clear();
                    for (const TzqKeyValue &r : std::as_const(results))
                        slot.RecoResults.append(TzqRecoResult{r.Key, r.Value});
                }
            }
            slot.WorkTicks = 0;
            slot.ThreadId = 0;
        }
    }
    if (!repaint)
        return;
    // The host is read on the GUI thread only, where the window installs it.
    const TIdType id = Blob.Id;
    // The call runs later on another thread, so it carries a copy of the id instead of the
    // caller's Blob. The weak pointer is tested before Prompter, so no member is touched once the
    // core's alive mark is gone.
    auto call = [this, alive = std::weak_ptr<char>(d->alive), id] {
        if (alive.lock() && Prompter)
            Prompter->RepaintPage(id);
    };
    // Reached after BlobLock is released. Without a queue function the call goes through Qt's
    // event loop, and without an application object the repaint is dropped.
    if (QueueToGuiThread)
        QueueToGuiThread(call);
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
}

// ---- Tack jobs ----

void TzqDovraTools::GetTackJobCallBack(quint32 ThreadId, TzqTack &Tack)
{
    Tack.Active = false;
    Tack.Id = TIdType();
    WriteLock lock(TackLock);
    // The search begins at the front each time, so tacks are handed out in list order. As with
    // blobs, the copy is taken before the entry gets its thread number.
    for (TzqTack &t : Tacks)
        if (t.Active && !t.Cached && t.ThreadId == 0) {
            Tack = t;
            t.ThreadId = ThreadId;
            return;
        }
}

// The entry is freed whether or not the tack was cached. One that comes back with Cached false and
// is still active will be handed out again.
void TzqDovraTools::SetTackJobCallBack(quint32 ThreadId, TzqTack &Tack)
{
    (void)ThreadId;
    if (blankId(Tack.Id))
        return;
    WriteLock lock(TackLock);
    for (TzqTack &t : Tacks)
        if (t.Id == Tack.Id) {
            t.Cached = Tack.Cached;
            t.MetaData = Tack.MetaData;
            t.ThreadId = 0;
            return;
        }
}

// ---- Starting and stopping ----

void TzqDovraTools::StartCompilerThreads()
{
    trace(*DevLog,
          QStringLiteral("starting ") + QString::number(MaxThreads) + QStringLiteral(" compiler threads"));
    // The list only grows here. If MaxThreads has become smaller, the surplus slots remain, and
    // StopCompilerThreads still reaches them because it goes by the size of the list.
    if (CompilerThreads.size() < size_t(MaxThreads))
        CompilerThreads.resize(size_t(MaxThreads));
    for (qint32 i = 0; i < MaxThreads; ++i) {
        trace(*DevLog, QStringLiteral("starting thread ") + QString::number(i));
        std::unique_ptr<TCompilerThread> &slot = CompilerThreads[size_t(i)];
        // The callbacks, the number and the priority are set once, when the thread object is made.
        // The settings further down are written on each call.
        if (!slot) {
            trace(*DevLog, QStringLiteral("creating thread ") + QString::number(i));
            slot = std::make_unique<TCompilerThread>();
            slot->ThreadNum = i;
            slot->GetBlobJobCallBackProc = [this](quint32 id, bool t, bool s, bool f, bool u, TzqBlob &b,
                                                  bool &h) { GetBlobJobCallBack(id, t, s, f, u, b, h); };
            slot->SetBlobJobCallBackProc = [this](quint32 id, bool c, TzqBlob &b) {
                SetBlobJobCallBack(id, c, b);
            };
            slot->GetTackJobCallBackProc = [this](quint32 id, TzqTack &t) { GetTackJobCallBack(id, t); };
            slot->SetTackJobCallBackProc = [this](quint32 id, TzqTack &t) { SetTackJobCallBack(id, t); };
            constexpr qint32 kLower = 2;
            // The tack slots 0 and 1 run at the lower priority, and so does every slot on a
            // computer with a single processor.
            slot->Priority = NumberOfProcessors < 2 || i < 2 ? kLower : ThreadPriority;
            slot->Fallback = i == kFallbackSlot;
        }
        TCompilerThread &t = *slot;
        t.YonxSessionId = YonxSessionId;
        t.YonxServerUrl = YonxServerURL;
        t.YonxUserName = UserName;
        t.AllowPlainHttp = YonxClient->AllowPlainHttp;
        t.CachePath = GetBlobCachePath(TIdType());
        t.DocCachePath = GetDocCachePath();
        t.TempPath = GetTempPath();
        t.SCOEngine = ActiveApplication.SCOEngine;
        t.RecognitionScheme = ActiveApplication.RecognitionScheme;
        // The index stays below MaxThreads, so this is never the empty job.
        t.ThreadJob = CompilerThreadJob(i, MaxThreads);
        if (!t.Started()) {
            trace(*DevLog, QStringLiteral("starting thread"));
            t.Start();
            trace(*DevLog, QStringLiteral("thread started with id ") + QString::number(t.ThreadID()));
        }
    }
    trace(*DevLog, QStringLiteral("threads started"));
}

// Every thread is told to terminate before the first wait, so they can wind down side by side;
// stopping and waiting one at a time would add up their times. After the last wait no thread of
// this list calls back into Blobs or Tacks.
void TzqDovraTools::StopCompilerThreads()
{
    trace(*DevLog, QStringLiteral("stopping compiler threads"));
    for (size_t i = 0; i < CompilerThreads.size(); ++i)
        if (CompilerThreads[i]) {
            trace(*DevLog, QStringLiteral("stopping thread ") + QString::number(i));
            CompilerThreads[i]->Terminate();
        }
    for (size_t i = 0; i < CompilerThreads.size(); ++i) {
        std::unique_ptr<TCompilerThread> &slot = CompilerThreads[i];
        if (!slot)
            continue;
        trace(*DevLog, QStringLiteral("waiting for thread ") + QString::number(i));
        slot->WaitFor();
        // Must come before the reset, as it reads the thread's id for the log.
        CompilerThreadDone(slot.get());
        slot.reset();
    }
    trace(*DevLog, QStringLiteral("threads stopped"));
}

void TzqDovraTools::CompilerThreadDone(TCompilerThread *Sender)
{
    if (Sender)
        trace(*DevLog,
              QStringLiteral("thread ") + QString::number(Sender->ThreadID()) + QStringLiteral(" done"));
}

} // namespace zq::dovra
