#pragma once

#include "support/LoopbackHttpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <mutex>

namespace zq::test {

// A remote-query service on 127.0.0.1 over one SQLite database file: sessions by user and
// password, statements run on the one connection it names, records inserted and updated from
// command documents. Answers are enciphered with each request's token as the real service does.
// Statements run as they arrive; values of records are bound.
class RemoteQueryService
{
public:
    RemoteQueryService(const QString &databaseFile, const QString &connection, const QString &user,
                       const QString &password);
    ~RemoteQueryService();

    bool ok() const { return m_server->ok(); }
    QString why() const { return m_server->why(); }
    // The root address the client is given ("http://127.0.0.1:<port>/").
    QString rootUrl() const { return m_server->urlText("/"); }

    // What a column of a result is announced as; others by their SQLite type.
    void describeColumn(const QString &name, qint32 type, bool key);
    void setSessionTimeout(qint32 seconds);
    // The next count statements are answered with the code instead of running.
    void failNextQueries(int count, qint32 code);
    // Forgets every session, as a restarted service would.
    void dropSessions();

    int sessionsCreated() const;
    int sessionsClosed() const;
    bool sessionOpen(const QByteArray &id) const;
    // The statements received, as they arrived.
    QStringList statements() const;
    // The session ids that came with the statements, in order.
    QList<QByteArray> statementSessions() const;

private:
    struct Column
    {
        qint32 Type = 0;
        bool Key = false;
    };
    struct Answer
    {
        qint32 Code = 200;
        QByteArray Body;
    };
    void handle(const http::ServerRequest &in, http::ServerResponse &out);
    Answer createSession(const QHash<QString, QString> &params);
    Answer runStatement(const QHash<QString, QString> &params);
    Answer writeRecords(const QByteArray &body, const QByteArray &token);

    QString m_databaseFile;
    QString m_connection;
    QString m_user;
    QString m_password;
    mutable std::mutex m_lock;
    QHash<QString, Column> m_columns;
    qint32 m_sessionTimeout = 1800;
    int m_failCount = 0;
    qint32 m_failCode = 500;
    QSet<QByteArray> m_sessions;
    int m_created = 0;
    int m_closed = 0;
    QStringList m_statements;
    QList<QByteArray> m_statementSessions;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace zq::test
