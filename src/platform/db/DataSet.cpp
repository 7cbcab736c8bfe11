// Data sets with a client-side cursor, commands and parameters.
#include "platform/db/SqlText_p.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QIODevice>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>
#include <QtSql/QSqlField>
#include <QtSql/QSqlIndex>
#include <QtSql/QSqlRecord>

using namespace zq::rtl;

namespace zq::db {

namespace {

// Picks the field type from the value type the driver reports for a column. UInt and the wider
// integers all go to ftLargeint, since an unsigned 32-bit value such as 4294967295 does not fit
// the qint32 of AsInteger. A type without a case of its own ends as ftUnknown, which
// refineSqliteTypes may still settle from the data.
TFieldType fieldTypeOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftSmallint;
    case QMetaType::Int:
        return ftInteger;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Float:
    case QMetaType::Double:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    case QMetaType::QString:
        return ftWideString;
    default:
        return ftUnknown;
    }
}

// Turns a null connection into an EDatabaseError, so the callers can work with a reference from
// there on. A DataSet or Command may be built without a connection; the check comes only when one
// is needed.
Connection &requireConnection(Connection *c)
{
    if (!c)
        throw EDatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    return *c;
}

} // namespace

// --- parameters -------------------------------------------------------------------------------

void Parameter::LoadFromStream(QIODevice &stream, TFieldType type)
{
    // Reads from the stream's current position to its end; a caller that has already read or
    // written the stream must first seek to where the value begins.
    const QByteArray bytes = stream.readAll();
    DataType = type;
    // ftString is not among the text types here: its bytes are kept as they are, without UTF-8
    // decoding.
    if (type == ftMemo || type == ftWideString || type == ftWideMemo)
        Value = Variant(QString::fromUtf8(bytes));
    else
        Value = Variant(bytes);
}

Parameter &Parameters::operator[](qsizetype i)
{
    // QList checks the index only in debug builds, so the range is tested here and a bad one
    // becomes an exception that callers can catch.
    if (i < 0 || i >= m_items.size())
        throw EDatabaseError(QStringLiteral("Parameter index %1 out of bounds").arg(i));
    return m_items[i];
}

const Parameter &Parameters::operator[](qsizetype i) const
{
    if (i < 0 || i >= m_items.size())
        throw EDatabaseError(QStringLiteral("Parameter index %1 out of bounds").arg(i));
    return m_items[i];
}

// Positional parameters have an empty name and are skipped, so even an empty search name finds
// none of them. The pointer leads into m_items and must not be kept across a change of the command
// text, which parses the parameters anew.
Parameter *Parameters::FindParam(const QString &name)
{
    for (Parameter &p : m_items)
        if (!p.Name.isEmpty() && detail::sameName(p.Name, name))
            return &p;
    return nullptr;
}

