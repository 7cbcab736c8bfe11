/*
 * Serves fixed HTTP replies chosen by request path alone, with "hello" for any path not listed.
 * Each request is first copied under the lock and counted, and last() hands out a copy under the
 * same lock, so tests can inspect it from another thread.
 */
#include "NetTestServer.h"

#include "platform/http/HttpHeaders.h"

#include <chrono>
#include <thread>

namespace zq::test {

NetTestServer::NetTestServer(LoopbackHttpServer::Transport transport)
{
    // The handler captures this, so the object must stay at its address while the server runs.
    m_server = std::make_unique<LoopbackHttpServer>(
        [this](const http::ServerRequest &in, http::ServerResponse &out) { answer(in, out); }, transport);
}

http::ServerRequest NetTestServer::last()
{
    std::lock_guard guard(m_lock);
    return m_last;
}

void NetTestServer::answer(const http::ServerRequest &in, http::ServerResponse &out)
{
    {
        // The lock ends with this block; held longer, it would make last() wait out the three
        // seconds of /slow.
        std::lock_guard guard(m_lock);
        m_last = in;
    }
    ++m_count;
    const QByteArray &path = in.Path;
    if (path == "/created") {
        out.Code = 201;
        out.Body = "made";
    } else if (path == "/nocontent") {
        out.Code = 204;
    } else if (path == "/unauthorized") {
        out.Code = 401;
        out.Headers.append(http::HeaderField{"Error-Message", "session expired"});
        out.Body = "log on";
    } else if (path == "/error") {
        out.Code = 500;
        out.Headers.append(http::HeaderField{"Error-Message", "blob not found"});
        out.Headers.append(http::HeaderField{"X-Custom", "kept"});
        out.Body = "error page";
    } else if (path == "/missing") {
        out.Code = 404;
        out.Body = "<html>not here</html>";
    } else if (path == "/slow") {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        out.Body = "late";
    } else if (path == "/bigheader") {
        out.Headers.append(http::HeaderField{"X-Big", QByteArray(6000, 'h')});
        out.Body = "big";
    } else if (path == "/echo") {
        out.Headers.append(http::HeaderField{"X-Method", in.Method});
        out.Headers.append(
            http::HeaderField{"X-Content-Type", http::headerValue(in.RawHeaders, "Content-Type")});
        out.Body = in.Body;
    } else {
        out.Body = "hello";
    }
}

} // namespace zq::test
