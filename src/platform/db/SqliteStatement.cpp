// Prepared statements on SQLite connections, run without Qt's row cache and column descriptions.
#include "platform/db/SqlText_p.h"
#include "platform/db/SqliteStatement_p.h"

#include <QtCore/QDateTime>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>
#include <QtSql/QSqlField>
#include <QtSql/QSqlRecord>
#include <QtSql/QSqlResult>

#include <sqlite3.h>

namespace zq::db::detail {

namespace {

// Runs prepared SQLite statements behind Qt's QSqlResult interface, calling the sqlite3 library on
// the handle taken from the open Qt driver. A run goes prepare, setValues (or Qt's own binding),
// exec, then the fetch methods; data and isNull read the current row straight from the statement.
// Since exec already steps to the first row, m_rowPending hands that row to the first fetchNext,
// and m_atEnd stops later calls from stepping a finished statement. Text and blob values are bound
// without a copy, so m_values must outlive the run. The free functions at the end create such
// queries and recognise them by dynamic_cast.
sqlite3 *sqliteOf(const QSqlDriver *driver)
{
    if (!driver || !driver->isOpen() || driver->isOpenError())
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

QString text16(const void *p)
{
    // Reads up to the terminating zero; null, which SQLite gives for an absent name or declared
    // type, becomes a null string.
    return p ? QString(static_cast<const QChar *>(p)) : QString();
}

// The type Qt's driver gives a column of a declared type.
int columnTypeOf(const QString &declared)
{
    const QString name = declared.toLower();
    // Apart from "numeric", whole names are compared: "INT" gives Int, but "bigint" and
    // "varchar(20)" fall through to QString, while "NUMERIC(10,2)" gives Double by its prefix.
    if (name == QLatin1String("integer") || name == QLatin1String("int"))
        return QMetaType::Int;
    if (name == QLatin1String("double") || name == QLatin1String("float") || name == QLatin1String("real") ||
        name.startsWith(QLatin1String("numeric")))
        return QMetaType::Double;
    if (name == QLatin1String("blob"))
        return QMetaType::QByteArray;
    if (name == QLatin1String("boolean") || name == QLatin1String("bool"))
        return QMetaType::Bool;
    return QMetaType::QString;
}

class SqliteStatement final : public QSqlResult
{
public:
    explicit SqliteStatement(const QSqlDriver *driver) : QSqlResult(driver) {}
    ~SqliteStatement() override { finalize(); }

    // To be called between runs: replacing the list frees texts and blobs that a statement still
    // being stepped may point to. The values serve the next exec only, which lowers the flag
    // again.
    void setValues(const QVariantList &values)
    {
        m_values = values;
        m_ownValues = true;
    }
    // Needs a live statement as well, because finalize leaves m_columnsStay as it was.
    bool columnsStay() const { return m_stmt && m_columnsStay; }

protected:
    bool prepare(const QString &text) override;
    bool reset(const QString &) override;
    bool exec() override;
    bool fetch(int row) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    QVariant data(int column) override;
    bool isNull(int column) override;
    int size() override { return -1; }
    // SQLite counts changes per connection, not per statement, so read this before another
    // statement writes on the same connection.
    int numRowsAffected() override { return m_db ? sqlite3_changes(m_db) : -1; }
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;
    // The run's rows are let go, and its values with them.
    void detachFromResultSet() override
    {
        if (m_stmt) {
            // The order matters: the statement stops and drops its bindings before m_values, whose
            // memory those bindings point to, is cleared.
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
        m_values.clear();
        m_lastRow.clear();
    }

private:
    // Can be called repeatedly. It also drops the record, which describes the columns of the
    // statement being given up.
    void finalize();
    // The texts and codes Qt's driver gives, so that callers tell errors apart as before.
    void fail(const QString &what, QSqlError::ErrorType type, int code)
    {
        // The message is the connection's latest one, so this must come before any further SQLite
        // call that could replace it, finalize included.
        setLastError(
            QSqlError(what, m_db ? text16(sqlite3_errmsg16(m_db)) : QString(), type, QString::number(code)));
    }
    // One step: true with a row; false at the end (the statement reset) or on a failure.
    bool step();
    void makeRecord() const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_columnsStay = false;
    bool m_rowPending = false; // the first row, stepped to by exec, not yet fetched
    bool m_atEnd = false;      // the run's last step found no row: another would run it again
    // The last row's values when fetchLast stepped past it; empty otherwise.
    QVariantList m_lastRow;
    // Mutable because record() is const yet builds the description on first demand.
    mutable QSqlRecord m_record;
    mutable bool m_recordMade = false;
    // Bound as they stand (SQLite reads them when it steps): kept until the next run.
    QVariantList m_values;
    // True from setValues until exec: m_values then already holds the run's values and Qt's bound
    // values are ignored.
    bool m_ownValues = false;
};

void SqliteStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_rowPending = false;
    m_record = QSqlRecord();
    m_recordMade = false;
}

bool SqliteStatement::prepare(const QString &text)
{
    // A result prepared a second time must let its old statement go first, since m_stmt is
    // overwritten below.
    finalize();
    setSelect(false);
    m_db = sqliteOf(driver());
    if (!m_db)
        return false;
    const void *tail = nullptr;
    // The length is in bytes and includes the terminating zero: a text of 8 characters passes (8 +
    // 1) * 2 = 18.
    const int rc =
        sqlite3_prepare16_v2(m_db, text.constData(), int((text.size() + 1) * sizeof(QChar)), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        fail(QStringLiteral("Unable to execute statement"), QSqlError::StatementError, rc);
        finalize();
        return false;
    }
    // SQLite compiles only the first statement and points tail at the rest. Trailing blanks pass,
    // but anything else, even a comment after the ";", is refused rather than silently left out.
    if (tail && !text16(tail).trimmed().isEmpty()) {
        fail(QStringLiteral("Unable to execute multiple statements at a time"), QSqlError::StatementError,
             SQLITE_MISUSE);
        finalize();
        return false;
    }
    const int n = sqlite3_column_count(m_stmt);
    m_columnsStay = true;
    // An expression has no declared type, so "SELECT id, count(*) FROM t" ends the loop with
    // false. A statement without columns keeps true.
    for (int i = 0; i < n && m_columnsStay; ++i)
        m_columnsStay = sqlite3_column_decltype16(m_stmt, i) != nullptr;
    return true;
}

bool SqliteStatement::reset(const QString &)
{
    // Qt comes here when a query is given a text to execute directly, without prepare.
    setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                           QStringLiteral("only prepared statements run here"), QSqlError::StatementError));
    return false;
}

bool SqliteStatement::exec()
{
    // Values from setValues win; otherwise those bound through Qt are copied to m_values, so that
    // the pointers bound below stay valid after this method returns.
    const QVariantList values = m_ownValues ? m_values : boundValues();
    if (!m_ownValues)
        m_values = values;
    m_ownValues = false;
    m_rowPending = false;
    m_lastRow.clear();
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    setLastError(QSqlError());
    // A record of declared columns holds for later runs; one that took types from a first row does
    // not, as the next run's first row may differ.
    if (!m_recordMade || !m_columnsStay) {
        m_record = QSqlRecord();
        m_recordMade = false;
    }
    if (!m_stmt) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                               QStringLiteral("the statement is not prepared"), QSqlError::StatementError));
        return false;
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes before the bindings.
    int rc = sqlite3_reset(m_stmt);
    if (rc != SQLITE_OK) {
        fail(QStringLiteral("Unable to reset statement"), QSqlError::StatementError, rc);
        finalize();
        return false;
    }
    const int params = sqlite3_bind_parameter_count(m_stmt);
    // The statement is kept here, unlike after a failed bind, so it can be run again with the
    // right number of values.
    if (params != values.size()) {
        setLastError(
            QSqlError(QString(), QStringLiteral("Parameter count mismatch"), QSqlError::StatementError));
        return false;
    }
    for (int i = 0; i < params; ++i) {
        // Taken by reference from the member, not from a temporary: the blob and text cases hand
        // SQLite pointers into this value.
        const QVariant &v = m_values.at(i);
        if (isNullValue(v)) {
            // SQLite numbers parameters from 1, hence i + 1 throughout.
            rc = sqlite3_bind_null(m_stmt, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::QByteArray: {
                const auto *bytes = static_cast<const QByteArray *>(v.constData());
                rc = sqlite3_bind_blob(m_stmt, i + 1, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
                break;
            }
            case QMetaType::Int:
            case QMetaType::Bool:
                rc = sqlite3_bind_int(m_stmt, i + 1, v.toInt());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
                break;
            // UInt goes as 64 bits because a value such as 4000000000 does not fit a signed 32-bit
            // integer.
            case QMetaType::UInt:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
                break;
            case QMetaType::QDateTime: {
                const QString s = v.toDateTime().toString(Qt::ISODateWithMs);
                // The text is a local that dies with this case, so SQLITE_TRANSIENT makes SQLite
                // copy it; SQLITE_STATIC would leave a dangling pointer.
                rc = sqlite3_bind_text16(m_stmt, i + 1, s.constData(), int(s.size() * sizeof(QChar)),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QTime: {
                const QString s = v.toTime().toString(u"hh:mm:ss.zzz");
                rc = sqlite3_bind_text16(m_stmt, i + 1, s.constData(), int(s.size() * sizeof(QChar)),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QString: {
                // The value lives in m_values until the next run.
                const auto *s = static_cast<const QString *>(v.constData());
                rc = sqlite3_bind_text16(m_stmt, i + 1, s->constData(), int(s->size() * sizeof(QChar)),
                                         SQLITE_STATIC);
                break;
            }
            default: {
                // Remaining types go as their text: a ULongLong 7 is bound as "7", not as an
                // integer.
                const QString s = v.toString();
                rc = sqlite3_bind_text16(m_stmt, i + 1, s.constData(), int(s.size() * sizeof(QChar)),
                                         SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            fail(QStringLiteral("Unable to bind parameters"), QSqlError::StatementError, rc);
            finalize();
            return false;
        }
    }
    // As Qt's driver, the first step belongs to the run: a busy file or a failed write fails it.
    m_rowPending = step();
    // step() returns false both at the end and on failure; the error, cleared at the start of this
    // run, tells the two apart.
    if (lastError().isValid()) {
        setSelect(false);
        return false;
    }
    // Decided by columns, not by the statement's wording: a plain INSERT has none, while one with
    // RETURNING counts as a select.
    setSelect(sqlite3_column_count(m_stmt) > 0);
    setActive(true);
    // Columns without a declared type take their first row's, which is here now.
    if (!m_columnsStay && isSelect())
        makeRecord();
    return true;
}

bool SqliteStatement::step()
{
    int rc = sqlite3_step(m_stmt);
    // Set on failure too, so a failed run is not stepped again by the next fetch.
    m_atEnd = rc != SQLITE_ROW;
    switch (rc) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        // Ends the run at once, so a fully read statement holds no read lock while it waits for
        // its next use.
        sqlite3_reset(m_stmt);
        return false;
    case SQLITE_CONSTRAINT:
    case SQLITE_ERROR:
        // The generic code: the reset tells the specific one.
        rc = sqlite3_reset(m_stmt);
        fail(QStringLiteral("Unable to fetch row"), QSqlError::ConnectionError, rc);
        return false;
    default:
        // The step's own code is kept as the native error code, for instance "5" for a busy file.
        fail(QStringLiteral("Unable to fetch row"), QSqlError::ConnectionError, rc);
        sqlite3_reset(m_stmt);
        return false;
    }
}

bool SqliteStatement::fetchNext()
{
    // Values in m_lastRow mean fetchLast has already stepped past the end, so nothing can follow.
    if (!m_stmt || !isSelect() || !m_lastRow.isEmpty())
        return false;
    if (m_rowPending) {
        // The row exec stepped to is handed out without another step. With two rows, exec steps to
        // row 0, the first call returns it, the second steps to row 1, and the third finds the
        // end.
        m_rowPending = false;
    } else if (m_atEnd || at() == QSql::AfterLastRow || !step()) {
        setAt(QSql::AfterLastRow);
        return false;
    }
    // Before the first row at() is negative, so the first fetch gives 0.
    setAt(at() < 0 ? 0 : at() + 1);
    return true;
}

bool SqliteStatement::fetchFirst()
{
    if (at() == 0)
        return true;
    // Once past row 0 there is no way back short of another exec.
    return at() == QSql::BeforeFirstRow && fetchNext();
}

bool SqliteStatement::fetch(int row)
{
    // Forward only, as every query of the connection's cache is.
    if (row < 0 || row < at())
        return false;
    // From row 2, fetch(5) steps three times; asking for the current row steps not at all. If the
    // rows run out, the position is left after the last row.
    while (at() < row)
        if (!fetchNext())
            return false;
    return true;
}

bool SqliteStatement::fetchLast()
{
    if (!fetchNext())
        return false;
    // The end is known only by stepping past the last row, which takes its values: each row's
    // are copied until then.
    for (;;) {
        QVariantList row;
        for (int i = 0; i < sqlite3_data_count(m_stmt); ++i)
            row.append(data(i));
        if (!step()) {
            if (lastError().isValid())
                return false;
            // With three rows, the copies of rows 0 and 1 are discarded, and row 2 is kept when
            // the next step finds the end; at() stays 2, and data and isNull answer from the copy.
            m_lastRow = std::move(row);
            return true;
        }
        setAt(at() + 1);
    }
}

QVariant SqliteStatement::data(int column)
{
    if (!m_lastRow.isEmpty())
        return column >= 0 && column < m_lastRow.size() ? m_lastRow.at(column) : QVariant();
    // sqlite3_data_count is 0 when the statement has no current row, so reads after its reset give
    // an invalid value.
    if (!m_stmt || at() < 0 || column < 0 || column >= sqlite3_data_count(m_stmt))
        return QVariant();
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_BLOB:
        // Copies the bytes, because SQLite's buffer lasts only until the next step or reset.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)),
                          sqlite3_column_bytes(m_stmt, column));
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        switch (numericalPrecisionPolicy()) {
        case QSql::LowPrecisionInt32:
            return QVariant(sqlite3_column_int(m_stmt, column));
        case QSql::LowPrecisionInt64:
            return QVariant(qlonglong(sqlite3_column_int64(m_stmt, column)));
        default:
            return QVariant(sqlite3_column_double(m_stmt, column));
        }
    case SQLITE_NULL:
        // A null that still carries the string type, unlike the invalid QVariant given for a
        // column out of range.
        return QVariant(QMetaType::fromType<QString>());
    default: {
        // The text is fetched first, as this may convert it to UTF-16; the byte count then fits
        // that form. 10 bytes make 5 characters, and embedded zeros survive.
        const auto *p = static_cast<const QChar *>(sqlite3_column_text16(m_stmt, column));
        return QString(p, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(QChar)));
    }
    }
}

bool SqliteStatement::isNull(int column)
{
    if (!m_lastRow.isEmpty())
        return column < 0 || column >= m_lastRow.size() || m_lastRow.at(column).isNull();
    // No current row or a column out of range counts as null.
    return !m_stmt || at() < 0 || column < 0 || column >= sqlite3_data_count(m_stmt) ||
           sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// The columns as Qt's driver describes them: a column without a declared type has its first
// row's (none when there are no rows).
void SqliteStatement::makeRecord() const
{
    m_record = QSqlRecord();
    const int n = m_stmt ? sqlite3_column_count(m_stmt) : 0;
    // Made at the run when a column lacks a declared type; else once, when first asked for.
    const bool firstRow = m_rowPending;
    for (int i = 0; i < n; ++i) {
        const QString name = text16(sqlite3_column_name16(m_stmt, i)).remove(u'"');
        const QString table = text16(sqlite3_column_table_name16(m_stmt, i)).remove(u'"');
        const QString declared = text16(sqlite3_column_decltype16(m_stmt, i));
        // Column types can be read only while a row is current; -1 marks that none was looked at.
        const int stored = firstRow ? sqlite3_column_type(m_stmt, i) : -1;
        int type = QMetaType::UnknownType;
        if (!declared.isEmpty()) {
            type = columnTypeOf(declared);
        } else if (firstRow) {
            switch (stored) {
            // count(*) is described as Int here, although data() returns its value as qlonglong.
            case SQLITE_INTEGER:
                type = QMetaType::Int;
                break;
            case SQLITE_FLOAT:
                type = QMetaType::Double;
                break;
            case SQLITE_BLOB:
                type = QMetaType::QByteArray;
                break;
            case SQLITE_TEXT:
                type = QMetaType::QString;
                break;
            // A null in the first row says nothing about the type, which stays unknown, as it does
            // when there are no rows.
            default:
                break;
            }
        }
        QSqlField field(name, QMetaType(type), table);
        field.setSqlType(stored);
        m_record.append(field);
    }
    m_recordMade = true;
}

QSqlRecord SqliteStatement::record() const
{
    if (!isActive() || !isSelect())
        return QSqlRecord();
    if (!m_recordMade)
        makeRecord();
    return m_record;
}

QVariant SqliteStatement::lastInsertId() const
{
    if (isActive() && m_db) {
        // SQLite keeps this id per connection, so it may stem from an earlier insert by another
        // statement; 0 means there was none and gives an invalid value.
        const qint64 id = sqlite3_last_insert_rowid(m_db);
        if (id)
            return id;
    }
    return QVariant();
}

} // namespace

std::unique_ptr<QSqlQuery> newSqliteQuery(const QSqlDatabase &db)
{
    if (!sqliteOf(db.driver()))
        return nullptr;
    // QSqlQuery takes ownership of the result, so destroying the query finalizes the statement.
    return std::make_unique<QSqlQuery>(new SqliteStatement(db.driver()));
}

bool sqliteColumnsStay(const QSqlQuery &query)
{
    const auto *statement = dynamic_cast<const SqliteStatement *>(query.result());
    return statement && statement->columnsStay();
}

bool setSqliteValues(QSqlQuery &query, const QVariantList &values)
{
    // The result is the query's own, made by newSqliteQuery; Qt only hands it out as const.
    auto *statement = dynamic_cast<SqliteStatement *>(const_cast<QSqlResult *>(query.result()));
    // A query made elsewhere has another result class, so the cast gives null and the caller must
    // bind the values itself.
    if (!statement)
        return false;
    statement->setValues(values);
    return true;
}

} // namespace zq::db::detail
