/*
 * Tests the boundary between scripts and the C++ host. A small library registers globals, a
 * constant, a variable and a class; a table of scripts then uses them through engines that each
 * own a fresh copy of that library. The remaining tests drive an Engine directly: calling single
 * routines, sharing host values and objects, switching options and loading external libraries.
 * Scripts mostly go through runScript, which returns printed lines or an error as text, while
 * direct engine calls report errors as EScriptError. One process-wide integer is the only state
 * that outlasts a test.
 */
#include "NativeTestLibrary.h"
#include "ScripterTestUtil.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

#include <atomic>

namespace zq {
namespace {

using scripter::Call;
using scripter::ClassDef;
using scripter::Definer;
using scripter::Engine;
using scripter::ResultKind;
using test::runScript;

// Lives outside every engine, so a value written by one test is still there for the next. A test
// that depends on its value must set it first. It is atomic so that engines on different threads
// could read and write it.
std::atomic<qint32> g_processWide{7};

// The host class that scripts see as TCounter. It knows nothing of the engine: the binder calls
// its plain methods, while the Cell and Row accessors reach into its public fields.
class Counter
{
public:
    qint32 total = 0;
    QString label;
    // Three by three, and the accessors registered below index it directly, so scripts must keep
    // both indexes within 0..2.
    qint32 cells[3][3] = {};
    void add(qint32 n) { total += n; }
    // Bound under the same script name as add. The two differ in argument count, which is how a
    // script call selects one: Add(2) and then Add(3, 4) bring total to 9.
    void add2(qint32 a, qint32 b) { total += a + b; }
    qint32 Total() const { return total; }
    QString Label() const { return label; }
    void SetLabel(const QString &v) { label = v; }
    // Gives two results, one returned and one through the reference. For 'a,b', head is "a" and
    // the result is true; without a comma, head is the whole text and the result is false.
    bool split(const QString &text, QString &head) const
    {
        head = text.section(u',', 0, 0);
        return text.contains(u',');
    }
    static QString Shout(const QString &s) { return s.toUpper(); }
};

// The library an issue's example would write: globals, a class, constants and a variable.
class TestLibrary : public scripter::Library
{
public:
    // Optional counter owned by the test; null means no counting. It must be set before the engine
    // runs Init, which reads it once.
    int *calls = nullptr;

