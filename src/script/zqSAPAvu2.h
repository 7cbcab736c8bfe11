#pragma once

// What scripts carry to and from SAP systems: tables of named, typed columns, named parameter
// values and the bundle of both for one function call, the text forms values travel in; and the
// connection, function caller and table reader that move them (over the sap layer's kit).
//
// Threads: an object serves one thread at a time; a connection's Test uses a component of its
// own and may run beside the others.
//
// Failures raise: "column <name> not found", "invalid column id", "invalid row id",
// "loading file exception", the list's index error, and every error of the kit. Only
// TzqSapConnection::Test answers False with the message instead.

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq::scripter {
class Definer;
}

namespace zq {

class TzqSapTableColumn : public rtl::TObject
{
public:
    // ForeignColumnId -1.
    TzqSapTableColumn(const QString &Name, quint16 VarType);
    ~TzqSapTableColumn() override;

    QString Name() const;
    void SetName(const QString &Value);
    quint16 VarType() const;
    void SetVarType(quint16 Value);
    // The matching column on the SAP side; -1 for none.
    qint32 ForeignColumnId() const;
    void SetForeignColumnId(qint32 Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The ordered columns of a table; owns them. Names are compared exactly.
class TzqSapTableColumns : public rtl::TObject
{
public:
    TzqSapTableColumns();
    ~TzqSapTableColumns() override;
    TzqSapTableColumns(const TzqSapTableColumns &) = delete;
    TzqSapTableColumns &operator=(const TzqSapTableColumns &) = delete;

    // The new column; null (nothing added) when the name is in use.
    TzqSapTableColumn *Add(const QString &Name, quint16 VarType, qint32 ForeignColId);
    qint32 Count() const;
    // An integer kind is an index (outside the list: the list's index error), any other value a
    // name ("column <name> not found").
    void Delete(const rtl::Variant &Item);
    void Clear();
    bool ContainsColumn(const QString &Column) const;
    // The first column of that name; -1 for none.
    qint32 IndexOf(const QString &Column) const;

    // The default indexed property Items[Item], by index or name as Delete takes them. Writing
    // puts Value in that place, owned by the list when Owned (a script's object stays the
    // engine's), and frees the column it held there if it owned it, as Delete does. A column that
    // is in the list already, or none, raises "invalid column".
    TzqSapTableColumn *Items(const rtl::Variant &Item) const;
    void SetItems(const rtl::Variant &Item, TzqSapTableColumn *Value, bool Owned = true);

private:
    qint32 indexOf(const rtl::Variant &Item) const;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Columns and a cell per row and column. A row may hold fewer or more cells than there are
// columns: cell access extends it, and writing RowCount sets every row to the column count.
class TzqSapTable : public rtl::TObject
{
public:
    TzqSapTable();
    ~TzqSapTable() override;
    TzqSapTable(const TzqSapTable &) = delete;
    TzqSapTable &operator=(const TzqSapTable &) = delete;

    TzqSapTableColumns &Columns() const;
    quint32 RowCount() const;
    void SetRowCount(quint32 Value);
    quint32 ColCount() const;
    // The default indexed property Cells[Column, Row]: Column is an index (integer kind) or a
    // name; a negative row raises "invalid row id". Reading extends the table to hold the cell
    // too; writing to an unknown name adds a column of the value's type first.
    rtl::Variant Cells(const rtl::Variant &Column, qint32 Row);
    void SetCells(const rtl::Variant &Column, qint32 Row, const rtl::Variant &Value);
    // The cells of one row as they are now (for reading without extending).
    qint32 CellCount(qint32 Row) const;
    // Removes all columns and all rows.
    void Clear();
    // The file's bytes as rows of at most 1024 bytes in a column "LINE" of 8-bit text.
    void LoadFromFile(const QString &FileName);

private:
    qint32 columnOf(const rtl::Variant &Column, const rtl::Variant *Written);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Named values; names are compared exactly.
class TzqSapParameters : public rtl::TObject
{
public:
    TzqSapParameters();
    ~TzqSapParameters() override;
    TzqSapParameters(const TzqSapParameters &) = delete;
    TzqSapParameters &operator=(const TzqSapParameters &) = delete;

    // Adds or replaces; a by-reference value is stored by value.
    void Add(const QString &Name, const rtl::Variant &Value);
    void Clear();
    // The default indexed property Items[Item]: Null for an absent name; writing adds or replaces.
    rtl::Variant Items(const QString &Item) const;
    void SetItems(const QString &Item, const rtl::Variant &Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What goes into or comes out of one function call: parameters and named tables, which it owns.
class TzqSapFunctionData : public rtl::TObject
{
public:
    TzqSapFunctionData();
    ~TzqSapFunctionData() override;
    TzqSapFunctionData(const TzqSapFunctionData &) = delete;
    TzqSapFunctionData &operator=(const TzqSapFunctionData &) = delete;

    TzqSapParameters &Parameters() const;
    // The table of that name; an empty one is made and kept when there is none.
    TzqSapTable *Tables(const QString &Item);
    // Stores Value under the name, owned by the data when Owned (a script's object stays the
    // engine's); null removes the name. A table it held under that name before is freed if it
    // owned it, as Clear does. A table stored under another name raises
    // "table <name> is stored already".
    void SetTables(const QString &Item, TzqSapTable *Value, bool Owned = true);
    // The stored table or null, without making one.
    TzqSapTable *FindTable(const QString &Item) const;
    // Frees all tables and empties the parameters.
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The text forms of values for and from SAP.
class TzqSapHelper
{
public:
    TzqSapHelper() = delete;

    // Integers in decimal, reals as the conversion tools write them, a date as yyyymmdd (the
    // time of day dropped), True "X" and False empty, anything else as its text.
    static QString VarToSapStr(const rtl::Variant &Value);
    // SAP's text (trailing blanks dropped) as a value of VarType; unreadable dates give Null,
    // integers -1, reals 0.
    static rtl::Variant SapStrToVar(const QString &Value, quint16 VarType);
};

// Variant types and the kit's type codes.
class TzqIbiSapHelper
{
public:
    TzqIbiSapHelper() = delete;

    static qint32 GetIbiSapClientParamType(quint16 VarType);
    static qint32 GetIbiSapClientColumnType(quint16 VarType);
    static quint16 GetVarTypeFromIbiSapClientParamType(qint32 ParamType);
    static quint16 GetVarTypeFromIbiSapClientColumnType(qint32 ColumnType);
    static quint16 GetVarTypeFromIbiSapReadTableColumnType(qint32 ColumnType);
};

// The logon data of one SAP system.
class TzqSapConnection : public rtl::TObject
{
public:
    TzqSapConnection(const QString &Client, const QString &Host, const QString &User, const QString &Password,
                     qint32 SystemNumber, const QString &Language);
    ~TzqSapConnection() override;

    QString Client() const;
    QString Host() const;
    QString User() const;
    QString Password() const;
    qint32 SystemNumber() const;
    QString Language() const;

    // Replaces all six values from the system's node of the configuration store; the stored
    // password is deciphered. The store's errors pass on; missing values take their defaults.
    void LoadFromHarn(const QString &SystemId);
    // Opens and closes a connection of its own; False with the kit's message on any error.
    bool Test(QString &ResponseMessage);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Calls remote-enabled functions over a connection it opens on its first call and keeps.
class TzqSapFunction : public rtl::TObject
{
public:
    // Connection is used, not owned, and must outlive this object.
    explicit TzqSapFunction(TzqSapConnection *Connection);
    ~TzqSapFunction() override;

    // Response is cleared and receives every parameter and table of the function. Always True.
    bool Execute(const QString &FunctionName, TzqSapFunctionData &Request, TzqSapFunctionData &Response);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Reads rows of SAP tables over a connection it opens on its first call and keeps.
class TzqSapReadTable : public rtl::TObject
{
public:
    explicit TzqSapReadTable(TzqSapConnection *Connection);
    ~TzqSapReadTable() override;

    // ResultTable is cleared and filled; Fields empty reads every field. Always True.
    bool Query(const QString &TableName, const QString &QueryString, const QStringList &Fields,
               TzqSapTable &ResultTable);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One connection with one function caller and one table reader, all owned.
class TzqSAP : public rtl::TObject
{
public:
    TzqSAP(const QString &Client, const QString &Host, const QString &User, const QString &Password,
           qint32 SystemNumber, const QString &Language);
    ~TzqSAP() override;

    TzqSapConnection *Connection() const;
    TzqSapFunction *Functions() const;
    TzqSapReadTable *ReadTables() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Makes the SAP classes known to a script engine, in the order TzqSAP, TzqSapReadTable,
// TzqSapFunction, TzqSapConnection, TzqSapFunctionData, TzqSapParameters, TzqSapTable,
// TzqSapTableColumns, TzqSapTableColumn.
void DefineSapClasses(scripter::Definer &d);

} // namespace zq
