#pragma once

// TzqFastArray: a table of variant cells kept column by column, for scripts that collect rows
// cheaply, sort by one column and search it, and move the table in and out as a two-dimensional
// OLE array or as a byte string of the variant-stream form. Cells may hold objects the table
// owns.
//
// Threads: a table belongs to one thread. Failures raise: "column is not sorted", "dimension
// lowbound must be 0", the variant stream's errors, and ERangeError "Range check error" for a
// column or row outside the table.

#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "script/zqCRC.h" // TzqSortRecord

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace zq {

struct TzqBaseVarArrayCell
{
    rtl::Variant Data;
    // Data refers to an object the table owns.
    bool IsObject = false;
};
using TzqRows = QList<TzqBaseVarArrayCell>;

struct TzqColumn
{
    QString Name;
    // The key of the last sort.
    bool Sorted = false;
    TzqRows Rows;
};
using TzqBaseVarArray = QList<TzqColumn>;

class TzqFastArray : public rtl::TObject
{
public:
    TzqFastArray();
    // Frees the objects the table owns.
    ~TzqFastArray() override;
    TzqFastArray(const TzqFastArray &) = delete;
    TzqFastArray &operator=(const TzqFastArray &) = delete;

    quint32 Columns() const;
    // The cells of column 0; 0 without columns.
    quint32 Rows() const;

    // An integer is the column index; any other value is compared with the column names, the
    // first equal one wins; -1 when none is.
    qint32 GetColumnId(const rtl::Variant &Column) const;
    // The type of the column's first cell that is neither empty, null nor an interface; 13 when
    // there is none.
    quint16 GetColumnVarType(const rtl::Variant &Column) const;
    // Whether that cell holds a number, currency or date.
    bool IsColumnMathType(const rtl::Variant &Column) const;
    void SetColumnName(qint32 Column, const QString &Name);
    QString GetColumnName(qint32 Column) const;

    // Frees the owned objects and drops every column.
    void Clear();
    // New columns are unnamed and empty; surplus ones go.
    void ReDim(quint32 Columns);
    // Every column gets Rows cells (at least one when there are columns).
    void ReDim(quint32 Columns, quint32 Rows);
    // The table owns Obj from now on.
    void AddObject(quint32 Column, quint32 Row, rtl::TObject *Obj);
    // Empty, null and interface cells become 0 (byte) in a math column, else the empty text.
    void CorrectColumnValues(const rtl::Variant &Column);

    // Sorts by that column, ascending, not stable: only that column with SingleColumnSort or a
    // one-column table, else whole rows. The number of exchanges.
    qint32 Sort(const rtl::Variant &Column, bool SingleColumnSort);
    // Binary search in a sorted column; the row of a match, -1 when none.
    qint32 Search(const rtl::Variant &Column, const rtl::Variant &Value) const;

    // Cell access of the script library: row 0, by index, by name. Every Put clears IsObject
    // (the table then no longer owns an object that was there).
    rtl::Variant Get1(qint32 Column) const;
    void Put1(qint32 Column, const rtl::Variant &Value);
    rtl::Variant Get2(qint32 Column, qint32 Row) const;
    void Put2(qint32 Column, qint32 Row, const rtl::Variant &Value);
    rtl::Variant Get3(const QString &Column, qint32 Row) const;
    void Put3(const QString &Column, qint32 Row, const rtl::Variant &Value);

    // [column, row] with both bounds from 0; empty without columns.
    rtl::Variant AsOleVarArray() const;
    void SetAsOleVarArray(const rtl::Variant &Value);
    // Column and row counts, then per column its name, its Sorted flag and its cells. An object
    // cell is written as an interface item: no reference leaves the process.
    QByteArray AsRawByteString() const;
    // Counts are checked against the bytes present before the table is shaped.
    void SetAsRawByteString(const QByteArray &Value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq
