/*
 * Runs short Pascal scripts through the script engine and compares all they print with a fixed
 * text, so that the string, list, stream, date, variant and file routines a script can call are
 * pinned by their visible results. Most scripts sit in one table that feeds a single parameterized
 * test. Two further tests run a longer program of mixed style and a script that works on real
 * files in a temporary folder. The file test needs its own engine, because the script must be told
 * the folder through a constant added before it runs.
 */
#include "ScripterTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using test::runScript;

// One row of the table: a script and the output it must give. The fields are plain pointers to
// string literals, so a row owns nothing and the table needs no work at start-up beyond its
// constants.
struct StdCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char *name;
    // A whole program or just a statement: several rows have neither "var" nor "begin" and start
    // straight with WriteLn. The line feeds inside the literals are part of the script and count
    // as blanks there.
    const char16_t *source;
    // The lines written, joined by a line feed, with none after the last. A CR LF at the end, as
    // in the first row, comes from the list's Text and not from WriteLn.
    const char16_t *expected;
};

// Arguments of one WriteLn are printed without a gap, so many results stand close together: "24"
// in NumberRoutines is Round(2.5) = 2 and Round(3.5) = 4, halves going to the even number. Format
// differs there, as 12.25 with %5.1f gives " 12.3", padded to five places. In the Find row the
// sorted list holds x=1 and y=2; looking for q returns FALSE but still sets i to 0, the place
// where q would go. IndexOf('A') finds "a" at 2, so lists compare without regard to case.
const StdCase stdCases[] = {
    {"StringListBasics",
     u"var sl: TStringList; begin sl := TStringList.Create; try sl.Add('b'); sl.Add('a'); sl.Insert(0, "
     u"'c');\n"
     u"WriteLn(sl.Count, ' ', sl[0], sl.Strings[2], ' ', sl.IndexOf('A'), ' ', sl.CommaText); sl.Delete(0); "
     u"sl.Sort; WriteLn(sl.Text); finally sl.Free; end; end.",
     u"3 ca 2 c,b,a\na\r\nb\r\n"},
    {"StringListNamesValuesAndFind",
     u"var sl: TStringList; i: Integer; begin sl := TStringList.Create; sl.Add('x=1'); sl.Values['y'] := "
     u"'2'; WriteLn(sl.Values['x'], sl.Names[1], sl.ValueFromIndex[1]);\n"
     u"sl.Sorted := True; WriteLn(sl.Find('y=2', i), i, ' ', sl.Find('q', i), i); sl.Free; end.",
     u"1y2\nTRUE1 FALSE0"},
    {"StringListDelimitedAndDuplicates",
     u"var sl: TStringList; begin sl := TStringList.Create; sl.Delimiter := ';'; sl.DelimitedText := 'a;\"b "
     u"c\";d'; WriteLn(sl.Count, sl[1]);\n"
     u"sl.Clear; sl.Sorted := True; sl.Duplicates := dupError; sl.Add('k'); try sl.Add('k'); except on E: "
     u"EStringListError do WriteLn('dup'); end; sl.Free; end.",
     u"3b c\ndup"},
    {"StringListObjects",
     u"var sl: TStringList; a, b: TStringList; begin sl := TStringList.Create; a := TStringList.Create; "
     u"sl.AddObject('one', a); b := TStringList(sl.Objects[0]); b.Add('via list');\n"
     u"WriteLn(a.Text = b.Text, ' ', sl.IndexOfObject(a), ' ', Assigned(sl.Objects[0])); a.Free; sl.Free; "
     u"end.",
     u"TRUE 0 TRUE"},
    {"ListOfObjects",
     u"var l: TList; x, y: TStringList; begin l := TList.Create; x := TStringList.Create; y := "
     u"TStringList.Create; l.Add(x); l.Add(y); x.Add('x');\n"
     u"WriteLn(l.Count, ' ', TStringList(l[0]).Count, ' ', l.IndexOf(y)); l.Delete(0); WriteLn(l.Count, ' ', "
     u"l.IndexOf(x)); x.Free; y.Free; l.Free; end.",
     u"2 1 1\n1 -1"},
    {"StringStreams",
     u"var s: TStringStream; m: TMemoryStream; begin s := TStringStream.Create('abc'); m := "
     u"TMemoryStream.Create; m.CopyFrom(s, 0); m.Position := 1;\n"
     u"WriteLn(m.Size, ' ', m.ReadString(2), ' ', s.DataString); s.Free; m.Free; end.",
     u"3 bc abc"},
    {"FormatAndConversions",
     u"WriteLn(Format('%s=%d (%5.1f%%) %.4d %x', ['n', -3, 12.25, 7, 4095]), ' ', IntToHex(255, 4), ' ', "
     u"StrToIntDef('x', -1), ' ', FloatToStr(0.5));",
     u"n=-3 ( 12.3%) 0007 FFF 00FF -1 0.5"},
    {"TryConversionsAssignOnlyOnSuccess",
     u"var i: Integer; d: Double; begin WriteLn(TryStrToInt('12', i), i, TryStrToInt('x', i), i, "
     u"TryStrToFloat('2.5', d), FloatToStr(d)); end.",
     u"TRUE12FALSE12TRUE2.5"},
    {"FormatErrorIsCatchable",
     u"begin try WriteLn(Format('%d', ['text'])); except on E: EConvertError do WriteLn(E.Message); end; "
     u"end.",
     u"Format '%d' invalid or incompatible with argument"},
    {"StringRoutines",
     u"var s: string; begin s := 'Hello'; Delete(s, 2, 2); Insert('XY', s, 2); WriteLn(s, ' ', Pos('l', "
     u"'hello'), ' ', Copy('abcdef', 3), ' ', StringOfChar('-', 3), ' ', QuotedStr('a''b'));\n"
     u"WriteLn(StringReplace('aAa', 'a', 'b', [rfReplaceAll, rfIgnoreCase]), ' ', StringReplace('aAa', 'a', "
     u"'b', []), ' ', ReverseString('abc'), ' ', SameText('ab', 'AB')); end.",
     u"HXYlo 3 cdef --- 'a''b'\nbbb bAa cba TRUE"},
    {"NumberRoutines",
     u"WriteLn(Round(2.5), Round(3.5), ' ', Trunc(-1.5), ' ', Ceil(1.2), Floor(-1.2), ' ', Max(3, 9), Min(3, "
     u"9), ' ', FloatToStr(Power(2, 10)), ' ', Abs(-7), ' ', FormatFloat('#,##0.00', 1234.5));",
     u"24 -1 2-2 93 1024 7 1,234.50"},
    {"DatesRoundTrip",
     u"var d: TDateTime; y, m, dd: Word; begin d := EncodeDate(2024, 2, 29); DecodeDate(IncDay(d, 1), y, m, "
     u"dd); WriteLn(y, '-', m, '-', dd, ' ', FormatDateTime('yyyy-mm-dd', d), ' ', DayOfWeek(d), ' ', "
     u"IsLeapYear(2024)); end.",
     u"2024-3-1 2024-02-29 5 TRUE"},
    {"VariantRoutines",
     u"var v: Variant; a: Variant; begin v := Null; WriteLn(VarIsNull(v), VarIsEmpty(Unassigned), "
     u"VarType(5), ' ', VarType('s'));\n"
     u"a := VarArrayCreate([0, 2], varVariant); a[1] := 'mid'; WriteLn(VarArrayHighBound(a, 1), a[1], "
     u"VarIsArray(a)); end.",
     u"TRUETRUE3 258\n2midTRUE"},
    {"FileRoutinesOnNames",
     u"WriteLn(ExtractFileName('C:\\dir\\file.txt'), ' ', ExtractFileExt('a/b.tar.gz'), ' ', "
     u"ChangeFileExt('x.doc', '.pdf'), ' ', ExtractFilePath('/tmp/a.txt'));",
     u"file.txt .gz x.pdf /tmp/"},
};

