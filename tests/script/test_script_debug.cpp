// Remote debugging against a stand-in debug server of the development studio on 127.0.0.1.

#include "script/zqScripterAvu2.h"
#include "services/zqNet.h"
#include "support/LoopbackHttpServer.h"
#include "system/zqConfigTools.h"
#include "system/zqRegistry.h"

#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace zq::test;

namespace zq {

using rtl::Variant;
namespace {

const QString kApp = QStringLiteral("SOFTWARE\\talvo\\Quorvix\\Applications\\TESTAPP");

// Records every message and answers it; zqgetsessioninfos names one watch.
class StandInDebugServer
{
public:
    struct Message
    {
        QString Name;
        QUrlQuery Query;
        QByteArray Body;
    };

    explicit StandInDebugServer(int registerCode = 200)
        : m_server([this, registerCode](const http::ServerRequest &rq, http::ServerResponse &rs) {
              Message m{QString::fromLatin1(rq.Path).mid(1), QUrlQuery(QString::fromLatin1(rq.Query)),
                        rq.Body};
              if (m.Name == QLatin1String("zqregister"))
                  rs.Code = registerCode;
              if (m.Name == QLatin1String("zqgetsessioninfos")) {
                  TzqConfigTools cfg;
                  (void)cfg.AddConfigParam(QStringLiteral("Watcher"), Variant(QStringLiteral("Total")), false,
                                           false);
                  rs.Body = cfg.BuiltConfigString(QStringLiteral("zqSessionInfos"), false, true, true);
              }
              std::lock_guard lock(m_lock);
              m_messages << m;
              m_changed.notify_all();
          })
    {}

    QString url() const { return m_server.urlText("/"); }

    // Waits (at most 10 s) for the n-th message of that name; the message, or none.
    std::optional<Message> await(const QString &name, int n = 1)
    {
        std::unique_lock lock(m_lock);
        std::optional<Message> found;
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            int seen = 0;
            for (const Message &m : std::as_const(m_messages))
                if (m.Name == name && ++seen == n) {
                    found = m;
                    return true;
                }
            return false;
        });
        if (!found) {
            QStringList seen;
            for (const Message &m : std::as_const(m_messages))
                seen << m.Name + u'?' + m.Query.toString();
            ADD_FAILURE() << "no " << name.toStdString() << " #" << n
                          << " among: " << seen.join(u' ').toStdString();
        }
        return found;
    }

    QStringList names()
    {
        std::lock_guard lock(m_lock);
        QStringList out;
        for (const Message &m : std::as_const(m_messages))
            out << m.Name;
        return out;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    QList<Message> m_messages;
    LoopbackHttpServer m_server;
};

void setSwitch(bool on)
{
    ASSERT_TRUE(
        TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, kApp, QStringLiteral("Debug"), Variant(on)));
}

bool switchIsOn()
{
    return TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kApp, QStringLiteral("Debug"), Variant(false))
        .toBoolean();
}

// A command to the scripter's command server; the status code.
qint32 command(qint32 port, const QString &pathAndQuery)
{
    qint32 code = 0;
    try {
        (void)TzqIndy::HTTPGet(QStringLiteral("http://127.0.0.1:%1").arg(port) + pathAndQuery, code);
    } catch (const std::exception &) {
        // the code tells
    }
    return code;
}

// The value sent for a watch expression in a "zqsetwatcher" body; empty when it is not there.
QString watchValue(const QByteArray &body, const QString &expression)
{
    TzqConfigTools cfg;
    cfg.AllowMultiParams = true;
    QString root;
    if (!cfg.ParseConfigString(body, root, false))
        return {};
    for (const TzqConfigPart &p : std::as_const(cfg.ConfigList))
        for (const TzqAttribute &a : p.Attributes)
            if (a.Name == QLatin1String("Expression") && a.Value.toString() == expression)
                return p.Value.toString();
    return {};
}

// The studio's "/zqaddwatcher" (the expression as it stands in a query); waits (at most 10 s) until
// the scripter's engine has the watch: one expression waits to be added at a time.
bool addWatch(TzqScripter &s, qint32 port, const char *expression)
{
    const int n = s.Scripter()->WatchCount() + 1;
    if (command(port, QStringLiteral("/zqaddwatcher?SessionId=") + s.SessionId() +
                          QStringLiteral("&Expression=") + QLatin1String(expression)) != 200)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.Scripter()->WatchCount() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s.Scripter()->WatchCount() >= n;
}

const QString kScript =
    QStringLiteral("var Total, i: Integer;\nbegin\n  for i := 1 to 3 do\n    Total := Total + i;\nend.");

// Switches debugging on for the scripter's application and runs kScript on a thread of its own,
// under the stand-in studio.
std::thread startDebugged(TzqScripter &s, const StandInDebugServer &studio)
{
    setSwitch(true);
    s.SetDebugServerUrl(studio.url());
    s.SetSourceCode(kScript);
    return std::thread([&s] { (void)s.Execute(); });
}

