// PosW, ReplaceW and SplitStringW against the plain Qt calls doing the same work on a 1 MB text.
// Prints "ratio <ours>/<Qt>: X" after the runs; the goal is at most 1.5.

#include "text/zqStrings.h"

#include "BenchTiming.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdio>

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

// The work of each side, once over the sample text.
void posW()
{
    benchmark::DoNotOptimize(TzqStrings::PosW(sampleText(), kNeedle, 1, false));
}

void indexOf()
{
    benchmark::DoNotOptimize(sampleText().indexOf(kNeedle, 0));
}

void replaceW()
{
    QString r = TzqStrings::ReplaceW(sampleText(), kSearch, kReplacement);
    benchmark::DoNotOptimize(r.constData());
}

void replace()
{
    QString r = sampleText();
    r.replace(kSearch, kReplacement);
    benchmark::DoNotOptimize(r.constData());
}

void splitStringW()
{
    TStringList list;
    TzqStrings::SplitStringW(sampleText(), kSplitAt, list);
    benchmark::DoNotOptimize(list.Count());
}

void split()
{
    const QStringList list = sampleText().split(kSplitAt);
    benchmark::DoNotOptimize(list.size());
}

template <void (*Work)()> void BM_Work(benchmark::State &state)
{
    for (auto _ : state)
        Work();
}

BENCHMARK(BM_Work<posW>)->Name("BM_PosW");
BENCHMARK(BM_Work<indexOf>)->Name("BM_indexOf");
BENCHMARK(BM_Work<replaceW>)->Name("BM_ReplaceW");
BENCHMARK(BM_Work<replace>)->Name("BM_replace");
BENCHMARK(BM_Work<splitStringW>)->Name("BM_SplitStringW");
BENCHMARK(BM_Work<split>)->Name("BM_split");

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // Each pair timed in turn, so that a slow spell of the machine hits both alike.
    std::printf("ratio PosW/indexOf: %.2f\n", bench::bestRatio(posW, indexOf, 10));
    std::printf("ratio ReplaceW/replace: %.2f\n", bench::bestRatio(replaceW, replace, 10));
    std::printf("ratio SplitStringW/split: %.2f\n", bench::bestRatio(splitStringW, split, 10));
    return 0;
}
