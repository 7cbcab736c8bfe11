// The queue server's shares among users: what one user, or a few, hold of the server leaves the
// others served.

#include "QueueServerFixture.h"

#include "platform/db/Database.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpHeaders.h"
#include "support/RawHttp.h"
#include "yonx/zqYonxClientTools.h"
#include "yonx/zqYonxProtocol.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zq {
namespace {

using test::DbBackend;
namespace wire = yonx::protocol;

class QueueServerShares : public test::QueueServerTest
{
protected:
    void addUser(const QString &user, const QString &password)
    {
        QByteArray out;
        ASSERT_EQ(test::runQueueServer({QStringLiteral("--database"), m_cs, QStringLiteral("--add-user"),
                                        user, QStringLiteral("--password-rounds"),
                                        QString::number(test::kTestPasswordRounds)},
                                       password.toUtf8() + '\n', &out),
                  0)
            << out.constData();
    }
};

// An upload waiting for its document whose body the test sends later: its head goes at once, and
// the server's leave to send the body shows that the upload holds a body reader.
class SharesHeldUpload
{
public:
    SharesHeldUpload(qint32 port, const QString &sessionId) : m_raw(port)
    {
        const QByteArray command(wire::command::BlobUpload.data(), wire::command::BlobUpload.size());
        EXPECT_TRUE(m_raw.send("PUT /" + command + "?extension=.txt&sessionid=" + sessionId.toLatin1() +
                               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\n"
                               "Content-Length: 1000\r\n\r\n"));
    }
    // The server's first word: its leave to send the body, or its answer.
    QByteArray firstWord()
    {
        QByteArray got;
        for (int round = 0; round < 600 && got.isEmpty(); ++round)
            got = m_raw.receiveAll(100);
        return got;
    }
    void drip() { (void)m_raw.send("y"); }

private:
    test::RawConnection m_raw;
};

// A request on its own thread, answered some time later.
class SharesPending
{
public:
    explicit SharesPending(std::function<test::ServerAnswer()> request)
        : m_thread([this, request = std::move(request)] {
              test::ServerAnswer got = request();
              std::lock_guard lock(m_lock);
              m_answer = std::move(got);
              m_done = true;
          })
    {}
    bool answered()
    {
        std::lock_guard lock(m_lock);
        return m_done;
    }
    // Once it came.
    test::ServerAnswer answer()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_answer;
    }

private:
    std::mutex m_lock;
    test::ServerAnswer m_answer;
    bool m_done = false;
    std::jthread m_thread; // last: it runs on the members above
};

// A log-on sent from a loopback address of the test's choice.
test::ServerAnswer sharesLogOn(const test::QueueServerProcess &server, const QByteArray &from,
                               const QString &user, const QString &password)
{
    http::Request request;
    request.Url = server.url().toLatin1() +
                  QByteArray(wire::command::CreateSession.data(), wire::command::CreateSession.size()) +
                  "?user=" + QUrl::toPercentEncoding(user) + "&password=" + QUrl::toPercentEncoding(password);
    http::ClientProfile profile = http::ClientProfile::serviceEngine();
    profile.LocalInterface = from;
    const http::Response r = http::Client(profile).perform(request);
    return {r.Code, r.Body, r.RawHeaders};
}

