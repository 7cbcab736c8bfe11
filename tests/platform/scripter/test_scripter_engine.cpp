/*
 * Feeds Pascal and Basic sources, or saved compiled code, to a script Engine and checks the text
 * written, the error raised or the state left behind. Most checks go through runScript, whose
 * result is either the script's output or a line starting with "error:"; errorOf returns the
 * exception itself where its kind, unit and position matter. The compiled-code tests pass bytes
 * from one engine to another through savedCode and loadCode. Halting and debugging involve a
 * second thread as a rule: Execute blocks its caller, so a helper thread halts, requests checks,
 * resumes or steps, and has to be joined before the engine goes away.
 */
#include "ScripterTestUtil.h"

#include "platform/scripter/Engine_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zq {
namespace {

using scripter::Engine;
using scripter::EScriptError;
using scripter::Language;
using test::runScript;

// Runs the source as the main script and returns a copy of the error that ended it. A run that
// succeeds yields a Runtime error with the text "no error", so a test that expects a failure then
// fails on its message instead of crashing.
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
    // Lines and columns count from 1. The third line is two spaces, "a" in column 3, ":=" in
    // columns 5 and 6, and the semicolon in column 8, where an expression should have begun.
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

// A callback set with SetOnError sees errors that end a compile or a run. The third script catches
// its own exception, so it adds nothing to the list and two entries are expected from three
// scripts.
TEST(Errors, TheHostIsToldOfEachError)
{
    Engine engine;
    QStringList told;
    // The kind is written as its number, so the expected texts depend on the values of the enum: 0
    // for the compile error and 2 for the uncaught raise. The list is captured by reference and
    // has to outlive the runs.
    engine.SetOnError([&told](const EScriptError &e) {
        told << QStringLiteral("%1 %2 %3").arg(int(e.ErrorKind)).arg(e.Line).arg(e.Message);
    });
    runScript(engine, QStringLiteral("begin\n  x := ;\nend."));
    runScript(engine, QStringLiteral("begin\n  raise Exception.Create('boom');\nend."));
    runScript(engine, QStringLiteral("begin try raise Exception.Create('caught'); except end; end."));
    EXPECT_EQ(told, (QStringList{QStringLiteral("0 2 expression expected but another token found"),
                                 QStringLiteral("2 2 boom")}));
}

// These mistakes are all reported before anything runs, including ones that look like run-time
// matters, such as a raise with nothing to raise again or an expression passed to a var parameter.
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
        // A new engine per case keeps a failed compile from influencing the next source.
        Engine engine;
        const EScriptError e = errorOf(engine, QString::fromUtf16(c.source));
        EXPECT_EQ(e.ErrorKind, EScriptError::Compile) << e.Message.toStdString();
        // Comparing as std::string lets a failing check print readable text.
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
    // The initialization part sets Hits to 100 before the main block starts, and two calls of Hit
    // make it 102. Hits is reached by its bare name and Base through the unit's name, so both ways
    // of naming are covered.
    EXPECT_EQ(runScript(engine,
                        QStringLiteral("uses Shared; begin Hit; Hit; WriteLn(Hits, ' ', Shared.Base); end.")),
              QStringLiteral("102 100"));
}

// A unit starts once per load: its variables get their first values and its initialization runs
// before the first run that uses it, however many units use it, and not again on later runs.
TEST(Units, AUnitStartsOncePerLoad)
{
    Engine engine;
    engine.AddScript(Language::Pascal, QStringLiteral("Counter"))
        .SetSourceCode(QStringLiteral("unit Counter;\ninterface\nvar Starts: Integer; Base: Integer = 7;\n"
                                      "implementation\ninitialization\n Starts := Starts + 1;\nend."));
    engine.AddScript(Language::Pascal, QStringLiteral("Middle"))
        .SetSourceCode(QStringLiteral("unit Middle;\ninterface\nuses Counter;\nfunction Seen: Integer;\n"
                                      "implementation\nfunction Seen: Integer; begin Result := Starts; end;\n"
                                      "end."));
    QStringList out;
    // Starts is 1 although Counter is used both directly and through Middle; a second start would
    // show 2. Base is printed as 7 and only then raised to 8, which the next run must find.
    EXPECT_EQ(runScript(engine, QStringLiteral("uses Counter, Middle; begin WriteLn(Starts, ' ', Seen, ' ', "
                                               "Base); Base := Base + 1; end.")),
              QStringLiteral("1 1 7"));
    engine.SetOutput([&out](const QString &l) { out << l; });
    engine.Execute();
    // ResetRunState makes the units start afresh. The run before it prints 8 and leaves Base at 9;
    // the run after it prints 7 again, and Starts is back to 1 rather than 2.
    engine.ResetRunState();
    engine.Execute();
    EXPECT_EQ(out, (QStringList{QStringLiteral("1 1 8"), QStringLiteral("1 1 7")}));
}

// The main script leads to A, A to B, and B back to A while A is still unfinished. The message
// names the unit that was reached for the second time.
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

