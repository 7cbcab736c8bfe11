#include "ScripterTestUtil.h"

#include "platform/scripter/Engine_p.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

#include <thread>

namespace zq {
namespace {

using scripter::Engine;
using scripter::EScriptError;
using scripter::Language;
using test::runScript;

EScriptError errorOf(Engine &engine, const QString &source)
{
    engine.SetSourceCode(source);
    try {
        engine.Execute();
    } catch (const EScriptError &e) {
        return e;
    }
    return EScriptError(EScriptError::Runtime, QStringLiteral("no error"));
}

// --- errors carry unit, line, column and text ---

TEST(Errors, CompileErrorsCarryThePosition)
{
    Engine engine;
    const EScriptError e = errorOf(engine, QStringLiteral("var a: Integer;\nbegin\n  a := ;\nend."));
    EXPECT_EQ(e.ErrorKind, EScriptError::Compile);
    EXPECT_EQ(e.Line, 3);
    EXPECT_EQ(e.Column, 8);
    EXPECT_EQ(e.Message, QStringLiteral("expression expected but another token found"));
}

TEST(Errors, RunTimeErrorsCarryUnitPositionAndClass)
{
    Engine engine;
    engine.AddScript(Language::Pascal, QStringLiteral("Helpers"))
        .SetSourceCode(
            QStringLiteral("unit Helpers;\ninterface\nfunction Half(n: Integer): Integer;\nimplementation\n"
                           "function Half(n: Integer): Integer;\nbegin\n  Result := 10 div n;\nend;\nend."));
    const EScriptError e = errorOf(engine, QStringLiteral("uses Helpers;\nbegin\n  Half(0);\nend."));
    EXPECT_EQ(e.ErrorKind, EScriptError::Runtime);
    EXPECT_EQ(e.UnitName, QStringLiteral("Helpers"));
    EXPECT_EQ(e.Line, 7);
    EXPECT_EQ(e.Column, 3);
    EXPECT_EQ(e.ErrorClassName, QStringLiteral("EDivByZero"));
    EXPECT_EQ(e.Text(), QStringLiteral("Helpers(7,3): Division by zero"));
}

TEST(Errors, UnterminatedTokensAndUnknownUnits)
{
    const struct
    {
        const char16_t *source;
        const char16_t *message;
    } cases[] = {
        {u"WriteLn('abc);", u"unterminated string"},
        {u"{ never closed", u"unterminated comment"},
        {u"uses NoSuchUnit; begin end.", u"unit 'NoSuchUnit' not found"},
        {u"begin Foo(1); end.", u"undeclared identifier: 'Foo'"},
        {u"procedure P; procedure Q; begin end; begin end;", u"nested routines are not supported"},
        {u"begin break; end.", u"break outside a loop"},
        {u"begin raise; end.", u"raise without an object outside an exception handler"},
        {u"procedure P(var x: Integer); begin end; begin P(1 + 2); end.",
         u"a variable is required for a var parameter"},
    };
    for (const auto &c : cases) {
        Engine engine;
        const EScriptError e = errorOf(engine, QString::fromUtf16(c.source));
        EXPECT_EQ(e.ErrorKind, EScriptError::Compile) << e.Message.toStdString();
        EXPECT_EQ(e.Message.toStdString(), QString::fromUtf16(c.message).toStdString());
    }
}

// --- units ---

TEST(Units, UsesGlobalsRoutinesConstantsAndInitialization)
{
    Engine engine;
    engine.AddScript(Language::Pascal, QStringLiteral("Shared"))
        .SetSourceCode(
            QStringLiteral("unit Shared;\ninterface\nconst Base = 100;\nvar Hits: Integer;\n"
                           "procedure Hit;\nimplementation\nprocedure Hit; begin Hits := Hits + 1; end;\n"
                           "initialization\n Hits := Base;\nend."));
    EXPECT_EQ(runScript(engine,
                        QStringLiteral("uses Shared; begin Hit; Hit; WriteLn(Hits, ' ', Shared.Base); end.")),
              QStringLiteral("102 100"));
}

TEST(Units, CircularUsesIsACompileError)
{
    Engine engine;
    engine.AddScript(Language::Pascal, QStringLiteral("A"))
        .SetSourceCode(QStringLiteral("uses B; procedure PA; begin end;"));
    engine.AddScript(Language::Pascal, QStringLiteral("B"))
        .SetSourceCode(QStringLiteral("uses A; procedure PB; begin end;"));
    EXPECT_EQ(runScript(engine, QStringLiteral("uses A; begin end.")),
              QStringLiteral("error: compile: circular unit reference to 'A'"));
}

// --- bounds: nothing a script does can hurt the host ---

TEST(Limits, DeepRecursionStopsTheRunWithAClearError)
{
    Engine engine;
    engine.SetMaxCallDepth(500);
    EXPECT_EQ(runScript(engine, QStringLiteral("procedure R; begin try R; except end; end; begin R; end.")),
              QStringLiteral("error: EScriptHalt: stack overflow: more than 500 nested calls"));
    // the engine runs again afterwards
    EXPECT_EQ(runScript(engine, QStringLiteral("WriteLn(1);")), QStringLiteral("1"));
}

TEST(Limits, OversizedValuesStopTheRun)
{
    Engine engine;
    engine.SetMaxValueSize(1 << 20);
    EXPECT_EQ(
        runScript(engine, QStringLiteral("var s: string; begin s := 'x'; while True do s := s + s; end.")),
        QStringLiteral(
            "error: EScriptHalt: out of memory: a value exceeds the script's limit of 1048576 bytes"));
}

TEST(Limits, DeeplyNestedSourceIsACompileError)
{
    const QString source = QStringLiteral("x := ") + QString(5000, u'(') + QStringLiteral("1") +
                           QString(5000, u')') + QStringLiteral(";");
    EXPECT_EQ(runScript(source), QStringLiteral("error: compile: nesting too deep"));
}

TEST(Limits, HaltFromAnotherThreadStopsAnEndlessLoop)
{
    Engine engine;
    engine.SetSourceCode(
        QStringLiteral("var i: Integer; begin while True do try i := i + 1; except end; end."));
    std::thread stopper([&engine] {
        while (!engine.Running())
            std::this_thread::yield();
        engine.Halt();
    });
    try {
        engine.Execute();
        ADD_FAILURE() << "the run ended by itself";
    } catch (const EScriptError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("script halted"));
    }
    stopper.join();
    EXPECT_FALSE(engine.Running());
}

TEST(Limits, HandledExceptionsAreFreedHoweverTheirHandlerEnds)
{
    Engine engine;
    runScript(
        engine,
        QStringLiteral(
            "var i: Integer; begin for i := 1 to 500 do begin\n"
            "  try raise Exception.Create('x'); except on E: Exception do if i mod 2 = 0 then Continue; "
            "end;\n"
            "  try try raise Exception.Create('y'); except raise EListError.Create('z'); end; except end;\n"
            "  try try raise Exception.Create('w'); except raise; end; except end;\n"
            "end; end."));
    const auto &objects = engine.Core().objects;
    const auto alive = std::count_if(objects.begin(), objects.end(), [](const auto &e) { return e.alive; });
    EXPECT_EQ(alive, 0);
}

// --- compiled code ---

QByteArray savedCode(Engine &engine, int unit = 0)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("old bytes that must go");
    engine.Script(unit).SaveCodeToStream(buffer);
    return buffer.data();
}