// Guesses whose log-ons are held (by the hold a failed guess set) hold no worker: each is told at
// once when to try again, and a request with a session, and another user's log-on, are served.
TEST_F(QueueServerShares, WaitingLogOnsLeaveWorkersToSessionsAndOtherUsers)
{
    prepare(DbBackend::SQLite, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    addUser(QStringLiteral("carol"), QStringLiteral("secret-c"));
    m_server =
        startServer({QStringLiteral("--workers"), QStringLiteral("8"), QStringLiteral("--logon-delay"),
                     QStringLiteral("60000"), QStringLiteral("--logon-delay-max"), QStringLiteral("60000")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));

    // A first guess fails: the user is held off every address it never logged on from.
    const test::ServerAnswer first =
        sharesLogOn(*m_server, "127.0.3.1", QStringLiteral("alice"), QStringLiteral("guess"));
    ASSERT_TRUE(first.Body.contains("invalid user name")) << first.Body.constData();
    constexpr int kAddresses = 4, kEach = 4;
    std::vector<std::unique_ptr<SharesPending>> guesses;
    for (int a = 0; a < kAddresses; ++a)
        for (int i = 0; i < kEach; ++i)
            guesses.push_back(
                std::make_unique<SharesPending>([&, from = "127.0.3." + QByteArray::number(a + 1)] {
                    return sharesLogOn(*m_server, from, QStringLiteral("alice"), QStringLiteral("guess"));
                }));
    // Every one is answered, told when the hold ends, while the hold of a minute lasts.
    const auto answered = [&] {
        int n = 0;
        for (const auto &guess : guesses)
            n += guess->answered() ? 1 : 0;
        return n;
    };
    for (int round = 0; round < 600 && answered() < kAddresses * kEach; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(answered(), kAddresses * kEach);

    EXPECT_NO_THROW(bob->GetBasics());
    const test::ServerAnswer carol =
        sharesLogOn(*m_server, "127.0.0.1", QStringLiteral("carol"), QStringLiteral("secret-c"));
    EXPECT_TRUE(carol.Body.contains("<Result>true</Result>")) << carol.Body.constData();
    for (const auto &guess : guesses) {
        const test::ServerAnswer got = guess->answer();
        EXPECT_TRUE(got.Body.contains("try again in") && !got.Body.contains("try again in 1 s"))
            << got.Body.constData();
        EXPECT_GT(http::headerValue(got.RawHeaders, "Retry-After").trimmed().toInt(), 1);
    }
}

// A flood of wrong guesses from several addresses, sent together before any failed, for a user and
// for names no account has, holds no worker; a request with a session is served, and the user's
// right password from another address gets in while the guesses go on: the client waits the time
// it is told and tries again, and held addresses come back in turn.
TEST_F(QueueServerShares, AFloodOfGuessesHoldsNoWorkerAndTheRightPasswordGetsIn)
{
    prepare(DbBackend::SQLite, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    addUser(QStringLiteral("carol"), QStringLiteral("secret-c"));
    const auto holding = [&](const char *ms) {
        m_server =
            startServer({QStringLiteral("--workers"), QStringLiteral("4"), QStringLiteral("--logon-delay"),
                         QLatin1String(ms), QStringLiteral("--logon-delay-max"), QLatin1String(ms)});
        return m_server->ok();
    };
    // Holds of a minute: guesses that waited them out on the workers would not all be answered.
    ASSERT_TRUE(holding("60000")) << m_server->why().toStdString();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));

    constexpr int kAddresses = 4, kEach = 8;
    const auto from = [](int a) { return "127.0.5." + QByteArray::number(a + 1); };
    std::vector<std::unique_ptr<SharesPending>> wave;
    for (int a = 0; a < kAddresses; ++a)
        for (int i = 0; i < kEach; ++i)
            wave.push_back(std::make_unique<SharesPending>(
                [&, address = from(a),
                 name = i % 2 == 0 ? QStringLiteral("carol") : QStringLiteral("nobody-%1-%2").arg(a).arg(i)] {
                    return sharesLogOn(*m_server, address, name, QStringLiteral("guess"));
                }));
    const auto answered = [&] {
        return std::count_if(wave.cbegin(), wave.cend(), [](const auto &guess) { return guess->answered(); });
    };
    for (int round = 0; round < 600 && answered() < kAddresses * kEach; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(answered(), kAddresses * kEach);
    for (const auto &guess : wave)
        EXPECT_TRUE(guess->answer().Body.contains("<Result>false</Result>"))
            << guess->answer().Body.constData();
    EXPECT_NO_THROW(bob->GetBasics());
    wave.clear();

    // With shorter holds the guessers go on, each as fast as it is answered.
    ASSERT_TRUE(holding("3000")) << m_server->why().toStdString();
    bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    std::atomic<int> refused{0};
    std::vector<std::jthread> guessers;
    for (int a = 0; a < kAddresses; ++a)
        guessers.emplace_back([&, address = from(a)](const std::stop_token &stop) {
            while (!stop.stop_requested())
                if (sharesLogOn(*m_server, address, QStringLiteral("carol"), QStringLiteral("guess"))
                        .Body.contains("invalid user name"))
                    ++refused;
        });
    for (int round = 0; round < 600 && refused.load() == 0; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(refused.load(), 0);
    TzqYonxClientTools carol(m_server->url());
    carol.UserName = QStringLiteral("carol");
    carol.Password = QStringLiteral("secret-c");
    std::atomic<int> waits{0};
    carol.LogOnWaitProc = [&](qint32 seconds) {
        EXPECT_GT(seconds, 0);
        ++waits;
    };
    const bool in = carol.CreateSession();
    guessers.clear();
    EXPECT_TRUE(in) << carol.Message.toStdString();
    EXPECT_GT(waits.load(), 0);
    EXPECT_NO_THROW(bob->GetBasics());
}

// Users who read bodies leave readers to users who read none: four users whose uploads trickle in,
// each up to a quarter of the readers, still leave a fifth user's upload served.
TEST_F(QueueServerShares, UsersReadingBodiesLeaveReadersToOthers)
{
    prepare(DbBackend::SQLite, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    const QStringList others{QStringLiteral("carol"), QStringLiteral("dave"), QStringLiteral("erin")};
    for (const QString &user : others)
        addUser(user, QStringLiteral("secret-") + user);
    // Sixteen workers: twelve body readers, three of them a user's share.
    m_server = startServer({QStringLiteral("--workers"), QStringLiteral("16"),
                            QStringLiteral("--min-body-rate"), QStringLiteral("0")});
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    std::vector<std::unique_ptr<TzqYonxClientTools>> tricklers;
    tricklers.push_back(loggedOn());
    tricklers.push_back(loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b")));
    for (const QString &user : others.mid(0, 2))
        tricklers.push_back(loggedOn(user, QStringLiteral("secret-") + user));
    auto erin = loggedOn(QStringLiteral("erin"), QStringLiteral("secret-erin"));

    std::mutex heldLock;
    std::vector<std::unique_ptr<SharesHeldUpload>> held;
    // A byte now and then into each held upload, well within the read time-out.
    const std::jthread drip([&](const std::stop_token &stop) {
        while (!stop.stop_requested()) {
            {
                std::lock_guard lock(heldLock);
                for (const auto &upload : held)
                    upload->drip();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    int reading = 0;
    for (const auto &c : tricklers)
        for (int i = 0; i < 3; ++i) {
            auto upload = std::make_unique<SharesHeldUpload>(m_server->port(), c->SessionId.toString());
            const QByteArray word = upload->firstWord();
            if (word.startsWith("HTTP/1.1 100")) {
                ++reading;
                std::lock_guard lock(heldLock);
                held.push_back(std::move(upload));
            } else {
                EXPECT_TRUE(word.startsWith("HTTP/1.1 503")) << word.constData();
            }
        }
    EXPECT_LT(reading, 12);
    const test::ServerAnswer staged =
        send(wire::command::BlobUpload,
             QStringLiteral("extension=.txt&sessionid=") + erin->SessionId.toString(), "PUT", "page");
    EXPECT_EQ(staged.Code, 201) << staged.Body.constData();
}

// A user's change of his scan profiles that waits (here for a row the database holds for another
// transaction) keeps only that user's changes waiting: another user reads and stores his own
// profiles meanwhile.
TEST_F(QueueServerShares, AUsersWaitingProfileChangeHoldsNoOtherUsersProfiles)
{
    prepare(DbBackend::MariaDB, QStringLiteral("all"));
    if (HasFatalFailure() || IsSkipped())
        return;
    m_server = startServer();
    ASSERT_TRUE(m_server->ok()) << m_server->why().toStdString();
    setRights(QStringLiteral("bob"), QStringLiteral("all"));
    auto alice = loggedOn();
    auto bob = loggedOn(QStringLiteral("bob"), QStringLiteral("secret-b"));
    const auto query = [](const TzqYonxClientTools &c, const char *profile) {
        return QStringLiteral("sessionid=%1&host=ws1&profile=%2")
            .arg(c.SessionId.toString(), QLatin1StringView(profile));
    };
    const auto store = [&](const TzqYonxClientTools &c, const char *profile, const QByteArray &content) {
        return send(wire::command::SetScanProfile, query(c, profile), "PUT", content).Code;
    };
    ASSERT_EQ(store(*alice, "p1", "alice-held"), 201);
    ASSERT_EQ(store(*bob, "p1", "bob-own"), 201);

    const QString row = scalar(
        QStringLiteral("SELECT ID FROM zq_configuration WHERE KEYNAME = 'XML' AND KEYVALUE = 'alice-held'"));
    ASSERT_FALSE(row.isEmpty());
    db::Connection holder(m_cs);
    holder.Open();
    holder.BeginTrans();
    holder.Execute(QStringLiteral("SELECT ID FROM zq_configuration WHERE ID = '") + row +
                   QStringLiteral("' FOR UPDATE"));
    SharesPending aliceStore(
        [&] { return send(wire::command::SetScanProfile, query(*alice, "p1"), "PUT", "alice-new"); });
    // Until the database holds her store waiting.
    for (int round = 0; round < 600; ++round) {
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = "
                                  "'LOCK WAIT'")) != u"0")
            break;
        ASSERT_FALSE(aliceStore.answered()) << aliceStore.answer().Body.constData();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const test::ServerAnswer list =
        send(wire::command::GetScanProfiles,
             QStringLiteral("sessionid=") + bob->SessionId.toString() + QStringLiteral("&host=ws1"));
    EXPECT_EQ(list.Code, 200);
    const test::ServerAnswer own = send(wire::command::GetScanProfile, query(*bob, "p1"));
    EXPECT_EQ(own.Code, 200);
    EXPECT_EQ(own.Body, "bob-own");
    EXPECT_EQ(store(*bob, "p2", "bob-more"), 201);
    EXPECT_FALSE(aliceStore.answered());
    holder.RollbackTrans();
    EXPECT_EQ(aliceStore.answer().Code, 201);
}

} // namespace
} // namespace zq
