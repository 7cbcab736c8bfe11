// Splitting statement texts and running them with bound values.
#include "platform/db/Logging.h"
#include "platform/db/SqlText_p.h"
#include "platform/rtl/StrUtils.h"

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

} // namespace

QList<Statement> SqlText::Parse(const QString &sql, Parameters &params)
{
    QList<Parameter> old = params.m_items;
    QList<Parameter> fresh;
    QList<Parameter> oldPositional;
    // Names compare without letter case; the folded names are looked up, so that a text with
    // thousands of parameters (a batch of inserts) parses in linear time.
    QHash<QString, qsizetype> oldByName;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (old[i].Name.isEmpty())
            oldPositional.append(old[i]);
        else
            oldByName.insert(AnsiUpperCase(old[i].Name), i);
    }
    QHash<QString, qsizetype> freshByName;
    qsizetype positional = 0;
    auto refFor = [&](const QString &name) -> qsizetype {
        Parameter p;
        p.Name = name;
        if (name.isEmpty()) {
            // The n-th "?" keeps the value of the n-th "?" before.
            if (positional < oldPositional.size())
                p = oldPositional[positional];
            ++positional;
        } else {
            const QString key = AnsiUpperCase(name);
            if (const auto it = freshByName.constFind(key); it != freshByName.cend())
                return it.value();
            if (const auto it = oldByName.constFind(key); it != oldByName.cend())
                p = old[it.value()];
            freshByName.insert(key, fresh.size());
        }
        fresh.append(p);
        return fresh.size() - 1;
    };

    QList<Statement> out;
    Statement cur;
    const qsizetype n = sql.size();
    cur.text.reserve(n);
    auto finish = [&] {
        if (!cur.text.trimmed().isEmpty()) {
            cur.text = cur.text.trimmed();
            out.append(cur);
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
    params.m_items = fresh;
    return out;
}

detail::LeasedQuery runStatement(Connection &connection, const Statement &statement, const Parameters &params)
{
    Retry retry(connection);
    for (;;) {
        detail::LeasedQuery query = detail::LeasedQuery::prepare(connection.Database(), statement.text);
        bool ok = query.prepared();
        if (ok) {
            // By position: a statement from the cache still holds the values of its last run.
            for (qsizetype i = 0; i < statement.refs.size(); ++i)
                query->bindValue(int(i), toQt(params[statement.refs[i]].Value));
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