void loadCode(Engine &engine, const QByteArray &bytes, int unit = 0)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    engine.Script(unit).LoadCodeFromStream(buffer);
}

const char16_t *const sampleProgram =
    u"uses Tools;\nvar list: TStringList; i: Integer;\n"
    u"begin list := TStringList.Create; try for i := 3 downto 1 do list.Add(Twice(IntToStr(i))); list.Sort;\n"
    u"WriteLn(list.CommaText, ' ', Limit); finally list.Free; end; end.";

void addToolsUnit(Engine &engine)
{
    engine.AddScript(Language::Pascal, QStringLiteral("Tools"))
        .SetSourceCode(QStringLiteral(
            "const Limit = 3;\nfunction Twice(s: string): string; begin Result := s + s; end;"));
}

TEST(CompiledCode, SavedCodeLoadsIntoAnotherEngineAndRunsAlike)
{
    Engine first;
    addToolsUnit(first);
    first.SetSourceCode(QString::fromUtf16(sampleProgram));
    const QByteArray unitCode = savedCode(first, 1);
    const QByteArray mainCode = savedCode(first, 0);
    EXPECT_TRUE(mainCode.startsWith("ZQSC"));

    Engine second;
    second.AddScript(Language::Pascal, QStringLiteral("Tools"));
    loadCode(second, unitCode, 1);
    loadCode(second, mainCode, 0);
    QStringList out;
    second.SetOutput([&out](const QString &l) { out << l; });
    second.Execute();
    EXPECT_EQ(out, QStringList{QStringLiteral("11,22,33 3")});
}

TEST(CompiledCode, DamagedOrForeignBytesAreRefused)
{
    Engine engine;
    engine.SetSourceCode(QStringLiteral("WriteLn('x');"));
    const QByteArray good = savedCode(engine);
    QByteArray flipped = good;
    flipped[flipped.size() - 3] = char(flipped.at(flipped.size() - 3) ^ 0x40);
    QByteArray version = good;
    version[4] = 9;
    const struct
    {
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {flipped, "checksum"},
        {version, "format version 9"},
        {good.left(good.size() - 1), "length"},
        {QByteArray("not code at all"), "not compiled script code"},
        {QByteArray(), "not compiled script code"},
    };
    for (const auto &c : cases) {
        Engine target;
        try {
            loadCode(target, c.bytes);
            ADD_FAILURE() << c.reason;
        } catch (const EScriptError &e) {
            EXPECT_EQ(e.ErrorKind, EScriptError::Load);
            EXPECT_TRUE(e.Message.contains(QLatin1String(c.reason))) << e.Message.toStdString();
        }
    }
}

