#pragma once

// The settings of the product line's network components and the factory that makes configured
// HTTP clients and servers from them. One process-wide factory serves every request of the
// system (GlobalClassFactory); components that need settings of their own make their own.

#include "platform/http/HttpClient.h"
#include "platform/http/HttpServer.h"
#include "platform/net/SysLog.h"
#include "platform/rtl/EnumSet.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace zq {

class TzqConsoleTools;

enum TzqSSLVersion {
    zqSSLV_SSLv2,
    zqSSLV_SSLv23,
    zqSSLV_SSLv3,
    zqSSLV_TLSv1,
    zqSSLV_TLSv1_1,
    zqSSLV_TLSv1_2
};
using TzqSSLVersions = rtl::EnumSet<TzqSSLVersion>;

enum TzqSSLMode { zqSSLM_Unassigned, zqSSLM_Client, zqSSLM_Server, zqSSLM_Both };

enum TzqSSLVerifyModeItem { zqSSLVM_Peer, zqSSLVM_FailIfNoPeerCert, zqSSLVM_ClientOnce };
using TzqSSLVerifyMode = rtl::EnumSet<TzqSSLVerifyModeItem>;

enum TzqIPVersion { zqIPV_IPv4, zqIPV_IPv6 };

// The method and versions only say which protocol versions a peer may pick; versions below
// TLS 1.2 are never offered whatever they name.
struct TzqSSLOptions
{
    bool Active = false;
    QString CertFile;
    QString CipherList;
    QString KeyFile;
    TzqSSLVersion Method = zqSSLV_TLSv1_2;
    TzqSSLVersions SSLVersions{zqSSLV_TLSv1_2};
    TzqSSLMode Mode = zqSSLM_Both;
    QString RootCertFile;
    qint32 VerifyDepth = 1;
    QString VerifyDirs;
    TzqSSLVerifyMode VerifyMode;
    QString Password; // the key file's password, decoded
    // Clients check the server's certificate and host name unless this is set to False.
    bool VerifyPeer = true;
};

struct TzqSocketBinding
{
    QByteArray IP;
    TzqIPVersion IPVersion = zqIPV_IPv4;
};
using TzqSocketBindings = QList<TzqSocketBinding>;

struct TzqHttpServerOptions
{
    quint32 SessionTimeOut = 0;
    quint32 TerminateWaitTime = 5000;
    qint32 MaximumHeaderLineCount = 1024;
    qint32 MaxConnections = 0;
    TzqSocketBindings Bindings;
    TzqSSLOptions SSL;
};

struct TzqHttpClientOptions
{
    qint32 MaxAuthRetries = 1;
    qint32 RedirectMaximum = 2;
    bool HandleRedirects = false;
    bool AllowCookies = false;
    qint32 ReadTimeout = 300000;  // milliseconds
    qint32 ConnectTimeout = 5000; // milliseconds
    QString BoundIP;
    qint32 BoundPort = 0;
    qint32 BoundPortMin = 0;
    qint32 BoundPortMax = 0;
    TzqSSLOptions SSL;
    // Authorization and user names in URLs travel over plain http only when this is set.
    bool AllowCredentialsOverHttp = false;
};

struct TzqSysLogClientOptions
{
    bool Active = false;
    QString Server = QStringLiteral("localhost");
    qint32 Port = 514;
    quint32 ReceiveTimeOut = 2000;
    qint32 Facility = 16; // local use 0
    qint32 LogLevel = 2;
};

struct TzqSNMPClientOptions
{
    bool Active = false;
    QString Server = QStringLiteral("localhost");
    qint32 Port = 162;
};

class TzqClassFactory
{
public:
    // Defaults, then the client options from HKLM "SOFTWARE\talvo\System\HTTP\".
    TzqClassFactory();
    virtual ~TzqClassFactory();

    // A new client for requests to ServerUrl, owned by the caller.
    std::unique_ptr<http::Client> CreateHttpClient(const QString &ServerUrl) const;
    // A new server on Port, owned by the caller; listening when Activate is set and the
    // bindings could be made.
    std::unique_ptr<http::Server> CreateHttpServer(qint32 Port, bool Activate) const;
    // A new syslog client for the configured server and port, owned by the caller and not yet
    // connected; facility and level are the sender's to apply.
    std::unique_ptr<net::SysLogSender> CreateSysLogClient() const;

    // The server, TLS-server, syslog and SNMP options of a service program from the
    // configuration tree. A settings store that cannot be reached or read raises: a service
    // must not start without the TLS, syslog and SNMP settings it was given.
    void LoadHarnConfiguration();
    // Console tools of a service program (owned by the caller), named after ServerName and
    // TechAppName, with instance id and token from the start parameters, a log file per
    // instance and the syslog and SNMP settings of the tree. Raises as LoadHarnConfiguration.
    std::unique_ptr<TzqConsoleTools> CreateEnterpriseServiceConsoleTools();
    // Loads the configuration and hands its syslog and SNMP settings to ConsoleTools; False
    // without console tools.
    bool UpdateEnterpriseServiceConsoleTools(TzqConsoleTools *ConsoleTools);

    QString Message;
    QByteArray Version = "2.0.0";
    bool Silent = false;
    QByteArray ServerName;
    QByteArray TechAppName;
    TzqHttpServerOptions HttpServerOptions;
    TzqHttpClientOptions HttpClientOptions;
    TzqSysLogClientOptions SysLogClientOptions;
    TzqSNMPClientOptions SNMPClientOptions;
};

// The process-wide factory: made from the registry on first use (program start-up calls it
// before any thread makes requests) and only read afterwards.
const TzqClassFactory &GlobalClassFactory();

} // namespace zq
