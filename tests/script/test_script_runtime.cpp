// Stored scripts, the scripter's compiled-code reuse and script threads.

#include "ScriptStoreFixture.h"
#include "felgar/zqApproxStrUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Interruption.h"
#include "platform/scripter/NativeTestLibrary.h"
#include "script/zqScriptThread.h"
#include "script/zqScripterAvu2.h"
#include "support/FreezeWatch.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace zq::test;

namespace zq {

using rtl::Variant;
namespace {

// Follows scripts from their stored nodes to a result. A script manager loads a node by name into
// its Scripts list, a scripter is given the manager and the entry's id, and a run compiles the
// entry and leaves the code there for later runs. Script threads take the same way through one
// static manager, or run a source text given to them directly. Other tests cover the language
// options read from the registry and the classes known to scripts. The static manager and the
// registry directory outlive a single test, so tests that need a certain state set it themselves.
const QString kUnitA = QStringLiteral("function A(n: Integer): Integer;\nbegin\n  Result := n * 10;\nend;");
const QString kUnitB =
    QStringLiteral("uses UnitA;\nfunction B(n: Integer): Integer;\nbegin\n  Result := A(n) + 1;\nend;");
// The expected result throughout is 31: A(1) is 10, and B(2) is A(2) + 1 = 21.
const QString kCalc = QStringLiteral(
    "uses UnitA, UnitB;\nfunction zqThread: Variant;\nbegin\n  Result := A(1) + B(2);\nend;\nbegin\nend.");

// Puts the three sources into the store before each test, as nodes that include one another: Calc
// names UnitB, and UnitB names UnitA.
class StoredScriptTest : public ScriptStoreTest
{
protected:
    void SetUp() override
    {
        ScriptStoreTest::SetUp();
        // A failed assertion or a skip in the base SetUp returns only from that method, so it has
        // to be asked for here before nodes are written to the store.
        if (HasFatalFailure() || IsSkipped())
            return;
        node(QStringLiteral("UnitA"), {{"Script", kUnitA}});
        node(QStringLiteral("UnitB"), {{"Script", kUnitB}, {"Includes", QStringLiteral("UnitA")}});
        // Includes names UnitB alone although the source uses both units; UnitA has to come in
        // through UnitB. ImpVersion 2 keeps the includes apart from the script's text.
        node(QStringLiteral("Calc"),
             {{"Script", kCalc}, {"Includes", QStringLiteral("UnitB")}, {"ImpVersion", QStringLiteral("2")}});
    }