// The main block works on the unit's variables in its own registers: the routines it calls, the
// values the host reads afterwards and the next run must see the same variables.
TEST(Units, MainBlockVariablesAreTheUnitsVariables)
{
    // The results tell shared variables from copies. In the second case n is 5, doubling x must
    // make n 10, and the increment then gives 11; a copy of n would end as 6, or as 10 if written
    // back on return. In the first, 1 becomes 11 in Bump and 12 in the block. In the third, Look
    // adds 1, 2, 3 and 4 to reach 10.
    const struct
    {
        const char *source;
        const char *output;
    } cases[] = {
        // a routine reads and changes what the block set; the block sees the change
        {"var n: Integer; s: string;\n"
         "procedure Bump; begin n := n + 10; s := s + '!'; end;\n"
         "begin n := 1; s := 'a'; Bump; n := n + 1; WriteLn(n, s); end.",
         "12a!"},
        // passed by reference while a routine also reaches it by name
        {"var n: Integer;\nprocedure Twice(var x: Integer); begin x := x * 2; n := n + 1; end;\n"
         "begin n := 5; Twice(n); WriteLn(n); end.",
         "11"},
        // the loop variable is the global a routine reads
        {"var i, seen: Integer;\nprocedure Look; begin seen := seen + i; end;\n"
         "begin seen := 0; for i := 1 to 4 do Look; WriteLn(seen); end.",
         "10"},
        // undeclared names become variables of the unit (no OptionExplicit), beside declared ones
        {"var a: Integer;\nfunction Get: Integer; begin Result := a; end;\n"
         "begin a := 3; b := a + 4; a := b; WriteLn(Get, ' ', b); end.",
         "7 7"},
        // a text grown by itself, as the block's variable and as a routine's local
        {"var s: string;\nfunction Thrice(t: string): string; begin t := t + t + t; Result := t; end;\n"
         "begin s := 'x'; s := s + s + s; WriteLn(s, ' ', Thrice('y'));\n end.",
         "xxx yyy"},
        // an array variable and an object variable of the block
        {"var d: array of Integer; l: TStringList;\nprocedure Fill; begin SetLength(d, 3); d[2] := 9; "
         "l.Add('x'); end;\n"
         "begin l := TStringList.Create; Fill; WriteLn(d[2], l.Count); l.Free; end.",
         "91"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runScript(QString::fromUtf8(c.source)), QString::fromUtf8(c.output)) << c.source;

    Engine engine;
    // With this set, n and s carry over from run to run: n is 1 after the first run and 2 after
    // the second, and s has gained one x each time. Total, called from the host, must read the
    // same values as the block left.
    engine.SetPreventStackInitialization(true);
    engine.SetSourceCode(QStringLiteral("var n: Integer; s: string;\n"
                                        "function Total: string; begin Result := IntToStr(n) + s; end;\n"
                                        "begin n := n + 1; s := s + 'x'; if n = 3 then raise "
                                        "Exception.Create('three'); end."));
    engine.Execute();
    engine.Execute();
    EXPECT_EQ(engine.ExecuteSubroutine(QStringLiteral("Total")).toString(), QStringLiteral("2xx"));
    EXPECT_EQ(engine.VariableValue(QStringLiteral("n")).toInteger(), 2);
    // what the block changed before an error that left it stays too
    EXPECT_THROW(engine.Execute(), EScriptError);
    // The third run makes n 3 and s "xxx" and then raises, so both changes must have reached the
    // unit's variables although the block never came to its end. The fourth run goes on from there
    // to n = 4, no longer meets the raise, and leaves "xxxx".
    EXPECT_EQ(engine.ExecuteSubroutine(QStringLiteral("Total")).toString(), QStringLiteral("3xxx"));
    engine.Execute();
    EXPECT_EQ(engine.VariableValue(QStringLiteral("s")).toString(), QStringLiteral("xxxx"));
}

// R wraps its own recursive call in an empty handler. If a script could catch the halt, the
// innermost R would swallow it and the run would end normally without output, so the limit has to
// pass through the script's handlers.
TEST(Limits, DeepRecursionStopsTheRunWithAClearError)
{
    Engine engine;
    engine.SetMaxCallDepth(500);
    EXPECT_EQ(runScript(engine, QStringLiteral("procedure R; begin try R; except end; end; begin R; end.")),
              QStringLiteral("error: EScriptHalt: stack overflow: more than 500 nested calls"));
    // the engine runs again afterwards
    EXPECT_EQ(runScript(engine, QStringLiteral("WriteLn(1);")), QStringLiteral("1"));
}

// One engine runs all the sources in turn, so each also shows that the engine is usable after the
// previous refusal. The limit counts bytes, not characters or elements.
TEST(Limits, OversizedValuesStopTheRun)
{
    Engine engine;
    engine.SetMaxValueSize(1 << 20);
    const QString tooLarge = QStringLiteral(
        "error: EScriptHalt: out of memory: a value exceeds the script's limit of 1048576 bytes");
    // The values pass the limit in different ways: by doubling, by one huge request that has to be
    // refused before memory is asked for, and by element size. DupeString makes only 800000
    // characters, fewer than 1048576, so it fails just because a character takes more than one
    // byte. The last source has an empty body: its array compiles and is refused when the run sets
    // up its variables.
    for (const char16_t *source : {u"var s: string; begin s := 'x'; while True do s := s + s; end.",
                                   u"var s: string; begin s := StringOfChar('x', 900000000000); end.",
                                   u"var s: string; begin s := DupeString('xy', 400000); end.",
                                   u"var a: array of Integer; begin SetLength(a, 100000); end.",
                                   u"var v: Variant; begin v := VarArrayCreate([0, 99999], varVariant); end.",
                                   u"var a: array[0..9999999] of Integer; begin end."})
        EXPECT_EQ(runScript(engine, QString::fromUtf16(source)), tooLarge)
            << QString::fromUtf16(source).toStdString();
}

// Values each under the per-value limit, together over the run's limit: many large texts,
// deep recursion holding large local arrays. Format's widths from its arguments are held too.
TEST(Limits, ARunsValuesTogetherAreBounded)
{
    Engine engine;
    // A single value may take 8388608 bytes and all the values of a run together 67108864, so a
    // script can reach the second limit without touching the first.
    engine.SetMaxValueSize(8 << 20);
    engine.SetMaxRunMemory(64 << 20);
    const QString tooMuch = QStringLiteral(
        "error: EScriptHalt: out of memory: the script's values exceed the run's limit of 67108864 bytes");
    // At two bytes a character, the texts of the third source take about 8000000 bytes apiece,
    // just under the value limit, and s with eight copies already makes about 72000000. In the
    // second source it is the recursion that keeps the arrays alive: none of the calls returns, so
    // none of the arrays is released.
    for (const char16_t *source :
         {u"var a: array of string; i: Integer; begin SetLength(a, 1000); for i := 0 to 999 do a[i] := "
          u"StringOfChar('x', 1000000 + i); end.",
          u"procedure R(n: Integer); var big: array of Integer; begin SetLength(big, 100000); big[0] := n; "
          u"R(n + 1); end; begin R(0); end.",
          u"var l: array of string; i: Integer; s: string; begin s := StringOfChar('y', 4000000); "
          u"for i := 1 to 100 do begin SetLength(l, i); l[i - 1] := s + IntToStr(i); end; end."})
        EXPECT_EQ(runScript(engine, QString::fromUtf16(source)), tooMuch)
            << QString::fromUtf16(source).toStdString();
    // what is made and dropped again does not add up
    EXPECT_EQ(runScript(engine, QStringLiteral("var i: Integer; s: string; begin for i := 1 to 300 do s := "
                                               "StringOfChar('z', 4000000 + i); WriteLn(Length(s)); end.")),
              QStringLiteral("4000300"));
    // A star takes the width from the argument before the value: 5 pads 42 to five places on the
    // left, and 3 with the minus sign pads 7 on the right.
    EXPECT_EQ(runScript(engine, QStringLiteral("WriteLn(Format('%*d|%-*d|%*s', [5, 42, 3, 7, -4, 'a']));")),
              QStringLiteral("   42|7  |a"));
    // The first 20 characters are exactly "error: EConvertError", so the check fixes the class of
    // the error and leaves its wording open.
    EXPECT_EQ(runScript(engine, QStringLiteral("WriteLn(Format('%*d', [2000000000, 1]));")).left(20),
              QStringLiteral("error: EConvertError"));
    // The format string is only 1800 characters, but 200 fields of 99999 places would give
    // 19999800 characters. Each field is acceptable by itself, so the size has to be watched while
    // the result grows. The comparison stops after "out of mem" and does not say which of the two
    // limits is named.
    EXPECT_EQ(
        runScript(engine, QStringLiteral("var f: string; i: Integer; begin for i := 1 to 200 do f := f + "
                                         "'%0:99999d'; WriteLn(Length(Format(f, [1]))); end."))
            .left(30),
        QStringLiteral("error: EScriptHalt: out of mem"));
}

// Ten million by ten million is 10 to the power of 14 elements, which is refused by the compiler.
// The one-dimensional array of ten million in the test of oversized values does compile and fails
// only when run.
TEST(Limits, HugeDeclaredArraysAreRefusedWhenCompiling)
{
    EXPECT_EQ(runScript(QStringLiteral("var a: array[0..9999999, 0..9999999] of Integer; begin end.")),
              QStringLiteral("error: compile: array too large to declare: use SetLength"));
}

// The brackets are balanced and the source is otherwise valid, so depth is the one reason to
// refuse it. The compiler must give up with an error before the nesting exhausts its own stack.
TEST(Limits, DeeplyNestedSourceIsACompileError)
{
    const QString source = QStringLiteral("x := ") + QString(5000, u'(') + QStringLiteral("1") +
                           QString(5000, u')') + QStringLiteral(";");
    EXPECT_EQ(runScript(source), QStringLiteral("error: compile: nesting too deep"));
}

// A chain of else-ifs is no nesting: hundreds of branches compile in both dialects, while
// as many nested ifs stay refused.
TEST(Limits, LongElseIfChainsCompileDeepNestingDoesNot)
{
    QString pascal = QStringLiteral("var x, r: Integer; begin x := 577; if x = 0 then r := 0\n");
    QString basic = QStringLiteral("Dim x, r\nx = 577\nIf x = 0 Then\n r = 0\n");
    QString nested = QStringLiteral("var r: Integer; begin ");
    for (int k = 1; k < 2000; ++k) {
        // Both places marked %1 receive the same k. Only the branch for 577 matches, which sets r
        // to 1154; falling through to the last else would give -1.
        pascal += QStringLiteral("else if x = %1 then r := %1 * 2\n").arg(k);
        basic += QStringLiteral("ElseIf x = %1 Then\n r = %1 * 2\n").arg(k);
    }
    // 600 nested ifs are refused while 1999 else-if branches pass, so the limit cannot be a plain
    // count of the ifs in a source.
    for (int k = 0; k < 600; ++k)
        nested += QStringLiteral("if r = %1 then ").arg(k);
    EXPECT_EQ(runScript(pascal + QStringLiteral("else r := -1; WriteLn(r); end.")), QStringLiteral("1154"));
    EXPECT_EQ(runScript(basic + QStringLiteral("Else\n r = -1\nEnd If\nWriteLn(r)"), Language::Basic),
              QStringLiteral("1154"));
    EXPECT_EQ(runScript(nested + QStringLiteral("r := 1; end.")),
              QStringLiteral("error: compile: nesting too deep"));
}

// Neither chain contains a bracket, so this limit concerns length and is reported with a text of
// its own, for operators as well as for member access. A chain of 500 additions must still compile
// and give 500.
TEST(Limits, LongChainsInOneExpressionAreACompileError)
{
    QString sum = QStringLiteral("x := 1");
    QString members = QStringLiteral("x := a");
    for (int k = 0; k < 100000; ++k) {
        sum += QStringLiteral(" + 1");
        members += QStringLiteral(".b");
    }
    EXPECT_EQ(runScript(sum + u';'), QStringLiteral("error: compile: expression too long"));
    EXPECT_EQ(runScript(members + u';'), QStringLiteral("error: compile: expression too long"));
    QString fine = QStringLiteral("x := 0");
    for (int k = 0; k < 500; ++k)
        fine += QStringLiteral(" + 1");
    EXPECT_EQ(runScript(fine + QStringLiteral("; WriteLn(x);")), QStringLiteral("500"));
}

// The loop has an empty handler around its body, so the halt must neither be caught by the script
// nor wait for the loop to end.
TEST(Limits, HaltFromAnotherThreadStopsAnEndlessLoop)
{
    Engine engine;
    engine.SetSourceCode(
        QStringLiteral("var i: Integer; begin while True do try i := i + 1; except end; end."));
    std::thread stopper([&engine] {
        // Waits for the run to begin, so that the halt meets a running script and not an idle
        // engine.
        while (!engine.Running())
            std::this_thread::yield();
        engine.Halt();
    });
    try {
        engine.Execute();
        // ADD_FAILURE records the failure and goes on, so the join below is still reached;
        // destroying a thread that was not joined would end the whole test program.
        ADD_FAILURE() << "the run ended by itself";
    } catch (const EScriptError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("script halted"));
    }
    stopper.join();
    EXPECT_FALSE(engine.Running());
}

