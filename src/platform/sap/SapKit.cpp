// The kit's components over a backend's session: the data of one function call and of one table
// read, held between the caller's steps.
#include "platform/sap/SapKit.h"

#include "platform/sap/Logging.h"
#include "platform/sap/RfcBackend.h"

#include <mutex>

namespace zq::sap {

namespace {

std::mutex g_backendLock;
std::shared_ptr<Backend> g_backend;

// Valid indexes run from 0 to size - 1, so an empty list rejects even 0. What names the kind of
// index in the message, such as "row index 5 out of range".
template <typename List> void checkIndex(const List &Items, qint32 Index, const char *What)
{
    if (Index < 0 || Index >= Items.size())
        throw ESapError(QStringLiteral("%1 index %2 out of range").arg(QLatin1StringView(What)).arg(Index));
}

// Accepts true in any letter case, or 1; other texts, the empty one included, count as false.
bool isTrue(const QString &Text)
{
    return Text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || Text == u"1";
}

// The raw data of a call, as far as it is text; bytes by their size.
QString rawText(const Value &V, qint32 Type)
{
    return Type == rfcByte ? QStringLiteral("<%1 bytes>").arg(V.Bytes.size()) : V.Text;
}

void logParameters(const char *Direction, const QList<Parameter> &Parameters)
{
    for (const Parameter &p : Parameters)
        qCDebug(lcSap).noquote() << Direction << p.Def.Name << '=' << rawText(p.Data, p.Def.Type);
}

void logTables(const QList<TableData> &Tables)
{
    for (const TableData &t : Tables)
        for (qsizetype r = 0; r < t.Rows.size(); ++r) {
            QStringList cells;
            for (qsizetype c = 0; c < t.Columns.size() && c < t.Rows[r].size(); ++c)
                cells << t.Columns[c].Name + u'=' + rawText(t.Rows[r][c], t.Columns[c].Type);
            qCDebug(lcSap).noquote() << "table" << t.Name << "row" << r << cells.join(u' ');
        }
}

} // namespace

// Affects only components created afterwards, as a component takes its session in its constructor.
// A null backend brings back the default at the next CurrentBackend().
void SetBackend(std::shared_ptr<Backend> Backend)
{
    std::lock_guard<std::mutex> lock(g_backendLock);
    g_backend = std::move(Backend);
}

// Creates the library backend on first need. The shared pointer keeps the backend alive for the
// caller even if SetBackend() replaces it meanwhile.
std::shared_ptr<Backend> CurrentBackend()
{
    std::lock_guard<std::mutex> lock(g_backendLock);
    if (!g_backend)
        g_backend = std::make_shared<RfcBackend>();
    return g_backend;
}

// --- Component -----------------------------------------------------------------------------------

struct Component::Impl
{
    Logon FLogon;
    QMap<QString, QString> FConfig;
    std::unique_ptr<Session> FSession;
};

// The component keeps the session but not the backend, so a session must be able to outlive the
// backend that made it.
Component::Component() : d(std::make_unique<Impl>())
{
    d->FSession = CurrentBackend()->createSession();
}

Component::~Component()
{
    // Closing can throw, and an exception must not leave a destructor, so a failure is only
    // logged.
    if (d->FSession && d->FSession->isOpen()) {
        try {
            d->FSession->close();
        } catch (const rtl::Exception &) {
            ZQ_LOG_CAUGHT(lcSap);
        }
    }
}

// Like the other connection setters, only stores the value; it takes effect at the next
// OpenConnection().
void Component::SetSapConnectionClient(const QString &Value)
{
    d->FLogon.Client = Value;
}

void Component::SetSapConnectionHost(const QString &Value)
{
    d->FLogon.Host = Value;
}

void Component::SetSapConnectionUser(const QString &Value)
{
    d->FLogon.User = Value;
}

void Component::SetSapConnectionPassword(const QString &Value)
{
    d->FLogon.Password = Value;
}

void Component::SetSapConnectionSystemNumber(qint32 Value)
{
    d->FLogon.SystemNumber = Value;
}

void Component::SetSapConnectionLanguage(const QString &Value)
{
    d->FLogon.Language = Value;
}

// Splits at the first equals sign: "a = b=c" stores "b=c" under "a". A text without the sign, or
// starting with it, is refused; setting a name again replaces its value.
void Component::Config(const QString &Setting)
{
    const qsizetype eq = Setting.indexOf(u'=');
    if (eq <= 0)
        throw ESapError(QStringLiteral("invalid setting ") + Setting);
    d->FConfig.insert(Setting.left(eq).trimmed(), Setting.mid(eq + 1).trimmed());
}

void Component::OpenConnection()
{
    // Where, never who: the user and the password stay out of every log line.
    status(QStringLiteral("connecting to %1, system %2, client %3")
               .arg(d->FLogon.Host)
               .arg(d->FLogon.SystemNumber)
               .arg(d->FLogon.Client));
    // Throws on failure, so the next status is reported only once the session is open.
    d->FSession->open(d->FLogon, d->FConfig);
    status(QStringLiteral("connected"));
}

void Component::CloseConnection()
{
    d->FSession->close();
    status(QStringLiteral("disconnected"));
}

bool Component::Connected() const
{
    return d->FSession->isOpen();
}

Session &Component::session()
{
    return *d->FSession;
}

// Looked up at each use, so Config() can switch the raw log on or off between calls.
bool Component::logRawData() const
{
    return isTrue(d->FConfig.value(QStringLiteral("LogRawData")));
}

// The log line depends on LogRawData, the OnStatus handler does not. The handler runs inside the
// call, so an exception from it reaches the caller.
void Component::status(const QString &Text) const
{
    if (logRawData())
        qCDebug(lcSap).noquote() << Text;
    if (OnStatus)
        OnStatus(Text);
}

// --- SapClient -----------------------------------------------------------------------------------

struct SapClient::Impl
{
    QString FFunctionName;
    FunctionData FData;
    // The current table and row; together with a column number they name the cell that
    // ColumnValue() and SetColumnValue() work on.
    qint32 FTableIndex = 0;
    qint32 FRowIndex = 0;

