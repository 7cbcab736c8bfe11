/*
 * Keeps network settings in plain option structs and turns them into configured HTTP clients, HTTP
 * servers and syslog senders. The constructor fills the client options from the registry; server
 * and syslog options hold their struct defaults until LoadHarnConfiguration or the owner changes
 * them. The Create methods are const and copy the options into what they make, so a later change
 * reaches only objects made after it. The shared factory is handed out const, which rules out
 * reloading it.
 */
#include "services/zqClassFactory.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Variant.h"
#include "services/Logging.h"
#include "services/zqNet.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqRegistry.h"

#include <limits>

using namespace zq::rtl;
using namespace zq::registry;

namespace zq {

namespace {

const QString kHttpKey = QStringLiteral("SOFTWARE\\talvo\\System\\HTTP\\");

Variant httpValue(const QString &name, const Variant &def)
{
    return TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, kHttpKey, name, def);
}

qint32 httpIntValue(const QString &name, qint32 def)
{
    return httpValue(name, Variant(def)).toInteger();
}

bool httpBoolValue(const QString &name, bool def)
{
    return httpValue(name, Variant(def)).toBoolean();
}

QString httpTextValue(const QString &name)
{
    return VarToStr(httpValue(name, Variant(QString())));
}

// The values marked as 8-bit text are read as such and widened.
QString httpAnsiValue(const QString &name)
{
    // The byte-array default stands for 8-bit text, but the value found may be of another kind, so
    // its type decides the conversion.
    const Variant v = httpValue(name, Variant(QByteArray()));
    return VarType(v) == varString ? AnsiToUnicode(v.toByteArray()) : VarToStr(v);
}

// Serves clients only; CreateHttpServer copies its TLS fields itself. The password leaves as
// UTF-8, the cipher list as Latin-1.
http::TlsSettings tlsSettingsOf(const TzqSSLOptions &ssl)
{
    http::TlsSettings tls;
    tls.VerifyPeer = ssl.VerifyPeer;
    tls.CaFile = ssl.RootCertFile;
    tls.CaPath = ssl.VerifyDirs;
    tls.CertFile = ssl.CertFile;
    tls.KeyFile = ssl.KeyFile;
    tls.KeyPassword = ssl.Password.toUtf8();
    tls.CipherList = ssl.CipherList.toLatin1();
    tls.VerifyDepth = ssl.VerifyDepth;
    // Whatever method and versions name, nothing older than TLS 1.2 is offered.
    tls.MinVersion = http::TlsVersion::Tls1_2;
    return tls;
}

} // namespace

// HandleRedirects is not read here and stays false, so RedirectMaximum matters only in a factory
// whose owner switches redirects on.
TzqClassFactory::TzqClassFactory()
{
    TzqHttpClientOptions &c = HttpClientOptions;
    // The fallbacks from here on repeat the initialisers of TzqHttpClientOptions, so a changed
    // default has to be changed in both places.
    c.MaxAuthRetries = httpIntValue(QStringLiteral("MaxAuthRetries"), 1);
    c.RedirectMaximum = httpIntValue(QStringLiteral("RedirectMaximum"), 2);
    c.AllowCookies = httpBoolValue(QStringLiteral("AllowCookies"), false);
    c.ReadTimeout = httpIntValue(QStringLiteral("ReadTimeout"), 300000);
    c.ConnectTimeout = httpIntValue(QStringLiteral("ConnectTimeout"), 5000);
    c.BoundIP = httpAnsiValue(QStringLiteral("BoundIP"));
    c.BoundPort = httpIntValue(QStringLiteral("BoundPort"), 0);
    c.BoundPortMin = httpIntValue(QStringLiteral("BoundPortMin"), 0);
    c.BoundPortMax = httpIntValue(QStringLiteral("BoundPortMax"), 0);
    c.SSL.Active = httpBoolValue(QStringLiteral("UseSSL"), false);
    c.SSL.CertFile = httpTextValue(QStringLiteral("CertFile"));
    c.SSL.KeyFile = httpTextValue(QStringLiteral("KeyFile"));
    c.SSL.RootCertFile = httpTextValue(QStringLiteral("RootCertFile"));
    c.SSL.CipherList = httpAnsiValue(QStringLiteral("CipherList"));
    c.SSL.VerifyDepth = httpIntValue(QStringLiteral("VerifyDepth"), 1);
    c.SSL.VerifyDirs = httpAnsiValue(QStringLiteral("VerifyDirs"));
    // The stored form is encoded. DecodeLogon is given 8-bit text, so the value is narrowed for it
    // and the result widened again.
    c.SSL.Password =
        AnsiToUnicode(TzqCipher::DecodeLogon(UnicodeToAnsi(httpTextValue(QStringLiteral("Password")))));
    c.SSL.Method = TzqIndy::GetSSLMethod(VarToStr(httpValue(QStringLiteral("Method"), Variant("TLSv1_2"))));
    // This is a set and its text form has brackets, where Method above is a single bare name.
    c.SSL.SSLVersions =
        TzqIndy::GetSSLVersions(VarToStr(httpValue(QStringLiteral("SSLVersions"), Variant("[TLSv1_2]"))));
    c.SSL.Mode = TzqIndy::GetSSLMode(VarToStr(httpValue(QStringLiteral("Mode"), Variant("Both"))));
    c.SSL.VerifyMode = TzqIndy::GetSSLVerifyMode(httpTextValue(QStringLiteral("VerifyMode")));
    // Only an explicit False turns the check of the server's certificate off.
    c.SSL.VerifyPeer = httpBoolValue(QStringLiteral("VerifyPeer"), true);
    // Logged once for each factory made, not for each client.
    if (!c.SSL.VerifyPeer)
        qCWarning(lcServices) << "HTTP clients do not verify TLS peers (registry value VerifyPeer)";
    c.AllowCredentialsOverHttp = httpBoolValue(QStringLiteral("AllowCredentialsOverHttp"), false);
}