Parameter &Parameters::ParamByName(const QString &name)
{
    if (Parameter *p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

QStringList Parameters::Names() const
{
    QStringList names;
    for (const Parameter &p : m_items)
        if (!p.Name.isEmpty())
            names << p.Name;
    return names;
}

// --- fields -----------------------------------------------------------------------------------

QString Field::FieldName() const
{
    // The index is not checked here: Fields and FieldByName checked it when they made the handle.
    // Close empties m_fieldDefs, so a handle must not be asked for its name or type after that.
    return m_set->m_fieldDefs[m_index].Name;
}
TFieldType Field::DataType() const
{
    return m_set->m_fieldDefs[m_index].DataType;
}

// While a row is being edited or appended, reads see the pending values in m_editRow, not the
// stored row. Otherwise the value comes from the row under the cursor, and a set without rows
// gives Null instead of an error.
DbValue Field::Value() const
{
    const DataSet &ds = *m_set;
    if (ds.m_state == DataSetState::Edit || ds.m_state == DataSetState::Insert)
        return ds.m_editRow[m_index];
    if (ds.m_rows.isEmpty())
        return Variant::Null();
    return ds.m_rows[ds.m_pos][m_index];
}

void Field::SetValue(const DbValue &value)
{
    DataSet &ds = *m_set;
    if (ds.m_state != DataSetState::Edit && ds.m_state != DataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    ds.m_editRow[m_index] = value;
    // The mark is set even when the new value equals the old one; Post writes the marked columns
    // and no others.
    ds.m_changed[m_index] = true;
}

// A NULL reads as 0, "" or False: callers and scripts read a field without asking for NULL first.
bool Field::IsNull() const
{
    const DbValue v = Value();
    return v.isNull() || v.isEmpty();
}
// Each reads the value once: the readers of every row and column come here.
QString Field::AsString() const
{
    const DbValue v = Value();
    return v.isNull() || v.isEmpty() ? QString() : v.toString();
}
qint64 Field::AsLargeInt() const
{
    const DbValue v = Value();
    return v.isNull() || v.isEmpty() ? 0 : v.toInt64();
}
qint32 Field::AsInteger() const
{
    const DbValue v = Value();
    return v.isNull() || v.isEmpty() ? 0 : v.toInteger();
}
double Field::AsFloat() const
{
    const DbValue v = Value();
    return v.isNull() || v.isEmpty() ? 0.0 : v.toDouble();
}
bool Field::AsBoolean() const
{
    const DbValue v = Value();
    return v.isNull() || v.isEmpty() ? false : v.toBoolean();
}
QByteArray Field::AsBytes() const
{
    const DbValue v = Value();
    if (IsNull())
        return {};
    // A varString value holds raw bytes and is handed out unchanged. Other values are turned into
    // text first and that text into UTF-8, so the integer 12 gives the two bytes "12".
    return v.type() == varString ? v.toQVariant().toByteArray() : v.toString().toUtf8();
}

// A NULL gives 0.0. Text is tried first as ISO date and time, then as a date alone, which gives
// the start of that day; if neither fits, the variant's own conversion decides.
TDateTime Field::AsDateTime() const
{
    if (IsNull())
        return TDateTime(0.0);
    const DbValue v = Value();
    if (VarIsStr(v)) {
        QString text = v.toString();
        // In "2024-05-01 10:20:30" the date fills positions 0 to 9, so the blank is at position
        // 10; putting a T there gives the standard ISO form.
        if (text.size() > 10 && text[10] == u' ') // SQLite's own CURRENT_TIMESTAMP form
            text[10] = u'T';
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid())
            return QDateTimeToDateTime(dt);
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid())
            return QDateTimeToDateTime(d.startOfDay());
    }
    return v.toDateTime();
}

// --- data set ---------------------------------------------------------------------------------

DataSet::DataSet(Connection *connection) : m_connection(connection) {}
// Defined here and not in the header, because the unique_ptr member needs the complete LeasedQuery
// type to destroy it and the header only declares that type.
DataSet::~DataSet() = default;

void DataSet::SetConnection(Connection *connection)
{
    // Rows read through the old connection must not stay open under the new one, since Post and
    // Delete would then write them back to another database.
    Close();
    m_connection = connection;
}

void DataSet::SetCommandText(const QString &sql)
{
    Close();
    m_commandText = sql;
    // Only the parameter list is wanted here, so that callers can fill in values before Open or
    // ExecSQL. Those parse the text again to get the statements.
    SqlText::Parse(sql, m_params);
}

// Runs the text, copies the whole result into m_rows and puts the cursor on the first row. The set
// is closed first and becomes active only at the end, so a failure on the way does not leave it in
// Browse state.
void DataSet::Open()
{
    Close();
    Connection &c = requireConnection(m_connection);
    const QList<Statement> statements = SqlText::Parse(m_commandText, m_params);
    auto last = std::make_unique<detail::LeasedQuery>();
    runStatements(c, statements, m_params, last.get());
    if (!*last || !(*last)->isSelect())
        throw EDatabaseError(QStringLiteral("CommandText does not return a result set"));
    m_result = std::move(last);
    // Needs m_result, from which it reads the record, and must come before the loop, which takes
    // its column count from m_fieldDefs.
    InitFieldDefs();
    QSqlQuery &result = **m_result;
    const int n = int(m_fieldDefs.size());
    while (result.next()) {
        QList<DbValue> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(fromQt(result.value(i), result.isNull(i)));
        m_rows.append(std::move(row));
    }
    // next() returns false at the end of the rows and also when fetching fails, so only lastError
    // tells a complete result from a broken one. The text is copied first because Close destroys
    // the query it comes from.
    if (result.lastError().isValid()) {
        const QString text = c.ScrubSecrets(result.lastError().text());
        m_result->discard();
        Close();
        throw EOleException(text);
    }
    // Back to the connection's statements, its result set closed.
    m_result.reset();
    // Looks at the stored values, so it has to run after the rows are read.
    if (c.Kind() == DriverKind::SQLite)
        refineSqliteTypes();
    // Must be set before First, which raises an error on an inactive set.
    m_state = DataSetState::Browse;
    First();
}

void DataSet::InitFieldDefs()
{
    // Descriptions kept with the query from an earlier run are used again, which saves asking the
    // driver for the record.
    if (const auto &kept = m_result->keptFields()) {
        m_fieldDefs = *kept;
        return;
    }
    m_fieldDefs.clear();
    const QSqlRecord rec = (*m_result)->record();
    const int n = rec.count();
    m_fieldDefs.reserve(n);
    for (int i = 0; i < n; ++i) {
        // One copy of the field gives both: each look-up of the record copies one.
        const QSqlField field = rec.field(i);
        m_fieldDefs.append(FieldDef{field.name(), fieldTypeOf(field.metaType())});
    }
    // What is kept is the driver's own reading of the types. refineSqliteTypes runs later and
    // changes only m_fieldDefs, so each Open on SQLite refines them again from its own rows.
    m_result->keepFields(m_fieldDefs);
}

// SQLite's driver knows only a few declared type names ("DOUBLE PRECISION" reads as text);
// the stored values tell the rest.
void DataSet::refineSqliteTypes()
{
    for (int i = 0; i < m_fieldDefs.size(); ++i) {
        FieldDef &f = m_fieldDefs[i];
        // Only columns the driver reported as text or unknown are looked at; a type it did
        // recognise stands.
        if (f.DataType != ftWideString && f.DataType != ftUnknown)
            continue;
        // The first value that is not NULL decides for the whole column: NULL, NULL, 2.5 gives
        // ftFloat. A text value leaves the type as it was, and so does a column holding nothing
        // but NULLs.
        for (const QList<DbValue> &row : std::as_const(m_rows)) {
            const TVarType t = row[i].type();
            if (t == varNull || t == varEmpty)
                continue;
            if (t == varDouble || t == varSingle)
                f.DataType = ftFloat;
            else if (t == varInt64 || t == varInteger)
                f.DataType = ftLargeint;
            else if (t == varString)
                f.DataType = ftBlob;
            break;
        }
    }
}

// Drops the rows, any pending edit and the query, but keeps the command text and parameters so
// that Open can run them again. It may be called on a set that is already closed.
void DataSet::Close()
{
    m_state = DataSetState::Inactive;
    m_fieldDefs.clear();
    m_rows.clear();
    m_editRow.clear();
    m_changed.clear();
    m_pos = 0;
    m_bof = true;
    m_eof = true;
    m_result.reset();
}

RowQuery::RowQuery(Connection &connection, const QString &sql) : m_connection(connection), m_commandText(sql)
{
    SqlText::Parse(sql, m_params);
}

// The rows are not read yet when this returns: the caller steps through them while it holds the
// returned query.
detail::LeasedQuery RowQuery::run()
{
    const QList<Statement> statements = SqlText::Parse(m_commandText, m_params);
    detail::LeasedQuery result;
    runStatements(m_connection, statements, m_params, &result);
    if (!result || !result->isSelect())
        throw EDatabaseError(QStringLiteral("CommandText does not return a result set"));
    return result;
}

// To be called once next() has returned false, to tell the end of the rows from a failure. The
// text is taken before discard, while the query can still be asked for it.
void RowQuery::raiseError(detail::LeasedQuery &result)
{
    if (result->lastError().isValid()) {
        const QString text = m_connection.ScrubSecrets(result->lastError().text());
        result.discard();
        throw EOleException(text);
    }
}

namespace {

QList<DbValue> rowOf(QSqlQuery &result, int columns)
{
    QList<DbValue> row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i)
        row.append(fromQt(result.value(i), result.isNull(i)));
    return row;
}

} // namespace

