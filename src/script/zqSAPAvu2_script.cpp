// The SAP classes as scripts see them: their constructors, methods and properties by name.
#include "platform/scripter/ScriptLibrary.h"
#include "script/zqSAPAvu2.h"
#include "text/zqTypes.h"

using namespace zq::scripter;

namespace zq {

namespace {

// Scripts pass the field names as an array of texts; nothing (or an empty value) is no field.
QStringList fieldsOf(const rtl::Variant &Value)
{
    const rtl::Variant &v = Value.deref();
    if (v.isEmpty() || v.isNull())
        return {};
    // A lone value counts as one field: "NAME" gives a list with that single entry.
    if (!TzqTypes::IsArrayVariant(v))
        return {TzqTypes::VarToStr(v)};
    QStringList fields;
    for (const QString &f : TzqTypes::VarArrayAsStringArray(v))
        fields << f;
    return fields;
}

// The object a script call works on. It raises where there is none, so the handlers below use the
// result without a check of their own.
template <class T> T *self(Call &c)
{
    T *object = c.Self<T>();
    if (!object)
        throw rtl::EInvalidOperation(QStringLiteral("method called without an object"));
    return object;
}

void defineSap(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSAP>(QStringLiteral("TzqSAP"));
    // Six arguments in the order of the C++ constructor, the system number at index 4 being the
    // integer. No ownership is named here, unlike for objects handed out with Ownership::Host: the
    // engine owns what a script creates and frees it.
    cls.Constructor(QStringLiteral("Create"), 6, [](Call &c) {
        c.SetResultObject(new TzqSAP(c.ArgString(0), c.ArgString(1), c.ArgString(2), c.ArgString(3),
                                     c.ArgInt(4), c.ArgString(5)));
    });
    // Getters without setters: a script can use the three parts but not replace them. They belong
    // to the TzqSAP object and are gone once it is freed.
    Bind<TzqSAP>(cls)
        .Property(QStringLiteral("Connection"), &TzqSAP::Connection)
        .Property(QStringLiteral("Functions"), &TzqSAP::Functions)
        .Property(QStringLiteral("ReadTables"), &TzqSAP::ReadTables);
}

void defineReadTable(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapReadTable>(QStringLiteral("TzqSapReadTable"));
    // The reader keeps a bare pointer to the connection, so a script must keep the connection
    // alive while it calls Query.
    cls.Constructor(QStringLiteral("Create"), 1, [](Call &c) {
        c.SetResultObject(new TzqSapReadTable(c.ArgObject<TzqSapConnection>(0)));
    });
    cls.Method(
        QStringLiteral("Query"), 4,
        [](Call &c) {
            // Query takes the table by reference, so a missing one is caught here, before the
            // object and the other arguments are looked at.
            TzqSapTable *result = c.ArgObject<TzqSapTable>(3);
            if (!result)
                throw rtl::Exception(QStringLiteral("no result table"));
            c.SetResult(
                self<TzqSapReadTable>(c)->Query(c.ArgString(0), c.ArgString(1), fieldsOf(c.Arg(2)), *result));
        },
        ResultKind::Boolean);
}

void defineFunction(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapFunction>(QStringLiteral("TzqSapFunction"));
    cls.Constructor(QStringLiteral("Create"), 1,
                    [](Call &c) { c.SetResultObject(new TzqSapFunction(c.ArgObject<TzqSapConnection>(0))); });
    cls.Method(
        QStringLiteral("Execute"), 3,
        [](Call &c) {
            // Argument 0 is the function name, 1 the request and 2 the response. Both objects are
            // needed even if a function takes or returns nothing, and they must differ, because
            // Execute clears the response before it reads the request.
            TzqSapFunctionData *request = c.ArgObject<TzqSapFunctionData>(1);
            TzqSapFunctionData *response = c.ArgObject<TzqSapFunctionData>(2);
            if (!request || !response)
                throw rtl::Exception(QStringLiteral("no function data"));
            c.SetResult(self<TzqSapFunction>(c)->Execute(c.ArgString(0), *request, *response));
        },
        ResultKind::Boolean);
}

void defineConnection(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapConnection>(QStringLiteral("TzqSapConnection"));
    cls.Constructor(QStringLiteral("Create"), 6, [](Call &c) {
        c.SetResultObject(new TzqSapConnection(c.ArgString(0), c.ArgString(1), c.ArgString(2), c.ArgString(3),
                                               c.ArgInt(4), c.ArgString(5)));
    });
    // The six logon values have no setters; in a script they change through LoadFromHarn, which
    // replaces them together. Test answers False instead of raising, and its message comes back
    // through its reference parameter.
    Bind<TzqSapConnection>(cls)
        .Method(QStringLiteral("LoadFromHarn"), &TzqSapConnection::LoadFromHarn)
        .Method(QStringLiteral("Test"), &TzqSapConnection::Test)
        .Property(QStringLiteral("Client"), &TzqSapConnection::Client)
        .Property(QStringLiteral("Host"), &TzqSapConnection::Host)
        .Property(QStringLiteral("User"), &TzqSapConnection::User)
        .Property(QStringLiteral("Password"), &TzqSapConnection::Password)
        .Property(QStringLiteral("SystemNumber"), &TzqSapConnection::SystemNumber)
        .Property(QStringLiteral("Language"), &TzqSapConnection::Language);
}

void defineFunctionData(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapFunctionData>(QStringLiteral("TzqSapFunctionData"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new TzqSapFunctionData); });
    Bind<TzqSapFunctionData>(cls).Method(QStringLiteral("Clear"), &TzqSapFunctionData::Clear);
    cls.Property(QStringLiteral("Parameters"), ResultKind::Object, [](Call &c) {
        c.SetResultObject(&self<TzqSapFunctionData>(c)->Parameters(), Ownership::Host);
    });
    // Indexed by one name: argument 0 is the name and, on writing, argument 1 the table. Reading a
    // name that isn't there makes an empty table and keeps it, so a script can fill a request
    // table without creating one.
    cls.Property(
        QStringLiteral("Tables"), ResultKind::Object,
        [](Call &c) {
            c.SetResultObject(self<TzqSapFunctionData>(c)->Tables(c.ArgString(0)), Ownership::Host);
        },
        // A script's table stays the engine's, which frees script objects itself.
        [](Call &c) {
            self<TzqSapFunctionData>(c)->SetTables(c.ArgString(0), c.ArgObject<TzqSapTable>(1), false);
        },
        1);
}

void defineParameters(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapParameters>(QStringLiteral("TzqSapParameters"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new TzqSapParameters); });
    Bind<TzqSapParameters>(cls)
        .Method(QStringLiteral("Add"), &TzqSapParameters::Add)
        .Method(QStringLiteral("Clear"), &TzqSapParameters::Clear);
    // Being the default property, it can be used by indexing the object itself. The index comes as
    // argument 0 and a written value after it; Items gives Null for a name that isn't there.
    cls.Property(
           QStringLiteral("Items"), ResultKind::Variant,
           [](Call &c) { c.SetResult(self<TzqSapParameters>(c)->Items(c.ArgString(0))); },
           [](Call &c) { self<TzqSapParameters>(c)->SetItems(c.ArgString(0), c.Arg(1)); }, 1)
        .Default();
}

