// MD5, CRC-32 and Base64 of the system tools over 16 MB, beside the library
// calls themselves (QCryptographicHash, zlib crc32, QByteArray::toBase64 and
// fromBase64). Prints the time ratio of each pair.

#include "system/zqBase64.h"

#include "BenchTiming.h"

#include <QtCore/QCryptographicHash>

#include <cstdint>
#include <iostream>
#include <zlib.h>

using namespace zq;

namespace {

// Fills 16 MiB from a xorshift generator with a fixed seed, so each run of the program digests the
// same bytes. The data is built once, on the first call.
const QByteArray &sample()
{
    static const QByteArray data = [] {
        QByteArray d(16 << 20, Qt::Uninitialized);
        std::uint32_t s = 0x9E3779B9u;
        for (char &c : d) {
            // The three shifts update the state in this order. The seed must not be zero, since a
            // zero state would stay zero for good.
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // Only the low 8 bits of the 32-bit state go into the sample.
            c = char(s);
        }
        return d;
    }();
    return data;
}

// Encoded by Qt and not by StrToBase64, so both decoders get the same input whatever our encoder
// does. 16,777,216 bytes become 22,369,624 characters: 5,592,406 groups of four, the last one
// padded.
const QByteArray &sampleBase64()
{
    static const QByteArray text = sample().toBase64();
    return text;
}

// Here n is the number of input bytes that one iteration handles; the library multiplies nothing
// itself, so the iterations are multiplied in here.
void bytes(benchmark::State &state, qsizetype n)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

void BM_GetMD5(benchmark::State &state)
{
    // The cast to qint32 loses nothing, as 16,777,216 is far below the limit of 2,147,483,647. A
    // sample of 2 GiB or more would no longer fit.
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqMD5::GetMD5(sample().constData(), qint32(sample().size())));
    bytes(state, sample().size());
}
void BM_QCryptographicHashMd5(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(sample(), QCryptographicHash::Md5));
    bytes(state, sample().size());
}
void BM_CalcCRC32(benchmark::State &state)
{
    // Zero is the starting value of a new checksum, here and in the zlib call below.
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcCRC32(0, sample().constData(), qint32(sample().size())));
    bytes(state, sample().size());
}
void BM_ZlibCrc32(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32_z(0, reinterpret_cast<const Bytef *>(sample().constData()), size_t(sample().size())));
    bytes(state, sample().size());
}
void BM_StrToBase64(benchmark::State &state)
{
    // The benchmark argument selects the form of the output: 0 gives plain text, 1 the text
    // formatted in lines.
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqBase64::StrToBase64(sample(), state.range(0) != 0));
    bytes(state, sample().size());
}
void BM_QByteArrayToBase64(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sample().toBase64());
    bytes(state, sample().size());
}
void BM_Base64ToStr(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqBase64::Base64ToStr(sampleBase64()));
    // The rate counts encoded characters, not decoded bytes. The Qt decoder below does the same,
    // so the two rates can be compared.
    bytes(state, sampleBase64().size());
}
void BM_QByteArrayFromBase64(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QByteArray::fromBase64(sampleBase64()));
    bytes(state, sampleBase64().size());
}

BENCHMARK(BM_GetMD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCryptographicHashMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcCRC32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
// Registers two runs, one for each value that the benchmark reads through range(0).
BENCHMARK(BM_StrToBase64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QByteArrayToBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64ToStr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QByteArrayFromBase64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    // Taking both references here makes sure that the samples exist before a ratio is timed, even
    // if no benchmark has used them yet.
    const QByteArray &d = sample();
    const QByteArray &t = sampleBase64();
    // Each pair timed in turn, so that a slow spell of the machine hits both alike.
    auto ratio = [](const char *what, auto &&ours, auto &&theirs) {
        // Prints our time divided by that of the library, so 2 means that ours takes twice as
        // long.
        std::cout << what << ": " << bench::bestRatio(ours, theirs, 5) << "x the library call\n";
    };
    ratio(
        "MD5 (GetMD5 / QCryptographicHash)",
        [&] { benchmark::DoNotOptimize(TzqMD5::GetMD5(d.constData(), qint32(d.size()))); },
        [&] { benchmark::DoNotOptimize(QCryptographicHash::hash(d, QCryptographicHash::Md5)); });
    ratio(
        "CRC-32 (CalcCRC32 / zlib crc32)",
        [&] { benchmark::DoNotOptimize(CalcCRC32(0, d.constData(), qint32(d.size()))); },
        [&] {
            benchmark::DoNotOptimize(
                crc32_z(0, reinterpret_cast<const Bytef *>(d.constData()), size_t(d.size())));
        });
    ratio(
        "Base64 encode (StrToBase64 / toBase64)",
        [&] { benchmark::DoNotOptimize(TzqBase64::StrToBase64(d, false)); },
        [&] { benchmark::DoNotOptimize(d.toBase64()); });
    // The library side still encodes without line breaks, so this ratio includes what the
    // formatting costs.
    ratio(
        "Base64 encode in lines (StrToBase64 formatted / toBase64)",
        [&] { benchmark::DoNotOptimize(TzqBase64::StrToBase64(d, true)); },
        [&] { benchmark::DoNotOptimize(d.toBase64()); });
    ratio(
        "Base64 decode (Base64ToStr / fromBase64)",
        [&] { benchmark::DoNotOptimize(TzqBase64::Base64ToStr(t)); },
        [&] { benchmark::DoNotOptimize(QByteArray::fromBase64(t)); });
    return 0;
}