    QString LibraryName() const override { return QStringLiteral("TestLibrary"); }
    void Init(Definer &d) override
    {
        ClassDef &g = d.Globals();
        // Copied to a local so that the lambda captures the pointer itself and not this. The
        // stored routine then does not depend on the library object staying alive, only on the
        // test's int.
        int *count = calls;
        // Declares two arguments of which the last may be left out, so one or two are accepted.
        // The body asks ArgCount to tell a missing second argument from an empty one: Greet('Ann')
        // ends in "!", while Greet('Bob', '?') ends in "?".
        g.Method(
             QStringLiteral("Greet"), 2,
             [count](Call &c) {
                 if (count)
                     ++*count;
                 c.SetResult(QStringLiteral("Hello, ") + c.ArgString(0) +
                             (c.ArgCount() > 1 ? c.ArgString(1) : QStringLiteral("!")));
             },
             ResultKind::Text)
            .Optional(1);
        // ByRef takes zero-based positions, so 1 and 2 are the second and third arguments, which
        // SetArg writes back to the caller. For 'Ada Lovelace', the first section is "Ada" and
        // everything from the second section on is "Lovelace". The targets may also be array
        // elements.
        g.Method(
             QStringLiteral("SplitName"), 3,
             [](Call &c) {
                 const QString full = c.ArgString(0);
                 c.SetArg(1, full.section(u' ', 0, 0));
                 c.SetArg(2, full.section(u' ', 1));
             },
             ResultKind::None)
            .ByRef({1, 2});
        // Throws a C++ exception from host code to show that it crosses into the script as a
        // script exception: a handler can catch it by class name, and uncaught it ends the run.
        g.Method(
            QStringLiteral("Fail"), 0,
            [](Call &) -> void { throw rtl::EConvertError(QStringLiteral("cannot convert")); },
            ResultKind::None);
        // Returns its argument as it came, here text, and leaves the conversion to the declared
        // ResultKind::Integer.
        g.Method(
            QStringLiteral("AsInteger"), 1, [](Call &c) { c.SetResult(c.Arg(0)); }, ResultKind::Integer);
        // reads its left-out arguments without asking for the count: they arrive empty
        g.Method(
             QStringLiteral("Describe"), 3,
             [](Call &c) {
                 c.SetResult(
                     QStringLiteral("[%1|%2|%3]").arg(c.ArgString(0), c.ArgString(1)).arg(c.ArgBool(2)));
             },
             ResultKind::Text)
            .Optional(2);
        d.Constant(QStringLiteral("GREETING_MAX"), 80);
        // Registered as a getter and setter pair rather than a stored value, so each access goes
        // to the shared cell. A script's PROCESSWIDE := PROCESSWIDE + 1 is a separate load and
        // store, not one atomic step.
        d.Variable(
            QStringLiteral("PROCESSWIDE"), [] { return rtl::Variant(g_processWide.load()); },
            [](const rtl::Variant &v) { g_processWide.store(v.toInteger()); });
        // Registers the name with a reason instead of leaving it out, so using it gives a compile
        // error that ends in "retired" rather than one about an unknown name.
        d.Unavailable(QStringLiteral("OldRoutine"), QStringLiteral("retired"));

        ClassDef &cls = d.DefineClass<Counter>(QStringLiteral("TCounter"));
        cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new Counter); });
        // The binder derives argument handling from the C++ signatures, so split's QString
        // reference becomes a by-reference argument without a ByRef call. Shout is static yet is
        // called through an object. Total has no setter, and Label has both accessors.
        scripter::Bind<Counter>(cls)
            .Method(QStringLiteral("Add"), &Counter::add)
            .Method(QStringLiteral("Add"), &Counter::add2)
            .Method(QStringLiteral("Split"), &Counter::split)
            .Method(QStringLiteral("Shout"), &Counter::Shout)
            .Property(QStringLiteral("Total"), &Counter::Total)
            .Property(QStringLiteral("Label"), &Counter::Label, &Counter::SetLabel);
        // The trailing 2 is the number of indexes. They arrive as arguments 0 and 1, and the
        // setter receives the new value after them, as argument 2. Default lets a script leave out
        // the name: c[1, 2] := 5 and c.Cell[1, 2] reach the same element.
        cls.Property(
               QStringLiteral("Cell"), ResultKind::Integer,
               [](Call &c) { c.SetResult(c.Self<Counter>()->cells[c.ArgInt(0)][c.ArgInt(1)]); },
               [](Call &c) { c.Self<Counter>()->cells[c.ArgInt(0)][c.ArgInt(1)] = c.ArgInt(2); }, 2)
            .Default();
        // Read-only, because the setter is empty, with a single index. It reads the first column,
        // so after c.Cell[2, 0] := 6, c.Row[2] gives 6. With the index left out, ArgInt gives 0
        // and c.Row reads cells[0][0].
        cls.Property(
            QStringLiteral("Row"), ResultKind::Integer,
            [](Call &c) { c.SetResult(c.Self<Counter>()->cells[c.ArgInt(0)][0]); }, {}, 1);
    }
};

// Sets calls before the move, since lib is empty afterwards and the engine owns the library. A
// non-null counter must outlive the scripts run on the returned engine.
std::unique_ptr<Engine> engineWithTestLibrary(int *calls = nullptr)
{
    auto engine = std::make_unique<Engine>();
    auto lib = std::make_unique<TestLibrary>();
    lib->calls = calls;
    engine->AddLibrary(std::move(lib));
    return engine;
}

struct ScriptCase
{
    const char *name;
    const char16_t *source;
    const char16_t *expected;
};

