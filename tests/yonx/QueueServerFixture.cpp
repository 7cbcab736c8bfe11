/*
 * Prepares a database with users and work queues, runs the queue server on it as a child process
 * and talks to it through clients or raw HTTP requests. A test calls prepare first, since
 * startServer uses the connection string it leaves in m_cs, and then keeps a server in m_server,
 * which client and send use. The configuration tree, the staging folder and the registry lie in
 * the test's own surroundings. Some helpers bypass the server and open their own connection to the
 * same database.
 */
#include "QueueServerFixture.h"

#include "platform/db/Database.h"
#include "platform/http/HttpClient.h"
#include "queue/zqQueueManager.h"
#include "support/ChildProcess.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <iostream>

namespace zq::test {

QString queueServerProgram()
{
    return QStringLiteral(ZQ_QUEUESERVER_PROGRAM);
}

namespace {

// The tests' users get the fewest PBKDF2 rounds a server writes: a hash of the default count costs
// seconds in a sanitizer build, at every added user and every log-on. A test that names its own
// count keeps it.
QStringList withTestRounds(const QStringList &args)
{
    if (args.contains(QStringLiteral("--password-rounds")))
        return args;
    return args + QStringList{QStringLiteral("--password-rounds"), QString::number(kTestPasswordRounds)};
}

} // namespace

QueueServerProcess::QueueServerProcess(const QString &connectionString, const QStringList &extraArgs,
                                       const QString &program)
    : m_log(std::make_unique<QTemporaryFile>()), m_process(std::make_unique<QProcess>())
{
    // A QTemporaryFile has a name only once it is open, and the process needs that name for its
    // error output below.
    if (!m_log->open()) {
        m_why = QStringLiteral("no file for the queue server's log: ") + m_log->errorString();
        return;
    }
    m_process->setProgram(program.isEmpty() ? queueServerProgram() : program);
    // A program given by the caller runs in its own folder; the one from the build inherits the
    // tests' working directory.
    if (!program.isEmpty())
        m_process->setWorkingDirectory(QFileInfo(program).absolutePath());
    m_process->setArguments(
        withTestRounds(QStringList{QStringLiteral("--database"), connectionString} + extraArgs));
    // The channels stay apart because standard output is searched for the port, while standard
    // error goes to the log file.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(m_log->fileName());
    ::zq::test::EndWithTheTest(*m_process);
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_why = QStringLiteral("queue server did not start: ") + m_process->errorString();
        return;
    }
    QByteArray out;
    static const QRegularExpression listening(QStringLiteral("listening on [^\\s]+:(\\d+)"));
    // Output may still be buffered after the process has ended, so the loop goes on until that is
    // read as well. The text is gathered in one buffer, so a line begun in an earlier read can
    // still match.
    while (m_process->state() == QProcess::Running || m_process->bytesAvailable() > 0) {
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromLatin1(out));
        if (m.hasMatch()) {
            m_port = m.captured(1).toInt();
            return;
        }
        if (m_process->state() != QProcess::Running && m_process->bytesAvailable() == 0)
            break;
    }
    // Reached only when the process ended without announcing a port. m_port stays 0, so ok() is
    // false and why() carries the log.
    m_why = QStringLiteral("queue server ended: ") + logText();
}

