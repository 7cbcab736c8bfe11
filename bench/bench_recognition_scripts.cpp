// The script work of one field recognition: the engine script and a field script run in the call's
// engines. Timed in turn: engines kept between calls with the code kept for each text, and engines
// made for every call that compile both texts; printed: calls per second of both and their ratio.

#include "BenchTiming.h"

#include "platform/scripter/Scripter.h"
#include "script/zqRecognitionScripts.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScripterAvu2.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <iomanip>
#include <iostream>

namespace zq {
namespace {

constexpr int kCalls = 200;

const QString kEngineScript = QStringLiteral(R"(var i: Integer; s: string;
begin
  s := Trim(RecoResult);
  for i := 1 to Length(s) do
    if (s[i] = 'O') or (s[i] = 'o') then
      s[i] := '0';
  if Pos('?', s) > 0 then
  begin
    StopReco := Length(s) < 2;
    StopMsg := 'unreadable';
  end;
  RecoResult := UpperCase(s);
end.)");
const QString kFieldScript = QStringLiteral(R"(begin
  if Copy(RecoResult, 1, 2) = 'DE' then
    RecoResult := StringReplace(RecoResult, ' ', '', [rfReplaceAll]);
end.)");

void kept()
{
    for (int i = 0; i < kCalls; ++i) {
        TzqRecognitionScriptVariables vars;
        vars.RecoResult = rtl::Variant(QStringLiteral(" de 12 o45 "));
        const auto script = MakeRecognitionScript(true, vars);
        script->Run(kEngineScript);
        script->Run(kFieldScript);
        benchmark::DoNotOptimize(vars.RecoResult);
    }
}

// The engines as they were made before their code was kept.
void compiled()
{
    for (int i = 0; i < kCalls; ++i) {
        TzqRecognitionScriptVariables vars;
        vars.RecoResult = rtl::Variant(QStringLiteral(" de 12 o45 "));
        scripter::Engine e;
        TzqScriptLanguageOptions::Read(false).ApplyTo(e);
        e.AddLibrary(std::make_unique<TzqCommonScriptFunctions>(true));
        e.AddLibrary(std::make_unique<TzqRQScriptLibrary>(true));
        e.AddLibrary(std::make_unique<TzqFastXMLScriptLibrary>());
        e.BindVariable(QStringLiteral("LastRecoResult"), &vars.LastRecoResult);
        e.BindVariable(QStringLiteral("RecoResult"), &vars.RecoResult);
        e.BindVariable(QStringLiteral("StopReco"), &vars.StopReco);
        e.BindVariable(QStringLiteral("StopMsg"), &vars.StopMsg);
        for (const QString *source : {&kEngineScript, &kFieldScript}) {
            e.SetSourceCode(*source);
            e.Compile();
            e.Execute();
        }
        benchmark::DoNotOptimize(vars.RecoResult);
    }
}

void BM_KeptCode(benchmark::State &state)
{
    for (auto _ : state)
        kept();
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_KeptCode)->Unit(benchmark::kMillisecond);

void BM_CompiledEveryCall(benchmark::State &state)
{
    for (auto _ : state)
        compiled();
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_CompiledEveryCall)->Unit(benchmark::kMillisecond);

void printFigures()
{
    const double keptNs = bench::bestNs(kept, 3);
    const double compiledNs = bench::bestNs(compiled, 3);
    std::cout << std::fixed << std::setprecision(0)
              << "calls per second, code kept: " << kCalls / (keptNs / 1e9)
              << "\ncalls per second, compiled every call: " << kCalls / (compiledNs / 1e9)
              << std::setprecision(2)
              << "\ncompiled / kept, timed in turn: " << bench::bestRatio(compiled, kept, 10) << '\n';
}

} // namespace
} // namespace zq

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.filePath(QStringLiteral("hives"))));
    if (!zq::bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    zq::printFigures();
    return 0;
}