void defineTable(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapTable>(QStringLiteral("TzqSapTable"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new TzqSapTable); });
    Bind<TzqSapTable>(cls)
        .Method(QStringLiteral("Clear"), &TzqSapTable::Clear)
        .Method(QStringLiteral("LoadFromFile"), &TzqSapTable::LoadFromFile)
        .Property(QStringLiteral("RowCount"), &TzqSapTable::RowCount, &TzqSapTable::SetRowCount)
        .Property(QStringLiteral("ColCount"), &TzqSapTable::ColCount);
    cls.Property(QStringLiteral("Columns"), ResultKind::Object,
                 [](Call &c) { c.SetResultObject(&self<TzqSapTable>(c)->Columns(), Ownership::Host); });
    // Two indexes, column then row, so a written value is argument 2. The column is passed on as a
    // Variant, not as text, because its kind decides between index and name. Reading can extend
    // the table as well.
    cls.Property(
           QStringLiteral("Cells"), ResultKind::Variant,
           [](Call &c) { c.SetResult(self<TzqSapTable>(c)->Cells(c.Arg(0), c.ArgInt(1))); },
           [](Call &c) { self<TzqSapTable>(c)->SetCells(c.Arg(0), c.ArgInt(1), c.Arg(2)); }, 2)
        .Default();
}

