// The fast array, fast XML and JSON classes as scripts use them.

#include "CommonScript.h"

#include "script/zqJSON.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Runs one script on an engine made for this call alone, so objects or errors left by one script
// cannot reach the next. The result is everything the script wrote, with lines joined by line
// breaks and none at the end. When the script stops with an exception, a last line "error: " with
// the exception's class and message follows the output written so far.
QString runWithClasses(const QString &source)
{
    auto engine = test::commonEngine();
    // The classes have to be added before the script runs, because it names them in its
    // declarations. Each library is passed as a unique_ptr, so the engine owns it from here on.
    engine->AddLibrary(std::make_unique<TzqFastArrayScriptLibrary>());
    engine->AddLibrary(std::make_unique<TzqFastXMLScriptLibrary>());
    engine->AddLibrary(std::make_unique<TzqJsonScriptLibrary>());
    DefineObjectContainerClasses(engine->Definitions());
    DefineObjectContainerClasses(engine->Definitions());
    return test::runScript(*engine, source);
}

// One script and the output it must give. The members point to string literals, which last for the
// whole program, so copying a case is cheap and leaves no pointer dangling.
struct ClassCase
{
    // Becomes part of the test's name, so it has to be unique in the table and may contain only
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    // A complete Pascal script, split over adjacent literals that the compiler joins without
    // adding anything, so blanks between words must be inside the quotes. Cells of the fast array
    // are addressed as column, then row: after ReDim(2, 3) the table has two columns and three
    // rows, and a[0, 1] is the second row of the first column.
    const char16_t *source;
    // The whole output, not an extract. A script that fails still shows what it wrote before: the
    // first case prints four lines and then ends with EInvalidPointer, because it hands in k after
    // freeing it.
    const char16_t *expected;
};

