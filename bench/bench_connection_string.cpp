// Parsing connection strings of growing length: the time grows with the number of keys, not with
// its square. The printed ratio compares 40,000 keys with 4,000: 10 for linear growth, 100 for
// quadratic.
#include "BenchTiming.h"

#include "platform/db/Database.h"

#include <iostream>

namespace {

QString manyKeys(int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("Key%1=value %1;").arg(i);
    return text;
}

void BM_ConnectionStringParse(benchmark::State &state)
{
    const QString text = manyKeys(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zq::db::ConnectionString::Parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConnectionStringParse)
    ->RangeMultiplier(4)
    ->Range(256, 65536)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!zq::bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const QString small = manyKeys(4000), large = manyKeys(40000);
    std::cout << "ratio 40000 keys/4000 keys: "
              << zq::bench::bestRatio(
                     [&] { benchmark::DoNotOptimize(zq::db::ConnectionString::Parse(large)); },
                     [&] { benchmark::DoNotOptimize(zq::db::ConnectionString::Parse(small)); }, 5)
              << "\n";
    return 0;
}
