/*
 * Exercises the service register kept in the configuration store, and the mail tools and class
 * factory that load their settings from the same tree. Tests write entries through the fixture's
 * helpers, call the code under test, then read back either the tree or the loaded object. The
 * helpers work on m_store, which exists only after SetUp has run without a skip. Mail tools and
 * the factory are given no store, so they need install() first, and their failure without it is
 * tested too. The suite runs once for each backend that allDbBackends() supplies.
 */
#include "ConfigStoreFixture.h"

#include "platform/rtl/CodePages.h"
#include "services/zqClassFactory.h"
#include "services/zqConsoleTools.h"
#include "services/zqMailTools.h"
#include "support/LoopbackHttpServer.h"
#include "system/zqCipherToolsAvu3.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <mutex>

namespace zq {
namespace {

using namespace zq::rtl;
using namespace zq::test;

// Ends in a slash so that a service name can be appended directly; kSSL is a complete node key and
// has none.
const QString kServices = QStringLiteral("/talvo/Software/talvo enterprise daemon/Services/");
const QString kSSL = QStringLiteral("/talvo/Software/Basics/HTTP/SSL");

// Inherits the database, the folders and the backend parameter from ConfigStoreTest and adds short
// helpers for writing and reading tree values.
class ServiceRegister : public ConfigStoreTest
{
protected:
    void SetUp() override
    {
        // A skip raised in the base SetUp only leaves that function, so it must be checked here
        // before store() is called. m_store then stays null, and googletest does not run the test
        // body.
        ConfigStoreTest::SetUp();
        if (IsSkipped())
            return;
        m_store = store();
    }

    // A service entry; ServicePath "" names the running test program.
    void service(const QString &name, const QString &path, bool active = true)
    {
        const QString exe = path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
        // A failed ASSERT in a void helper returns from the helper only. The calling test is
        // marked as failed but carries on, so later expectations may fail as a consequence.
        ASSERT_TRUE(m_store->SetConfigValue(kServices + name, QStringLiteral("ServicePath"), Variant(exe)));
        ASSERT_TRUE(m_store->SetConfigValue(kServices + name, QStringLiteral("Active"), Variant(active)));
    }
    void set(const QString &key, const char *name, const Variant &value)
    {
        // The key is the full node path without a trailing slash, and name is the value inside
        // that node.
        ASSERT_TRUE(m_store->SetConfigValue(key, QString::fromLatin1(name), value))
            << m_store->Message.toStdString();
    }
    // A missing value and a stored empty string both come back empty; use has() to tell them
    // apart.
    QString text(const QString &key, const char *name)
    {
        return TzqTypes::VarToStr(
            m_store->GetConfigValue(key, QString::fromLatin1(name), Variant(QString()), false));
    }
    // The default is true, so a false result proves that false was really stored. A true result
    // may also mean that the value is missing and needs has() beside it.
    bool flag(const QString &key, const char *name)
    {
        return TzqTypes::VarToBoolean(
            m_store->GetConfigValue(key, QString::fromLatin1(name), Variant(true), false));
    }
    bool has(const QString &key, const char *name)
    {
        return m_store->ConfigValueExists(key, QString::fromLatin1(name));
    }

    // The installation around the test's database: system folder, data link, enterprise program.
    void install()
    {
        // mkpath also creates missing parent folders and succeeds when the folder is already
        // there.
        ASSERT_TRUE(QDir().mkpath(m_sys + QStringLiteral("cfg")));
        ASSERT_TRUE(QDir().mkpath(m_sys + QStringLiteral("sys")));
        // The program file has no content: it can be found, but not run.
        m_dir.write(QStringLiteral("talvo/sys/zqenterprisesrv.exe"), "");
        // The SQLite string gets its provider put in front, so "Data Source=x" would become
        // "Provider=SQLite;Data Source=x". Other backends use m_cs unchanged.
        const QString cs = GetParam() == DbBackend::SQLite ? QStringLiteral("Provider=SQLite;") + m_cs : m_cs;
        ASSERT_TRUE(TzqTools::CreateUDLFile(m_sys + QStringLiteral("cfg/zqsyscfg.udl"), cs));
    }

