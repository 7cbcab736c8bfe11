// The SAP data classes: columns, tables, parameters and function data, and the value text forms.
#include "script/zqSAPAvu2.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqGenerics.h"
#include "text/zqTypes.h"

#include <QtCore/QSet>

#include <limits>
#include <utility>
#include <vector>

using namespace zq::rtl;

namespace zq {

namespace {

// Keeps the values that scripts exchange with SAP and converts them to and from text. A table is a
// column list plus rows of Variants that grow on access, so a row's length needn't equal the
// column count; function data joins named tables with a parameter dictionary. The column list and
// the function data hold raw pointers and note beside them which objects they free, so a script's
// own objects can be stored too. Variant types come from the code mappings at the end and steer
// the text conversions.
constexpr quint16 kByteText = varString;
constexpr qint32 kLineSize = 1024;

// Counts on the codes from varShortInt to varUInt64 being an unbroken run of integer kinds;
// varSmallint and varInteger lie outside it. varBoolean isn't included, so it gets its own branch
// in the conversions.
bool isIntegerType(quint16 t)
{
    return t == varSmallint || t == varInteger || (t >= varShortInt && t <= varUInt64);
}

bool isRealType(quint16 t)
{
    return t == varSingle || t == varDouble || t == varCurrency;
}

[[noreturn]] void columnNotFound(const QString &Name)
{
    throw Exception(QStringLiteral("column ") + Name + QStringLiteral(" not found"));
}

[[noreturn]] void listIndexError(qint64 Index)
{
    throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(Index));
}

} // namespace

// --- TzqSapTableColumn ---------------------------------------------------------------------------

struct TzqSapTableColumn::Impl
{
    QString FName;
    quint16 FVarType = 0;
    qint32 FExtColId = -1;
};

TzqSapTableColumn::TzqSapTableColumn(const QString &Name, quint16 VarType) : d(std::make_unique<Impl>())
{
    d->FName = Name;
    d->FVarType = VarType;
}

TzqSapTableColumn::~TzqSapTableColumn() = default;

QString TzqSapTableColumn::Name() const
{
    return d->FName;
}

void TzqSapTableColumn::SetName(const QString &Value)
{
    d->FName = Value;
}

quint16 TzqSapTableColumn::VarType() const
{
    return d->FVarType;
}

void TzqSapTableColumn::SetVarType(quint16 Value)
{
    d->FVarType = Value;
}

qint32 TzqSapTableColumn::ForeignColumnId() const
{
    return d->FExtColId;
}

void TzqSapTableColumn::SetForeignColumnId(qint32 Value)
{
    d->FExtColId = Value;
}

// --- TzqSapTableColumns --------------------------------------------------------------------------

struct TzqSapTableColumns::Impl
{
    struct Slot
    {
        TzqSapTableColumn *Column = nullptr;
        bool Owned = true;
    };
    std::vector<Slot> FColumns;

    // Callers take the slot out of the list first, so the list never holds a freed column.
    static void release(const Slot &S)
    {
        if (S.Owned)
            delete S.Column;
    }
};

TzqSapTableColumns::TzqSapTableColumns() : d(std::make_unique<Impl>()) {}

TzqSapTableColumns::~TzqSapTableColumns()
{
    Clear();
}

TzqSapTableColumn *TzqSapTableColumns::Add(const QString &Name, quint16 VarType, qint32 ForeignColId)
{
    if (ContainsColumn(Name))
        return nullptr;
    // The unique_ptr keeps the column until the list has taken it, so a failing push_back doesn't
    // leak it.
    auto column = std::make_unique<TzqSapTableColumn>(Name, VarType);
    column->SetForeignColumnId(ForeignColId);
    d->FColumns.push_back({column.get(), true});
    return column.release();
}

qint32 TzqSapTableColumns::Count() const
{
    return qint32(d->FColumns.size());
}

qint32 TzqSapTableColumns::IndexOf(const QString &Column) const
{
    // Names can repeat, since SetName and SetItems don't compare them; the lowest index wins.
    for (std::size_t i = 0; i < d->FColumns.size(); ++i)
        if (d->FColumns[i].Column->Name() == Column)
            return qint32(i);
    return -1;
}

bool TzqSapTableColumns::ContainsColumn(const QString &Column) const
{
    return IndexOf(Column) >= 0;
}

qint32 TzqSapTableColumns::indexOf(const Variant &Item) const
{
    const Variant &item = Item.deref();
    if (TzqTypes::IsNumericVariant(item)) {
        // Checked in 64 bits before narrowing: 4294967296 would become 0 as a qint32 and pass.
        // With three columns, 0 to 2 are accepted.
        const qint64 index = item.toInt64();
        if (index < 0 || index >= Count())
            listIndexError(index);
        return qint32(index);
    }
    const QString name = item.toString();
    const qint32 index = IndexOf(name);
    if (index < 0)
        columnNotFound(name);
    return index;
}