void defineColumns(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapTableColumns>(QStringLiteral("TzqSapTableColumns"));
    cls.Constructor(QStringLiteral("Create"), 0, [](Call &c) { c.SetResultObject(new TzqSapTableColumns); });
    // The list owns the new column, hence Ownership::Host. A name in use adds nothing and gives a
    // null object, which scripts need to expect.
    cls.Method(
        QStringLiteral("Add"), 3,
        [](Call &c) {
            c.SetResultObject(
                self<TzqSapTableColumns>(c)->Add(c.ArgString(0), quint16(c.ArgInt(1)), c.ArgInt(2)),
                Ownership::Host);
        },
        ResultKind::Object);
    Bind<TzqSapTableColumns>(cls)
        .Method(QStringLiteral("Count"), &TzqSapTableColumns::Count)
        .Method(QStringLiteral("Delete"), &TzqSapTableColumns::Delete)
        .Method(QStringLiteral("Clear"), &TzqSapTableColumns::Clear)
        .Method(QStringLiteral("ContainsColumn"), &TzqSapTableColumns::ContainsColumn);
    cls.Property(
           QStringLiteral("Items"), ResultKind::Object,
           [](Call &c) { c.SetResultObject(self<TzqSapTableColumns>(c)->Items(c.Arg(0)), Ownership::Host); },
           [](Call &c) {
               // With false the list refers to the script's column but doesn't free it; the column
               // has to exist as long as it is in the list.
               self<TzqSapTableColumns>(c)->SetItems(c.Arg(0), c.ArgObject<TzqSapTableColumn>(1), false);
           },
           1)
        .Default();
}

void defineColumn(Definer &d)
{
    ClassDef &cls = d.DefineClass<TzqSapTableColumn>(QStringLiteral("TzqSapTableColumn"));
    cls.Constructor(QStringLiteral("Create"), 2, [](Call &c) {
        c.SetResultObject(new TzqSapTableColumn(c.ArgString(0), quint16(c.ArgInt(1))));
    });
    Bind<TzqSapTableColumn>(cls)
        .Property(QStringLiteral("Name"), &TzqSapTableColumn::Name, &TzqSapTableColumn::SetName)
        .Property(QStringLiteral("ForeignColumnId"), &TzqSapTableColumn::ForeignColumnId,
                  &TzqSapTableColumn::SetForeignColumnId);
    // The engine sees the 16-bit type code as an integer, so it is widened on reading and cut back
    // to 16 bits on writing. With no index, the written value is argument 0.
    cls.Property(
        QStringLiteral("VarType"), ResultKind::Integer,
        [](Call &c) { c.SetResult(qint32(self<TzqSapTableColumn>(c)->VarType())); },
        [](Call &c) { self<TzqSapTableColumn>(c)->SetVarType(quint16(c.ArgInt(0))); });
}

} // namespace

// A class left out of this list isn't defined for scripts, even if another class's property
// returns it. TzqSAP is defined ahead of the classes its properties hand out.
void DefineSapClasses(Definer &d)
{
    defineSap(d);
    defineReadTable(d);
    defineFunction(d);
    defineConnection(d);
    defineFunctionData(d);
    defineParameters(d);
    defineTable(d);
    defineColumns(d);
    defineColumn(d);
}

} // namespace zq
