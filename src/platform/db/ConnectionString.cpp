// ADO connection strings, data-link files and their mapping to Qt drivers.
#include "platform/db/Database.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

#include <algorithm>

using namespace zq::rtl;

namespace zq::db {

namespace {

// The same blanks that trimming removes, so that what is written reads back alike.
bool isBlank(QChar c)
{
    return c.isSpace();
}

[[noreturn]] void badString(const QString &why)
{
    throw EDatabaseError(QStringLiteral("invalid connection string: ") + why);
}

} // namespace

// Walks the text once with a single index, one key and value per turn. "Data Source = db
// ;x==y='a''b'" yields "Data Source" with "db" and "x=y" with "a'b". Empty text, or only blanks
// and semicolons, yields an empty set; malformed items throw EDatabaseError through badString.
ConnectionString ConnectionString::Parse(const QString &text)
{
    ConnectionString cs;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Stray separators are skipped here, so ";;a=1; ;" reads as the single item a.
        while (i < n && (isBlank(text[i]) || text[i] == u';'))
            ++i;
        if (i >= n)
            break;
        // Key up to "=", where "==" stands for a literal "=".
        QString key;
        // Tells "key=", which is an item with an empty value, from a bare "key", which is an
        // error.
        bool haveEq = false;
        while (i < n) {
            if (text[i] == u'=') {
                // The look-ahead is bounded, so an "=" that ends the text closes the key and
                // leaves the value empty.
                if (i + 1 < n && text[i + 1] == u'=') {
                    key += u'=';
                    i += 2;
                    continue;
                }
                haveEq = true;
                ++i;
                break;
            }
            if (text[i] == u';')
                break;
            key += text[i++];
        }
        key = key.trimmed();
        if (!haveEq)
            badString(QStringLiteral("\"%1\" has no value").arg(key));
        if (key.isEmpty())
            badString(QStringLiteral("a value has no key"));
        while (i < n && isBlank(text[i]))
            ++i;
        QString value;
        if (i < n && (text[i] == u'\'' || text[i] == u'"')) {
            // The quote that opens the value is the one that must close it; the other kind is
            // plain text inside, and so are semicolons and blanks.
            const QChar q = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == q) {
                    // A doubled quote stands for one quote character and does not end the value.
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                badString(QStringLiteral("the value of \"%1\" lacks its closing quote").arg(key));
            // After the closing quote only blanks may come before the next semicolon or the end,
            // so k="a"b is refused rather than cut short.
            while (i < n && isBlank(text[i]))
                ++i;
            if (i < n && text[i] != u';')
                badString(QStringLiteral("text after the quoted value of \"%1\"").arg(key));
        } else {
            // An unquoted value runs to the next semicolon. Further "=" signs and quotes within it
            // are ordinary characters: "a=b=c" gives a the value "b=c".
            const qsizetype start = i;
            while (i < n && text[i] != u';')
                ++i;
            value = text.mid(start, i - start).trimmed();
        }
        // Going through SetValue makes a repeated key overwrite the earlier one: "a=1;A=2" leaves
        // one item, spelled "a", with the value 2.
        cs.SetValue(key, value);
    }
    return cs;
}

namespace {

// The folded form serves only for lookup in m_index; m_items keeps the key as it was first
// written, apart from outer blanks.
QString foldKey(const QString &key)
{
    return AnsiUpperCase(key.trimmed());
}

} // namespace

// Returns the position in m_items, or -1 when the key is absent. Contains and Value both rest on
// that -1.
qsizetype ConnectionString::indexOf(const QString &key) const
{
    return m_index.value(foldKey(key), -1);
}

bool ConnectionString::Contains(const QString &key) const
{
    return indexOf(key) >= 0;
}

// The default stands in only for a missing key. A key that is present with an empty value returns
// the empty value.
QString ConnectionString::Value(const QString &key, const QString &defaultValue) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? defaultValue : m_items[i].second;
}

// An existing key keeps its position and first spelling and only its value changes, so the order
// of the items is the order in which keys first appeared.
void ConnectionString::SetValue(const QString &key, const QString &value)
{
    const QString folded = foldKey(key);
    const auto it = m_index.constFind(folded);
    if (it != m_index.cend()) {
        m_items[*it].second = value;
        return;
    }
    // The size is taken before the append, which makes it the position the new item is about to
    // get.
    m_index.insert(folded, m_items.size());
    m_items.append({key.trimmed(), value});
}

