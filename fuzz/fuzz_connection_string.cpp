// Connection strings and statement texts on arbitrary input: parsing never crashes, what the
// string writer gives parses back to the same pairs, the mapping to a driver refuses or maps
// without letting a value reach the driver as an option or attribute of its own, and every
// parameter reference of a split statement points into the parameter list.
#include "platform/db/SqlText_p.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;
using namespace zq::db;

namespace {

// The attributes of an ODBC connection text: "key=value" pairs split at ";", a value in braces
// when it holds ";" (a "}" inside doubled). Empty when the text does not read as pairs.
QList<std::pair<QString, QString>> odbcPairs(const QString &text)
{
    QList<std::pair<QString, QString>> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u';') { // an empty attribute
            ++i;
            continue;
        }
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            return {};
        const QString key = text.mid(i, eq - i);
        QString value;
        i = eq + 1;
        if (i < text.size() && text[i] == u'{') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return {};
                if (text[i] == u'}') {
                    if (i + 1 < text.size() && text[i + 1] == u'}') {
                        value += u'}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
        } else {
            const qsizetype end = text.indexOf(u';', i);
            value = text.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? text.size() : end;
        }
        pairs.append({key, value});
        if (i < text.size() && text[i++] != u';')
            return {};
    }
    return pairs;
}

QString lastOf(const QList<std::pair<QString, QString>> &pairs, const QString &key)
{
    for (qsizetype i = pairs.size() - 1; i >= 0; --i)
        if (pairs[i].first == key)
            return pairs[i].second;
    return {};
}

// The value of the first of the keys the string holds, as the mapping picks it.
QString firstOf(const db::ConnectionString &cs, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *k : keys)
        if (cs.Contains(QString::fromUtf16(k)))
            return cs.Value(QString::fromUtf16(k));
    return {};
}

void checkMapping(const db::ConnectionString &cs, const QString &text)
{
    // A data-link file would be read from the disk: not the parser's business here.
    if (cs.Contains(QStringLiteral("File Name")))
        return;
    db::DriverSettings s;
    try {
        s = db::MapConnectionString(text, 15);
    } catch (const EDatabaseError &) {
        return;
    }
    const QString user = firstOf(cs, {u"User ID", u"UID", u"User"});
    const QString password = firstOf(cs, {u"Password", u"PWD"});
    if (s.secret != password)
        std::abort();
    switch (s.kind) {
    case db::DriverKind::SQLite:
        break;
    case db::DriverKind::MariaDB: {
        // Driver options are split at ";": a value must stay inside its own option.
        const QStringList options = s.connectOptions.split(u';');
        const QString socket = cs.Value(QStringLiteral("Socket"));
        if (options.size() != (socket.isEmpty() ? 2 : 3))
            std::abort();
        if (!socket.isEmpty() && options.last() != QStringLiteral("UNIX_SOCKET=") + socket)
            std::abort();
        break;
    }
    case db::DriverKind::ODBC: {
        if (!s.userName.isEmpty() || !s.password.isEmpty())
            std::abort();
        // Extended properties are handed on as they stand, whatever they hold.
        if (!cs.Value(QStringLiteral("Extended Properties")).isEmpty())
            break;
        // Name and password travel inside the ODBC text; they must read back as given.
        const auto pairs = odbcPairs(s.databaseName);
        if (!user.isEmpty() && lastOf(pairs, QStringLiteral("UID")) != user)
            std::abort();
        if (!password.isEmpty() && lastOf(pairs, QStringLiteral("PWD")) != password)
            std::abort();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const db::ConnectionString cs = db::ConnectionString::Parse(text);
        const db::ConnectionString again = db::ConnectionString::Parse(cs.ToString());
        if (again.Keys() != cs.Keys())
            std::abort();
        for (const QString &key : cs.Keys())
            if (again.Value(key) != cs.Value(key))
                std::abort();
        checkMapping(cs, text);
    } catch (const EDatabaseError &) {
        // Malformed input is refused, not crashed on.
    }

    db::Parameters params;
    const QList<db::Statement> statements = db::SqlText::Parse(text, params);
    for (const db::Statement &s : statements)
        for (qsizetype ref : s.refs)
            if (ref < 0 || ref >= params.Count())
                std::abort();
    return 0;
}
