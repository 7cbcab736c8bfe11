// The script engine beside Lua 5.4 on the same programs: recursive Fibonacci, string
// building, sorting 100,000 numbers, a string-list workload, a loop calling a bound
// library routine, a loop over the main block's variables (beside Lua's main chunk with
// its locals) and keyed look-ups in a sorted list and through Values[] (beside a Lua
// table); then compile speed and the load time of compiled code.

#include "BenchTiming.h"

#include "platform/scripter/Scripter.h"

#include <QtCore/QBuffer>

#include <lua.hpp>

#include <iomanip>
#include <iostream>

namespace zq {
namespace {

using scripter::Call;
using scripter::Engine;

// One program written twice, for the script engine and for Lua. Both texts have to compute the
// same integer, since main compares the two results before it times them. mainBlock switches both
// sides together: the engine then runs Execute and reads Total, and Lua runs the stored chunk;
// otherwise each side calls its function run.
struct Workload
{
    const char *name;
    const char16_t *pascal; // defines function Run: Integer, or a main block that sets Total
    const char *lua;        // defines function run(), or is a main chunk that returns the result
    // Entries that leave this out define a function; only the loop over the main block's variables
    // sets it.
    bool mainBlock = false;
};

// The Fibonacci entry has to stay first and keep its function form, because BM_ScripterFib and
// BM_LuaFib take workloads[0]. The programs use remainders of non-negative numbers only, where
// Pascal's mod and Lua's % agree. The largest product of the sort's generator, 2147483647 *
// 1103515245, is about 2.4e18 and fits a signed 64-bit integer. In the string list, Lua's concat
// puts a line break between lines only, so its "+ 2" counts the break after the last one. String
// building gives 200,000 pieces of 2 characters, so 400,000.
const Workload workloads[] = {
    {"recursive Fibonacci (27)",
     u"function Fib(n: Integer): Integer; begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n "
     u"- 2); end;\n"
     u"function Run: Integer; begin Result := Fib(27); end;",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(27) end"},
    {"string building (200,000 pieces)",
     u"function Run: Integer; var s: string; i: Integer; begin s := ''; for i := 1 to 200000 do s := s + "
     u"IntToStr(i mod 10) + ','; Result := Length(s); end;",
     "function run() local t = {} for i = 1, 200000 do t[#t + 1] = tostring(i % 10) .. ',' end return "
     "#table.concat(t) end"},
    {"sorting 100,000 numbers",
     u"var Data: array of Integer;\n"
     u"procedure QSort(lo, hi: Integer); var i, j, p, t: Integer;\n"
     u"begin i := lo; j := hi; p := Data[(lo + hi) div 2];\n"
     u"  repeat while Data[i] < p do Inc(i); while Data[j] > p do Dec(j);\n"
     u"    if i <= j then begin t := Data[i]; Data[i] := Data[j]; Data[j] := t; Inc(i); Dec(j); end;\n"
     u"  until i > j;\n"
     u"  if lo < j then QSort(lo, j); if i < hi then QSort(i, hi); end;\n"
     u"function Run: Integer; var i, seed: Integer;\n"
     u"begin SetLength(Data, 100000); seed := 12345;\n"
     u"  for i := 0 to 99999 do begin seed := (seed * 1103515245 + 12345) mod 2147483648; Data[i] := seed "
     u"mod 1000000; end;\n"
     u"  QSort(0, 99999); Result := Data[50000]; end;",
     "local data\n"
     "local function qsort(lo, hi) local i, j = lo, hi local p = data[(lo + hi) // 2]\n"
     "  repeat while data[i] < p do i = i + 1 end while data[j] > p do j = j - 1 end\n"
     "    if i <= j then data[i], data[j] = data[j], data[i] i = i + 1 j = j - 1 end\n"
     "  until i > j\n"
     "  if lo < j then qsort(lo, j) end if i < hi then qsort(i, hi) end end\n"
     "function run() data = {} local seed = 12345\n"
     "  for i = 0, 99999 do seed = (seed * 1103515245 + 12345) % 2147483648 data[i] = seed % 1000000 end\n"
     "  qsort(0, 99999) return data[50000] end"},
    {"string list (50,000 lines: add, sort, find, text)",
     u"function Run: Integer; var sl: TStringList; i, idx, found: Integer;\n"
     u"begin sl := TStringList.Create; try\n"
     u"  for i := 1 to 50000 do sl.Add('item' + IntToStr((i * 7919) mod 50000));\n"
     u"  sl.Sort; found := 0;\n"
     u"  for i := 1 to 5000 do if sl.Find('item' + IntToStr(i * 3), idx) then Inc(found);\n"
     u"  Result := found + Length(sl.Text); finally sl.Free; end; end;",
     "function run() local t = {}\n"
     "  for i = 1, 50000 do t[#t + 1] = 'item' .. tostring((i * 7919) % 50000) end\n"
     "  table.sort(t) local found = 0\n"
     "  for i = 1, 5000 do local key = 'item' .. tostring(i * 3) local lo, hi = 1, #t\n"
     "    while lo <= hi do local mid = (lo + hi) // 2 if t[mid] == key then found = found + 1 break\n"
     "      elseif t[mid] < key then lo = mid + 1 else hi = mid - 1 end end end\n"
     "  return found + #table.concat(t, '\\r\\n') + 2 end"},
    {"loop calling a bound routine (1,000,000 calls)",
     u"function Run: Integer; var i, s: Integer; begin s := 0; for i := 1 to 1000000 do s := Add3(s, i, 1) "
     u"mod 1000000; Result := s; end;",
     "function run() local s = 0 for i = 1, 1000000 do s = add3(s, i, 1) % 1000000 end return s end"},
    {"loop over the main block's variables (2,000,000 turns)",
     u"var i, s, m: Integer;\n"
     u"begin s := 0; m := 0;\n"
     u"  for i := 1 to 2000000 do begin s := (s + i * 7) mod 1000003; if s > m then m := s; end;\n"
     u"  Total := s + m; end.",
     "local s, m = 0, 0\n"
     "for i = 1, 2000000 do s = (s + i * 7) % 1000003 if s > m then m = s end end\n"
     "return s + m",
     true},
    {"the same loop in a routine (2,000,000 turns)",
     u"function Run: Integer; var i, s, m: Integer;\n"
     u"begin s := 0; m := 0;\n"
     u"  for i := 1 to 2000000 do begin s := (s + i * 7) mod 1000003; if s > m then m := s; end;\n"
     u"  Result := s + m; end;",
     "function run() local s, m = 0, 0\n"
     "  for i = 1, 2000000 do s = (s + i * 7) % 1000003 if s > m then m = s end end\n"
     "  return s + m end"},
    {"sorted list as a dictionary (100,000 names, look-ups)",
     u"function Run: Integer; var sl: TStringList; i, found: Integer;\n"
     u"begin sl := TStringList.Create; try sl.Sorted := True;\n"
     u"  for i := 1 to 100000 do sl.Add('name' + IntToStr((i * 7919) mod 100003));\n"
     u"  found := 0;\n"
     u"  for i := 1 to 100000 do if sl.IndexOf('name' + IntToStr(i * 3)) >= 0 then Inc(found);\n"
     u"  Result := found + sl.Count; finally sl.Free; end; end;",
     "function run() local t, n = {}, 0\n"
     "  for i = 1, 100000 do local k = 'name' .. tostring((i * 7919) % 100003)\n"
     "    if not t[k] then t[k] = true n = n + 1 end end\n"
     "  local found = 0\n"
     "  for i = 1, 100000 do if t['name' .. tostring(i * 3)] then found = found + 1 end end\n"
     "  return found + n end"},
    {"Values[] as a dictionary (100,000 names, look-ups)",
     u"function Run: Integer; var sl: TStringList; i, sum: Integer;\n"
     u"begin sl := TStringList.Create; try\n"
     u"  for i := 1 to 100000 do sl.Values['key' + IntToStr((i * 7919) mod 100003)] := IntToStr(i);\n"
     u"  sum := 0;\n"
     u"  for i := 1 to 100000 do sum := (sum + StrToIntDef(sl.Values['key' + IntToStr(i * 3)], 0)) mod "
     u"1000000;\n"
     u"  Result := sum + sl.Count; finally sl.Free; end; end;",
     "function run() local t, n = {}, 0\n"
     "  for i = 1, 100000 do local k = 'key' .. tostring((i * 7919) % 100003)\n"
     "    if t[k] == nil then n = n + 1 end t[k] = tostring(i) end\n"
     "  local sum = 0\n"
     "  for i = 1, 100000 do sum = (sum + (tonumber(t['key' .. tostring(i * 3)]) or 0)) % 1000000 end\n"
     "  return sum + n end"},
};

// The bound routine of the last workload, on both sides.
class BenchLibrary : public scripter::Library
{
public:
    QString LibraryName() const override { return QStringLiteral("BenchLibrary"); }
    void Init(scripter::Definer &d) override
    {
        // Arguments count from 0 here but from 1 in luaAdd3. The 3 is the number of parameters,
        // which has to match the highest index read, 2.
        d.Globals().Method(
            QStringLiteral("Add3"), 3, [](Call &c) { c.SetResult(c.ArgInt(0) + c.ArgInt(1) + c.ArgInt(2)); },
            scripter::ResultKind::Integer);
    }
};

// Lua's calling convention for C functions: the arguments lie on the stack from index 1.
// luaL_checkinteger raises a Lua error for a value that is no integer, which ends in the lua_pcall
// of LuaState::run.
int luaAdd3(lua_State *L)
{
    lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2) + luaL_checkinteger(L, 3));
    // The number of results left on top of the stack, not a status; with 0 the script would get
    // nil from add3.
    return 1;
}

// Owns one interpreter from construction to destruction. The constructor loads the source once, so
// run() measures execution without Lua's compile time.
struct LuaState
{
    lua_State *L = luaL_newstate();
    int chunk = LUA_NOREF; // a main chunk, run as a whole every time
    explicit LuaState(const char *source, bool mainChunk = false)
    {
        // The programs use tostring, tonumber and table, which a new state does not have until the
        // standard libraries are opened.
        luaL_openlibs(L);
        lua_register(L, "add3", luaAdd3);
        // A main chunk is only compiled here and kept for run(); executing it now would do the
        // measured work in the constructor and throw its result away. The other sources are
        // executed once, which does no more than define their functions, among them the global
        // run.
        if (mainChunk) {
            if (luaL_loadstring(L, source) != LUA_OK)
                std::cerr << "lua: " << lua_tostring(L, -1) << '\n';
            // luaL_ref pops the compiled chunk and keeps it in the registry, so that it is not
            // collected and can be pushed again for every run. After a failed load the value on
            // top is the error message; calling that fails too, and run() returns -1.
            chunk = luaL_ref(L, LUA_REGISTRYINDEX);
        } else if (luaL_dostring(L, source) != LUA_OK) {
            std::cerr << "lua: " << lua_tostring(L, -1) << '\n';
        }
    }
    ~LuaState() { lua_close(L); }
    // Pushes the function, calls it without arguments for exactly one result and returns that as
    // an integer. An error is printed and gives -1, which main then reports as a difference if the
    // script engine has another result.
    long long run()
    {
        // LUA_NOREF means that no chunk was stored, so the source has defined a global function
        // run.
        if (chunk != LUA_NOREF)
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        else
            lua_getglobal(L, "run");
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::cerr << "lua: " << lua_tostring(L, -1) << '\n';
            return -1;
        }
        const long long r = lua_tointeger(L, -1);
        // Takes the result off again: the same state serves many runs, and the stack would
        // otherwise grow by one value with each. The value is read before this.
        lua_pop(L, 1);
        return r;
    }
};

