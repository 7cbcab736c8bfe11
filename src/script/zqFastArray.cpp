/*
 * Holds the cells in Impl, whose column and cell functions check indexes for the public methods;
 * GetColumnId first turns a name into an index, and the -1 of an unknown name fails that check.
 * Sort fills untyped cells, chooses number or variant comparison by the column's first typed cell,
 * orders the key column and carries that order to the other columns when whole rows are wanted. It
 * sets Sorted on the key column, which Search requires. The row count comes from column 0, so code
 * that walks the other columns also looks at their own lengths.
 */
#include "script/zqFastArray.h"

#include "platform/rtl/Exceptions.h"
#include "script/zqVariantStream.h"
#include "text/zqTypes.h"

#include <QtCore/QBuffer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace zq::rtl;

namespace zq {

// Indexes are qint64 so that the qint32 and quint32 arguments of the public methods both arrive
// unchanged: -1 stays negative, 4294967295 stays large, and the range check sees what the caller
// passed.
struct TzqFastArray::Impl
{
    TzqBaseVarArray FArray;

    TzqColumn &column(qint64 k);
    // A unique_ptr does not pass constness on, so const methods of TzqFastArray that go through d
    // still get the non-const overload; this one serves typedCell.
    const TzqColumn &column(qint64 k) const { return const_cast<Impl *>(this)->column(k); }
    TzqBaseVarArrayCell &cell(qint64 k, qint64 row);
    const TzqBaseVarArrayCell &cell(qint64 k, qint64 row) const
    {
        return const_cast<Impl *>(this)->cell(k, row);
    }
    // The first cell of the column that is neither empty, null nor an interface.
    const TzqBaseVarArrayCell *typedCell(qint64 k) const;
};

namespace zqscript_p {

[[noreturn]] void rangeError()
{
    throw ERangeError(QStringLiteral("Range check error"));
}

} // namespace zqscript_p

using zqscript_p::rangeError;

TzqColumn &TzqFastArray::Impl::column(qint64 k)
{
    if (k < 0 || k >= FArray.size())
        rangeError();
    return FArray[k];
}

TzqBaseVarArrayCell &TzqFastArray::Impl::cell(qint64 k, qint64 row)
{
    TzqColumn &c = column(k);
    if (row < 0 || row >= c.Rows.size())
        rangeError();
    return c.Rows[row];
}

namespace {

// These types do not tell what a column holds. varUnknown is also the type of an object reference,
// so code that overwrites untyped cells must ask holdsObject first, as CorrectColumnValues does.
bool isUntyped(TVarType t)
{
    return t == varEmpty || t == varNull || t == varUnknown;
}

// Less of a math column, and the equality of its search.
bool sameNumber(double a, double b)
{
    // The floor of 1e-16 decides for magnitudes below 1: 0.1 + 0.2 and 0.3 differ by about 5.6e-17
    // and count as one number. Above 1 the relative part decides, and it is smaller than the gap
    // between neighbouring doubles, so different values stay different.
    const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16, 1e-16);
    return std::fabs(a - b) <= tolerance;
}

bool mathLess(double a, double b)
{
    // Two values within the tolerance are less in neither direction, so the sort treats them as
    // equal, in step with sameNumber. Written as a negation, the test also answers false when
    // either side is NaN.
    if (!(a < b))
        return false;
    // b - a is positive here; the tolerance needs the smaller magnitude only.
    const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16, 1e-16);
    return b - a > tolerance;
}

// A cell that refers to an object: one the table owns, or a script's object it only keeps by
// reference (stored as a reference value without IsObject).
bool holdsObject(const TzqBaseVarArrayCell &cell)
{
    return cell.IsObject || cell.Data.type() == varUnknown;
}

// The value a cell sorts by: an object by its reference, as a number.
Variant sortValue(const TzqBaseVarArrayCell &cell)
{
    // The address has no meaning as an order, but cells that refer to the same object end up next
    // to each other.
    return holdsObject(cell) ? Variant(qint64(reinterpret_cast<quintptr>(cell.Data.toObject()))) : cell.Data;
}

void freeObject(TzqBaseVarArrayCell &cell)
{
    // A script's object kept without IsObject is left alone. For an owned one, Data and the flag
    // are reset along with the delete, so a second call on the same cell does nothing.
    if (!cell.IsObject)
        return;
    delete static_cast<TObject *>(cell.Data.toObject());
    cell.Data = Variant();
    cell.IsObject = false;
}

