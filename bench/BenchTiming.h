#pragma once

// Shared pieces of the benchmark programs: the Google Benchmark run and the
// best-of-N timing behind each program's printed ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace zq::bench {

// Runs the registered benchmarks; false when the command line had unknown arguments.
inline bool runRegisteredBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// Best of several timed runs, in nanoseconds: the minimum is the least disturbed.
template <typename F> double bestNs(F &&run, int rounds = 5)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best,
                        double(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()));
    }
    return best;
}

// Best time of A over best time of B, the two timed in turn so that a slow
// spell of the machine hits both alike. Each timed run follows an untimed one
// of the same side, so neither is timed with the caches the other left.
template <typename A, typename B> double bestRatio(A &&a, B &&b, int rounds = 30)
{
    double bestA = 1e300, bestB = 1e300;
    for (int round = 0; round < rounds; ++round) {
        a();
        bestA = std::min(bestA, bestNs(a, 1));
        b();
        bestB = std::min(bestB, bestNs(b, 1));
    }
    return bestA / bestB;
}

// Deterministic xorshift numbers, so every run measures the same input.
class XorShift
{
public:
    explicit XorShift(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t operator()()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    std::uint32_t m_state;
};

} // namespace zq::bench