// Builds an engine ready to run, owned by the caller; compiling happens here, outside the timed
// loops. Each engine gets Add3 and Total whether its program uses them or not, so one set-up
// serves all workloads. Both are registered ahead of Compile, so that they are there when the
// program naming them is compiled.
std::unique_ptr<Engine> scriptEngine(const char16_t *source)
{
    auto engine = std::make_unique<Engine>();
    engine->AddLibrary(std::make_unique<BenchLibrary>());
    engine->AddVariable(QStringLiteral("Total"), 0); // the result of a main block
    engine->SetSourceCode(QString::fromUtf16(source));
    engine->Compile();
    return engine;
}

// The engine is compiled before the loop, so an iteration is one call of Run by its name, as the
// Lua side fetches its global run anew each time.
void BM_ScripterFib(benchmark::State &state)
{
    auto engine = scriptEngine(workloads[0].pascal);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->ExecuteSubroutine(QStringLiteral("Run")).toInteger());
}
BENCHMARK(BM_ScripterFib)->Unit(benchmark::kMillisecond);

void BM_LuaFib(benchmark::State &state)
{
    LuaState lua(workloads[0].lua);
    for (auto _ : state)
        benchmark::DoNotOptimize(lua.run());
}
BENCHMARK(BM_LuaFib)->Unit(benchmark::kMillisecond);