    // Loads a stored script; its id.
    qint32 load(TzqScriptManager &m, const QString &name)
    {
        // LoadScript may change the name it is given, as it does when it follows a redirect, so
        // the id is looked up with the changed copy. A failed load is reported without ending the
        // test.
        QString n = name;
        EXPECT_TRUE(m.LoadScript(n, false)) << m.Message().toStdString();
        return m.GetScriptIntId(n);
    }
};

TEST_P(StoredScriptTest, TwoIncludesCompileOnceAndLoadAfter)
{
    auto m = manager();
    const qint32 id = load(*m, QStringLiteral("Calc"));
    ASSERT_GE(id, 0);
    // A reference to the manager's own entry, so what the runs and the assignments below change in
    // the entry can be read through s.
    const TzqScript &s = m->Scripts.at(id);
    ASSERT_EQ(s.Includes.size(), 2);
    EXPECT_EQ(s.Includes[0].UnitName, QStringLiteral("UnitA")); // an include comes after what it includes
    EXPECT_EQ(s.Includes[1].UnitName, QStringLiteral("UnitB"));
    EXPECT_EQ(s.Script, kCalc); // version 2: the includes are units of their own

    TzqScripter first(true);
    first.ScriptManager = m.get();
    first.SetScriptId(id);
    // This first run compiles, and the checks after it show that the code of the script and of
    // both units now lies in the manager's entry.
    EXPECT_EQ(first.ExecuteSubroutine(QStringLiteral("zqThread")).toInteger(), 31);
    ASSERT_TRUE(s.Compiled);
    ASSERT_EQ(s.UnitCompilation.size(), 2);
    EXPECT_EQ(s.UnitCompilation[1].UnitName, QStringLiteral("UnitB"));
    EXPECT_FALSE(s.Compilation.isEmpty());

    // Sources that no longer compile: a later run that only loads the stored code is not hurt.
    m->Scripts[id].Script = QStringLiteral("not pascal");
    m->Scripts[id].Includes[0].Script = QStringLiteral("not pascal either");
    // A new scripter has nothing left over from the first run, so a result of 31 can only come
    // from the code kept in the manager.
    TzqScripter second(true);
    second.ScriptManager = m.get();
    second.SetScriptId(id);
    EXPECT_EQ(second.ExecuteSubroutine(QStringLiteral("zqThread")).toInteger(), 31);
    EXPECT_EQ(second.Scripter()->ScriptCount(), 1); // the units made for the run are gone

    // Code stored as bytes alone is read from the bytes.
    {
        // One write lock spans all three replacements, so whoever takes the lock never meets new
        // code for the script beside old code for its units. The inner block releases it before
        // the next run.
        rtl::WriteLock lock(m->ScriptLock);
        // The copy keeps the bytes alive on their own while the member they came from is being
        // replaced.
        ASSERT_TRUE(m->SetScriptCompilation(id, QByteArray(s.Compilation)));
        for (qint32 i = 0; i < 2; ++i)
            ASSERT_TRUE(m->SetScriptUnitCompilation(id, i, QByteArray(s.UnitCompilation[i].Compilation)));
    }
    // Setting the bytes has dropped the loaded code object, so the next run has to build it from
    // the bytes.
    EXPECT_FALSE(s.Code);
    EXPECT_EQ(second.ExecuteSubroutine(QStringLiteral("zqThread")).toInteger(), 31);

    // Without reuse every run compiles again.
    second.SetPreCompiling(false);
    // The sources are still the broken ones from above, so the exception proves that this run
    // really compiled and that the earlier ones did not.
    EXPECT_THROW(second.ExecuteSubroutine(QStringLiteral("zqThread")), scripter::EScriptError);
}

TEST_P(StoredScriptTest, ACompileErrorLeavesTheScriptNotCompiledAndTheNextRunCompiles)
{
    node(QStringLiteral("Broken"),
         {{"Script", QStringLiteral("function zqThread: Variant; begin Result := ; end;")}});
    auto m = manager();
    const qint32 id = load(*m, QStringLiteral("Broken"));
    TzqScripter s(true);
    s.ScriptManager = m.get();
    s.SetScriptId(id);
    EXPECT_THROW(s.ExecuteSubroutine(QStringLiteral("zqThread")), scripter::EScriptError);
    // Were the entry marked as compiled after a failure, the next run would try to load code that
    // was never made.
    EXPECT_FALSE(m->Scripts.at(id).Compiled);
    // Only the source in the entry changes. The scripter keeps its id and is not told, so it has
    // to take the text from the manager at each run.
    m->Scripts[id].Script = QStringLiteral("function zqThread: Variant; begin Result := 5; end;");
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("zqThread")).toInteger(), 5);
    EXPECT_TRUE(m->Scripts.at(id).Compiled);
}

TEST_P(StoredScriptTest, ScriptIdsAreCheckedAgainstTheManagersTable)
{
    auto m = manager();
    (void)load(*m, QStringLiteral("Calc"));
    TzqScripter s(true);
    s.ScriptManager = m.get();
    // One script is loaded, so 0 is the only valid id, and -1 and 1 are its nearest neighbours on
    // either side.
    for (const qint32 bad : {-1, 1}) {
        try {
            s.SetScriptId(bad);
            ADD_FAILURE() << bad;
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("invalid internal script id ") + QString::number(bad));
        }
    }
    // The check comes before the assignment: a refused id is not kept.
    EXPECT_EQ(s.ScriptId(), 0);
    // A run checks the id again against the manager it has then.
    s.SetScriptId(0);
    // This manager has loaded nothing, so id 0, valid a moment ago, is now out of range.
    // Exchanging the manager raises no error by itself; the run does.
    auto empty = manager();
    s.ScriptManager = empty.get();
    EXPECT_THROW(s.ExecuteSubroutine(QStringLiteral("zqThread")), rtl::Exception);
    // Without a manager any id is kept and the inline source runs.
    s.ScriptManager = nullptr;
    // The same -1 that was refused above is accepted here, as there is no table to check it
    // against.
    s.SetScriptId(-1);
    s.SetSourceCode(QStringLiteral("function F: Integer; begin Result := 4; end;"));
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("F")).toInteger(), 4);
}