// The quick sort of the fast array, ascending: the exchanges it counts are part of its answer, so
// its steps are kept exactly. The smaller part is sorted first and the larger one in the loop,
// which visits the same parts with the same contents and bounds the depth of recursion.
template <typename T, typename Less> class QuickSort
{
public:
    QuickSort(std::vector<T> &items, Less less) : m_items(items), m_less(less) {}

    qint64 run()
    {
        // Without this test an empty list would reach sort(0, -1), which reads item 0 for its
        // pivot.
        if (!m_items.empty())
            sort(0, qint64(m_items.size()) - 1);
        return m_exchanges;
    }

private:
    void sort(qint64 l, qint64 r)
    {
        for (;;) {
            qint64 i = l, j = r;
            // The pivot is a copy because the exchanges below may move the item it came from while
            // both scans still compare with it.
            const T p = m_items[size_t((l + r) / 2)];
            do {
                // Neither scan tests a bound: the pivot's value, and later the items already
                // exchanged, stop it inside the part. This holds only while Less is strict; one
                // that answers true for equal items would run past the end.
                while (m_less(m_items[size_t(i)], p))
                    ++i;
                while (m_less(p, m_items[size_t(j)]))
                    --j;
                if (i <= j) {
                    std::swap(m_items[size_t(i)], m_items[size_t(j)]);
                    // An item exchanged with itself (i == j) counts too, so {1, 2}, already in
                    // order, gives 1. {3, 1, 2} has pivot 1 and becomes {1, 3, 2}, then the right
                    // part becomes {2, 3}: 2 exchanges.
                    ++m_exchanges;
                    ++i;
                    --j;
                }
            } while (i <= j);
            const bool left = l < j, right = i < r;
            if (left && right) {
                if (j - l < r - i) {
                    sort(l, j);
                    l = i;
                } else {
                    sort(i, r);
                    r = j;
                }
            } else if (left) {
                r = j;
            } else if (right) {
                l = i;
            } else {
                return;
            }
        }
    }

    std::vector<T> &m_items;
    Less m_less;
    qint64 m_exchanges = 0;
};

template <typename T, typename Less> qint64 quickSort(std::vector<T> &items, Less less)
{
    return QuickSort<T, Less>(items, less).run();
}

// The key is converted once, so comparisons work on plain doubles instead of variants. Index
// remembers the row the key came from, which a whole-row sort reads back as the new order.
struct MathKey
{
    double Key;
    qint64 Index;
};

struct ValueKey
{
    Variant Data;
    qint64 OldIndex;
};

} // namespace

TzqFastArray::TzqFastArray() : d(std::make_unique<Impl>()) {}

// Defined here because the unique_ptr needs the complete Impl to delete it. Clear runs while d
// still exists, since deleting owned objects is left to freeObject.
TzqFastArray::~TzqFastArray()
{
    Clear();
}

quint32 TzqFastArray::Columns() const
{
    return quint32(d->FArray.size());
}

quint32 TzqFastArray::Rows() const
{
    return d->FArray.isEmpty() ? 0 : quint32(d->FArray.first().Rows.size());
}

qint32 TzqFastArray::GetColumnId(const Variant &Column) const
{
    const Variant &column = Column.deref();
    // A number is handed back without a range check: 7 on a table of three columns gives 7 and
    // fails only when Impl::column is asked for it.
    if (TzqTypes::IsNumericVariant(column))
        return qint32(column.toInt64());
    for (qint32 i = 0; i < d->FArray.size(); ++i)
        if (Variant(d->FArray.at(i).Name) == column)
            return i;
    return -1;
}

const TzqBaseVarArrayCell *TzqFastArray::Impl::typedCell(qint64 k) const
{
    // One cell speaks for the whole column: empty, null, 2.5, "x" is judged by 2.5 and counts as a
    // math column, whatever follows.
    for (const TzqBaseVarArrayCell &cell : column(k).Rows)
        if (!isUntyped(cell.Data.type()))
            return &cell;
    return nullptr;
}

quint16 TzqFastArray::GetColumnVarType(const Variant &Column) const
{
    const TzqBaseVarArrayCell *cell = d->typedCell(GetColumnId(Column));
    return cell ? cell->Data.type() : varUnknown;
}

bool TzqFastArray::IsColumnMathType(const Variant &Column) const
{
    const TzqBaseVarArrayCell *cell = d->typedCell(GetColumnId(Column));
    return cell && TzqTypes::IsMathVariant(cell->Data);
}

