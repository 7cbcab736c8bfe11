// Variants in bulk: filling a list with mixed scalars, copying it and summing
// it as doubles, beside the same work on QVariant as the reference. Prints the
// ratio and the size of one value.

#include "BenchTiming.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QVariant>

#include <benchmark/benchmark.h>

#include <iostream>
#include <vector>

using namespace zq;
using namespace zq::rtl;

namespace {

constexpr int kCount = 10000;

// The same work for either value type; only the money column differs (Currency
// for ours, a double for QVariant, which has no money type).
template <typename V, typename Money> double fillCopySum(Money money)
{
    std::vector<V> v;
    v.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        switch (i % 4) {
        case 0:
            v.emplace_back(qint32(i));
            break;
        case 1:
            v.emplace_back(double(i) / 3.0);
            break;
        case 2:
            v.emplace_back(qint64(i) << 20);
            break;
        default:
            v.emplace_back(money(i));
            break;
        }
    }
    const std::vector<V> copy = v;
    double sum = 0;
    for (const V &x : copy)
        sum += x.toDouble();
    return sum;
}

double workOurs()
{
    return fillCopySum<Variant>([](int i) { return Currency(i); });
}

double workReference()
{
    return fillCopySum<QVariant>([](int i) { return double(i); });
}

void BM_VariantFillCopySum(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(workOurs());
}
BENCHMARK(BM_VariantFillCopySum)->Unit(benchmark::kMicrosecond);

void BM_QVariantFillCopySum(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(workReference());
}
BENCHMARK(BM_QVariantFillCopySum)->Unit(benchmark::kMicrosecond);

void BM_VariantTextToInteger(benchmark::State &state)
{
    const Variant v(QStringLiteral("123456"));
    for (auto _ : state)
        benchmark::DoNotOptimize(v.toInteger());
}
BENCHMARK(BM_VariantTextToInteger);

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const double ratio = bench::bestRatio([] { benchmark::DoNotOptimize(workOurs()); },
                                          [] { benchmark::DoNotOptimize(workReference()); }, 20);
    std::cout << "ratio Variant/QVariant fill+copy+sum: " << ratio << "\n";
    std::cout << "sizeof(Variant): " << sizeof(Variant) << ", sizeof(QVariant): " << sizeof(QVariant) << "\n";
    return 0;
}