// Row is emptied before the fetch, so it holds no values of an earlier call when the result is
// false or an error is raised.
bool RowQuery::Fetch(int columns, QList<DbValue> &row)
{
    detail::LeasedQuery result = run();
    row.clear();
    if (result->next()) {
        row = rowOf(*result, columns);
        return true;
    }
    raiseError(result);
    return false;
}

QList<QList<DbValue>> RowQuery::FetchAll(int columns)
{
    detail::LeasedQuery result = run();
    QList<QList<DbValue>> rows;
    while (result->next())
        rows.append(rowOf(*result, columns));
    // An error in the middle of the result raises here, so a caller does not get part of the rows
    // as if they were all.
    raiseError(result);
    return rows;
}

int DataSet::ExecSQL()
{
    // Whatever the statement does, the set is closed afterwards; its former rows are gone even if
    // the statement fails.
    Close();
    Connection &c = requireConnection(m_connection);
    const QList<Statement> statements = SqlText::Parse(m_commandText, m_params);
    return runStatements(c, statements, m_params);
}

void DataSet::requireActive() const
{
    if (m_state == DataSetState::Inactive)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::requireRow() const
{
    requireActive();
    if (m_rows.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
}

bool DataSet::Eof() const
{
    return m_state == DataSetState::Inactive || m_eof;
}
bool DataSet::Bof() const
{
    return m_state == DataSetState::Inactive || m_bof;
}

void DataSet::First()
{
    requireActive();
    m_pos = 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

// The cursor stays on the last row when there is no further one, and only m_eof changes. With 3
// rows, the first two calls after First move to positions 1 and 2, and the third sets m_eof, so a
// loop until Eof handles each row once.
void DataSet::Next()
{
    requireActive();
    if (m_pos + 1 < m_rows.size()) {
        ++m_pos;
        m_bof = false;
    } else {
        m_eof = true;
    }
}

// Mirror of Next: a call on the first row leaves the cursor there and sets m_bof.
void DataSet::Prior()
{
    requireActive();
    if (m_pos > 0) {
        --m_pos;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void DataSet::Last()
{
    requireActive();
    m_pos = m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1;
    // Set at once, not after a further Next, so a loop until Eof started here does not run; Prior
    // clears it when it moves.
    m_eof = true;
    m_bof = m_rows.isEmpty();
}

int DataSet::RecordCount() const
{
    requireActive();
    return int(m_rows.size());
}

int DataSet::RecNo() const
{
    return m_rows.isEmpty() || !Active() ? 0 : m_pos + 1;
}

// With two columns of the same name, as a join may return, the first one is found; the others can
// be reached only by position through Fields.
int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fieldDefs.size(); ++i)
        if (detail::sameName(m_fieldDefs[i].Name, name))
            return i;
    return -1;
}

Field DataSet::Fields(int index)
{
    requireActive();
    if (index < 0 || index >= m_fieldDefs.size())
        throw EDatabaseError(QStringLiteral("Field index out of range"));
    return Field(this, index);
}

Field DataSet::FieldByName(const QString &name)
{
    requireActive();
    const int i = fieldIndex(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, i);
}

// The one table a row is written back to: what follows the first FROM.
QString DataSet::baseTable() const
{
    // Group 1 takes the table name with its quotes and any schema parts, such as "main"."items",
    // ready to be put into a statement. Group 2 catches a comma or JOIN directly after it, so
    // "FROM a, b" is refused below.
    static const QRegularExpression re(
        QStringLiteral(
            R"(\bFROM\s+((?:"[^"]+"|`[^`]+`|\[[^\]]+\]|[\w$]+)(?:\.(?:"[^"]+"|`[^`]+`|\[[^\]]+\]|[\w$]+))*)\s*(,|\bJOIN\b)?)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(m_commandText);
    if (!m.hasMatch() || !m.captured(2).isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot update: the query does not read one table"));
    return m.captured(1);
}

QStringList DataSet::keyColumns(const QString &table)
{
    QSqlDatabase db = m_connection->Database();
    QString bare = table;
    // The name may still carry the quoting of the query text, while primaryIndex is asked with the
    // plain name: [dbo].[items] becomes dbo.items.
    bare.remove(QRegularExpression(QStringLiteral("[\"`\\[\\]]")));
    const QSqlIndex pk = db.primaryIndex(bare);
    QStringList keys;
    for (int i = 0; i < pk.count(); ++i) {
        // Part of a key is not enough: with the key (order_no, line_no) and a query reading only
        // order_no, the condition would match every line of the order.
        if (fieldIndex(pk.fieldName(i)) < 0)
            return {}; // a key column the query does not read: fall back to every column
        keys << pk.fieldName(i);
    }
    return keys;
}

// Adds the condition that finds row in the table. Row must hold the values as they were read, not
// the edited ones. Its values go behind those already in binds, matching the order of the "?"
// marks, so an UPDATE must have bound its SET values before the call.
void DataSet::appendWhere(QString &sql, QList<DbValue> &binds, const QList<DbValue> &row)
{
    const QSqlDriver *driver = m_connection->Database().driver();
    QStringList keys = keyColumns(baseTable());
    if (keys.isEmpty()) {
        // Without a usable key the other columns identify the row. Floats are left out because
        // equality on them is unreliable, and large text and binary columns because they are unfit
        // for such a comparison.
        for (const FieldDef &f : m_fieldDefs)
            if (f.DataType != ftBlob && f.DataType != ftMemo && f.DataType != ftWideMemo &&
                f.DataType != ftFloat)
                keys << f.Name;
    }
    QStringList conditions;
    for (const QString &k : keys) {
        const int i = fieldIndex(k);
        const QString col = driver->escapeIdentifier(m_fieldDefs[i].Name, QSqlDriver::FieldName);
        // In SQL "= NULL" is not true for any row, so a NULL needs IS NULL, and no value is bound
        // for it.
        if (row[i].isNull() || row[i].isEmpty()) {
            conditions << col + QStringLiteral(" IS NULL");
        } else {
            conditions << col + QStringLiteral(" = ?");
            binds << row[i];
        }
    }
    sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

namespace {

// Runs a statement built here with its values in the order of the "?" marks. More values than
// marks raises the index error of Parameters.
int runBound(Connection &c, const QString &sql, const QList<DbValue> &values)
{
    Parameters params;
    const QList<Statement> statements = SqlText::Parse(sql, params);
    for (qsizetype i = 0; i < values.size(); ++i)
        params[i].Value = values[i];
    return runStatements(c, statements, params);
}

} // namespace

void DataSet::Append()
{
    requireActive();
    // A row still being edited or appended is written first. If that fails, its error passes on
    // and the pending row stays as it is.
    if (m_state != DataSetState::Browse)
        Post();
    m_editRow = QList<DbValue>(m_fieldDefs.size());
    // Nothing is marked at first, so columns the caller does not set stay out of the INSERT and
    // the database fills in their defaults.
    m_changed = QList<bool>(m_fieldDefs.size(), false);
    m_state = DataSetState::Insert;
}

void DataSet::Edit()
{
    requireRow();
    // An edit or append already under way goes on with its pending values instead of being
    // restarted from the stored row.
    if (m_state != DataSetState::Browse)
        return;
    // Works on a copy: the row in m_rows keeps the values as read, which Post needs to locate it
    // and Cancel to fall back on.
    m_editRow = m_rows[m_pos];
    m_changed = QList<bool>(m_fieldDefs.size(), false);
    m_state = DataSetState::Edit;
}

// Nothing has reached the database or m_rows yet, so dropping the pending values is enough. Append
// does not move the cursor, so after a cancelled append the former row is current again.
void DataSet::Cancel()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        m_state = DataSetState::Browse;
    m_editRow.clear();
    m_changed.clear();
}

// Writes the pending row to the database first and changes m_rows only once that has succeeded. If
// the statement fails, the state and the pending values remain, and the caller can correct them
// and post again or cancel.
void DataSet::Post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    Connection &c = requireConnection(m_connection);
    const QSqlDriver *driver = c.Database().driver();
    const QString table = baseTable();
    QStringList cols;
    QList<DbValue> binds;
    for (int i = 0; i < m_fieldDefs.size(); ++i)
        if (m_changed[i]) {
            cols << driver->escapeIdentifier(m_fieldDefs[i].Name, QSqlDriver::FieldName);
            binds << m_editRow[i];
        }
    if (m_state == DataSetState::Insert) {
        QString sql;
        // An append with no column set still has to create a row, and the dialects write that
        // differently: MariaDB takes empty lists, the others DEFAULT VALUES.
        if (cols.isEmpty())
            sql = c.Kind() == DriverKind::MariaDB
                      ? QStringLiteral("INSERT INTO %1 () VALUES ()").arg(table)
                      : QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        else
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, cols.join(u','), QStringList(cols.size(), QStringLiteral("?")).join(u','));
        runBound(c, sql, binds);
        m_rows.append(m_editRow);
        // The new row stands at the end of the local rows, wherever the query's own order would
        // put it, and becomes the current one.
        m_pos = int(m_rows.size()) - 1;
    } else {
        // An edit that set no column sends no statement.
        if (!cols.isEmpty()) {
            // The separator carries " = ?" for all columns but the last, which gets its own at the
            // end: columns a and b give "a = ?, b = ?".
            QString sql = QStringLiteral("UPDATE %1 SET %2")
                              .arg(table, cols.join(QStringLiteral(" = ?, ")) + QStringLiteral(" = ?"));
            appendWhere(sql, binds, m_rows[m_pos]);
            // No row changed means that the condition built from the old values matched nothing,
            // for instance because someone else changed or deleted the row since it was read.
            if (runBound(c, sql, binds) == 0)
                throw EDatabaseError(QStringLiteral("Row cannot be located for updating. Some values may "
                                                    "have been changed since it was last read."));
        }
        m_rows[m_pos] = m_editRow;
    }
    m_bof = m_eof = false;
    m_state = DataSetState::Browse;
    m_editRow.clear();
    m_changed.clear();
}

