// Programs that must print alike in this engine and in Free Pascal's Delphi mode,
// the dialect's oracle: integers, reals (through FloatToStr and Format), strings,
// control flow and exceptions.

#include "ScripterTestUtil.h"
#include "support/TempDir.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

namespace zq {
namespace {

struct FpcCase
{
    const char *name;
    const char16_t *body; // after "uses SysUtils;"
};

const FpcCase fpcCases[] = {
    {"IntegerArithmetic",
     u"var a, b: Integer;\nbegin\n  a := -17; b := 5;\n"
     u"  WriteLn(a div b, ' ', a mod b, ' ', -a div b, ' ', a * b + 3, ' ', (a + b) * 2);\n"
     u"  WriteLn(12 and 10, ' ', 12 or 3, ' ', 12 xor 5, ' ', 1 shl 12, ' ', 4096 shr 5);\n"
     u"  WriteLn(Abs(a), ' ', Sqr(7), ' ', Odd(a), ' ', 100000 * 1000 div 7);\nend."},
    {"RealsThroughText",
     u"var x: Double;\nbegin\n  x := 7 / 2; WriteLn(FloatToStr(x));\n  WriteLn(FloatToStr(1 / 3));\n"
     u"  WriteLn(FloatToStr(2.5 * 4 - 0.125));\n  WriteLn(Round(2.5), ' ', Round(3.5), ' ', Round(-2.5), ' "
     u"', Trunc(-2.7));\n"
     u"  WriteLn(Format('%d|%5d|%-4d|%s|%.3f|%8.2f|%x', [42, 7, 3, 'abc', 3.14159, -2.5, 255]));\n"
     u"  WriteLn(FloatToStr(Int(7.9)), ' ', FloatToStr(Frac(7.25)), ' ', FloatToStr(Sqrt(2) * "
     u"Sqrt(2)));\nend."},
    {"Strings", u"var s, t: string; i: Integer;\nbegin\n  s := '  Hello, World  ';\n  t := Trim(s);\n"
                u"  WriteLn(Length(s), ' ', Length(t), ' ', UpperCase(t), ' ', LowerCase(t));\n"
                u"  WriteLn(Copy(t, 8, 5), ' ', Pos('World', t), ' ', Pos('x', t));\n"
                u"  Delete(t, 1, 7); Insert('Big ', t, 1); WriteLn(t);\n"
                u"  t := StringReplace('a-b-c', '-', '+', [rfReplaceAll]); WriteLn(t);\n"
                u"  s := ''; for i := 1 to 5 do s := s + IntToStr(i * i) + ';'; WriteLn(s);\n"
                u"  WriteLn(StrToInt('123') + 1, ' ', IntToStr(-45), ' ', Ord('A'), ' ', Chr(66), #67, ' ', "
                u"s[2], s[Length(s)]);\n"
                u"  WriteLn('abc' < 'abd', ' ', 'Z' < 'a', ' ', CompareText('abc', 'ABC'), ' ', "
                u"QuotedStr('it''s'));\nend."},
    {"ControlFlow",
     u"var i, j, n: Integer; s: string;\nbegin\n  n := 0;\n"
     u"  for i := 1 to 10 do begin\n    if i mod 3 = 0 then Continue;\n    for j := i downto 1 do begin\n"
     u"      if j < i - 2 then Break;\n      n := n + j;\n    end;\n    if n > 60 then Break;\n  end;\n  "
     u"WriteLn(i, ' ', n);\n"
     u"  i := 0; while i < 100 do i := i * 2 + 1; WriteLn(i);\n"
     u"  repeat i := i - 40 until i < 0; WriteLn(i);\n"
     u"  s := '';\n  for i := 0 to 12 do\n    case i of\n      0: s := s + 'z';\n      1, 3, 5: s := s + "
     u"'o';\n"
     u"      6..9: s := s + 'm';\n    else\n      s := s + '.';\n    end;\n  WriteLn(s);\nend."},
    {"RoutinesAndRecursion",
     u"function Ack(m, n: Integer): Integer;\nbegin\n  if m = 0 then Result := n + 1\n"
     u"  else if n = 0 then Result := Ack(m - 1, 1)\n  else Result := Ack(m - 1, Ack(m, n - 1));\nend;\n"
     u"procedure Order(var a, b: Integer);\nvar t: Integer;\nbegin\n  if a > b then begin t := a; a := b; b "
     u":= t; end;\nend;\n"
     u"function Power2(e: Integer; base: Integer = 2): Integer;\nbegin\n  Result := 1;\n"
     u"  while e > 0 do begin Result := Result * base; Dec(e); end;\nend;\n"
     u"function FirstOdd(n: Integer): Integer;\nbegin\n  for Result := 1 to n do if Odd(Result * 3) then "
     u"Exit;\n"
     u"  Result := -1;\nend;\n"
     u"var x, y: Integer;\nbegin\n  WriteLn(Ack(2, 3), ' ', Power2(10), ' ', Power2(3, 5));\n"
     u"  x := 9; y := 4; Order(x, y); WriteLn(x, ' ', y);\n  WriteLn(FirstOdd(5));\nend."},
    {"Exceptions",
     u"procedure Check(n: Integer);\nbegin\n  if n < 0 then raise EConvertError.Create('negative ' + "
     u"IntToStr(n));\nend;\n"
     u"function Safe(a, b: Integer): string;\nbegin\n  try\n    Result := IntToStr(a div b);\n  except\n"
     u"    on E: EDivByZero do Result := 'div0';\n  end;\nend;\n"
     u"var log: string;\nbegin\n  WriteLn(Safe(10, 3), ' ', Safe(1, 0));\n"
     u"  try\n    try\n      Check(-2);\n    finally\n      log := log + 'finally ';\n    end;\n  except\n"
     u"    on E: EConvertError do log := log + E.ClassName + ':' + E.Message;\n  end;\n  WriteLn(log);\n"
     u"  try\n    try raise Exception.Create('inner'); except on E: Exception do begin log := 'caught ' + "
     u"E.Message; raise; end; end;\n"
     u"  except\n    on E: Exception do WriteLn(log, ' then ', E.Message);\n  end;\n"
     u"  try\n    Check(5); WriteLn('no error');\n  except\n    WriteLn('unexpected');\n  end;\nend."},
    {"SetsAndArrays",
     u"var a: array of Integer; m: array[1..3, 1..3] of Integer; i, j, sum: Integer; c: Char; vowels, text: "
     u"string;\nbegin\n"
     u"  SetLength(a, 10);\n  for i := 0 to High(a) do a[i] := i * i;\n  sum := 0;\n  for i := Low(a) to "
     u"High(a) do sum := sum + a[i];\n"
     u"  WriteLn(Length(a), ' ', sum);\n"
     u"  for i := 1 to 3 do for j := 1 to 3 do m[i, j] := i * 10 + j;\n  WriteLn(m[2, 3], ' ', m[3][1]);\n"
     u"  vowels := ''; text := 'programming language';\n  for i := 1 to Length(text) do begin\n    c := "
     u"text[i];\n"
     u"    if c in ['a', 'e', 'i', 'o', 'u'] then vowels := vowels + c;\n  end;\n  WriteLn(vowels, ' ', 7 in "
     u"[1..5, 7], ' ', 6 in [1..5, 7]);\nend."},
};

QString fpcProgram(const FpcCase &c)
{
    return QStringLiteral("program T;\n{$mode delphi}\nuses SysUtils;\n") + QString::fromUtf16(c.body);
}

QString runFpc(const test::TempDir &dir, const QString &name, const QString &source, QString &error)
{
    const QString file = dir.write(name + QStringLiteral(".pas"), source.toUtf8());
    QProcess compile;
    compile.setWorkingDirectory(dir.path());
    compile.start(QStringLiteral("fpc"), {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"),
                                          QStringLiteral("-FE") + dir.path(), file});
    compile.waitForFinished(120000);
    if (compile.exitCode() != 0) {
        error = QString::fromLocal8Bit(compile.readAllStandardOutput() + compile.readAllStandardError());
        return {};
    }
    QProcess run;
    run.start(dir.file(name), {});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput())
        .trimmed()
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

class FreePascalOracle : public ::testing::TestWithParam<FpcCase>
{
};

TEST_P(FreePascalOracle, PrintsWhatFreePascalPrints)
{
    const bool haveFpc = !QStandardPaths::findExecutable(QStringLiteral("fpc")).isEmpty();
    ZQ_REQUIRE_PEER(haveFpc, "fpc (package fp-compiler)");
    const FpcCase &c = GetParam();
    const QString source = fpcProgram(c);
    test::TempDir dir;
    QString error;
    const QString expected = runFpc(dir, QString::fromLatin1(c.name).toLower(), source, error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(test::runScript(source).toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Programs, FreePascalOracle, ::testing::ValuesIn(fpcCases),
                         [](const ::testing::TestParamInfo<FpcCase> &info) { return info.param.name; });

} // namespace
} // namespace zq