TEST_P(StoredScriptTest, StoredScriptsInBasicCompileAsBasic)
{
    // The engine is written "basic" here and "Basic" in the main script; both have to give the
    // Basic language. The result is Plus(41) = 42.
    node(QStringLiteral("BasicInc"),
         {{"Script", QStringLiteral("Function Plus(n)\n  Plus = n + 1\nEnd Function")},
          {"Engine", QStringLiteral("basic")}});
    node(QStringLiteral("BasicMain"),
         {{"Script",
           QStringLiteral("Uses BasicInc\nFunction zqThread()\n  zqThread = Plus(41)\nEnd Function")},
          {"Engine", QStringLiteral("Basic")},
          {"Includes", QStringLiteral("BasicInc")},
          {"ImpVersion", QStringLiteral("2")}});
    auto m = manager();
    const qint32 id = load(*m, QStringLiteral("BasicMain"));
    ASSERT_GE(id, 0);
    EXPECT_EQ(m->Scripts.at(id).Language, scripter::Language::Basic);
    // value(0) gives a default entry when the list is empty, so a lost include is not read past
    // the end of the list.
    EXPECT_EQ(m->Scripts.at(id).Includes.value(0).Language, scripter::Language::Basic);
    TzqScripter s(true);
    s.ScriptManager = m.get();
    s.SetScriptId(id);
    try {
        EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("zqThread")).toInteger(), 42);
    } catch (const scripter::EScriptError &e) {
        // Only this one message skips the test. Any other script error, such as a Basic source
        // compiled as Pascal, is a failure.
        if (e.Message.contains(QLatin1String("Basic dialect is not available")))
            GTEST_SKIP() << "the engine has no Basic dialect yet";
        FAIL() << e.Text().toStdString();
    }
}

TEST_P(StoredScriptTest, RedirectsIncludesAndPrefixes)
{
    // Builds a chain in which each node points to the next, R0 to R1 and so on up to R11. R11
    // points to R12, which has no node, so a load that followed the chain to its end would fail.
    for (int i = 0; i <= 11; ++i)
        node(QStringLiteral("R%1").arg(i),
             {{"Script", QStringLiteral("S%1").arg(i)}, {"Redirect", QStringLiteral("R%1").arg(i + 1)}});
    // Two kinds of circle: Self includes itself, while X and Y include each other and Loop merely
    // leads into their circle.
    node(QStringLiteral("Self"), {{"Script", QStringLiteral("x")}, {"Includes", QStringLiteral("Self")}});
    node(QStringLiteral("X"), {{"Script", QStringLiteral("x")}, {"Includes", QStringLiteral("Y")}});
    node(QStringLiteral("Y"), {{"Script", QStringLiteral("y")}, {"Includes", QStringLiteral("X")}});
    node(QStringLiteral("Loop"), {{"Script", QStringLiteral("main")}, {"Includes", QStringLiteral("X")}});
    node(QStringLiteral("Old"), {{"Script", QStringLiteral("main")}, {"Include 1", QStringLiteral("UnitA")}});
    auto m = manager();

    QString name = QStringLiteral("R0");
    ASSERT_TRUE(m->LoadScript(name, false)) << m->Message().toStdString();
    // The name is handed back as that of the script really loaded, and the id must be looked up
    // with this name, not with R0.
    EXPECT_EQ(name, QStringLiteral("R10")); // ten redirects followed, the eleventh node loaded itself
    EXPECT_EQ(m->Scripts.at(m->GetScriptIntId(name)).Script, QStringLiteral("S10"));

    name = QStringLiteral("Self");
    EXPECT_FALSE(m->LoadScript(name, false));
    // The message ends with the path of keys at which the circle was noticed.
    EXPECT_EQ(m->Message(), QStringLiteral("error loading script Self (circular reference in Self/)"));

    name = QStringLiteral("Loop");
    ASSERT_TRUE(m->LoadScript(name, false)) << m->Message().toStdString();
    // Unlike Self, Loop is not part of the circle. It loads, but X is left out of its includes,
    // and no error is reported.
    EXPECT_TRUE(m->Scripts.at(m->GetScriptIntId(name)).Includes.isEmpty());

    // Version 1 (the default): the include texts stand in front of the script's own.
    name = QStringLiteral("Old");
    ASSERT_TRUE(m->LoadScript(name, false)) << m->Message().toStdString();
    // Old uses the numbered "Include 1" value in place of "Includes". Each text is followed by two
    // line ends, so UnitA's source and "main" are parted by an empty line.
    EXPECT_EQ(m->Scripts.at(m->GetScriptIntId(name)).Script, kUnitA + QStringLiteral("\r\n\r\nmain"));

    // a script named by its full path reads its includes from its own node
    node(QStringLiteral("/talvo/Apps/Main"), {{"Script", QStringLiteral("main")},
                                              {"Includes", QStringLiteral("UnitB")},
                                              {"ImpVersion", QStringLiteral("2")}});
    // This node includes something else than Main does, so includes read from the wrong node would
    // show up in the list checked below.
    node(QStringLiteral("n"), {{"Script", QStringLiteral("other")}, {"Includes", QStringLiteral("Old")}});
    name = QStringLiteral("/talvo/Apps/Main");
    ASSERT_TRUE(m->LoadScript(name, false)) << m->Message().toStdString();
    const QList<TzqInclude> &incs = m->Scripts.at(m->GetScriptIntId(name)).Includes;
    ASSERT_EQ(incs.size(), 2);
    EXPECT_EQ(incs[0].UnitName, QStringLiteral("UnitA"));
    EXPECT_EQ(incs[1].UnitName, QStringLiteral("UnitB"));
    // The key is the path without its leading slash and with one at its end, the form also seen in
    // the error text below.
    EXPECT_EQ(m->Scripts.at(m->GetScriptIntId(name)).Key, QStringLiteral("talvo/Apps/Main/"));
    name = QStringLiteral("/talvo/Apps/None");
    EXPECT_FALSE(m->LoadScript(name, false));
    EXPECT_EQ(m->Message(),
              QStringLiteral("error loading script /talvo/Apps/None (script talvo/Apps/None/ not found!)"));

    // LoadScript returns false and leaves a message, but GetScriptSource throws and wraps that
    // message in its own. A plain name is looked for under /talvo/Scripts/, as the text shows.
    Variant missing(QStringLiteral("Nope"));
    try {
        (void)m->GetScriptSource(missing, false);
        ADD_FAILURE();
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("error get script source (error loading script Nope (script "
                                            "/talvo/Scripts/Nope/ not found!))"));
    }
}

