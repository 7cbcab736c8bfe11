// The configuration string writer and reader on a string of about 100 KB,
// against a plain libxml2 parse and serialisation of the very same document.
#include "BenchTiming.h"
#include "LibXml2RoundTrip.h"

#include "system/zqConfigTools.h"

#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

// Fills the configuration with 1200 parameters. The integer division i / 40 puts 40 of them in
// each of 30 groups, so parameter 85 gets the path "Group2/Param 85". The values hold & and angle
// brackets, so that escaping is part of the measured work.
void fill(TzqConfigTools &cfg)
{
    for (int i = 0; i < 1200; ++i) {
        const QString group = QStringLiteral("Group%1").arg(i / 40);
        const qint32 id = cfg.AddConfigParam(
            QStringLiteral("%1/Param %2").arg(group).arg(i),
            Variant(QStringLiteral("value %1 with some text & <markup>").arg(i)), false, false);
        // The id that AddConfigParam returned ties the attribute to the parameter added just
        // above.
        cfg.AddAttribute(id, QStringLiteral("Unit"), Variant(QStringLiteral("pages")));
    }
}

// The static local is built on the first call only, so the benchmarks and main all work on the
// same bytes.
const QByteArray &sampleConfig()
{
    static const QByteArray text = [] {
        TzqConfigTools cfg;
        fill(cfg);
        return cfg.BuiltConfigString(QStringLiteral("zqBench"), false, false, false);
    }();
    return text;
}

void ourRoundTrip(const QByteArray &text)
{
    // A new object for each call, so that no parameter from an earlier parse can add to the text
    // or the time.
    TzqConfigTools cfg;
    cfg.ParseConfigString(text);
    benchmark::DoNotOptimize(cfg.BuiltConfigString(QStringLiteral("zqBench"), false, false, false));
}

void BM_ConfigStringParseAndBuild(benchmark::State &state)
{
    for (auto _ : state)
        ourRoundTrip(sampleConfig());
    // Counts the input text once per iteration, although it is both read and written in that time.
    state.SetBytesProcessed(state.iterations() * sampleConfig().size());
}
BENCHMARK(BM_ConfigStringParseAndBuild)->Unit(benchmark::kMillisecond);

void BM_ConfigStringParse(benchmark::State &state)
{
    for (auto _ : state) {
        TzqConfigTools cfg;
        benchmark::DoNotOptimize(cfg.ParseConfigString(sampleConfig()));
    }
}
BENCHMARK(BM_ConfigStringParse)->Unit(benchmark::kMillisecond);

void BM_ConfigStringBuild(benchmark::State &state)
{
    TzqConfigTools cfg;
    // Parsed before the loop, so that only the building is timed; each iteration builds from the
    // same object.
    cfg.ParseConfigString(sampleConfig());
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg.BuiltConfigString(QStringLiteral("zqBench"), false, false, false));
}
BENCHMARK(BM_ConfigStringBuild)->Unit(benchmark::kMillisecond);

void BM_LibXml2ParseAndSave(benchmark::State &state)
{
    for (auto _ : state)
        bench::libXml2RoundTrip(sampleConfig());
    state.SetBytesProcessed(state.iterations() * sampleConfig().size());
}
BENCHMARK(BM_LibXml2ParseAndSave)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::keepAllocatorSteady();
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const QByteArray &text = sampleConfig();
    // Both sides must agree on the text before their speeds are compared.
    TzqConfigTools check;
    // The short circuit keeps the writer from running after a failed parse. The comparison is byte
    // for byte.
    if (!check.ParseConfigString(text) ||
        check.BuiltConfigString(QStringLiteral("zqBench"), false, false, false) != text) {
        std::cerr << "configuration string did not round-trip\n";
        return 1;
    }
    std::cout << "size: " << text.size() << " bytes\n";
    // Our time is divided by that of libxml2, so a figure above 1 means that ours is slower.
    std::cout << "ratio ConfigString/libxml2: "
              << bench::bestRatio([&] { ourRoundTrip(text); }, [&] { bench::libXml2RoundTrip(text); })
              << "\n";
    return 0;
}
