/*
 * Runs a table of small scripts through the engine and compares what each one prints with a fixed
 * text. Two parameterised tests share the table, so every row is used twice. The first passes the
 * source to runScript and compares the returned text. The second compiles the same source, saves
 * the compiled code to a memory buffer and loads it into another engine, without executing it. The
 * table is constant and is the only data the tests share, so rows can run alone or in any order. A
 * new row is picked up by both tests without further wiring.
 */
#include "ScripterTestUtil.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

namespace zq {
namespace {

using test::runScript;

// A row holds bare pointers, which works because they point at string literals that live as long
// as the program. gtest copies the rows when it registers the tests, and the copies share those
// pointers. A row built from temporary strings would leave them dangling before a test body reads
// them.
struct ProgramCase
{
    // Becomes the last part of the gtest name, as in
    // Programs/LanguageTest.PrintsExpectedOutput/Shifts. It must therefore be unique within the
    // table and use only letters, digits and underscores, since gtest rejects other names when it
    // registers the tests.
    const char *name;
    // Either a full program, declarations followed by a block, or bare statements, as in Shifts.
    // The text ends at its first zero character, because fromUtf16 is given no length. The \n
    // inside a source can matter: in ThreeCommentStyles it ends the // comment, and without it the
    // WriteLn('ok') behind it would be part of that comment.
    const char16_t *source;
    // The exact printed text, with lines joined by \n and no \n after the last one, even where the
    // script ends in WriteLn. An error that leaves the script is expected as text too:
    // UncaughtErrorLeavesTheScript raises EListError and expects "error: EListError: list index".
    const char16_t *expected;
};

// Several rows pin edge values. In MulAndModEdges, 3037000500 squared is 9223372037000250000, just
// above the 64-bit maximum of 9223372036854775807, so a float is printed. A remainder takes the
// sign of the left operand: -7 mod 2 gives -1 and 7 mod -2 gives 1. Division truncates towards
// zero, so -7 div 2 is -3. In ForLimitEvaluatedOnce, n starts at 3 and grows in the body, yet the
// loop makes three passes and leaves n at 6; a limit read again on each pass would never be
// reached.
const ProgramCase programCases[] = {
    {"ArithmeticAndPrecedence",
     u"WriteLn(1 + 2 * 3, ' ', (1 + 2) * 3, ' ', 7 div 2, ' ', 7 mod 3, ' ', -7 div 2);", u"7 9 3 1 -3"},
    {"RealDivisionGivesFloat", u"var x: Double; begin x := 7 / 2; WriteLn(x); end.", u"3.5"},
    {"IntegerOverflowWidens", u"var i: Integer; begin i := 2147483647; i := i + 1; WriteLn(i); end.",
     u"2147483648"},
    // whole numbers in variables, so the loop's own arithmetic runs: a 32-bit product or remainder
    // that leaves 32 bits widens to 64, a 64-bit product that leaves 64 bits becomes a float
    {"MulAndModEdges",
     u"var i, j, k: Integer; w: Int64; begin i := 2147483647; j := 2; WriteLn(i * j, ' ', -i * j, ' ', i * "
     u"0.5);\n"
     u"i := -2147483647 - 1; j := -1; WriteLn(i * j, ' ', i mod j, ' ', i mod 3, ' ', -7 mod 2, ' ', 7 mod "
     u"-2);\n"
     u"w := 3037000500; WriteLn(w * w, ' ', w * 2, ' ', w mod 7, ' ', w * j);\n"
     u"k := 0; try WriteLn(5 mod k); except on E: EDivByZero do WriteLn(E.ClassName, ': ', E.Message); end;\n"
     u"w := 0; try WriteLn(5 mod w); except on E: EDivByZero do WriteLn(E.Message); end; end.",
     u"4294967294 -4294967294 1073741823.5\n2147483648 0 -2 -1 1\n"
     u"9.22337203700025E18 6074001000 2 -3037000500\nEDivByZero: Division by zero\nDivision by zero"},
    {"HexAndCharLiterals", u"WriteLn($FF, ' ', Ord(#65), ' ', Length(#13#10), ' ', 'a'#66'c');",
     u"255 65 2 aBc"},
    {"ThreeCommentStyles", u"{ one } (* two *) // three\nWriteLn('ok'); { WriteLn('no'); }", u"ok"},
    {"BooleanOperators",
     u"WriteLn(True and False, ' ', True or False, ' ', not True, ' ', True xor True, ' ', 5 and 3, ' ', 5 "
     u"or 3, ' ', 5 xor 3);",
     u"FALSE TRUE FALSE FALSE 1 7 6"},
    {"Shifts", u"WriteLn(1 shl 10, ' ', 1024 shr 3);", u"1024 128"},
    {"StringsAreOneBased",
     u"var s: string; begin s := 'hello'; WriteLn(s[1], s[5], Length(s)); s[1] := 'j'; WriteLn(s); end.",
     u"ho5\njello"},
    {"StringComparison", u"WriteLn('abc' < 'abd', ' ', 'b' > 'abc', ' ', 'x' = 'x', ' ', 'a' <> 'A');",
     u"TRUE TRUE TRUE TRUE"},
    {"IfElse", u"var i: Integer; begin for i := 1 to 3 do if i = 2 then WriteLn('two') else WriteLn(i); end.",
     u"1\ntwo\n3"},
    {"ForDownto",
     u"var i: Integer; s: string; begin for i := 5 downto 1 do s := s + Chr(48 + i); WriteLn(s); end.",
     u"54321"},
    {"ForLimitEvaluatedOnce",
     u"var i, n: Integer; begin n := 3; for i := 1 to n do n := n + 1; WriteLn(n); end.", u"6"},
    {"ForEmptyRange", u"var i: Integer; begin for i := 3 to 1 do WriteLn('never'); WriteLn('done'); end.",
     u"done"},
    {"WhileBreakContinue",
     u"var i: Integer; begin i := 0; while True do begin Inc(i); if i mod 2 = 0 then Continue; if i > 7 then "
     u"Break; Write(i); end; WriteLn; end.",
     u"1357"},
    {"RepeatUntil", u"var i: Integer; begin i := 10; repeat Dec(i, 3); until i < 0; WriteLn(i); end.", u"-2"},
    {"CaseWithRangesAndElse",
     u"var i: Integer; begin for i := 0 to 6 do case i of 0: Write('z'); 1, 2: Write('s'); 3..5: Write('m'); "
     u"else Write('x'); end; WriteLn; end.",
     u"zssmmmx"},
    {"CaseOnStrings", u"case 'b' of 'a': WriteLn(1); 'b': WriteLn(2); end;", u"2"},
    {"ProceduresWithVarAndConst",
     u"procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
     u"function Twice(const x: Integer): Integer; begin Result := x * 2; end;\n"
     u"var x, y: Integer; begin x := 1; y := 2; Swap(x, y); WriteLn(x, y, Twice(y)); end.",
     u"212"},
    {"FunctionNameAsResult", u"function F: Integer; begin F := 42; end; begin WriteLn(F); end.", u"42"},
    {"ExitWithValueAndRecursion",
     u"function Fact(n: Integer): Integer; begin if n <= 1 then Exit(1); Result := n * Fact(n - 1); end;\n"
     u"begin WriteLn(Fact(10)); end.",
     u"3628800"},
    {"DefaultParameters",
     u"function Add(a: Integer; b: Integer = 10): Integer; begin Result := a + b; end; begin WriteLn(Add(1), "
     u"' ', Add(1, 2)); end.",
     u"11 3"},
    {"ForwardDeclaration",
     u"function IsOdd(n: Integer): Boolean; forward;\n"
     u"function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1); "
     u"end;\n"
     u"function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - "
     u"1); end;\n"
     u"begin WriteLn(IsEven(10), IsOdd(7)); end.",
     u"TRUETRUE"},
    {"DeclarationsAfterRoutines",
     u"procedure P; begin WriteLn(G); end;\nvar G: Integer;\nbegin G := 5; P; end.", u"5"},
    {"NoProgramHeaderNoBlock", u"var a: Integer;\na := 3;\nWriteLn(a * a);", u"9"},
    {"ProgramHeader", u"program Test;\nconst N = 4;\nbegin WriteLn(N * 2); end.", u"8"},
    {"ConstantsAndEnums",
     u"type TColor = (Red, Green, Blue);\nconst Greeting = 'hi' + '!'; Big = 1 shl 20;\nbegin "
     u"WriteLn(Greeting, ' ', Big, ' ', Ord(Blue)); end.",
     u"hi! 1048576 2"},
    {"SetsAndIn",
     u"var c: string; n: Integer; begin c := 'q'; n := 7; WriteLn(c in ['a'..'z'], ' ', n in [1, 3, 5..6], ' "
     u"', 200 in [0..255]); end.",
     u"TRUE FALSE TRUE"},
    {"SetVariables",
     u"var s: set of Byte; begin s := [1, 2]; Include(s, 9); Exclude(s, 1); WriteLn(9 in s, 1 in s, 2 in s); "
     u"s := s + [4]; WriteLn(4 in s); end.",
     u"TRUEFALSETRUE\nTRUE"},
    {"DynamicArrays",
     u"var a: array of Integer; i, s: Integer; begin SetLength(a, 5); for i := 0 to High(a) do a[i] := i * "
     u"i; for i := Low(a) to High(a) do s := s + a[i]; WriteLn(s, ' ', Length(a)); end.",
     u"30 5"},
    {"StaticArraysWithBounds",
     u"var a: array[1..3] of string; i: Integer; begin a[1] := 'x'; a[3] := 'z'; for i := 1 to 3 do "
     u"Write('<', a[i], '>'); WriteLn; end.",
     u"<x><><z>"},
    // an index read from the variable's own register, also where the same variable is written
    {"ElementsIndexedByVariables",
     u"var g: array of Integer;\nprocedure P; var a: array[1..3] of Integer; i: Integer;\n"
     u"begin for i := 1 to 3 do a[i] := i * 10; i := 2; i := a[i] div 10 + 1; a[i] := i; g[i] := a[i] + "
     u"g[i]; Inc(i); Write(a[1], a[2], a[3], g[3], i);\n"
     u"  i := 0; try a[i] := 1; except Write(' low'); end; try i := a[i]; except Write(' low'); end; end;\n"
     u"begin SetLength(g, 4); g[3] := 5; P; WriteLn; end.",
     u"1020384 low low"},
    {"TwoDimensionalArrays",
     u"var m: array[0..2, 0..2] of Integer; i, j: Integer; begin for i := 0 to 2 do for j := 0 to 2 do m[i, "
     u"j] := i * 3 + j; WriteLn(m[2, 1], m[1][2]); end.",
     u"75"},
    // dynamic arrays are shared by assignment (Delphi), SetLength gives its caller its own;
    // static arrays are values
    {"DynamicArraysShareOnAssignmentStaticArraysCopy",
     u"var a, b: array of Integer; s, t: array[1..2] of Integer; begin SetLength(a, 1); a[0] := 1; b := a; "
     u"b[0] := 2; WriteLn(a[0], b[0]);\n"
     u"SetLength(b, 2); b[0] := 3; WriteLn(a[0], b[0], Length(a)); s[1] := 1; t := s; t[1] := 2; "
     u"WriteLn(s[1], "
     u"t[1]); end.",
     u"22\n231\n12"},
    {"VarParameterOnArrayElement",
     u"procedure Bump(var x: Integer); begin x := x + 10; end;\nvar a: array of Integer; begin SetLength(a, "
     u"2); Bump(a[1]); WriteLn(a[1]); end.",
     u"10"},
    {"ForIn", u"var c: string; n: Integer; begin for c in 'abc' do Write(c, '.'); WriteLn; end.", u"a.b.c."},
    {"TryExceptCatchesAndFrees",
     u"var i: Integer; begin try i := 0; i := 10 div i; except on E: EDivByZero do WriteLn('div: ', "
     u"E.Message); end; WriteLn('after'); end.",
     u"div: Division by zero\nafter"},
    {"ExceptOrderAndAncestors",
     u"begin try raise EConvertError.Create('bad'); except on E: EDivByZero do WriteLn('no'); on E: "
     u"Exception do WriteLn(E.ClassName, ':', E.Message); end; end.",
     u"EConvertError:bad"},
    {"BareExceptAndReraise",
     u"begin try try raise Exception.Create('inner'); except WriteLn('caught'); raise; end; except on E: "
     u"Exception do WriteLn('outer ', E.Message); end; end.",
     u"caught\nouter inner"},
    {"TryFinallyRunsOnExitBreakAndError",
     u"procedure P; begin try Exit; finally WriteLn('f1'); end; end;\n"
     u"var i: Integer; begin P; for i := 1 to 3 do try if i = 2 then Break; finally WriteLn('f', i + 1); "
     u"end;\n"
     u"try try raise Exception.Create('x'); finally WriteLn('f4'); end; except WriteLn('handled'); end; end.",
     u"f1\nf2\nf3\nf4\nhandled"},
    {"LeavingHandlersByExitBreakAndNewErrors",
     u"function F: Integer; begin try raise Exception.Create('a'); except Result := 1; Exit; end; Result := "
     u"2; end;\n"
     u"var i: Integer; begin for i := 1 to 3 do try raise Exception.Create('b'); except Break; end;\n"
     u"try try raise EListError.Create('first'); except raise EConvertError.Create('second'); end; except on "
     u"E: Exception do WriteLn(E.ClassName, ' ', E.Message); end;\n"
     u"WriteLn(F, i); end.",
     u"EConvertError second\n11"},
    {"UncaughtErrorLeavesTheScript", u"raise EListError.Create('list index');",
     u"error: EListError: list index"},
    {"ExceptionInCalledRoutineUnwinds",
     u"function F(n: Integer): Integer; begin if n = 0 then raise Exception.Create('deep'); Result := F(n - "
     u"1); end;\n"
     u"begin try F(50); except on E: Exception do WriteLn(E.Message); end; WriteLn('ok'); end.",
     u"deep\nok"},
    {"NilAndAssigned", u"var o: TObject; begin o := nil; WriteLn(Assigned(o), o = nil); o.Free; end.",
     u"FALSETRUE"},
    {"ExceptionWithFormattedMessage",
     u"begin try raise EListError.CreateFmt('index %d of %s', [3, 'list']); except on E: EListError do "
     u"WriteLn(E.Message); end; end.",
     u"index 3 of list"},
    {"UndeclaredVariablesWithoutOptionExplicit",
     u"procedure P; begin k := 0; while k < 3 do k := k + 1; WriteLn(k); end; begin x := 2; P; WriteLn(x); "
     u"end.",
     u"3\n2"},
    {"StringBuildingInPlace",
     u"var s: string; i: Integer; begin for i := 1 to 1000 do s := s + 'ab'; WriteLn(Length(s)); end.",
     u"2000"},
    {"ShortCircuitEvaluation",
     u"function Boom: Boolean; begin raise Exception.Create('evaluated'); end;\nbegin WriteLn(False and "
     u"Boom, True or Boom); end.",
     u"FALSETRUE"},
    {"VariantsMixTextAndNumbers",
     u"var v: Variant; begin v := '12'; v := v + 3; WriteLn(v); v := 'a'; v := v + 'b'; WriteLn(v); end.",
     u"15\nab"},
    {"TypedConstantArrays",
     u"const Names: array[1..3] of string = ('one', 'two', 'three');\nvar Grid: array[0..1, 0..1] of Integer "
     u"= ((1, 2), (3, 4));\n"
     u"procedure P; const Local: array[0..1] of Integer = (10, 20); begin WriteLn(Local[1] + Grid[1, 0]); "
     u"end;\n"
     u"begin WriteLn(Names[2], Length(Names), Grid[1][1]); P; end.",
     u"two34\n23"},
    {"CharacterLoops",
     u"var c: Char; s: string; begin for c := 'a' to 'e' do s := s + c; for c := 'z' downto 'x' do s := s + "
     u"c; WriteLn(s); end.",
     u"abcdezyx"},
    {"StaticArraysOfVariantsStartEmpty",
     u"var a: array[0..2] of Variant; g: array[0..1, 0..1] of Variant; begin a[1] := 'x'; g[1, 1] := 2; "
     u"WriteLn(a[1], VarIsEmpty(a[0]), g[1, 1], VarIsEmpty(g[0, 1])); end.",
     u"xTRUE2TRUE"},
    {"IncAndDecOnPropertiesAndElements",
     u"var L: TStringList; v: Variant; begin L := TStringList.Create; L.Capacity := 5; Inc(L.Capacity, 3); "
     u"v := VarArrayOf([1, 2]); Inc(v[1]); with L do Dec(Capacity); WriteLn(L.Capacity, ' ', v[1]); L.Free; "
     u"end.",
     u"7 3"},
    // A routine's scratch registers may still hold what its caller computed last: whatever it
    // runs, each is written before it is read, so both calls give the same line.
    {"RoutinesIgnoreWhatTheirCallerLeftInRegisters",
     u"procedure Nothing; begin end;\n"
     u"function Work(n: Integer): string; var i: Integer; L: TStringList;\n"
     u"begin for i := 1 to n do case i of 1: Result := Result + 'a'; 2..3: Result := Result + 'b'; else "
     u"Result := Result + 'c'; end;\n"
     u"  try Result := Result + '-t'; finally Result := Result + '-f'; end;\n"
     u"  try Result := Result + IntToStr(n div (n - 3)); except on E: EDivByZero do Result := Result + '-e'; "
     u"end;\n"
     u"  try Result := Result + '-x'; except Result := Result + '-never'; end;\n"
     u"  if (n in [1..4]) and not (n in [7, 9]) then Result := Result + '-in';\n"
     u"  L := TStringList.Create; try with L do begin Add('q'); Result := Result + IntToStr(Count); end; "
     u"finally L.Free; end;\n"
     u"  Nothing; Result := Result + '.'; end;\n"
     u"function Early(n: Integer): string;\n"
     u"begin Result := 'e'; try if n > 0 then Exit; Result := 'no'; finally Result := Result + 'f'; end; "
     u"end;\n"
     u"var s: string;\n"
     u"begin WriteLn(Work(3), Early(1));\n"
     u"  s := 'p' + ('q' + ('r' + ('s' + ('t' + ('u' + ('v' + ('w' + IntToStr(Length('xyz')))))))));\n"
     u"  WriteLn(Work(3), Early(1), ' ', s); end.",
     u"abb-t-f-e-x-in1.ef\nabb-t-f-e-x-in1.ef pqrstuvw3"},
    {"NestedBlocksAndEmptyStatements", u"begin ; begin ; end; if True then ; WriteLn('x');; end.", u"x"},
};

// Empty because a case needs no common set-up. The class exists to carry the ProgramCase parameter
// and to give both tests one suite name, so a single instantiation covers them.
class LanguageTest : public ::testing::TestWithParam<ProgramCase>
{
};

// The longer rows are easiest to check by tracing them. In ElementsIndexedByVariables, a becomes
// 10, 20, 30; with i = 2, a[i] div 10 + 1 sets i to 3, a[3] becomes 3, g[3] becomes 3 + 5 = 8 and
// Inc makes i 4, so Write gives 10, 20, 3, 8, 4 as "1020384". Index 0 then lies below the bounds
// 1..3, and both the write and the read must raise, giving " low" twice.
TEST_P(LanguageTest, PrintsExpectedOutput)
{
    // The reference stays valid for the whole body, because gtest keeps the parameter alive while
    // its test runs.
    const ProgramCase &c = GetParam();
    // Both sides become UTF-8 std::string so that gtest can print them as readable text when they
    // differ. The comparison is exact, including letter case, spaces and line breaks. A source
    // that fails to compile also ends here as a mismatch, since runScript returns compile errors
    // as text.
    EXPECT_EQ(runScript(QString::fromUtf16(c.source)).toStdString(),
              QString::fromUtf16(c.expected).toStdString());
}

// What the compiler writes always passes the checks stored code meets on load.
TEST_P(LanguageTest, CompiledCodePassesTheLoadChecks)
{
    // This engine only compiles and saves. Execute is not called, so a row that ends in a runtime
    // error, such as UncaughtErrorLeavesTheScript, is still checked for loading.
    scripter::Engine engine;
    engine.SetSourceCode(QString::fromUtf16(GetParam().source));
    // Compiling is kept apart from saving so that only a compile error leads to the skip. An
    // EScriptError thrown later, while saving, would leave the test body and fail the test.
    try {
        engine.Compile();
    } catch (const scripter::EScriptError &) {
        // Without compiled code there is nothing to load. The skip hides no failure of the row,
        // because PrintsExpectedOutput compares the compile error with the expected text.
        // GTEST_SKIP also returns from the test, so the save below is not reached.
        GTEST_SKIP() << "the program does not compile";
    }
    QBuffer stored;
    // Opened for both directions because the same buffer is written by the save and read by the
    // load, with no reopening in between. It uses its own internal byte array, so nothing touches
    // the disk.
    stored.open(QIODevice::ReadWrite);
    engine.MainScript().SaveCodeToStream(stored);
    // A second engine that has seen no source, so the load has to work from the stored bytes
    // alone. Loading back into the first engine could let its compiled state hide something the
    // stream lacks.
    scripter::Engine loader;
    // Saving leaves the position at the end of the written bytes. Without going back to the start,
    // the loader would find no data.
    stored.seek(0);
    // LoadCodeFromStream reports refused code by throwing, so returning normally is the whole
    // check. It shows that the load checks accept the code, not that the loaded code prints the
    // same text; the first test covers output only for code compiled in place.
    EXPECT_NO_THROW(loader.MainScript().LoadCodeFromStream(stored));
}

// Instantiates both TEST_P bodies for each row. The lambda replaces gtest's default numeric suffix
// with the row's name, so a failure names its program and a filter can select one row, and
// reordering the table leaves test names unchanged.
INSTANTIATE_TEST_SUITE_P(Programs, LanguageTest, ::testing::ValuesIn(programCases),
                         [](const ::testing::TestParamInfo<ProgramCase> &info) { return info.param.name; });

} // namespace
} // namespace zq
