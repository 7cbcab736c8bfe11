// The script JSON model reading and writing a text of about 20 MB, beside nlohmann json (ordered,
// as the system uses it elsewhere) on the very same text; and the fast array sorting one million
// rows by a number column, beside std::sort of the same rows.
#include "BenchTiming.h"
#include "LibXml2RoundTrip.h" // keepAllocatorSteady

#include "script/zqDBXJSONEx.h"
#include "script/zqFastArray.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <utility>
#include <vector>

using namespace zq;
using namespace zq::rtl;

namespace {

constexpr qint32 kRows = 1000000;

// Records with texts (some beyond ASCII), integers, decimals, literals and nesting.
const QByteArray &sampleJson()
{
    static const QByteArray text = [] {
        bench::XorShift next(42);
        QByteArray out = "{\"source\":\"bench\",\"records\":[";
        for (int i = 0; out.size() < 20 * 1024 * 1024; ++i) {
            if (i > 0)
                out += ',';
            out += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"Kunde " +
                   QByteArray::number(next() % 100000) + " M\xC3\xBCller & S\xC3\xB6hne\",\"amount\":" +
                   QByteArray::number(double(next() % 1000000) / 100) +
                   ",\"active\":" + (i % 3 ? "true" : "false") +
                   ",\"note\":null,\"tags\":[\"a\",\"b/c\",\"line\\n" + QByteArray::number(i % 7) +
                   "\"],\"address\":{\"street\":\"Hauptstra\xC3\x9F"
                   "e " +
                   QByteArray::number(next() % 200) + "\",\"zip\":\"" +
                   QByteArray::number(10000 + next() % 89999) + "\"}}";
        }
        out += "]}";
        return out;
    }();
    return text;
}

std::unique_ptr<TJSONValue> modelParse(const QByteArray &text)
{
    return std::unique_ptr<TJSONValue>(TJSONObject::ParseJSONValue(text, 0, true));
}

nlohmann::ordered_json nlohmannParse(const QByteArray &text)
{
    return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
}

// Both trees, read once before anything is timed and kept to the end.
struct Trees
{
    std::unique_ptr<TJSONValue> model = modelParse(sampleJson());
    nlohmann::ordered_json nlohmann = nlohmannParse(sampleJson());
};

const Trees &trees()
{
    static const Trees both;
    return both;
}

// Memory freed before (trees, earlier outputs) stays mapped in and would spare whichever writer
// happens to get it the page faults of its output, halving its time. Every timed write starts
// with that memory given back, so each writer's output costs what a fresh buffer costs.
void releaseFreedMemory()
{
    malloc_trim(0);
}

template <typename F> void timeWrites(benchmark::State &state, F &&write)
{
    for (auto _ : state) {
        state.PauseTiming();
        releaseFreedMemory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(write());
    }
}

// Best write time of A over that of B, the two timed in turn.
template <typename A, typename B> double writeRatio(A &&a, B &&b, int rounds)
{
    double bestA = 1e300, bestB = 1e300;
    for (int round = 0; round < rounds; ++round) {
        releaseFreedMemory();
        bestA = std::min(bestA, bench::bestNs([&] { benchmark::DoNotOptimize(a()); }, 1));
        releaseFreedMemory();
        bestB = std::min(bestB, bench::bestNs([&] { benchmark::DoNotOptimize(b()); }, 1));
    }
    return bestA / bestB;
}

void BM_ModelParse(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(modelParse(sampleJson()));
    state.SetBytesProcessed(state.iterations() * sampleJson().size());
}
BENCHMARK(BM_ModelParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmannParse(sampleJson()));
    state.SetBytesProcessed(state.iterations() * sampleJson().size());
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The bytes, as nlohmann writes them: what goes to a file or over the wire.
void BM_ModelWrite(benchmark::State &state)
{
    timeWrites(state, [] { return trees().model->ToUTF8(); });
}
BENCHMARK(BM_ModelWrite)->Unit(benchmark::kMillisecond);

// The same text as a QString, for callers that want text.
void BM_ModelWriteString(benchmark::State &state)
{
    timeWrites(state, [] { return trees().model->ToString(); });
}
BENCHMARK(BM_ModelWriteString)->Unit(benchmark::kMillisecond);

void BM_NlohmannWrite(benchmark::State &state)
{
    // 7-bit output, as the model writes.
    timeWrites(state, [] { return trees().nlohmann.dump(-1, ' ', true); });
}
BENCHMARK(BM_NlohmannWrite)->Unit(benchmark::kMillisecond);

// A table of one million rows: a number key and a text column that must follow it.
struct Rows
{
    std::vector<double> keys;
    std::vector<QString> texts;
};

const Rows &sampleRows()
{
    static const Rows rows = [] {
        Rows r;
        bench::XorShift next(7);
        for (qint32 i = 0; i < kRows; ++i) {
            r.keys.push_back(double(next() % 10000000) / 100);
            r.texts.push_back(QStringLiteral("row %1").arg(i));
        }
        return r;
    }();
    return rows;
}

void fill(TzqFastArray &table)
{
    const Rows &rows = sampleRows();
    table.ReDim(2, kRows);
    for (qint32 i = 0; i < kRows; ++i) {
        table.Put2(0, i, Variant(rows.keys[size_t(i)]));
        table.Put2(1, i, Variant(rows.texts[size_t(i)]));
    }
}

std::vector<std::pair<double, QString>> plainRows()
{
    const Rows &rows = sampleRows();
    std::vector<std::pair<double, QString>> plain;
    plain.reserve(kRows);
    for (qint32 i = 0; i < kRows; ++i)
        plain.emplace_back(rows.keys[size_t(i)], rows.texts[size_t(i)]);
    return plain;
}

void plainSort(std::vector<std::pair<double, QString>> &plain)
{
    std::sort(plain.begin(), plain.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

void BM_FastArraySortMillionRows(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TzqFastArray table;
        fill(table);
        state.ResumeTiming();
        benchmark::DoNotOptimize(table.Sort(Variant(0), false));
        state.PauseTiming();
        table.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FastArraySortMillionRows)->Unit(benchmark::kMillisecond);

void BM_StdSortMillionRows(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto plain = plainRows();
        state.ResumeTiming();
        plainSort(plain);
        benchmark::DoNotOptimize(plain.data());
    }
}
BENCHMARK(BM_StdSortMillionRows)->Unit(benchmark::kMillisecond);

// Best sort time of each side, the input prepared untimed before every run.
double sortRatio(int rounds)
{
    double ours = 1e300, plain = 1e300;
    for (int round = 0; round < rounds; ++round) {
        TzqFastArray table;
        fill(table);
        ours = std::min(ours, bench::bestNs([&] { table.Sort(Variant(0), false); }, 1));
        auto rows = plainRows();
        plain = std::min(plain, bench::bestNs([&] { plainSort(rows); }, 1));
    }
    return ours / plain;
}

} // namespace

int main(int argc, char **argv)
{
    bench::keepAllocatorSteady();
    // The inputs are made before anything is timed.
    sampleJson();
    sampleRows();
    trees();
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const QByteArray &text = sampleJson();
    // Both sides must read the same document before their speeds are compared.
    const auto &tree = trees().model;
    if (!tree || nlohmann::ordered_json::parse(tree->ToString().toStdString()) != trees().nlohmann) {
        std::cerr << "the two readers disagree on the text\n";
        return 1;
    }
    // The byte form is the text's.
    if (tree->ToUTF8() != tree->ToString().toLatin1()) {
        std::cerr << "the writers disagree on the text\n";
        return 1;
    }
    TzqFastArray check;
    fill(check);
    check.Sort(Variant(0), false);
    for (qint32 i = 1; i < kRows; ++i)
        if (check.Get2(0, i - 1).toDouble() > check.Get2(0, i).toDouble()) {
            std::cerr << "the fast array is not sorted\n";
            return 1;
        }
    std::cout << "size: " << text.size() << " bytes\n";
    const auto &ours = trees().model;
    const auto &theirs = trees().nlohmann;
    std::cout << "ratio write model/nlohmann: "
              << writeRatio([&] { return ours->ToUTF8(); }, [&] { return theirs.dump(-1, ' ', true); }, 10)
              << "\n";
    std::cout << "ratio write model as QString/nlohmann: "
              << writeRatio([&] { return ours->ToString(); }, [&] { return theirs.dump(-1, ' ', true); }, 10)
              << "\n";
    std::cout << "ratio parse model/nlohmann: "
              << bench::bestRatio([&] { modelParse(text); }, [&] { nlohmannParse(text); }, 5) << "\n";
    std::cout << "ratio sort fast array/std::sort (1,000,000 rows): " << sortRatio(3) << "\n";
    return 0;
}
