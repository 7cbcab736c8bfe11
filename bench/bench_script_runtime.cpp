// A stored script with two include units run 10,000 times through the scripter (compiled once,
// loaded as compiled code on every run) and compiled 1,000 times; printed: runs per second of
// both, and the share of a stored run that goes to loading its compiled code (the rest is the
// same script run in an engine that keeps its code).

#include "BenchTiming.h"

#include "platform/db/Database.h"
#include "script/zqScriptManagerAvu2.h"
#include "script/zqScripterAvu2.h"
#include "services/zqConfigManager.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <iomanip>
#include <iostream>

namespace zq {

using rtl::Variant;
namespace {

constexpr int kRuns = 10000;
constexpr int kCompiles = 1000;

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<TzqScriptManager> manager;
    qint32 id = -1;

    Fixture()
    {
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("hives"))));
        const QString cs = QStringLiteral("Data Source=") + dir.filePath(QStringLiteral("cfg.db"));
        {
            db::Connection c(cs);
            c.Open();
            TzqConfigManager::CreateTables(c);
        }
        TzqConfigManager cfg(false, cs, QStringLiteral("zq_configuration"));
        const auto set = [&cfg](const char *node, const char *name, const char *value) {
            cfg.SetConfigValue(QStringLiteral("/talvo/Scripts/") + QLatin1String(node), QLatin1String(name),
                               Variant(QString::fromLatin1(value)));
        };
        set("UnitA", "Script", "function A(n: Integer): Integer; begin Result := n * 10; end;");
        set("UnitB", "Script", "uses UnitA; function B(n: Integer): Integer; begin Result := A(n) + 1; end;");
        set("UnitB", "Includes", "UnitA");
        set("Calc", "Script",
            "uses UnitA, UnitB; function zqThread: Variant; var i, s: Integer; begin s := 0; for i := 1 to "
            "20 do "
            "s := s + A(i) + B(i); Result := s; end; begin end.");
        set("Calc", "Includes", "UnitB");
        set("Calc", "ImpVersion", "2");
        manager = std::make_unique<TzqScriptManager>(cs);
        QString name = QStringLiteral("Calc");
        if (!manager->LoadScript(name, false))
            throw std::runtime_error(manager->Message().toStdString());
        id = manager->GetScriptIntId(name);
    }

    void run(TzqScripter &s, int n) const
    {
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(s.ExecuteSubroutine(QStringLiteral("zqThread")));
    }
};

// As a script thread makes its scripter: the application tag puts its debug switch (off) into the
// registry, which every run reads.
std::unique_ptr<TzqScripter> threadScripter(const Fixture &f, bool preCompiling)
{
    auto s = std::make_unique<TzqScripter>(true);
    s->SetApplicationTag(QStringLiteral("SCRIPTTHREAD"));
    s->ScriptManager = f.manager.get();
    s->SetScriptId(f.id);
    s->SetPreCompiling(preCompiling);
    return s;
}

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_StoredRuns(benchmark::State &state)
{
    Fixture &f = fixture();
    const auto s = threadScripter(f, true);
    for (auto _ : state)
        f.run(*s, kRuns);
    state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_StoredRuns)->Unit(benchmark::kMillisecond);

void BM_Compiles(benchmark::State &state)
{
    Fixture &f = fixture();
    const auto s = threadScripter(f, false);
    for (auto _ : state)
        f.run(*s, kCompiles);
    state.SetItemsProcessed(state.iterations() * kCompiles);
}
BENCHMARK(BM_Compiles)->Unit(benchmark::kMillisecond);

// What each script thread pays before its first run: an engine with the whole script API.
void BM_ScripterCreation(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TzqScripter(true).Scripter());
}
BENCHMARK(BM_ScripterCreation)->Unit(benchmark::kMicrosecond);

void printFigures()
{
    Fixture &f = fixture();
    const auto stored = threadScripter(f, true);
    const auto compiling = threadScripter(f, false);
    // The same script in an engine that keeps its units and code: the run alone.
    TzqScripter kept(true);
    kept.ScriptManager = f.manager.get();
    kept.SetScriptId(f.id);
    f.run(kept, 1);
    const TzqScript &s = f.manager->Scripts.at(f.id);
    scripter::Engine &e = *kept.Scripter();
    for (const TzqInclude &inc : s.Includes)
        e.AddScript(inc.Language, inc.UnitName).SetSourceCode(inc.Script);
    e.SetSourceCode(s.Script);
    e.Compile();

    const double storedNs = bench::bestNs([&] { f.run(*stored, kRuns); }, 3);
    const double compileNs = bench::bestNs([&] { f.run(*compiling, kCompiles); }, 3);
    const double runNs = bench::bestNs(
        [&] {
            for (int i = 0; i < kRuns; ++i)
                benchmark::DoNotOptimize(e.ExecuteSubroutine(QStringLiteral("zqThread")));
        },
        3);
    std::cout << std::fixed << std::setprecision(0)
              << "stored runs per second (compiled once): " << kRuns / (storedNs / 1e9)
              << "\nruns per second compiling every time: " << kCompiles / (compileNs / 1e9)
              << std::setprecision(1)
              << "\nshare of loading in a stored run: " << 100.0 * (1.0 - runNs / storedNs) << " %\n";
}

} // namespace
} // namespace zq

int main(int argc, char **argv)
{
    if (!zq::bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    zq::printFigures();
    return 0;
}