void DataSet::Delete()
{
    requireRow();
    // Pending changes are dropped, not posted. After an unfinished Append this deletes the row
    // that was current before it.
    Cancel();
    Connection &c = requireConnection(m_connection);
    QString sql = QStringLiteral("DELETE FROM %1").arg(baseTable());
    QList<DbValue> binds;
    appendWhere(sql, binds, m_rows[m_pos]);
    if (runBound(c, sql, binds) == 0)
        throw EDatabaseError(QStringLiteral(
            "Row cannot be located for updating. Some values may have been changed since it was last read."));
    m_rows.removeAt(m_pos);
    // The following row moves up into the freed position, so the cursor usually stays. Only after
    // deleting the last row does it step back: position 2 of 3 rows becomes 1, and an emptied set
    // gets 0.
    if (m_pos >= m_rows.size())
        m_pos = qMax(0, int(m_rows.size()) - 1);
    m_eof = m_rows.isEmpty();
}

// --- command ----------------------------------------------------------------------------------

void Command::SetCommandText(const QString &sql)
{
    m_commandText = sql;
    // Parsed at once so that the parameters can be filled in before Execute, which parses again
    // for the statements.
    SqlText::Parse(sql, m_params);
}

int Command::Execute()
{
    Connection &c = requireConnection(m_connection);
    const QList<Statement> statements = SqlText::Parse(m_commandText, m_params);
    return runStatements(c, statements, m_params);
}

} // namespace zq::db