TEST(ScriptDebugging, ASessionStepsThroughAScriptAndReadsWatches)
{
    StandInDebugServer studio;
    TzqScripter s(true);
    s.SetApplicationTag(QStringLiteral("TESTAPP"));
    EXPECT_FALSE(switchIsOn()); // a new tag is known with its switch off
    std::thread run = startDebugged(s, studio);

    const auto reg = studio.await(QStringLiteral("zqregister"));
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->Query.queryItemValue(QStringLiteral("sessionid")), s.SessionId());
    const qint32 port = reg->Query.queryItemValue(QStringLiteral("port")).toInt();
    EXPECT_GE(port, 4651);
    EXPECT_LE(port, 4660);

    const auto source = studio.await(QStringLiteral("zqsetsourcecode"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Body, kScript.toUtf8());
    const auto first = studio.await(QStringLiteral("zqsetexecutionstate"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Query.queryItemValue(QStringLiteral("line")),
              QStringLiteral("2")); // line 3, counted from 0
    EXPECT_EQ(first->Query.queryItemValue(QStringLiteral("paused")), QStringLiteral("True"));
    const auto watch = studio.await(QStringLiteral("zqsetwatcher"));
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->Body.contains("Total")) << watch->Body.constData();

    // Another session's command, or one without a session, is refused and changes nothing; an
    // unknown command is an error.
    const QString sid = QStringLiteral("?SessionId=") + s.SessionId();
    EXPECT_EQ(command(port, QStringLiteral("/zqstepoverline?SessionId=00000000000000000000000000000000")),
              403);
    EXPECT_EQ(command(port, QStringLiteral("/zqexecute")), 403);
    EXPECT_EQ(command(port, QStringLiteral("/zqbogus") + sid), 500);
    EXPECT_EQ(command(port, QStringLiteral("/zqstepoverline") + sid), 200);
    const auto second = studio.await(QStringLiteral("zqsetexecutionstate"), 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Query.queryItemValue(QStringLiteral("line")), QStringLiteral("3"));

    EXPECT_EQ(command(port, QStringLiteral("/zqaddwatcher") + sid + QStringLiteral("&Expression=i")), 200);
    ASSERT_TRUE(studio.await(QStringLiteral("zqsetexecutionstate"), 3)); // sent once the watch exists
    EXPECT_EQ(command(port, QStringLiteral("/zqstepoverline") + sid), 200);
    const auto later = studio.await(QStringLiteral("zqsetwatcher"), 3);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->Body.contains("Expression=\"i\"")) << later->Body.constData();

    // The engine evaluates expressions where the script stands; one that would change the run
    // gives its error text, and the run is as it was (Total ends as 6). A watch is added within
    // about 100 ms, one waiting expression at a time; the next statement sends the values.
    for (const char *expression : {"Total%2B100", "Inc(i)"})
        ASSERT_TRUE(addWatch(s, port, expression));
    EXPECT_EQ(command(port, QStringLiteral("/zqstepoverline") + sid), 200);
    std::optional<StandInDebugServer::Message> values;
    for (int n = 1; !values; ++n) {
        const auto m = studio.await(QStringLiteral("zqsetwatcher"), n);
        ASSERT_TRUE(m);
        if (m->Body.contains("Expression=\"Inc(i)\""))
            values = m;
    }
    const QString total = watchValue(values->Body, QStringLiteral("Total"));
    bool number = false;
    EXPECT_EQ(watchValue(values->Body, QStringLiteral("Total+100")).toInt(&number), total.toInt() + 100)
        << values->Body.constData();
    EXPECT_TRUE(number);
    const QString refused = watchValue(values->Body, QStringLiteral("Inc(i)"));
    EXPECT_FALSE(refused.isEmpty());
    refused.toInt(&number);
    EXPECT_FALSE(number) << refused.toStdString();

    EXPECT_EQ(command(port, QStringLiteral("/zqexecute") + sid), 200);
    run.join();
    ASSERT_TRUE(studio.await(QStringLiteral("zqfinishdebug")));
    EXPECT_EQ(s.Scripter()->WatchValue(QStringLiteral("Total")).toInteger(), 6);

    // Without a session the studio is told nothing, also when it adds watches: once the second
    // watch exists, whatever the first one's turn sent has arrived.
    const QStringList afterRun = studio.names();
    for (const char *expression : {"i", "Total"})
        ASSERT_TRUE(addWatch(s, port, expression));
    EXPECT_EQ(studio.names(), afterRun);

    // The next run registers again with the same session and command server.
    EXPECT_EQ(s.ServerPort(), port);
    const int states = int(studio.names().count(QStringLiteral("zqsetexecutionstate")));
    std::thread again([&s] { EXPECT_THROW(s.Execute(), scripter::EScriptError); });
    const auto reg2 = studio.await(QStringLiteral("zqregister"), 2);
    ASSERT_TRUE(reg2);
    EXPECT_EQ(reg2->Query.queryItemValue(QStringLiteral("sessionid")), s.SessionId());
    EXPECT_EQ(reg2->Query.queryItemValue(QStringLiteral("port")).toInt(), port);
    ASSERT_TRUE(studio.await(QStringLiteral("zqsetexecutionstate"), states + 1));
    EXPECT_EQ(command(port, QStringLiteral("/zqhalt") + sid), 200);
    again.join();
}

