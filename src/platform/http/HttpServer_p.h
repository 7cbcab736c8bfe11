#pragma once

// The embedded server's connections: cpp-httplib parses requests and writes answers, but each
// connection is driven here, so that a connection reaches a worker only once its TLS handshake
// and request head are whole, a head has a deadline and a body a least pace, a body the handler
// left unread ends the connection instead of being parsed as the next request, and a stopping
// server ends its idle connections at once.

#include "platform/http/HttpServer.h"

// The options the system's cpp-httplib library is built with: they shape its classes.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <atomic>
#include <memory>

namespace zq::http::detail {

// How long a kept connection waits for its next request; tests lengthen it to show that a stop
// does not wait for it (a stopping server ends its idle connections at once).
inline std::atomic<int> serverKeepAliveSeconds{5};

struct ConnectionLimits
{
    qint32 HeadTimeoutMs = 0;    // whole request head; 0: none
    qint32 ReadTimeoutMs = 5000; // one wait for more bytes
    qint32 WriteTimeoutMs = 5000;
    qint32 KeepAliveMs = 5000; // idle wait for the next request
    // How long a worker waits for the next request's head itself before the connection goes to
    // the lobby: a client that sends its requests one after another is served without a hand-over.
    qint32 NextRequestWaitMs = 2;
    qint32 KeepAliveRequests = 100;
    qint32 MaxHeadBytes = 65536;
    // A body brings at least MinBodyBytes in each span of BodySpanMs; 0: no limit.
    qint64 MinBodyBytes = 0;
    qint32 BodySpanMs = 10000;
    qint32 Workers = 0; // threads that serve requests; 0: the library's default
    // Set when the server stops: idle connections end at once.
    std::shared_ptr<std::atomic<bool>> Stopping;
};

// The reason text of the status line of the answer that the current thread's handler makes; empty
// leaves the server library's standard phrase.
void setAnswerReason(const QByteArray &reason);

// A cpp-httplib server (plain or TLS) whose connections follow the limits.
std::unique_ptr<httplib::Server> makeLimitedServer(const ServerSettings &settings, ConnectionLimits limits);

} // namespace zq::http::detail