TzqClassFactory::~TzqClassFactory() = default;

std::unique_ptr<http::Client> TzqClassFactory::CreateHttpClient(const QString &ServerUrl) const
{
    Q_UNUSED(ServerUrl) // TLS settings only come into play for https, so every client gets them
    const TzqHttpClientOptions &c = HttpClientOptions;
    // Starts from the service profile, so whatever is not assigned below keeps that profile's
    // value.
    http::ClientProfile p = http::ClientProfile::serviceEngine();
    p.ConnectTimeoutMs = c.ConnectTimeout;
    p.ReadTimeoutMs = c.ReadTimeout;
    p.FollowRedirects = c.HandleRedirects;
    p.MaxRedirects = c.RedirectMaximum;
    p.Cookies = c.AllowCookies;
    p.LocalInterface = c.BoundIP.toLatin1();
    // A range needs a positive lower end and an upper end not below it. Both ends count: 5000 to
    // 5009 gives 10 ports. Otherwise, as with the defaults of 0, BoundPort is used.
    if (c.BoundPortMin > 0 && c.BoundPortMax >= c.BoundPortMin) {
        p.LocalPort = c.BoundPortMin;
        p.LocalPortRange = c.BoundPortMax - c.BoundPortMin + 1;
    } else {
        p.LocalPort = c.BoundPort;
    }
    p.Tls = tlsSettingsOf(c.SSL);
    p.MaxAuthRetries = c.MaxAuthRetries;
    p.AllowCredentialsOverPlainHttp = c.AllowCredentialsOverHttp;
    return std::make_unique<http::Client>(std::move(p));
}

std::unique_ptr<http::Server> TzqClassFactory::CreateHttpServer(qint32 Port, bool Activate) const
{
    const TzqHttpServerOptions &o = HttpServerOptions;
    http::ServerSettings s;
    s.ServerName = ServerName;
    s.Port = Port;
    for (const TzqSocketBinding &b : o.Bindings)
        s.Bindings.append({b.IP, b.IPVersion == zqIPV_IPv6});
    s.MaxConnections = o.MaxConnections;
    s.MaxHeaderLines = o.MaximumHeaderLineCount;
    s.TerminateWaitMs = o.TerminateWaitTime;
    s.AutoStartSession = true;
    s.SessionTimeoutMs = o.SessionTimeOut;
    // While Active is false, no certificate, key or cipher setting is passed on, whatever the
    // options hold.
    if (o.SSL.Active) {
        s.Tls = true;
        s.CertFile = o.SSL.CertFile;
        s.KeyFile = o.SSL.KeyFile;
        s.KeyPassword = o.SSL.Password.toUtf8();
        s.CipherList = o.SSL.CipherList.toLatin1(); // empty keeps the library's default
        s.VerifyDepth = o.SSL.VerifyDepth;
        // Client certificates are asked for only when the verify mode names the peer.
        if (o.SSL.VerifyMode.contains(zqSSLVM_Peer)) {
            s.CaFile = o.SSL.RootCertFile;
            s.CaPath = o.SSL.VerifyDirs;
        }
    }
    auto server = std::make_unique<http::Server>(std::move(s));
    // A failed start is only logged and the server is still returned, so a caller that needs it
    // listening has to check.
    if (Activate && !server->setActive(true))
        qCWarning(lcServices) << "HTTP server on port" << Port << "could not be started";
    return server;
}

std::unique_ptr<net::SysLogSender> TzqClassFactory::CreateSysLogClient() const
{
    const TzqSysLogClientOptions &o = SysLogClientOptions;
    auto client = std::make_unique<net::SysLogSender>();
    client->setHost(o.Server);
    // Tested before the cast, because quint16 would fold 65536 to 0. A port out of range does not
    // stop the creation.
    if (o.Port < 1 || o.Port > 65535)
        qCWarning(lcServices) << "syslog port" << o.Port << "is no port; the client keeps" << client->port();
    else
        client->setPort(quint16(o.Port));
    // The option is an unsigned 32-bit number and the sender is given an int, so values above
    // 2147483647 are capped instead of turning negative.
    client->setReceiveTimeout(int(qMin<quint32>(o.ReceiveTimeOut, quint32(std::numeric_limits<int>::max()))));
    return client;
}

const TzqClassFactory &GlobalClassFactory()
{
    // Built by the first caller, while concurrent first calls wait for it. Should the constructor
    // throw, the next call tries again.
    static const TzqClassFactory factory;
    return factory;
}

} // namespace zq