void ConnectionString::Remove(const QString &key)
{
    const auto it = m_index.constFind(foldKey(key));
    if (it == m_index.cend())
        return;
    // The position must be read before the erase, which invalidates the iterator.
    const qsizetype removed = *it;
    m_index.erase(it);
    m_items.removeAt(removed);
    // Items behind the removed one moved down by one, so their stored positions must follow: after
    // removing position 1, the key that pointed to 2 points to 1. Without this, later lookups
    // would return a neighbour's value or run past the end.
    for (qsizetype &position : m_index)
        if (position > removed)
            --position;
}

QStringList ConnectionString::Keys() const
{
    QStringList keys;
    for (const auto &item : m_items)
        keys << item.first;
    return keys;
}

// Writes text that Parse can read back, in item order. Values are quoted only where the bare form
// would be read differently.
QString ConnectionString::ToString() const
{
    QString out;
    for (const auto &[key, value] : m_items) {
        if (!out.isEmpty())
            out += u';';
        // Doubling "=" in the key mirrors the "==" rule of Parse.
        out += QString(key).replace(u'=', QStringLiteral("=="));
        out += u'=';
        const bool quote = value.contains(u';') || value.contains(u'\'') || value.contains(u'"') ||
                           (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()))) ||
                           value.startsWith(u'='); // "==" would read as part of the key
        if (!quote) {
            // An empty value is also written bare, as "key=".
            out += value;
        } else if (!value.contains(u'"')) {
            // Single quotes need no doubling between double quotes, so it's becomes "it's".
            out += u'"' + value + u'"';
        } else {
            // The value holds a double quote, so single quotes enclose it and inner ones are
            // doubled: a"b'c becomes 'a"b''c'.
            out += u'\'' + QString(value).replace(u'\'', QStringLiteral("''")) + u'\'';
        }
    }
    return out;
}

QString ReadUdlFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QStringLiteral("cannot read data-link file \"%1\": %2").arg(fileName, file.errorString()));
    // A data-link file is a few lines; anything large is not one.
    const QByteArray bytes = file.read(1 << 20);
    QString text;
    // Without a byte order mark, a zero second byte still reveals UTF-16LE, because an ASCII first
    // character is stored there as its code followed by zero. Anything else is read as UTF-8.
    // Either mark is cut off before decoding, so that it cannot become part of the first line.
    if (bytes.startsWith("\xFF\xFE") || (bytes.size() > 1 && bytes[1] == '\0')) {
        auto decode = QStringDecoder(QStringDecoder::Utf16LE);
        text = decode(bytes.startsWith("\xFF\xFE") ? bytes.mid(2) : bytes);
    } else {
        auto decode = QStringDecoder(QStringDecoder::Utf8);
        text = decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    }
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Blank lines, comment lines and section headers such as "[oledb]" are passed over. The
        // first line left is the connection string, and whatever follows it is ignored.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'['))
            continue;
        return line;
    }
    throw EDatabaseError(QStringLiteral("data-link file \"%1\" holds no connection string").arg(fileName));
}

namespace {

// Returns the value of the first listed key that is present, even if that value is empty: with
// "User ID=;UID=bob" the list "User ID", "UID" gives an empty name. If none is present the result
// is empty too.
QString firstOf(const ConnectionString &cs, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *k : keys) {
        const QString key = QString::fromUtf16(k);
        if (cs.Contains(key))
            return cs.Value(key);
    }
    return {};
}

// One item of a Qt driver's ";"-separated option text.
struct DriverOption
{
    const char *name;
    QString value;              // empty for a flag
    const char *from = nullptr; // the connection-string key the value came from
};

// The option text holds only names of this list, and no value may hold the separator: a value
// taken from the connection string must not add options of its own.
QString driverOptions(const QList<DriverOption> &options)
{
    // An option that some mapper newly passes must be added here as well, or mapping throws.
    static const char *const known[] = {"QSQLITE_BUSY_TIMEOUT",   "MYSQL_OPT_CONNECT_TIMEOUT",
                                        "MYSQL_OPT_READ_TIMEOUT", "MYSQL_OPT_WRITE_TIMEOUT",
                                        "CLIENT_FOUND_ROWS",      "UNIX_SOCKET",
                                        "SQL_ATTR_LOGIN_TIMEOUT"};
    QStringList items;
    for (const DriverOption &o : options) {
        if (std::none_of(std::begin(known), std::end(known),
                         [&](const char *k) { return qstrcmp(k, o.name) == 0; }))
            throw EDatabaseError(QStringLiteral("unknown driver option %1").arg(QLatin1String(o.name)));
        if (o.value.contains(u';'))
            badString(QStringLiteral("the value of \"%1\" must not hold \";\"")
                          .arg(QLatin1String(o.from ? o.from : o.name)));
        // A flag is written as its bare name, the others as name=value, for example
        // "MYSQL_OPT_CONNECT_TIMEOUT=15;CLIENT_FOUND_ROWS".
        items << (o.value.isEmpty() ? QString(QLatin1String(o.name))
                                    : QLatin1String(o.name) + u'=' + o.value);
    }
    return items.join(u';');
}