// A host that watches long runs asks for a check from another thread; the check runs on the
// script's own thread, in a loop as in a long Sleep, and may halt the run, which then ends as halted.
TEST(Limits, ChecksRequestedFromAnotherThreadRunOnTheScriptsThreadAndMayHalt)
{
    // A loop with an empty body, a wait of ten minutes and the same wait inside a routine: the
    // check has to get through in all three, and a Sleep has to be interrupted rather than sat
    // out.
    for (const char *source : {"begin while True do; end.", "begin Sleep(600000); end.",
                               "procedure P; begin Sleep(600000); end; begin P; WriteLn('after'); end."}) {
        SCOPED_TRACE(source);
        Engine engine;
        engine.SetSourceCode(QString::fromLatin1(source));
        QStringList output;
        engine.SetOutput([&output](const QString &text) { output << text; });
        // Execute runs the script on the thread that calls it, so this thread's id is the one the
        // check callback must see.
        const std::thread::id scriptThread = std::this_thread::get_id();
        std::atomic<int> checks{0};
        engine.SetOnCheck([&] {
            EXPECT_EQ(std::this_thread::get_id(), scriptThread);
            // The first check lets the script go on and the second halts it, which shows that a
            // check by itself does not end a run. The count must remain 2 although the watcher
            // keeps asking until it is told to stop.
            if (++checks == 2)
                engine.Halt();
        });
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                if (engine.Running())
                    engine.RequestCheck();
                std::this_thread::yield();
            }
        });
        try {
            engine.Execute();
            ADD_FAILURE() << "the run ended by itself";
        } catch (const EScriptError &e) {
            EXPECT_EQ(e.Message, QStringLiteral("script halted"));
        }
        // Has to be set before the join, since the watcher loops until it sees the flag.
        done = true;
        watcher.join();
        EXPECT_EQ(checks.load(), 2);
        // The third source would write "after" if the halt ended only the Sleep or the procedure
        // and not the whole run.
        EXPECT_TRUE(output.isEmpty());
        // A request while nothing runs is dropped by the next run.
        engine.RequestCheck();
        engine.SetSourceCode(QStringLiteral("begin WriteLn('quick'); end."));
        engine.Execute();
        EXPECT_EQ(checks.load(), 2);
    }
}