// Adds nothing to the base class; it exists to tie the tests to StdCase as their parameter type.
class StandardLibraryTest : public ::testing::TestWithParam<StdCase>
{
};

// The body runs once for each row of the table, and a failing row does not keep the others from
// running.
TEST_P(StandardLibraryTest, RunsAsExpected)
{
    // Both sides are turned into UTF-8 std::string, which GoogleTest prints as readable text when
    // they differ. fromUtf16 is given no length, so it reads up to the terminating zero of the
    // literal.
    EXPECT_EQ(runScript(QString::fromUtf16(GetParam().source)).toStdString(),
              QString::fromUtf16(GetParam().expected).toStdString());
}

// The lambda puts the row's name where GoogleTest would use an index, so a failure reads as
// Scripts/StandardLibraryTest.RunsAsExpected/DatesRoundTrip and one row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Scripts, StandardLibraryTest, ::testing::ValuesIn(stdCases),
                         [](const ::testing::TestParamInfo<StdCase> &info) { return info.param.name; });

// A script as the system's scripts are written: lists, name/value pairs, conversions with
// their errors handled, with-blocks and try/finally around every object.
TEST(StandardLibrary, ScriptOfEverydayShape)
{
    // The first line of the data is a heading, so the loop starts at 1. Each later line is split
    // at the semicolon, its amount is added to Total, and its raw field is stored in Map under the
    // upper-case name. A name seen before has the new field joined to its value with a comma. The
    // unnamed list in the with-block takes over CommaText, Count, Strings and Free inside it,
    // while Map still means the outer variable.
    const QString source =
        QStringLiteral("uses Classes, SysUtils;\n"
                       "\n"
                       "const\n"
                       "  SEP = ';';\n"
                       "\n"
                       "var\n"
                       "  Lines, Fields, Map: TStringList;\n"
                       "  i: Integer;\n"
                       "  Total: Double;\n"
                       "  Name: string;\n"
                       "\n"
                       "function ParseAmount(const s: string): Double;\n"
                       "begin\n"
                       "  try\n"
                       "    Result := StrToFloat(StringReplace(Trim(s), ',', '.', [rfReplaceAll]));\n"
                       "  except\n"
                       "    on E: EConvertError do\n"
                       "    begin\n"
                       "      WriteLn('skipped: ', E.Message);\n"
                       "      Result := 0;\n"
                       "    end;\n"
                       "  end;\n"
                       "end;\n"
                       "\n"
                       "procedure AddField(List: TStringList; const AName, AValue: string);\n"
                       "begin\n"
                       "  if List.IndexOfName(AName) >= 0 then\n"
                       "    List.Values[AName] := List.Values[AName] + ',' + AValue\n"
                       "  else\n"
                       "    List.Add(AName + '=' + AValue);\n"
                       "end;\n"
                       "\n"
                       "begin\n"
                       "  Lines := TStringList.Create;\n"
                       "  Fields := TStringList.Create;\n"
                       "  Map := TStringList.Create;\n"
                       "  try\n"
                       "    Lines.Text := 'name;amount'#13#10'a;1,5'#13#10'b;2'#13#10'a;x'#13#10'c;10';\n"
                       "    Fields.Delimiter := SEP;\n"
                       "    Total := 0;\n"
                       "    for i := 1 to Lines.Count - 1 do\n"
                       "    begin\n"
                       "      Fields.DelimitedText := Lines[i];\n"
                       "      if Fields.Count < 2 then Continue;\n"
                       "      Name := UpperCase(Fields[0]);\n"
                       "      Total := Total + ParseAmount(Fields[1]);\n"
                       "      AddField(Map, Name, Fields[1]);\n"
                       "    end;\n"
                       "    Map.Sort;\n"
                       "    WriteLn(Format('%d names, total %.2f', [Map.Count, Total]));\n"
                       "    for i := 0 to Map.Count - 1 do\n"
                       "      WriteLn(Map.Names[i], ' -> ', Map.ValueFromIndex[i]);\n"
                       "    with TStringList.Create do\n"
                       "    try\n"
                       "      CommaText := Map.CommaText;\n"
                       "      WriteLn(Count, ' ', Strings[0]);\n"
                       "    finally\n"
                       "      Free;\n"
                       "    end;\n"
                       "  finally\n"
                       "    Lines.Free;\n"
                       "    Fields.Free;\n"
                       "    Map.Free;\n"
                       "  end;\n"
                       "end.\n");
    // The amounts are 1.5, 2, 0 for the unreadable x, and 10, which makes 13.50. The "skipped"
    // line comes first because ParseAmount prints it during the loop, before the totals. Name a
    // occurs twice, giving A=1,5,x and three names from four lines. The last line shows that an
    // entry with commas in it survives CommaText as one entry: the copy still counts 3.
    EXPECT_EQ(runScript(source).toStdString(),
              "skipped: 'x' is not a valid floating point value\n"
              "3 names, total 13.50\nA -> 1,5,x\nB -> 2\nC -> 10\n3 A=1,5,x");
}

