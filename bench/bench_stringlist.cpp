// Sorting 10,000 lines in the string lists (German collation, ignoring case),
// beside std::sort with a QCollator as the reference; and the ANSI code page
// against Qt's own windows-1252 converter. Prints both ratios.

#include "BenchTiming.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QStringDecoder>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

using namespace zq;
using namespace zq::rtl;

namespace {

// Built on the first call and shared by all sorts and decoders. The fixed seed gives the same
// words in every run, so timings of different runs compare the same work.
const std::vector<QString> &words()
{
    static const std::vector<QString> list = [] {
        bench::XorShift next(0x2545F491u);
        static const char16_t letters[] =
            u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\u00e4\u00f6\u00fc\u00df";
        // The array ends with a terminating zero that the -1 leaves out; otherwise a word could
        // contain a null character. 26 + 26 + 4 letters make 56.
        const std::uint32_t count = sizeof(letters) / sizeof(letters[0]) - 1;
        std::vector<QString> v;
        for (int i = 0; i < 10000; ++i) {
            QString w;
            // The initialiser runs once per word, giving lengths from 4 to 19.
            for (std::uint32_t n = 4 + next() % 16; n > 0; --n)
                w += QChar(letters[next() % count]);
            v.push_back(w);
        }
        return v;
    }();
    return list;
}

// Fills a new list each time, since a list sorted before would make the next sort a different
// task. The filling is therefore part of the time, as the copy of the vector is in sortReference.
void sortOurs()
{
    TStringList list;
    for (const QString &w : words())
        list.Add(w);
    list.Sort();
    benchmark::DoNotOptimize(list.Strings(0));
}

// The time includes converting each word to ANSI; this sort is in neither printed ratio.
void sortAnsi()
{
    TStringListT<QByteArray> list;
    for (const QString &w : words())
        list.Add(UnicodeToAnsi(w));
    list.Sort();
    benchmark::DoNotOptimize(list.Strings(0));
}

void sortReference()
{
    // QLocale() is the default locale, which main sets to German before anything is timed.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QString> v = words();
    // std::sort needs a strict order, so words that compare equal, such as two differing only in
    // case, must give false both ways.
    std::sort(v.begin(), v.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    benchmark::DoNotOptimize(v.front());
}

QByteArray ansiText()
{
    QString all;
    for (const QString &w : words())
        all += w;
    return UnicodeToAnsi(all);
}

void BM_SortStringList(benchmark::State &state)
{
    for (auto _ : state)
        sortOurs();
}
BENCHMARK(BM_SortStringList)->Unit(benchmark::kMillisecond);

void BM_SortAnsiStringList(benchmark::State &state)
{
    for (auto _ : state)
        sortAnsi();
}
BENCHMARK(BM_SortAnsiStringList)->Unit(benchmark::kMillisecond);

void BM_SortReference(benchmark::State &state)
{
    for (auto _ : state)
        sortReference();
}
BENCHMARK(BM_SortReference)->Unit(benchmark::kMillisecond);

void BM_AnsiToUnicode(benchmark::State &state)
{
    const QByteArray text = ansiText();
    for (auto _ : state)
        benchmark::DoNotOptimize(AnsiToUnicode(text));
    // Counts the encoded bytes, as the Qt decoder's benchmark does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_AnsiToUnicode);

void BM_QtDecoder1252(benchmark::State &state)
{
    const QByteArray text = ansiText();
    for (auto _ : state) {
        // Made anew for each pass, so its construction counts in the time. decode() returns a lazy
        // object; the conversion to QString does the actual decoding.
        QStringDecoder dec("windows-1252");
        benchmark::DoNotOptimize(QString(dec.decode(text)));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_QtDecoder1252);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the benchmarks, as the reference collator reads the default locale each
    // time it is made.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const double sortRatio = bench::bestRatio(sortOurs, sortReference, 5);
    std::cout << "ratio list sort/std::sort with QCollator: " << sortRatio << "\n";
    // Converted once, outside both timed functions, so the ratio covers decoding alone.
    const QByteArray text = ansiText();
    const double decodeRatio = bench::bestRatio([&] { benchmark::DoNotOptimize(AnsiToUnicode(text)); },
                                                [&] {
                                                    QStringDecoder dec("windows-1252");
                                                    benchmark::DoNotOptimize(QString(dec.decode(text)));
                                                },
                                                20);
    std::cout << "ratio AnsiToUnicode/QStringDecoder: " << decodeRatio << "\n";
    return 0;
}