void TzqSapTableColumns::Delete(const Variant &Item)
{
    const auto at = d->FColumns.begin() + indexOf(Item);
    const Impl::Slot slot = *at;
    d->FColumns.erase(at);
    Impl::release(slot);
}

void TzqSapTableColumns::Clear()
{
    std::vector<Impl::Slot> slots;
    slots.swap(d->FColumns);
    for (const Impl::Slot &slot : slots)
        Impl::release(slot);
}

TzqSapTableColumn *TzqSapTableColumns::Items(const Variant &Item) const
{
    return d->FColumns[std::size_t(indexOf(Item))].Column;
}

void TzqSapTableColumns::SetItems(const Variant &Item, TzqSapTableColumn *Value, bool Owned)
{
    // Resolved before anything changes, so a bad index or name leaves the list as it was.
    const std::size_t index = std::size_t(indexOf(Item));
    // No slot may be null: IndexOf reads the name of a column without a check.
    if (!Value)
        throw Exception(QStringLiteral("invalid column"));
    // Held twice, a column would be freed twice.
    for (std::size_t i = 0; i < d->FColumns.size(); ++i) {
        if (d->FColumns[i].Column != Value)
            continue;
        if (i == index)
            return;
        throw Exception(QStringLiteral("invalid column"));
    }
    Impl::release(std::exchange(d->FColumns[index], Impl::Slot{Value, Owned}));
}

// --- TzqSapTable ---------------------------------------------------------------------------------

struct TzqSapTable::Impl
{
    TzqSapTableColumns FColumns;
    QList<QList<Variant>> FCells;
};

TzqSapTable::TzqSapTable() : d(std::make_unique<Impl>()) {}

TzqSapTable::~TzqSapTable() = default;

TzqSapTableColumns &TzqSapTable::Columns() const
{
    return d->FColumns;
}

quint32 TzqSapTable::RowCount() const
{
    return quint32(d->FCells.size());
}

// Columns should be in place before the count is set: a changed count sets the old and new rows to
// the present column count, cutting cells beyond it. With two columns, a row of three cells loses
// its last. An equal count returns with the rows as they are.
void TzqSapTable::SetRowCount(quint32 Value)
{
    if (Value == RowCount())
        return;
    d->FCells.resize(qsizetype(Value));
    for (QList<Variant> &row : d->FCells)
        row.resize(d->FColumns.Count());
}

quint32 TzqSapTable::ColCount() const
{
    return quint32(d->FColumns.Count());
}

// Written is the value about to be stored, or null when reading. It decides what an unknown name
// does: a write appends a column of the value's type, a read raises "invalid column id".
qint32 TzqSapTable::columnOf(const Variant &Column, const Variant *Written)
{
    const Variant column = Column.deref();
    qint64 index;
    if (TzqTypes::IsNumericVariant(column)) {
        index = column.toInt64();
    } else {
        const QString name = column.toString();
        index = d->FColumns.IndexOf(name);
        if (index < 0 && Written) {
            (void)d->FColumns.Add(name, TzqTypes::GetVarType(Written->deref()), -1);
            index = d->FColumns.Count() - 1;
        }
    }
    // An index beyond the columns is allowed; cellOf makes the cell. The limit leaves room for the
    // count, index + 1, in a qint32: 2147483646 is the highest index.
    if (index < 0 || index > std::numeric_limits<qint32>::max() - 1)
        throw Exception(QStringLiteral("invalid column id"));
    return qint32(index);
}

namespace {

// The row and its cells up to Column, extended as the table's cell access extends them.
Variant &cellOf(QList<QList<Variant>> &Cells, qint32 Column, qint32 Row, qint32 ColCount)
{
    if (Row < 0)
        throw Exception(QStringLiteral("invalid row id"));
    // Rows skipped over stay without cells: writing row 4 of a two-row table gives five rows, with
    // rows 2 and 3 empty.
    if (Row >= Cells.size())
        Cells.resize(qsizetype(Row) + 1);
    QList<Variant> &row = Cells[Row];
    // Grows, never shrinks, and at least to the column count: in a five-column table, column 1 of
    // a row with no cells gives five cells, column 7 gives eight.
    if (row.size() < qsizetype(Column) + 1)
        row.resize(qMax(qsizetype(Column) + 1, qsizetype(ColCount)));
    // Refers into Cells, so it is valid until the rows are resized again.
    return row[Column];
}

} // namespace

