// The JSON document as the script class TzqJSON.

#include "platform/rtl/StringList.h"
#include "script/zqJSON.h"
#include "script/zqScriptLibraries_p.h"

using namespace zq::rtl;

namespace zq {

using scripter::Call;
using scripter::ClassDef;
using scripter::ResultKind;

namespace {

// The script constants in their order, each with the node kind it stands for.
struct KindName
{
    const char16_t *name;
    JSON_TYPES kind;
};
// A script sees a kind as its position in this table: zqJS_STRING is 0, zqJS_NUMBER 1, zqJS_ERROR
// 5, zqJS_NULL 6. New entries belong at the end, since moving one changes the numbers scripts
// receive and breaks the fixed numbers in kScriptError and arrayKind.
constexpr KindName kKinds[] = {
    {u"zqJS_STRING", JSON_STRING}, {u"zqJS_NUMBER", JSON_NUMBER}, {u"zqJS_BOOLEAN", JSON_BOOL},
    {u"zqJS_ARRAY", JSON_ARRAY},   {u"zqJS_OBJECT", JSON_OBJ},    {u"zqJS_ERROR", JSON_ERROR},
    {u"zqJS_NULL", JSON_NULL},
};
// Must stay the position of zqJS_ERROR in kKinds, counted from 0.
constexpr qint32 kScriptError = 5;

// Turns a node kind into the number scripts compare with the zqJS constants, by searching kKinds
// for it. JSON_OBJ is found at i = 4, so the script gets 4, whatever number the C++ enum gives
// that kind.
qint32 scriptKind(JSON_TYPES kind)
{
    for (qint32 i = 0; i < qint32(std::size(kKinds)); ++i)
        if (kKinds[i].kind == kind)
            return i;
    // A kind that the table lacks is reported to the script as an error node instead of as a
    // number without a constant.
    return kScriptError;
}

// Only numbers and Booleans keep their kind in a simple array; everything else is text.
JSON_TYPES arrayKind(qint32 scriptValue)
{
    // The literals are the kKinds positions of zqJS_NUMBER and zqJS_BOOLEAN. Any other number,
    // even one outside the table such as 9 or -1, gives JSON_STRING and raises no error.
    return scriptValue == 1 ? JSON_NUMBER : scriptValue == 2 ? JSON_BOOL : JSON_STRING;
}

// The document the script called the method on. Every routine registered below except the
// constructor starts here, so none of them keeps state of its own between calls.
TzqJSON &doc(const Call &c)
{
    return zqscript_p::SelfOf<TzqJSON>(c);
}

// The optional last text argument at position i (empty when left out).
QString optText(const Call &c, int i)
{
    // The count is tested first, so a position the script did not fill is never read. An argument
    // left out and one passed as an empty text look the same to the document.
    return c.ArgCount() > i ? c.ArgString(i) : QString();
}

} // namespace

// Registers the class, its methods, its one property and the kind constants with the scripter. The
// routines run later, when a script calls them; each unpacks its arguments by position, forwards
// to the document and stores the result. The declared argument count, the positions read and the
// result kind have to be kept in step by hand.
void TzqJsonScriptLibrary::Init(scripter::Definer &d)
{
    using K = ResultKind;
    ClassDef &cls = d.DefineClass<TzqJSON>(QStringLiteral("TzqJSON"));
    // Shortens the registrations below. argCount is the full count, optional arguments included,
    // and the returned definition lets a call chain Optional with the number of trailing arguments
    // a script may omit.
    const auto method = [&cls](const char16_t *name, int argCount, scripter::Routine routine,
                               K kind) -> auto &
    {
        return cls.Method(QString::fromUtf16(name), argCount, std::move(routine), kind);
    };
    // Each Create allocates a new document and hands the bare pointer to the scripter as the
    // call's result; nothing in this function keeps or frees it.
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new TzqJSON); });
    method(
        u"LoadFromFile", 1, [](Call &c) { c.SetResult(doc(c).LoadFromFile(c.ArgString(0))); }, K::Boolean);
    method(
        u"LoadFromUTF8File", 1, [](Call &c) { c.SetResult(doc(c).LoadFromUTF8File(c.ArgString(0))); },
        K::Boolean);
    method(
        u"LoadFromString", 1, [](Call &c) { c.SetResult(doc(c).LoadFromString(c.ArgString(0))); },
        K::Boolean);
    // The text's characters in the ANSI page are the UTF-8 bytes that are parsed.
    method(
        u"LoadFromUTF8String", 1, [](Call &c) { c.SetResult(doc(c).LoadFromUTF8String(c.ArgBytes(0))); },
        K::Boolean);
    method(
        u"Clear", 0, [](Call &c) { c.SetResult(doc(c).Clear()); }, K::Boolean);
    method(
        u"OpenNode", 1, [](Call &c) { c.SetResult(doc(c).OpenNode(c.ArgString(0))); }, K::Boolean);
    // The name and the index are required, the third argument is not: with two arguments
    // optText(c, 2) finds ArgCount() at 2 and passes an empty text.
    method(
        u"OpenNodeInArray", 3,
        [](Call &c) { c.SetResult(doc(c).OpenNodeInArray(c.ArgString(0), c.ArgInt(1), optText(c, 2))); },
        K::Boolean)
        .Optional(1);
    method(
        u"OpenNodeByIndex", 1, [](Call &c) { c.SetResult(doc(c).OpenNodeByIndex(c.ArgInt(0))); }, K::Boolean);
    method(
        u"GetNodeCount", 0, [](Call &c) { c.SetResult(Variant(doc(c).GetNodeCount())); }, K::Integer);
    // The C++ enum value must not reach the script directly; scriptKind first maps it to the
    // numbering of the constants defined at the end of this function.
    method(
        u"GetNodeType", 0, [](Call &c) { c.SetResult(Variant(scriptKind(doc(c).GetNodeType()))); },
        K::Integer);
    method(
        u"GetNodeTypeOfChild", 1,
        [](Call &c) { c.SetResult(Variant(scriptKind(doc(c).GetNodeTypeOfChild(c.ArgInt(0))))); },
        K::Integer);
    method(
        u"GetNodeNameByIndex", 1, [](Call &c) { c.SetResult(doc(c).GetNodeNameByIndex(c.ArgInt(0))); },
        K::WideText);
    method(
        u"GetNodeValueByIndex", 1, [](Call &c) { c.SetResult(doc(c).GetNodeValueByIndex(c.ArgInt(0))); },
        K::Variant);
    method(
        u"GetNodeValueByName", 1, [](Call &c) { c.SetResult(doc(c).GetNodeValueByName(c.ArgString(0))); },
        K::Variant);
    method(
        u"ClearStartElement", 0, [](Call &c) { c.SetResult(doc(c).ClearStartElement()); }, K::Boolean);
    // The single argument is optional, so a script may call this with none and the document then
    // gets an empty text.
    method(
        u"GetValueCount", 1, [](Call &c) { c.SetResult(Variant(doc(c).GetValueCount(optText(c, 0)))); },
        K::Integer)
        .Optional(1);
    method(
        u"GetObjectCount", 1, [](Call &c) { c.SetResult(Variant(doc(c).GetObjectCount(optText(c, 0)))); },
        K::Integer)
        .Optional(1);
    // The default may arrive as a reference to a script variable, so deref() passes on the value
    // behind it.
    method(
        u"GetValue", 2, [](Call &c) { c.SetResult(doc(c).GetValue(c.ArgString(0), c.Arg(1).deref())); },
        K::Variant);
    method(
        u"GetValueAsString", 2,
        [](Call &c) { c.SetResult(doc(c).GetValueAsString(c.ArgString(0), c.ArgString(1))); }, K::WideText);
    method(
        u"GetValueAsNumber", 2,
        [](Call &c) { c.SetResult(doc(c).GetValueAsNumber(c.ArgString(0), c.ArgFloat(1))); }, K::Float);
    // The third argument counts as False when left out. ArgCount() has to be tested before
    // ArgBool(2) so that the missing position is not read.
    method(
        u"GetValueAsBoolean", 3,
        [](Call &c) {
            c.SetResult(
                doc(c).GetValueAsBoolean(c.ArgString(0), c.ArgBool(1), c.ArgCount() > 2 && c.ArgBool(2)));
        },
        K::Boolean)
        .Optional(1);
    method(
        u"IsValueNull", 1, [](Call &c) { c.SetResult(doc(c).IsValueNull(c.ArgString(0))); }, K::Boolean);
    method(
        u"HasValueWithName", 1, [](Call &c) { c.SetResult(doc(c).HasValueWithName(c.ArgString(0))); },
        K::Boolean);
    // The node's class is not known to scripts: they can only test it against nil.
    method(
        u"GetValueFromArray", 3,
        [](Call &c) {
            c.SetResultObjectAddress(doc(c).GetValueFromArray(c.ArgString(0), c.ArgInt(1), c.ArgString(2)));
        },
        K::Variant);
    // All four arguments are required here and in the Boolean and Float forms below; the last is
    // the default and is read in the type the method returns.
    method(
        u"GetValueFromArrayAsString", 4,
        [](Call &c) {
            c.SetResult(doc(c).GetValueFromArrayAsString(c.ArgString(0), c.ArgInt(1), c.ArgString(2),
                                                         c.ArgString(3)));
        },
        K::Text);
    method(
        u"GetValueFromArrayAsBoolean", 4,
        [](Call &c) {
            c.SetResult(
                doc(c).GetValueFromArrayAsBoolean(c.ArgString(0), c.ArgInt(1), c.ArgString(2), c.ArgBool(3)));
        },
        K::Boolean);
    method(
        u"GetValueFromArrayAsFloat", 4,
        [](Call &c) {
            c.SetResult(
                doc(c).GetValueFromArrayAsFloat(c.ArgString(0), c.ArgInt(1), c.ArgString(2), c.ArgFloat(3)));
        },
        K::Float);
    method(
        u"IsValueFromArrayNull", 3,
        [](Call &c) {
            c.SetResult(doc(c).IsValueFromArrayNull(c.ArgString(0), c.ArgInt(1), c.ArgString(2)));
        },
        K::Boolean);
    // The name is wrapped in a Variant because AddValue takes it as one, while the value keeps
    // whatever type the script gave it. The typed variants that follow convert the value while
    // reading the argument.
    method(
        u"AddValue", 3,
        [](Call &c) {
            c.SetResult(doc(c).AddValue(Variant(c.ArgString(0)), c.Arg(1).deref(), optText(c, 2)));
        },
        K::Boolean)
        .Optional(1);
    method(
        u"AddValueAsString", 3,
        [](Call &c) { c.SetResult(doc(c).AddValueAsString(c.ArgString(0), c.ArgString(1), optText(c, 2))); },
        K::Boolean)
        .Optional(1);
    // The third argument is a zqJS number and goes through arrayKind: zqJS_BOOLEAN (2) stores
    // Booleans, while zqJS_OBJECT (4) falls back to text. The string list is only passed on; this
    // routine does not free it.
    method(
        u"AddSimpleArray", 4,
        [](Call &c) {
            c.SetResult(doc(c).AddSimpleArray(c.ArgString(0), c.ArgObject<TStringList>(1),
                                              arrayKind(c.ArgInt(2)), optText(c, 3)));
        },
        K::Boolean)
        .Optional(1);
    method(
        u"AddValueAsNull", 2,
        [](Call &c) { c.SetResult(doc(c).AddValueAsNull(c.ArgString(0), optText(c, 1))); }, K::Boolean)
        .Optional(1);
    method(
        u"AddValueAsBool", 3,
        [](Call &c) { c.SetResult(doc(c).AddValueAsBool(c.ArgString(0), c.ArgBool(1), optText(c, 2))); },
        K::Boolean)
        .Optional(1);
    method(
        u"AddValueAsNumber", 3,
        [](Call &c) { c.SetResult(doc(c).AddValueAsNumber(c.ArgString(0), c.ArgFloat(1), optText(c, 2))); },
        K::Boolean)
        .Optional(1);
    // Only the document to add is required. The three texts can be omitted from the right: a call
    // with two arguments fills the first text and leaves the other two empty.
    method(
        u"AddJsonObjValue", 4,
        [](Call &c) {
            c.SetResult(
                doc(c).AddJsonObjValue(c.ArgObject<TzqJSON>(0), optText(c, 1), optText(c, 2), optText(c, 3)));
        },
        K::Boolean)
        .Optional(3);
    method(
        u"RemoveValue", 2, [](Call &c) { c.SetResult(doc(c).RemoveValue(c.ArgString(0), optText(c, 1))); },
        K::Boolean)
        .Optional(1);
    method(
        u"ChangeValue", 3,
        [](Call &c) { c.SetResult(doc(c).ChangeValue(c.ArgString(0), c.ArgString(1), optText(c, 2))); },
        K::Boolean)
        .Optional(1);
    method(
        u"ChangeValueAsBool", 3,
        [](Call &c) { c.SetResult(doc(c).ChangeValueAsBool(c.ArgString(0), c.ArgBool(1), optText(c, 2))); },
        K::Boolean)
        .Optional(1);
    method(
        u"ChangeValueAsNumber", 3,
        [](Call &c) {
            c.SetResult(doc(c).ChangeValueAsNumber(c.ArgString(0), c.ArgFloat(1), optText(c, 2)));
        },
        K::Boolean)
        .Optional(1);
    method(
        u"GetSource", 0, [](Call &c) { c.SetResult(doc(c).GetSource()); }, K::Text);
    // The form with a path has a script name of its own, though both names end in the same C++
    // method, GetSource.
    method(
        u"GetSourceFromPath", 1, [](Call &c) { c.SetResult(doc(c).GetSource(c.ArgString(0))); }, K::Text);
    // The result is declared as bytes, unlike the text of GetSource, so the script receives the
    // encoded form itself.
    method(
        u"GetSourceAsUTF8", 0, [](Call &c) { c.SetResult(Variant(doc(c).GetSourceAsUTF8())); }, K::Bytes);
    method(
        u"GetSourceFromPathAsUTF8", 1,
        [](Call &c) { c.SetResult(Variant(doc(c).GetSourceAsUTF8(c.ArgString(0)))); }, K::Bytes);
    method(
        u"SaveToFile", 1, [](Call &c) { c.SetResult(doc(c).SaveToFile(c.ArgString(0))); }, K::Boolean);
    // The first routine reads the property and the second writes it, finding the new value as
    // argument 0.
    cls.Property(
        QStringLiteral("JPathSeparator"), K::Text, [](Call &c) { c.SetResult(doc(c).GetJPathSeparator()); },
        [](Call &c) { doc(c).SetJPathSeparator(c.ArgString(0)); });
    // The value of each constant is its table position, the same number scriptKind returns, so a
    // script can compare GetNodeType with zqJS_ARRAY and both sides are 3.
    for (qint32 i = 0; i < qint32(std::size(kKinds)); ++i)
        d.Constant(QString::fromUtf16(kKinds[i].name), Variant(i));
}

} // namespace zq