// An ODBC attribute value, in braces when it holds characters that end or open one.
QString odbcValue(const QString &v)
{
    if (!v.contains(u';') && !v.contains(u'{') && !v.contains(u'}') && !v.contains(u'='))
        return v;
    // Inside braces only the closing brace needs escaping, by doubling: p;w}d becomes {p;w}}d}.
    return u'{' + QString(v).replace(u'}', QStringLiteral("}}")) + u'}';
}

// "host", "host:port", "host,port" (SQL Server style), "tcp:host,port".
void splitHost(QString source, QString &host, int &port)
{
    // The prefix goes first, since its colon would otherwise be taken for the one before a port.
    if (source.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive))
        source = source.mid(4);
    // A comma takes precedence over a colon. A colon counts only when it is the sole one, so an
    // IPv6 address such as "::1" stays whole.
    qsizetype sep = source.lastIndexOf(u',');
    if (sep < 0 && source.count(u':') == 1)
        sep = source.indexOf(u':');
    if (sep >= 0) {
        bool ok = false;
        const int p = source.mid(sep + 1).trimmed().toInt(&ok);
        // Only a valid port is split off. Otherwise port keeps what the caller put there, which is
        // how a default survives, and the whole text stays the host.
        if (ok && p > 0 && p < 65536) {
            port = p;
            source = source.left(sep);
        }
    }
    host = source.trimmed();
}

// Returns -1 for missing, non-numeric or out-of-range text; the mappers test for "port > 0" before
// they write a port.
int toPort(const QString &text)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return ok && p > 0 && p < 65536 ? p : -1;
}