Variant TzqSapTable::Cells(const Variant &Column, qint32 Row)
{
    const qint32 column = columnOf(Column, nullptr);
    return cellOf(d->FCells, column, Row, d->FColumns.Count());
}

void TzqSapTable::SetCells(const Variant &Column, qint32 Row, const Variant &Value)
{
    // Checked ahead of columnOf, which would otherwise add a column for a write that then fails.
    if (Row < 0)
        throw Exception(QStringLiteral("invalid row id"));
    const qint32 column = columnOf(Column, &Value);
    cellOf(d->FCells, column, Row, d->FColumns.Count()) = Value.deref();
}

qint32 TzqSapTable::CellCount(qint32 Row) const
{
    return Row >= 0 && Row < d->FCells.size() ? qint32(d->FCells.at(Row).size()) : 0;
}

void TzqSapTable::Clear()
{
    d->FColumns.Clear();
    d->FCells.clear();
}

void TzqSapTable::LoadFromFile(const QString &FileName)
{
    QByteArray data;
    if (!TzqFiles::LoadFileToString(FileName, data))
        throw Exception(QStringLiteral("loading file exception"));
    (void)d->FColumns.Add(QStringLiteral("LINE"), kByteText, -1);
    // Rounds up: 2500 bytes give (2500 + 1023) / 1024 = 3 rows of 1024, 1024 and 452 bytes. An
    // empty file gives no rows.
    SetRowCount(quint32((data.size() + kLineSize - 1) / kLineSize));
    for (qsizetype r = 0; r < d->FCells.size(); ++r)
        cellOf(d->FCells, 0, qint32(r), d->FColumns.Count()) = Variant(data.mid(r * kLineSize, kLineSize));
}

// --- TzqSapParameters ----------------------------------------------------------------------------

struct TzqSapParameters::Impl
{
    TzqDictionary<QString, Variant> FItems{50};
};

TzqSapParameters::TzqSapParameters() : d(std::make_unique<Impl>()) {}

TzqSapParameters::~TzqSapParameters() = default;

void TzqSapParameters::Add(const QString &Name, const Variant &Value)
{
    // A by-reference value points to the caller's variable, which may have changed or gone when
    // the parameter is read.
    d->FItems.AddOrSetValue(Name, Value.deref());
}

void TzqSapParameters::Clear()
{
    d->FItems.Clear();
}

Variant TzqSapParameters::Items(const QString &Item) const
{
    // Execute relies on Null here for function parameters that the script didn't set.
    return d->FItems.GetValue(Item, Variant::Null());
}

void TzqSapParameters::SetItems(const QString &Item, const Variant &Value)
{
    Add(Item, Value);
}

// --- TzqSapFunctionData --------------------------------------------------------------------------

struct TzqSapFunctionData::Impl
{
    TzqObjectDictionary FTables{0, false};
    // The tables of FTables the data frees.
    QSet<TObject *> FOwned;
    TzqSapParameters FParameters;

    void freeTables()
    {
        // Both containers are emptied before the tables go, so neither holds a freed pointer.
        // Tables missing from FOwned lose their names here but aren't freed.
        const QSet<TObject *> owned = std::exchange(FOwned, {});
        FTables.Clear();
        qDeleteAll(owned);
    }
};

TzqSapFunctionData::TzqSapFunctionData() : d(std::make_unique<Impl>()) {}

TzqSapFunctionData::~TzqSapFunctionData()
{
    d->freeTables();
}

TzqSapParameters &TzqSapFunctionData::Parameters() const
{
    return d->FParameters;
}

TzqSapTable *TzqSapFunctionData::FindTable(const QString &Item) const
{
    TObject *table = nullptr;
    return d->FTables.TryGetValue(Item, table) ? static_cast<TzqSapTable *>(table) : nullptr;
}

TzqSapTable *TzqSapFunctionData::Tables(const QString &Item)
{
    if (TzqSapTable *table = FindTable(Item))
        return table;
    auto table = std::make_unique<TzqSapTable>();
    d->FTables.AddOrSetValue(Item, table.get());
    d->FOwned.insert(table.get());
    return table.release();
}

void TzqSapFunctionData::SetTables(const QString &Item, TzqSapTable *Value, bool Owned)
{
    // One table under two names would be freed on replacement under the first while the second
    // still pointed to it.
    for (const auto &entry : d->FTables)
        if (Value && entry.second == Value && entry.first != Item)
            throw Exception(QStringLiteral("table ") + Item + QStringLiteral(" is stored already"));
    TzqSapTable *old = FindTable(Item);
    // Storing the same table again keeps its ownership; Owned isn't looked at.
    if (old && old == Value)
        return;
    if (old) {
        (void)d->FTables.ExtractPair(Item);
        if (d->FOwned.remove(old))
            delete old;
    }
    if (!Value)
        return;
    d->FTables.AddOrSetValue(Item, Value);
    if (Owned)
        d->FOwned.insert(Value);
}

