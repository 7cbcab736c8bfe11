/*
 * Checks how the client core hands blobs and tacks to worker threads and takes their results back.
 * The get callbacks copy a wanted slot into the caller's record and then enter the thread's number
 * in the slot, and the set callbacks write the results back and free it. Most tests call these
 * directly with invented thread numbers and slots filled by hand, while one runs real threads
 * against a changing priority wish. The last test needs no core, since it only compares the job
 * set computed from a slot number and a thread count.
 */
#include "ClientFixture.h"

#include "client/zqDovraThreads.h"

#include <QtCore/QFile>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace zq::dovra {
namespace {

using namespace test;

// A blob slot that every stage still wants, or one with everything done.
TzqBlob wantedBlob(int n)
{
    TzqBlob b;
    b.Active = true;
    // By convention number n goes into slot n - 1, so idOf(8) belongs to slot 7. The expected
    // slots below rely on this.
    b.Id = TIdType(idOf(n));
    return b;
}

TzqBlob doneBlob(int n)
{
    TzqBlob b = wantedBlob(n);
    b.Cached = true;
    // With Cached and the stage flags set, no thread has a reason to take the blob. A case then
    // clears one flag to leave exactly one thing to do.
    b.CompilerStatus = TzqBlobCompilerStatus{true, true, true, 0};
    return b;
}

using ClientJobsTest = ClientTest;

TEST_F(ClientJobsTest, BlobJobHandOverEdgeCases)
{
    struct Case
    {
        const char *name;
        std::function<void(TzqDovraTools &)> setUp;
        // The stages the asking thread works for.
        bool thumbs, sco, form;
        qint32 handedOut; // slot, -1: no job
        // Expected only where the priority wish itself was served.
        bool high;
        // Whenever a blob goes out this is its slot, because the next search starts from there.
        qint32 deltaAfter;
        // Empty once the wish was served; it stays while another thread holds the blob.
        QString priorityAfter;
    };
    const QString p7 = idOf(8);
    const Case cases[] = {
        {"empty array gives no job",
         [](TzqDovraTools &c) { c.Blobs.clear(); },
         true,
         true,
         true,
         -1,
         false,
         0,
         {}},
        {"start beyond the array begins at 0",
         [](TzqDovraTools &c) {
             c.Blobs[0] = wantedBlob(1);
             // There are ten slots, so 50 is no index.
             c.GetBlobJobStartDelta = 50;
         },
         true,
         true,
         true,
         0,
         false,
         0,
         {}},
        {"even start searches down, then a second pass up",
         [](TzqDovraTools &c) {
             c.Blobs[7] = wantedBlob(8);
             // Going down from 4 passes slots 4 to 0 and finds nothing; only the second pass,
             // upwards, reaches slot 7.
             c.GetBlobJobStartDelta = 4;
         },
         true,
         true,
         true,
         7,
         false,
         7,
         {}},
        {"odd start searches up",
         [](TzqDovraTools &c) {
             c.Blobs[5] = wantedBlob(6);
             c.Blobs[9] = wantedBlob(10);
             // Slots 5 and 9 are both wanted. Starting at 7 and going up meets 9 first, while a
             // downward search would have returned 5.
             c.GetBlobJobStartDelta = 7;
         },
         true,
         true,
         true,
         9,
         false,
         9,
         {}},
        {"priority blob held by another thread waits",
         [&](TzqDovraTools &c) {
             c.Blobs[7] = wantedBlob(8);
             // Thread 42 must not get a blob that thread 99 holds. It takes slot 2 as ordinary
             // work, and the wish stays for a later call.
             c.Blobs[7].ThreadId = 99;
             c.Blobs[2] = wantedBlob(3);
             c.PriorityBlobId = TIdType(p7);
         },
         true, true, true, 2, false, 2, p7},
        {"priority blob is handed out even when done",
         [&](TzqDovraTools &c) {
             c.Blobs[2] = wantedBlob(3);
             // Slot 2 is wanted and comes earlier, yet the wish wins although slot 7 has nothing
             // left to do.
             c.Blobs[7] = doneBlob(8);
             c.PriorityBlobId = TIdType(p7);
         },
         false,
         false,
         false,
         7,
         true,
         7,
         {}},
        {"cached and done blob is never handed out",
         [](TzqDovraTools &c) { c.Blobs[3] = doneBlob(4); },
         true,
         true,
         true,
         -1,
         false,
         0,
         {}},
        {"an uncached blob is wanted by every thread",
         [](TzqDovraTools &c) {
             c.Blobs[3] = doneBlob(4);
             // The asking thread works for none of the three stages, so the missing cache alone
             // must be reason enough.
             c.Blobs[3].Cached = false;
         },
         false,
         false,
         false,
         3,
         false,
         3,
         {}},
        {"a missing stage is wanted only by threads of that stage",
         [](TzqDovraTools &c) {
             c.Blobs[3] = doneBlob(4);
             // The asking thread does thumbnails and forms, which are both finished here, so it
             // goes away empty.
             c.Blobs[3].CompilerStatus.SCOZones = false;
         },
         true,
         false,
         true,
         -1,
         false,
         0,
         {}},
        {"the thread of that stage takes it",
         [](TzqDovraTools &c) {
             c.Blobs[3] = doneBlob(4);
             c.Blobs[3].CompilerStatus.SCOZones = false;
         },
         false,
         true,
         false,
         3,
         false,
         3,
         {}},
        {"inactive and held slots are passed over",
         [](TzqDovraTools &c) {
             c.Blobs[1] = wantedBlob(2);
             c.Blobs[1].Active = false;
             c.Blobs[2] = wantedBlob(3);
             // Slot 1 is inactive and slot 2 belongs to thread 5, which leaves slot 6 as the first
             // one free to take.
             c.Blobs[2].ThreadId = 5;
             c.Blobs[6] = wantedBlob(7);
         },
         true,
         true,
         true,
         6,
         false,
         6,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto core = makeCore();
        // Slots a case does not fill stay default-made and are not handed out.
        core->Blobs = TzqBlobs(10);
        c.setUp(*core);
        // Blob and flag start with the opposite of "no job", so a call that left them untouched
        // would fail the checks.
        TzqBlob blob = wantedBlob(99);
        bool high = true;
        core->GetBlobJobCallBack(42, c.thumbs, c.sco, c.form, true, blob, high);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(core->GetBlobJobStartDelta, c.deltaAfter);
        EXPECT_EQ(TIdType(core->PriorityBlobId).toString(), c.priorityAfter);
        if (c.handedOut < 0) {
            EXPECT_FALSE(blob.Active);
            EXPECT_TRUE(blob.Id.isEmpty());
            continue;
        }
        EXPECT_TRUE(blob.Active);
        EXPECT_EQ(blob.Id, core->Blobs[c.handedOut].Id);
        EXPECT_EQ(blob.ThreadId, 0u); // the copy is taken before the slot is marked
        EXPECT_EQ(core->Blobs[c.handedOut].ThreadId, 42u);
    }
}

TEST_F(ClientJobsTest, ResultsArePublishedWhileHeldAndFreedOnCompletion)
{
    auto core = makeCore();
    core->ActiveApplication.YonxApplication.Id = TIdType(kAppId);
    // QFile creates no folders, so the cache path written to below has to exist by then.
    core->CreateApplicationPaths();
    core->ActiveApplication.RecognitionScheme.Zones << TzqRecognitionSchemeZone{};
    core->Blobs = TzqBlobs(4);
    core->Blobs[1] = wantedBlob(2);
    // A reference, so the later checks see pages added after this line.
    const QStringList &repainted = m_host.repaintedPages;
    // Queued calls run at once, so a repaint is already recorded when the callback returns.
    core->QueueToGuiThread = [](std::function<void()> call) { call(); };

    TzqBlob job;
    bool high = false;
    core->GetBlobJobCallBack(7, true, true, true, false, job, high);
    ASSERT_TRUE(job.Active);
    job.Cached = true;
    job.CompilerStatus.Thumbnail = true;
    job.ThumbData = "jpeg";
    job.PageCount = 3;
    // With false the job goes on: the results so far become visible in the slot, but thread 7
    // keeps it.
    core->SetBlobJobCallBack(7, false, job);
    EXPECT_EQ(core->Blobs[1].ThreadId, 7u);
    EXPECT_EQ(core->Blobs[1].ThumbData, QByteArray("jpeg"));
    EXPECT_EQ(core->Blobs[1].PageCount, 3);
    EXPECT_EQ(repainted, QStringList{idOf(2)});

    // The recognition file, as a thread leaves it, is read when the job completes.
    const QString reco = core->GetBlobCachePath(job.Id) + idOf(2) + QStringLiteral("_reco.xml");
    QFile f(reco);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><zqFormRecognition><Zone Id=\"Amount\">12,50</Zone>"
            "<Zone Id=\"Number\">4711</Zone></zqFormRecognition>");
    // Closing flushes the buffer; the core would otherwise read an incomplete file.
    f.close();
    job.CompilerStatus.FormRecognition = true;
    // With true the slot is released as well, and the recognition file is read into RecoResults in
    // the order of its zones.
    core->SetBlobJobCallBack(7, true, job);
    EXPECT_EQ(core->Blobs[1].ThreadId, 0u);
    EXPECT_EQ(core->Blobs[1].WorkTicks, 0u);
    ASSERT_EQ(core->Blobs[1].RecoResults.size(), 2);
    EXPECT_EQ(core->Blobs[1].RecoResults[1].Field, QStringLiteral("Number"));
    EXPECT_EQ(core->Blobs[1].RecoResults[0].Value, QStringLiteral("12,50"));
    EXPECT_EQ(repainted.size(), 2);
    EXPECT_EQ(core->ThreadProcCount, 2u);

    // A result for a blob that left the store is dropped.
    TzqBlob gone = wantedBlob(77);
    // Number 77 is in none of the four slots, so neither the counter nor the list of repainted
    // pages may move.
    core->SetBlobJobCallBack(7, true, gone);
    EXPECT_EQ(core->ThreadProcCount, 2u);
    EXPECT_EQ(repainted.size(), 2);
}

TEST_F(ClientJobsTest, ThreadsNeverHoldOneBlobTogetherWhilePrioritiesChange)
{
    auto core = makeCore();
    constexpr int kBlobs = 40;
    core->Blobs = TzqBlobs(kBlobs);
    for (int i = 0; i < kBlobs; ++i)
        core->Blobs[i] = wantedBlob(i + 1);
    // The test's own record of who holds which blob, independent of the core's ThreadId. 0 means
    // free, which is why the threads count from 1.
    std::array<std::atomic<quint32>, kBlobs> holder{};
    std::atomic<int> doubled{0};
    std::atomic<int> urgent{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (quint32 t = 1; t <= 4; ++t)
        threads.emplace_back([&, t] {
            // Until the GUI thread's wish was seen at least once: on a loaded machine it may
            // not get to run before the workers' first rounds are through.
            for (int n = 0; n < 2000 || (urgent == 0 && n < 2000000); ++n) {
                TzqBlob job;
                bool high = false;
                core->GetBlobJobCallBack(t, true, true, true, false, job, high);
                if (!job.Active)
                    continue;
                // The id read as a hexadecimal number gives n again, so one less is the slot.
                const int i = job.Id.toString().toInt(nullptr, 16) - 1;
                // A failed exchange overwrites this with the current holder, so each round needs a
                // fresh 0.
                quint32 free = 0;
                if (!holder[i].compare_exchange_strong(free, t))
                    ++doubled;
                urgent += high ? 1 : 0;
                // The mark must go before the core frees the slot. Afterwards another thread could
                // get the blob at once, meet the old mark and be counted as a double.
                holder[i] = 0;
                // The job goes back unchanged, so the blob stays wanted and the work does not run
                // out.
                core->SetBlobJobCallBack(t, true, job);
            }
        });
    // The GUI thread asks for pages meanwhile, as the viewer does.
    std::thread gui([&] {
        // 7 and 40 share no factor, so the steps 0, 7, 14, ... 35, 2 come past every slot.
        for (int n = 0; !done; n = (n + 7) % kBlobs)
            core->PriorityBlobId = TIdType(idOf(n + 1));
    });
    for (std::thread &t : threads)
        t.join();
    // Set only after the workers ended, because they may still be waiting to see a priority job.
    done = true;
    gui.join();
    EXPECT_EQ(doubled, 0);
    // Without one urgent job the test would not have exercised the priority path.
    EXPECT_GT(urgent, 0);
    for (const TzqBlob &b : std::as_const(core->Blobs))
        EXPECT_EQ(b.ThreadId, 0u);
}

TEST_F(ClientJobsTest, TackJobsGoOutOnceAndComeBackWithTheirValues)
{
    auto core = makeCore();
    core->Tacks = TzqTacks(3);
    for (int i : {0, 1, 2}) {
        core->Tacks[i].Active = true;
        core->Tacks[i].Id = TIdType(idOf(i + 1));
    }
    // Slot 0 is cached already, so the two threads get slots 1 and 2 and the third gets nothing.
    core->Tacks[0].Cached = true;
    TzqTack first;
    TzqTack second;
    core->GetTackJobCallBack(3, first);
    core->GetTackJobCallBack(4, second);
    EXPECT_EQ(first.Id, TIdType(idOf(2)));
    EXPECT_EQ(second.Id, TIdType(idOf(3)));
    TzqTack none;
    core->GetTackJobCallBack(5, none);
    EXPECT_FALSE(none.Active);
    first.Cached = true;
    first.MetaData << TzqKeyValue{QStringLiteral("NUMBER"), QStringLiteral("4711")};
    core->SetTackJobCallBack(3, first);
    EXPECT_TRUE(core->Tacks[1].Cached);
    EXPECT_EQ(core->Tacks[1].ThreadId, 0u);
    EXPECT_EQ(core->Tacks[1].MetaData.value(0).Value, QStringLiteral("4711"));
    // Thread 3 coming back must not release the tack of thread 4.
    EXPECT_EQ(core->Tacks[2].ThreadId, 4u);
}

TEST(ClientThreadJobTest, JobMaskPerSlotAndThreadCount)
{
    const TzqThreadJob tacks{zqTJ_CacheTacks};
    const TzqThreadJob thumb{zqTJ_CacheBlobs, zqTJ_CompileThumbnail};
    const TzqThreadJob form{zqTJ_CacheBlobs, zqTJ_CompileRecognitionForm};
    const TzqThreadJob thumbForm{zqTJ_CacheBlobs, zqTJ_CompileThumbnail, zqTJ_CompileRecognitionForm};
    const TzqThreadJob scoForm{zqTJ_CacheBlobs, zqTJ_CompileSCOZones, zqTJ_CompileRecognitionForm};
    const TzqThreadJob none;
    struct Case
    {
        qint32 count;
        // Holds one entry more than there are threads; the last asks for the slot equal to the
        // count, which gets no job.
        QList<TzqThreadJob> slots;
    };
    // Two tack slots are fixed in these rows. Four threads have no slot for forms alone, and from
    // seven on the slots after the fifth all take zones and forms.
    const Case cases[] = {
        {4, {tacks, tacks, thumb, scoForm, none}},
        {5, {tacks, tacks, thumb, form, scoForm, none}},
        {6, {tacks, tacks, thumb, form, scoForm, thumb, none}},
        {7, {tacks, tacks, thumb, thumb, thumbForm, scoForm, scoForm, none}},
        {9, {tacks, tacks, thumb, thumb, thumbForm, scoForm, scoForm, scoForm, scoForm, none}},
    };
    for (const Case &c : cases)
        for (qint32 slot = 0; slot < c.slots.size(); ++slot)
            EXPECT_EQ(TzqDovraTools::CompilerThreadJob(slot, c.count), c.slots[slot])
                << c.count << " threads, slot " << slot;
}

} // namespace
} // namespace zq::dovra