void TzqFastArray::SetColumnName(qint32 Column, const QString &Name)
{
    d->column(Column).Name = Name;
}

QString TzqFastArray::GetColumnName(qint32 Column) const
{
    return d->column(Column).Name;
}

void TzqFastArray::Clear()
{
    for (qsizetype k = d->FArray.size() - 1; k >= 0; --k) {
        TzqRows &rows = d->FArray[k].Rows;
        const qsizetype count = std::min(rows.size(), qsizetype(Rows()));
        for (qsizetype r = 0; r < count; ++r)
            freeObject(rows[r]);
    }
    d->FArray.clear();
}

void TzqFastArray::ReDim(quint32 Columns)
{
    d->FArray.resize(qsizetype(Columns));
}

void TzqFastArray::ReDim(quint32 Columns, quint32 Rows)
{
    if (Columns != 0 && Rows == 0)
        Rows = 1;
    // The columns are sized first so that new ones get their rows in the loop as well. Cells
    // inside both the old and the new bounds keep their values.
    ReDim(Columns);
    for (TzqColumn &column : d->FArray)
        column.Rows.resize(qsizetype(Rows));
}

void TzqFastArray::AddObject(quint32 Column, quint32 Row, TObject *Obj)
{
    // The cell must already exist, so ReDim comes first; nothing here grows the table.
    TzqBaseVarArrayCell &cell = d->cell(Column, Row);
    cell.Data = TzqTypes::ObjectToVar(Obj);
    // The flag alone makes the table the owner. Without it the same reference would count as a
    // script's object and Clear would not delete it.
    cell.IsObject = true;
}

void TzqFastArray::CorrectColumnValues(const Variant &Column)
{
    const qint32 k = GetColumnId(Column);
    // The kind is settled before a cell is filled, because a filler is itself a typed cell. Empty,
    // 5, null becomes 0, 5, 0; a column with no typed cell at all gets empty texts.
    const bool math = IsColumnMathType(k);
    const Variant filler = math ? Variant(quint8(0)) : Variant(QString());
    for (TzqBaseVarArrayCell &cell : d->column(k).Rows)
        // An object keeps its cell: replacing an owned one would orphan it, and a script's
        // object the table only refers to would be lost to the script.
        if (!holdsObject(cell) && isUntyped(cell.Data.type()))
            cell.Data = filler;
}

