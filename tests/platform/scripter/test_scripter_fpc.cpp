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

// One row of the case table. Both members point at string literals, which live as long as the
// program, so GoogleTest can copy rows by value into its parameter list without anyone owning or
// freeing the text.
struct FpcCase
{
    // Serves as the suffix of the GoogleTest name and, lower-cased behind "case_", as the stem of
    // the Pascal source and its executable: "Strings" becomes case_strings.pas. GoogleTest accepts
    // only unique parameter names made of letters, digits and underscores, and fromLatin1 reads
    // the bytes, so keep to plain ASCII letters and digits.
    const char *name;
    // Starts right behind the uses clause that fpcProgram supplies, so it may open with type,
    // const, var or a routine but must not bring a program line or uses clause of its own, and it
    // has to close with "end.". The u prefix stores the text as UTF-16 code units, which keeps
    // letters such as the one in 'straße' intact, and the literal's terminating zero marks where
    // the conversion stops.
    const char16_t *body; // after "uses SysUtils, Variants, Classes, DateUtils, StrUtils;"
};

// No row holds an expected output, because Free Pascal supplies it when the test runs; a new row
// becomes a test with no further registration. Programs must print the same on each run, so they
// use fixed dates and no input. To check one by hand, take ControlFlow: i = 1, 2, 4, 5, 7, 8 add
// 1, 3, 9, 12, 18, 21 to n, with multiples of 3 skipped and the inner loop left after three
// values. At i = 8 the sum 64 passes 60, so the first line is "8 64".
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
    {"EdgesOfTextAndNumberRoutines", u"type TDay = (Mon, Tue, Wed);\nvar s: string;\nbegin\n"
                                     u"  WriteLn(Copy('abc', 0, 2), '|', Copy('abc', 5, 1), '|', Copy('abc', "
                                     u"2, 100), '|', Copy('abc', 3, -1), '|');\n"
                                     u"  WriteLn(Pos('', 'abc'), ' ', Pos('c', 'abcabc'), ' ', StrToInt(' "
                                     u"12'), ' ', StrToIntDef('$1F', 0), ' ', StrToIntDef('1e3', -1));\n"
                                     u"  WriteLn(High(Integer), ' ', Low(Integer), ' ', High(Byte), ' ', "
                                     u"Ord(High(TDay)), ' ', Ord(Low(Char)));\n"
                                     u"  WriteLn(UpperCase('straße'), ' ', LowerCase('ÄBC'), ' ', Trim(#9' x "
                                     u"'#13#10), '|', IntToHex(-1, 4));\n"
                                     u"  s := 'x'; s := s + s + s; WriteLn(s, ' ', Length(s), ' ', s = "
                                     u"'xxx', ' ', CompareStr('a', 'B') > 0);\n"
                                     u"  WriteLn(7 div -2, ' ', -7 mod 2, ' ', Trunc(2.99), ' ', "
                                     u"Round(-0.5), ' ', Round(1.5), ' ', Odd(-3));\nend."},
    {"NestedExceptionsAndFinallyOrder",
     u"var log: string;\nprocedure Step(const s: string); begin log := log + s; end;\n"
     u"function Work(n: Integer): Integer;\nbegin\n  Result := 0;\n  try\n    Step('a');\n    try\n      if "
     u"n > 0 then Exit(n);\n"
     u"      Step('b');\n      raise EAbort.Create('stop');\n    finally\n      Step('c');\n    end;\n  "
     u"except\n"
     u"    on E: EAbort do begin Step('d'); Result := -1; end;\n  end;\n  Step('e');\nend;\n"
     u"begin\n  WriteLn(Work(5), ' ', log);\n  log := '';\n  WriteLn(Work(0), ' ', log);\nend."},
    {"Variants",
     u"var v, w: Variant; i: Integer;\nbegin\n"
     u"  v := '12'; w := v + 3; WriteLn(VarToStr(w), ' ', VarType(w));\n"
     u"  v := 5; w := v / 2; WriteLn(VarToStr(w));\n  v := 'ab'; w := v + 'cd'; WriteLn(VarToStr(w));\n"
     u"  v := Null; WriteLn(VarIsNull(v + 1), ' ', VarIsNull(v), ' ', VarToStr(v) = '');\n"
     u"  v := True; WriteLn(VarToStr(v), ' ', VarType(v));\n"
     u"  v := 2147483647; w := v + 1; WriteLn(VarToStr(w), ' ', VarType(w));\n"
     u"  v := 7; i := v; WriteLn(i * 2);\n  v := '3.5'; WriteLn(VarToStr(v * 2));\n"
     u"  v := 10; WriteLn(v > 9, ' ', v = '10', ' ', VarToStr(v div 3), ' ', VarToStr(v mod 3));\nend."},
    // a tokenizer: enumerations, sets of characters, case over character ranges, var
    // parameters, variant arrays growing and shrinking
    {"Tokenizer",
     u"type\n"
     u"  TTokenKind = (tkNumber, tkWord, tkSymbol, tkEnd);\n"
     u"\n"
     u"var\n"
     u"  Src: string;\n"
     u"  Pos0: Integer;\n"
     u"\n"
     u"function NextToken(var Kind: TTokenKind): string;\n"
     u"var\n"
     u"  c: Char;\n"
     u"begin\n"
     u"  Result := '';\n"
     u"  while (Pos0 <= Length(Src)) and (Src[Pos0] = ' ') do\n"
     u"    Inc(Pos0);\n"
     u"  if Pos0 > Length(Src) then\n"
     u"  begin\n"
     u"    Kind := tkEnd;\n"
     u"    Exit;\n"
     u"  end;\n"
     u"  c := Src[Pos0];\n"
     u"  case c of\n"
     u"    '0'..'9':\n"
     u"      begin\n"
     u"        Kind := tkNumber;\n"
     u"        while (Pos0 <= Length(Src)) and (Src[Pos0] in ['0'..'9']) do\n"
     u"        begin\n"
     u"          Result := Result + Src[Pos0];\n"
     u"          Inc(Pos0);\n"
     u"        end;\n"
     u"      end;\n"
     u"    'a'..'z', 'A'..'Z', '_':\n"
     u"      begin\n"
     u"        Kind := tkWord;\n"
     u"        while (Pos0 <= Length(Src)) and (Src[Pos0] in ['a'..'z', 'A'..'Z', '_', '0'..'9']) do\n"
     u"        begin\n"
     u"          Result := Result + Src[Pos0];\n"
     u"          Inc(Pos0);\n"
     u"        end;\n"
     u"      end;\n"
     u"  else\n"
     u"    Kind := tkSymbol;\n"
     u"    Result := c;\n"
     u"    Inc(Pos0);\n"
     u"  end;\n"
     u"end;\n"
     u"\n"
     u"function KindName(k: TTokenKind): string;\n"
     u"begin\n"
     u"  case k of\n"
     u"    tkNumber: Result := 'num';\n"
     u"    tkWord: Result := 'word';\n"
     u"    tkSymbol: Result := 'sym';\n"
     u"  else\n"
     u"    Result := 'end';\n"
     u"  end;\n"
     u"end;\n"
     u"\n"
     u"function zqThread: Variant;\n"
     u"var\n"
     u"  k: TTokenKind;\n"
     u"  t: string;\n"
     u"  parts: Variant;\n"
     u"  n: Integer;\n"
     u"begin\n"
     u"  Src := 'x1 := 42 + foo_bar*7;';\n"
     u"  Pos0 := 1;\n"
     u"  parts := VarArrayCreate([0, 15], varVariant);\n"
     u"  n := 0;\n"
     u"  repeat\n"
     u"    t := NextToken(k);\n"
     u"    if k <> tkEnd then\n"
     u"    begin\n"
     u"      parts[n] := KindName(k) + ':' + t;\n"
     u"      Inc(n);\n"
     u"    end;\n"
     u"  until k = tkEnd;\n"
     u"  VarArrayRedim(parts, n - 1);\n"
     u"  Result := parts;\n"
     u"end;\n"
     u"\n"
     u"var\n"
     u"  r: Variant;\n"
     u"  i: Integer;\n"
     u"begin\n"
     u"  r := zqThread;\n"
     u"  for i := VarArrayLowBound(r, 1) to VarArrayHighBound(r, 1) do\n"
     u"    Write(r[i], ' ');\n"
     u"  WriteLn;\n"
     u"  WriteLn(Ord(High(TTokenKind)), ' ', Length(Src), ' ', Pos0);\n"
     u"end.\n"},
    // objects in lists, sorting by exchanges, recursion over texts, try/finally cleanup
    // around raised errors
    {"ObjectsListsAndCleanup",
     u"var\n"
     u"  Groups: TList;\n"
     u"  Names: TStringList;\n"
     u"  i, j: Integer;\n"
     u"  Log: string;\n"
     u"\n"
     u"procedure Note(const s: string);\n"
     u"begin\n"
     u"  Log := Log + s + ';';\n"
     u"end;\n"
     u"\n"
     u"function MakeGroup(const Csv: string): TStringList;\n"
     u"begin\n"
     u"  Result := TStringList.Create;\n"
     u"  Result.CommaText := Csv;\n"
     u"end;\n"
     u"\n"
     u"procedure BubbleSortByLength(L: TStringList);\n"
     u"var\n"
     u"  a, b: Integer;\n"
     u"  Swapped: Boolean;\n"
     u"begin\n"
     u"  repeat\n"
     u"    Swapped := False;\n"
     u"    for a := 0 to L.Count - 2 do\n"
     u"    begin\n"
     u"      b := a + 1;\n"
     u"      if (Length(L[a]) > Length(L[b])) or ((Length(L[a]) = Length(L[b])) and (L[a] > L[b])) then\n"
     u"      begin\n"
     u"        L.Exchange(a, b);\n"
     u"        Swapped := True;\n"
     u"      end;\n"
     u"    end;\n"
     u"  until not Swapped;\n"
     u"end;\n"
     u"\n"
     u"procedure Permute(const Prefix, Rest: string; Into: TStringList);\n"
     u"var\n"
     u"  k: Integer;\n"
     u"begin\n"
     u"  if Rest = '' then\n"
     u"    Into.Add(Prefix)\n"
     u"  else\n"
     u"    for k := 1 to Length(Rest) do\n"
     u"      Permute(Prefix + Rest[k], Copy(Rest, 1, k - 1) + Copy(Rest, k + 1, MaxInt), Into);\n"
     u"end;\n"
     u"\n"
     u"function Risky(n: Integer): Integer;\n"
     u"var\n"
     u"  Tmp: TStringList;\n"
     u"begin\n"
     u"  Tmp := TStringList.Create;\n"
     u"  try\n"
     u"    Tmp.Add(IntToStr(n));\n"
     u"    if n mod 3 = 0 then\n"
     u"      raise EConvertError.Create('bad ' + Tmp[0]);\n"
     u"    Result := n * 10;\n"
     u"  finally\n"
     u"    Tmp.Free;\n"
     u"    Note('freed ' + IntToStr(n));\n"
     u"  end;\n"
     u"end;\n"
     u"\n"
     u"begin\n"
     u"  Groups := TList.Create;\n"
     u"  Names := TStringList.Create;\n"
     u"  try\n"
     u"    Groups.Add(MakeGroup('pear,fig,banana,kiwi'));\n"
     u"    Groups.Add(MakeGroup('\"sweet cherry\",apple'));\n"
     u"    for i := 0 to Groups.Count - 1 do\n"
     u"    begin\n"
     u"      BubbleSortByLength(TStringList(Groups[i]));\n"
     u"      Names.AddStrings(TStringList(Groups[i]));\n"
     u"    end;\n"
     u"    WriteLn(Names.CommaText);\n"
     u"    Names.Clear;\n"
     u"    Permute('', 'abc', Names);\n"
     u"    WriteLn(Names.Count, ' ', Names[0], ' ', Names[Names.Count - 1]);\n"
     u"    for i := 1 to 4 do\n"
     u"      try\n"
     u"        Note('got ' + IntToStr(Risky(i)));\n"
     u"      except\n"
     u"        on E: EConvertError do Note('caught ' + E.Message);\n"
     u"      end;\n"
     u"    WriteLn(Log);\n"
     u"    j := 0;\n"
     u"    for i := 1 to Length(Log) do\n"
     u"      if Log[i] = ';' then Inc(j);\n"
     u"    WriteLn(j, ' ', Pos('caught', Log), ' ', UpperCase(Copy(Log, 1, 8)));\n"
     u"  finally\n"
     u"    for i := 0 to Groups.Count - 1 do\n"
     u"      TStringList(Groups[i]).Free;\n"
     u"    Groups.Free;\n"
     u"    Names.Free;\n"
     u"  end;\n"
     u"end.\n"},
    // dates with fixed formats, sets of an enumeration, text edited in place, Int64 values
    {"DatesSetsTextAndInt64",
     u"type\n"
     u"  TWeekDay = (wdSun, wdMon, wdTue, wdWed, wdThu, wdFri, wdSat);\n"
     u"var\n"
     u"  d, d2: TDateTime;\n"
     u"  y, m, dd, h, mi, s, ms: Word;\n"
     u"  Days: set of TWeekDay;\n"
     u"  wd: TWeekDay;\n"
     u"  Text, Word1: string;\n"
     u"  p, Count: Integer;\n"
     u"  Big: Int64;\n"
     u"  c: Char;\n"
     u"begin\n"
     u"  d := EncodeDate(2024, 1, 31) + EncodeTime(13, 45, 30, 0);\n"
     u"  WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', d), ' ', DayOfWeek(d));\n"
     u"  d2 := IncMonth(d, 1);\n"
     u"  DecodeDate(d2, y, m, dd);\n"
     u"  DecodeTime(d2, h, mi, s, ms);\n"
     u"  WriteLn(y, '/', m, '/', dd, ' ', h, ':', mi, ':', s, ' ', Trunc(d2 - d));\n"
     u"  WriteLn(FormatDateTime('dd.mm.yy', EncodeDate(1999, 12, 31) + 1), ' ', IsLeapYear(2000), "
     u"IsLeapYear(1900));\n"
     u"  Days := [];\n"
     u"  for wd := wdMon to wdFri do\n"
     u"    Include(Days, wd);\n"
     u"  Exclude(Days, wdWed);\n"
     u"  Count := 0;\n"
     u"  for wd := Low(TWeekDay) to High(TWeekDay) do\n"
     u"    if wd in Days then\n"
     u"      Inc(Count);\n"
     u"  WriteLn(Count, ' ', wdWed in Days, ' ', wdThu in Days, ' ', Ord(Succ(wdMon)), ' ', "
     u"Ord(Pred(wdSat)));\n"
     u"  Text := 'the cat and the hat and the bat';\n"
     u"  Count := 0;\n"
     u"  p := Pos('the', Text);\n"
     u"  while p > 0 do\n"
     u"  begin\n"
     u"    Inc(Count);\n"
     u"    Delete(Text, p, 3);\n"
     u"    Insert('THE', Text, p);\n"
     u"    p := Pos('the', Text);\n"
     u"  end;\n"
     u"  WriteLn(Count, ' ', Text);\n"
     u"  Word1 := '';\n"
     u"  for c := 'a' to 'f' do\n"
     u"    Word1 := Word1 + Chr(Ord(c) - 32);\n"
     u"  WriteLn(Word1, ' ', Succ('y'), Pred('b'), ' ', CompareText('Abc', 'abd') < 0, ' ', SameText('X', "
     u"'x'));\n"
     u"  Big := $7FFFFFFF;\n"
     u"  Big := Big * 4 + 3;\n"
     u"  WriteLn(Big, ' ', Big shr 2, ' ', Big mod 1000, ' ', IntToHex(255, 2), ' ', $10 shl 4);\n"
     u"  WriteLn(Format('[%6.2f] [%-5d] [%5s] [%.3d]', [3.14159, 42, 'ab', 7]));\n"
     u"end.\n"},
    // what an outside comparison found apart: 64-bit shifts, exponent formats, a parameterless
    // function calling itself by name, arrays indexed by an enumeration, nested dynamic arrays,
    // Copy and sharing of dynamic arrays, Inc on elements, indexed text constants
    {"ShiftsFormatsRecursionAndArrays",
     u"type TKind = (kText, kNumber, kDate);\n"
     u"const Names: string = 'abc'; N = 3;\n"
     u"var Src: string; P, Depth: Integer; big: Int64; k: TKind; labels: array[TKind] of string;\n"
     u"  flags: array[Boolean] of Integer; m: array of array of Integer; a, b: array of Integer; "
     u"z: array[1..N] of Integer;\n"
     u"function Sum: Integer;\n"
     u"begin\n"
     u"  Result := Ord(Src[P]) - Ord('0');\n"
     u"  Inc(P);\n"
     u"  if (P <= Length(Src)) and (Src[P] = '+') then begin Inc(P); Result := Result + Sum; end;\n"
     u"end;\n"
     u"function Count: Integer;\n"
     u"begin\n"
     u"  Inc(Depth);\n"
     u"  if Depth < 4 then Result := Count + 10 else Count := 1;\n"
     u"end;\n"
     u"begin\n"
     u"  big := Int64(1) shl 40; WriteLn(big, ' ', big shr 38, ' ', (Int64(1) shl 62) shr 61, ' ', 1 shl "
     u"4);\n"
     u"  WriteLn(FormatFloat('0.###E-0', 12345.678), ' ', FormatFloat('0.###E-0', 1.5), ' ', "
     u"FormatFloat('0.00E+00', 0.000123), ' ', FormatFloat('0.0##E+000', -123456789), ' ', "
     u"FormatFloat('0E-0', 2));\n"
     u"  Src := '1+2+3+4'; P := 1; WriteLn(Sum, ' ', Count);\n"
     u"  labels[kText] := 't'; labels[kNumber] := 'n'; labels[kDate] := 'd';\n"
     u"  for k := Low(TKind) to High(TKind) do Write(labels[k]);\n"
     u"  flags[True] := 5; flags[False] := 2; z[N] := 7;\n"
     u"  WriteLn(' ', Length(labels), ' ', flags[1 > 0], flags[False], ' ', z[3], ' ', Low(z));\n"
     u"  SetLength(m, 3, 4); m[2][3] := 9; WriteLn(Length(m), ' ', Length(m[1]), ' ', m[2, 3], ' ', "
     u"m[0][0]);\n"
     u"  SetLength(m[1], 7); WriteLn(Length(m[1]), ' ', Length(m[0]), ' ', m[1][6]);\n"
     u"  SetLength(a, 3); a[0] := 1; a[1] := 2; a[2] := 3;\n"
     u"  b := Copy(a); b[0] := 9; WriteLn(a[0], ' ', b[0]);\n"
     u"  b := Copy(a, 1, 5); WriteLn(Length(b), ' ', b[0], ' ', Length(Copy(a, 2, 1)));\n"
     u"  b := a; b[1] := 7; WriteLn(a[1]);\n"
     u"  SetLength(b, 5); b[2] := 8; WriteLn(a[2], ' ', Length(a), ' ', b[4]);\n"
     u"  Inc(a[0]); Inc(a[0], 10); Dec(a[1], 3); Inc(m[2][3]); WriteLn(a[0], ' ', a[1], ' ', m[2][3]);\n"
     u"  WriteLn(Names[2], 'xyz'[3], Names[Length(Names)]);\n"
     u"end."},
    // routines of StrUtils, DateUtils and TStrings that scripts use
    {"StrUtilsDateUtilsAndStrictDelimiter",
     u"var L: TStringList; d: TDateTime; i: Integer;\n"
     u"begin\n"
     u"  WriteLn(PosEx('ab', 'xabyab', 3), ' ', PosEx('ab', 'xabyab'), ' ', PosEx('q', 'abc', 1));\n"
     u"  WriteLn(AnsiStartsStr('ab', 'abc'), ' ', AnsiStartsStr('AB', 'abc'), ' ', AnsiEndsStr('bc', 'abc'), "
     u"' ', AnsiContainsStr('abc', 'B'));\n"
     u"  WriteLn(AnsiStartsText('AB', 'abc'), ' ', AnsiEndsText('BC', 'abc'), ' ', AnsiContainsText('abc', "
     u"'B'));\n"
     u"  WriteLn(ReplaceStr('aAa', 'a', 'x'), ' ', ReplaceText('aAa', 'a', 'x'), ' ', IndexStr('b', ['a', "
     u"'b']), ' ', IndexText('B', ['a', 'b']), ' ', MatchStr('B', ['a', 'b']));\n"
     u"  WriteLn(IfThen(True, 'yes', 'no'), IfThen(False, 'yes'), '|', IsValidIdent('_a1'), ' ', "
     u"IsValidIdent('1a'));\n"
     u"  d := EncodeDate(2024, 2, 15) + EncodeTime(10, 30, 0, 0);\n"
     u"  WriteLn(DayOfTheWeek(d), ' ', DayOfTheWeek(EncodeDate(2024, 2, 18)), ' ', "
     u"MonthDays[IsLeapYear(2024)][2], ' ', MonthDays[False][2], ' ', MonthDays[True][12]);\n"
     u"  WriteLn(FormatDateTime('yyyy-mm-dd hh:nn', IncYear(d, 1)), ' ', FormatDateTime('yyyy-mm-dd', "
     u"StartOfTheMonth(d)), ' ', FormatDateTime('yyyy-mm-dd hh:nn:ss', EndOfTheMonth(d)));\n"
     u"  WriteLn(HoursBetween(d, EncodeDate(2024, 2, 14)), ' ', MinutesBetween(d, EncodeDate(2024, 2, 15)), "
     u"' ', SecondsBetween(d, d + 1), ' ', CompareDate(d, EncodeDate(2024, 2, 15)), ' ', CompareDate(d, "
     u"EncodeDate(2024, 3, 1)));\n"
     u"  L := TStringList.Create;\n"
     u"  try\n"
     u"    L.Delimiter := ';';\n"
     u"    L.StrictDelimiter := True;\n"
     u"    L.DelimitedText := 'a b;;\"c;d\"; e';\n"
     u"    for i := 0 to L.Count - 1 do Write('[', L[i], ']');\n"
     u"    WriteLn(' ', L.Count, ' ', L.DelimitedText);\n"
     u"    L.StrictDelimiter := False;\n"
     u"    L.DelimitedText := 'a b;c';\n"
     u"    WriteLn(L.Count, ' ', L.DelimitedText);\n"
     u"  finally\n"
     u"    L.Free;\n"
     u"  end;\n"
     u"end."},
    {"OpenArrayParameters",
     u"function Sum(const A: array of Integer): Integer;\nvar\n  i: Integer;\nbegin\n  Result := 0;\n"
     u"  for i := Low(A) to High(A) do\n    Result := Result + A[i];\nend;\n"
     u"function Longest(const Words: array of string): string;\nvar\n  i: Integer;\nbegin\n  Result := '';\n"
     u"  for i := 0 to High(Words) do\n    if Length(Words[i]) > Length(Result) then Result := "
     u"Words[i];\nend;\n"
     u"type\n  TInts = array of Integer;\n"
     u"function Range(n: Integer): TInts;\nvar\n  i: Integer;\nbegin\n  SetLength(Result, n);\n"
     u"  for i := 0 to n - 1 do\n    Result[i] := i * i;\nend;\n"
     u"function Total(const A: TInts): Integer;\nvar\n  i: Integer;\nbegin\n  Result := 0;\n"
     u"  for i := 0 to Length(A) - 1 do\n    Result := Result + A[i];\nend;\n"
     u"begin\n  WriteLn(Sum([1, 2, 3]), ' ', Sum([]), ' ', Sum([10]), ' ', Longest(['ab', 'abcd', 'abc']));\n"
     u"  WriteLn(Length(Range(0)), ' ', Total(Range(5)), ' ', Range(4)[3]);\nend."},
};