TEST_P(StoredScriptTest, ResourcesOfTheScriptWinOverItsPool)
{
    // Color is set both here and in the script, while Size lies one level deeper, to show how
    // names from child nodes are formed.
    node(QStringLiteral("/talvo/Resources/Pool"), {{"Color", QStringLiteral("pool")}});
    node(QStringLiteral("/talvo/Resources/Pool/Sub"), {{"Size", QStringLiteral("9")}});
    node(QStringLiteral("Res"), {{"Script", QStringLiteral("x")},
                                 {"Resources", QStringLiteral("Pool")},
                                 {"Resource Color", QStringLiteral("own")}});
    auto m = manager();
    QString name = QStringLiteral("Res");
    ASSERT_TRUE(m->LoadScript(name, false)) << m->Message().toStdString();
    const TzqScriptResources res = m->GetResources(Variant(name));
    // Two entries and not three: the pool's Color is dropped because the script has its own. The
    // script's values lose their "Resource " prefix, and a value of a child node gets the path
    // below the pool in front, as in Sub/Size.
    ASSERT_EQ(res.size(), 2);
    EXPECT_EQ(res[0].Name, QStringLiteral("Color"));
    EXPECT_EQ(res[0].Content.toString(), QStringLiteral("own"));
    EXPECT_EQ(res[0].Node, QStringLiteral("/talvo/Scripts/Res"));
    EXPECT_EQ(res[1].Name, QStringLiteral("Sub/Size"));
    EXPECT_EQ(res[1].Node, QStringLiteral("/talvo/Resources/Pool/Sub"));
}

