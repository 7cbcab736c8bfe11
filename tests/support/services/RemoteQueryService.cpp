/*
 * Answers remote queries over loopback HTTP from an SQLite file, so that a client can be tested
 * against real SQL. handle decodes the parameters and dispatches on the last part of the path: a
 * client creates a session first, then sends its id with every query or write, and may close it.
 * Statements come back as an XML result set and writes as a configuration string, both encoded
 * with the client's token. Sessions, counters, column descriptions and requested failures are
 * shared under one mutex, which is not held while SQL runs.
 */
#include "support/services/RemoteQueryService.h"

#include "system/zqBase64.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqConfigTools.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlWriter.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlField>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <atomic>

namespace zq::test {

namespace {

// Connection names are unique in the process, whichever service opens them.
std::atomic<int> g_connectionNumber{0};

// Packs name and value pairs into a configuration string and encodes it with the token the client
// sent, so the client needs that same token to read the answer.
QByteArray configAnswer(const QList<std::pair<QString, rtl::Variant>> &values, const QByteArray &token)
{
    TzqConfigTools config;
    for (const auto &[name, value] : values)
        config.AddConfigParam(name, value, false, true);
    return TzqCipher::EncodeString(
        config.BuiltConfigString(QStringLiteral("zqRemoteQuery"), false, false, false), token);
}

// Quotes an SQL identifier by doubling the quotes inside it: a"b becomes "a""b". Table and column
// names can't be bound as parameters, so writeRecords puts them into the SQL text through this.
QString quotedName(const QString &name)
{
    QString n = name;
    return u'"' + n.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// One connection per use: the server answers on several threads and a connection belongs to one.
class Database
{
public:
    // The number must be new in the process, since addDatabase replaces a connection that already
    // has the same name.
    Database(const QString &file, int number) : m_name(QStringLiteral("rqpeer%1").arg(number))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.open();
    }
    // Queries and handles on the connection must be gone by now. The callers declare their
    // QSqlQuery after the Database, so it is destroyed first.
    ~Database() { QSqlDatabase::removeDatabase(m_name); }
    // false only looks the connection up; the constructor has already tried to open it.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// Gives the type code for a column that describeColumn has not set. Byte arrays must get 15,
// because runStatement sends that type as Base64; types not listed become 24 and travel as text.
qint32 sqliteType(const QSqlField &field)
{
    switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return 3;
    case QMetaType::Double:
        return 6;
    case QMetaType::QByteArray:
        return 15;
    default:
        return 24;
    }
}

} // namespace

RemoteQueryService::RemoteQueryService(const QString &databaseFile, const QString &connection,
                                       const QString &user, const QString &password)
    : m_databaseFile(databaseFile), m_connection(connection), m_user(user), m_password(password)
{
    m_server = std::make_unique<LoopbackHttpServer>(
        [this](const http::ServerRequest &in, http::ServerResponse &out) { handle(in, out); });
}

RemoteQueryService::~RemoteQueryService()
{
    // Requests run handle on this object, so the server goes before the state they use.
    m_server.reset();
}

void RemoteQueryService::describeColumn(const QString &name, qint32 type, bool key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Stored in upper case, as runStatement looks it up, so the case of the name in the result set
    // does not matter.
    m_columns.insert(UpperCaseStr(name), Column{type, key});
}

// Reported to sessions created from now on. The value is only passed to the client; the service
// does not end a session by it.
void RemoteQueryService::setSessionTimeout(qint32 seconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessionTimeout = seconds;
}

// Counts statements only: writeRecords does not look at the count. With (2, 503) the next two
// statements answer 503 and the third runs.
void RemoteQueryService::failNextQueries(int count, qint32 code)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_failCount = count;
    m_failCode = code;
}

// Forgets the sessions without counting them as closed. The next query on one of them gets 403,
// and so the client has to create a new one.
void RemoteQueryService::dropSessions()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.clear();
}

int RemoteQueryService::sessionsCreated() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_created;
}

int RemoteQueryService::sessionsClosed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed;
}

bool RemoteQueryService::sessionOpen(const QByteArray &id) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sessions.contains(id);
}

QStringList RemoteQueryService::statements() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_statements;
}

QList<QByteArray> RemoteQueryService::statementSessions() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_statementSessions;
}

