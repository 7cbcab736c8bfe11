/*
 * Loads a service's server, TLS, syslog and SNMP options from the configuration tree and hands the
 * last two to console tools. LoadHarnConfiguration opens a store for the length of the call, reads
 * four nodes in turn and assigns their properties to the factory's option structs.
 * UpdateEnterpriseServiceConsoleTools loads afresh before it copies.
 * CreateEnterpriseServiceConsoleTools ends in that same update and takes its names from ServerName
 * and TechAppName, so both must be set beforehand.
 */
#include "services/Logging.h"
#include "services/zqClassFactory.h"
#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "services/zqNet.h"
#include "services/zqTalvo.h"
#include "system/zqCipherToolsAvu3.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

using namespace zq::rtl;

namespace zq {

namespace {

const QString kHarnHttpPath = QStringLiteral("/talvo/Software/Basics/HTTP");

// The properties of one settings node; a store that cannot read them raises with its reason.
TProperties harnNodeProperties(TzqConfigManager &store, const QString &key)
{
    TProperties props;
    // Asks for values and does not let the node be created. With RaiseExceptions set the store can
    // throw by itself; this check covers a plain false.
    if (!store.GetNodeProperties(key, props, true, false, false))
        throw Exception(store.Message);
    return props;
}

// Typed access to one node's properties. It owns the list but only refers to the store, which must
// outlive it. A found value and the default go through the same conversion.
class HarnValues
{
public:
    HarnValues(TzqConfigManager &store, TProperties props) : m_store(store), m_props(std::move(props)) {}

    QString text(const char *name, const QString &def)
    {
        return TzqTypes::VarToStr(value(name, Variant(def)));
    }
    qint32 integer(const char *name, qint32 def) { return TzqTypes::VarToInteger(value(name, Variant(def))); }
    bool boolean(const char *name, bool def) { return TzqTypes::VarToBoolean(value(name, Variant(def))); }
    const TProperties &properties() const { return m_props; }

private:
    Variant value(const char *name, const Variant &def)
    {
        return m_store.GetPropertyValueByName(QString::fromLatin1(name), def, m_props, false);
    }