// A halt that arrives while a library routine runs (a wait, a request) is not lost when the
// routine returns normally as the script's last statement, nor when it raises and the script
// would catch that; the routine itself sees the halt through HaltRequested.
class HaltingLibrary : public scripter::Library
{
public:
    // Where the routine reports what HaltRequested said. It must be set before Init runs, because
    // Init copies the pointer into the routine it registers, and the flag must live as long as the
    // routine can be called.
    bool *seen = nullptr;
    QString LibraryName() const override { return QStringLiteral("Halting"); }
    void Init(scripter::Definer &d) override
    {
        // A local copy lets the lambda hold the pointer itself and not the library object.
        bool *flag = seen;
        d.Globals().Method(
            QStringLiteral("HostWait"), 1,
            [flag](scripter::Call &c) {
                c.Scripter().Halt(); // as if from another thread while the routine waits
                *flag = c.Scripter().HaltRequested();
                // With True the routine raises after the halt, which gives the script's except
                // something to catch; the run must end as halted all the same.
                if (c.ArgBool(0))
                    throw rtl::Exception(QStringLiteral("wait cancelled"));
            },
            scripter::ResultKind::None);
    }
};

TEST(Limits, HaltDuringALibraryRoutineEndsTheRunAsHalted)
{
    Engine engine;
    bool seen = false;
    auto library = std::make_unique<HaltingLibrary>();
    library->seen = &seen;
    // The engine takes ownership here, so the flag's address had to be stored in the library
    // beforehand.
    engine.AddLibrary(std::move(library));
    // The halt comes in the last statement, under a raise that the script catches, and before one
    // more statement. All three must end with the same error.
    for (const char16_t *source : {u"HostWait(False);", u"begin try HostWait(True); except end; end.",
                                   u"var x: Integer; begin HostWait(False); x := 1; end."}) {
        seen = false;
        EXPECT_EQ(runScript(engine, QString::fromUtf16(source)),
                  QStringLiteral("error: EScriptHalt: script halted"))
            << QString::fromUtf16(source).toStdString();
        // The flag was cleared before the run, so it proves both that the routine was called and
        // that it could see the halt from inside.
        EXPECT_TRUE(seen);
    }
    // a subroutine run from the host reports it as well
    engine.SetSourceCode(QStringLiteral("function F: Integer; begin HostWait(False); Result := 2; end;"));
    EXPECT_THROW(engine.ExecuteSubroutine(QStringLiteral("F")), EScriptError);
    // The halt belongs to the run that it ended; the next one starts without it.
    EXPECT_EQ(runScript(engine, QStringLiteral("WriteLn(1);")), QStringLiteral("1"));
}