// Puts the shared head in front of a case's body to make a complete program. The mode directive is
// part of the text itself, so the source given to the engine carries it as well as the file given
// to the compiler. Units named here are available to each case; one that needs another unit needs
// it added to this list, which then changes the source of all the cases.
QString fpcProgram(const FpcCase &c)
{
    // The head ends in a newline, so the body's first word starts a line of its own. No length is
    // passed to fromUtf16, which therefore reads up to the terminating zero; a zero character
    // inside a body would cut the program short there.
    return QStringLiteral(
               "program T;\n{$mode delphi}\nuses SysUtils, Variants, Classes, DateUtils, StrUtils;\n") +
           QString::fromUtf16(c.body);
}

// Produces the reference output in two processes run one after the other: fpc turns the source
// into an executable inside dir, then that executable runs and its standard output is returned
// with line ends normalised. The name is used for both the source file and the binary, since fpc
// names the executable after the source file and not after the "program T" line. The error
// argument is written only when compilation fails, so the caller must pass it in empty and look at
// it before using the returned text.
QString runFpc(const test::TempDir &dir, const QString &name, const QString &source, QString &error)
{
    // The source goes to disk as UTF-8, the encoding in which the program's output is decoded at
    // the end. A letter such as 'ß' is thus the two bytes C3 9F in the file, and a program that
    // copies them through unchanged gets the same letter back. Changing the encoding on one side
    // alone would break the cases with non-ASCII text.
    const QString file = dir.write(name + QStringLiteral(".pas"), source.toUtf8());
    QProcess compile;
    // Has to be set before start(), which is when the process takes it over. Anything the compiler
    // writes relative to its current directory then lands in the temporary directory and not
    // wherever the tests were launched.
    compile.setWorkingDirectory(dir.path());
    // The -FE option sends the executable to dir, where the second process looks for it. Option
    // and path form one argument, and the arguments travel as a list without a shell, so a path
    // with spaces needs no quoting. The -v0 option turns off the compiler's banner and progress
    // messages, which would otherwise clutter the text reported on a failure.
    compile.start(QStringLiteral("fpc"), {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"),
                                          QStringLiteral("-FE") + dir.path(), file});
    // start() returns without waiting for the compiler, so the exit code and the output may be
    // read only after this call. The limit is in milliseconds, 120000 being two minutes.
    compile.waitForFinished(120000);
    // A non-zero exit code means the compiler rejected the program, so the function leaves here
    // and does not go on to start an executable that was not built.
    if (compile.exitCode() != 0) {
        // Joins both streams, standard output first, so the diagnostics are kept whichever stream
        // the compiler chose. They are decoded with the system's local encoding because they are
        // the tool's own messages, unlike the test program's output, which is read as UTF-8. The
        // caller recognises a failed compilation by this text not being empty.
        error = QString::fromLocal8Bit(compile.readAllStandardOutput() + compile.readAllStandardError());
        // The empty result is only a placeholder: the caller's assertion on error ends the test
        // before the value is compared with anything.
        return {};
    }
    QProcess run;
    // The binary is looked up by the bare name, without an extension, in the directory that -FE
    // named. Passing an argument list, even an empty one, makes QProcess take the whole path as
    // the program, so spaces in the temporary path do not split it into a command and arguments.
    run.start(dir.file(name), {});
    // Waits up to one minute, since the output is complete only once the program has ended;
    // reading earlier could return just the first lines.
    run.waitForFinished(60000);
    // Trimming drops the newline of the last WriteLn, and the replacement turns Windows line ends
    // into plain ones: "8 64\r\n127\r\n" becomes "8 64\n127". Trimming works on both ends of the
    // whole text, so blanks before the first printed character are lost as well, while spaces at
    // the ends of inner lines remain and count in the comparison.
    return QString::fromUtf8(run.readAllStandardOutput())
        .trimmed()
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Empty because the cases share no state: the class exists to tie the FpcCase parameter type to
// TEST_P and to the instantiation below, and to give the test body GetParam().
class FreePascalOracle : public ::testing::TestWithParam<FpcCase>
{
};

// Runs one table row through both implementations and takes Free Pascal's output as the expected
// value. What a row checks can still be worked out by hand. In ObjectsListsAndCleanup, Risky notes
// "freed n" in its finally block before the caller notes "got" or "caught", so i = 1 to 4 leaves
// eight entries in the log. The first four take up 30 characters and "freed 3;" another 8, which
// puts "caught" at position 39, and the line reads "8 39 FREED 1;".
TEST_P(FreePascalOracle, PrintsWhatFreePascalPrints)
{
    // findExecutable searches the PATH and returns an empty string when nothing matches. It asks
    // for the same bare name that runFpc starts, so the two must be changed together if the
    // compiler is ever to be called differently.
    const bool haveFpc = !QStandardPaths::findExecutable(QStringLiteral("fpc")).isEmpty();
    // Stands ahead of all the other steps because the expected text can come only from the
    // compiler; without fpc there is nothing to compare the engine with.
    ZQ_REQUIRE_PEER(haveFpc, "fpc (package fp-compiler)");
    const FpcCase &c = GetParam();
    // Built once and handed to both sides, so a difference in output cannot come from a difference
    // in the program text.
    const QString source = fpcProgram(c);
    // Holds the source, the compiler's output files and the executable, so it must stay alive
    // until runFpc has returned. Each test has its own, which keeps files of one case from being
    // picked up by another.
    test::TempDir dir;
    // Must start out empty, since runFpc leaves it untouched on success and the assertion below
    // takes any text in it as a failed compilation.
    QString error;
    // a name of its own, never one of the units it uses
    const QString expected =
        runFpc(dir, QStringLiteral("case_") + QString::fromLatin1(c.name).toLower(), source, error);
    // ASSERT, unlike EXPECT, leaves the test at once. Going on would compare the engine's output
    // with the empty placeholder and report a second failure that hides the real cause, a case
    // Free Pascal does not accept.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The comparison is exact, and only the Free Pascal side is normalised here, so the two match
    // only if runScript delivers its text in the same form: plain newlines between lines and none
    // at the end. Converting both to std::string lets GoogleTest print them readably when they
    // differ.
    EXPECT_EQ(test::runScript(source).toStdString(), expected.toStdString());
}

// ValuesIn makes one test of each row, and the lambda replaces the default numeric suffix by the
// row's name. The Strings case is then called
// Programs/FreePascalOracle.PrintsWhatFreePascalPrints/Strings, can be picked with a filter, and
// keeps its name when rows are inserted or moved.
INSTANTIATE_TEST_SUITE_P(Programs, FreePascalOracle, ::testing::ValuesIn(fpcCases),
                         [](const ::testing::TestParamInfo<FpcCase> &info) { return info.param.name; });

} // namespace
} // namespace zq