// Matching by prefix, without regard to case, accepts names with a version at the end, such as
// "SQLNCLI11" for "SQLNCLI".
bool providerIs(const QString &provider, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes)
        if (provider.startsWith(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    return false;
}

// Expects userName and password to be filled in already, as it moves them into the ODBC text and
// then empties both fields.
void mapSqlServer(const ConnectionString &cs, DriverSettings &s, const QString &source, int timeout)
{
    s.kind = DriverKind::ODBC;
    s.driverName = QStringLiteral("QODBC");
    QString host;
    int port = toPort(cs.Value(QStringLiteral("Port")));
    // The "Port" key is only the default: a port within the source, as in "db,1433", replaces it.
    splitHost(source, host, port);
    s.hostName = host;
    s.port = port;
    s.server = port > 0 ? host + u',' + QString::number(port) : host;
    QString odbc = QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcValue(host);
    if (port > 0)
        odbc += QStringLiteral(";PORT=") + QString::number(port);
    const QString catalog = firstOf(cs, {u"Initial Catalog", u"Database"});
    if (!catalog.isEmpty())
        odbc += QStringLiteral(";DATABASE=") + odbcValue(catalog);
    if (!s.userName.isEmpty())
        odbc += QStringLiteral(";UID=") + odbcValue(s.userName);
    if (!s.password.isEmpty())
        odbc += QStringLiteral(";PWD=") + odbcValue(s.password);
    odbc += QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
    s.databaseName = odbc;
    s.connectOptions = driverOptions({{"SQL_ATTR_LOGIN_TIMEOUT", QString::number(timeout)}});
    // Name and password travel inside the ODBC text, properly quoted.
    s.userName.clear();
    s.password.clear();
}

void mapMariaDb(const ConnectionString &cs, DriverSettings &s, const QString &source, int timeout)
{
    s.kind = DriverKind::MariaDB;
    s.driverName = QStringLiteral("QMARIADB");
    QString host;
    const int defaultPort = toPort(cs.Value(QStringLiteral("Port")));
    int port = defaultPort;
    // "node1:3306,node2:3306,node3": the nodes of a cluster; "host,port" stays one server.
    const QStringList nodes = source.split(u',', Qt::SkipEmptyParts);
    qint32 number = 0;
    // Two pieces are ambiguous, and the second decides: "db,3307" is one server with a port,
    // "db1,db2" is two nodes. Three or more pieces are taken as nodes.
    if (nodes.size() > 2 || (nodes.size() == 2 && !TryStrToInt(nodes[1].trimmed(), number))) {
        for (const QString &node : nodes) {
            DriverSettings::Host h;
            // Each node starts from the "Port" key and may override it: "node1:3306,node2" with
            // Port=3307 gives ports 3306 and 3307.
            h.port = defaultPort;
            splitHost(node, h.name, h.port);
            s.hosts.append(h);
            s.server += (s.server.isEmpty() ? QString() : QStringLiteral(",")) +
                        (h.port > 0 ? h.name + u':' + QString::number(h.port) : h.name);
        }
        // The first node also fills the single-host fields. In the other branch hosts stays empty,
        // so a filled list marks a cluster.
        s.hostName = s.hosts.first().name;
        s.port = s.hosts.first().port;
    } else {
        splitHost(source.isEmpty() ? QStringLiteral("localhost") : source, host, port);
        s.hostName = host;
        s.port = port;
        s.server = port > 0 ? host + u':' + QString::number(port) : host;
    }
    s.databaseName = firstOf(cs, {u"Initial Catalog", u"Database"});
    QList<DriverOption> opts{{"MYSQL_OPT_CONNECT_TIMEOUT", QString::number(timeout)},
                             // Updates report the rows they matched, so an update that leaves a
                             // row as it was still finds it.
                             {"CLIENT_FOUND_ROWS", {}}};
    const QString socket = cs.Value(QStringLiteral("Socket"));
    // This value is free text from the connection string, so its key is passed along for
    // driverOptions to name if it refuses a semicolon.
    if (!socket.isEmpty())
        opts.append({"UNIX_SOCKET", socket, "Socket"});
    // "Command Timeout": how long one statement may wait for the server's answer (seconds).
    qint64 command = 0;
    // Missing, non-numeric, zero or negative text adds neither option.
    if (TryStrToInt64(cs.Value(QStringLiteral("Command Timeout")).trimmed(), command) && command > 0) {
        const QString seconds = QString::number(ClampConnectTimeout(command));
        opts.append({"MYSQL_OPT_READ_TIMEOUT", seconds});
        opts.append({"MYSQL_OPT_WRITE_TIMEOUT", seconds});
    }
    s.connectOptions = driverOptions(opts);
}

void mapOdbc(const ConnectionString &cs, DriverSettings &s, const QString &source, int timeout)
{
    s.kind = DriverKind::ODBC;
    s.driverName = QStringLiteral("QODBC");
    QString odbc;
    const QString extended = cs.Value(QStringLiteral("Extended Properties"));
    if (!extended.isEmpty()) {
        // Extended Properties is taken as finished ODBC text: the other keys are not merged in,
        // and only the name and password are added below.
        odbc = extended;
    } else {
        // Works on a copy without the keys that are OLE DB's own or are translated separately.
        // "Provider=MSDASQL;Data Source=sales;User ID=bob;Initial Catalog=x" becomes
        // "DSN=sales;Initial Catalog=x;UID=bob".
        ConnectionString rest = cs;
        for (const char16_t *k :
             {u"Provider", u"Data Source", u"User ID", u"Password", u"Persist Security Info"})
            rest.Remove(QString::fromUtf16(k));
        if (!source.isEmpty())
            odbc = QStringLiteral("DSN=") + odbcValue(source);
        for (const QString &key : rest.Keys()) {
            // An attribute name cannot be quoted in ODBC text: one holding these characters would
            // end its attribute early and could set another (a second PWD, say).
            for (const QChar c : key)
                if (c == u';' || c == u'=' || c == u'{' || c == u'}')
                    throw EDatabaseError(
                        QStringLiteral("connection string key \"%1\" cannot be passed to ODBC").arg(key));
            odbc +=
                (odbc.isEmpty() ? QString() : QStringLiteral(";")) + key + u'=' + odbcValue(rest.Value(key));
        }
    }
    if (!s.userName.isEmpty())
        odbc += QStringLiteral(";UID=") + odbcValue(s.userName);
    if (!s.password.isEmpty())
        odbc += QStringLiteral(";PWD=") + odbcValue(s.password);
    // Picks the most specific name there is: the source, then the DSN, then the driver, and at
    // last the plain word "ODBC".
    s.server = !source.isEmpty() ? source
               : cs.Contains(QStringLiteral("DSN"))
                   ? cs.Value(QStringLiteral("DSN"))
                   : cs.Value(QStringLiteral("Driver"), QStringLiteral("ODBC"));
    s.databaseName = odbc;
    s.connectOptions = driverOptions({{"SQL_ATTR_LOGIN_TIMEOUT", QString::number(timeout)}});
    s.userName.clear();
    s.password.clear();
}

} // namespace