// Handlers are left in three ways: by Continue on even values of i, by raising a different
// exception, and by raising the same one again. Each round creates four exception objects, so 500
// rounds make 2000, and none may remain.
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
    // Counts entries marked alive, not the size of the container, because an entry may stay there
    // after its object has been freed.
    const auto alive = std::count_if(objects.begin(), objects.end(), [](const auto &e) { return e.alive; });
    EXPECT_EQ(alive, 0);
}

// --- compiled code ---

QByteArray savedCode(Engine &engine, int unit = 0)
{
    // The buffer already holds bytes and is positioned behind them. Saving must replace them and
    // start at the beginning; otherwise the result would not begin with the header that loading
    // looks for. No compile is called first, so saving also has to work straight from source.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write("old bytes that must go");
    engine.Script(unit).SaveCodeToStream(buffer);
    return buffer.data();
}

void loadCode(Engine &engine, const QByteArray &bytes, int unit = 0)
{
    // QBuffer wants a byte array it can point to, so the constant input is copied. The copy is
    // declared first and therefore outlives the buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    engine.Script(unit).LoadCodeFromStream(buffer);
}

// Counts down so that the list receives 33, 22, 11 and Sort has work to do; together with the
// constant the output is "11,22,33 3". It needs the routine and the constant of the Tools unit.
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

