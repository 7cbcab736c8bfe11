/*
 * Runs an HTTP server on loopback whose handler imitates a queue server's basics and
 * create-session answers, driven by public fields that a test sets. A request goes from the
 * loopback server into one handler, which picks the answer by path, counts or records the request
 * and fills in the response. The test then reads copies of those records through locked getters,
 * so the handler and the test share them through one mutex.
 */
#pragma once

// A queue server on loopback that answers the log-on's two commands and records what it was sent.

#include "services/zqNet.h"
#include "support/LoopbackHttpServer.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <mutex>

namespace zq::test {

class FakeQueueServer
{
public:
    QByteArray version = "2.1.2.0";
    bool singleSignOn = false;
    bool accept = true;
    // What the basics answer before a log-on: a server may want a session for them (401).
    qint32 basicsCode = 200;
    // Log-ons held for now (after failed ones), each told to try again in retryAfter seconds.
    int heldLogOns = 0;
    // This number goes into both the Retry-After header and the message text, so a client reading
    // either one sees the same wait.
    int retryAfter = 1;

    FakeQueueServer()
        : m_server(
              [this](const http::ServerRequest &request, http::ServerResponse &r) { answer(request, r); })
    {}
    bool ok() const { return m_server.ok(); }
    QString url() const { return m_server.urlText("/"); }
    int port() const { return m_server.port(); }

    struct Logon
    {
        QString user, password, autologin, sessionid;
    };
    // Returns a copy taken under the lock, so the caller can walk it while further log-ons are
    // being appended.
    QList<Logon> logons() const
    {
        std::lock_guard lock(m_lock);
        return m_logons;
    }
    int basics() const
    {
        std::lock_guard lock(m_lock);
        return m_basics;
    }

private:
    void answer(const http::ServerRequest &request, http::ServerResponse &r)
    {
        std::lock_guard lock(m_lock);
        // With a code other than 200 the request is still counted but no body is written, so
        // basics() includes refused requests.
        if (request.Path == "/zqgetbasics" && basicsCode != 200) {
            ++m_basics;
            r.Code = basicsCode;
        } else if (request.Path == "/zqgetbasics") {
            ++m_basics;
            r.Body =
                "<zqAnswer FormatVersion=\"2.0\"><NumberOfProcessors>4</NumberOfProcessors><ServerVersion>" +
                version + "</ServerVersion><SingleSignOn>" + (singleSignOn ? "True" : "False") +
                "</SingleSignOn></zqAnswer>";
        } else if (request.Path == "/zqcreatesession") {
            TzqEncoding encoding = zqENC_Mega;
            const TzqUrlParams params = TzqNet::ParseUrlParams(request.Query, encoding);
            const auto value = [&params](const char *name) {
                return TzqNet::GetUrlParamValue(QString::fromLatin1(name), params, QStringLiteral("<none>"),
                                                false);
            };
            // Recorded before the answer is chosen, so held and refused log-ons appear in logons()
            // too.
            m_logons.append({value("user"), value("password"), value("autologin"), value("sessionid")});
            // With heldLogOns at 2, the first two log-ons are turned away and count it down to 0;
            // the third gets the answer that accept selects.
            if (heldLogOns > 0) {
                --heldLogOns;
                r.Headers.append({QByteArrayLiteral("Retry-After"), QByteArray::number(retryAfter)});
                r.Body = "<zqAnswer FormatVersion=\"2.0\"><Result>False</Result><Message>too many log-ons at "
                         "once; try again in " +
                         QByteArray::number(retryAfter) + " s</Message></zqAnswer>";
                return;
            }
            r.Body =
                accept
                    ? QByteArray("<zqAnswer FormatVersion=\"2.0\"><Result>True</Result>"
                                 "<SessionId>0123456789abcdef0123456789abcdef</SessionId>"
                                 "<InstanceToken>fedcba9876543210fedcba9876543210</InstanceToken></zqAnswer>")
                    : QByteArray("<zqAnswer FormatVersion=\"2.0\"><Result>False</Result>"
                                 "<Message>unknown user or wrong password</Message></zqAnswer>");
        } else {
            r.Code = 404;
        }
    }

    mutable std::mutex m_lock;
    QList<Logon> m_logons;
    int m_basics = 0;
    // Declared last, so it is constructed after the lock and the records its handler uses, and
    // destroyed before them.
    LoopbackHttpServer m_server;
};

} // namespace zq::test