void RemoteQueryService::handle(const http::ServerRequest &in, http::ServerResponse &out)
{
    try {
        TzqCipherEncoding encoding = zqCIPHENC_None;
        // The names are looked up in upper case below.
        QHash<QString, QString> params;
        for (const TzqCipherUrlParam &p : TzqCipher::DecodeUrlParams(in.Query, encoding))
            params.insert(p.Param, p.Value);
        const QByteArray command = in.Path.mid(in.Path.lastIndexOf('/') + 1).toLower();
        const QByteArray token = params.value(QStringLiteral("SECUTOKEN")).toLatin1();
        const QByteArray session = params.value(QStringLiteral("SESSIONID")).toLatin1();
        Answer answer;
        if (command == "zqcreatesession") {
            answer = createSession(params);
        } else if (command == "zqclosesession") {
            std::lock_guard<std::mutex> lock(m_lock);
            // An id that is unknown or already closed does not raise the count.
            if (m_sessions.remove(session))
                ++m_closed;
        } else if (command == "zqremotequery") {
            // The lock covers only this lookup. runStatement takes the same mutex, which is not
            // recursive, so holding it across the call would deadlock.
            bool known = false;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                known = m_sessions.contains(session);
            }
            // The session is checked before anything else, so a refused statement never shows up
            // in statements().
            if (!known)
                answer = {403, "unknown session"};
            else if (in.Method == "PUT")
                answer = writeRecords(in.Body, token);
            else
                answer = runStatement(params);
        } else {
            answer = {404, "unknown command"};
        }
        out.Code = answer.Code;
        out.Body = answer.Body;
    } catch (const std::exception &e) {
        // An exception, for instance from decoding the query or parsing a body, becomes a 500 with
        // its text.
        out.Code = 500;
        out.Body = e.what();
    }
}

RemoteQueryService::Answer RemoteQueryService::createSession(const QHash<QString, QString> &params)
{
    if (params.value(QStringLiteral("USER")) != m_user ||
        params.value(QStringLiteral("PASSWORD")) != m_password)
        return {401, "wrong user or password"};
    const QByteArray id = TzqStrings::CreateId().toByteArray();
    // Copied under the lock so that the answer can be built without it.
    qint32 timeout = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sessions.insert(id);
        ++m_created;
        timeout = m_sessionTimeout;
    }
    return {200, configAnswer({{QStringLiteral("SessionId"), rtl::Variant(QString::fromLatin1(id))},
                               {QStringLiteral("SessionTimeout"), rtl::Variant(timeout)}},
                              params.value(QStringLiteral("SECUTOKEN")).toLatin1())};
}

RemoteQueryService::Answer RemoteQueryService::runStatement(const QHash<QString, QString> &params)
{
    const QString statement = params.value(QStringLiteral("QUERY"));
    const QByteArray token = params.value(QStringLiteral("SECUTOKEN")).toLatin1();
    int number = 0;
    QHash<QString, Column> columns;
    {
        // The statement is recorded before the requested failure is applied, so a test also sees
        // the attempts that failed. Both lists grow together: the same index gives a statement and
        // its session.
        std::lock_guard<std::mutex> lock(m_lock);
        m_statements.append(statement);
        m_statementSessions.append(params.value(QStringLiteral("SESSIONID")).toLatin1());
        if (m_failCount > 0) {
            --m_failCount;
            return {m_failCode, "failing as asked"};
        }
        number = ++g_connectionNumber;
        // A copy, so the query can run unlocked while a test describes more columns.
        columns = m_columns;
    }
    if (params.value(QStringLiteral("CONNECTION")) != m_connection)
        return {500, "unknown connection"};
    const qint32 maxRows = params.value(QStringLiteral("MAXRESULTS")).toInt();

    Database database(m_databaseFile, number);
    QSqlQuery query(database.db());
    if (!query.exec(statement))
        return {500, query.lastError().text().toUtf8()};
    // A statement without a result set succeeds with an empty body, neither XML nor encoded.
    if (!query.isSelect())
        return {200, QByteArray()};

    xml::XmlWriter w;
    w.declaration();
    w.startElement(u"ResultSet");
    w.startElement(u"Fields");
    const QSqlRecord record = query.record();
    // One code per column, in column order; the row loop uses it to choose the encoding of each
    // value.
    QList<qint32> types;
    for (int i = 0; i < record.count(); ++i) {
        // A description from the test wins over the type derived from the field, and is the only
        // way for a column to be marked as a key.
        const Column c =
            columns.value(UpperCaseStr(record.fieldName(i)), Column{sqliteType(record.field(i)), false});
        types.append(c.Type);
        w.startElement(u"Field", true);
        // Qt gives -1 for a length it can't determine; that is sent as 0.
        w.attribute(u"Size", QString::number(qMax(0, record.field(i).length())));
        w.attribute(u"Type", QString::number(c.Type));
        w.attribute(u"Key", c.Key ? QStringLiteral("True") : QStringLiteral("False"));
        w.text(record.fieldName(i));
        w.endElement();
    }
    w.endElement();
    w.startElement(u"Rows");
    // With MAXRESULTS 2, rows 0 and 1 are written and the loop stops at row 2. A missing or
    // unreadable value converts to 0, which means no limit.
    for (int row = 0; query.next() && (maxRows <= 0 || row < maxRows); ++row) {
        w.startElement(u"Row");
        for (int i = 0; i < record.count(); ++i) {
            const QVariant v = query.value(i);
            w.startElement(u"Value", true);
            // These types go as Base64 because raw bytes could not be carried as XML text. The
            // same three codes are treated as bytes in writeRecords.
            if (types[i] == 12 || types[i] == 13 || types[i] == 15)
                w.text(QString::fromLatin1(TzqBase64::StrToBase64(v.toByteArray(), true)));
            else
                w.text(v.toString());
            w.endElement();
        }
        w.endElement();
    }
    w.endElement();
    w.endElement();
    return {200, TzqCipher::EncodeString(w.take(), token)};
}

