// The fast array and the fast XML container as script classes.

#include "platform/rtl/StringList.h"
#include "script/zqFastArray.h"
#include "script/zqScriptLibraries.h"
#include "script/zqScriptLibraries_p.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

using scripter::Call;
using scripter::ClassDef;
using scripter::ResultKind;

using zqscript_p::SelfOf;

// The lambdas capture nothing and find their object through SelfOf at each call, so this one
// definition serves every array a script creates.
void TzqFastArrayScriptLibrary::Init(scripter::Definer &d)
{
    using K = ResultKind;
    using A = TzqFastArray;
    ClassDef &cls = d.DefineClass<A>(QStringLiteral("TzqFastArray"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new A); });
    cls.Method(
        QStringLiteral("ReDim"), 2,
        [](Call &c) {
            // Both sizes are read as 64 bits before they are narrowed, because quint32 reaches
            // beyond what a signed 32-bit argument can hold. The True says only that ReDim
            // returned.
            SelfOf<A>(c).ReDim(quint32(c.ArgInt64(0)), quint32(c.ArgInt64(1)));
            c.SetResult(true);
        },
        K::Boolean);
    // The object stays the engine's, freed once by the script or with the engine: the engine
    // cannot hand it over, and a table freeing it too would free it twice. The cell keeps its
    // reference, which Data gives back as the object while it lives.
    cls.Method(
        QStringLiteral("AddObject"), 3,
        [](Call &c) {
            SelfOf<A>(c).Put2(c.ArgInt(0), c.ArgInt(1), TzqTypes::ObjectToVar(c.ArgObjectAddress(2)));
            c.SetResult(true);
        },
        K::Boolean);
    cls.Method(
        QStringLiteral("GetColumnId"), 1,
        [](Call &c) { c.SetResult(Variant(SelfOf<A>(c).GetColumnId(c.Arg(0)))); }, K::Integer);
    cls.Method(
           QStringLiteral("Sort"), 2,
           [](Call &c) {
               // The argument count is tested first, so a second argument that was left out is not
               // read; Sort with one argument passes false.
               c.SetResult(Variant(SelfOf<A>(c).Sort(c.Arg(0), c.ArgCount() > 1 && c.ArgBool(1))));
           },
           K::Integer)
        .Optional(1);
    cls.Method(
        QStringLiteral("Search"), 2,
        [](Call &c) { c.SetResult(Variant(SelfOf<A>(c).Search(c.Arg(0), c.Arg(1)))); }, K::Integer);
    cls.Method(
        QStringLiteral("Clear"), 0, [](Call &c) { SelfOf<A>(c).Clear(); }, K::None);
    // [Column, Row]: an integer column is an index, anything else a name
    cls.Property(
           QStringLiteral("Data"), K::Variant,
           [](Call &c) {
               // Arguments arrive in the order of the indexes, column before row, and the kind of
               // the column decides between Get2 and Get3.
               const Variant column = c.Arg(0);
               A &a = SelfOf<A>(c);
               c.SetResult(TzqTypes::IsNumericVariant(column) ? a.Get2(column.toInteger(), c.ArgInt(1))
                                                              : a.Get3(column.toString(), c.ArgInt(1)));
           },
           [](Call &c) {
               // A setter gets the indexes first and the assigned value last: Data[2, 5] := 7
               // arrives as the arguments 2, 5 and 7 and ends in Put2(2, 5, 7).
               const Variant column = c.Arg(0);
               A &a = SelfOf<A>(c);
               if (TzqTypes::IsNumericVariant(column))
                   a.Put2(column.toInteger(), c.ArgInt(1), c.Arg(2));
               else
                   a.Put3(column.toString(), c.ArgInt(1), c.Arg(2));
           },
           2)
        .Default();
    // There is one index, the column, so the new name reaches the setter as argument 1 and not as
    // argument 0.
    cls.Property(
        QStringLiteral("ColumnName"), K::Text,
        [](Call &c) { c.SetResult(SelfOf<A>(c).GetColumnName(c.ArgInt(0))); },
        [](Call &c) { SelfOf<A>(c).SetColumnName(c.ArgInt(0), c.ArgString(1)); }, 1);
    // Neither this property nor Rows has a setter: scripts read the dimensions here and change
    // them through members such as ReDim.
    cls.Property(QStringLiteral("Columns"), K::Int64,
                 [](Call &c) { c.SetResult(Variant(SelfOf<A>(c).Columns())); });
    cls.Property(QStringLiteral("Rows"), K::Int64,
                 [](Call &c) { c.SetResult(Variant(SelfOf<A>(c).Rows())); });
    // The assigned value is dereferenced, so that a variable passed by reference arrives as the
    // array it refers to.
    cls.Property(
        QStringLiteral("AsOleVarArray"), K::Variant,
        [](Call &c) { c.SetResult(SelfOf<A>(c).AsOleVarArray()); },
        [](Call &c) { SelfOf<A>(c).SetAsOleVarArray(c.Arg(0).deref()); });
    cls.Property(
        QStringLiteral("AsRawByteString"), K::Bytes,
        [](Call &c) { c.SetResult(Variant(SelfOf<A>(c).AsRawByteString())); },
        [](Call &c) { SelfOf<A>(c).SetAsRawByteString(c.ArgBytes(0)); });
}

