// CompressString and DecompressString on about 1 MB of document-like text, beside
// plain zlib calls (compress2 at level 9, uncompress) on the same text. Prints the
// CompressString/zlib time ratio.

#include "text/zqStrings.h"

#include "BenchTiming.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

// Deterministic words and numbers (xorshift) with line breaks, like recognised text.
const QByteArray &sampleText()
{
    static const QByteArray text = [] {
        static const char *const words[] = {"Rechnung", "Betrag",    "Datum",   "Kunde", "Nummer", "invoice",
                                            "total",    "amount",    "EUR",     "Seite", "von",    "und",
                                            "der",      "Lieferung", "Artikel", "Menge", "Preis",  "MwSt"};
        constexpr std::uint32_t wordCount = sizeof(words) / sizeof(words[0]);
        // The seed must not be 0: xorshift maps 0 to 0, and the text would repeat a single piece.
        bench::XorShift next(0x2545F491u);
        QByteArray t;
        t.reserve(1 << 20);
        while (t.size() < (1 << 20)) {
            // One number decides both the piece and what follows it. 25 is divisible by 5 and
            // gives "25,25" and a space; 22 gives words[22 % 18], "Nummer", and a line break, as
            // it is divisible by 11.
            const std::uint32_t r = next();
            if (r % 5 == 0)
                t.append(QByteArray::number(r % 100000)).append(',').append(QByteArray::number(r % 100));
            else
                t.append(words[r % wordCount]);
            t.append(r % 11 == 0 ? "\r\n" : " ");
        }
        // The last piece can run past the end, so the text is cut to exactly 1,048,576 bytes, if
        // need be inside a word.
        t.truncate(1 << 20);
        return t;
    }();
    return text;
}

QByteArray zlibCompress(const QByteArray &s)
{
    // compressBound gives the worst-case length, so the buffer is large enough even for text that
    // does not shrink. compress2 takes size as the capacity and sets it to the length written, to
    // which out is then cut.
    uLongf size = compressBound(uLong(s.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(s.constData()),
              uLong(s.size()), Z_BEST_COMPRESSION);
    out.truncate(qsizetype(size));
    return out;
}

// A zlib stream does not carry its raw length, so the caller passes it. It must be the exact
// length, as out is not shortened afterwards.
QByteArray zlibUncompress(const QByteArray &packed, qsizetype rawSize)
{
    uLongf size = uLongf(rawSize);
    QByteArray out(rawSize, Qt::Uninitialized);
    uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
               reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size()));
    return out;
}

void setBytes(benchmark::State &state)
{
    // Counts raw bytes for packing and unpacking alike, so the rates of all four benchmarks can be
    // compared. It is called after the loop, when the iteration count is final.
    state.SetBytesProcessed(state.iterations() * std::int64_t(sampleText().size()));
}

void BM_CompressString(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqStrings::CompressString(sampleText()));
    setBytes(state);
}
BENCHMARK(BM_CompressString)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress2(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(zlibCompress(sampleText()));
    setBytes(state);
}
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);

void BM_DecompressString(benchmark::State &state)
{
    // Packed before the loop, so that only unpacking is timed.
    const QByteArray packed = TzqStrings::CompressString(sampleText());
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqStrings::DecompressString(packed));
    setBytes(state);
}
BENCHMARK(BM_DecompressString)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State &state)
{
    const QByteArray packed = zlibCompress(sampleText());
    for (auto _ : state)
        benchmark::DoNotOptimize(zlibUncompress(packed, sampleText().size()));
    setBytes(state);
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;

    const QByteArray &text = sampleText();
    const QByteArray packed = TzqStrings::CompressString(text);
    // The two must agree before their speeds are compared.
    if (TzqStrings::DecompressString(packed) != text) {
        std::cerr << "round trip lost data\n";
        return 1;
    }
    const QByteArray plainPacked = zlibCompress(text);
    // Each of the 5 rounds runs either side twice, untimed and then timed. A result of 1.2 means
    // CompressString needs 20 % more time than zlib.
    const double compress =
        bench::bestRatio([&] { benchmark::DoNotOptimize(TzqStrings::CompressString(text)); },
                         [&] { benchmark::DoNotOptimize(zlibCompress(text)); }, 5);
    const double decompress =
        bench::bestRatio([&] { benchmark::DoNotOptimize(TzqStrings::DecompressString(packed)); },
                         [&] { benchmark::DoNotOptimize(zlibUncompress(plainPacked, text.size())); }, 5);
    // Read this beside the time ratio: a value above 1 means CompressString packs less tightly,
    // which could account for a faster run.
    std::cout << "size CompressString/zlib: " << double(packed.size()) / double(plainPacked.size()) << "\n";
    std::cout << "ratio DecompressString/zlib: " << decompress << "\n";
    std::cout << "ratio CompressString/zlib: " << compress << "\n";
    return 0;
}
