// PosW, ReplaceW and SplitStringW against the plain Qt calls doing the same work on a 1 MB text.
// Prints "ratio <ours>/<Qt>: X" after the runs; the goal is at most 1.5.

#include "text/zqStrings.h"

#include <benchmark/benchmark.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdio>
#include <map>
#include <string>

using namespace zq;
using namespace zq::rtl;

namespace {

// About one megabyte of UTF-16: words of mixed length, separated by ";" and blanks, a needle at the end.
const QString &sampleText()
{
    static const QString text = [] {
        const char *words[] = {"alpha", "beta", "gamma", "delta", "invoice", "total", "ab", "number", "x"};
        QString t;
        t.reserve(1 << 19);
        quint32 seed = 12345;
        while (t.size() < (1 << 19) - 16) {
            seed = seed * 1103515245u + 12345u;
            t.append(QLatin1String(words[(seed >> 16) % 9]));
            t.append((seed >> 8) % 3 ? u';' : u' ');
        }
        t.append(u"needle");
        return t;
    }();
    return text;
}

const QString kNeedle = QStringLiteral("needle");
const QString kSearch = QStringLiteral("ab");
const QString kReplacement = QStringLiteral("xyz");
const QString kSplitAt = QStringLiteral(";");

void BM_PosW(benchmark::State &state)
{
    const QString &text = sampleText();
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqStrings::PosW(text, kNeedle, 1, false));
}

void BM_indexOf(benchmark::State &state)
{
    const QString &text = sampleText();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.indexOf(kNeedle, 0));
}

void BM_ReplaceW(benchmark::State &state)
{
    const QString &text = sampleText();
    for (auto _ : state) {
        QString r = TzqStrings::ReplaceW(text, kSearch, kReplacement);
        benchmark::DoNotOptimize(r.constData());
    }
}

void BM_replace(benchmark::State &state)
{
    const QString &text = sampleText();
    for (auto _ : state) {
        QString r = text;
        r.replace(kSearch, kReplacement);
        benchmark::DoNotOptimize(r.constData());
    }
}

void BM_SplitStringW(benchmark::State &state)
{
    const QString &text = sampleText();
    for (auto _ : state) {
        TStringList list;
        TzqStrings::SplitStringW(text, kSplitAt, list);
        benchmark::DoNotOptimize(list.Count());
    }
}

void BM_split(benchmark::State &state)
{
    const QString &text = sampleText();
    for (auto _ : state) {
        const QStringList list = text.split(kSplitAt);
        benchmark::DoNotOptimize(list.size());
    }
}

BENCHMARK(BM_PosW);
BENCHMARK(BM_indexOf);
BENCHMARK(BM_ReplaceW);
BENCHMARK(BM_replace);
BENCHMARK(BM_SplitStringW);
BENCHMARK(BM_split);

// Keeps the console output and remembers the time per iteration of every run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::pair<const char *, const char *> pairs[] = {
        {"BM_PosW", "BM_indexOf"}, {"BM_ReplaceW", "BM_replace"}, {"BM_SplitStringW", "BM_split"}};
    const char *labels[] = {"PosW/indexOf", "ReplaceW/replace", "SplitStringW/split"};
    for (size_t i = 0; i < std::size(pairs); ++i) {
        const auto ours = reporter.times.find(pairs[i].first);
        const auto qt = reporter.times.find(pairs[i].second);
        if (ours != reporter.times.end() && qt != reporter.times.end() && qt->second > 0)
            std::printf("ratio %s: %.2f\n", labels[i], ours->second / qt->second);
    }
    return 0;
}