// Resolves a data-link file first, then the timeout, then the fields shared by the drivers, and
// finally lets the provider choose the mapping. The order matters because the mappers read the
// merged keys and the name and password already stored in s.
DriverSettings MapConnectionString(const QString &connectionString, int connectTimeoutSeconds)
{
    ConnectionString cs = ConnectionString::Parse(connectionString);
    const QString udl = cs.Value(QStringLiteral("File Name"));
    if (!udl.isEmpty()) {
        // The file supplies the base and keys given beside "File Name" override it. "File Name" is
        // removed before the copy, and only one level is followed: such a key inside the file is
        // not opened.
        ConnectionString merged = ConnectionString::Parse(ReadUdlFile(udl));
        cs.Remove(QStringLiteral("File Name"));
        for (const QString &key : cs.Keys())
            merged.SetValue(key, cs.Value(key));
        cs = merged;
    }
    int timeout = ClampConnectTimeout(connectTimeoutSeconds);
    qint64 given = 0;
    // A non-negative number in the connection string overrides the caller's timeout; a negative or
    // unreadable one leaves it in force.
    if (TryStrToInt64(cs.Value(QStringLiteral("Connect Timeout")).trimmed(), given) && given >= 0)
        timeout = ClampConnectTimeout(given);

    DriverSettings s;
    s.provider = cs.Value(QStringLiteral("Provider"));
    s.userName = firstOf(cs, {u"User ID", u"UID", u"User"});
    s.password = firstOf(cs, {u"Password", u"PWD"});
    // Keeps a copy of the password that outlasts the mappings which clear the password field.
    s.secret = s.password;
    const QString source = firstOf(cs, {u"Data Source", u"Server", u"Address", u"Location"});
    const QString &p = s.provider;

    // A connection string without a provider is taken to mean a SQLite file.
    if (p.isEmpty() || providerIs(p, {"SQLite"})) {
        s.kind = DriverKind::SQLite;
        s.driverName = QStringLiteral("QSQLITE");
        if (source.isEmpty())
            throw EDatabaseError(QStringLiteral("connection string names no database file (Data Source)"));
        s.databaseName = source;
        s.server = source;
        // Writers of other connections wait instead of failing at once.
        s.busyTimeoutMs = qMax(timeout, 5) * 1000;
        s.connectOptions = driverOptions({{"QSQLITE_BUSY_TIMEOUT", QString::number(s.busyTimeoutMs)}});
        s.userName.clear();
        s.password.clear();
    } else if (providerIs(p, {"SQLOLEDB", "SQLNCLI", "MSOLEDBSQL"})) {
        mapSqlServer(cs, s, source, timeout);
    } else if (providerIs(p, {"MySQLProv", "MySQL", "MariaDB"})) {
        mapMariaDb(cs, s, source, timeout);
    } else if (providerIs(p, {"MSDASQL"})) {
        // MSDASQL is only a bridge to ODBC, so the "Driver" key decides: MySQL and MariaDB drivers
        // go to the native Qt driver, SQL Server and FreeTDS ones to the FreeTDS mapping, and the
        // rest stay generic ODBC.
        const QString driver = cs.Value(QStringLiteral("Driver"));
        if (driver.contains(QStringLiteral("MySQL"), Qt::CaseInsensitive) ||
            driver.contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive))
            mapMariaDb(cs, s, source.isEmpty() ? firstOf(cs, {u"Server"}) : source, timeout);
        else if (driver.contains(QStringLiteral("SQL Server"), Qt::CaseInsensitive) ||
                 driver.contains(QStringLiteral("FreeTDS"), Qt::CaseInsensitive))
            mapSqlServer(cs, s, source, timeout);
        else
            mapOdbc(cs, s, source, timeout);
    } else if (providerIs(p, {"OraOLEDB", "MSDAORA", "IBMDADB2", "DB2OLEDB", "IBMOLEDB"})) {
        // Oracle and DB2 are reached through the ODBC source named as the data source.
        mapOdbc(cs, s, source, timeout);
    } else {
        throw EDatabaseError(QStringLiteral("unsupported provider \"%1\"").arg(p));
    }
    return s;
}

} // namespace zq::db