TEST(CompiledCode, CodeNamingWhatAnEngineLacksIsRefusedOnLoad)
{
    Engine withHost;
    withHost.AddVariable(QStringLiteral("HostValue"), 1);
    withHost.SetSourceCode(QStringLiteral("WriteLn(HostValue);"));
    const QByteArray code = savedCode(withHost);
    Engine without;
    try {
        loadCode(without, code);
        ADD_FAILURE();
    } catch (const EScriptError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("'HostValue' is not defined in this engine"));
    }
    EXPECT_FALSE(without.MainScript().IsCompiled());
}

TEST(CompiledCode, OneCodeSharedByEnginesOnManyThreads)
{
    Engine compiler;
    compiler.SetSourceCode(
        QStringLiteral("function Sum(n: Integer): Integer; var i: Integer; s: string; begin for i := 1 to n "
                       "do begin Result := Result + i; s := s + 'x'; end; end;"));
    compiler.Compile();
    const auto code = compiler.MainScript().Code();
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&code, &right, t] {
            Engine engine;
            engine.MainScript().SetCode(code);
            for (int k = 0; k < 50; ++k)
                if (engine.ExecuteSubroutine(QStringLiteral("Sum"), {100 + t}).toInteger() ==
                    (100 + t) * (101 + t) / 2)
                    ++right;
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(right.load(), 8 * 50);
}

// --- debugging ---

TEST(Debugging, HookSeesEveryStatementAndBreakpointsPause)
{
    Engine engine;
    engine.SetDebugInfo(true);
    engine.SetSourceCode(QStringLiteral(
        "var i: Integer;\nbegin\n  for i := 1 to 2 do\n    WriteLn(i);\n  WriteLn('end');\nend."));
    QList<int> lines;
    engine.SetDebugHook([&lines](const scripter::DebugPoint &p) { lines << p.Line; });
    engine.ToggleBreakpoint(QString(), 5);
    QList<int> pausedAt;
    std::vector<std::thread> debugger;
    engine.SetOnPause([&](const scripter::DebugPoint &p) {
        pausedAt << p.Line;
        debugger.emplace_back([&engine] { engine.Resume(); });
    });
    engine.SetOutput([](const QString &) {});
    engine.Execute();
    for (auto &t : debugger)
        t.join();
    EXPECT_EQ(lines, (QList<int>{3, 4, 4, 5}));
    EXPECT_EQ(pausedAt, QList<int>{5});
}

TEST(Debugging, WatchesReadLocalsAndGlobalsWhilePaused)
{
    Engine engine;
    engine.SetDebugInfo(true);
    engine.SetSourceCode(
        QStringLiteral("var Total: Integer;\nprocedure Add(n: Integer);\nvar twice: Integer;\nbegin\n  twice "
                       ":= n * 2;\n  Total := Total + twice;\nend;\nbegin\n  Add(5);\nend."));
    engine.ToggleBreakpoint(QString(), 6);
    QStringList seen;
    std::vector<std::thread> debugger;
    engine.SetOnPause([&](const scripter::DebugPoint &) {
        seen << engine.WatchValue(QStringLiteral("twice")).toString()
             << engine.WatchValue(QStringLiteral("N")).toString()
             << engine.WatchValue(QStringLiteral("total")).toString()
             << QString::number(engine.WatchValue(QStringLiteral("nothing")).type());
        debugger.emplace_back([&engine] { engine.Resume(); });
    });
    engine.Execute();
    for (auto &t : debugger)
        t.join();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("0"),
                                 QStringLiteral("0")}));
    EXPECT_EQ(engine.WatchValue(QStringLiteral("Total")).toInteger(), 10);
}

TEST(Debugging, StepOverStaysInTheRoutineAndHaltEndsAPausedRun)
{
    Engine engine;
    engine.SetDebugInfo(true);
    engine.SetSourceCode(QStringLiteral(
        "procedure P;\nbegin\n  WriteLn('p');\nend;\nbegin\n  P;\n  P;\n  WriteLn('x');\nend."));
    QList<int> pausedAt;
    std::vector<std::thread> debugger;
    engine.SetOnPause([&](const scripter::DebugPoint &p) {
        pausedAt << p.Line;
        debugger.emplace_back([&engine, n = pausedAt.size()] {
            if (n < 3)
                engine.StepOver();
            else
                engine.Halt();
        });
    });
    engine.SetOutput([](const QString &) {});
    engine.Pause();
    EXPECT_THROW(engine.Execute(), EScriptError);
    for (auto &t : debugger)
        t.join();
    EXPECT_EQ(pausedAt, (QList<int>{6, 7, 8}));
}

} // namespace
} // namespace zq
