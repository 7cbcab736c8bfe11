// One million entries through the logger (queue, log thread, daily file) beside a plain
// buffered write of the same formatted lines to a file. Prints entries per second of both
// and their ratio: what the queue and the thread cost.

#include "platform/rtl/DateTime.h"
#include "services/zqConsoleTools.h"

#include "BenchTiming.h"

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

constexpr int kMillion = 1000000;

QString message(int i)
{
    return QStringLiteral("document %1 exported to queue server").arg(i);
}

// Through the logger, until the last entry is in the file (the logger drains when it goes).
void viaLogger(const QString &folder, int entries)
{
    TzqConsoleTools logger(false);
    logger.AsService = true;
    logger.SetLogFile(folder + QStringLiteral("/bench"));
    for (int i = 0; i < entries; ++i)
        logger.Log(zqLog_Info, message(i), QStringLiteral("127.0.0.1"));
}

// The same lines formatted and written through a buffered file on the calling thread.
void plainWrite(const QString &folder, int entries)
{
    QFile file(folder + QStringLiteral("/plain.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString type = TzqConsoleTools::GetLogTypeText(zqLog_Info);
    for (int i = 0; i < entries; ++i) {
        file.write(
            TzqConsoleTools::CreateLogText(type, message(i), rtl::Now(), QStringLiteral("127.0.0.1"), true));
        file.write("\r\n", 2);
    }
}

void BM_LoggerToFile(benchmark::State &state)
{
    QTemporaryDir dir;
    for (auto _ : state)
        viaLogger(dir.path(), int(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoggerToFile)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlainBufferedWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    for (auto _ : state)
        plainWrite(dir.path(), int(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainBufferedWrite)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;

    QTemporaryDir dir;
    // Both sides must write their lines before their speeds are compared.
    viaLogger(dir.path(), 3);
    plainWrite(dir.path(), 3);
    const QString logged =
        TzqConsoleTools::LogFileName(dir.path() + QStringLiteral("/bench"), DateOf(rtl::Now()), 0);
    QFile a(logged), b(dir.path() + QStringLiteral("/plain.txt"));
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll().count('\n') != 3 ||
        b.readAll().count('\n') != 3) {
        std::cerr << "a side did not write its three lines\n";
        return 1;
    }
    double loggerNs = 1e300, plainNs = 1e300;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir roundDir;
        loggerNs = std::min(loggerNs, bench::bestNs([&] { viaLogger(roundDir.path(), kMillion); }, 1));
        plainNs = std::min(plainNs, bench::bestNs([&] { plainWrite(roundDir.path(), kMillion); }, 1));
    }
    std::cout << "logger entries per second: " << double(kMillion) / (loggerNs * 1e-9) << "\n";
    std::cout << "plain buffered write lines per second: " << double(kMillion) / (plainNs * 1e-9) << "\n";
    std::cout << "ratio logger/plain write time: " << loggerNs / plainNs << "\n";
    return 0;
}