qint32 TzqFastArray::Sort(const Variant &Column, bool SingleColumnSort)
{
    const qint32 k = GetColumnId(Column);
    // This changes the stored cells, not just the keys compared: 5, empty, 2 becomes 5, 0, 2 and
    // is then sorted to 0, 2, 5. Passing k as an integer spares a second search by name.
    CorrectColumnValues(k);
    const bool math = IsColumnMathType(k);
    TzqColumn &key = d->column(k);
    const qint64 rows = Rows();
    // A column can be shorter than column 0, for instance when ReDim with one argument has added
    // it without rows. The loops below index up to Rows(), so this is checked first.
    if (key.Rows.size() < rows)
        rangeError();
    qint64 exchanges = 0;

    if (d->FArray.size() == 1 || SingleColumnSort) {
        // The key column alone, whole cells exchanged.
        if (math) {
            // The converted key travels beside its whole cell, so IsObject stays with its Data and
            // no separate reordering step is needed.
            std::vector<std::pair<MathKey, TzqBaseVarArrayCell>> items;
            items.reserve(size_t(rows));
            for (qint64 i = 0; i < rows; ++i)
                items.push_back({{sortValue(key.Rows.at(i)).toDouble(), i}, key.Rows.at(i)});
            exchanges = quickSort(
                items, [](const auto &a, const auto &b) { return mathLess(a.first.Key, b.first.Key); });
            for (qint64 i = 0; i < rows; ++i)
                key.Rows[i] = std::move(items[size_t(i)].second);
        } else {
            std::vector<TzqBaseVarArrayCell> items(key.Rows.begin(), key.Rows.begin() + rows);
            exchanges = quickSort(items, [](const TzqBaseVarArrayCell &a, const TzqBaseVarArrayCell &b) {
                return sortValue(a) < sortValue(b);
            });
            std::move(items.begin(), items.end(), key.Rows.begin());
        }
    } else {
        // The order first, then every column moved once.
        std::vector<qint64> order(static_cast<size_t>(rows));
        if (math) {
            std::vector<MathKey> items;
            items.reserve(size_t(rows));
            for (qint64 i = 0; i < rows; ++i)
                items.push_back({sortValue(key.Rows.at(i)).toDouble(), i});
            exchanges =
                quickSort(items, [](const MathKey &a, const MathKey &b) { return mathLess(a.Key, b.Key); });
            // order gives, for each new row, the old row it takes its cell from: keys 3, 1, 2 give
            // 1, 2, 0.
            for (qint64 i = 0; i < rows; ++i)
                order[size_t(i)] = items[size_t(i)].Index;
        } else {
            std::vector<ValueKey> items;
            items.reserve(size_t(rows));
            for (qint64 i = 0; i < rows; ++i)
                items.push_back({sortValue(key.Rows.at(i)), i});
            exchanges =
                quickSort(items, [](const ValueKey &a, const ValueKey &b) { return a.Data < b.Data; });
            for (qint64 i = 0; i < rows; ++i)
                order[size_t(i)] = items[size_t(i)].OldIndex;
        }
        // Each column is permuted in place, cycle by cycle: no second array of cells is made.
        std::vector<bool> placed(static_cast<size_t>(rows));
        for (TzqColumn &column : d->FArray) {
            if (column.Rows.size() < rows)
                rangeError();
            // data() detaches the list if its storage is shared, so the writes through this
            // pointer cannot reach another copy.
            TzqBaseVarArrayCell *cells = column.Rows.data();
            // The order is the same for every column, but the marks belong to one column's pass
            // and must start clear.
            std::fill(placed.begin(), placed.end(), false);
            for (qint64 start = 0; start < rows; ++start) {
                if (placed[size_t(start)])
                    continue;
                // Whole cells move: an object goes on being owned by the table in its new row.
                TzqBaseVarArrayCell first = std::move(cells[start]);
                // With order 1, 2, 0 and cells 3, 1, 2: the 3 is lifted out, row 0 takes the 1,
                // row 1 takes the 2, and row 2 would take from the start row, so it gets the
                // lifted 3. All three rows are then marked and the outer loop skips them.
                qint64 j = start;
                for (;;) {
                    placed[size_t(j)] = true;
                    const qint64 from = order[size_t(j)];
                    if (from == start) {
                        cells[j] = std::move(first);
                        break;
                    }
                    cells[j] = std::move(cells[from]);
                    j = from;
                }
            }
            column.Rows.resize(rows); // the rebuilt column has Rows cells
        }
    }
    // The flags of the other columns are cleared even when only the key column moved, so after a
    // sort just that one column can be searched.
    for (TzqColumn &column : d->FArray)
        column.Sorted = false;
    key.Sorted = true;
    return qint32(exchanges);
}