QString QueueServerProcess::logText() const
{
    // Opens the file a second time by name, which leaves the handle in m_log alone and works while
    // the server is still writing. The result is empty when the file cannot be opened.
    QFile f(m_log->fileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

QueueServerProcess::~QueueServerProcess()
{
    // A server still running is first asked to end and is killed only after ten seconds without
    // success.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }
    // Comes after the process has ended, so its last lines are included. A server that never
    // announced a port prints nothing here, as its log is already in why(); otherwise at most the
    // last 16384 characters are shown.
    if (m_port > 0 && ::testing::Test::HasFailure())
        std::cerr << "queue server on port " << m_port << " logged:\n"
                  << logText().right(16 * 1024).toStdString() << std::endl;
}

void QueueServerProcess::kill()
{
    // The port is kept, so url() still gives the address of the dead server.
    m_process->kill();
    m_process->waitForFinished(10000);
}

bool QueueServerProcess::stop()
{
    m_process->terminate();
    // Allows two minutes for work in progress. On false the process may still be running, and the
    // destructor then ends it.
    if (!m_process->waitForFinished(120000))
        return false;
    return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

QString QueueServerProcess::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

// Returns -1 both for a run of more than a minute and for a crash; after a timeout the output is
// left untouched. Error messages arrive in the same output, since the channels are merged.
int runQueueServer(const QStringList &args, const QByteArray &input, QByteArray *output,
                   const QString &program, const QString &workingDirectory)
{
    QProcess p;
    p.setProgram(program.isEmpty() ? queueServerProgram() : program);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.setArguments(withTestRounds(args));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    p.write(input);
    // Closing the channel gives a program that reads its input to the end the end it waits for.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void QueueServerTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Has to precede the registry write below, so that the value lands in the test's own folder.
    // Processes started later inherit the variable.
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.file(QStringLiteral("hives"))));
    const QString sys = m_dir.file(QStringLiteral("talvo")) + u'/';
    QDir().mkpath(sys);
    TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\"),
                          QStringLiteral("Path"), rtl::Variant(sys));
}

void QueueServerTest::TearDown()
{
    // The configuration manager goes first, while the test's folder and its database still exist.
    m_cfg.reset();
    ::zq::test::UseCaseHives();
}

void QueueServerTest::prepare(DbBackend backend, const QString &aliceRights)
{
    // The database is named after the test, without the parameter suffix: "Upload/1" gives
    // "qs_upload". The cut at 40 characters bounds the length of the name.
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                             .section(u'/', 0, 0)
                             .left(40)
                             .toLower();
    QString missing;
    m_cs = freshDatabase(backend, m_dir, QStringLiteral("qs_") + name, missing);
    ZQ_REQUIRE_PEER(!m_cs.isEmpty(), missing.toStdString());
    QByteArray out;
    // The password goes in through standard input as one line, not as an argument. The users are
    // added before m_cfg is opened and before a server runs.
    ASSERT_EQ(runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                              QStringLiteral("alice"), QStringLiteral("--rights"), aliceRights,
                              QStringLiteral("--applications"), QStringLiteral("*")},
                             "secret-a\n", &out),
              0)
        << out.constData();
    ASSERT_EQ(runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                              QStringLiteral("bob"), QStringLiteral("--applications"),
                              QStringLiteral("/OKREL/Shared")},
                             "secret-b\n", &out),
              0)
        << out.constData();
    m_cfg = std::make_unique<TzqConfigManager>(false, m_cs, QStringLiteral("zq_configuration"));
    m_cfg->CacheCheckTime = 0;
    // Places the blobs inside the test's folder; stagedFolderOf relies on this path when it
    // searches blobs/upload.
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Basics"),
                          QStringLiteral("BlobPath"),
                          rtl::Variant(m_dir.file(QStringLiteral("blobs")) + u'/'));
    addQueue(QStringLiteral("DOVRA/Invoices"), kInvoicesQueueId);
    addQueue(QStringLiteral("DOVRA/Orders"), kOrdersQueueId);
    addQueue(QStringLiteral("OKREL/Shared"), kSharedQueueId);
}

std::unique_ptr<QueueServerProcess> QueueServerTest::startServer(const QStringList &extraArgs)
{
    return std::make_unique<QueueServerProcess>(m_cs, extraArgs);
}

std::unique_ptr<TzqYonxClientTools> QueueServerTest::client(const QString &user, const QString &password,
                                                            const QueueServerProcess *server) const
{
    // Without a given server m_server is dereferenced, so the test must have set it. Only the
    // log-on data is filled in here; the session begins with CreateSession.
    auto c = std::make_unique<TzqYonxClientTools>((server ? *server : *m_server).url());
    c->UserName = user;
    c->Password = password;
    return c;
}

