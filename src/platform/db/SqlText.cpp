// Splitting statement texts and running them with bound values.
#include "platform/db/Logging.h"
#include "platform/db/MariaDbStatement_p.h"
#include "platform/db/SqlText_p.h"
#include "platform/db/SqliteStatement_p.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtSql/QSqlError>

using namespace zq::rtl;

namespace zq::db {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// A text split into statements, with the names of its parameters in order of first use (an
// empty name for each "?").
struct ParsedText
{
    QList<Statement> statements;
    QStringList names;
    QList<Parameter> blank; // a parameter of each name without a value, shared by lists made anew
};

ParsedText parseText(const QString &sql)
{
    ParsedText out;
    // Names compare without letter case; the folded names are looked up, so that a text with
    // thousands of parameters (a batch of inserts) parses in linear time.
    QHash<QString, qsizetype> byName;
    auto refFor = [&](const QString &name) -> qsizetype {
        if (!name.isEmpty()) {
            const QString key = AnsiUpperCase(name);
            if (const auto it = byName.constFind(key); it != byName.cend())
                return it.value();
            byName.insert(key, out.names.size());
        }
        out.names.append(name);
        return out.names.size() - 1;
    };

    Statement cur;
    const qsizetype n = sql.size();
    cur.text.reserve(n);
    auto finish = [&] {
        if (!cur.text.trimmed().isEmpty()) {
            cur.text = cur.text.trimmed();
            out.statements.append(cur);
        }
        cur = Statement();
        cur.text.reserve(n);
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Quoted text and identifiers are copied as they stand.
        QChar close;
        if (c == u'\'' || c == u'"' || c == u'`')
            close = c;
        else if (c == u'[')
            close = u']';
        if (!close.isNull()) {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (j + 1 < n && sql[j + 1] == close && close != u']') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = qMin(j + 1, n);
            cur.text += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            cur.text += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            cur.text += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') { // a cast, not a parameter
            cur.text += QStringLiteral("::");
            i += 2;
            continue;
        }
        if (c == u':' && i + 1 < n && isNameStart(sql[i + 1]) && (i == 0 || !isNameChar(sql[i - 1]))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            cur.refs.append(refFor(sql.mid(i + 1, j - i - 1)));
            cur.text += u'?';
            i = j;
            continue;
        }
        if (c == u'?') {
            cur.refs.append(refFor(QString()));
            cur.text += u'?';
            ++i;
            continue;
        }
        if (c == u';') {
            finish();
            ++i;
            continue;
        }
        cur.text += c;
        ++i;
    }
    finish();
    out.blank.reserve(out.names.size());
    for (const QString &name : std::as_const(out.names)) {
        Parameter p;
        p.Name = name;
        out.blank.append(p);
    }
    return out;
}

// The texts parsed last on this thread: the same statements come again and again. Long texts
// (scripts, large batches) are parsed each time rather than kept.
thread_local detail::LruCache<ParsedText, 256> t_parsed;
constexpr qsizetype kLongestKeptText = 16384;

} // namespace

namespace detail {

bool sameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && a[i].toUpper() != b[i].toUpper())
            return false;
    return true;
}

// Whether a bound value goes as SQL NULL (as Qt's drivers decide it).
bool isNullValue(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(v.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime *>(v.constData())->isValid();
    default:
        return false;
    }
}

} // namespace detail

QList<Statement> SqlText::Parse(const QString &sql, Parameters &params)
{
    ParsedText once;
    const ParsedText *parsed = nullptr;
    if (sql.size() > kLongestKeptText) {
        once = parseText(sql);
        parsed = &once;
    } else if (parsed = t_parsed.find(sql); !parsed) {
        t_parsed.put(sql, parseText(sql));
        parsed = t_parsed.find(sql);
    }
    const QStringList &names = parsed->names;
    QList<Parameter> &old = params.m_items;
    // The same text again (a command run after its text was set): the list stays as it is.
    bool same = old.size() == names.size();
    for (qsizetype i = 0; same && i < names.size(); ++i)
        same = names[i].isEmpty() ? old[i].Name.isEmpty()
                                  : !old[i].Name.isEmpty() && detail::sameName(old[i].Name, names[i]);
    if (same)
        return parsed->statements;
    // A list made anew (every statement of a new command): no value to keep.
    if (old.isEmpty()) {
        params.m_items = parsed->blank;
        return parsed->statements;
    }

    // A parameter keeps its value when its name stays; the n-th "?" keeps the n-th "?"'s.
    QList<Parameter> oldPositional;
    QHash<QString, qsizetype> oldByName;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (old[i].Name.isEmpty())
            oldPositional.append(old[i]);
        else
            oldByName.insert(AnsiUpperCase(old[i].Name), i);
    }
    QList<Parameter> fresh;
    fresh.reserve(names.size());
    qsizetype positional = 0;
    for (const QString &name : names) {
        Parameter p;
        p.Name = name;
        if (name.isEmpty()) {
            if (positional < oldPositional.size())
                p = oldPositional[positional];
            ++positional;
        } else if (const auto it = oldByName.constFind(AnsiUpperCase(name)); it != oldByName.cend()) {
            p = old[it.value()];
        }
        fresh.append(p);
    }
    params.m_items = fresh;
    return parsed->statements;
}

detail::LeasedQuery runStatement(Connection &connection, const Statement &statement, const Parameters &params)
{
    Retry retry(connection);
    for (;;) {
        detail::LeasedQuery query = detail::LeasedQuery::prepare(connection.Database(), statement.text);
        bool ok = query.prepared();
        if (ok) {
            // By position: a statement from the cache still holds the values of its last run.
            QVariantList values;
            values.reserve(statement.refs.size());
            for (qsizetype i = 0; i < statement.refs.size(); ++i)
                values.append(toQt(params[statement.refs[i]].Value));
            if (!detail::setMariaDbValues(*query, values) && !detail::setSqliteValues(*query, values))
                for (qsizetype i = 0; i < values.size(); ++i)
                    query->bindValue(int(i), values[i]);
            ok = query->exec();
        }
        if (ok)
            return query;
        const QSqlError error = query->lastError();
        query.discard(); // the connection may be dropped now
        if (!retry.again(error))
            throw EOleException(connection.ScrubSecrets(error.text()));
    }
}

int runStatements(Connection &connection, const QList<Statement> &statements, const Parameters &params,
                  detail::LeasedQuery *last)
{
    if (statements.isEmpty())
        throw EDatabaseError(QStringLiteral("command text does not return a result set"));
    const bool ownTransaction = statements.size() > 1 && !connection.InTransaction();
    if (ownTransaction)
        connection.BeginTrans();
    int affected = 0;
    try {
        for (qsizetype i = 0; i < statements.size(); ++i) {
            detail::LeasedQuery q = runStatement(connection, statements[i], params);
            if (!q->isSelect())
                affected += qMax(0, q->numRowsAffected());
            if (last && i + 1 == statements.size())
                *last = std::move(q);
        }
    } catch (...) {
        if (last)
            last->discard();
        if (ownTransaction) {
            try {
                connection.RollbackTrans();
            } catch (const Exception &e) {
                // The statement's own error is the one to report.
                qCWarning(lcDb) << "rollback after a failed statement failed too:" << e.Message;
            }
        }
        throw;
    }
    if (ownTransaction)
        connection.CommitTrans();
    return affected;
}

} // namespace zq::db