// Errors come in two forms here. "error: compile:" marks a script refused before it runs, as when
// Greet is given three arguments. An untyped variable hides the class from the compiler, so the
// same mistake on Add is found only while running and names an exception class instead.
const ScriptCase libraryCases[] = {
    {"GlobalWithOptionalArgument", u"WriteLn(Greet('Ann'), ' ', Greet('Bob', '?'));",
     u"Hello, Ann! Hello, Bob?"},
    {"ByReferenceArguments",
     u"var a, b: string; begin SplitName('Ada Lovelace', a, b); WriteLn(b, ',', a); end.", u"Lovelace,Ada"},
    {"ByReferenceIntoArrayElement",
     u"var a: array of string; begin SetLength(a, 2); SplitName('x y', a[0], a[1]); WriteLn(a[1], a[0]); "
     u"end.",
     u"yx"},
    {"ResultKindConverts", u"WriteLn(AsInteger('12') + 1);", u"13"},
    {"LeftOutArgumentsArriveEmpty", u"WriteLn(Describe('a'), Describe('a', 'b', True));", u"[a||0][a|b|1]"},
    {"LibraryExceptionIsCatchable",
     u"begin try Fail; except on E: EConvertError do WriteLn(E.ClassName, ': ', E.Message); end; end.",
     u"EConvertError: cannot convert"},
    {"LibraryExceptionLeavesUncaught", u"Fail;", u"error: EConvertError: cannot convert"},
    {"ConstantAndProcessWideVariable", u"WriteLn(GREETING_MAX); PROCESSWIDE := PROCESSWIDE + 1;", u"80"},
    {"ObjectsWithBoundMembersAndOverloads",
     u"var c: TCounter; begin c := TCounter.Create; c.Add(2); c.Add(3, 4); c.Label := 'n'; WriteLn(c.Total, "
     u"c.Label, c.Shout('x')); c.Free; end.",
     u"9nX"},
    {"ByReferenceThroughBinder",
     u"var c: TCounter; h: string; begin c := TCounter.Create; WriteLn(c.Split('a,b', h), ' ', h); c.Free; "
     u"end.",
     u"TRUE a"},
    {"UntypedVariableFindsMembersWhileRunning",
     u"var c, h; begin c := TCounter.Create; c.Split('q,r', h); WriteLn(h); c.Free; end.", u"q"},
    {"IndexedAndDefaultProperties",
     u"var c: TCounter; begin c := TCounter.Create; c[1, 2] := 5; c.Cell[2, 0] := 6; WriteLn(c.Cell[1, 2], "
     u"c[2, 0], c.Row[2]); c.Free; end.",
     u"566"},
    {"IndexesLeftOutReadAsEmpty",
     u"var c: TCounter; begin c := TCounter.Create; c.Cell[0, 0] := 4; WriteLn(c.Row, c.Cell); c.Free; end.",
     u"44"},
    {"WithStatement",
     u"var c: TCounter; begin c := TCounter.Create; with c do begin Add(1); Add(2, 3); WriteLn(Total, "
     u"Shout('w')); end; c.Free; end.",
     u"6W"},
    {"IsAndAs",
     u"var o: TObject; begin o := TCounter.Create; WriteLn(o is TCounter, o is TStringList); (o as "
     u"TCounter).Add(1); try (o as TStringList).Add('x'); except on E: EInvalidCast do WriteLn('cast'); end; "
     u"o.Free; end.",
     u"TRUEFALSE\ncast"},
    {"FreedObjectIsAScriptError",
     u"var c: TCounter; begin c := TCounter.Create; c.Free; try c.Add(1); except on E: EInvalidPointer do "
     u"WriteLn(E.Message); end; end.",
     u"object was freed"},
    {"NilObjectIsAScriptError", u"var c: TCounter; begin c := nil; c.Add(1); end.",
     u"error: EAccessViolation: object reference is nil"},
    {"WrongArgumentCountIsRefusedWhenCompiling", u"WriteLn(Greet('a', 'b', 'c'));",
     u"error: compile: wrong number of arguments for 'Greet'"},
    {"WrongArgumentCountIsRefusedWhileRunning", u"var c; begin c := TCounter.Create; c.Add(1, 2, 3); end.",
     u"error: EArgumentException: wrong number of arguments for 'Add'"},
    {"UnavailableRoutineIsACompileError", u"OldRoutine;",
     u"error: compile: 'OldRoutine' is not available on this system: retired"},
};