// Takes files through a script both ways: a list is saved and loaded again, a stream is written,
// closed and reopened, and opening a file in a folder that does not exist must raise an error the
// script can catch.
TEST(StandardLibrary, FilesThroughListsAndStreams)
{
    // Declared before the engine, so it is destroyed after it and the folder outlives whatever the
    // engine still holds.
    test::TempDir dir;
    scripter::Engine engine;
    // Must come before the run, since the script builds its paths from Folder. Passing the path as
    // a constant also spares the script text any quoting of it.
    engine.AddConstant(QStringLiteral("Folder"), dir.path());
    // Clearing the list between save and load matters: without it the count of 2 could be left
    // over from the two Add calls. Likewise f is freed before raw.bin is opened again, so what is
    // read back comes from a finished file.
    const QString out = runScript(
        engine, QStringLiteral(
                    "var sl: TStringList; f: TFileStream; begin sl := TStringList.Create; sl.Add('line 1'); "
                    "sl.Add('line 2');\n"
                    "sl.SaveToFile(Folder + '/list.txt'); sl.Clear; sl.LoadFromFile(Folder + '/list.txt'); "
                    "WriteLn(sl.Count, ' ', FileExists(Folder + '/list.txt'));\n"
                    "f := TFileStream.Create(Folder + '/raw.bin', fmCreate); f.WriteString('abc'); f.Free;\n"
                    "f := TFileStream.Create(Folder + '/raw.bin', fmOpenRead); WriteLn(f.Size, "
                    "f.ReadString(3)); f.Free;\n"
                    "try f := TFileStream.Create(Folder + '/missing/none.bin', fmOpenRead); except on E: "
                    "EFOpenError do WriteLn('open error'); end;\n"
                    "sl.Free; end."));
    // In "3abc" the 3 is the stream's size and abc the text read from it, printed with no gap.
    EXPECT_EQ(out, QStringLiteral("2 TRUE\n3abc\nopen error"));
    // Reads the file outside the script, which shows what Count cannot: every line, the last one
    // too, ends in CR LF.
    EXPECT_EQ(test::contentOf(dir.file(QStringLiteral("list.txt"))), QByteArray("line 1\r\nline 2\r\n"));
}

} // namespace
} // namespace zq