// A script of about 10,000 lines: many small routines of the usual statements.
QString largeScript(int routines)
{
    QString s;
    for (int k = 0; k < routines; ++k) {
        // arg() replaces both %1 markers with k: for k = 7 the routine is F7 and multiplies by 7,
        // so names stay unique. A routine has 10 line breaks, the blank line after it included;
        // main's 1,000 routines make 10,000 lines.
        s += QStringLiteral("function F%1(a: Integer; const s: string): string;\n"
                            "var i, n: Integer; t: string;\n"
                            "begin\n"
                            "  n := a * %1 + Length(s);\n"
                            "  for i := 1 to 3 do\n"
                            "    if (n mod 2 = 0) and (i > 1) then t := t + IntToStr(n) else t := t + s;\n"
                            "  try n := n div (i - 1); except on E: Exception do t := E.Message; end;\n"
                            "  Result := UpperCase(t) + Copy(s, 1, 2);\n"
                            "end;\n\n")
                 .arg(k);
    }
    return s;
}

} // namespace
} // namespace zq

int main(int argc, char **argv)
{
    using namespace zq;
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    std::cout << std::fixed << std::setprecision(2);
    std::cout << "\nscript engine against Lua 5.4 (best of several runs; aim: within 2x)\n";
    // Each workload gets a fresh engine and a fresh Lua state, so no data of an earlier program
    // weighs on the next.
    for (const Workload &w : workloads) {
        auto engine = scriptEngine(w.pascal);
        LuaState lua(w.lua, w.mainBlock);
        // Both returns go through toInt64, as the lambda's return type is deduced and has to be
        // the same in each.
        const auto runScript = [&] {
            if (!w.mainBlock)
                return engine->ExecuteSubroutine(QStringLiteral("Run")).toInt64();
            // The block sets its variables to 0 before the loop, so repeated runs leave the same
            // Total.
            engine->Execute();
            return engine->VariableValue(QStringLiteral("Total")).toInt64();
        };
        // One untimed run a side checks that both do the same work, and warms them up. A
        // difference is printed but does not stop the timing.
        const long long mine = runScript();
        const long long theirs = lua.run();
        if (mine != theirs)
            std::cout << "  (results differ: " << mine << " and " << theirs << ")\n";
        // timed in turn, so that a slow spell of the shared machine meets both alike
        double engineNs = 1e300, luaNs = 1e300;
        // Starting from 1e300, the first round always replaces the value. The minimum is kept
        // because a disturbance can only lengthen a run.
        for (int round = 0; round < 7; ++round) {
            engineNs = std::min(engineNs, bench::bestNs([&] { runScript(); }, 1));
            luaNs = std::min(luaNs, bench::bestNs([&] { lua.run(); }, 1));
        }
        // A ratio above 1 means that the script engine is slower: 30 ms against 20 ms prints 1.50.
        std::cout << "  " << std::left << std::setw(52) << w.name << std::right << std::setw(9)
                  << engineNs / 1e6 << " ms  Lua " << std::setw(8) << luaNs / 1e6 << " ms  ratio "
                  << engineNs / luaNs << "\n";
    }

    const QString source = largeScript(1000);
    const int lines = int(source.count(u'\n'));
    Engine compiler;
    const double compileNs = bench::bestNs(
        [&] {
            // Setting the source is part of each timed run. The code of the last run stays in the
            // engine and is what is saved below.
            compiler.SetSourceCode(source);
            compiler.Compile();
        },
        5);
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    compiler.MainScript().SaveCodeToStream(stored);
    Engine loader;
    const double loadNs = bench::bestNs(
        [&] {
            // Saving leaves the position at the end of the buffer, and so does a load that reads
            // it through; without going back there would be nothing to read.
            stored.seek(0);
            loader.MainScript().LoadCodeFromStream(stored);
        },
        5);
    // Nanoseconds over 1e9 are seconds: 10,000 lines in 50 ms are 200000 lines/s, printed without
    // decimals before the precision returns to 2. The KiB figure is an integer division and rounds
    // down.
    std::cout << "compile: " << lines << " lines in " << compileNs / 1e6 << " ms = " << std::setprecision(0)
              << lines / (compileNs / 1e9) << " lines/s\n"
              << std::setprecision(2) << "load of its compiled code (" << stored.size() / 1024
              << " KiB): " << loadNs / 1e6 << " ms\n";
    return 0;
}