// WriteLn puts its arguments next to each other without a separator, so expectations have to be
// taken apart by hand. In the first case 51ABC dTRUETRUETRUE is the value 5, the count 1, the name
// ABC as the list returns it, a blank, the default d and three booleans. In the row sort, a1b2c3
// 1-1 shows that the numbers moved with their letters, then that b is found in row 1 and z gives
// -1. Data object names ignore case, while the object container tells Doc from doc.
const ClassCase kCases[] = {
    // ---- object container and data object: the script's objects stay the engine's, and a freed one
    // cannot be handed in ----
    {"DataObjectNamesIgnoreCaseAndObjectsAreKeptByReference",
     u"var o: TzqDataObject; l, k, m: TStringList; begin o := TzqDataObject.Create; o.Properties['abc'] := "
     u"5; "
     u"l := TStringList.Create; o.GetPropertyList(l); WriteLn(o.Properties['ABC'], l.Count, l[0], ' ', "
     u"o.GetValue('x', 'd'), VarIsNull(o.Properties['x']), o.Objects['abc'] = nil, o.PropertyExists('Abc')); "
     u"k := TStringList.Create; k.Add('kept'); o.AddObject('obj', k, True); m := o.Objects['OBJ']; "
     u"WriteLn(o.IsObjectAssigned('Obj'), o.IsObjectAssigned('abc'), o.Count, m[0]); o.Clear; "
     u"WriteLn(o.Count, "
     u"k[0]); o.Objects['k'] := k; o.RemoveProperty('K'); o.RemoveProperty('none'); WriteLn(k.Count, "
     u"o.Count, "
     u"o.OwnObjects); k.Free; o.Objects['gone'] := k; o.Free; end.",
     u"51ABC dTRUETRUETRUE\nTRUEFALSE2kept\n0kept\n10TRUE\nerror: EInvalidPointer: object was freed"},
    {"ObjectContainerNamesAndDataObjects",
     u"var c: TzqObjectContainer; d: TzqDataObject; l: TStringList; n: string; begin c := "
     u"TzqObjectContainer.Create; l := TStringList.Create; n := c.Add('', l); WriteLn(Length(n), "
     u"c.Exists(n), "
     u"c.Count, c.OwnObjects); c.Add('Doc', l); WriteLn(c.Exists('Doc'), c.Exists('doc')); d := "
     u"c.AddDataObject('data'); d.Properties['a'] := 1; d := nil; d := c.Items['data']; "
     u"WriteLn(d.Properties['A'], c.Items['none'] = nil); c.GetItemList(l); WriteLn(l.Count); c.OwnObjects "
     u":= "
     u"False; c.Remove('data'); c.Clear; WriteLn(c.Count, l.Count, d.Count, c.OwnObjects); d.Free; "
     u"c.Add('Doc', "
     u"l); c.Add('Doc', l); end.",
     u"32TRUE1TRUE\nTRUEFALSE\n1TRUE\n3\n031FALSE\nerror: Exception: object Doc already exists"},
    {"ObjectContainerItemsOfAnUnknownName",
     u"var c: TzqObjectContainer; begin c := TzqObjectContainer.Create; c.Items['x'] := c; end.", u"error: "},
    // ---- fast array ----
    {"FastArrayCellsByIndexAndNameAndWholeRowSort",
     u"var a: TzqFastArray; begin a := TzqFastArray.Create; WriteLn(a.ReDim(2, 3), a.Columns, a.Rows); "
     u"a.ColumnName[0] := 'Name'; a[0, 0] := 'c'; a[0, 1] := 'a'; a['Name', 2] := 'b'; a[1, 0] := 3; a[1, 1] "
     u":= 1; "
     u"a[1, 2] := 2; WriteLn(a.GetColumnId('Name'), a.GetColumnId('x'), a.ColumnName[0]); a.Sort('Name'); "
     u"WriteLn(a[0, 0], a[1, 0], a[0, 1], a[1, 1], a['Name', 2], a[1, 2], ' ', a.Search(0, 'b'), a.Search(0, "
     u"'z')); "
     u"a.Clear; WriteLn(a.Columns); a.Free; end.",
     u"TRUE23\n0-1Name\na1b2c3 1-1\n0"},
    // the table keeps the script's objects by reference: they live on after Clear and are freed
    // once, by the script or with the engine
    {"FastArrayKeepsObjectsByReference",
     u"var a: TzqFastArray; l, m: TStringList; begin a := TzqFastArray.Create; a.ReDim(1, 2); l := "
     u"TStringList.Create; l.Add('x'); m := TStringList.Create; WriteLn(a.AddObject(0, 0, l), a.AddObject(0, "
     u"1, "
     u"m)); m := a[0, 0]; WriteLn(m.Count, m[0]); a.Clear; WriteLn(l.Count); l.Free; a.ReDim(1, 1); "
     u"a.AddObject(0, 0, nil); WriteLn(a[0, 0] = nil); a.Free; "
     u"end.",
     u"TRUETRUE\n1x\n1\nTRUE"},
    // a sort on a column of the script's objects keeps them, whole rows or the column alone
    {"FastArraySortOnAColumnOfScriptObjectsKeepsThem",
     u"var a: TzqFastArray; l, m, p, q: TStringList; begin a := TzqFastArray.Create; a.ReDim(2, 2); l := "
     u"TStringList.Create; l.Add('x'); m := TStringList.Create; m.Add('y'); m.Add('z'); a.AddObject(0, 0, "
     u"l); "
     u"a[0, 1] := m; a[1, 0] := 1; a[1, 1] := 2; a.Sort(0); p := a[0, 0]; q := a[0, 1]; "
     u"WriteLn(p.Count + q.Count, p.Count = a[1, 0], q.Count = a[1, 1]); a.Sort(0, True); p := a[0, 0]; "
     u"q := a[0, 1]; WriteLn(p.Count + q.Count, ' ', l.Count, m[1]); a.Free; l.Free; m.Free; end.",
     u"3TRUETRUE\n3 1z"},
    {"FastArraySearchNeedsASortedColumn",
     u"var a: TzqFastArray; begin a := TzqFastArray.Create; a.ReDim(2, 2); a.Search(1, 1); end.",
     u"error: Exception: column is not sorted"},
    {"FastArraySingleColumnSortLeavesTheOthers",
     u"var a: TzqFastArray; begin a := TzqFastArray.Create; a.ReDim(2, 2); a[0, 0] := 2; a[0, 1] := 1; a[1, "
     u"0] := "
     u"'x'; a[1, 1] := 'y'; a.Sort(0, True); WriteLn(a[0, 0], a[0, 1], a[1, 0], a[1, 1]); a.Free; end.",
     u"12xy"},
    {"FastArrayRawFormIsTheVariantStream",
     u"var a, b: TzqFastArray; s: string; begin a := TzqFastArray.Create; a.ReDim(1, 1); a.ColumnName[0] := "
     u"'A'; "
     u"a[0, 0] := 5; s := a.AsRawByteString; WriteLn(Length(s), ' ', EncodeBase64(s)); b := "
     u"TzqFastArray.Create; "
     u"b.AsRawByteString := s; WriteLn(b.ColumnName[0], b[0, 0], b.Rows); a.Free; b.Free; end.",
     u"30 EwABAAAAEwABAAAAAgECAAAAQQALAAAAAwAFAAAA\nA51"},
    {"FastArrayOleForm",
     u"var a: TzqFastArray; v: Variant; begin a := TzqFastArray.Create; v := VarArrayCreate([0, 1, 0, 2], "
     u"varVariant); v[1, 2] := 'z'; a.AsOleVarArray := v; WriteLn(a.Columns, a.Rows, a[1, 2]); v := "
     u"a.AsOleVarArray; WriteLn(VarArrayHighBound(v, 1), VarArrayHighBound(v, 2)); v := VarArrayCreate([1, "
     u"2, 0, "
     u"0], varVariant); a.AsOleVarArray := v; end.",
     u"23z\n12\nerror: Exception: dimension lowbound must be 0"},
    // ---- fast XML ----
    {"FastXmlStartsEmptyAndReplacesNodes",
     u"var x: TzqFastXML; begin x := TzqFastXML.Create; WriteLn(x.NodeCount, x.AllowMultiNodes, x.Enhanced, "
     u"'[', "
     u"x.RootNode, ']'); x.AddNode('a/b', 1); x.AddNode('a/b', 2); WriteLn(x.NodeCount, "
     u"x.GetNodeValue('a/b', "
     u"0)); x.AddNode('a/b', 3, False); WriteLn(x.NodeCount); x.AddNode(VarArrayOf(['c', 'd']), 'v'); "
     u"WriteLn(x.NodeExists('/c/d'), x.GetNodeValue(5, 'def'), '[', x.GetNodeName(5), ']', x.GetNodeValue(0, "
     u"'')); "
     u"x.Free; end.",
     u"0TRUEFALSE[]\n12\n2\nTRUEdef[]2"},
    {"FastXmlAttributesElementsAndTheXmlForm",
     u"var x, y: TzqFastXML; l: TStringList; begin x := TzqFastXML.Create; x.RootNode := 'root'; "
     u"WriteLn(x.AddAttribute(x.AddNode('p/q', 'v'), 'at', 7), x.GetAttributeValue('p/q', 'at', 0), "
     u"x.GetAttributeValue('p/q', 'none', 'd')); x.AddNode('p/r', 'w'); l := TStringList.Create; "
     u"WriteLn(x.GetNodeElements('p', l), l.CommaText); y := TzqFastXML.Create; y.XML := x.XML; "
     u"WriteLn(y.RootNode, y.NodeCount, y.GetNodeValue('p/r', '')); y.XML := '<broken'; WriteLn('[', "
     u"y.RootNode, "
     u"']'); l.Free; x.Free; y.Free; end.",
     u"TRUE7d\nTRUEq,r\nroot3w\n[]"},
    // ---- JSON ----
    {"JsonReadsPathsKindsAndArrays",
     u"var j: TzqJSON; begin j := TzqJSON.Create; "
     u"WriteLn(j.LoadFromString('{\"a\":1.5,\"b\":\"x\",\"c\":null,"
     u"\"arr\":[{\"n\":\"v\"}],\"o\":{\"p\":true}}')); WriteLn(j.GetValueAsNumber('a', 0), "
     u"j.GetValueAsString('b', "
     u"''), j.IsValueNull('c'), j.GetValueAsBoolean('o/p', False), j.GetValueCount, j.GetValueCount('o'), "
     u"j.GetObjectCount('arr')); WriteLn(j.GetNodeType, j.GetNodeTypeOfChild(0), j.GetNodeTypeOfChild(1), "
     u"j.GetNodeTypeOfChild(2), j.GetNodeTypeOfChild(3), j.GetNodeTypeOfChild(4), j.GetNodeTypeOfChild(9)); "
     u"WriteLn(j.GetValueFromArrayAsString('arr', 0, 'n', ''), j.GetValueFromArray('arr', 0, 'n') <> nil, "
     u"j.GetValueFromArray('arr', 5, 'n') = nil, j.GetNodeNameByIndex(1), j.GetNodeValueByName('b')); "
     u"WriteLn(j.OpenNodeInArray('arr', 0), j.GetValueAsString('n', ''), j.ClearStartElement, "
     u"j.OpenNode('o'), "
     u"j.GetSource); j.Free; end.",
     u"TRUE\n1.5xTRUETRUE511\n4106345\nvTRUETRUEbx\nTRUEvTRUETRUE{\"p\":true}"},
    {"JsonBuildsObjectsAndSimpleArrays",
     u"var j, k: TzqJSON; l: TStringList; begin j := TzqJSON.Create; l := TStringList.Create; l.Add('1'); "
     u"l.Add('2'); j.AddValueAsString('s', 't'); j.AddValueAsNumber('n', 2.5); j.AddValueAsBool('b', True); "
     u"j.AddValueAsNull('z'); j.AddSimpleArray('nums', l, zqJS_NUMBER); j.AddSimpleArray('texts', l, "
     u"zqJS_OBJECT); j.AddValue('v', 3); WriteLn(j.GetSource); k := TzqJSON.Create; "
     u"WriteLn(k.AddJsonObjValue(j), "
     u"k.GetSource); k.AddJsonObjValue(j, 'list', 'item'); WriteLn(k.GetValueCount('list'), "
     u"k.GetObjectCount('list')); j.ChangeValueAsNumber('n', 4); j.RemoveValue('z'); j.ChangeValue('s', "
     u"'u'); "
     u"WriteLn(j.GetSource); l.Free; j.Free; k.Free; end.",
     u"{\"s\":\"t\",\"n\":2.5,\"b\":true,\"z\":null,\"nums\":[1,2],\"texts\":[\"1\",\"2\"],\"v\":3}\nTRUE{}"
     u"\n11\n"
     u"{\"b\":true,\"nums\":[1,2],\"texts\":[\"1\",\"2\"],\"v\":3,\"n\":4,\"s\":\"u\"}"},
    {"JsonUtf8StringsAreTheAnsiCharactersOfTheBytes",
     u"var j: TzqJSON; begin j := TzqJSON.Create; WriteLn(j.LoadFromUTF8String('{\"e\":\"' + #$C3 + #$A9 + "
     u"'\"}'), "
     u"j.GetValueAsString('e', '') = #$E9, Length(j.GetSourceAsUTF8) = Length(j.GetSource)); "
     u"j.LoadFromUTF8String('{\"e\":\"' + #$E9 + '\"}'); end.",
     u"TRUETRUETRUE\nerror: "},
    {"JsonBooleanTypeMismatchOnlyWhenAsked",
     u"var j: TzqJSON; begin j := TzqJSON.Create; j.LoadFromString('{\"s\":\"x\"}'); "
     u"WriteLn(j.GetValueAsBoolean('s', "
     u"True)); j.JPathSeparator := '.'; WriteLn(j.JPathSeparator); j.GetValueAsBoolean('s', True, True); "
     u"end.",
     u"TRUE\n.\nerror: "},
};