TEST_P(StoredScriptTest, SchemesLoadTheirStepsScripts)
{
    // A scheme lists its steps by name, and each step has a child node of that name. Good has the
    // child node One; Bad names First, for which there is none.
    node(QStringLiteral("/talvo/Schemes/Scripting/Good"), {{"Steps", QStringLiteral("One")}});
    node(QStringLiteral("/talvo/Schemes/Scripting/Good/One"), {{"ScriptName", QStringLiteral("Calc")}});
    node(QStringLiteral("/talvo/Schemes/Scripting/Bad"), {{"Steps", QStringLiteral("First")}});
    auto m = manager();
    ASSERT_TRUE(m->LoadScheme(QStringLiteral("Good"))) << m->Message().toStdString();
    // The scheme was loaded as "Good" and is found as "good", so the case of the name does not
    // matter here.
    const TzqScriptScheme &good = m->Schemes.at(m->GetSchemeIntId(QStringLiteral("good")));
    ASSERT_EQ(good.Steps.size(), 1);
    // The step's node holds no value for this, so a step is active unless told otherwise.
    EXPECT_TRUE(good.Steps[0].Active);
    // Calc was not loaded by the test itself; loading the scheme did it and stored the id in the
    // step.
    EXPECT_EQ(good.Steps[0].ScriptIntId, m->GetScriptIntId(QStringLiteral("Calc")));
    EXPECT_FALSE(m->LoadScheme(QStringLiteral("Bad")));
    EXPECT_EQ(m->Message(),
              QStringLiteral("error loading scriptscheme definition Bad (unable to load script scheme "
                             "properties for step 0 (First))"));
}

TEST_P(StoredScriptTest, EightThreadsRunAStoredScriptCompiledOnce)
{
    // The manager is static and shared by all script threads, so it has to be set before Start.
    // The leading slash in "/Calc" below marks a stored script instead of a source text.
    TzqScriptThreads::SetScriptManager(manager());
    TzqScriptThreads threads;
    for (int i = 0; i < 8; ++i)
        threads.Add(QStringLiteral("/Calc"));
    // Start returns after the threads have ended, so their results can be read right away without
    // any further waiting.
    ASSERT_TRUE(threads.Start());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(threads.GetErrorMessage(i), QString());
        EXPECT_EQ(threads.GetThreadResult(i).toInteger(), 31);
    }
    TzqScriptManager *m = TzqScriptThreads::ScriptManager();
    EXPECT_EQ(m->Scripts.size(), 1); // one entry: later loads found it
    EXPECT_TRUE(m->Scripts.at(0).Compiled);
    // Takes the static manager out again so that it is not left to the tests that follow.
    TzqScriptThreads::SetScriptManager(nullptr);
}

// The TEST_P bodies above run only for the backends listed here, which is SQLite alone.
INSTANTIATE_TEST_SUITE_P(SQLite, StoredScriptTest, ::testing::Values(DbBackend::SQLite), dbBackendName);

TEST(Scripter, LanguageOptionsAndSubroutineInputs)
{
    TzqScripter s(true);
    // Library calls are on, but reach only what the machine lists: nothing here.
    EXPECT_TRUE(s.Options().AllowDllCalls);
    EXPECT_TRUE(s.Scripter()->AllowedDLLs().isEmpty());
    EXPECT_TRUE(s.Scripter()->ShortBooleanEval());
    s.SetSourceCode(
        QStringLiteral("function Twice(var X: Integer): Integer; begin X := X * 2; Result := X + 1; end;\n"
                       "function NoArgs: Integer; begin Result := 7; end;"));
    // The input goes in as a var parameter and has to be a variable: 5 comes back as 10, and the
    // function's result is 10 + 1 = 11.
    Variant input(5);
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("Twice"), input).toInteger(), 11);
    EXPECT_EQ(input.toInteger(), 10);
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("NoArgs")).toInteger(), 7);
    Variant one(1);
    // An input for a function without parameters is an error and is not silently dropped.
    EXPECT_THROW(s.ExecuteSubroutine(QStringLiteral("NoArgs"), one), scripter::EScriptError);
    s.SetScripter(nullptr);
    try {
        (void)s.Execute();
        ADD_FAILURE();
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message, QStringLiteral("scripter engine not assigned"));
    }
}

