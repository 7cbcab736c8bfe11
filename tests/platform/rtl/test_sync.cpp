#include "platform/rtl/MREWSync.h"
#include "platform/rtl/TickClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>
#include <vector>

using namespace zq::rtl;

namespace zq {
namespace {

TEST(MREWSync, WriterReentersAndReadsInsideItsWrite)
{
    MREWSync sync;
    EXPECT_TRUE(sync.BeginWrite());
    EXPECT_TRUE(sync.BeginWrite()); // same thread again
    sync.BeginRead();               // the writer may read
    sync.BeginRead();
    sync.EndRead();
    sync.EndRead();
    sync.EndWrite();

    // Still held once: another thread cannot write yet.
    std::atomic<bool> otherWrote{false};
    std::promise<void> started;
    std::thread other([&] {
        started.set_value();
        WriteLock lock(sync);
        otherWrote = true;
    });
    started.get_future().wait();
    EXPECT_FALSE(otherWrote.load());
    sync.EndWrite();
    other.join();
    EXPECT_TRUE(otherWrote.load());

    // Reads are re-entrant as well, also when a writer waits in between.
    sync.BeginRead();
    std::promise<void> writerWaiting;
    std::thread writer([&] {
        writerWaiting.set_value();
        WriteLock lock(sync);
    });
    writerWaiting.get_future().wait();
    sync.BeginRead(); // must not deadlock behind the waiting writer
    sync.EndRead();
    sync.EndRead();
    writer.join();
}

TEST(MREWSync, ReadersShareAndWritersExclude)
{
    MREWSync sync;
    // Two readers hold the lock at the same moment: each waits inside its read
    // section for the other to arrive, which only works if reads are shared.
    std::barrier meet(2);
    auto reader = [&] {
        ReadLock lock(sync);
        meet.arrive_and_wait();
    };
    std::thread r1(reader), r2(reader);
    r1.join();
    r2.join();

    // Writers exclude everyone: count who is inside and record any overlap.
    std::atomic<int> readersInside{0}, writersInside{0}, violations{0};
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 4 == 0) {
                    WriteLock lock(sync);
                    if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                        ++violations;
                    ++counter;
                    writersInside.fetch_sub(1);
                } else {
                    ReadLock lock(sync);
                    readersInside.fetch_add(1);
                    if (writersInside.load() != 0)
                        ++violations;
                    readersInside.fetch_sub(1);
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(counter, 8 * 500);
}

TEST(MREWSync, ReaderMayAskForTheWriteSide)
{
    MREWSync sync;
    sync.BeginRead();
    EXPECT_TRUE(sync.BeginWrite()); // nobody else wrote meanwhile
    sync.EndWrite();
    sync.EndRead();

    // Two readers that both ask to write must not deadlock; one of them learns that
    // the other wrote first.
    std::barrier bothRead(2);
    std::atomic<int> firstWins{0};
    auto promoter = [&] {
        ReadLock read(sync);
        bothRead.arrive_and_wait();
        if (sync.BeginWrite())
            ++firstWins;
        sync.EndWrite();
    };
    std::thread a(promoter), b(promoter);
    a.join();
    b.join();
    EXPECT_EQ(firstWins.load(), 1);
}

TEST(TickClock, WrapsAndDiffsAcrossTheWrap)
{
    const quint32 a = GetTickCount();
    const quint32 b = GetTickCount();
    EXPECT_LT(TickDiff(a, b), 1000u);

    quint32 fake = 0xFFFFFFF0u;
    TickClock::SetSource([&] { return fake; });
    const quint32 start = GetTickCount();
    fake += 0x20; // wraps to 0x10
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(TickDiff(start, GetTickCount()), 0x20u);
    TickClock::SetOffset(5);
    EXPECT_EQ(GetTickCount(), 0x15u);
    TickClock::SetOffset(0);
    TickClock::SetSource(nullptr);

    // The real clock can be pushed up to the wrap.
    TickClock::SetOffset(quint32(0) - GetTickCount() - 1000);
    const quint32 nearWrap = GetTickCount();
    EXPECT_GE(nearWrap, 0xFFFFF000u);
    TickClock::SetOffset(0);
}

} // namespace
} // namespace zq
