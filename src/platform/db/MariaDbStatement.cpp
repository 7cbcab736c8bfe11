// Prepared statements on MariaDB connections, run without a reset round trip before each run.
#include "platform/db/Logging.h"
#include "platform/db/MariaDbStatement_p.h"
#include "platform/db/SqlText_p.h"

#include <QtCore/QDateTime>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>
#include <QtSql/QSqlField>
#include <QtSql/QSqlRecord>
#include <QtSql/QSqlResult>

#include <mysql.h>

#include <cstring>
#include <utility>
#include <vector>

namespace zq::db::detail {

namespace {

using Flag = decltype(mysql_stmt_bind_result(nullptr, nullptr)); // the client library's my_bool

// The type a column's values read as, the one Qt's driver gives them.
QMetaType valueTypeOf(const MYSQL_FIELD &field)
{
    const bool isUnsigned = field.flags & UNSIGNED_FLAG;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
        return QMetaType(isUnsigned ? QMetaType::UChar : QMetaType::Char);
    case MYSQL_TYPE_SHORT:
        return QMetaType(isUnsigned ? QMetaType::UShort : QMetaType::Short);
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
        return QMetaType(isUnsigned ? QMetaType::UInt : QMetaType::Int);
    case MYSQL_TYPE_YEAR:
        return QMetaType(QMetaType::Int);
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_LONGLONG:
        return QMetaType(isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong);
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        // Just the declared type: these columns are fetched as text, and data() turns the text
        // into a number, or leaves it, as the query's precision policy asks.
        return QMetaType(QMetaType::Double);
    case MYSQL_TYPE_DATE:
        return QMetaType(QMetaType::QDate);
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return QMetaType(QMetaType::QDateTime);
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_GEOMETRY:
    case MYSQL_TYPE_JSON:
        // TEXT and BLOB columns share these type codes, so the binary flag alone decides between
        // text and bytes.
        return QMetaType((field.flags & BINARY_FLAG) ? QMetaType::QByteArray : QMetaType::QString);
    default: // TIME (its range passes a day's), ENUM, SET and the rest read as text
        return QMetaType(QMetaType::QString);
    }
}

// Types that bindColumns() binds under their own code. This picks the buffer type alone: whether
// the value then reads as text or as bytes follows from valueTypeOf().
bool isBlob(enum_field_types t)
{
    return t == MYSQL_TYPE_TINY_BLOB || t == MYSQL_TYPE_BLOB || t == MYSQL_TYPE_MEDIUM_BLOB ||
           t == MYSQL_TYPE_LONG_BLOB || t == MYSQL_TYPE_JSON;
}

// Columns fetched as a MYSQL_TIME. TIME is not among them and falls to the text buffers.
bool isDateOrDateTime(enum_field_types t)
{
    return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP;
}

// Takes a Qt type id, not a MySQL one: the ids valueTypeOf() gives to columns that are fetched
// through a 64-bit buffer.
bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Prepared once, run many times: prepare() lays out the columns and parameter slots, exec() fills
// the slots and stores the rows, the fetch methods load one row into the column buffers and data()
// decodes from there. The binds hold raw pointers into m_columns and m_slots, so neither vector
// may change its size between prepare() and close().
class MariaDbStatement final : public QSqlResult
{
public:
    explicit MariaDbStatement(const QSqlDriver *driver) : QSqlResult(driver) {}
    ~MariaDbStatement() override { close(); }

    // The values of the next run (see setMariaDbValues).
    void setValues(QVariantList values)
    {
        // Good for one run: exec() moves the list out and clears the flag, and a later run without
        // new values goes back to Qt's bound ones. The flag is kept apart from the list so that an
        // empty list still counts as given.
        m_values = std::move(values);
        m_ownValues = true;
    }

protected:
    bool prepare(const QString &text) override;
    bool exec() override;
    bool reset(const QString &) override;
    bool fetch(int row) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    QVariant data(int column) override;
    bool isNull(int column) override;
    int size() override;
    int numRowsAffected() override { return m_affected; }
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;
    void detachFromResultSet() override;

private:
    // A result column: its buffer and what the last fetch put there.
    struct Column
    {
        // Points into m_meta, so it is valid until close() frees that.
        const MYSQL_FIELD *field = nullptr;
        QMetaType type;
        bool variable = false; // text or bytes: the buffer grows to the longest value
        std::vector<char> buffer;
        // The value's full length in bytes as the fetch reports it, which can be more than the
        // buffer holds; readRow() grows the buffer by it.
        unsigned long length = 0;
        Flag null = 0;
        Flag truncated = 0;
    };
    // A bound parameter's value as the client library takes it.
    struct Slot
    {
        // Owns the bytes a text or blob bind points to; they must stay alive until the statement
        // has been executed.
        QByteArray bytes;
        MYSQL_TIME time{};
        qint64 integer = 0;
        // Apart from the 64-bit member because the bind tells the client library to read exactly
        // four bytes.
        qint32 integer32 = 0;
        double real = 0;
        char boolean = 0;
        Flag null = 0;
    };