// Read from the machine's registry, and read again once a value has changed there.
TEST(Scripter, LanguageOptionsFollowTheRegistry)
{
    TempDir dir;
    // Points the registry at a directory of this test's own, so the values set here do not mix
    // with those of other tests.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.path()));
    const QString key = QStringLiteral("SOFTWARE\\talvo\\System\\");
    // ASSERT_TRUE leaves only the lambda when a write fails; the test itself goes on and fails at
    // the checks that need the value.
    const auto set = [&key](const char *name, bool value) {
        ASSERT_TRUE(
            TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, key, QLatin1String(name), Variant(value)));
    };
    set("ExplicitVarDeclaration", true);
    set("ShortBooleanEval", false);
    TzqScriptLanguageOptions o = TzqScriptLanguageOptions::Read(false);
    EXPECT_TRUE(o.OptionExplicit);
    EXPECT_FALSE(o.ShortBooleanEval);
    // Neither this value nor AllowDllCalls has been written yet, so both checks show the defaults.
    EXPECT_TRUE(o.PreventStackInit);
    EXPECT_TRUE(o.AllowDllCalls);
    set("AllowDllCalls", false);
    set("ExplicitVarDeclaration", false);
    // The options are a copy of the values at the time of reading. The object does not follow
    // later changes, so each change is followed by a new Read.
    o = TzqScriptLanguageOptions::Read(false);
    EXPECT_FALSE(o.OptionExplicit);
    EXPECT_FALSE(o.AllowDllCalls);
    set("AllowDllCalls", true);
    o = TzqScriptLanguageOptions::Read(false);
    EXPECT_FALSE(TzqScriptLanguageOptions::Read(true).OptionExplicit);
    // the libraries external declarations may name: listed on the machine, nothing else
    EXPECT_TRUE(o.AllowedDlls.isEmpty());
    const QString lib = test::nativeTestLibrary();
    // The entry is written with a blank after the semicolon and a line end at the close, and both
    // must be gone from the names read back.
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("AllowedDlls"),
                                      Variant(QStringLiteral("libm.so.6; %1\r\n").arg(lib))));
    o = TzqScriptLanguageOptions::Read(false);
    EXPECT_EQ(o.AllowedDlls, QStringList({QStringLiteral("libm.so.6"), lib}));
    scripter::Engine engine;
    // A bare engine knows nothing of the registry; ApplyTo carries the list of libraries over to
    // it.
    o.ApplyTo(engine);
    QStringList out;
    engine.SetOutput([&out](const QString &l) { out << l; });
    engine.SetSourceCode(QStringLiteral("function zqtest_length(s: PAnsiChar): Int64; cdecl; external '%1';\n"
                                        "begin WriteLn(zqtest_length('four')); end.")
                             .arg(lib));
    engine.Execute();
    EXPECT_EQ(out, QStringList{QStringLiteral("4")});
    // a library the machine does not list is refused, though it exists and holds the routine
    const QString unlisted =
        QFileInfo(lib).absolutePath() + QStringLiteral("/./") + QFileInfo(lib).fileName();
    // The added "/./" names the same file by another path. The list is compared with the name as
    // written in the script, so another spelling of a listed file is refused as well.
    engine.SetSourceCode(QStringLiteral("function zqtest_name: PAnsiChar; cdecl; external '%1';\n"
                                        "begin WriteLn(zqtest_name); end.")
                             .arg(unlisted));
    try {
        engine.Execute();
        ADD_FAILURE() << "a library not listed was called";
    } catch (const scripter::EScriptError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("calls into the library '%1' are not allowed").arg(unlisted));
    }
    // Still the one line of the first script: the refused call printed nothing.
    EXPECT_EQ(out, QStringList{QStringLiteral("4")});
    // The environment variable would outlive the test, unlike the temporary directory it names, so
    // this comes last.
    UseCaseHives();
}

