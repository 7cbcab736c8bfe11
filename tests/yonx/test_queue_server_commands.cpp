// The local queue server's command table: a command registers only with a check for every
// reference it can read, so a forgotten check stops the server's start instead of opening a hole.
#include "QueueServerFixture.h"

#include "platform/rtl/Exceptions.h"
#include "queueserver/QueueServer_p.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxManager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace zq {
namespace {

using namespace qserver;
namespace wire = yonx::protocol;
using P = TzqYonxPermissions;

// Builds a command for one case. The defaults make a plain GET with a session, no body and no
// right, so each case states only what it is about. All cases share the name GetTack and an empty
// handler, because the table is only asked to add and find the command and never to run it.
Command commandWith(QList<ParamRule> params, Body body = Body::None, const char *verb = "GET",
                    bool session = true, RightCheck needs = noRight())
{
    return Command{wire::command::GetTack,
                   QByteArray(verb),
                   session,
                   std::move(params),
                   body,
                   std::move(needs),
                   [](Request &, http::ServerResponse &) {}};
}

// Each row but those with an empty why breaks one rule, and add has to refuse it by raising an
// exception with a text that names the rule. A checked reference needs a session, a reference
// inside an application needs a parameter that names the application, and a body needs a declared
// kind.
TEST(QueueServerCommands, ACommandWithAnUncheckedReferenceDoesNotRegister)
{
    // Compare the row with TackId alone, which is refused because nothing names the application,
    // with the last row: there queue is declared as Ref::Application, so the same
    // TackOfApplication check can work and the command registers. Its state parameter shows that
    // Ref::Text is fine for a parameter that is no reference.
    struct Case
    {
        const char *what;
        Command command;
        const char *why; // empty: registers
    } cases[] = {
        {"a tack id as free text", commandWith({{wire::param::Id, Ref::Text}}), "parameter id has no check"},
        {"an application as free text", commandWith({{wire::param::Queue, Ref::Text}}),
         "parameter queue has no check"},
        {"a blob id as free text", commandWith({{wire::param::BlobId, Ref::Text}}),
         "parameter blobid has no check"},
        {"a scheme as free text", commandWith({{wire::param::Scheme, Ref::Text}}),
         "parameter scheme has no check"},
        {"a tack of an application no parameter names",
         commandWith({{wire::param::TackId, Ref::TackOfApplication}}), "a check needs the application"},
        {"a checked reference without a session",
         commandWith({{wire::param::Queue, Ref::Application}}, Body::None, "GET", false),
         "checked without a session"},
        {"a body without a declared kind", commandWith({}, Body::None, "PUT"),
         "declares what its body carries"},
        {"a body read by a GET", commandWith({}, Body::TackList, "GET"), "a GET reads no body"},
        {"a new document without its application", commandWith({}, Body::NewDocument, "PUT"),
         "a check needs the application"},
        {"a right without a session",
         commandWith({}, Body::None, "GET", false, anyRight({&P::Bindings_Save})),
         "a right is checked without a session"},
        {"a fixed right and a rule",
         commandWith({}, Body::None, "GET", true,
                     RightCheck{{&P::Bindings_Save}, [](Request &) { return QList<RightChoice>{}; }, false}),
         "a fixed choice or a rule before the body, not both"},
        {"a fixed right before the body and a rule after it",
         commandWith({}, Body::Document, "PUT", true,
                     anyRightThenBy({&P::Bindings_Save}, [](Request &) { return QList<RightChoice>{}; })),
         ""},
        {"the right of an upload after its bytes",
         commandWith({}, Body::BlobBytes, "PUT", true,
                     rightsBy([](Request &) { return QList<RightChoice>{}; }, true)),
         "checked after its bytes"},
        {"every reference checked",
         commandWith({{wire::param::Queue, Ref::Application},
                      {wire::param::TackId, Ref::TackOfApplication},
                      {wire::param::State, Ref::Text}}),
         ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // A new table for each row, since all rows use the same command name and an earlier entry
        // would be found by the lookup below.
        CommandTable table;
        // raised gives the text of the exception, or an empty string if add went through.
        const QString why = test::raised([&] { table.add(k.command); });
        if (*k.why == 0) {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
            EXPECT_NE(table.find(QString(wire::command::GetTack)), nullptr);
        } else {
            EXPECT_TRUE(why.contains(QString::fromLatin1(k.why))) << why.toStdString();
            // A refused command must leave no entry behind, or it could still be served.
            EXPECT_EQ(table.find(QString(wire::command::GetTack)), nullptr);
        }
    }
}

// The server needs nothing of the source tree: its tables come from its libraries.
class QueueServerCopy : public test::QueueServerTest
{
};

TEST_F(QueueServerCopy, ACopyOfTheProgramRunsAwayFromTheSourceTree)
{
    // Only the program itself is copied, so anything else it wanted from its own folder would be
    // missing.
    const QString copy = m_dir.file(QStringLiteral("bin/zq_queueserver"));
    QDir().mkpath(m_dir.file(QStringLiteral("bin")));
    ASSERT_TRUE(QFile::copy(test::queueServerProgram(), copy));
    const QString cs =
        QStringLiteral("Provider=SQLite;Data Source=") + m_dir.file(QStringLiteral("copy.sqlite"));
    QByteArray out;
    // Creates the account that logs on below, before the server starts. The password is fed in as
    // a line of input, not as an argument.
    ASSERT_EQ(test::runQueueServer(
                  {QStringLiteral("--database"), cs, QStringLiteral("--add-user"), QStringLiteral("carol")},
                  "secret-c\n", &out, copy, m_dir.file(QStringLiteral("bin"))),
              0)
        << out.constData();
    test::QueueServerProcess server(cs, {}, copy);
    ASSERT_TRUE(server.ok()) << server.why().toStdString();
    TzqYonxClientTools c(server.url());
    c.UserName = QStringLiteral("carol");
    c.Password = QStringLiteral("secret-c");
    // A log-on needs the database tables as well as the account, so it shows more than that the
    // process started.
    EXPECT_TRUE(c.CreateSession()) << c.Message.toStdString();
}

// The store's tables and statements exist for SQLite and MariaDB: a connection to any other
// database is refused at start, by the server and by the store itself, with the databases it
// works on, instead of lists that fail and page counts that are never filled later.
class QueueServerDatabases : public test::QueueServerTest
{
};

TEST_F(QueueServerDatabases, AnotherDatabaseIsRefusedAtStartNamingTheSupportedOnes)
{
    const QStringList others{QStringLiteral("Provider=SQLOLEDB;Data Source=127.0.0.1;Initial Catalog=zq"),
                             QStringLiteral("Provider=MSDASQL;Data Source=zq-dsn"),
                             QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=zq-ora")};
    for (const QString &cs : others) {
        SCOPED_TRACE(cs.toStdString());
        QByteArray out;
        // The refusal is asked for twice: once from the program, which must end with an exit code
        // other than 0 and print both supported names, and once from TzqYonxManager, which must
        // raise in its constructor.
        EXPECT_NE(test::runQueueServer({QStringLiteral("--database"), cs}, {}, &out), 0);
        EXPECT_TRUE(out.contains("SQLite") && out.contains("MariaDB")) << out.constData();
        try {
            TzqYonxManager store(cs);
            // Reached only when the constructor did not raise, which the catch block alone would
            // let pass unnoticed.
            ADD_FAILURE() << "the store took the connection";
        } catch (const rtl::Exception &e) {
            EXPECT_TRUE(e.Message.contains(QStringLiteral("SQLite")) &&
                        e.Message.contains(QStringLiteral("MariaDB")))
                << e.Message.toStdString();
        }
    }
}

// What a client asks of an application's set-up that the server has not got is answered with
// the store's words, which tell the administrator where to look.
class QueueServerAnswers : public test::QueueServerTest
{
};

TEST_F(QueueServerAnswers, AMissingSetUpIsAnsweredWithTheStoresWords)
{
    prepare(test::DbBackend::SQLite, QStringLiteral("all"));
    // A fatal assertion or a skip inside prepare ends only prepare, so the test has to look for it
    // and leave by itself.
    if (HasFatalFailure() || IsSkipped())
        return;
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto c = loggedOn();
    ASSERT_TRUE(c);
    const QString session = QStringLiteral("sessionid=") + c->SessionId.toString();
    namespace cmd = wire::command;
    // text is compared with the whole body, not searched in it. The last row asks for the same
    // missing application as the first two but through GetStackList, and so lacks the hint about
    // the configuration.
    const struct
    {
        QLatin1StringView command;
        QString query;
        QByteArray text;
    } cases[] = {
        {cmd::GetAppProperties, QStringLiteral("&application=/YONX/DOVRA/Nope"),
         "application /YONX/DOVRA/Nope not found - please check your configuration!"},
        {cmd::GetAppInfos, QStringLiteral("&application=/YONX/DOVRA/Nope"),
         "application /YONX/DOVRA/Nope not found - please check your configuration!"},
        {cmd::GetFieldScheme, QStringLiteral("&scheme=/Nope"),
         "field scheme /Nope not found - please check your configuration!"},
        {cmd::GetEngineConfig, QStringLiteral("&engine=/Recognition/Nope&osplatform=Win32"),
         "engine /Recognition/Nope not found - please check your configuration!"},
        {cmd::GetEngine, QStringLiteral("&engine=/Recognition/Nope&osplatform=Win32"),
         "engine /Recognition/Nope not found - please check your configuration!"},
        // Other commands keep their own words.
        {cmd::GetStackList, QStringLiteral("&queue=/YONX/DOVRA/Nope"),
         "application /YONX/DOVRA/Nope not found"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.command.data());
        // session comes first without a separator, and every query brings its own leading
        // ampersand.
        const test::ServerAnswer a = send(k.command, session + k.query);
        EXPECT_EQ(a.Code, 404);
        EXPECT_EQ(a.Body, k.text);
    }
}

} // namespace
} // namespace zq
