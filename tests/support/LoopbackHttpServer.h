#pragma once

#include "platform/http/HttpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

namespace zq::test {

// An HTTP server on 127.0.0.1 and a free port that answers with the test's handler: plain, or
// TLS with a certificate of the test authority (for 127.0.0.1, or for another host name).
class LoopbackHttpServer
{
public:
    enum Transport { Plain, Tls, TlsOtherHost };

    explicit LoopbackHttpServer(http::Server::Handler handler, Transport transport = Plain);

    // False when the server could not start (no certificates, no port); why() says why.
    bool ok() const { return m_server && m_server->isActive(); }
    QString why() const { return m_why; }
    int port() const { return m_server ? m_server->port() : 0; }
    // "http://127.0.0.1:<port>" (or https) followed by path.
    QByteArray url(const char *path = "/") const;
    QString urlText(const char *path = "/") const { return QString::fromLatin1(url(path)); }

private:
    Transport m_transport;
    QString m_why;
    std::unique_ptr<http::Server> m_server;
};

} // namespace zq::test
