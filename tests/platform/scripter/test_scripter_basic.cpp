/*
 * Tests the Basic dialect of the script engine by running small programs and comparing what they
 * write. One table of programs feeds two parameterized tests: the first runs the source directly,
 * the second compiles it, stores the code, loads it into another engine and runs it there. The
 * remaining tests cover compile errors with their lines, engine options, and calls between Basic
 * and Pascal units and from the host.
 */
#include "ScripterTestUtil.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

namespace zq {
namespace {

using scripter::Language;
using test::runScript;

// One program and its complete output, with lines joined by a line feed and no final one. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BasicCase
{
    const char *name;
    const char16_t *source;
    const char16_t *expected;
};

// Several programs settle a rule by their output. And and Xor work bitwise on integers: 5 And 3 is
// 1, 5 Xor 3 is 6. A For variable ends one step past the limit: 1 To 10 Step 4 visits 1, 5, 9 and
// leaves 13. Dim a(3) has the elements 0 to 3, so Length is 4. Parameters are passed by value
// unless ByRef, so Bump leaves x alone. DoLoopForms writes n after each loop: 3, 0, 6, 3, 8.
const BasicCase basicCases[] = {
    {"ArithmeticAndPrecedence",
     u"WriteLn(1 + 2 * 3, \" \", (1 + 2) * 3, \" \", 7 \\ 2, \" \", 7 Mod 3, \" \", 7 / 2, \" \", -2 * 3)",
     u"7 9 3 1 3.5 -6"},
    {"ComparisonsBindTighterThanLogic",
     u"Dim a, b\na = 3: b = 5\nWriteLn(a < b And b < 10, \" \", Not a = b, \" \", a = 3 Or b = 3, \" \", 5 "
     u"And 3, "
     u"\" \", 5 Xor 3)",
     u"TRUE TRUE TRUE 1 6"},
    {"ConcatenationCommentsAndContinuation",
     u"' a comment\nREM another one\nDim s As String\ns = \"say \"\"hi\"\"\" & _\n    \" \" & 42 ' trailing\n"
     u"WriteLn(s)\nWriteLn(&HFF, \" \", &h10)",
     u"say \"hi\" 42\n255 16"},
    {"IfElseIfElseAndSingleLineIf",
     u"Dim i\nFor i = 1 To 4\n  If i = 1 Then\n    Write(\"one \")\n  ElseIf i = 2 Then\n    Write(\"two "
     u"\")\n"
     u"  Else\n    If i = 3 Then Write(\"three \") Else Write(\"many \")\n  End If\nNext\nWriteLn",
     u"one two three many "},
    {"SingleLineIfWithSeveralStatements",
     u"Dim x\nIf True Then x = 1: x = x + 1 Else x = 10\nWriteLn(x)\nIf False Then x = 5\nWriteLn(x)",
     u"2\n2"},
    {"ForWithSteps",
     u"Dim i, s\nFor i = 10 To 1 Step -3: s = s & i & \" \": Next i\nFor i = 1 To 10 Step 4\n  s = s & "
     u"i\nNext\n"
     u"WriteLn(s, \" \", i)\nFor i = 0 To 1 Step 0.25\n  Write(i, \";\")\nNext\nWriteLn\n"
     u"For i = 3 To 1\n  WriteLn(\"never\")\nNext\nWriteLn(\"done\")",
     u"10 7 4 1 159 13\n0;0.25;0.5;0.75;1;\ndone"},
    {"DoLoopForms",
     u"Dim n\nn = 0\nDo While n < 3\n  n = n + 1\nLoop\nWrite(n)\nDo Until n = 0\n  n = n - "
     u"1\nLoop\nWrite(n)\n"
     u"Do\n  n = n + 2\nLoop While n < 5\nWrite(n)\nDo\n  n = n - 1\nLoop Until n < 4\nWrite(n)\n"
     u"Do\n  n = n + 1\n  If n > 7 Then Exit Do\nLoop\nWriteLn(n)",
     u"30638"},
    {"WhileWendAndExitFor",
     u"Dim i, j\ni = 0\nWhile i < 5\n  i = i + 1\n  If i = 4 Then Exit While\nWend\nFor j = 1 To 100\n"
     u"  If j * j > 50 Then Exit For\nNext\nWriteLn(i, \" \", j)",
     u"4 8"},
    {"SelectCase",
     u"Dim i\nFor i = 0 To 6\n  Select Case i\n    Case 0\n      Write(\"z\")\n    Case 1, 2\n      "
     u"Write(\"s\")\n"
     u"    Case 3 To 5\n      Write(\"m\")\n    Case Else\n      Write(\"x\")\n  End Select\nNext\n"
     u"Select Case \"b\"\n  Case \"a\": WriteLn(1)\n  Case \"b\": WriteLn(2)\nEnd Select",
     u"zssmmmx2"},
    {"SubsAndFunctions",
     u"Sub Swap(ByRef a, ByRef b)\n  Dim t\n  t = a: a = b: b = t\nEnd Sub\n"
     u"Sub Bump(x)\n  x = x + 1\nEnd Sub\n"
     u"Function Fib(n As Integer) As Integer\n  If n < 2 Then\n    Fib = n\n    Exit Function\n  End If\n"
     u"  Fib = Fib(n - 1) + Fib(n - 2)\nEnd Function\n"
     u"Function Greet(Name, Optional_ = \"!\")\n  Greet = \"Hello, \" & Name & Optional_\nEnd Function\n"
     u"Dim x, y\nx = 1: y = 2\nSwap x, y\nBump x\nWriteLn(x, y, \" \", Fib(15))\nCall Swap(x, y)\n"
     u"WriteLn(x, y)\nWriteLn(Greet(\"Ann\"), Greet(\"Bob\", \"?\"))",
     u"21 610\n12\nHello, Ann!Hello, Bob?"},
    {"ArraysWithParentheses",
     u"Dim a(3) As Integer, g(1, 2), d()\nDim i\nFor i = 0 To 3\n  a(i) = i * i\nNext\ng(1, 2) = \"x\"\n"
     u"SetLength(d, 2)\nd(1) = a(3) + 1\nWriteLn(a(3), Length(a), g(1, 2), d(1), High(d))",
     u"94x101"},
    {"DimWithInitialValuesWhereItStands",
     u"Dim n As Integer = 5\nSub Show\n  Dim k As Integer = n * 2\n  WriteLn(k)\nEnd Sub\nn = 7\nShow\n"
     u"Const Limit = 3, Name = \"c\"\nWriteLn(Limit, Name)",
     u"14\n3c"},
    {"ObjectsAndNothing",
     u"Dim sl\nSet sl = TStringList.Create\nsl.Add \"b\"\nsl.Add(\"a\")\nsl.Sorted = True\n"
     u"WriteLn(sl.Strings(0), sl(1), sl.Count)\nsl.Sorted = False\nsl.Strings(0) = \"c\"\nsl(1) = \"d\"\n"
     u"WriteLn(sl.CommaText = \"c,d\")\nsl.Free\nsl = Nothing\nIf sl Is Nothing Then WriteLn(\"gone\")",
     u"ab2\nTRUE\ngone"},
    {"TryExceptFinallyAndRaise",
     u"Try\n  Try\n    Raise Exception.Create(\"boom\")\n  Finally\n    WriteLn(\"cleanup\")\n  End "
     u"Try\nExcept\n"
     u"  WriteLn(\"caught\")\nEnd Try\nTry\n  WriteLn(StrToInt(\"x\"))\nExcept\n  WriteLn(\"bad "
     u"number\")\nEnd Try",
     u"cleanup\ncaught\nbad number"},
    {"UncaughtErrorKeepsItsClass", u"Dim a\na = 1\nRaise EConvertError.Create(\"no way\")",
     u"error: EConvertError: no way"},
    // Basic has no sets: a flag is passed as itself
    {"StringReplaceFlags",
     u"WriteLn(StringReplace(\"aAaA\", \"a\", \"x\", rfReplaceAll), \" \", StringReplace(\"aAaA\", \"a\", "
     u"\"x\", rfIgnoreCase), \" \", StringReplace(\"aAaA\", \"a\", \"x\", 0 + rfIgnoreCase))",
     u"xAxA xAaA xAaA"},
    {"CaseOfKeywordsAndNamesDoesNotMatter",
     u"dim X as integer\nfor x = 1 to 2: WRITE(X): NEXT\nif x = 3 then writeln(\"!\")", u"12!"},
};

// Adds nothing to the fixture; it only gives both tests below the same parameter type.
class BasicProgramTest : public ::testing::TestWithParam<BasicCase>
{
};

TEST_P(BasicProgramTest, PrintsExpectedOutput)
{
    const BasicCase &c = GetParam();
    // An error that leaves the script becomes part of the returned text, so programs meant to fail
    // are compared in the same way. Both sides are turned into std::string so that a mismatch
    // prints readably.
    EXPECT_EQ(runScript(QString::fromUtf16(c.source), Language::Basic).toStdString(),
              QString::fromUtf16(c.expected).toStdString());
}

// Basic code is stored and loaded as Pascal code is, and runs alike after loading.
TEST_P(BasicProgramTest, StoredCodeLoadsAndRunsAlike)
{
    scripter::Engine engine;
    engine.MainScript().SetScriptLanguage(Language::Basic);
    engine.SetSourceCode(QString::fromUtf16(GetParam().source));
    try {
        // Compiles without running, so the program's output can come only from the loaded copy.
        engine.Compile();
    } catch (const scripter::EScriptError &) {
        // Skipping hides nothing: the direct run above compares such a program's error text with
        // the expected output.
        GTEST_SKIP() << "the program does not compile";
    }
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    engine.MainScript().SaveCodeToStream(stored);
    // This engine is given neither a source nor a language, so whatever it runs must come from the
    // stream.
    scripter::Engine loader;
    // Writing left the position at the end of the buffer, where a read would find nothing.
    stored.seek(0);
    ASSERT_NO_THROW(loader.MainScript().LoadCodeFromStream(stored));
    // The language is part of the stored code: it was set on the first engine only.
    EXPECT_EQ(loader.MainScript().ScriptLanguage(), Language::Basic);
    QStringList out;
    loader.SetOutput([&out](const QString &line) { out << line; });
    try {
        loader.Execute();
    } catch (const scripter::EScriptError &e) {
        // Same form as runScript() gives for a runtime error, so the expected texts of the table
        // fit here too.
        out << QStringLiteral("error: ") + e.ErrorClassName + QStringLiteral(": ") + e.Message;
    }
    EXPECT_EQ(out.join(u'\n').toStdString(), QString::fromUtf16(GetParam().expected).toStdString());
}

// Creates both tests for each row of the table, named after the row instead of numbered.
INSTANTIATE_TEST_SUITE_P(Programs, BasicProgramTest, ::testing::ValuesIn(basicCases),
                         [](const ::testing::TestParamInfo<BasicCase> &info) { return info.param.name; });

// Each source must fail to compile with exactly this message at this line. The line is where the
// problem is noticed, which can be after the statement that caused it.
TEST(BasicDialect, CompileErrorsNameTheLineAndWhatWasExpected)
{
    struct Bad
    {
        const char16_t *source;
        int line;
        const char *message;
    };
    const Bad cases[] = {
        {u"Dim i\nIf i = 1 Then\n  i = 2\n", 4, "'End If' expected but end of file found"},
        {u"Dim i, j\nFor i = 1 To 2\nNext j", 3, "'Next i' expected but 'j' found"},
        {u"Sub P\n  Exit For\nEnd Sub", 2, "'Exit For' outside a For loop"},
        {u"Dim i\nFor i = 1 To 2\n  Do\n    Exit For\n  Loop\nNext", 4, "'Exit For' outside a For loop"},
        {u"Sub P\n  Exit Function\nEnd Sub", 2, "'Exit Function' outside a Function"},
        {u"Do While True\n  WriteLn(1)\nLoop Until False", 3, "a loop condition at both ends"},
        {u"WriteLn(\"open)", 1, "unterminated string"},
        {u"Select Case 1\n  Case Is > 0\nEnd Select", 2, "Case Is is not supported: use ranges or If"},
        {u"Sub P\n  Sub Q\n  End Sub\nEnd Sub", 2, "a routine cannot be declared inside a block"},
        {u"x = 1 +\n2", 1, "expression expected but end of line found"},
    };
    for (const Bad &b : cases) {
        // A new engine for each source, so a failed compile leaves no state for the next.
        scripter::Engine engine;
        engine.MainScript().SetScriptLanguage(Language::Basic);
        engine.SetSourceCode(QString::fromUtf16(b.source));
        try {
            engine.Compile();
            // Reached only if Compile() returned without raising.
            ADD_FAILURE() << "compiled: " << QString::fromUtf16(b.source).toStdString();
        } catch (const scripter::EScriptError &e) {
            EXPECT_EQ(e.ErrorKind, scripter::EScriptError::Compile);
            EXPECT_EQ(e.Line, b.line) << e.Text().toStdString();
            EXPECT_EQ(e.Message.toStdString(), b.message);
        }
    }
}

// Uses one engine for two scripts, changing its options in between. runScript() sets the language,
// source and output handler anew on each call, while the options stay as set here.
TEST(BasicDialect, OptionsApplyAsInPascal)
{
    scripter::Engine engine;
    engine.SetOptionExplicit(true);
    // The declared a passes; the assignment to the undeclared b is what stops the compile.
    EXPECT_EQ(runScript(engine, QStringLiteral("Dim a\na = 1\nb = 2"), Language::Basic).toStdString(),
              "error: compile: undeclared identifier: 'b'");
    // Switched off again so that the second script depends on the Boolean setting alone.
    engine.SetOptionExplicit(false);
    // With short evaluation, False decides the And before Touch is called. Its "touched" line must
    // therefore be missing, leaving only "end".
    engine.SetShortBooleanEval(true);
    EXPECT_EQ(
        runScript(engine,
                  QStringLiteral("Function Touch()\n  WriteLn(\"touched\")\n  Touch = True\nEnd Function\n"
                                 "If False And Touch() Then WriteLn(\"no\")\nWriteLn(\"end\")"),
                  Language::Basic)
            .toStdString(),
        "end");
}

// A Pascal main script calls a Basic unit, which calls a Pascal unit back; the host calls
// Basic routines by name.
TEST(BasicDialect, PascalAndBasicUnitsCallEachOther)
{
    scripter::Engine engine;
    // The name given here is the one that the uses clauses of the other scripts refer to.
    engine.AddScript(Language::Pascal, QStringLiteral("PasTools"))
        .SetSourceCode(QStringLiteral("unit PasTools;\ninterface\nfunction Twice(X: Integer): Integer;\n"
                                      "implementation\nfunction Twice(X: Integer): Integer;\nbegin\n"
                                      "  Result := X * 2;\nend;\nend."));
    // Calls belongs to the unit and not to a routine, so it keeps its value between calls and the
    // Pascal main script can read it.
    engine.AddScript(Language::Basic, QStringLiteral("BasTools"))
        .SetSourceCode(QStringLiteral("Uses PasTools\nDim Calls As Integer\n"
                                      "Function Quadruple(X)\n  Calls = Calls + 1\n"
                                      "  Quadruple = Twice(Twice(X))\nEnd Function\n"
                                      "Sub Describe(ByRef Text, N)\n  Text = \"n=\" & N\nEnd Sub\n"));
    QStringList out;
    engine.SetOutput([&out](const QString &line) { out << line; });
    engine.SetSourceCode(
        QStringLiteral("uses BasTools;\nvar s: string;\nbegin\n  Describe(s, Quadruple(5));\n"
                       "  WriteLn(s, ' ', Quadruple(1), ' ', Calls);\nend."));
    engine.Execute();
    // Quadruple(5) is Twice(Twice(5)) = 20, which Describe writes into s through its ByRef
    // parameter. Quadruple(1) gives 4 and is the second call, so Calls reads 2 when it is
    // evaluated after it.
    EXPECT_EQ(out.join(u'\n').toStdString(), "n=20 4 2");

    // This script has only routines and no main statements; the host calls them without running
    // Execute() first.
    scripter::Engine basicMain;
    basicMain.MainScript().SetScriptLanguage(Language::Basic);
    basicMain.SetSourceCode(QStringLiteral(
        "Function Add(a, b)\n  Add = a + b\nEnd Function\nSub Fill(ByRef x)\n  x = \"filled\"\nEnd Sub"));
    // Declared as Add and found as "add": routine names ignore case for the host too.
    EXPECT_TRUE(basicMain.RoutineExists(QStringLiteral("add")));
    EXPECT_EQ(basicMain.ExecuteSubroutine(QStringLiteral("Add"), {2, 40}).toInteger(), 42);
    // The list belongs to the caller and starts with one empty value, which the ByRef parameter of
    // Fill overwrites.
    QList<rtl::Variant> args{rtl::Variant()};
    basicMain.ExecuteSubroutineByRef(QStringLiteral("Fill"), args);
    EXPECT_EQ(args[0].toString().toStdString(), "filled");
}

} // namespace
} // namespace zq