// The studio names breakpoint lines as it reads the execution lines it is sent: counted from 0.
TEST(ScriptDebugging, BreakpointsFromTheStudioCountLinesAsItsExecutionLines)
{
    StandInDebugServer studio;
    TzqScripter s(true);
    s.SetApplicationTag(QStringLiteral("TESTAPP"));
    std::thread run = startDebugged(s, studio);

    const auto reg = studio.await(QStringLiteral("zqregister"));
    ASSERT_TRUE(reg);
    const qint32 port = reg->Query.queryItemValue(QStringLiteral("port")).toInt();
    const QString sid = QStringLiteral("?SessionId=") + s.SessionId();
    const auto first = studio.await(QStringLiteral("zqsetexecutionstate"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Query.queryItemValue(QStringLiteral("line")), QStringLiteral("2"));
    ASSERT_TRUE(studio.await(QStringLiteral("zqsetwatcher")));

    // "Total := Total + i" is line 3 to the studio
    EXPECT_EQ(command(port, QStringLiteral("/zqtogglebreakpoint") + sid + QStringLiteral("&Line=3")), 200);
    EXPECT_EQ(command(port, QStringLiteral("/zqexecute") + sid), 200);
    const auto stop = studio.await(QStringLiteral("zqsetexecutionstate"), 2);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->Query.queryItemValue(QStringLiteral("line")), QStringLiteral("3"));
    EXPECT_EQ(stop->Query.queryItemValue(QStringLiteral("paused")), QStringLiteral("True"));

    // toggled again it is gone: the loop runs to its end
    EXPECT_EQ(command(port, QStringLiteral("/zqtogglebreakpoint") + sid + QStringLiteral("&Line=3")), 200);
    EXPECT_EQ(command(port, QStringLiteral("/zqexecute") + sid), 200);
    run.join();
    ASSERT_TRUE(studio.await(QStringLiteral("zqfinishdebug")));
    EXPECT_EQ(s.Scripter()->WatchValue(QStringLiteral("Total")).toInteger(), 6);
}

// A run that ended inside another unit leaves the next run's first source the unit being run.
TEST(ScriptDebugging, TheFirstSourceOfEachRunIsTheUnitBeingRun)
{
    StandInDebugServer studio;
    TzqScripter s(true);
    s.SetApplicationTag(QStringLiteral("TESTAPP"));
    s.Scripter()
        ->AddScript(scripter::Language::Pascal, QStringLiteral("Helpers"))
        .SetSourceCode(
            QStringLiteral("unit Helpers;\ninterface\nvar Hits: Integer;\nprocedure Bump;\n"
                           "implementation\nprocedure Bump;\nbegin\n  Hits := Hits + 1;\nend;\nend."));
    const QString main = QStringLiteral("uses Helpers;\nbegin\n  Bump;\nend.");
    setSwitch(true);
    s.SetDebugServerUrl(studio.url());
    s.SetSourceCode(main);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const int sources = int(studio.names().count(QStringLiteral("zqsetsourcecode")));
        const int states = int(studio.names().count(QStringLiteral("zqsetexecutionstate")));
        std::thread run([&s] { (void)s.Execute(); });
        const auto first = studio.await(QStringLiteral("zqsetsourcecode"), sources + 1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Body, main.toUtf8());
        ASSERT_TRUE(studio.await(QStringLiteral("zqsetexecutionstate"), states + 1));
        EXPECT_EQ(command(s.ServerPort(), QStringLiteral("/zqexecute?SessionId=") + s.SessionId()), 200);
        run.join();
        ASSERT_TRUE(studio.await(QStringLiteral("zqfinishdebug"), n));
    }
}

TEST(ScriptDebugging, SwitchOffUnreachableOrRemoteServersRunUndebugged)
{
    TzqScripter s(true);
    s.SetApplicationTag(QStringLiteral("TESTAPP"));
    s.SetSourceCode(QStringLiteral("function F: Integer; begin Result := 3; end;"));

    StandInDebugServer studio;
    s.SetDebugServerUrl(studio.url());
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("F")).toInteger(), 3); // switch off
    EXPECT_TRUE(studio.names().isEmpty());
    EXPECT_EQ(s.ServerPort(), 0);

    // Plain HTTP to another computer would carry the source and the session secret in the clear.
    setSwitch(true);
    s.SetDebugServerUrl(QStringLiteral("http://192.0.2.1:4650/"));
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("F")).toInteger(), 3);
    EXPECT_TRUE(switchIsOn());

    // A refused registration turns the switch off.
    StandInDebugServer refusing(503);
    s.SetDebugServerUrl(refusing.url());
    EXPECT_EQ(s.ExecuteSubroutine(QStringLiteral("F")).toInteger(), 3);
    EXPECT_FALSE(switchIsOn());
    EXPECT_EQ(refusing.names(), QStringList{QStringLiteral("zqregister")});
}

} // namespace
} // namespace zq