    void close();
    void fail(const char *what);
    void bindColumns();
    bool readRow(int rc);

    MYSQL_STMT *m_stmt = nullptr;
    MYSQL_RES *m_meta = nullptr; // the result's columns; null for a statement without rows
    std::vector<Column> m_columns;
    // Runs parallel to m_columns: the bind at an index points to the buffer, length and flags of
    // the column at that index.
    std::vector<MYSQL_BIND> m_columnBinds;
    std::vector<MYSQL_BIND> m_paramBinds;
    // Runs parallel to m_paramBinds in the same way.
    std::vector<Slot> m_slots;
    // Whether some column needs its buffer sized after the rows are stored, and so a second bind
    // in exec().
    bool m_hasVariable = false;
    int m_affected = -1;
    mutable QSqlRecord m_record; // made once: the columns stay as prepared
    mutable bool m_recordMade = false;
    QVariantList m_values; // given by setValues for the next run instead of Qt's bound ones
    bool m_ownValues = false;
};

void MariaDbStatement::close()
{
    if (m_meta)
        mysql_free_result(m_meta);
    m_meta = nullptr;
    // The client library frees the statement whatever the answer; a failure means the server
    // could not be told, which happens when the connection is gone (and the statement with it).
    if (m_stmt && mysql_stmt_close(m_stmt))
        qCInfo(lcDb) << "a prepared statement was closed without its connection";
    m_stmt = nullptr;
    m_columns.clear();
    m_columnBinds.clear();
    m_paramBinds.clear();
    m_slots.clear();
    m_hasVariable = false;
    m_record = QSqlRecord();
    m_recordMade = false;
    // Qt's own state goes back too, so that record() and lastInsertId() give nothing for a closed
    // statement.
    setAt(QSql::BeforeFirstRow);
    setActive(false);
}

// Reads the message and number from m_stmt, so it has to be called before close() gives the
// statement up.
void MariaDbStatement::fail(const char *what)
{
    // The texts and numbers Qt's driver gives, so that callers tell errors apart as before.
    setLastError(QSqlError(QStringLiteral("QMYSQL: ") + QLatin1String(what),
                           m_stmt ? QString::fromUtf8(mysql_stmt_error(m_stmt)) : QString(),
                           QSqlError::StatementError,
                           m_stmt ? QString::number(mysql_stmt_errno(m_stmt)) : QString()));
}

bool MariaDbStatement::prepare(const QString &text)
{
    // Lets an earlier statement go first, so a prepare that fails leaves nothing of the old one to
    // run.
    close();
    MYSQL *mysql = mariaDbClientOf(driver());
    if (!mysql || text.isEmpty()) {
        setLastError(QSqlError(QStringLiteral("QMYSQL: Unable to prepare statement"),
                               QStringLiteral("the connection is not open"), QSqlError::StatementError));
        return false;
    }
    m_stmt = mysql_stmt_init(mysql);
    if (!m_stmt) {
        // There is no statement to ask yet, so the error is read from the connection instead of
        // through fail().
        setLastError(QSqlError(QStringLiteral("QMYSQL: Unable to prepare statement"),
                               QString::fromUtf8(mysql_error(mysql)), QSqlError::StatementError,
                               QString::number(mysql_errno(mysql))));
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    if (mysql_stmt_prepare(m_stmt, utf8.constData(), static_cast<unsigned long>(utf8.size())) != 0) {
        // Before close(), which would take the error text away with the statement.
        fail("Unable to prepare statement");
        close();
        return false;
    }
    // Sized here and not in exec(): the slots keep their addresses through all runs of this
    // statement.
    m_paramBinds.assign(mysql_stmt_param_count(m_stmt), MYSQL_BIND{});
    m_slots.assign(m_paramBinds.size(), Slot{});
    m_meta = mysql_stmt_result_metadata(m_stmt);
    bindColumns();
    // Having result columns is what makes a statement a select here; the fetch methods, size() and
    // record() go by it.
    setSelect(m_meta != nullptr);
    return true;
}

// Lays out a buffer for each column as Qt's driver does: integers as 64 bits, dates as date
// structures, everything else as text or bytes.
void MariaDbStatement::bindColumns()
{
    const unsigned int n = m_meta ? mysql_num_fields(m_meta) : 0;
    // Given its full size before the loop, because the binds take addresses inside its elements
    // and a growing vector would move them.
    m_columns.assign(n, Column{});
    m_columnBinds.assign(n, MYSQL_BIND{});
    const MYSQL_FIELD *fields = n ? mysql_fetch_fields(m_meta) : nullptr;
    for (unsigned int i = 0; i < n; ++i) {
        Column &c = m_columns[i];
        MYSQL_BIND &b = m_columnBinds[i];
        c.field = &fields[i];
        c.type = valueTypeOf(fields[i]);
        b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
        // Tested before the integers: valueTypeOf() gives BIT an integer type as well, but its
        // value arrives as raw bytes that data() puts together itself.
        if (fields[i].type == MYSQL_TYPE_BIT) {
            b.buffer_type = MYSQL_TYPE_BIT;
            c.buffer.assign(8, 0);
        } else if (isIntegerType(c.type.id())) {
            // One buffer size for all integer widths: the client library widens the value and
            // data() narrows it again to the column's type.
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            c.buffer.assign(8, 0);
        } else if (isDateOrDateTime(fields[i].type)) {
            b.buffer_type = fields[i].type;
            c.buffer.assign(sizeof(MYSQL_TIME), 0);
        } else {
            // Bytes stay as they are; the rest (numbers with decimals too) arrive as text.
            b.buffer_type = isBlob(fields[i].type) ? fields[i].type : MYSQL_TYPE_STRING;
            c.variable = true;
            m_hasVariable = true;
        }
        // Null for variable columns, whose room is found in exec() once the rows are stored.
        b.buffer = c.buffer.empty() ? nullptr : c.buffer.data();
        b.buffer_length = static_cast<unsigned long>(c.buffer.size());
        // The client library writes the length and the two flags through these pointers on each
        // fetch, which is how data() and readRow() learn of them.
        b.length = &c.length;
        b.is_null = &c.null;
        b.error = &c.truncated;
    }
    if (m_hasVariable) {
        // The client library finds each column's longest value while it stores the rows.
        const Flag update = 1;
        // Has to be set before the rows are stored; exec() then reads the result from each field's
        // max_length.
        mysql_stmt_attr_set(m_stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update);
    }
}

// Qt's way in for running a text without preparing it. It fails on purpose, so such a call gets an
// error instead of an unprepared run.
bool MariaDbStatement::reset(const QString &)
{
    setLastError(QSqlError(QStringLiteral("QMYSQL: Unable to execute query"),
                           QStringLiteral("only prepared statements run here"), QSqlError::StatementError));
    return false;
}

// The order matters: free the old rows, bind the values, execute, bind the columns, store the
// rows, size the variable buffers and bind again. The statement becomes active at the very end, so
// a failure at an earlier step leaves it inactive and before the first row.
bool MariaDbStatement::exec()
{
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    // The connection is looked at again on each run, since it may have been closed after
    // prepare().
    if (!m_stmt || !mariaDbClientOf(driver())) {
        setLastError(QSqlError(QStringLiteral("QMYSQL: Unable to execute statement"),
                               QStringLiteral("the statement is not prepared"), QSqlError::StatementError));
        return false;
    }
    // The last run's rows are let go here; the server needs no reset: a run sends every value
    // anew and the rows are always read whole.
    mysql_stmt_free_result(m_stmt);

    // Moving the list out also means that its values are not held on to after this run.
    const QVariantList values = m_ownValues ? std::exchange(m_values, {}) : boundValues();
    m_ownValues = false;
    if (!m_paramBinds.empty() && m_paramBinds.size() == size_t(values.size())) {
        for (size_t i = 0; i < m_paramBinds.size(); ++i) {
            const QVariant &v = values[qsizetype(i)];
            MYSQL_BIND &b = m_paramBinds[i];
            Slot &s = m_slots[i];
            // Wiped first, because a parameter may have another type than in the last run and no
            // old length or sign flag may carry over.
            b = MYSQL_BIND{};
            // A null value still passes through the switch, which gives the bind a type; the flag
            // makes the server take it as NULL.
            s.null = isNullValue(v) ? 1 : 0;
            b.is_null = &s.null;
            switch (v.typeId()) {
            case QMetaType::QByteArray:
                s.bytes = v.toByteArray();
                b.buffer_type = MYSQL_TYPE_BLOB;
                // The bind stores an address, not a copy, hence the slot's own byte array; the
                // client library just reads from it, which makes the cast harmless.
                b.buffer = const_cast<char *>(s.bytes.constData());
                b.buffer_length = static_cast<unsigned long>(s.bytes.size());
                break;
            case QMetaType::QTime:
            case QMetaType::QDate:
            case QMetaType::QDateTime: {
                // Local dates and times go as they read, as with Qt's driver.
                s.time = MYSQL_TIME{};
                const int type = v.typeId();
                if (type != QMetaType::QDate) {
                    const QTime t = v.toTime();
                    s.time.hour = unsigned(t.hour());
                    s.time.minute = unsigned(t.minute());
                    s.time.second = unsigned(t.second());
                    // Milliseconds to microseconds: 250 ms go as 250000.
                    s.time.second_part = static_cast<unsigned long>(t.msec()) * 1000;
                }
                // A plain time leaves the date part zero, as a plain date leaves the time part
                // zero above; a QDateTime fills both.
                if (type != QMetaType::QTime) {
                    const QDate d = v.toDate();
                    s.time.year = unsigned(d.year());
                    s.time.month = unsigned(d.month());
                    s.time.day = unsigned(d.day());
                }
                b.buffer_type = type == QMetaType::QTime   ? MYSQL_TYPE_TIME
                                : type == QMetaType::QDate ? MYSQL_TYPE_DATE
                                                           : MYSQL_TYPE_DATETIME;
                s.time.time_type = type == QMetaType::QTime   ? MYSQL_TIMESTAMP_TIME
                                   : type == QMetaType::QDate ? MYSQL_TIMESTAMP_DATE
                                                              : MYSQL_TIMESTAMP_DATETIME;
                b.buffer = &s.time;
                b.buffer_length = sizeof(MYSQL_TIME);
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
                // An unsigned value keeps its 32 bits in the signed member: 4294967295 is stored
                // as -1, and is_unsigned below makes the server read it as 4294967295 again.
                s.integer32 = v.typeId() == QMetaType::Int ? v.toInt() : qint32(v.toUInt());
                b.buffer_type = MYSQL_TYPE_LONG;
                b.buffer = &s.integer32;
                b.buffer_length = sizeof(qint32);
                b.is_unsigned = v.typeId() == QMetaType::UInt;
                break;
            case QMetaType::Bool:
                s.boolean = v.toBool() ? 1 : 0;
                b.buffer_type = MYSQL_TYPE_TINY;
                b.buffer = &s.boolean;
                b.buffer_length = 1;
                break;
            case QMetaType::Double:
                s.real = v.toDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &s.real;
                b.buffer_length = sizeof(double);
                break;
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                // The same reuse of the signed member as for 32 bits, with the sign flag set
                // below.
                s.integer = v.typeId() == QMetaType::LongLong ? v.toLongLong() : qint64(v.toULongLong());
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &s.integer;
                b.buffer_length = sizeof(qint64);
                b.is_unsigned = v.typeId() == QMetaType::ULongLong;
                break;
            default: // text, and every other type as its text
                s.bytes = v.toString().toUtf8();
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char *>(s.bytes.constData());
                // The length counts UTF-8 bytes, not characters: a text of one "é" goes with
                // length 2.
                b.buffer_length = static_cast<unsigned long>(s.bytes.size());
                break;
            }
        }
        // Needed on each run, as the types and buffer addresses have just been laid out anew.
        if (mysql_stmt_bind_param(m_stmt, m_paramBinds.data()) != 0) {
            fail("Unable to bind value");
            return false;
        }
    }
    // The result is kept in rc so that the slots can be emptied on success and failure alike.
    const int rc = mysql_stmt_execute(m_stmt);
    // The values are the client library's no more: let big ones go now.
    for (Slot &s : m_slots)
        s.bytes.clear();
    if (rc != 0) {
        fail("Unable to execute statement");
        return false;
    }
    // For statements without rows, runStatements() adds this count to its total.
    m_affected = int(mysql_stmt_affected_rows(m_stmt));
    if (m_meta) {
        // Variable columns start without room: the longest stored value tells how much they need.
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].variable) {
                // Just the bind is emptied: the column's own buffer keeps its room from earlier
                // runs and is used again below.
                m_columnBinds[i].buffer = nullptr;
                m_columnBinds[i].buffer_length = 0;
            }
        if (mysql_stmt_bind_result(m_stmt, m_columnBinds.data()) != 0) {
            fail("Unable to bind outvalues");
            return false;
        }
        // Brings the whole result to the client. Seeking in fetch() and the counts in size() and
        // fetchLast() depend on it, and the connection is free for other statements while the rows
        // are read.
        if (mysql_stmt_store_result(m_stmt) != 0) {
            fail("Unable to store statement results");
            return false;
        }
        if (m_hasVariable) {
            for (size_t i = 0; i < m_columns.size(); ++i) {
                Column &c = m_columns[i];
                if (!c.variable)
                    continue;
                // Filled in while the rows were stored, because of the attribute set in
                // bindColumns(). A longest value of 20 bytes asks for a buffer of 21; the extra
                // byte also gives a column of empty texts a buffer that is not empty.
                const size_t longest = m_meta->fields[i].max_length;
                // Buffers grow and never shrink, so repeated runs with similar rows allocate
                // nothing new.
                if (c.buffer.size() < longest + 1)
                    c.buffer.resize(longest + 1);
                m_columnBinds[i].buffer = c.buffer.data();
                m_columnBinds[i].buffer_length = static_cast<unsigned long>(c.buffer.size());
            }
            // The first bind passed no buffers for these columns; without this second one the
            // fetches would have nowhere to put their values.
            if (mysql_stmt_bind_result(m_stmt, m_columnBinds.data()) != 0) {
                fail("Unable to bind outvalues");
                return false;
            }
        }
    }
    setSelect(m_meta != nullptr);
    setActive(true);
    return true;
}

// After a fetch: a value longer than its buffer (the longest known was shorter) is read again.
bool MariaDbStatement::readRow(int rc)
{
    // The end of the rows is no error, so the last error is left alone.
    if (rc == MYSQL_NO_DATA)
        return false;
    if (rc == MYSQL_DATA_TRUNCATED) {
        for (size_t i = 0; i < m_columns.size(); ++i) {
            Column &c = m_columns[i];
            if (!c.truncated)
                continue;
            // A buffer of fixed size already fits its type, so growing it would not help: the
            // fetch counts as failed.
            if (!c.variable) {
                rc = 1;
                break;
            }
            // The fetch has reported the full length: a value of 300 bytes gets a buffer of 301.
            c.buffer.resize(size_t(c.length) + 1);
            // Works on a copy, so the column's bind changes once the value has been read again
            // successfully. The copy's length and flag pointers still lead to the same column.
            MYSQL_BIND b = m_columnBinds[i];
            b.buffer = c.buffer.data();
            b.buffer_length = static_cast<unsigned long>(c.buffer.size());
            // Reads this one column of the current row again from its first byte, without moving
            // to the next row.
            if (mysql_stmt_fetch_column(m_stmt, &b, unsigned(i), 0) != 0) {
                rc = 1;
                break;
            }
            m_columnBinds[i].buffer = c.buffer.data();
            m_columnBinds[i].buffer_length = b.buffer_length;
            c.truncated = 0;
        }
        // Still the truncation code if each cut value could be read again; a failure above has set
        // rc to 1 and skips this.
        if (rc == MYSQL_DATA_TRUNCATED) {
            // The grown buffers serve the rows after this one.
            if (mysql_stmt_bind_result(m_stmt, m_columnBinds.data()) != 0)
                rc = 1;
            else
                rc = 0;
        }
    }
    if (rc != 0) {
        fail("Unable to fetch data");
        return false;
    }
    return true;
}

bool MariaDbStatement::fetchNext()
{
    if (!m_stmt || !isSelect())
        return false;
    if (!readRow(mysql_stmt_fetch(m_stmt)))
        return false;
    // Qt's position before the first row is -1, so the first successful fetch gives row 0. A
    // failed one leaves the position where it was.
    setAt(at() + 1);
    return true;
}

bool MariaDbStatement::fetch(int row)
{
    if (!m_stmt || !isSelect() || row < 0)
        return false;
    if (isForwardOnly()) {
        // Forward-only queries can just step ahead: from row 2, fetch(5) reads three rows, while
        // fetch(2) and anything lower is refused.
        if (row <= at())
            return false;
        while (at() < row)
            if (!fetchNext())
                return false;
        return true;
    }
    // The row is already in the column buffers, so nothing has to be read.
    if (at() == row)
        return true;
    // The seek only positions; the fetch after it loads the buffers. The position is updated last,
    // so a row past the end returns false and leaves at() unchanged.
    mysql_stmt_data_seek(m_stmt, my_ulonglong(row));
    if (!readRow(mysql_stmt_fetch(m_stmt)))
        return false;
    setAt(row);
    return true;
}

bool MariaDbStatement::fetchFirst()
{
    if (at() == 0)
        return true;
    // Without going back, the first row can be reached just from the position before it.
    if (isForwardOnly())
        return at() == QSql::BeforeFirstRow && fetchNext();
    return fetch(0);
}

bool MariaDbStatement::fetchLast()
{
    if (!m_stmt || !isSelect())
        return false;
    if (isForwardOnly()) {
        // The first step tells whether there was a row to move to. The loop then runs to the end,
        // and since a failed step does not move, at() stays on the last row: with three rows, on
        // 2.
        const bool moved = fetchNext();
        while (fetchNext()) {
        }
        return moved;
    }
    const my_ulonglong rows = mysql_stmt_num_rows(m_stmt);
    // The check for zero comes first because the count is unsigned and zero minus one would wrap
    // round.
    return rows > 0 && fetch(int(rows - 1));
}

QVariant MariaDbStatement::data(int column)
{
    if (!isSelect() || column < 0 || size_t(column) >= m_columns.size()) {
        qCWarning(lcDb) << "column" << column << "out of range";
        return QVariant();
    }
    const Column &c = m_columns[size_t(column)];
    // A null that still carries the column's type, unlike the invalid value given for a column out
    // of range.
    if (c.null)
        return QVariant(c.type);
    const char *p = c.buffer.data();
    if (c.field->type == MYSQL_TYPE_BIT) {
        // Big-endian bytes, as many as the column's bits take.
        quint64 v = 0;
        // BIT(10) takes (10 + 7) / 8 = 2 bytes; the bytes 2 and 1 then make 2 * 256 + 1 = 513. The
        // cast to quint8 keeps a byte above 127 from turning negative.
        const size_t bytes = qMin<size_t>((c.field->length + 7) / 8, 8);
        for (size_t i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(p[i]);
        return QVariant::fromValue(v);
    }
    if (isIntegerType(c.type.id())) {
        qint64 v;
        // Copied out, as a char buffer may not be read through a qint64 pointer.
        std::memcpy(&v, p, sizeof v);
        switch (c.type.id()) {
        case QMetaType::Char:
        case QMetaType::Int:
            // A TINYINT is given as an int, so that it converts to text as a number and not as a
            // character.
            return QVariant(int(v));
        case QMetaType::UChar:
        case QMetaType::UInt:
            return QVariant(uint(v));
        case QMetaType::Short:
            return QVariant::fromValue(qint16(v));
        case QMetaType::UShort:
            return QVariant::fromValue(quint16(v));
        case QMetaType::ULongLong:
            return QVariant(qulonglong(v));
        default:
            return QVariant(qlonglong(v));
        }
    }
    if (isDateOrDateTime(c.field->type)) {
        MYSQL_TIME t;
        std::memcpy(&t, p, sizeof t);
        // A zero date, with year, month and day all 0, becomes an invalid QDate.
        const QDate date(int(t.year), int(t.month), int(t.day));
        if (c.type.id() == QMetaType::QDate)
            return date;
        // Microseconds are cut to milliseconds: 123456 becomes 123. The value is taken as local
        // time, matching the way exec() sends it.
        return QDateTime(date, QTime(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000)));
    }
    if (c.type.id() == QMetaType::QByteArray)
        return QByteArray(p, qsizetype(c.length));
    // The length comes from the fetch: the buffer may still hold the tail of a longer value from
    // an earlier row.
    const QString text = QString::fromUtf8(p, qsizetype(c.length));
    if (c.type.id() != QMetaType::Double)
        return text;
    bool ok = false;
    const double number = text.toDouble(&ok);
    switch (numericalPrecisionPolicy()) {
    case QSql::LowPrecisionInt32:
        // Converted through QVariant, which rounds where a plain cast would cut: 12.75 becomes 13.
        return ok ? QVariant(QVariant(number).toInt()) : QVariant();
    case QSql::LowPrecisionInt64:
        return ok ? QVariant(QVariant(number).toLongLong()) : QVariant();
    case QSql::LowPrecisionDouble:
        return ok ? QVariant(number) : QVariant();
    default:
        // High precision hands out the digits as the server sent them, so a DECIMAL loses nothing
        // to a double.
        return text;
    }
}

bool MariaDbStatement::isNull(int column)
{
    // A column out of range counts as null, without the warning data() gives.
    return column < 0 || size_t(column) >= m_columns.size() || m_columns[size_t(column)].null;
}

int MariaDbStatement::size()
{
    // The rows are all stored on the client, so the count is exact before the first fetch; -1 says
    // there is none to give.
    return m_stmt && isSelect() ? int(mysql_stmt_num_rows(m_stmt)) : -1;
}

QSqlRecord MariaDbStatement::record() const
{
    if (!isActive() || !isSelect())
        return QSqlRecord();
    // Appending starts from an empty record, because close() clears it and the flag together on
    // each new prepare().
    if (!m_recordMade) {
        for (const Column &c : m_columns) {
            QSqlField f(QString::fromUtf8(c.field->name), c.type, QString::fromUtf8(c.field->table));
            f.setRequired(IS_NOT_NULL(c.field->flags));
            f.setLength(int(c.field->length));
            f.setPrecision(int(c.field->decimals));
            f.setAutoValue(c.field->flags & AUTO_INCREMENT_FLAG);
            m_record.append(f);
        }
        m_recordMade = true;
    }
    return m_record;
}

QVariant MariaDbStatement::lastInsertId() const
{
    if (!isActive() || !m_stmt)
        return QVariant();
    const quint64 id = mysql_stmt_insert_id(m_stmt);
    // The client library reports 0 when the run generated no id, which becomes an invalid value
    // here.
    return id ? QVariant(id) : QVariant();
}

void MariaDbStatement::detachFromResultSet()
{
    // Frees the rows alone; the statement stays prepared and can be run again.
    if (m_stmt)
        mysql_stmt_free_result(m_stmt);
}

} // namespace