qint32 TzqFastArray::Search(const Variant &Column, const Variant &Value) const
{
    const TzqColumn &column = d->column(GetColumnId(Column));
    if (!column.Sorted)
        throw Exception(QStringLiteral("column is not sorted"));
    const bool math = TzqTypes::IsMathVariant(Value);
    const double number = math ? Value.toDouble() : 0;
    // An empty column starts with hi at -1, so the loop is skipped and the answer is -1.
    qint64 lo = 0, hi = column.Rows.size() - 1;
    while (lo <= hi) {
        const qint64 mid = (lo + hi) / 2;
        const Variant &cell = column.Rows.at(mid).Data;
        // A numeric Value matches within the sort's tolerance, any other by variant equality.
        // Among duplicates the first one probed wins, not the first row: searching 2 in 1, 2, 2,
        // 2, 3 returns row 2.
        if (math ? sameNumber(cell.toDouble(), number) : cell == Value)
            return qint32(mid);
        if (cell > Value)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

// --- cells ---------------------------------------------------------------------------------------

Variant TzqFastArray::Get1(qint32 Column) const
{
    return Get2(Column, 0);
}

void TzqFastArray::Put1(qint32 Column, const Variant &Value)
{
    Put2(Column, 0, Value);
}

Variant TzqFastArray::Get2(qint32 Column, qint32 Row) const
{
    return d->cell(Column, Row).Data;
}

void TzqFastArray::Put2(qint32 Column, qint32 Row, const Variant &Value)
{
    TzqBaseVarArrayCell &cell = d->cell(Column, Row);
    cell.Data = Value.deref();
    cell.IsObject = false;
}

Variant TzqFastArray::Get3(const QString &Column, qint32 Row) const
{
    return Get2(GetColumnId(Variant(Column)), Row);
}

void TzqFastArray::Put3(const QString &Column, qint32 Row, const Variant &Value)
{
    Put2(GetColumnId(Variant(Column)), Row, Value);
}

// --- transfer forms ------------------------------------------------------------------------------

Variant TzqFastArray::AsOleVarArray() const
{
    if (d->FArray.isEmpty())
        return Variant();
    const qint32 rows = qint32(Rows());
    // Bounds come in pairs, columns before rows: 3 columns of 2 rows give 0, 2, 0, 1.
    Variant array = VarArrayCreate({0, qint32(d->FArray.size()) - 1, 0, rows - 1}, varVariant);
    for (qint32 c = 0; c < d->FArray.size(); ++c) {
        const TzqRows &cells = d->FArray.at(c).Rows;
        if (cells.size() < rows)
            rangeError();
        for (qint32 r = 0; r < rows; ++r)
            array.setAt(c, r, cells.at(r).Data);
    }
    return array;
}

void TzqFastArray::SetAsOleVarArray(const Variant &Value)
{
    const Variant &array = Value.deref();
    if (VarArrayLowBound(array, 1) != 0 || VarArrayLowBound(array, 2) != 0)
        throw Exception(QStringLiteral("dimension lowbound must be 0"));
    // Dimension 1 counts columns and dimension 2 rows. Adding 1 to the high bound gives a count
    // only because both low bounds were found to be 0: high bounds 2 and 4 mean 3 columns of 5
    // rows.
    const qint32 columns = VarArrayHighBound(array, 1) + 1;
    const qint32 rows = VarArrayHighBound(array, 2) + 1;
    ReDim(quint32(columns), quint32(rows));
    for (qint32 c = 0; c < columns; ++c)
        for (qint32 r = 0; r < rows; ++r)
            d->FArray[c].Rows[r] = {array.at(c, r), false};
}

QByteArray TzqFastArray::AsRawByteString() const
{
    const quint32 rows = Rows();
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // SetAsRawByteString reads the items back in exactly this order, so a change to either method
    // needs the same change in the other.
    TzqVariantStreamTools::Add(stream, Variant(quint32(d->FArray.size())));
    TzqVariantStreamTools::Add(stream, Variant(rows));
    for (const TzqColumn &column : d->FArray) {
        if (quint32(column.Rows.size()) < rows)
            rangeError();
        TzqVariantStreamTools::Add(stream, Variant(column.Name));
        TzqVariantStreamTools::Add(stream, Variant(column.Sorted));
        for (quint32 r = 0; r < rows; ++r) {
            const TzqBaseVarArrayCell &cell = column.Rows.at(r);
            // An owned object still writes an item, a null reference, so the cells after it keep
            // their places when read back.
            TzqVariantStreamTools::Add(stream, cell.IsObject ? Variant::FromObject(nullptr) : cell.Data);
        }
    }
    stream.close();
    return bytes;
}

void TzqFastArray::SetAsRawByteString(const QByteArray &Value)
{
    QByteArray bytes = Value;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const qint64 columns = TzqVariantStreamTools::Get(stream).toInt64();
    const qint64 rows = TzqVariantStreamTools::Get(stream).toInt64();
    // Every item takes two bytes at least: a form that cannot hold its counts is refused before
    // the table is shaped for them.
    const qint64 left = stream.size() - stream.pos();
    // A column takes rows + 2 items, the two being its name and Sorted flag. For 2 columns of 3
    // rows that is 10 items or 20 bytes: with 20 left, 20 / 2 / 2 is 5 and passes, with 18 it is 4
    // and fails. Dividing avoids the overflow that multiplying two 32-bit counts could cause, and
    // testing columns > 0 first avoids dividing by zero.
    if (columns < 0 || rows < 0 || columns > 0xFFFFFFFFll || rows > 0xFFFFFFFFll ||
        (columns > 0 && (rows + 2) > left / 2 / columns))
        throw EReadError(QStringLiteral("Stream read error"));
    ReDim(quint32(columns), quint32(rows));
    for (TzqColumn &column : d->FArray) {
        column.Name = TzqVariantStreamTools::Get(stream).toString();
        // Restoring the flag lets Search work on a loaded table without sorting it again.
        column.Sorted = TzqVariantStreamTools::Get(stream).toBoolean();
        for (qint64 r = 0; r < rows; ++r)
            column.Rows[r] = {TzqVariantStreamTools::Get(stream), false};
    }
}

} // namespace zq
