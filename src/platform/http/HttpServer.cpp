#include "platform/http/HttpServer.h"

#include "platform/http/Logging.h"

#include <QtCore/QFile>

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

#include <sys/socket.h>
#include <thread>

namespace zq::http {

namespace {

QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string toStd(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

} // namespace

struct Server::Private
{
    struct Listener
    {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        int port = 0;
    };
    Handler handler;
    std::vector<Listener> listeners;

    std::unique_ptr<httplib::Server> makeServer(const ServerSettings &s)
    {
        std::unique_ptr<httplib::Server> server;
        if (s.Tls) {
            const QByteArray cert = QFile::encodeName(s.CertFile), key = QFile::encodeName(s.KeyFile),
                             ca = QFile::encodeName(s.CaFile), caPath = QFile::encodeName(s.CaPath);
            server = std::make_unique<httplib::SSLServer>(
                cert.constData(), key.constData(), ca.isEmpty() ? nullptr : ca.constData(),
                caPath.isEmpty() ? nullptr : caPath.constData(),
                s.KeyPassword.isEmpty() ? nullptr : s.KeyPassword.constData());
        } else {
            server = std::make_unique<httplib::Server>();
        }
        if (!server->is_valid()) {
            qCWarning(lcHttp) << "http server: the TLS certificate or key could not be loaded";
            return nullptr;
        }
        // Address reuse for quick restarts, but never a port shared with another listener.
        server->set_socket_options([](int sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        if (s.MaxConnections > 0) {
            const size_t threads = size_t(s.MaxConnections);
            server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        }
        if (!s.ServerName.isEmpty())
            server->set_default_headers({{"Server", toStd(s.ServerName)}});
        const qint32 maxLines = s.MaxHeaderLines;
        server->set_pre_routing_handler([maxLines](const httplib::Request &req, httplib::Response &res) {
            if (maxLines > 0 && req.headers.size() > size_t(maxLines)) {
                res.status = 400;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const auto route = [this](const httplib::Request &req, httplib::Response &res) {
            dispatch(req, res);
        };
        const std::string all = ".*";
        server->Get(all, route)
            .Post(all, route)
            .Put(all, route)
            .Patch(all, route)
            .Delete(all, route)
            .Options(all, route);
        return server;
    }

    void dispatch(const httplib::Request &req, httplib::Response &res)
    {
        ServerRequest in;
        in.Method = toBytes(req.method);
        in.Target = toBytes(req.target);
        const qsizetype q = in.Target.indexOf('?');
        in.Path = q < 0 ? in.Target : in.Target.left(q);
        in.Query = q < 0 ? QByteArray() : in.Target.mid(q + 1);
        for (const auto &[name, value] : req.headers) {
            in.RawHeaders += toBytes(name) + ": " + toBytes(value) + "\r\n";
        }
        in.Body = toBytes(req.body);
        in.RemoteAddress = toBytes(req.remote_addr);
        in.RemotePort = req.remote_port;
        ServerResponse out;
        if (!handler) {
            res.status = 404;
            return;
        }
        try {
            handler(in, out);
        } catch (const std::exception &e) {
            qCWarning(lcHttp) << "http server: the request handler failed:" << e.what();
            res.status = 500;
            return;
        }
        res.status = out.Code;
        for (const HeaderField &h : out.Headers)
            res.set_header(toStd(h.Name), toStd(h.Value));
        res.set_content(toStd(out.Body), toStd(out.ContentType.isEmpty() ? "text/plain" : out.ContentType));
    }

    void stop()
    {
        for (Listener &l : listeners)
            l.server->stop();
        for (Listener &l : listeners)
            if (l.thread.joinable())
                l.thread.join();
        listeners.clear();
    }
};

Server::Server(ServerSettings settings) : m_settings(std::move(settings)), d(std::make_unique<Private>()) {}

Server::~Server()
{
    d->stop();
}

void Server::setHandler(Handler handler)
{
    d->handler = std::move(handler);
}

bool Server::setActive(bool active)
{
    if (!active) {
        d->stop();
        return true;
    }
    if (isActive())
        return true;
    QList<ServerBinding> bindings = m_settings.Bindings;
    if (bindings.isEmpty())
        bindings.append({QByteArray("0.0.0.0"), false});
    for (const ServerBinding &b : bindings) {
        Private::Listener l;
        l.server = d->makeServer(m_settings);
        if (!l.server) {
            d->stop();
            return false;
        }
        l.server->set_address_family(b.IPv6 ? AF_INET6 : AF_INET);
        const std::string host = toStd(b.Address);
        if (m_settings.Port > 0) {
            l.port = l.server->bind_to_port(host, m_settings.Port) ? m_settings.Port : -1;
        } else {
            l.port = l.server->bind_to_any_port(host);
        }
        if (l.port <= 0) {
            qCWarning(lcHttp) << "http server: cannot listen on" << b.Address << "port" << m_settings.Port;
            d->stop();
            return false;
        }
        httplib::Server *raw = l.server.get();
        l.thread = std::thread([raw] { raw->listen_after_bind(); });
        // A stop before the loop runs would be lost: wait until it listens.
        for (int i = 0; i < 2000 && !raw->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->listeners.push_back(std::move(l));
    }
    return true;
}

bool Server::isActive() const
{
    return !d->listeners.empty();
}

qint32 Server::port() const
{
    return d->listeners.empty() ? 0 : d->listeners.front().port;
}

} // namespace zq::http
