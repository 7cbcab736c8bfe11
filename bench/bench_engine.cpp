// One trivial engine function called 100,000 times through the engine manager (a host process and a
// socket per call) and directly in this process through dlopen. Prints the cost per call of each and
// the share the host process adds.

#include "platform/engine/EngineHost.h"
#include "yonx/zqClientEngineManager.h"

#include "BenchTiming.h"

#include <QtCore/QFile>

#include <dlfcn.h>

#include <cstring>

#include <iostream>
#include <vector>

using namespace zq;

namespace {

// Both benchmarks run exactly this many iterations, and main divides its totals by the same number
// to get the cost of one call.
constexpr int kCalls = 100000;
using EntryFunction = std::int32_t (*)(std::int32_t, void *, std::int32_t, void *);

const QString &trivialEngine()
{
    static const QString path = QStringLiteral(ZQ_BENCH_ENGINE);
    return path;
}

// Registration and start of the engine stay outside the loop, so only the calls are timed. The id
// from RegisterEngine is needed for both InitializeEngine and the calls.
void BM_ManagerCall(benchmark::State &state)
{
    TzqClientEngineManager manager;
    const qint32 id = manager.RegisterEngine(QStringLiteral("trivial"), trivialEngine(), QString(),
                                             QByteArray(), false, zqET_RecognitionEngine);
    if (!manager.InitializeEngine(id)) {
        state.SkipWithError(manager.Message.toStdString().c_str());
        return;
    }
    const QString value = QStringLiteral("page.tif");
    QString result;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.ExecEngineFuncExt(id, 200, value, result));
}
BENCHMARK(BM_ManagerCall)->Iterations(kCalls);

void BM_DirectCall(benchmark::State &state)
{
    // RTLD_NOW resolves the symbols at load time, so no lookup falls into the first timed call;
    // RTLD_LOCAL keeps them out of the lookup of other libraries.
    void *library = dlopen(QFile::encodeName(trivialEngine()).constData(), RTLD_NOW | RTLD_LOCAL);
    // A failed load must not reach dlsym: with glibc a null handle means a search through the
    // whole process.
    auto entry = library ? reinterpret_cast<EntryFunction>(dlsym(library, "zqRecoEngine")) : nullptr;
    if (!entry) {
        state.SkipWithError("cannot load the trivial engine");
        return;
    }
    // The message buffer is reused by all calls, unlike the data buffer in the loop.
    std::vector<char> message(100000);
    for (auto _ : state) {
        // As the manager does: a call buffer per call that holds the input.
        std::vector<char> buffer(100000);
        // Nine bytes are the eight characters of the name and the closing zero. The engine
        // overwrites the start with its answer, so the input has to be written again for each
        // call.
        memcpy(buffer.data(), "page.tif", 9);
        benchmark::DoNotOptimize(entry(200, buffer.data(), 100000, message.data()));
    }
    dlclose(library);
}
BENCHMARK(BM_DirectCall)->Iterations(kCalls);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the benchmarks, since they already start an engine through a manager.
    engine::SetHostProgram(QStringLiteral(ZQ_BENCH_ENGINEHOST));
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    TzqClientEngineManager manager;
    const qint32 id = manager.RegisterEngine(QStringLiteral("trivial"), trivialEngine(), QString(),
                                             QByteArray(), false, zqET_RecognitionEngine);
    if (!manager.InitializeEngine(id)) {
        std::cerr << manager.Message.toStdString() << '\n';
        return 1;
    }
    void *library = dlopen(QFile::encodeName(trivialEngine()).constData(), RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<EntryFunction>(dlsym(library, "zqRecoEngine")) : nullptr;
    if (!entry)
        return 1;
    const QString value = QStringLiteral("page.tif");
    QString result;
    std::vector<char> message(100000);
    // One measured run is the whole batch of 100,000 calls, not a single call.
    const double managerNs = bench::bestNs([&] {
        for (int i = 0; i < kCalls; ++i)
            manager.ExecEngineFuncExt(id, 200, value, result);
    });
    const double directNs = bench::bestNs([&] {
        for (int i = 0; i < kCalls; ++i) {
            std::vector<char> buffer(100000);
            memcpy(buffer.data(), "page.tif", 9);
            benchmark::DoNotOptimize(entry(200, buffer.data(), 100000, message.data()));
        }
    });
    // The totals are nanoseconds per batch: 1,000,000,000 ns / 100,000 calls / 1000 gives 10 us
    // per call. The last figure is the difference between the two ways.
    std::cout << "engine call through the manager: " << managerNs / kCalls / 1000
              << " us, in process: " << directNs / kCalls / 1000
              << " us, host process cost per call: " << (managerNs - directNs) / kCalls / 1000 << " us\n";
    // The entry pointer is invalid from here on, so the library is closed only after the last
    // direct call.
    dlclose(library);
    return 0;
}