    // Owned by the test and null until SetUp fills it. As a member of the derived class it is
    // destroyed before the base fixture's own members.
    std::unique_ptr<TzqConfigManager> m_store;
};

// Starts with an empty register to see the defaults, then adds entries step by step. The order
// matters, because the SSL switch set early on stays active for all later lookups.
TEST_P(ServiceRegister, AddressesComeFromTheRegisterElseFromTheDefaultPort)
{
    TzqConfigManager &s = *m_store;
    // The Yonx address ends in a slash and the enterprise address does not; the same difference
    // shows for registered addresses below.
    EXPECT_EQ(s.GetServiceUrl(zqESVC_YONX, 0, 0), u"http://localhost:4610/");
    EXPECT_EQ(s.GetServiceUrl(zqESVC_ENTERPRISE, 0, 0), u"http://localhost:4040");
    set(kSSL, "Active", Variant(true));
    // The SSL switch changes the scheme only; host and port stay as they were.
    EXPECT_EQ(s.GetServiceUrl(zqESVC_YONX, 0, 0), u"https://localhost:4610/");

    // The path has backslashes, mixed case and an upper-case ending, and the Yonx lookups below
    // must still work with it.
    service(QStringLiteral("Yonx"), QStringLiteral("C:\\talvo\\sys\\ZQYonxSrv.EXE"));
    set(kServices + QStringLiteral("Yonx/Cluster/Node 2/Instance 1"), "InstanceUrl",
        Variant(QStringLiteral("http://node2:4611")));
    set(kServices + QStringLiteral("Yonx/Cluster/Node 2/Instance 1"), "InstanceToken", Variant("T21"));
    set(kServices + QStringLiteral("Yonx/Cluster/Node 2"), "InstanceToken", Variant("NODE"));
    EXPECT_EQ(s.GetServiceUrl(zqESVC_YONX, 2, 1), u"http://node2:4611/");
    EXPECT_EQ(s.GetServiceToken(zqESVC_YONX, 2, 1), u"T21");
    // Instance -1 asks for the token of the node itself, so "NODE" is returned and not the "T21"
    // of instance 1.
    EXPECT_EQ(s.GetServiceToken(zqESVC_YONX, 2, -1), u"NODE");
    // No entry was registered for this service, which gives an empty token and no error.
    EXPECT_EQ(s.GetServiceToken(zqESVC_BRASK, 2, 1), QString());

    set(QStringLiteral("/talvo/Software/talvo enterprise daemon/Cluster/Node 1"), "InstanceUrl",
        Variant(QStringLiteral("http://ent:4040")));
    // The enterprise address is stored at the cluster node, so instance number 7 has no influence
    // on the result.
    EXPECT_EQ(s.GetServiceUrl(zqESVC_ENTERPRISE, 1, 7), u"http://ent:4040");
    const QString node3 = QStringLiteral("/talvo/Software/talvo enterprise daemon/Cluster/Node 3");
    // Asking for a missing enterprise token returns an empty string but also creates the value.
    // The checks before and after the call show this side effect, so their order must stay.
    EXPECT_FALSE(has(node3, "InstanceToken"));
    EXPECT_EQ(s.GetServiceToken(zqESVC_ENTERPRISE, 3, 0), QString());
    EXPECT_TRUE(has(node3, "InstanceToken"));
}

// Sets up three entries: one matches this process by its path, one by its port, and one by
// neither. Tokens go to the first two, the ready state to the first alone.
TEST_P(ServiceRegister, AnInstancePublishesItsTokenAndOnlyItsOwnReadyState)
{
    TzqConfigManager &s = *m_store;
    // With no service registered yet there is nothing to publish to, and the call reports false.
    EXPECT_FALSE(s.PublishReadyState(0));
    service(QStringLiteral("Own"), QString());
    // Matched through the port: root port 5000 plus instance 2 gives 5002, the port published
    // below.
    service(QStringLiteral("ByPort"), QStringLiteral("/opt/talvo/zqbrasksrv"));
    set(kServices + QStringLiteral("ByPort"), "RootPort", Variant(qint32(5000)));
    service(QStringLiteral("Other"), QStringLiteral("/opt/talvo/zqyonxsrv"));

    ASSERT_TRUE(s.PublishInstanceToken(TIdType(QByteArray("AAAA")), 2, 5002));
    const QString own = kServices + QStringLiteral("Own/Cluster/Node 0/Instance 2");
    EXPECT_EQ(text(own, "InstanceToken"), u"AAAA");
    // The handle is the process id of the publisher. The default 0 cannot be mistaken for it.
    EXPECT_EQ(
        m_store->GetConfigValue(own, QStringLiteral("InstanceHandle"), Variant(qint32(0)), false).toInteger(),
        qint32(QCoreApplication::applicationPid()));
    EXPECT_EQ(text(own, "InstancePort"), u"5002");
    // The host part depends on the machine, so only the scheme and the port at the end are
    // compared.
    EXPECT_TRUE(text(own, "InstanceUrl").startsWith(u"http://")) << text(own, "InstanceUrl").toStdString();
    EXPECT_TRUE(text(own, "InstanceUrl").endsWith(u":5002"));
    // The entry that reserves the port for this instance counts as this program's.
    EXPECT_EQ(text(kServices + QStringLiteral("ByPort/Cluster/Node 0/Instance 2"), "InstanceToken"), u"AAAA");
    // Without a port no other service's entry is taken over.
    ASSERT_TRUE(s.PublishInstanceToken(TIdType(QByteArray("BBBB")), 0, 0));
    EXPECT_EQ(text(kServices + QStringLiteral("Own/Cluster/Node 0/Instance 0"), "InstanceToken"), u"BBBB");
    // ByPort would need port 5000 for instance 0, and the call passed 0; Other has no root port at
    // all.
    for (const char *other : {"ByPort", "Other"})
        EXPECT_FALSE(
            has(kServices + QString::fromLatin1(other) + QStringLiteral("/Cluster/Node 0/Instance 0"),
                "InstanceToken"))
            << other;

    set(QStringLiteral("/talvo/Software/Basics/Common"), "ManualServiceUrlConfig", Variant(true));
    // With manual address configuration the call still succeeds but leaves the address alone.
    // Instance 4 was not used before, so no InstanceUrl from an earlier publish can be lying
    // there.
    ASSERT_TRUE(s.PublishInstanceToken(TIdType(QByteArray("CCCC")), 4, 5004));
    EXPECT_FALSE(has(kServices + QStringLiteral("Own/Cluster/Node 0/Instance 4"), "InstanceUrl"));

    ASSERT_TRUE(s.PublishReadyState(2));
    EXPECT_TRUE(
        m_store->GetConfigValue(own, QStringLiteral("InstanceReady"), Variant(false), false).toBoolean());
    // ByPort received the same token for instance 2 above, yet the ready state is not written
    // there: a matching port is enough for the token only.
    EXPECT_FALSE(has(kServices + QStringLiteral("ByPort/Cluster/Node 0/Instance 2"), "InstanceReady"));
}

// ResetReadyStates prepares the node entries of active services and clears the ready flag of each
// counted instance. CheckReadyStates then returns how many instances have a token but are not
// ready.
TEST_P(ServiceRegister, ReadyStatesAreResetAndCountedPerClusterNode)
{
    TzqConfigManager &s = *m_store;
    service(QStringLiteral("A"), QStringLiteral("/x/zqa"));
    set(kServices + QStringLiteral("A"), "Instances", Variant(qint32(3)));
    // This entry has an instance count and a token of its own, so being inactive is the only thing
    // that keeps it out of the reset and the count.
    service(QStringLiteral("Off"), QStringLiteral("/x/zqoff"), false);
    set(kServices + QStringLiteral("Off/Cluster/Node 0"), "Instances", Variant(qint32(2)));
    set(kServices + QStringLiteral("Off/Cluster/Node 0/Instance 0"), "InstanceToken", Variant("T"));

    // Ends in a blank, so that adding a single digit completes the instance key.
    const QString a0 = kServices + QStringLiteral("A/Cluster/Node 0/Instance ");
    set(a0 + u'0', "InstanceReady", Variant(true));
    set(a0 + u'0', "InstanceToken", Variant("T0"));
    set(a0 + u'1', "InstanceToken", Variant("T1"));
    set(a0 + u'3', "InstanceToken", Variant("T3")); // beyond the instance count
    // Three instances means numbers 0 to 2. Instance 0 was ready and must lose that state, while
    // instance 3 must not be touched.
    ASSERT_TRUE(s.ResetReadyStates(0));
    // The node had no count of its own and takes over the 3 from the service entry.
    EXPECT_EQ(text(kServices + QStringLiteral("A/Cluster/Node 0"), "Instances"), u"3");
    EXPECT_EQ(text(kServices + QStringLiteral("A/Cluster/Node 0"), "NodeId"), u"0");
    EXPECT_FALSE(has(kServices + QStringLiteral("Off/Cluster/Node 0"), "NodeId"));
    // flag() reads a missing value as true, so this also proves that the flag was written for
    // instance 2, which had no entry before.
    for (const QChar i : {u'0', u'1', u'2'})
        EXPECT_FALSE(flag(a0 + i, "InstanceReady")) << i.toLatin1();
    EXPECT_FALSE(has(a0 + u'3', "InstanceReady"));
    // Started (token) and not ready: 0 and 1; 2 has no token; the inactive service is ignored.
    EXPECT_EQ(s.CheckReadyStates(0), 2);
    set(a0 + u'1', "InstanceReady", Variant(true));
    // Instance 1 is ready now, which leaves instance 0 alone: 2 - 1 = 1.
    EXPECT_EQ(s.CheckReadyStates(0), 1);

    // A cluster node whose entry names node 3 numbers its instances from 1.
    const QString n5 = kServices + QStringLiteral("A/Cluster/Node 5");
    set(n5, "NodeId", Variant(qint32(3)));
    set(n5, "Instances", Variant(qint32(2)));
    set(n5 + QStringLiteral("/Instance 2"), "InstanceToken", Variant("X"));
    // Two instances counted from 1 are numbers 1 and 2, so instance 0 must get no entry.
    ASSERT_TRUE(s.ResetReadyStates(5));
    EXPECT_FALSE(has(n5 + QStringLiteral("/Instance 0"), "InstanceReady"));
    EXPECT_TRUE(has(n5 + QStringLiteral("/Instance 1"), "InstanceReady"));
    EXPECT_TRUE(has(n5 + QStringLiteral("/Instance 2"), "InstanceReady"));
    // Both instances are not ready, but only instance 2 has a token.
    EXPECT_EQ(s.CheckReadyStates(5), 1);
    set(QStringLiteral("/talvo/Software/talvo enterprise daemon/Cluster/Node 3"), "Active", Variant(false));
    // The Active switch is looked up under node 3, the stored NodeId, and not under the 5 passed
    // in. An inactive node counts no waiting instances.
    EXPECT_EQ(s.CheckReadyStates(5), 0);
}

// The objects below src are copied to the permission tree under the given name. Target objects
// without an active source are deleted, except those holding a session token.
TEST_P(ServiceRegister, PermissionObjectsAreMirroredAndStaleOnesGoUnlessInUse)
{
    TzqConfigManager &s = *m_store;
    const QString src = QStringLiteral("/talvo/Software/App/Permissions");
    const QString dst = QStringLiteral("/talvo/Permissions/Objects/App");
    set(src + QStringLiteral("/Edit"), "Roles", Variant(QStringLiteral("admin;clerk")));
    set(src + QStringLiteral("/Edit"), "SingleInstance", Variant(false));
    set(src + QStringLiteral("/View"), "Roles", Variant(QStringLiteral("all")));
    set(src + QStringLiteral("/Hidden"), "Active", Variant(false));
    set(dst + QStringLiteral("/Stale"), "Roles", Variant(QStringLiteral("x")));
    set(dst + QStringLiteral("/Held"), "SessionToken", Variant(QStringLiteral("S1")));
    set(dst + QStringLiteral("/Hidden"), "Roles", Variant(QStringLiteral("old")));

    // The first flag makes the Active switch of the source objects count. The second is the
    // SingleInstance value for objects that do not set one themselves.
    ASSERT_TRUE(s.PublishPermissionObjects(src, QStringLiteral("App"), true, true))
        << s.Message.toStdString();
    EXPECT_EQ(text(dst + QStringLiteral("/Edit"), "Roles"), u"admin;clerk");
    // The object's own false wins over the true passed to the call.
    EXPECT_FALSE(flag(dst + QStringLiteral("/Edit"), "SingleInstance"));
    // Checked separately because flag() would return true for a missing value as well.
    EXPECT_TRUE(has(dst + QStringLiteral("/View"), "SingleInstance"));
    EXPECT_TRUE(flag(dst + QStringLiteral("/View"), "SingleInstance"));
    EXPECT_FALSE(s.NodeExists(dst + QStringLiteral("/Stale"), false));
    // The source still exists but is inactive, so the older published copy is removed like a stale
    // one.
    EXPECT_FALSE(s.NodeExists(dst + QStringLiteral("/Hidden"), false));
    // Has no source object either, but its SessionToken marks it as in use.
    EXPECT_TRUE(s.NodeExists(dst + QStringLiteral("/Held"), false));

    // Without the active check the inactive object is published too.
    ASSERT_TRUE(s.PublishPermissionObjects(src, QStringLiteral("App"), false, false));
    // The source has no Roles value, yet the published object gets one.
    EXPECT_TRUE(has(dst + QStringLiteral("/Hidden"), "Roles"));
    // The value now follows the false passed to this call and replaces the true written by the
    // first one.
    EXPECT_FALSE(flag(dst + QStringLiteral("/View"), "SingleInstance"));
}

// A local server plays the enterprise service and returns a status that the test changes between
// calls: 200 is success, while 204 and 500 are failures.
TEST_P(ServiceRegister, ChangeEventRegistrationSucceedsOnlyWithOk)
{
    // The lock guards target and answer, which the request handler and the test both use. The
    // handler holds references to all three, so they are declared before the server and outlive
    // it.
    std::mutex lock;
    QByteArray target;
    qint32 answer = 200;
    test::LoopbackHttpServer service([&](const http::ServerRequest &in, http::ServerResponse &out) {
        std::lock_guard<std::mutex> guard(lock);
        target = in.Target;
        out.Code = answer;
    });
    // The calls below need a listening server; without one the reason is reported here.
    ZQ_REQUIRE_PEER(service.ok(), service.why().toStdString());
    set(QStringLiteral("/talvo/Software/talvo enterprise daemon/Cluster/Node 0"), "InstanceUrl",
        Variant(service.urlText("/ent")));
    TzqConfigManager &s = *m_store;
    ASSERT_TRUE(s.RegisterServiceToChangeEvent(QStringLiteral("Config"), QStringLiteral("TOKEN1")))
        << s.Message.toStdString();
    {
        // The block ends before the next request on purpose: the handler needs the same lock to
        // answer, and a request made while holding it would wait for ever.
        std::lock_guard<std::mutex> guard(lock);
        // The path "/ent" of the registered address is kept and the method name is added after a
        // slash.
        EXPECT_TRUE(target.startsWith("/ent/zqRegisterToChangeEvent?")) << target.constData();
        answer = 204;
    }
    // 204 is a success code in HTTP, but it does not count as a confirmed registration.
    EXPECT_FALSE(s.RegisterServiceToChangeEvent(QStringLiteral("Config"), QStringLiteral("TOKEN1")));
    {
        std::lock_guard<std::mutex> guard(lock);
        answer = 500;
    }
    EXPECT_FALSE(s.RegisterServiceToChangeEvent(QStringLiteral("Config"), QStringLiteral("TOKEN1")));
    EXPECT_FALSE(s.Message.isEmpty());
}

TEST_P(ServiceRegister, SmtpSettingsComeFromTheTree)
{
    // This object is given no store and has to find it through the installation, so the first load
    // fails although m_store is working.
    TzqMailTools mail;
    EXPECT_FALSE(mail.LoadHarnSMTPConfig());
    EXPECT_EQ(mail.Message, u"loading harn smtp config exception (talvo is not installed)");
    install();
    // An empty node gives the defaults and is made on the way.
    EXPECT_TRUE(mail.LoadHarnSMTPConfig()) << mail.Message.toStdString();
    EXPECT_EQ(mail.SenderName, u"talvo Services");
    EXPECT_EQ(mail.zqEnterpriseUrl, u"http://localhost:4040");
    EXPECT_TRUE(m_store->NodeExists(QStringLiteral("/talvo/Software/Basics/SMTP"), false));

    const QString smtp = QStringLiteral("/talvo/Software/Basics/SMTP");
    set(smtp, "Server", Variant(QStringLiteral("mail.test")));
    set(smtp, "Port", Variant(qint32(587)));
    set(smtp, "Sender", Variant(QStringLiteral("scan@x.test")));
    set(smtp, "Authentication", Variant(true));
    set(smtp, "User", Variant(QStringLiteral("u1")));
    set(smtp, "Password", Variant(AnsiToUnicode(TzqCipher::EncodeLogon("s3cret"))));
    set(smtp, "Active", Variant(false));
    set(QStringLiteral("/talvo/Software/talvo enterprise daemon/Cluster/Node 0"), "InstanceUrl",
        Variant(QStringLiteral("http://ent:4041")));
    // A fresh object, so that no value can be left over from the first load.
    TzqMailTools loaded;
    // False with an empty Message means switched off, not failed; all settings are loaded
    // nevertheless.
    EXPECT_FALSE(loaded.LoadHarnSMTPConfig()); // the stored switch is off
    EXPECT_TRUE(loaded.Message.isEmpty());
    EXPECT_EQ(loaded.SMTPServer, u"mail.test");
    EXPECT_EQ(loaded.SMTPPort, 587);
    EXPECT_EQ(loaded.Sender, u"scan@x.test");
    EXPECT_TRUE(loaded.Authentication);
    EXPECT_EQ(loaded.Username, u"u1");
    // The tree holds the encoded form, and loading returns the plain text.
    EXPECT_EQ(loaded.Password, u"s3cret");
    // Nothing was stored for this setting, so its default applies.
    EXPECT_FALSE(loaded.AllowPlainAuthentication);
    // The address registered for node 0 replaces the default seen in the first load.
    EXPECT_EQ(loaded.zqEnterpriseUrl, u"http://ent:4041");
}

// Loading throws without an installation. With one, creating the console tools fills both the
// factory's HTTP options and the tools object from the tree and the start arguments.
TEST_P(ServiceRegister, ServiceSettingsComeFromTheTreeAndAnUnreachableStoreStopsTheStart)
{
    TzqClassFactory factory;
    // No installation: the store cannot be reached, and the service must not start without it.
    EXPECT_THROW(factory.LoadHarnConfiguration(), Exception);
    // Unlike the load above, this call reports the failure by its result and does not throw.
    EXPECT_FALSE(factory.UpdateEnterpriseServiceConsoleTools(nullptr));
    install();

    const QString http = QStringLiteral("/talvo/Software/Basics/HTTP");
    set(http, "MaxConnections", Variant(qint32(40)));
    set(http, "Binding1", Variant(QStringLiteral("127.0.0.1")));
    set(http, "Binding2", Variant(QStringLiteral("::1")));
    set(kSSL, "Active", Variant(true));
    set(kSSL, "CertFile", Variant(QStringLiteral("/etc/c.pem")));
    set(kSSL, "Password", Variant(AnsiToUnicode(TzqCipher::EncodeLogon("kp"))));
    set(QStringLiteral("/talvo/Software/Basics/SysLog"), "Active", Variant(true));
    set(QStringLiteral("/talvo/Software/Basics/SysLog"), "Port", Variant(qint32(1514)));
    set(QStringLiteral("/talvo/Software/Basics/SysLog"), "Facility", Variant(qint32(17)));
    set(QStringLiteral("/talvo/Software/Basics/SNMP"), "Server", Variant(QStringLiteral("trap.test")));

    factory.ServerName = "Yonx Server";
    // Becomes the first part of the mutex name; the instance number from the start arguments
    // follows.
    factory.TechAppName = "zqyonx";
    TzqConsoleTools::SetStartArguments(
        {QStringLiteral("prog"), QStringLiteral("--instanceid=3"), QStringLiteral("--svcmode=true")});
    // Start arguments are shared static state. They must be set before the tools are created, and
    // are reset straight afterwards so that other tests do not see them.
    std::unique_ptr<TzqConsoleTools> tools = factory.CreateEnterpriseServiceConsoleTools();
    TzqConsoleTools::ResetStartArguments();
    const TzqHttpServerOptions &o = factory.HttpServerOptions;
    EXPECT_EQ(o.MaxConnections, 40);
    EXPECT_EQ(o.MaximumHeaderLineCount, 1024); // kept
    // Must stop here on a wrong size, because both elements are indexed next.
    ASSERT_EQ(o.Bindings.size(), 2);
    EXPECT_EQ(o.Bindings[0].IP, "127.0.0.1");
    // The IP version is not stored in the tree; it follows from the form of the address "::1".
    EXPECT_EQ(o.Bindings[1].IPVersion, zqIPV_IPv6);
    EXPECT_TRUE(o.SSL.Active);
    EXPECT_EQ(o.SSL.CertFile, u"/etc/c.pem");
    EXPECT_EQ(o.SSL.Password, u"kp");
    EXPECT_EQ(o.SSL.Mode, zqSSLM_Server);

    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->ServerName, u"Yonx Server");
    EXPECT_TRUE(tools->AsService);
    EXPECT_EQ(tools->InstanceId, 3);
    // No token was passed in, so only its length can be checked.
    EXPECT_EQ(tools->InstanceToken.size(), 32);
    // Made of TechAppName, a hyphen and the instance id: "zqyonx" and 3 give "zqyonx-3".
    EXPECT_EQ(tools->MutexName, u"zqyonx-3");
    EXPECT_TRUE(tools->SysLogActive);
    EXPECT_EQ(tools->SysLogPort, 1514);
    // In syslog numbering local0 is 16, so the stored 17 is local1.
    EXPECT_EQ(tools->SysLogFacility, net::SysLogFacility::Local1);
    EXPECT_EQ(tools->SNMPServer, u"trap.test");
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceRegister, allDbBackends(), dbBackendName);

} // namespace
} // namespace zq