// Node arguments are handed on as they come, because the TzqFastXML methods dereference them and
// tell index, path text and path array apart. Attribute values and defaults are dereferenced here,
// since those methods pass a default on without doing so.
void TzqFastXMLScriptLibrary::Init(scripter::Definer &d)
{
    using K = ResultKind;
    using X = TzqFastXML;
    ClassDef &cls = d.DefineClass<X>(QStringLiteral("TzqFastXML"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new X); });
    cls.Method(
        QStringLiteral("Clear"), 0, [](Call &c) { c.SetResult(SelfOf<X>(c).Clear()); }, K::Boolean);
    cls.Method(
        QStringLiteral("LoadFromFile"), 1,
        [](Call &c) { c.SetResult(SelfOf<X>(c).LoadFromFile(c.ArgString(0))); }, K::Boolean);
    cls.Method(
        QStringLiteral("SaveToFile"), 1,
        [](Call &c) { c.SetResult(SelfOf<X>(c).SaveToFile(c.ArgString(0))); }, K::Boolean);
    // Value may be left out as well; it then arrives empty.
    cls.Method(
           QStringLiteral("AddNode"), 3,
           [](Call &c) {
               // With fewer than three arguments Replace is true, the same default as in the C++
               // class, and argument 2 is not read. Only an explicit False turns replacing off.
               c.SetResult(
                   Variant(SelfOf<X>(c).AddNode(c.Arg(0), c.Arg(1), c.ArgCount() < 3 || c.ArgBool(2))));
           },
           K::Integer)
        .Optional(2);
    cls.Method(
        QStringLiteral("DeleteNode"), 1, [](Call &c) { c.SetResult(SelfOf<X>(c).DeleteNode(c.Arg(0))); },
        K::Boolean);
    cls.Method(
        QStringLiteral("AddAttribute"), 3,
        [](Call &c) {
            // The node is given by its number here, not by a path; the number AddNode returned
            // serves for this.
            c.SetResult(SelfOf<X>(c).AddAttribute(c.ArgInt(0), c.ArgString(1), c.Arg(2).deref()));
        },
        K::Boolean);
    // GetNodeValue may return the default unchanged, so it is dereferenced first; the script then
    // gets a value and not a reference to its own variable.
    cls.Method(
        QStringLiteral("GetNodeValue"), 2,
        [](Call &c) { c.SetResult(SelfOf<X>(c).GetNodeValue(c.Arg(0), c.Arg(1).deref())); }, K::Variant);
    cls.Method(
        QStringLiteral("GetAttributeValue"), 3,
        [](Call &c) {
            c.SetResult(SelfOf<X>(c).GetAttributeValue(c.Arg(0), c.ArgString(1), c.Arg(2).deref()));
        },
        K::Variant);
    cls.Method(
        QStringLiteral("NodeExists"), 1, [](Call &c) { c.SetResult(SelfOf<X>(c).NodeExists(c.Arg(0))); },
        K::Boolean);
    cls.Method(
        QStringLiteral("GetNodeName"), 1, [](Call &c) { c.SetResult(SelfOf<X>(c).GetNodeName(c.ArgInt(0))); },
        K::WideText);
    cls.Method(
        QStringLiteral("GetNodeElements"), 2,
        [](Call &c) {
            // The list is filled in place, so the script must have created it beforehand. Any
            // other argument raises an error before the nodes are looked up.
            c.SetResult(
                SelfOf<X>(c).GetNodeElements(c.Arg(0), zqscript_p::StringListArg(c, 1, u"GetNodeElements")));
        },
        K::Boolean);
    cls.Property(QStringLiteral("NodeCount"), K::Integer,
                 [](Call &c) { c.SetResult(Variant(SelfOf<X>(c).NodeCount())); });
    // Each read builds the string anew from the entries with the current Enhanced and RootNode, so
    // a script that needs it repeatedly does better to keep it in a variable. Assigning a text
    // also overwrites RootNode.
    cls.Property(
        QStringLiteral("XML"), K::Text, [](Call &c) { c.SetResult(Variant(SelfOf<X>(c).XML())); },
        [](Call &c) { SelfOf<X>(c).SetXML(c.ArgString(0)); });
    // The script name differs from the field, AllowMultiParams. Like Enhanced and ChangeProtection
    // below it is a plain field: writing it runs no method, so the write itself leaves the stored
    // entries as they are.
    cls.Property(
        QStringLiteral("AllowMultiNodes"), K::Boolean,
        [](Call &c) { c.SetResult(SelfOf<X>(c).AllowMultiParams); },
        [](Call &c) { SelfOf<X>(c).AllowMultiParams = c.ArgBool(0); });
    cls.Property(
        QStringLiteral("Enhanced"), K::Boolean, [](Call &c) { c.SetResult(SelfOf<X>(c).Enhanced); },
        [](Call &c) { SelfOf<X>(c).Enhanced = c.ArgBool(0); });
    cls.Property(
        QStringLiteral("ChangeProtection"), K::Boolean,
        [](Call &c) { c.SetResult(SelfOf<X>(c).ChangeProtection); },
        [](Call &c) { SelfOf<X>(c).ChangeProtection = c.ArgBool(0); });
    // Names the root element for the next save or read of XML. A name set before LoadFromFile or
    // an assignment to XML is lost, because both store the root they found here.
    cls.Property(
        QStringLiteral("RootNode"), K::WideText, [](Call &c) { c.SetResult(SelfOf<X>(c).RootNodeName); },
        [](Call &c) { SelfOf<X>(c).RootNodeName = c.ArgString(0); });
    cls.Property(QStringLiteral("Message"), K::Text, [](Call &c) { c.SetResult(SelfOf<X>(c).Message); });
}

} // namespace zq