MYSQL *mariaDbClientOf(const QSqlDriver *driver)
{
    if (!driver || !driver->isOpen())
        return nullptr;
    const QVariant handle = driver->handle();
    // Qt names the type after the structure behind the typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "st_mysql*") != 0 && qstrcmp(handle.typeName(), "MYSQL*") != 0))
        return nullptr;
    // The variant holds a MYSQL pointer, so constData() is the address of that pointer. The cast
    // is unchecked, which is why the type name is compared first.
    return *static_cast<MYSQL *const *>(handle.constData());
}

std::unique_ptr<QSqlQuery> newMariaDbQuery(const QSqlDatabase &db)
{
    if (!mariaDbClientOf(db.driver()))
        return nullptr;
    // The query takes ownership of the statement object and deletes it with itself.
    return std::make_unique<QSqlQuery>(new MariaDbStatement(db.driver()));
}

bool setMariaDbValues(QSqlQuery &query, QVariantList values)
{
    // The result is the query's own, made by newMariaDbQuery; Qt only hands it out as const.
    auto *statement = dynamic_cast<MariaDbStatement *>(const_cast<QSqlResult *>(query.result()));
    // With false here, runStatement() tries the SQLite statement next and then falls back to
    // binding by position.
    if (!statement)
        return false;
    statement->setValues(std::move(values));
    return true;
}

} // namespace zq::db::detail
