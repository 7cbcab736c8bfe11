#include "platform/http/HttpServer.h"

#include "platform/http/HttpServer_p.h"
#include "platform/http/Logging.h"
#include "platform/rtl/StrUtils.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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

// The sessions of a server that starts them itself (ServerSettings::AutoStartSession).
class Sessions
{
public:
    // Before the listeners start, so every request sees the settings and a running clock.
    void configure(bool active, quint32 idleMs, bool tls)
    {
        std::lock_guard lock(m_lock);
        m_active.store(active, std::memory_order_relaxed);
        m_idleMs = idleMs > 0 ? qint64(idleMs) : kDefaultIdleMs;
        m_secure = tls;
        m_seen.clear();
        m_clock.start();
    }

    // Lets a request skip reading its cookies when sessions are off.
    bool active() const { return m_active.load(std::memory_order_relaxed); }

    // The session of a request whose "Cookie" header is cookies; setCookie receives the answer's
    // "Set-Cookie" value when a new one starts. Empty when sessions are off.
    QByteArray enter(const QByteArray &cookies, QByteArray &setCookie)
    {
        if (!active())
            return {};
        std::lock_guard lock(m_lock);
        const qint64 now = m_clock.elapsed();
        const QByteArray asked = cookieValue(cookies, kCookie);
        if (const auto it = m_seen.find(asked); it != m_seen.end() && now - it.value() <= m_idleMs) {
            it.value() = now;
            return asked;
        }
        if (m_seen.size() >= kMaxSessions)
            makeRoom(now);
        quint32 bits[4];
        QRandomGenerator::system()->fillRange(bits);
        const QByteArray id = QByteArray(reinterpret_cast<const char *>(bits), sizeof bits).toHex().toUpper();
        m_seen.insert(id, now);
        setCookie = QByteArray(kCookie) + '=' + id + "; Path=/; HttpOnly" + (m_secure ? "; Secure" : "");
        return id;
    }

private:
    static constexpr const char *kCookie = "ZQSESSIONID";
    static constexpr qint64 kDefaultIdleMs = 10 * 60 * 1000;
    static constexpr qsizetype kMaxSessions = 100000;

    static QByteArray cookieValue(const QByteArray &cookies, const char *name)
    {
        for (const QByteArray &pair : cookies.split(';')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0 && pair.left(eq).trimmed() == name)
                return pair.mid(eq + 1).trimmed();
        }
        return {};
    }

    // Ends the sessions that timed out; when none did, the least recently used tenth.
    void makeRoom(qint64 now)
    {
        m_seen.removeIf([&](const auto &entry) { return now - entry.value() > m_idleMs; });
        if (m_seen.size() < kMaxSessions)
            return;
        QList<qint64> times = m_seen.values();
        const auto cut = times.begin() + times.size() / 10;
        std::nth_element(times.begin(), cut, times.end());
        const qint64 before = *cut;
        m_seen.removeIf([&](const auto &entry) { return entry.value() <= before; });
    }

    std::mutex m_lock;
    std::atomic<bool> m_active = false;
    bool m_secure = false;
    qint64 m_idleMs = kDefaultIdleMs;
    QElapsedTimer m_clock;
    QHash<QByteArray, qint64> m_seen; // session id: when it was last used
};

} // namespace