class LibraryTest : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(LibraryTest, RunsAsExpected)
{
    // Each script gets its own engine and library, so objects and globals of one row cannot reach
    // another. Only PROCESSWIDE carries over.
    auto engine = engineWithTestLibrary();
    EXPECT_EQ(runScript(*engine, QString::fromUtf16(GetParam().source)).toStdString(),
              QString::fromUtf16(GetParam().expected).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Scripts, LibraryTest, ::testing::ValuesIn(libraryCases),
                         [](const ::testing::TestParamInfo<ScriptCase> &info) { return info.param.name; });

TEST(LibraryInterface, WrongArgumentCountNeverReachesTheRoutine)
{
    int calls = 0;
    auto engine = engineWithTestLibrary(&calls);
    // The first 14 characters are exactly "error: compile", which leaves the rest of the message
    // to the table row that checks it in full.
    EXPECT_EQ(runScript(*engine, QStringLiteral("Greet('a', 'b', 'c');")).left(14),
              QStringLiteral("error: compile"));
    // Greet counts as its first action, so zero shows that the body was not entered at all.
    EXPECT_EQ(calls, 0);
}

TEST(LibraryInterface, ProcessWideVariableIsOneCellForAllEngines)
{
    // Clears whatever an earlier script left. It also makes a lost write visible: if engine a's 41
    // did not arrive, b would print 8 instead of 42.
    g_processWide = 7;
    auto a = engineWithTestLibrary();
    auto b = engineWithTestLibrary();
    runScript(*a, QStringLiteral("PROCESSWIDE := 41;"));
    EXPECT_EQ(runScript(*b, QStringLiteral("WriteLn(PROCESSWIDE + 1);")), QStringLiteral("42"));
}

TEST(LibraryInterface, ScriptObjectsLeftBehindAreFreedWithTheEngine)
{
    struct Tracked
    {
        // Counts live objects through a pointer to the test's variable, up on construction and
        // down on destruction.
        int *alive;
        explicit Tracked(int *a) : alive(a) { ++*alive; }
        ~Tracked() { --*alive; }
    };
    // Declared outside the inner block because the engine's destructor still runs ~Tracked, which
    // writes to it.
    int alive = 0;
    {
        Engine engine;
        ClassDef &cls = engine.Definitions().DefineClass<Tracked>(QStringLiteral("TTracked"));
        cls.Constructor(QStringLiteral("Create"), 0,
                        [&alive](Call &c) { c.SetResultObject(new Tracked(&alive)); });
        runScript(engine,
                  QStringLiteral(
                      "var a, b: TTracked; begin a := TTracked.Create; b := TTracked.Create; a.Free; end."));
        // Two objects were created and a was freed, so only b remains, held by the engine after
        // the script has ended. Leaving the block destroys the engine and must bring the count to
        // zero.
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

// --- entry points ---

TEST(EntryPoints, SubroutineWithArgumentsResultAndReferences)
{
    Engine engine;
    engine.SetSourceCode(QStringLiteral(
        "function Join(a, b: string; sep: string = '-'): string; begin Result := a + sep + b; end;\n"
        "procedure Twice(var x: Integer); begin x := x * 2; end;"));
    // The source has routines but no main block, and they can be called without running a program
    // first. Names match regardless of case, and the omitted sep takes its default '-'.
    EXPECT_EQ(engine.ExecuteSubroutine(QStringLiteral("join"), {QStringLiteral("a"), QStringLiteral("b")})
                  .toString(),
              QStringLiteral("a-b"));
    EXPECT_EQ(engine
                  .ExecuteSubroutine(QStringLiteral("Join"),
                                     {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("+")})
                  .toString(),
              QStringLiteral("a+b"));
    QList<rtl::Variant> args{21};
    // Writes var parameters back into the list, so the caller's 21 becomes 42.
    engine.ExecuteSubroutineByRef(QStringLiteral("Twice"), args);
    EXPECT_EQ(args.at(0).toInteger(), 42);
    EXPECT_TRUE(engine.RoutineExists(QStringLiteral("TWICE")));
    EXPECT_FALSE(engine.RoutineExists(QStringLiteral("Thrice")));
    // Join needs at least two arguments, since only sep has a default. Both misuses throw to the
    // host instead of returning an empty value.
    EXPECT_THROW(engine.ExecuteSubroutine(QStringLiteral("Join"), {1}), scripter::EScriptError);
    EXPECT_THROW(engine.ExecuteSubroutine(QStringLiteral("Missing")), scripter::EScriptError);
}

TEST(EntryPoints, HostVariablesObjectsAndConstants)
{
    Engine engine;
    engine.AddVariable(QStringLiteral("Counter"), 5);
    rtl::Variant bound = QStringLiteral("start");
    // Binds the host's own variant by address, so it must stay alive while scripts run and changes
    // show in it directly. Counter, in contrast, is held by the engine and read back with
    // VariableValue.
    engine.BindVariable(QStringLiteral("Shared"), &bound);
    auto list = std::make_unique<rtl::TStringList>();
    list->Add(QStringLiteral("first"));
    // Passes a plain pointer while the unique_ptr keeps ownership. That is why HostList.Free is
    // refused at the end: otherwise the list would be deleted twice.
    engine.AddObject(QStringLiteral("HostList"), list.get());
    engine.AddConstant(QStringLiteral("LIMIT"), 3);
    engine.AddConstant(QStringLiteral("NAME"), QStringLiteral("zq"));
    const QString out =
        runScript(engine, QStringLiteral("Counter := Counter + LIMIT; Shared := Shared + '!'; "
                                         "HostList.Add(NAME); WriteLn(Counter, ' ', HostList.Count);"));
    EXPECT_EQ(out, QStringLiteral("8 2"));
    EXPECT_EQ(engine.VariableValue(QStringLiteral("counter")).toInteger(), 8);
    EXPECT_EQ(bound.toString(), QStringLiteral("start!"));
    EXPECT_EQ(list->Strings(1), QStringLiteral("zq"));
    EXPECT_EQ(runScript(engine, QStringLiteral("HostList.Free;")),
              QStringLiteral("error: EInvalidOperation: the object belongs to the host and cannot be freed"));
}

// --- options ---

TEST(Options, OptionExplicitRequiresDeclarations)
{
    Engine engine;
    engine.SetOptionExplicit(true);
    EXPECT_EQ(runScript(engine, QStringLiteral("x := 1;")),
              QStringLiteral("error: compile: undeclared identifier: 'x'"));
    engine.SetOptionExplicit(false);
    EXPECT_EQ(runScript(engine, QStringLiteral("x := 1; WriteLn(x);")), QStringLiteral("1"));
}

TEST(Options, ShortBooleanEvalBothModes)
{
    // Counts calls of T, whose operands cannot change either result. With short evaluation neither
    // expression calls it, giving 0; with full evaluation both do, giving 2.
    const QString source =
        QStringLiteral("var n: Integer; function T: Boolean; begin n := n + 1; Result := True; end;\n"
                       "begin if False and T then ; if True or T then ; WriteLn(n); end.");
    Engine engine;
    engine.SetShortBooleanEval(true);
    EXPECT_EQ(runScript(engine, source), QStringLiteral("0"));
    engine.SetShortBooleanEval(false);
    EXPECT_EQ(runScript(engine, source), QStringLiteral("2"));
}

TEST(Options, PreventStackInitializationKeepsGlobalsBetweenRuns)
{
    const QString source = QStringLiteral("var n: Integer; begin n := n + 1; WriteLn(n); end.");
    Engine engine;
    engine.SetPreventStackInitialization(true);
    runScript(engine, source);
    engine.SetOutput({});
    QStringList out;
    engine.SetOutput([&out](const QString &l) { out << l; });
    // Runs the same program again without setting the source. The first run left n at 1 and the
    // option keeps it, so this run prints 2. With the option off, n starts at 0 again and the last
    // run prints 1.
    engine.Execute();
    EXPECT_EQ(out, QStringList{QStringLiteral("2")});
    engine.SetPreventStackInitialization(false);
    out.clear();
    engine.Execute();
    EXPECT_EQ(out, QStringList{QStringLiteral("1")});
}

// An engine that serves one caller after another: after a reset the globals start again, whatever
// the stack option; objects scripts left are counted.
TEST(Options, ResetRunStateStartsGlobalsAfreshAndObjectsAreCounted)
{
    Engine engine;
    engine.SetPreventStackInitialization(true);
    // Taken as a baseline so that the later check depends only on the two lists left behind by two
    // runs.
    const qint64 objects = engine.ObjectCount();
    const QString source = QStringLiteral("var n: Integer; l: TStringList;\n"
                                          "begin n := n + 1; l := TStringList.Create; WriteLn(n); end.");
    EXPECT_EQ(runScript(engine, source), QStringLiteral("1"));
    QStringList out;
    engine.SetOutput([&out](const QString &l) { out << l; });
    engine.Execute();
    EXPECT_EQ(engine.ObjectCount(), objects + 2);
    // The keep-globals option is still on, so without this call the third run would print 3. It
    // prints 1, and out holds only the second and third runs because runScript returned the first.
    engine.ResetRunState();
    engine.Execute();
    EXPECT_EQ(out, (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
}

TEST(Options, ExternalDeclarationsNeedTheAllowList)
{
    const QString source =
        QStringLiteral("function MessageBeep(t: Integer): Integer; external 'user32.dll';\nbegin end.");
    Engine engine;
    EXPECT_EQ(runScript(engine, source),
              QStringLiteral("error: compile: calls into the library 'user32.dll' are not allowed"));
    // The general switch alone is not enough: the library must also be on the allow list, which is
    // still empty. The script never calls the routine, so the declaration itself is what is
    // refused.
    engine.SetAllowDLLCalls(true);
    EXPECT_EQ(runScript(engine, source),
              QStringLiteral("error: compile: calls into the library 'user32.dll' are not allowed"));
}

TEST(Options, AllowListedLibrariesAreCalled)
{
    // the tests' own library, named by its full path; the list compares without regard to case
    const QString lib = test::nativeTestLibrary();
    const QString source =
        QStringLiteral("function zqtest_length(s: PAnsiChar): Int64; cdecl; external '%1';\n"
                       "function zqtest_negate(n: Int64): Int64; cdecl; external '%1';\n"
                       "function zqtest_half(x: Double): Double; cdecl; external '%1';\n"
                       "function zqtest_add(a, b: Integer): Integer; cdecl; external '%1';\n"
                       "function zqtest_name: PAnsiChar; cdecl; external '%1';\n"
                       "begin WriteLn(zqtest_length('h\u00e9llo'), ' ', zqtest_negate(-42), ' ', "
                       "zqtest_half(3), ' ', zqtest_add(2, -5), ' ', zqtest_name); end.")
            .arg(lib);
    Engine engine;
    engine.SetAllowDLLCalls(true);
    engine.SetAllowedDLLs({QStringLiteral("other.so"), lib.toUpper()});
    // The 6 is a byte count: the accented letter takes two bytes in UTF-8. Passing 3 to
    // zqtest_half shows a whole number converted to Double, giving 1.5.
    EXPECT_EQ(runScript(engine, source), QStringLiteral("6 42 1.5 -3 zqtest native"));
    try {
        engine.SetSourceCode(
            QStringLiteral("function zqtest_missing: Integer; external '%1'; begin end.").arg(lib));
        engine.Execute();
        ADD_FAILURE() << "a routine the library lacks was bound";
    } catch (const scripter::EScriptError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("'zqtest_missing' is not in the library '%1'").arg(lib));
    }
    // allowed in general, but not this library
    engine.SetAllowedDLLs({QStringLiteral("other.so")});
    // Setting the list replaces the earlier one, so the library that has just worked is refused
    // again.
    EXPECT_EQ(runScript(engine, source),
              QStringLiteral("error: compile: calls into the library '%1' are not allowed").arg(lib));
    // Allowed once more so that the next two errors come from the parameter types and not from the
    // missing permission.
    engine.SetAllowedDLLs({lib});
    EXPECT_EQ(
        runScript(engine, QStringLiteral("procedure P(var x: Integer); external '%1'; begin end.").arg(lib)),
        QStringLiteral("error: compile: external routines take no var parameters"));
    EXPECT_EQ(
        runScript(engine,
                  QStringLiteral("function F(x: Variant): Integer; external '%1'; begin end.").arg(lib)),
        QStringLiteral("error: compile: the type 'Variant' cannot be passed to an external routine"));

    // stored code brings no permission along: the loading engine's list decides
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    // The last source given to the engine was refused, so the valid program must be set again
    // before saving.
    engine.SetSourceCode(source);
    engine.MainScript().SaveCodeToStream(stored);
    Engine strict;
    stored.seek(0);
    try {
        strict.MainScript().LoadCodeFromStream(stored);
        ADD_FAILURE();
    } catch (const scripter::EScriptError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("calls into the library '%1' are not allowed").arg(lib));
    }
}

TEST(Options, WindowsRoutineWithoutMeaningIsACompileError)
{
    // The call is well formed, so the error comes from the name being registered as unavailable,
    // not from its arguments.
    EXPECT_EQ(
        runScript(QStringLiteral("FindWindow('x', 'y');")),
        QStringLiteral("error: compile: 'FindWindow' is not available on this system: a Windows routine"));
}

} // namespace
} // namespace zq
