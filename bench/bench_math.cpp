// Edit distance and phonetic code over 1,000 word pairs, beside a plain
// full-matrix Levenshtein as the reference. Prints the distance/textbook ratio.

#include "BenchTiming.h"
#include "text/zqMath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

using namespace zq;

namespace {

// Measures TzqMath's edit distance and phonetic code over one fixed list of generated word pairs,
// and sets the distance beside a simple dynamic-programming version. wordPairs() builds the list
// once, and the benchmarks and main all walk that same list. After the registered benchmarks main
// compares both distances pair by pair and stops at the first difference, so a ratio is printed
// only when they agree on this data.
struct WordPair
{
    QString a;
    QString b;
};

// Deterministic pseudo-random words (xorshift), 3 to 14 letters, with a few
// umlauts; every second pair is a small mutation so both near and far pairs occur.
const std::vector<WordPair> &wordPairs()
{
    static const std::vector<WordPair> pairs = [] {
        bench::XorShift next(0x9E3779B9u);
        static const char16_t letters[] =
            u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\u00e4\u00f6\u00fc\u00df";
        // The minus one leaves out the terminating null, giving 26 + 26 + 4 = 56 letters.
        const std::uint32_t letterCount = sizeof(letters) / sizeof(letters[0]) - 1;
        auto word = [&] {
            QString w;
            // The length is drawn once, in the initialiser: a remainder of 0 gives 3 letters, 11
            // gives 14.
            for (std::uint32_t n = 3 + next() % 12; n > 0; --n)
                w += QChar(letters[next() % letterCount]);
            return w;
        };
        std::vector<WordPair> v;
        v.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            QString a = word();
            QString b = word();
            // For odd i the second word is dropped for a copy of the first with one letter
            // replaced and an x inserted, for example "Haus", "Hous", "Hoxus". The lengths then
            // differ by one, so the distance is 1 or 2. Words have at least three letters, so the
            // modulo never divides by zero.
            if (i % 2) {
                b = a;
                b[qsizetype(next() % std::uint32_t(b.size()))] = QChar(letters[next() % letterCount]);
                b.insert(qsizetype(next() % std::uint32_t(b.size())), QLatin1Char('x'));
            }
            v.push_back({a, b});
        }
        return v;
    }();
    return pairs;
}

// d[i][j] holds the distance between the first i letters of s and the first j of t. For "abc" and
// "axc" the diagonal runs 0, 0, 1, 1, and the last cell is the result. Swapping neighbours counts
// as two edits: "ab" to "ba" gives 2.
int textbookLevenshtein(const QString &s, const QString &t)
{
    const size_t n = size_t(s.size()), m = size_t(t.size());
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    // Row and column 0 stand for an empty prefix: reaching it from i letters takes i deletions, so
    // an empty word yields the other's length.
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = int(j);
    // Row order matters, as each cell needs those above, to the left and diagonally before it.
    // Letters are read at i - 1 and j - 1 because index 0 is the empty prefix.
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (s[qsizetype(i - 1)] == t[qsizetype(j - 1)] ? 0 : 1)});
    return d[n][m];
}

void BM_Distance(benchmark::State &state)
{
    // Fetched before the loop so that generating the words is not timed.
    const auto &pairs = wordPairs();
    for (auto _ : state)
        for (const WordPair &p : pairs)
            benchmark::DoNotOptimize(TzqMath::GetDamerauLevenshteinDistance(p.a, p.b));
    state.SetItemsProcessed(state.iterations() * std::int64_t(pairs.size()));
}
BENCHMARK(BM_Distance);

void BM_TextbookDistance(benchmark::State &state)
{
    const auto &pairs = wordPairs();
    for (auto _ : state)
        for (const WordPair &p : pairs)
            benchmark::DoNotOptimize(textbookLevenshtein(p.a, p.b));
    state.SetItemsProcessed(state.iterations() * std::int64_t(pairs.size()));
}
BENCHMARK(BM_TextbookDistance);

void BM_PhoneticCode(benchmark::State &state)
{
    const auto &pairs = wordPairs();
    for (auto _ : state)
        for (const WordPair &p : pairs) {
            benchmark::DoNotOptimize(TzqMath::GetColognePhoneticsEquivalent(p.a));
            benchmark::DoNotOptimize(TzqMath::GetColognePhoneticsEquivalent(p.b));
        }
    // Two codes are computed per pair, so the rate counts words: 2,000 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t(pairs.size()) * 2);
}
BENCHMARK(BM_PhoneticCode);

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;

    const auto &pairs = wordPairs();
    // The two must agree before their speeds are compared.
    for (const WordPair &p : pairs)
        if (int(TzqMath::GetDamerauLevenshteinDistance(p.a, p.b)) != textbookLevenshtein(p.a, p.b)) {
            std::cerr << "distance differs from the textbook result\n";
            return 1;
        }
    // Both lambdas walk the whole list in the same way, so loop overhead weighs equally on each
    // side.
    auto ours = [&] {
        for (const WordPair &p : pairs)
            benchmark::DoNotOptimize(TzqMath::GetDamerauLevenshteinDistance(p.a, p.b));
    };
    auto textbook = [&] {
        for (const WordPair &p : pairs)
            benchmark::DoNotOptimize(textbookLevenshtein(p.a, p.b));
    };
    // Below 1 TzqMath is faster than the full matrix.
    const double ratio = bench::bestRatio(ours, textbook, 30);
    std::cout << "ratio distance/textbook: " << ratio << "\n";
    return 0;
}