// Index 0 is the main script and index 1 the unit added after it, in both engines.
TEST(CompiledCode, SavedCodeLoadsIntoAnotherEngineAndRunsAlike)
{
    Engine first;
    addToolsUnit(first);
    first.SetSourceCode(QString::fromUtf16(sampleProgram));
    const QByteArray unitCode = savedCode(first, 1);
    const QByteArray mainCode = savedCode(first, 0);
    EXPECT_TRUE(mainCode.startsWith("ZQSC"));

    Engine second;
    // The unit is added by name only and gets no source, so whatever runs in the second engine
    // comes from the loaded bytes.
    second.AddScript(Language::Pascal, QStringLiteral("Tools"));
    loadCode(second, unitCode, 1);
    loadCode(second, mainCode, 0);
    QStringList out;
    second.SetOutput([&out](const QString &l) { out << l; });
    second.Execute();
    EXPECT_EQ(out, QStringList{QStringLiteral("11,22,33 3")});
}

// Code stored before the main block kept its variables in registers (format 1): the same
// payload without the trailing field, under its own header.
QByteArray asFormatOne(const QByteArray &code)
{
    // The header is 4 bytes of mark, 2 of version, 4 of length and 32 of SHA-256, so the payload
    // starts at byte 42. The last 4 bytes of the payload are the field that format 1 lacks.
    const QByteArray payload = code.mid(4 + 2 + 4 + 32).chopped(4);
    QByteArray out("ZQSC");
    // The length is given explicitly because the second byte is zero and would otherwise end the
    // literal after one byte.
    out += QByteArray("\x01\x00", 2);
    const quint32 length = quint32(payload.size());
    // Writes the length with its lowest byte first: 300 becomes 2C 01 00 00. Length and digest are
    // both made anew, since the shortened payload no longer matches the old ones.
    for (int k = 0; k < 4; ++k)
        out += char((length >> (8 * k)) & 0xFF);
    out += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    return out + payload;
}

// Goes through ExecuteSubroutine, so old code must not only load but also offer its routines to
// the host.
TEST(CompiledCode, CodeOfTheFirstFormatStillRuns)
{
    Engine first;
    first.SetSourceCode(QStringLiteral("function Twice(x: Integer): Integer; begin Result := x * 2; end;"));
    const QByteArray stored = savedCode(first);
    Engine second;
    loadCode(second, asFormatOne(stored));
    EXPECT_EQ(second.ExecuteSubroutine(QStringLiteral("Twice"), {21}).toInteger(), 42);
}

// Each case damages one thing and expects the message to name it, so the checks made on loading
// can be told apart.
TEST(CompiledCode, DamagedOrForeignBytesAreRefused)
{
    Engine engine;
    engine.SetSourceCode(QStringLiteral("WriteLn('x');"));
    const QByteArray good = savedCode(engine);
    QByteArray flipped = good;
    // Changes one bit near the end of the payload. Header and length still agree, so only the
    // digest can reveal it.
    flipped[flipped.size() - 3] = char(flipped.at(flipped.size() - 3) ^ 0x40);
    QByteArray version = good;
    // Byte 4 is the low byte of the version, right after the four-byte mark. The digest covers the
    // payload alone, so it still matches and the version must be what is refused.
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

// Saved code refers to host variables by name, so they are looked up in the engine that loads it.
// A missing one is reported on load and not at the first use.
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
    // A refused load must not leave the script looking as if it had code to run.
    EXPECT_FALSE(without.MainScript().IsCompiled());
}

// Eight engines share one compiled object without a lock, so running must not write to it. What
// changes during a run belongs to the engine that runs it.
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
    // The argument differs by thread, so a mix-up between engines shows in the sum: for t = 3 it
    // is 103 * 104 / 2 = 5356. Repeating the call 50 times on one engine also shows that Result
    // and the local text start fresh. t is captured by value because the loop goes on changing it.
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
    // Set before the source is compiled, as in the other tests that use breakpoints or steps.
    engine.SetDebugInfo(true);
    engine.SetSourceCode(QStringLiteral(
        "var i: Integer;\nbegin\n  for i := 1 to 2 do\n    WriteLn(i);\n  WriteLn('end');\nend."));
    QList<int> lines;
    engine.SetDebugHook([&lines](const scripter::DebugPoint &p) { lines << p.Line; });
    engine.ToggleBreakpoint(QString(), 5);
    QList<int> pausedAt;
    std::vector<std::thread> debugger;
    // The callback runs on the script's thread, which waits once the callback returns, so another
    // thread does the resuming. The threads are kept and joined after Execute, when the engine is
    // still there.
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

