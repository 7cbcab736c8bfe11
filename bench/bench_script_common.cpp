// A common script text function called one million times from a script, beside the same C++
// function called directly: the difference, less the script's bare loop, is what the library
// interface costs per call (argument reading, result conversion, the call through the engine).

#include "BenchTiming.h"

#include "platform/scripter/Scripter.h"
#include "script/zqScriptLibraries.h"
#include "text/zqStrings.h"

#include <iomanip>
#include <iostream>

namespace zq {
namespace {

constexpr int kCalls = 1000000;

std::unique_ptr<scripter::Engine> engineWith(const QString &source)
{
    auto engine = std::make_unique<scripter::Engine>();
    engine->AddLibrary(std::make_unique<TzqCommonScriptFunctions>());
    engine->SetSourceCode(source);
    engine->Compile();
    return engine;
}

// The same loop with and without the call.
const char16_t kWithCall[] =
    u"function Run: Integer; var i, s: Integer; begin s := 0; for i := 1 to 1000000 do s "
    u":= s + Length(FillIntNull(i, 8)); Result := s; end;";
const char16_t kBareLoop[] =
    u"function Run: Integer; var i, s: Integer; begin s := 0; for i := 1 to 1000000 do s "
    u":= s + 8; Result := s; end;";

void BM_ScriptCalls(benchmark::State &state)
{
    auto engine = engineWith(QString::fromUtf16(kWithCall));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->ExecuteSubroutine(QStringLiteral("Run")));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ScriptCalls)->Unit(benchmark::kMillisecond);

void BM_DirectCalls(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 s = 0;
        for (int i = 1; i <= kCalls; ++i)
            s += TzqStrings::FillIntNull(i, 8).size();
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kMillisecond);

void printCostPerCall()
{
    auto withCall = engineWith(QString::fromUtf16(kWithCall));
    auto bareLoop = engineWith(QString::fromUtf16(kBareLoop));
    const double scriptNs = bench::bestNs([&] { (void)withCall->ExecuteSubroutine(QStringLiteral("Run")); });
    const double loopNs = bench::bestNs([&] { (void)bareLoop->ExecuteSubroutine(QStringLiteral("Run")); });
    const double directNs = bench::bestNs([] {
        qint64 s = 0;
        for (int i = 1; i <= kCalls; ++i)
            s += TzqStrings::FillIntNull(i, 8).size();
        benchmark::DoNotOptimize(s);
    });
    const double perCall = (scriptNs - loopNs) / kCalls;
    std::cout << std::fixed << std::setprecision(1) << "FillIntNull(i, 8) one million times: from a script "
              << perCall << " ns per call (the bare loop taken off), called directly " << directNs / kCalls
              << " ns per call\n"
              << "cost of the library interface per call: " << perCall - directNs / kCalls << " ns\n";
}

} // namespace
} // namespace zq

int main(int argc, char **argv)
{
    if (!zq::bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    zq::printCostPerCall();
    return 0;
}