struct Server::Private
{
    struct Listener
    {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        int port = 0;
        std::shared_ptr<int> socket = std::make_shared<int>(-1); // the listening socket, once made
    };
    Handler handler;
    Sessions sessions;
    std::vector<Listener> listeners;
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);

    std::unique_ptr<httplib::Server> makeServer(const ServerSettings &s,
                                                const std::shared_ptr<int> &listening)
    {
        detail::ConnectionLimits limits;
        limits.HeadTimeoutMs = s.HeadTimeoutMs;
        limits.MaxHeadBytes = s.MaxHeadBytes;
        if (s.MinBodyBytesPerSecond > 0) {
            limits.BodySpanMs = s.HeadTimeoutMs > 0 ? s.HeadTimeoutMs : 10000;
            limits.MinBodyBytes = qMax<qint64>(1, qint64(s.MinBodyBytesPerSecond) * limits.BodySpanMs / 1000);
        }
        limits.KeepAliveMs = detail::serverKeepAliveSeconds.load() * 1000;
        limits.Workers = s.MaxConnections;
        limits.Stopping = stopping;
        std::unique_ptr<httplib::Server> server = detail::makeLimitedServer(s, limits);
        if (!server)
            return nullptr; // the reason is logged
        if (!server->is_valid()) {
            qCWarning(lcHttp) << "http server: the TLS certificate or key could not be loaded";
            return nullptr;
        }
        // Address reuse for quick restarts, but never a port shared with another listener.
        server->set_socket_options([listening](int sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            *listening = sock;
        });
        // Headers and body go out in separate writes: without this, a client that keeps its
        // connection waits for the delayed acknowledgement of the first before the second comes.
        server->set_tcp_nodelay(true);
        if (!s.ServerName.isEmpty())
            server->set_default_headers({{"Server", toStd(s.ServerName)}});
        // Bodies the handler reads itself are capped by the handler.
        if (!s.BodyOnDemand && s.MaxBodySize >= 0)
            server->set_payload_max_length(size_t(s.MaxBodySize));
        const qint32 maxLines = s.MaxHeaderLines;
        const qint64 maxBody = s.MaxBodySize;
        const bool onDemand = s.BodyOnDemand;
        server->set_pre_routing_handler([=](const httplib::Request &req, httplib::Response &res) {
            if (maxLines > 0 && req.headers.size() > size_t(maxLines)) {
                res.status = 400;
                closeAfterAnswer(req);
                return httplib::Server::HandlerResponse::Handled;
            }
            // A body read before the handler runs that is longer than allowed is refused before
            // a byte of it is read (the connection then ends).
            const bool readFirst = !onDemand || !(req.method == "POST" || req.method == "PUT" ||
                                                  req.method == "PATCH" || req.method == "DELETE");
            if (readFirst && maxBody >= 0 && req.has_header("Content-Length") &&
                req.get_header_value<uint64_t>("Content-Length") > quint64(maxBody)) {
                res.status = 413;
                closeAfterAnswer(req);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const auto route = [this](const httplib::Request &req, httplib::Response &res) {
            dispatch(req, res, nullptr);
        };
        const std::string all = ".*";
        server->Get(all, route).Options(all, route);
        if (s.BodyOnDemand) {
            const auto routeReader = [this](const httplib::Request &req, httplib::Response &res,
                                            const httplib::ContentReader &reader) {
                dispatch(req, res, &reader);
            };
            server->Post(all, routeReader)
                .Put(all, routeReader)
                .Patch(all, routeReader)
                .Delete(all, routeReader);
        } else {
            server->Post(all, route).Put(all, route).Patch(all, route).Delete(all, route);
        }
        return server;
    }

    void dispatch(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *reader)
    {
        ServerRequest in;
        in.Method = toBytes(req.method);
        in.Target = toBytes(req.target);
        const qsizetype q = in.Target.indexOf('?');
        in.Path = q < 0 ? in.Target : in.Target.left(q);
        in.Query = q < 0 ? QByteArray() : in.Target.mid(q + 1);
        for (const auto &[name, value] : req.headers) {
            // The library files the peer's address among the headers; it is no header of the request.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            in.RawHeaders += toBytes(name) + ": " + toBytes(value) + "\r\n";
        }
        in.Body = toBytes(req.body);
        auto bodyRead = std::make_shared<bool>(false);
        if (reader) {
            in.ReadBody = [reader, bodyRead](const std::function<bool(const char *, size_t)> &sink) {
                *bodyRead = (*reader)([&sink](const char *data, size_t size) { return sink(data, size); });
                return *bodyRead;
            };
        }
        in.RemoteAddress = toBytes(req.remote_addr);
        in.RemotePort = req.remote_port;
        ServerResponse out;
        if (!handler) {
            res.status = 404;
            return;
        }
        // A request answered without the handler starts no session: its cookie would never be sent.
        QByteArray setCookie;
        if (sessions.active())
            in.SessionId = sessions.enter(toBytes(req.get_header_value("Cookie")), setCookie);
        // A body the handler left unread ends the connection after the answer: the answer says
        // so, or a client would send its next request on a connection about to close. The
        // request is the server's own local object, handed on as const only.
        const auto closeWhenUnread = [&] {
            const bool announcesBody =
                req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0;
            if (reader && announcesBody && !*bodyRead)
                closeAfterAnswer(req);
        };
        try {
            handler(in, out);
        } catch (const std::exception &e) {
            qCWarning(lcHttp) << "http server: the request handler failed:" << e.what();
            res.status = 500;
            closeWhenUnread();
            return;
        }
        closeWhenUnread();
        detail::setAnswerReason(out.Reason);
        // The answer goes out as the handler made it: the library would gzip text bodies for a
        // client that accepts it, a second time when the handler compressed them already.
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
        res.status = out.Code;
        if (!setCookie.isEmpty())
            res.set_header("Set-Cookie", toStd(setCookie));
        for (const HeaderField &h : out.Headers) {
            // The server frames the body itself; a length from the handler could only break it.
            if (rtl::SameText(h.Name, QByteArray("Content-Length")) ||
                rtl::SameText(h.Name, QByteArray("Transfer-Encoding")))
                continue;
            res.set_header(toStd(h.Name), toStd(h.Value));
        }
        const std::string contentType = toStd(out.ContentType.isEmpty() ? "text/plain" : out.ContentType);
        if (out.File.isEmpty())
            res.set_content(toStd(out.Body), contentType);
        else
            serveFile(out.File, contentType, res);
    }

    // The library writes "Connection: close" for a request that asked for it.
    static void closeAfterAnswer(const httplib::Request &req)
    {
        auto &headers = const_cast<httplib::Request &>(req).headers;
        headers.erase("Connection");
        headers.emplace("Connection", "close");
    }

    static void serveFile(const QString &path, const std::string &contentType, httplib::Response &res)
    {
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            qCWarning(lcHttp) << "http server: cannot open the file to answer with:" << path
                              << file->errorString();
            res.status = 404;
            detail::setAnswerReason(QByteArrayLiteral("Not Found"));
            res.set_content(std::string(), "text/plain");
            return;
        }
        const qint64 size = file->size();
        res.set_content_provider(
            size_t(size), contentType, [file](size_t offset, size_t length, httplib::DataSink &sink) {
                char buffer[65536];
                if (!file->seek(qint64(offset)))
                    return false;
                const qint64 got = file->read(buffer, qint64(qMin(length, sizeof buffer)));
                return got > 0 && sink.write(buffer, size_t(got));
            });
    }

    void stop()
    {
        stopping->store(true);
        for (Listener &l : listeners)
            l.server->stop();
        for (Listener &l : listeners)
            if (l.thread.joinable())
                l.thread.join();
        listeners.clear();
        stopping = std::make_shared<std::atomic<bool>>(false);
    }
};

QString resolveInFolder(const QString &folder, const QString &relativePath)
{
    QString relative = relativePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty() || relative.isEmpty() || relative.startsWith(QLatin1Char('/')) ||
        relative.contains(QChar(u'\0')) || (relative.size() > 1 && relative.at(1) == QLatin1Char(':')))
        return QString();
    for (const QStringView segment : QStringView(relative).split(QLatin1Char('/')))
        if (segment == u"..")
            return QString();
    // Links are followed before the check, so none can lead out of the folder either.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo target(root + QLatin1Char('/') + relative);
    const QString resolved = target.canonicalFilePath();
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')) ||
        !QFileInfo(resolved).isFile())
        return QString();
    return resolved;
}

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
    d->sessions.configure(m_settings.AutoStartSession, m_settings.SessionTimeoutMs, m_settings.Tls);
    QList<ServerBinding> bindings = m_settings.Bindings;
    if (bindings.isEmpty())
        bindings.append({QByteArray("0.0.0.0"), false});
    for (const ServerBinding &b : bindings) {
        Private::Listener l;
        l.server = d->makeServer(m_settings, l.socket);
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
        // The library's queue of connections not yet accepted holds five: a burst of new connections
        // (a flood among them) would have the rest refused by the system, whoever they come from.
        if (*l.socket >= 0 && ::listen(*l.socket, SOMAXCONN) != 0)
            qCWarning(lcHttp) << "http server: the queue of new connections keeps its length:"
                              << strerror(errno);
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