TEST(Debugging, LastCodeLineOfAUnit)
{
    Engine engine;
    EXPECT_EQ(engine.MainScript().LastCodeLine(), 0);
    engine.SetSourceCode(QStringLiteral("procedure P;\nbegin\n  WriteLn(1);\nend;\nbegin\n  P;\n  P;\nend."));
    engine.Compile();
    EXPECT_EQ(engine.MainScript().LastCodeLine(), 7);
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
             << QString::number(engine.WatchValue(QStringLiteral("nothing")).type())
             << engine.EvaluateWatch(QStringLiteral("IntToStr(twice + n) + '!'")).toString();
        // The error is caught inside the callback; if it left, the thread that resumes the script
        // would not be started.
        try {
            engine.EvaluateWatch(QStringLiteral("twice +"));
        } catch (const EScriptError &e) {
            seen << e.Message;
        }
        debugger.emplace_back([&engine] { engine.Resume(); });
    });
    engine.Execute();
    for (auto &t : debugger)
        t.join();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("0"),
                                 QStringLiteral("0"), QStringLiteral("15!"),
                                 QStringLiteral("expression expected but end of file found")}));
    // After the run the global can still be watched and now includes the addition that was pending
    // at the pause.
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
        // The number of stops is taken here, on the script's thread, so the new thread does not
        // touch the list. Stops 1 and 2 step over and stop 3 halts.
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

// A watch evaluates without side effects: what would change the script's state is refused
// with one clear text, and the state is as before afterwards.
TEST(Debugging, WatchesOnlyRead)
{
    Engine engine;
    engine.SetDebugInfo(true);
    const QString source = QStringLiteral("var sl: TStringList; a: array of Integer; Total: Integer;\nbegin\n"
                                          "  sl := TStringList.Create;\n  sl.Add('a');\n  SetLength(a, 2);\n"
                                          "  Total := 7;\n  WriteLn(sl.Count, Length(a), Total);\nend.");
    engine.ToggleBreakpoint(QString(), 7);
    const QStringList refused{QStringLiteral("Inc(Total)"),        QStringLiteral("SetLength(a, 0)"),
                              QStringLiteral("sl.Clear"),          QStringLiteral("sl.Add('x')"),
                              QStringLiteral("FreeAndNil(sl)"),    QStringLiteral("sl.Free"),
                              QStringLiteral("WriteLn(1)"),        QStringLiteral("Randomize"),
                              QStringLiteral("DeleteFile('none')")};
    const QStringList allowed{QStringLiteral("sl.Count"), QStringLiteral("sl[0]"),
                              QStringLiteral("sl.IndexOf('a')"), QStringLiteral("UpperCase(sl.Text)"),
                              QStringLiteral("Length(a) + Total")};
    QStringList errors, values;
    engine.SetOnPause([&](const scripter::DebugPoint &) {
        for (const QString &w : refused) {
            try {
                engine.EvaluateWatch(w);
                errors << w + QStringLiteral(": evaluated");
            } catch (const EScriptError &e) {
                // A watch that is evaluated and one that fails with some other text both add an
                // entry, so an empty list means that all were refused in the intended way.
                if (!e.Message.startsWith(QStringLiteral("a watch may not call")))
                    errors << w + QStringLiteral(": ") + e.Message;
            }
        }
        // Trimming removes the line break that ends the text of a string list.
        for (const QString &w : allowed)
            values << engine.EvaluateWatch(w).toString().trimmed();
        // An assignment is not a call, so just the type of the error is checked and not the
        // wording used for the calls.
        EXPECT_THROW(engine.EvaluateWatch(QStringLiteral("Total := 1")), EScriptError);
        engine.Resume(); // taken up when the script waits
    });
    // The script writes its values after the watches have run, so a side effect would show here:
    // had Inc(Total) worked, the output would be "128".
    EXPECT_EQ(runScript(engine, source).toStdString(), "127");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(values, (QStringList{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("0"),
                                   QStringLiteral("A"), QStringLiteral("9")}));
}