    TzqConfigManager &m_store;
    TProperties m_props;
};

} // namespace

void TzqClassFactory::LoadHarnConfiguration()
{
    TzqConfigManager store(false, QString(), QStringLiteral("zq_configuration"));
    store.CacheEnabled = true;
    // The constructor reports a failed connection only through Message, so IsConnected has to be
    // asked before the first read.
    store.RaiseExceptions = true;
    // A service that started without its settings would run without the TLS, syslog and SNMP
    // it was configured for, and nobody would notice.
    if (!store.IsConnected())
        throw Exception(QStringLiteral("configuration store not reachable (") + store.Message + u')');

    HarnValues http(store, harnNodeProperties(store, kHarnHttpPath));
    TzqHttpServerOptions &o = HttpServerOptions;
    // The current value serves as the default, so a missing property changes nothing:
    // TerminateWaitTime stays at 5000 unless the tree sets it. The casts are there because the
    // reader is signed.
    o.SessionTimeOut = quint32(http.integer("SessionTimeOut", qint32(o.SessionTimeOut)));
    o.TerminateWaitTime = quint32(http.integer("TerminateWaitTime", qint32(o.TerminateWaitTime)));
    o.MaximumHeaderLineCount = http.integer("MaximumHeaderLineCount", o.MaximumHeaderLineCount);
    o.MaxConnections = http.integer("MaxConnections", o.MaxConnections);
    // Emptied first, or a second load would append the same bindings again.
    o.Bindings.clear();
    for (const TProperty &p : http.properties()) {
        // The prefix is compared case-sensitively. Binding1 and Binding2, for example, give two
        // entries, each with the IP version derived from its address.
        if (!p.Name.startsWith(QLatin1String("Binding")))
            continue;
        const QByteArray ip = UnicodeToAnsi(TzqTypes::VarToStr(p.Value));
        o.Bindings.append({ip, TzqIndy::GetIPVersion(ip)});
    }

    HarnValues ssl(store, harnNodeProperties(store, kHarnHttpPath + QStringLiteral("/SSL")));
    TzqSSLOptions &s = o.SSL;
    s.Active = ssl.boolean("Active", s.Active);
    // Unlike Active, the fields from here on fall back to fixed values, so a property removed from
    // the tree is reset by the next load and not kept.
    s.CertFile = ssl.text("CertFile", QString());
    s.KeyFile = ssl.text("KeyFile", QString());
    s.RootCertFile = ssl.text("RootCertFile", QString());
    s.CipherList = ssl.text("CipherList", QString());
    s.VerifyDirs = ssl.text("VerifyDirs", QString());
    s.VerifyDepth = ssl.integer("VerifyDepth", 1);
    s.Password = AnsiToUnicode(TzqCipher::DecodeLogon(UnicodeToAnsi(ssl.text("Password", QString()))));
    s.Method = TzqIndy::GetSSLMethod(ssl.text("Method", QStringLiteral("TLSv1_2")));
    s.SSLVersions = TzqIndy::GetSSLVersions(ssl.text("SSLVersions", QStringLiteral("[TLSv1_2]")));
    // The fallback is Server here, while the struct starts with Both.
    s.Mode = TzqIndy::GetSSLMode(ssl.text("Mode", QStringLiteral("Server")));
    s.VerifyMode = TzqIndy::GetSSLVerifyMode(ssl.text("VerifyMode", QString()));

    // Missing syslog and SNMP nodes keep the current options; a store that fails here raises
    // like the one above, for the same reason.
    HarnValues sys(store, harnNodeProperties(store, QStringLiteral("/talvo/Software/Basics/SysLog")));
    TzqSysLogClientOptions &l = SysLogClientOptions;
    l.Active = sys.boolean("Active", l.Active);
    l.Server = sys.text("Server", l.Server);
    l.Port = sys.integer("Port", l.Port);
    l.ReceiveTimeOut = quint32(sys.integer("ReceiveTimeOut", qint32(l.ReceiveTimeOut)));
    l.Facility = sys.integer("Facility", l.Facility);
    l.LogLevel = sys.integer("LogLevel", l.LogLevel);

    // The last of the four nodes: a raise here comes after the server, TLS and syslog options have
    // been replaced.
    HarnValues snmp(store, harnNodeProperties(store, QStringLiteral("/talvo/Software/Basics/SNMP")));
    TzqSNMPClientOptions &n = SNMPClientOptions;
    n.Active = snmp.boolean("Active", n.Active);
    n.Server = snmp.text("Server", n.Server);
    n.Port = snmp.integer("Port", n.Port);
}

bool TzqClassFactory::UpdateEnterpriseServiceConsoleTools(TzqConsoleTools *ConsoleTools)
{
    // Leaves before the load, so without console tools the options stay as they were.
    if (!ConsoleTools)
        return false;
    LoadHarnConfiguration();
    const TzqSysLogClientOptions &l = SysLogClientOptions;
    ConsoleTools->SysLogActive = l.Active;
    ConsoleTools->SysLogServer = l.Server;
    ConsoleTools->SysLogPort = quint16(l.Port);
    ConsoleTools->SysLogFacility = net::SysLogFacility(l.Facility);
    ConsoleTools->SysLogLevel = l.LogLevel;
    ConsoleTools->SysLogTimeOut = qint32(l.ReceiveTimeOut);
    ConsoleTools->SNMPActive = SNMPClientOptions.Active;
    ConsoleTools->SNMPServer = SNMPClientOptions.Server;
    ConsoleTools->SNMPPort = quint16(SNMPClientOptions.Port);
    return true;
}

std::unique_ptr<TzqConsoleTools> TzqClassFactory::CreateEnterpriseServiceConsoleTools()
{
    auto tools = std::make_unique<TzqConsoleTools>(false);
    tools->ServerName = AnsiToUnicode(ServerName);
    tools->ServerTechName = AnsiToUnicode(TechAppName);
    tools->AsService = TzqTypes::VarToBoolean(
        TzqConsoleTools::GetStartParamEx(QStringLiteral("svcmode"), Variant(false), "--", varNull));
    tools->InstanceId = TzqTypes::VarToInteger(
        TzqConsoleTools::GetStartParamEx(QStringLiteral("instanceid"), Variant(qint32(0)), "--", varNull));
    // The default is an argument and so evaluated on every call: a new id is made even when the
    // parameter is given.
    tools->InstanceToken = UnicodeToAnsi(TzqTypes::VarToStr(TzqConsoleTools::GetStartParam(
        QStringLiteral("instancetoken"), Variant(TzqStrings::CreateId().toString()))));
    // A technical name of srv with instance 2 gives srv-2. Mutex and log file share this name, so
    // instances of one program need different ids to be told apart.
    const QString instance = tools->ServerTechName + u'-' + IntToStr(tools->InstanceId);
    tools->MutexName = instance;
    tools->SetLogFile(TzqTalvo::GetLogPath() + instance);
    tools->LogToFile = true;
    // The result can be ignored because tools is not null. If the load raises, the tools are
    // destroyed and the exception reaches the caller.
    UpdateEnterpriseServiceConsoleTools(tools.get());
    // The console parts only work on a terminal; a service without one runs on.
    if (!TzqConsoleTools::RegisterConsoleSettings())
        qCDebug(lcServices) << "console settings not registered";
    tools->SetConsoleTitle();
    TzqConsoleTools::ClsConsole();
    return tools;
}

} // namespace zq
