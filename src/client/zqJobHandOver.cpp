// The hand-over of blob and tack jobs to the compiler threads, and their start and stop.

#include "client/zqJobHandOver.h"
#include "client/Logging.h"
#include "client/zqCoreHelpers.h"
#include "client/zqDovraList.h"
#include "client/zqDovraThreads.h"
#include "client/zqPaths.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "platform/rtl/TickClock.h"
#include "services/zqDevLog.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>

#include <algorithm>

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

// PriorityBlobId is declared first and so initialised first, which is why it takes the lock from
// the Store parameter and not from m_store. Copying Settings copies its references, so later reads
// of m_settings see the current values, and the variables behind them must outlive this object.
TzqJobHandOver::TzqJobHandOver(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                               TzqBlobStore &Store, const TzqPaths &Paths, const TzqJobSettings &Settings)
    : PriorityBlobId(Store.BlobLock), m_session(Session), m_status(Status), m_app(App), m_store(Store),
      m_paths(Paths), m_settings(Settings)
{}

// Defined here because destroying the unique_ptr elements needs the complete TCompilerThread,
// which the header only forward-declares.
TzqJobHandOver::~TzqJobHandOver() = default;

// Slots 0 and 1 take tacks and the rest fetch blobs, with the compile steps spread by Count. With
// Count 8, slots 2 and 3 make thumbnails, slot 4 thumbnails and recognition forms, and slots 5 to
// 7 SCO zones and forms. With Count 5, slot 3 makes forms and slot 4 SCO zones and forms.
TzqThreadJob TzqJobHandOver::CompilerThreadJob(qint32 Slot, qint32 Count)
{
    const TzqThreadJob tacks{zqTJ_CacheTacks};
    const TzqThreadJob thumbnail{zqTJ_CacheBlobs, zqTJ_CompileThumbnail};
    const TzqThreadJob form{zqTJ_CacheBlobs, zqTJ_CompileRecognitionForm};
    const TzqThreadJob thumbnailForm{zqTJ_CacheBlobs, zqTJ_CompileThumbnail, zqTJ_CompileRecognitionForm};
    const TzqThreadJob scoForm{zqTJ_CacheBlobs, zqTJ_CompileSCOZones, zqTJ_CompileRecognitionForm};
    // The table is at least four slots long, so slot 3 has a mask even when Count is 2; a slot
    // outside the table gets an empty mask.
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

void TzqJobHandOver::GetBlobJobCallBack(quint32 ThreadId, bool CJob_Thumbnails, bool CJob_SCOZones,
                                        bool CJob_FormRecognition, bool CJob_UpdateServerBlob, TzqBlob &Blob,
                                        bool &HighPriority)
{
    (void)CJob_UpdateServerBlob; // takes no part in choosing a job
    // These values stand when no job is found: the caller gets an inactive blob with a blank id,
    // which SetBlobJobCallBack ignores if it comes back.
    Blob.Active = false;
    Blob.Id = TIdType();
    HighPriority = false;
    // Finding a free record and claiming it happen under one write lock; otherwise two threads
    // could both see ThreadId 0 and take the same blob.
    WriteLock lock(m_store.BlobLock);
    auto handOut = [&](qint32 i) {
        // The copy is taken before the claim is written, so the caller's record still shows
        // ThreadId 0; only the store's record carries the claim.
        Blob = m_store.Blobs.at(i);
        m_store.Blobs[i].ThreadId = ThreadId;
        m_store.Blobs[i].WorkTicks = GetTickCount();
        GetBlobJobStartDelta = i;
    };

    // This read takes the blob lock a second time while it is held here, so the lock has to stay
    // re-entrant for its holder.
    const TIdType priority = PriorityBlobId;
    if (!blankId(priority)) {
        for (qint32 i = 0; i < m_store.Blobs.size(); ++i) {
            const TzqBlob &b = m_store.Blobs.at(i);
            // A priority blob is handed out even if it is cached and fully compiled, whatever the
            // job flags say. If it is claimed by another thread or not in the store, the priority
            // stays set for a later call and the normal search goes on.
            if (b.Active && b.ThreadId == 0 && b.Id == priority) {
                handOut(i);
                PriorityBlobId = TIdType();
                HighPriority = true;
                return;
            }
        }
    }

    // An uncached blob suits any caller; a cached one suits only a caller whose flags name a step
    // it still lacks.
    auto wanted = [&](const TzqBlob &b) {
        return b.Active && b.ThreadId == 0 &&
               (!b.Cached || (CJob_Thumbnails && !b.CompilerStatus.Thumbnail) ||
                (CJob_SCOZones && !b.CompilerStatus.SCOZones) ||
                (CJob_FormRecognition && !b.CompilerStatus.FormRecognition));
    };
    // The list may have become shorter since the last job, so a stale start index falls back to 0.
    // With an empty list last is -1, and the call ends without a job.
    const qint32 last = qint32(m_store.Blobs.size()) - 1;
    if (GetBlobJobStartDelta > last)
        GetBlobJobStartDelta = 0;
    if (last < 0)
        return;
    // The search runs on from the last job handed out: upwards after an odd index, downwards
    // after an even one.
    const qint32 start = GetBlobJobStartDelta;
    // With ten blobs and a start of 5, this tries 5 to 9; with a start of 4 it tries 4 down to 0.
    // Each pass covers one side only.
    if (start % 2 != 0) {
        for (qint32 i = start; i <= last; ++i)
            if (wanted(m_store.Blobs.at(i)))
                return handOut(i);
    } else {
        for (qint32 i = start; i >= 0; --i)
            if (wanted(m_store.Blobs.at(i)))
                return handOut(i);
    }
    // The one-sided pass found nothing, so the whole list is searched from the front, which
    // reaches the other side. If that fails too, the next call starts at 0.
    GetBlobJobStartDelta = 0;
    for (qint32 i = 0; i <= last; ++i)
        if (wanted(m_store.Blobs.at(i)))
            return handOut(i);
}

void TzqJobHandOver::SetBlobJobCallBack(quint32 ThreadId, bool Completed, TzqBlob &Blob)
{
    (void)ThreadId;
    if (blankId(Blob.Id))
        return;
    if (!Blob.Active) {
        // The thread found the page gone from the server.
        dropGoneBlob(Blob.Id);
        return;
    }
    bool repaint = false;
    {
        // The block ends the lock before the repaint is queued, so a QueueToGuiThread that runs
        // its call at once does not do so under the blob lock.
        WriteLock lock(m_store.BlobLock);
        qint32 i = 0;
        // The record is looked up by id, not by the index it was handed out from, because the list
        // can change while the thread works. If it is gone, the result is dropped.
        while (i < m_store.Blobs.size() && m_store.Blobs.at(i).Id != Blob.Id)
            ++i;
        if (i >= m_store.Blobs.size())
            return;
        ++ThreadProcCount;
        TzqBlob &slot = m_store.Blobs[i];
        // This has to be worked out before the assignments below overwrite the old state it
        // compares with.
        repaint = (!slot.CompilerStatus.Thumbnail && Blob.CompilerStatus.Thumbnail) ||
                  (!slot.CompilerStatus.FormRecognition && Blob.CompilerStatus.FormRecognition) ||
                  slot.PageCount != Blob.PageCount;
        slot.CompilerStatus = Blob.CompilerStatus;
        slot.Cached = Blob.Cached;
        slot.ThumbData = Blob.ThumbData;
        slot.SCOZones = Blob.SCOZones;
        slot.PageCount = Blob.PageCount;
        slot.FetchFailures = Blob.FetchFailures;
        slot.FetchError = Blob.FetchError;
        // An unfinished report stores its interim results but keeps the claim, so no other thread
        // is given the blob.
        if (Completed) {
            // The id becomes part of a file name below, so it must pass IsValidId first. A
            // missing, unreadable or empty result file leaves the earlier RecoResults as they are.
            if (Blob.CompilerStatus.FormRecognition && !m_app.RecognitionScheme.Zones.isEmpty() &&
                TzqPaths::IsValidId(Blob.Id.toString().trimmed())) {
                TzqKeyValueList results;
                const QString file = m_paths.GetBlobCachePath(Blob.Id) + Blob.Id.toString().trimmed() +
                                     QStringLiteral("_reco.xml");
                if (QFile::exists(file) && ReadRecognitionFile(file, results) && !results.isEmpty()) {
                    slot.RecoResults.clear();
                    for (const TzqKeyValue &r : std::as_const(results))
                        slot.RecoResults.append(TzqRecoResult{r.Key, r.Value});
                }
            }
            slot.WorkTicks = 0;
            // Clearing the claim offers the blob again to any thread for whose steps it is still
            // incomplete.
            slot.ThreadId = 0;
        }
    }
    if (!repaint)
        return;
    // The host is read on the GUI thread only, where the window installs it.
    const TIdType id = Blob.Id;
    // The call may run after this object is gone, so it holds only a weak reference to m_alive and
    // checks it before touching any member through this.
    auto call = [this, alive = std::weak_ptr<char>(m_alive), id] {
        if (!alive.lock())
            return;
        if (TzqWindowHost *window = m_status.Window())
            window->RepaintPage(id);
    };
    if (QueueToGuiThread)
        QueueToGuiThread(call);
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
}

void TzqJobHandOver::dropGoneBlob(const TIdType &Id)
{
    {
        WriteLock lock(m_store.BlobLock);
        const qint32 i = m_store.GetBlobIntId(Id);
        // A record that is no longer there needs no second clean-up, so nothing is queued for the
        // lists.
        if (i < 0)
            return;
        m_store.InitBlob(i);
    }
    trace(m_status.TraceLog(),
          QStringLiteral("blob ") + Id.toString() + QStringLiteral(" gone from the server"));
    // Its rows leave the lists on the GUI thread, which owns them.
    auto call = [this, alive = std::weak_ptr<char>(m_alive), Id] {
        if (!alive.lock())
            return;
        // The row is looked up by id in each list when the call runs, since rows may have moved
        // since it was queued.
        for (TzqDovraList *list : {&m_store.StackList, &m_store.ReserveList, &m_store.BindingsList})
            RemoveListItem(list, TzqBlobStore::GetBlobListIndexFromListView(Id, list));
    };
    if (QueueToGuiThread)
        QueueToGuiThread(call);
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
}

// ---- Tack jobs ----

void TzqJobHandOver::GetTackJobCallBack(quint32 ThreadId, TzqTack &Tack)
{
    Tack.Active = false;
    Tack.Id = TIdType();
    // As with blobs, search and claim share one write lock. The first active, uncached, unclaimed
    // tack wins; without one the caller keeps the blank id set above.
    WriteLock lock(m_store.TackLock);
    for (TzqTack &t : m_store.Tacks)
        if (t.Active && !t.Cached && t.ThreadId == 0) {
            Tack = t;
            t.ThreadId = ThreadId;
            return;
        }
}

void TzqJobHandOver::SetTackJobCallBack(quint32 ThreadId, TzqTack &Tack)
{
    (void)ThreadId;
    if (blankId(Tack.Id))
        return;
    WriteLock lock(m_store.TackLock);
    for (TzqTack &t : m_store.Tacks)
        if (t.Id == Tack.Id) {
            t.Cached = Tack.Cached;
            t.MetaData = Tack.MetaData;
            // Each report ends the claim, as there is no interim state for tacks. A tack that
            // comes back uncached is therefore handed out again.
            t.ThreadId = 0;
            return;
        }
}

// ---- Starting and stopping ----

void TzqJobHandOver::StartCompilerThreads()
{
    trace(m_status.TraceLog(), QStringLiteral("starting ") + QString::number(m_settings.MaxThreads) +
                                   QStringLiteral(" compiler threads"));
    // The vector only grows, so slots that already hold a thread keep their index.
    if (CompilerThreads.size() < size_t(m_settings.MaxThreads))
        CompilerThreads.resize(size_t(m_settings.MaxThreads));
    for (qint32 i = 0; i < m_settings.MaxThreads; ++i) {
        trace(m_status.TraceLog(), QStringLiteral("starting thread ") + QString::number(i));
        std::unique_ptr<TCompilerThread> &slot = CompilerThreads[size_t(i)];
        if (!slot) {
            trace(m_status.TraceLog(), QStringLiteral("creating thread ") + QString::number(i));
            slot = std::make_unique<TCompilerThread>();
            slot->ThreadNum = i;
            // The callbacks capture this, so the hand-over must outlive the threads;
            // StopCompilerThreads waits for each one before dropping it.
            slot->GetBlobJobCallBackProc = [this](quint32 id, bool t, bool s, bool f, bool u, TzqBlob &b,
                                                  bool &h) { GetBlobJobCallBack(id, t, s, f, u, b, h); };
            slot->SetBlobJobCallBackProc = [this](quint32 id, bool c, TzqBlob &b) {
                SetBlobJobCallBack(id, c, b);
            };
            slot->GetTackJobCallBackProc = [this](quint32 id, TzqTack &t) { GetTackJobCallBack(id, t); };
            slot->SetTackJobCallBackProc = [this](quint32 id, TzqTack &t) { SetTackJobCallBack(id, t); };
            constexpr qint32 kLower = 2;
            // With four processors and a ThreadPriority of 3, slots 0 and 1 run at 2 and the
            // others at 3; with one processor all run at 2. It is set only on creation, so a
            // changed setting takes effect after a stop and a new start.
            slot->Priority = m_settings.NumberOfProcessors < 2 || i < 2 ? kLower : m_settings.ThreadPriority;
            slot->Fallback = i == kFallbackSlot;
        }
        TCompilerThread &t = *slot;
        t.YonxSessionId = m_settings.SessionId;
        t.YonxServerUrl = m_settings.ServerUrl;
        t.YonxUserName = m_settings.UserName;
        t.AllowPlainHttp = m_session.SessionClient().AllowPlainHttp;
        t.CachePath = m_paths.GetBlobCachePath(TIdType());
        t.DocCachePath = m_paths.GetDocCachePath();
        t.TempPath = m_paths.GetTempPath();
        t.SCOEngine = m_app.SCOEngine;
        t.RecognitionScheme = m_app.RecognitionScheme;
        t.ThreadJob = CompilerThreadJob(i, m_settings.MaxThreads);
        // A new thread has its session, paths and job mask in place before it starts; one that was
        // started earlier is not started again.
        if (!t.Started()) {
            trace(m_status.TraceLog(), QStringLiteral("starting thread"));
            t.Start();
            trace(m_status.TraceLog(),
                  QStringLiteral("thread started with id ") + QString::number(t.ThreadID()));
        }
    }
    trace(m_status.TraceLog(), QStringLiteral("threads started"));
}

// The id is read through the reference in m_settings, so the new session id must be stored before
// this is called.
void TzqJobHandOver::SessionRenewed()
{
    for (const std::unique_ptr<TCompilerThread> &t : CompilerThreads)
        if (t)
            t->RenewSession(m_settings.SessionId);
}

// Call this without holding the blob or tack lock: a thread may need it to hand back its last job,
// and the wait would then never end.
void TzqJobHandOver::StopCompilerThreads()
{
    trace(m_status.TraceLog(), QStringLiteral("stopping compiler threads"));
    // All threads are told to end before the first wait, so they wind down side by side and not
    // one after another.
    for (size_t i = 0; i < CompilerThreads.size(); ++i)
        if (CompilerThreads[i]) {
            trace(m_status.TraceLog(), QStringLiteral("stopping thread ") + QString::number(i));
            CompilerThreads[i]->Terminate();
        }
    for (size_t i = 0; i < CompilerThreads.size(); ++i) {
        std::unique_ptr<TCompilerThread> &slot = CompilerThreads[i];
        if (!slot)
            continue;
        trace(m_status.TraceLog(), QStringLiteral("waiting for thread ") + QString::number(i));
        slot->WaitFor();
        // The thread's id is still read here, so this comes before the reset. The emptied slot
        // stays in the vector, which is why the other loops test for null.
        CompilerThreadDone(slot.get());
        slot.reset();
    }
    trace(m_status.TraceLog(), QStringLiteral("threads stopped"));
}

// Tack threads do not count: with MaxThreads at 2, both slots cache only tacks and the result is
// false even while they run.
bool TzqJobHandOver::FetchingBlobs() const
{
    return std::any_of(CompilerThreads.cbegin(), CompilerThreads.cend(),
                       [](const std::unique_ptr<TCompilerThread> &t) {
                           return t && t->ThreadJob.contains(zqTJ_CacheBlobs) && t->Running();
                       });
}

void TzqJobHandOver::CompilerThreadDone(TCompilerThread *Sender)
{
    if (Sender)
        trace(m_status.TraceLog(),
              QStringLiteral("thread ") + QString::number(Sender->ThreadID()) + QStringLiteral(" done"));
}

} // namespace zq::dovra
