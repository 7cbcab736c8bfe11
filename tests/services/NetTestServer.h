#pragma once

#include "platform/http/HttpServer.h"
#include "support/LoopbackHttpServer.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <memory>
#include <mutex>

namespace zq::test {

// The loopback peer of the request and transfer tests. Paths: /ok, /created (201), /nocontent
// (204), /unauthorized (401), /error (500 with an Error-Message header), /missing (404 with a
// page), /slow (answers after three seconds), /bigheader (a header of 6000 bytes), /echo (the
// body back with the request's method and content type in headers).
class NetTestServer
{
public:
    explicit NetTestServer(LoopbackHttpServer::Transport transport = LoopbackHttpServer::Plain);

    bool ok() const { return m_server->ok(); }
    QString why() const { return m_server->why(); }
    QString url(const char *path) const { return m_server->urlText(path); }
    http::ServerRequest last();
    int count() const { return m_count; }

private:
    void answer(const http::ServerRequest &in, http::ServerResponse &out);

    std::mutex m_lock;
    http::ServerRequest m_last;
    std::atomic<int> m_count{0};
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace zq::test