// A debugger on its own thread drives a script running on another: a breakpoint set
// while it runs, watches added meanwhile and evaluated where it stops (in a Basic unit
// and in the Pascal main block), steps, a pause and a halt.
TEST(Debugging, ADebuggerThreadDrivesARunningScript)
{
    Engine engine;
    engine.SetDebugInfo(true);
    engine.SetOutput([](const QString &) {});
    engine.AddScript(Language::Basic, QStringLiteral("Tools"))
        .SetSourceCode(QStringLiteral("Dim Total\nFunction Add(n)\n  Dim twice\n  twice = n * 2\n"
                                      "  Total = Total + twice\n  Add = twice\nEnd Function\n"));
    engine.SetSourceCode(QStringLiteral("uses Tools;\nvar sl: TStringList; i: Integer;\nbegin\n"
                                        "  sl := TStringList.Create;\n  sl.Add('a');\n  while True do\n"
                                        "  begin\n    i := i + 1;\n    Add(i);\n  end;\nend."));
    // Guards the queue through which the script's thread hands its stops to this one.
    std::mutex m;
    std::condition_variable cv;
    std::deque<scripter::DebugPoint> stops;
    engine.SetOnPause([&](const scripter::DebugPoint &p) {
        // Comes before the stop is queued, so that the results are up to date by the time nextStop
        // returns.
        engine.EvaluateWatches(); // on the script's thread, where it stopped
        std::lock_guard lock(m);
        stops.push_back(p);
        cv.notify_all();
    });
    // Blocks until a stop is queued and takes the oldest. A stop that arrived before the call is
    // still in the queue and is not missed.
    auto nextStop = [&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return !stops.empty(); });
        const scripter::DebugPoint p = stops.front();
        stops.pop_front();
        return p;
    };
    auto watch = [&](int k) {
        const scripter::Watch w = engine.WatchAt(k);
        return (w.LastError.isEmpty() ? w.LastResult.toString() : QStringLiteral("error: ") + w.LastError)
            .toStdString();
    };

    // Written by the script's thread and read only after the join, so it needs no lock.
    QString failure;
    std::thread script([&] {
        try {
            engine.Execute();
        } catch (const EScriptError &e) {
            failure = e.Message;
        }
    });
    while (!engine.Running())
        std::this_thread::yield();
    // The hook can be set only while nothing runs, unlike the watches and the breakpoint below.
    EXPECT_THROW(engine.SetDebugHook([](const scripter::DebugPoint &) {}), EScriptError);
    engine.AddWatch(QStringLiteral("twice * 10"));
    engine.AddWatch(QStringLiteral("Total"));
    engine.AddWatch(QStringLiteral("Add(1)"));
    engine.AddWatch(QStringLiteral("Random(5)"));
    engine.AddWatch(QStringLiteral("sl.Count"));
    engine.AddWatch(QStringLiteral("sl.Add('x')"));
    // Watches are numbered from 0, so this switches off "Total".
    engine.SetWatchEnabled(1, false);
    // The unit was added as "Tools"; its name is matched without regard to case.
    engine.ToggleBreakpoint(QStringLiteral("tools"), 5);

    scripter::DebugPoint p = nextStop();
    EXPECT_EQ(p.UnitName.toStdString(), "Tools");
    EXPECT_EQ(p.Line, 5);
    EXPECT_EQ(p.Depth, 1);
    EXPECT_TRUE(p.AtBreakpoint);
    EXPECT_TRUE(engine.Paused());
    // The loop ran freely before the breakpoint was set, so the value of i is unknown here. The
    // watch is therefore compared with the local variable as read now and not with a fixed number.
    const QString twice = engine.WatchValue(QStringLiteral("twice")).toString();
    EXPECT_EQ(watch(0), (twice.toInt() * 10 == 0 ? std::string("0") : std::to_string(twice.toInt() * 10)));
    EXPECT_EQ(watch(1), ""); // disabled: never evaluated
    EXPECT_EQ(watch(2), "error: a watch may not call 'Add': it only reads values and properties");
    EXPECT_EQ(watch(3), "error: a watch may not call 'Random': it only reads values and properties");
    EXPECT_EQ(watch(4), "error: a method or property was used on a value that is no object"); // not seen here

    // Toggling the same line again removes the breakpoint; otherwise the endless loop would stop
    // there on its next round.
    engine.ToggleBreakpoint(QStringLiteral("Tools"), 5);
    engine.StepOver();
    p = nextStop();
    EXPECT_EQ(p.UnitName.toStdString(), "Tools");
    EXPECT_EQ(p.Line, 6);
    EXPECT_FALSE(p.AtBreakpoint);
    engine.RunUntilReturn();
    p = nextStop();
    EXPECT_EQ(p.UnitName.toStdString(), "");
    EXPECT_EQ(p.Line, 8);
    EXPECT_EQ(p.Depth, 0);
    EXPECT_EQ(watch(4), "1");
    EXPECT_EQ(watch(5), "error: a watch may not call 'Add': it only reads values and properties");
    engine.TraceInto();
    EXPECT_EQ(nextStop().Line, 9);
    engine.TraceInto();
    p = nextStop();
    EXPECT_EQ(p.UnitName.toStdString(), "Tools");
    EXPECT_EQ(p.Line, 4);

    // No breakpoint is left, so the script now runs until Pause. Where that stops it depends on
    // timing, so no line is checked.
    engine.Resume();
    EXPECT_TRUE(engine.WatchValue(QStringLiteral("i")).isEmpty()); // not read while it runs
    EXPECT_THROW(engine.EvaluateWatch(QStringLiteral("i")), EScriptError);
    engine.Pause();
    p = nextStop();
    EXPECT_FALSE(engine.WatchValue(QStringLiteral("i")).isEmpty()); // the main script's, read where it waits
    EXPECT_TRUE(engine.Paused());
    engine.Halt();
    script.join();
    EXPECT_EQ(failure.toStdString(), "script halted");
    EXPECT_FALSE(engine.Running());
    EXPECT_GE(engine.VariableValue(QStringLiteral("i")).toInteger(), 2); // a global of the main script
}

} // namespace
} // namespace zq
