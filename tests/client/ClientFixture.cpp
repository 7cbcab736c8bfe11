/*
 * Gives each client test its own data folder, start arguments and program folder, and undoes these
 * process-wide settings afterwards. A test calls serve first; cores made after that get the
 * server's address, and their logon is answered by a callback on the scripted window host that
 * opens a real session.
 */
#include "ClientFixture.h"

#include "services/zqConsoleTools.h"
#include "ui/zqTranslation.h"

#include <QtCore/QDir>

namespace zq::dovra::test {

void ClientTest::SetUp()
{
    QueueServerTest::SetUp();
    m_savedXdgDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.file(QStringLiteral("data"))));
    TzqConsoleTools::SetStartArguments({QStringLiteral("zqdovra")});
    // The program's folder of the test: nothing beside the test program in the build tree is read.
    QDir().mkpath(m_dir.file(QStringLiteral("program")));
    TzqTranslationTools::SetProgramFolder(m_dir.file(QStringLiteral("program")));
}

void ClientTest::TearDown()
{
    TzqTranslationTools::SetProgramFolder({});
    TzqConsoleTools::ResetStartArguments();
    // qgetenv gives an empty array for an unset variable, so an empty saved value means removing
    // the variable again.
    if (m_savedXdgDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_savedXdgDataHome);
    m_server.reset();
    QueueServerTest::TearDown();
}

std::unique_ptr<ScriptedCore> ClientTest::makeCore()
{
    auto core = std::make_unique<ScriptedCore>();
    core->WindowHost = &m_host;
    // The address is copied once, into the core and its client alike. A core made before serve
    // keeps its default address.
    if (m_server)
        core->YonxServerURL = core->YonxClient->ServerURL = m_server->url();
    return core;
}

void ClientTest::setStartArguments(const QStringList &args)
{
    TzqConsoleTools::SetStartArguments(QStringList{QStringLiteral("zqdovra")} + args);
}

QString ClientTest::dataRoot() const
{
    return m_dir.file(QStringLiteral("data")) + QStringLiteral("/talvo/YONX/");
}

void ClientTest::serve(const QString &aliceRights)
{
    // With a configuration already prepared, aliceRights is ignored, so a test can change settings
    // between prepare and serve.
    if (!m_cfg)
        prepare(zq::test::DbBackend::SQLite, aliceRights);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
        return;
    m_server = QueueServerTest::startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
}

void ClientTest::logOnAs(const QString &user, const QString &password)
{
    // User and password are captured by value, but m_server is read only when the callback runs,
    // so the server must be up by the login, not yet here. A refused session leaves result
    // untouched.
    m_host.logOn = [this, user, password](const TzqLogonRequest &, TzqLogonResult &result) {
        TzqYonxClientTools c(m_server->url());
        c.UserName = user;
        c.Password = password;
        if (!c.CreateSession())
            return false;
        result.SessionId = c.SessionId;
        result.InstanceToken = c.YonxInstanceToken;
        result.ServerUrl = m_server->url();
        result.UserName = user;
        result.Password = password;
        return true;
    };
}

std::unique_ptr<ScriptedCore> ClientTest::loggedOnCore(const QString &user, const QString &password)
{
    // The callback must be in place before Login asks for it. A failed step marks the test failed,
    // yet the core is still returned.
    logOnAs(user, password);
    auto core = makeCore();
    EXPECT_TRUE(core->Login());
    EXPECT_TRUE(core->Initialize());
    return core;
}

} // namespace zq::dovra::test