// Needs no members or set-up, since runWithClasses builds everything a case uses and drops it
// again when it returns.
class ScriptClassTest : public ::testing::TestWithParam<ClassCase>
{
};

// Runs once for each entry of kCases, so a new script class behaviour is covered by adding an
// entry there, without a new test body.
TEST_P(ScriptClassTest, RunsAsStated)
{
    const QString out = runWithClasses(QString::fromUtf16(GetParam().source));
    // Only an expectation that ends in a bare "error: " is compared as a beginning, and what
    // stands before it must still match: JsonBooleanTypeMismatchOnlyWhenAsked has to print TRUE
    // and the dot first. Otherwise each character counts, even the order of JSON members. In
    // JsonBuildsObjectsAndSimpleArrays the changed members n and s move to the end, in the order
    // they were changed.
    const QString expected = QString::fromUtf16(GetParam().expected);
    // an expected "error: " at the end stands for any error text
    if (expected.endsWith(u"error: "_s))
        EXPECT_TRUE(out.startsWith(expected)) << out.toStdString();
    else
        EXPECT_EQ(out.toStdString(), expected.toStdString());
}

// ValuesIn takes its cases from the array, so the table needs no separate count. The lambda names
// each test after its case instead of its position, so a failure points to the script and
// inserting a case does not rename the others.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptClassTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClassCase> &info) { return info.param.name; });

// Saves with one TzqJSON object and loads with another, so the value read can only have come from
// the file. It stands outside the table because the script needs a path that is known only at run
// time.
TEST(ScriptClasses, JsonFilesRoundTrip)
{
    // Has to live until the script has finished, as both the save and the load use a file in this
    // directory.
    test::TempDir dir;
    const QString file = dir.file(u"doc.json"_s);
    // A single arg call replaces both places marked %1 with the same path. The path lands inside
    // single-quoted Pascal strings, so it must not contain an apostrophe. The character #$FC lies
    // outside ASCII, so the comparison holds only if saving and loading agree on the encoding. The
    // first TRUE is the save; the second line holds the load and the comparison.
    EXPECT_EQ(
        runWithClasses(
            u"var j, k: TzqJSON; begin j := TzqJSON.Create; j.AddValueAsString('name', 'M' + #$FC "
            u"+ 'ller'); WriteLn(j.SaveToFile('%1')); k := TzqJSON.Create; WriteLn(k.LoadFromFile('%1'), "
            u"k.GetValueAsString('name', '') = 'M' + #$FC + 'ller'); j.Free; k.Free; end."_s.arg(file))
            .toStdString(),
        "TRUE\nTRUETRUE");
}

} // namespace
} // namespace zq