TEST(Scripter, SystemClassesAreKnownWithTheirMembers)
{
    TzqScripter s(true);
    // The distance of 3 is two replaced letters (k by s, e by i) and one added g. The position and
    // the count are compared below with a native call.
    s.SetSourceCode(QStringLiteral(
        "var n, p: Integer;\nbegin\n  n := 0;\n  p := TzqApproxStr.Pos('the kitten sat', 'sitten', n, 1);\n"
        "  WriteLn(IntToStr(TzqApproxStr.Distance('kitten', 'sitting')) + ' ' + IntToStr(p) + ' ' + "
        "IntToStr(n));\nend."));
    QStringList out;
    s.Scripter()->SetOutput([&out](const QString &l) { out << l; });
    (void)s.Execute();
    qint32 count = 0;
    // Makes the same call as the script with the same arguments, so the script's values are
    // checked against the function itself and not against fixed numbers.
    const qint32 pos =
        TzqApproxStr::Pos(QStringLiteral("the kitten sat"), QStringLiteral("sitten"), count, 1);
    EXPECT_EQ(out, QStringList{QStringLiteral("3 %1 %2").arg(pos).arg(count)});
    // Both counters start at 0, so without this check the two sides would also agree if neither
    // had written a count.
    EXPECT_GT(count, 0);
    for (const char *name :
         {"THarnScriptLibrary", "TzqRQScriptLibrary", "TzqFastXMLScriptLibrary", "TzqDocumentScriptLibrary",
          "TzqJsonScriptLibrary", "TzqFastArrayScriptLibrary", "TzqScriptThreadScriptLibrary"})
        EXPECT_TRUE(s.Scripter()->HasLibrary(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(s.Scripter()->Definitions().FindClass(QStringLiteral("TzqDataObject")));
}

TEST(ScriptThreads, EightThreadsRunWithTheirParametersFromAScript)
{
    TzqScripter s(true);
    // Each thread gets its own N under its index and is asked for its result by name, so mixed-up
    // threads would show as squares in the wrong order. The script is itself the caller that
    // creates, starts and frees the threads.
    s.SetSourceCode(QStringLiteral(
        "var T: TzqScriptThreads; i: Integer; s: string;\n"
        "begin\n"
        "  T := TzqScriptThreads.Create;\n"
        "  for i := 0 to 7 do begin\n"
        "    T.Add('function zqThread: Variant; begin Result := N * N; end;', 3, 'T' + IntToStr(i));\n"
        "    T.AddParameter(i, 'N', i);\n"
        "  end;\n"
        "  T.Start;\n"
        "  s := '';\n"
        "  for i := 0 to 7 do s := s + VarToStr(T.GetResult('T' + IntToStr(i))) + ',';\n"
        "  WriteLn(s + IntToStr(T.Count[0]));\n"
        "  try T.GetResult('none'); except WriteLn('no such thread'); end;\n"
        "  T.Free;\n"
        "end."));
    QStringList out;
    s.Scripter()->SetOutput([&out](const QString &l) { out << l; });
    (void)s.Execute();
    // The squares of 0 to 7, each followed by a comma, then the count of 8. An unknown thread name
    // raises an exception that the script can catch.
    EXPECT_EQ(out, (QStringList{QStringLiteral("0,1,4,9,16,25,36,49,8"), QStringLiteral("no such thread")}));
}

// A script thread's script reaches a shared library only when the machine lists it.
TEST(ScriptThreads, LibraryCallsReachOnlyWhatTheMachineAllows)
{
    TempDir dir;
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(dir.path()));
    const QString lib = test::nativeTestLibrary();
    // Runs the same call once before and once after the library is listed. Each run makes a new
    // TzqScriptThreads, because a thread can be started only once.
    const auto run = [&lib] {
        TzqScriptThreads::SetScriptManager(nullptr);
        TzqScriptThreads threads;
        threads.Add(QStringLiteral("function zqtest_length(s: PAnsiChar): Int64; cdecl; external '%1';\n"
                                   "function zqThread: Variant; begin Result := zqtest_length('four'); end;")
                        .arg(lib),
                    tpNormal, QStringLiteral("native"));
        EXPECT_TRUE(threads.Start());
        return std::pair{threads.GetThreadResult(QStringLiteral("native")),
                         threads.GetErrorMessage(QStringLiteral("native"))};
    };
    // Nothing is listed in the new registry directory yet. Start still succeeds, and the refusal
    // is found in the thread's error text.
    const auto [refusedResult, refused] = run();
    EXPECT_TRUE(refused.contains(QStringLiteral("calls into the library '%1' are not allowed").arg(lib)))
        << refused.toStdString();
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE,
                                      QStringLiteral("SOFTWARE\\talvo\\System\\"),
                                      QStringLiteral("AllowedDlls"), Variant(lib)));
    const auto [result, error] = run();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(result.toInteger(), 4);
    UseCaseHives();
}