void TzqSapFunctionData::Clear()
{
    d->freeTables();
    d->FParameters.Clear();
}

// --- TzqSapHelper --------------------------------------------------------------------------------

QString TzqSapHelper::VarToSapStr(const Variant &Value)
{
    const Variant &value = Value.deref();
    const quint16 type = value.type();
    if (isIntegerType(type))
        return AnsiToUnicode(TzqConversion::IntToStr(value.toInt64()));
    if (isRealType(type))
        return AnsiToUnicode(TzqConversion::FloatToStr(value));
    if (type == varDate)
        return FormatDateTime(QStringLiteral("yyyymmdd"), value.toDateTime());
    if (type == varBoolean)
        return value.toBoolean() ? QStringLiteral("X") : QString();
    return TzqTypes::VarToStr(value);
}

Variant TzqSapHelper::SapStrToVar(const QString &Value, quint16 VarType)
{
    const QString text = TrimRight(Value);
    if (isIntegerType(VarType))
        return Variant(qint64(TzqConversion::StrToInt(text, -1)));
    if (isRealType(VarType))
        return Variant(TzqConversion::StrToReal(text, false, 0));
    if (VarType == varDate) {
        if (text == u"00000000")
            return Variant::Null();
        try {
            // Kit codes 1 and 3 both become varDate, so times can arrive here too, and a colon
            // tells them apart. "12:30:00" gives the day fraction of about 0.5208; "12:30" has two
            // parts and gives Null.
            if (text.contains(u':')) {
                const QStringList parts = text.split(u':');
                if (parts.size() != 3)
                    return Variant::Null();
                TDateTime time;
                // A part that isn't a number raises in StrToInt and reaches the catch; an hour of
                // 25 is refused here. Both end in Null.
                if (!TryEncodeTime(StrToInt(parts[0]), StrToInt(parts[1]), StrToInt(parts[2]), 0, time))
                    return Variant::Null();
                return Variant(time);
            }
            return Variant(TzqDateTime::StrToDateTime_YYYYMMDD(text.left(8)));
        } catch (const Exception &) {
            // Not logged: SAP's empty or partial dates are no date.
            return Variant::Null();
        }
    }
    // The counterpart of VarToSapStr: a lower-case "x" counts as well, and any other text is
    // False.
    if (VarType == varBoolean)
        return Variant(SameText(text, QStringLiteral("X")));
    return Variant(text);
}

// --- TzqIbiSapHelper -----------------------------------------------------------------------------

qint32 TzqIbiSapHelper::GetIbiSapClientParamType(quint16 VarType)
{
    // The way back isn't exact for reals: varDouble goes out as 7, and 7 comes back as varSingle.
    // Booleans, texts and Null share 0.
    if (isIntegerType(VarType))
        return 8;
    if (isRealType(VarType))
        return 7;
    if (VarType == varDate)
        return 1;
    return 0;
}

qint32 TzqIbiSapHelper::GetIbiSapClientColumnType(quint16 VarType)
{
    return GetIbiSapClientParamType(VarType);
}

quint16 TzqIbiSapHelper::GetVarTypeFromIbiSapClientParamType(qint32 ParamType)
{
    switch (ParamType) {
    case 1:
    case 3:
        return varDate;
    case 2:
    case 7:
    case 23:
    case 24:
        // varSingle just chooses the branch in SapStrToVar; the number is kept as StrToReal
        // returns it.
        return varSingle;
    case 8:
        return varInteger;
    default:
        return varUString;
    }
}

quint16 TzqIbiSapHelper::GetVarTypeFromIbiSapClientColumnType(qint32 ColumnType)
{
    return GetVarTypeFromIbiSapClientParamType(ColumnType);
}

quint16 TzqIbiSapHelper::GetVarTypeFromIbiSapReadTableColumnType(qint32 ColumnType)
{
    // Differs from the mapping above: here 4 is 8-bit text and 9 and 10 are integers as well,
    // while 23 and 24 fall to the default.
    switch (ColumnType) {
    case 1:
    case 3:
        return varDate;
    case 2:
    case 7:
        return varSingle;
    case 4:
        return kByteText;
    case 8:
    case 9:
    case 10:
        return varInteger;
    default:
        return varUString;
    }
}

} // namespace zq