    // Checked at each access and not just in SetTableIndex(), because a function without tables
    // leaves index 0 with nothing behind it.
    TableData &table()
    {
        checkIndex(FData.Tables, FTableIndex, "table");
        return FData.Tables[FTableIndex];
    }
    const TableData &table() const { return const_cast<Impl *>(this)->table(); }
    // Pads a short row to the column count, so that a column that passed the check has a cell. The
    // reference holds only until the rows change.
    Value &cell(qint32 Column)
    {
        TableData &t = table();
        checkIndex(t.Columns, Column, "column");
        checkIndex(t.Rows, FRowIndex, "row");
        QList<Value> &row = t.Rows[FRowIndex];
        if (row.size() < t.Columns.size())
            row.resize(t.Columns.size());
        return row[Column];
    }
    // Shares the checks of the other overload; because of the padding, even reading can lengthen a
    // row.
    const Value &cell(qint32 Column) const { return const_cast<Impl *>(this)->cell(Column); }
};

SapClient::SapClient() : d(std::make_unique<Impl>()) {}

SapClient::~SapClient() = default;

QString SapClient::FunctionName() const
{
    return d->FFunctionName;
}

void SapClient::SetFunctionName(const QString &Value)
{
    d->FFunctionName = Value;
}

// Must run before parameters and tables are used, and again after the function name changes: it
// replaces all the data, entered values included. If describe() throws, the old data and indexes
// stay.
void SapClient::GetFunctionInfo()
{
    d->FData = session().describe(d->FFunctionName);
    d->FTableIndex = 0;
    d->FRowIndex = 0;
}

qint32 SapClient::RequestParameterCount() const
{
    return qint32(d->FData.Request.size());
}

QString SapClient::RequestParameterName(qint32 Index) const
{
    checkIndex(d->FData.Request, Index, "parameter");
    return d->FData.Request[Index].Def.Name;
}

qint32 SapClient::RequestParameterType(qint32 Index) const
{
    checkIndex(d->FData.Request, Index, "parameter");
    return d->FData.Request[Index].Def.Type;
}

void SapClient::SetRequestParameterType(qint32 Index, qint32 Value)
{
    checkIndex(d->FData.Request, Index, "parameter");
    d->FData.Request[Index].Def.Type = Value;
}

QString SapClient::RequestParameterValue(qint32 Index) const
{
    checkIndex(d->FData.Request, Index, "parameter");
    return d->FData.Request[Index].Data.Text;
}

void SapClient::SetRequestParameterValue(qint32 Index, const QString &Value)
{
    checkIndex(d->FData.Request, Index, "parameter");
    d->FData.Request[Index].Data.Text = Value;
}

qint32 SapClient::TableCount() const
{
    return qint32(d->FData.Tables.size());
}

qint32 SapClient::TableIndex() const
{
    return d->FTableIndex;
}

// Goes back to the first row, since the old row number belonged to another table. The new table
// may have no rows; then reading a cell throws.
void SapClient::SetTableIndex(qint32 Value)
{
    checkIndex(d->FData.Tables, Value, "table");
    d->FTableIndex = Value;
    d->FRowIndex = 0;
}

QString SapClient::TableName() const
{
    return d->table().Name;
}

qint32 SapClient::ColumnCount() const
{
    return qint32(d->table().Columns.size());
}

QString SapClient::ColumnName(qint32 Column) const
{
    const TableData &t = d->table();
    checkIndex(t.Columns, Column, "column");
    return t.Columns[Column].Name;
}

qint32 SapClient::ColumnType(qint32 Column) const
{
    const TableData &t = d->table();
    checkIndex(t.Columns, Column, "column");
    return t.Columns[Column].Type;
}

QString SapClient::ColumnValue(qint32 Column) const
{
    return d->cell(Column).Text;
}

void SapClient::SetColumnValue(qint32 Column, const QString &Value)
{
    d->cell(Column).Text = Value;
}

QByteArray SapClient::ColumnValueB(qint32 Column) const
{
    return d->cell(Column).Bytes;
}

void SapClient::SetColumnValueB(qint32 Column, const QByteArray &Value)
{
    d->cell(Column).Bytes = Value;
}

qint32 SapClient::RowCount() const
{
    return qint32(d->table().Rows.size());
}

// Cuts or adds rows at the end and gives them the full width with empty cells. The current row is
// not moved: with row 4 current, a count of 2 makes the next cell access throw until SetRowIndex()
// picks a valid row.
void SapClient::SetRowCount(qint32 Count)
{
    if (Count < 0)
        throw ESapError(QStringLiteral("invalid row count %1").arg(Count));
    TableData &t = d->table();
    t.Rows.resize(Count);
    for (QList<Value> &row : t.Rows)
        row.resize(t.Columns.size());
}

qint32 SapClient::RowIndex() const
{
    return d->FRowIndex;
}

void SapClient::SetRowIndex(qint32 Value)
{
    checkIndex(d->table().Rows, Value, "row");
    d->FRowIndex = Value;
}

// Passes the data to the session, which puts the answer into the same structure. Tables are logged
// before and after, because the call can replace their rows.
void SapClient::CallFunction()
{
    if (logRawData()) {
        qCDebug(lcSap).noquote() << "call" << d->FFunctionName;
        logParameters("in", d->FData.Request);
        logTables(d->FData.Tables);
    }
    session().call(d->FFunctionName, d->FData);
    if (logRawData()) {
        logParameters("out", d->FData.Response);
        logTables(d->FData.Tables);
    }
    // The old row number may lie beyond the rows that came back; the current table stays selected.
    d->FRowIndex = 0;
}

qint32 SapClient::ResponseParameterCount() const
{
    return qint32(d->FData.Response.size());
}

QString SapClient::ResponseParameterName(qint32 Index) const
{
    checkIndex(d->FData.Response, Index, "parameter");
    return d->FData.Response[Index].Def.Name;
}

qint32 SapClient::ResponseParameterType(qint32 Index) const
{
    checkIndex(d->FData.Response, Index, "parameter");
    return d->FData.Response[Index].Def.Type;
}

QString SapClient::ResponseParameterValue(qint32 Index) const
{
    checkIndex(d->FData.Response, Index, "parameter");
    return d->FData.Response[Index].Data.Text;
}

// --- SapReadTable --------------------------------------------------------------------------------

struct SapReadTable::Impl
{
    QString FTableName;
    QString FQueryFields;
    QString FQueryOptions;
    ReadResult FResult;
    qint32 FRowIndex = 0;
};

SapReadTable::SapReadTable() : d(std::make_unique<Impl>()) {}

SapReadTable::~SapReadTable() = default;

void SapReadTable::SetTableName(const QString &Value)
{
    d->FTableName = Value;
}

void SapReadTable::SetQueryFields(const QString &Value)
{
    d->FQueryFields = Value;
}

void SapReadTable::SetQueryOptions(const QString &Value)
{
    d->FQueryOptions = Value;
}

void SapReadTable::ReadTable()
{
    // "A, B,,C" gives the three names A, B and C: empty parts are dropped and blanks around a name
    // removed.
    QStringList fields;
    for (const QString &f : d->FQueryFields.split(u',', Qt::SkipEmptyParts))
        fields << f.trimmed();
    if (logRawData())
        qCDebug(lcSap).noquote() << "read" << d->FTableName << "fields" << fields.join(u',') << "where"
                                 << d->FQueryOptions;
    // If this throws, the earlier result and its row index stay in place.
    d->FResult = session().readTable(d->FTableName, fields, d->FQueryOptions);
    d->FRowIndex = 0;
    if (logRawData())
        for (const QStringList &row : std::as_const(d->FResult.Rows))
            qCDebug(lcSap).noquote() << "row" << row.join(u'|');
}

qint32 SapReadTable::ResultColumnCount() const
{
    return qint32(d->FResult.Columns.size());
}

QString SapReadTable::ResultColumnName(qint32 Column) const
{
    checkIndex(d->FResult.Columns, Column, "column");
    return d->FResult.Columns[Column].Def.Name;
}

qint32 SapReadTable::ResultColumnType(qint32 Column) const
{
    checkIndex(d->FResult.Columns, Column, "column");
    return d->FResult.Columns[Column].Def.Type;
}

// Position of the column in the table's own structure; RfcSession gives -1 when it does not find
// the name there.
qint32 SapReadTable::ResultColumnTableIndex(qint32 Column) const
{
    checkIndex(d->FResult.Columns, Column, "column");
    return d->FResult.Columns[Column].TableIndex;
}

// The current row is checked first, so an empty result throws whatever the column. A row with
// fewer cells than there are columns gives an empty text for the missing ones.
QString SapReadTable::ResultColumnValue(qint32 Column) const
{
    checkIndex(d->FResult.Rows, d->FRowIndex, "row");
    const QStringList &row = d->FResult.Rows[d->FRowIndex];
    checkIndex(d->FResult.Columns, Column, "column");
    return Column < row.size() ? row[Column] : QString();
}

qint32 SapReadTable::ResultRowCount() const
{
    return qint32(d->FResult.Rows.size());
}

void SapReadTable::SetResultRowIndex(qint32 Value)
{
    checkIndex(d->FResult.Rows, Value, "row");
    d->FRowIndex = Value;
}

} // namespace zq::sap