TEST(ScriptThreads, FailuresStayWithTheirThread)
{
    TzqScriptThreads::SetScriptManager(nullptr);
    TzqScriptThreads threads;
    // The source compiles but has no zqThread function, the one a thread calls.
    threads.Add(QStringLiteral("procedure Other; begin end;"), tpNormal, QStringLiteral("none"));
    // A reference to a stored script, which cannot be resolved because the manager was set to null
    // above.
    threads.Add(QStringLiteral("/Stored"), tpLower, QStringLiteral("stored"));
    threads.Add(QStringLiteral("function zqThread: Variant; begin Result := P; end;"), tpNormal,
                QStringLiteral("dup"));
    threads.AddThreadParameter(QStringLiteral("dup"), QStringLiteral("P"), Variant(1));
    // P was already added with 1. The second call changes nothing and returns the value that is
    // there, so the first one added wins.
    EXPECT_EQ(threads.AddThreadParameter(2, QStringLiteral("P"), Variant(2)), 1);
    EXPECT_EQ(threads.GetThreadParameter(2, QStringLiteral("P"), Variant()).toInteger(), 1);
    // Parameter names are case-sensitive here: "p" is not found, and the given default of -1 comes
    // back.
    EXPECT_EQ(threads.GetThreadParameter(2, QStringLiteral("p"), Variant(-1)).toInteger(), -1);
    EXPECT_THROW(threads.GetErrorMessage(QStringLiteral("missing")), rtl::EArgumentOutOfRangeException);
    EXPECT_THROW(threads.GetErrorMessage(3), rtl::EArgumentOutOfRangeException);
    // GetItem answers an invalid index with null, while GetErrorMessage throws for one, as for
    // index 3, just past the last thread.
    EXPECT_EQ(threads.GetItem(-1), nullptr);
    // True although two of the three threads fail: a failure is kept with its thread as "class -
    // text" and neither stops the others nor reaches the caller.
    ASSERT_TRUE(threads.Start());
    EXPECT_TRUE(threads.GetErrorMessage(QStringLiteral("none")).startsWith(u"EScriptError - "));
    EXPECT_TRUE(threads.GetThreadResult(QStringLiteral("none")).isEmpty());
    EXPECT_EQ(threads.GetErrorMessage(QStringLiteral("stored")),
              QStringLiteral("Exception - scriptmanager not assigned - cannot execute harn scripts"));
    EXPECT_EQ(threads.GetThreadResult(QStringLiteral("dup")).toInteger(), 1);
    EXPECT_THROW(threads.Start(), rtl::Exception); // a thread runs once
}

// The caller's run is stopped while it waits: every thread is halted, also one that had not begun
// its run yet, and Start returns once they have ended.
TEST(ScriptThreads, AStopOfTheWaitingRunHaltsTheThreads)
{
    // Neither script ends by itself, so a halt that did not arrive would leave the test waiting
    // forever.
    const test::FreezeWatch watch("script threads that loop, their caller stopped", std::chrono::seconds(60));
    TzqScriptThreads::SetScriptManager(nullptr);
    TzqScriptThreads threads;
    // One script loops without pause and the other sleeps in between, so the halt has to reach
    // both a busy and a waiting thread.
    threads.Add(QStringLiteral("function zqThread: Variant; begin while True do; end;"));
    threads.Add(QStringLiteral("function zqThread: Variant; begin while True do Sleep(10); end;"));
    // The condition is true from the beginning, so the stop is seen at the first check of the
    // wait, possibly before a thread has begun its script.
    const rtl::InterruptionScope stopped([] { return true; });
    // The stop does not make Start fail; it shows only in the error text of each thread.
    ASSERT_TRUE(threads.Start());
    for (qint32 i = 0; i < 2; ++i)
        EXPECT_TRUE(threads.GetErrorMessage(i).contains(u"script halted"))
            << threads.GetErrorMessage(i).toStdString();
}

TEST(ScriptThreads, StoredScriptReferences)
{
    // A reference is one slash followed by at least two characters, with no second slash after the
    // first and no line break: "/ab" is one, "/a" is not. Everything else is taken as source text.
    const struct
    {
        const char *text;
        bool stored;
    } cases[] = {{"/Calc", true},   {"/ab", true},         {"/a", false},
                 {"//Calc", false}, {"/Calc\r\nx", false}, {"Calc", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsHarnScript(QString::fromLatin1(c.text)), c.stored) << c.text;
    EXPECT_EQ(TzqScriptManager::GetScriptEngineFromStr(QStringLiteral("basic")), zqSE_Basic);
    // Every word tried here other than "basic" gives zqSE_Delphi, including an empty one and the
    // unknown "VB"; none of them is an error.
    for (const char *word : {"Pascal", "", "VB"})
        EXPECT_EQ(TzqScriptManager::GetScriptEngineFromStr(QString::fromLatin1(word)), zqSE_Delphi) << word;
}

} // namespace
} // namespace zq