std::unique_ptr<TzqYonxClientTools> QueueServerTest::loggedOn(const QString &user, const QString &password,
                                                              const QueueServerProcess *server) const
{
    auto c = client(user, password, server);
    // A refused log-on fails the test but still returns the client, whose Message holds the
    // reason.
    EXPECT_TRUE(c->CreateSession()) << c->Message.toStdString();
    return c;
}

void QueueServerTest::addQueue(const QString &path, const QString &id)
{
    // The path becomes part of the node: "DOVRA/Invoices" lies below Queues, with "DOVRA/Invoices
    // queue" as its description.
    const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/") + path;
    m_cfg->SetConfigValue(node, QStringLiteral("Id"), rtl::Variant(id));
    m_cfg->SetConfigValue(node, QStringLiteral("Active"), rtl::Variant(true));
    m_cfg->SetConfigValue(node, QStringLiteral("Description"), rtl::Variant(path + QStringLiteral(" queue")));
}

void QueueServerTest::setRights(const QString &user, const QString &rights)
{
    ASSERT_TRUE(m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo yonx daemon/Users/") + user,
                                      QStringLiteral("Rights"), rtl::Variant(rights)));
}

void QueueServerTest::trainInto(const QString &queue, const QString &project, const QString &projectId)
{
    const QString node = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/") + queue;
    m_cfg->SetConfigValue(node, QStringLiteral("TrainingAvailable"), rtl::Variant(true));
    // The queue refers to the project by path, with a leading slash, while the id is stored at the
    // project's own node. Both must be written for the reference to lead to an id.
    m_cfg->SetConfigValue(node, QStringLiteral("TrainingFelgarProject"), rtl::Variant(u'/' + project));
    m_cfg->SetConfigValue(QStringLiteral("/talvo/Software/talvo Felgar/Projects/") + project,
                          QStringLiteral("Id"), rtl::Variant(projectId));
}

ServerAnswer QueueServerTest::send(QLatin1StringView command, const QString &query, const QByteArray &method,
                                   const QByteArray &body, const QList<QByteArray> &headers) const
{
    http::Request request;
    request.Method = method;
    // url() ends in a slash, so the command comes without one. The query is appended as given, and
    // the caller has to encode special characters.
    request.Url =
        m_server->url().toLatin1() + QByteArray(command.data(), command.size()) + '?' + query.toLatin1();
    request.Headers = headers;
    // Only a GET with an empty body is sent without one; a POST with nothing in it still counts as
    // having a body.
    request.HasBody = method != "GET" || !body.isEmpty();
    request.Body = body;
    const http::Response r = http::Client(http::ClientProfile::serviceEngine()).perform(request);
    return {r.Code, r.Body, r.RawHeaders};
}

void QueueServerTest::execute(const QString &sql)
{
    db::Connection c(m_cs);
    c.Open();
    c.Execute(sql);
}

void QueueServerTest::createQueueTables()
{
    db::Connection c(m_cs);
    c.Open();
    TzqQueueManager::CreateTables(c);
}

QString QueueServerTest::stagedFolderOf(const QString &sessionId) const
{
    // Searches all levels and returns the first folder whose name equals the session id exactly.
    for (QDirIterator it(m_dir.file(QStringLiteral("blobs/upload")), QDir::Dirs | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        if (QFileInfo(it.next()).fileName() == sessionId)
            return it.filePath();
    return QString();
}

QString QueueServerTest::scalar(const QString &sql)
{
    db::Connection c(m_cs);
    db::DataSet q(&c);
    q.SetCommandText(sql);
    q.Open();
    // Only the first field of the first row counts, and a query without rows gives an empty
    // string.
    return q.Eof() ? QString() : q.Fields(0).AsString();
}

} // namespace zq::test