// Turns an XML body of records into one INSERT or UPDATE each. Unlike runStatement, it reports an
// unknown connection or an SQL error with status 200 and Result false, so the client must read the
// answer. The first failing record ends the run; those before it have already been executed, with
// no transaction around them.
RemoteQueryService::Answer RemoteQueryService::writeRecords(const QByteArray &body, const QByteArray &token)
{
    // An update arrives enciphered with the token, an insert as it is.
    const QByteArray text = body.trimmed().startsWith('<') ? body : TzqCipher::DecodeString(body, token);
    xml::XmlDocument doc;
    doc.loadFromXml(text);
    const xml::XmlNode root = doc.documentElement();
    const QString table = root.attributeValue(QStringLiteral("Table")).value_or(QString());
    // Any command other than exactly "Update" is handled as an insert.
    const bool update = root.attributeValue(QStringLiteral("Command")).value_or(QString()) == u"Update";
    QStringList keys;
    xml::XmlNode records;
    for (const xml::XmlNode &child : root.childNodes()) {
        if (child.nodeName() == u"KeyFields")
            for (const xml::XmlNode &k : child.childNodes())
                keys.append(k.text());
        else if (child.nodeName() == u"Records")
            records = child;
    }
    // The counter is atomic, so no lock is needed to take a number here.
    const int number = ++g_connectionNumber;
    if (root.attributeValue(QStringLiteral("Connection")).value_or(QString()) != m_connection)
        return {200, configAnswer(
                         {{QStringLiteral("Result"), rtl::Variant(false)},
                          {QStringLiteral("Message"), rtl::Variant(QStringLiteral("unknown connection"))}},
                         token)};
    Database database(m_databaseFile, number);
    // A body without a Records element writes nothing and still answers Result true.
    for (const xml::XmlNode &r : records ? records.childNodes() : QList<xml::XmlNode>()) {
        QStringList names;
        QVariantList values;
        QStringList keyNames;
        QVariantList keyValues;
        for (const xml::XmlNode &v : r.childNodes()) {
            const QString name = v.attributeValue(QStringLiteral("Name")).value_or(QString());
            const int type = v.attributeValue(QStringLiteral("DataType")).value_or(QString()).toInt();
            // Every value arrives as Base64, text included, whereas runStatement encodes only the
            // binary types. Text is UTF-8 once decoded.
            const QByteArray bytes = TzqBase64::Base64ToStr(v.text().toLatin1());
            const QVariant value =
                type == 12 || type == 13 || type == 15 ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
            // In an update the key fields select the row and are not set. An insert has no WHERE,
            // so there they are ordinary columns. The comparison is case-sensitive.
            if (update && keys.contains(name)) {
                keyNames.append(quotedName(name) + QStringLiteral(" = ?"));
                keyValues.append(value);
            } else {
                names.append(quotedName(name));
                values.append(value);
            }
        }
        QString sql;
        if (update) {
            // For table T, key ID and field NAME this gives UPDATE "T" SET "NAME" = ? WHERE "ID" =
            // ?.
            for (QString &n : names)
                n += QStringLiteral(" = ?");
            sql = QStringLiteral("UPDATE ") + quotedName(table) + QStringLiteral(" SET ") +
                  names.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                  keyNames.join(QStringLiteral(" AND "));
        } else {
            // One placeholder per name: columns A and B give INSERT INTO "T" ("A", "B") VALUES (?,
            // ?).
            sql = QStringLiteral("INSERT INTO ") + quotedName(table) + QStringLiteral(" (") +
                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                  QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
        }
        QSqlQuery query(database.db());
        query.prepare(sql);
        // Placeholders are bound by position, so the SET values must come before the WHERE values.
        // For an insert keyValues is empty.
        for (const QVariant &v : values + keyValues)
            query.addBindValue(v);
        if (!query.exec())
            return {200, configAnswer({{QStringLiteral("Result"), rtl::Variant(false)},
                                       {QStringLiteral("Message"), rtl::Variant(query.lastError().text())}},
                                      token)};
    }
    return {200, configAnswer({{QStringLiteral("Result"), rtl::Variant(true)},
                               {QStringLiteral("Message"), rtl::Variant(QString())}},
                              token)};
}

} // namespace zq::test
