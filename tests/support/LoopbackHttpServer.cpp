/*
 * Configures and starts an http::Server in the constructor and builds addresses that reach it.
 * Without valid certificates a TLS transport returns before the server is made, so port() gives 0;
 * a failed start keeps the inactive server object. Both cases leave their reason in m_why.
 */
#include "support/LoopbackHttpServer.h"

#include "support/TestCertificates.h"

namespace zq::test {

LoopbackHttpServer::LoopbackHttpServer(http::Server::Handler handler, Transport transport)
    : m_transport(transport)
{
    http::ServerSettings settings;
    settings.Bindings.append({QByteArray("127.0.0.1"), false});
    settings.MaxConnections = 8;
    if (transport != Plain) {
        const TestCertificates &c = TestCertificates::get();
        if (!c.Valid) {
            m_why = c.Error;
            return;
        }
        settings.Tls = true;
        settings.CertFile = transport == Tls ? c.ServerCert : c.OtherCert;
        settings.KeyFile = transport == Tls ? c.ServerKey : c.OtherKey;
    }
    m_server = std::make_unique<http::Server>(settings);
    m_server->setHandler(std::move(handler));
    if (!m_server->setActive(true))
        m_why = QStringLiteral("the loopback server did not start");
}

QByteArray LoopbackHttpServer::url(const char *path) const
{
    // The host is the numeric address for TlsOtherHost too, so that certificate does not match the
    // address.
    return (m_transport == Plain ? QByteArray("http://") : QByteArray("https://")) +
           "127.0.0.1:" + QByteArray::number(port()) + path;
}

} // namespace zq::test
