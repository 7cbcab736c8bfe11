// The workstation's start and end: help switch, single instance, the server address, the log-on,
// the minimum server version, the start-up message and the orderly end.
#include "MainFixture.h"
#include "RequestWaitPeers.h"

#include "client/zqDovraHelper.h"
#include "main/MainProgram.h"
#include "main/zqMainPrompter.h"
#include "platform/os/NamedMutex.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"
#include "ui/LoginUnit.h"
#include "ui/SimpleInputUnit.h"
#include "ui/zqTranslation.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>

namespace zq::dovra::test {
namespace {

// Both the machine and the user branch use this key: the server address is read from either, and
// the session id is kept under the user's.
const QString kDovra = QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");
const QString kSystem = QStringLiteral("SOFTWARE\\talvo\\System\\");

// The start arguments, the registry values and the named mutex lie outside the TzqMainUnit object.
// A test that starts the program more than once in its body therefore has to decide what the next
// start finds: a mutex name still held, boxes already recorded, or an address still stored.
class StartupTest : public MainTest
{
protected:
    // Returns void because the ASSERT inside needs it. A failed write leaves only this helper: the
    // test is marked as failed, but its body runs on unless it asks HasFatalFailure().
    void set(registry::HKEY root, const QString &key, const QString &name, const QString &value)
    {
        // Values go in as text, so the developer switch is the string "1" and not a number.
        ASSERT_TRUE(TzqRegistry::SetValue(root, key, name, rtl::Variant(value)));
    }
};

TEST_F(StartupTest, HelpSwitchShowsOnlyTheUsageAndEnds)
{
    setStartArguments({QStringLiteral("--?")});
    TzqMainUnit unit(&m_host);
    // False tells the caller not to go on to the main window. It is no sign of an error by itself:
    // here it comes with an information box, after a cancelled log-on with no box.
    EXPECT_FALSE(unit.Initialization());
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_EQ(m_host.boxes[0].Icon, TzqMessageIcon::Information);
    // The program name is taken from the running executable, so the expected text fits the test
    // binary as well. The rule under the title is 53 hyphens followed by ">>".
    EXPECT_EQ(
        m_host.boxes[0].Text.toStdString(),
        (QStringLiteral("TALVO DOVRA CLIENT\r\n") + QString(53, u'-') + QStringLiteral(">>\r\n") +
         QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
         QStringLiteral("\r\n\r\n  --serverurl=\thttp url to yonx server\r\n"
                        "  --application=\tname or id of application\r\n  --user=\t\tlogin username\r\n"
                        "  --password=\tlogin password\r\n  --startscreen=\tDASHBOARD,SELECTAPPLICATION"))
            .toStdString());
    EXPECT_TRUE(m_host.requests.isEmpty());
    EXPECT_EQ(unit.Core(), nullptr);
    // Showing the help leaves no instance name behind, so it cannot keep a later start from
    // running.
    EXPECT_FALSE(os::NamedMutexExists(TzqMainUnit::MutexName));
}

// The libraries start before anything else: placeholders insert the system's own names.
TEST_F(StartupTest, StartsTheLibrariesFirst)
{
    // Takes away a provider that an earlier start in this process may have set. Without this the
    // test could pass on that leftover, even if this start installed nothing.
    SetSystemNameProvider({});
    // The help switch gives the shortest start: it needs no server and returns false, yet the
    // placeholders have to work afterwards.
    setStartArguments({QStringLiteral("--?")});
    TzqMainUnit unit(&m_host);
    EXPECT_FALSE(unit.Initialization());
    // The expected names are asked from the system at run time, so the test holds for whichever
    // user and computer run it. The space between the two placeholders must survive the
    // replacement.
    EXPECT_EQ(TzqStrings::CheckDefaultPlaceHolders(QStringLiteral("%userprincipal %hostdnsfullqualified"),
                                                   QString(), QString()),
              TzqTools::GetUserNameEx(8) + u' ' + TzqTools::GetComputerNameEx(3));
}

TEST_F(StartupTest, SecondInstanceEndsSilentlyUnlessInDeveloperMode)
{
    serve();
    // A failure or skip inside serve() ends only serve(). The test has to return by itself before
    // it uses m_server.
    if (HasFatalFailure() || IsSkipped())
        return;
    // The log-on is prepared before the first start too, so the empty request list below shows
    // that this start never asked for one.
    logOnAs(QStringLiteral("alice"), QStringLiteral("secret-a"));
    setStartArguments({QStringLiteral("--ServerUrl=") + m_server->url()});
    ASSERT_TRUE(os::CreateNamedMutex(TzqMainUnit::MutexName)); // the first instance
    {
        // The block destroys this unit before the developer's start begins. The mutex stays held,
        // so the registry value is what differs between the two starts.
        TzqMainUnit second(&m_host);
        EXPECT_FALSE(second.Initialization());
        EXPECT_TRUE(m_host.boxes.isEmpty());
        EXPECT_TRUE(m_host.requests.isEmpty());
    }
    set(registry::HKEY_LOCAL_MACHINE, kSystem, QStringLiteral("Development"), QStringLiteral("1"));
    TzqMainUnit developer(&m_host);
    EXPECT_TRUE(developer.Initialization());
    // At least one box is required because the next lines index the first. Further boxes are not
    // ruled out; the warning just has to come first.
    ASSERT_FALSE(m_host.boxes.isEmpty());
    EXPECT_EQ(m_host.boxes[0].Icon, TzqMessageIcon::Warning);
    EXPECT_EQ(m_host.boxes[0].Text, TzqMainUnit::DevModeText());
    // The comparison with DevModeText() would accept whatever wording that function returns; this
    // line pins part of the sentence itself.
    EXPECT_TRUE(m_host.boxes[0].Text.contains(u"Please note that development mode is active."));
}

TEST_F(StartupTest, ServerAddressFromMachineThenUserThenStartParameter)
{
    struct Case
    {
        // A null pointer means that the source is not set at all.
        const char *machine, *user, *parameter, *expected;
    };
    // Each of the first three rows adds one source and expects the newest to win: machine, then
    // user over machine, then parameter over both. With no source the address is empty, not an
    // error.
    const Case cases[] = {
        {"http://machine/", nullptr, nullptr, "http://machine/"},
        {"http://machine/", "http://user/", nullptr, "http://user/"},
        {"http://machine/", "http://user/", "http://param/", "http://param/"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        (void)TzqRegistry::DeleteKey(registry::HKEY_LOCAL_MACHINE, kDovra);
        (void)TzqRegistry::DeleteKey(registry::HKEY_CURRENT_USER, kDovra);
        if (c.machine)
            set(registry::HKEY_LOCAL_MACHINE, kDovra, QStringLiteral("ServerUrl"),
                QString::fromLatin1(c.machine));
        if (c.user)
            set(registry::HKEY_CURRENT_USER, kDovra, QStringLiteral("ServerUrl"),
                QString::fromLatin1(c.user));
        // An empty list replaces the arguments of the row before, so a parameter does not carry
        // over.
        setStartArguments(c.parameter
                              ? QStringList{QStringLiteral("--ServerUrl=") + QString::fromLatin1(c.parameter)}
                              : QStringList{});
        EXPECT_EQ(TzqMainUnit::DetermineServerUrl(), QString::fromLatin1(c.expected)) << c.expected;
    }
}

TEST_F(StartupTest, ServersOlderThanTheMinimumAreRefused)
{
    const std::pair<const char *, bool> cases[] = {{"2.1.1.9", false}, {"1.9", false}, {"2.1.2.0", true},
                                                   {"2.1.2.1", true},  {"3.0", true},  {"", true},
                                                   {"0.0.0.0", true}};
    for (const auto &[version, passes] : cases) {
        const QString v = QString::fromLatin1(version);
        // The text of the raised error, or an empty string if the check let the version pass.
        const QString why = zq::test::raised([&v] { TzqMainUnit::CheckServerVersion(v); });
        if (passes)
            EXPECT_TRUE(why.isEmpty()) << version;
        else
            EXPECT_EQ(why, QStringLiteral("Server version ") + QString::fromLatin1(version) +
                               QStringLiteral(" is outdated."));
    }
}

// A stored server address that nobody answers on ends the start with the start-up message, before
// any log-on; the start parameter ServerUrl corrects it.
TEST_F(StartupTest, AnUnreachableStoredAddressEndsTheStartAndTheStartParameterCorrectsIt)
{
    // The server is needed for the second start only, but running it from the beginning shows that
    // the first start really used the stored address.
    serve();
    if (HasFatalFailure() || IsSkipped())
        return;
    logOnAs(QStringLiteral("alice"), QStringLiteral("secret-a"));
    // Port 1 on this computer: nobody listens there.
    set(registry::HKEY_CURRENT_USER, kDovra, QStringLiteral("ServerUrl"),
        QStringLiteral("http://127.0.0.1:1/"));
    {
        TzqMainUnit unit(&m_host);
        EXPECT_FALSE(unit.Initialization());
        ASSERT_EQ(m_host.boxes.size(), 1);
        // Only the beginning is compared, since details of the error may follow the opening
        // sentence.
        EXPECT_TRUE(m_host.boxes[0].Text.startsWith(u"A problem occured during client initialization."))
            << m_host.boxes[0].Text.toStdString();
        EXPECT_TRUE(m_host.requests.isEmpty()) << "no log-on without the server";
    }
    (void)os::ReleaseNamedMutex(TzqMainUnit::MutexName);
    // The boxes are collected across starts. Cleared here, a box reported below belongs to the
    // second start.
    m_host.boxes.clear();
    // The bad address stays in the registry; the second start succeeds because the parameter
    // outranks it.
    setStartArguments({QStringLiteral("--ServerUrl=") + m_server->url()});
    TzqMainUnit unit(&m_host);
    EXPECT_TRUE(unit.Initialization()) << (m_host.boxes.isEmpty() ? "" : m_host.boxes[0].Text.toStdString());
    ASSERT_EQ(m_host.requests.size(), 1);
    EXPECT_EQ(m_host.requests[0].ServerUrl, m_server->url());
    EXPECT_FALSE(unit.Core()->OEMInfos.ProductName.isEmpty());
}

TEST_F(StartupTest, UnreachableServerShowsTheStartMessageInTheBrandLanguage)
{
    // FR stands for a language without a start message of its own and gets the English one.
    const std::pair<const char *, const char *> cases[] = {
        {"DE", "Beim Starten der Anwendung ist leider ein Problem aufgetreten."},
        {"EN", "A problem occured during client initialization."},
        {"FR", "A problem occured during client initialization."}};
    // Each pass gives the name free first. If it were still held, the start would end silently as
    // a second instance and the box expected below would be missing.
    for (const auto &[language, first] : cases) {
        (void)os::ReleaseNamedMutex(TzqMainUnit::MutexName);
        // The count of exactly one box below holds per language, so the box of the previous pass
        // has to go.
        m_host.boxes.clear();
        set(registry::HKEY_LOCAL_MACHINE, kSystem, QStringLiteral("Language"), QString::fromLatin1(language));
        // Port 1 on this computer: nobody listens there.
        setStartArguments({QStringLiteral("--ServerUrl=http://127.0.0.1:1/")});
        TzqMainUnit unit(&m_host);
        EXPECT_FALSE(unit.Initialization());
        ASSERT_EQ(m_host.boxes.size(), 1)
            << language << ": " << (m_host.boxes.isEmpty() ? "" : m_host.boxes.first().Text.toStdString());
        EXPECT_TRUE(m_host.boxes[0].Text.startsWith(QString::fromUtf8(first))) << language;
        EXPECT_TRUE(m_host.boxes[0].Text.contains(QStringLiteral("-------->>"))) << "the error as detail";
        EXPECT_TRUE(m_host.requests.isEmpty()) << "no log-on without the server";
    }
}

// Against a server that takes the connection and never answers, one Cancel of the wait for its
// branding ends the start with the start-up message: no log-on window, no second wait.
TEST_F(StartupTest, OneCancelAgainstASilentServerEndsTheStartWithTheStartMessage)
{
    zq::test::SilentServer silent;
    ASSERT_TRUE(silent.listening);
    setStartArguments({QStringLiteral("--ServerUrl=") + silent.url()});
    // The waiter is set for the class, not for one client object, so it would stay in force for
    // the tests that follow.
    TzqYonxClientTools::SetRequestWaiter(&WaitForRequest);
    // Takes the waiter away however the test ends, also when an ASSERT returns early.
    const auto noWaiter = qScopeGuard([] { TzqYonxClientTools::SetRequestWaiter({}); });
    zq::test::WaitCanceller canceller;
    // The operator reads the message and confirms it; a log-on window would be cancelled.
    int logOnWindows = 0;
    QString message;
    // Initialization() blocks this function while its windows are open, so the clicks have to come
    // from a timer that their event loops serve. The variables that the handler captures by
    // reference are declared before the timer and so outlive it.
    QTimer operatorAtWindows;
    operatorAtWindows.setInterval(20);
    QObject::connect(&operatorAtWindows, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The list of top-level widgets also holds hidden ones, which nobody could click.
            if (!w->isVisible())
                continue;
            // No log-on window is expected. If one opens, it is counted and cancelled, so that the
            // test fails instead of hanging.
            if (auto *form = dynamic_cast<TLoginForm *>(w)) {
                ++logOnWindows;
                form->CancelButton->click();
            } else if (auto *box = dynamic_cast<QMessageBox *>(w)) {
                // The three parts are joined so that the check does not depend on which of them
                // carries the sentence. They are read before the click closes the box.
                message = box->text() + u'\n' + box->detailedText() + u'\n' + box->informativeText();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    operatorAtWindows.start();
    // The real prompter, because this test is about the windows an operator would see; m_host
    // would only record the calls.
    TzqMainPrompter prompter;
    TzqMainUnit unit(&prompter);
    EXPECT_FALSE(unit.Initialization());
    // Exactly one: a second wait would need another click and bring the count to 2.
    EXPECT_EQ(canceller.clicks, 1) << "one Cancel for the branding";
    EXPECT_EQ(logOnWindows, 0);
    EXPECT_TRUE(message.contains(u"A problem occured during client initialization."))
        << message.toStdString();
    // The closing may reach the server a little later, so events are processed for up to ten
    // seconds until it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.allClosed(); }, 10000)) << "the request was ended";
}

TEST_F(StartupTest, CancelledLogOnEndsSilently)
{
    serve();
    if (HasFatalFailure() || IsSkipped())
        return;
    setStartArguments({QStringLiteral("--ServerUrl=") + m_server->url()});
    // False is the answer of an operator who cancels the window.
    m_host.logOn = [](const TzqLogonRequest &, TzqLogonResult &) { return false; };
    TzqMainUnit unit(&m_host);
    EXPECT_FALSE(unit.Initialization());
    EXPECT_EQ(m_host.requests.size(), 1);
    EXPECT_EQ(m_host.requests[0].ServerUrl, m_server->url());
    // Cancelling is the operator's own choice, so no message follows it, unlike an unreachable
    // server.
    EXPECT_TRUE(m_host.boxes.isEmpty());
}

TEST_F(StartupTest, StartsAgainstTheServerAndEndsWithTheSessionClosed)
{
    serve();
    if (HasFatalFailure() || IsSkipped())
        return;
    logOnAs(QStringLiteral("alice"), QStringLiteral("secret-a"));
    setStartArguments({QStringLiteral("--ServerUrl=") + m_server->url()});
    TzqMainUnit unit(&m_host);
    ASSERT_TRUE(unit.Initialization());
    TzqDovraTools *core = unit.Core();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->UserName, u"alice");
    EXPECT_FALSE(core->ActiveApplication.Active);
    EXPECT_EQ(core->ActiveApplication.AppType, zqAT_Unknown);
    ASSERT_TRUE(m_host.wait);
    EXPECT_EQ(m_host.wait->status, u"Initializing");
    EXPECT_EQ(m_host.wait->operation, u"Startup");
    EXPECT_EQ(m_host.wait->position, 5);
    // The name is held while the program runs; this is what a second start runs into.
    EXPECT_TRUE(os::NamedMutexExists(TzqMainUnit::MutexName));
    // Copied now because Core() is null after Finalization(), while the id is still needed to ask
    // the server. It is also stored in the registry, so that the end has a value to clear.
    const TIdType session = core->YonxSessionId;
    set(registry::HKEY_CURRENT_USER, kDovra, QStringLiteral("SessionId"), session.toString());

    unit.Finalization();
    EXPECT_EQ(unit.Core(), nullptr);
    // The default handed in is "x", so an empty result comes from the stored value and not from
    // the default.
    EXPECT_TRUE(TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kDovra, QStringLiteral("SessionId"),
                                      rtl::Variant(QStringLiteral("x")))
                    .toString()
                    .isEmpty());
    // A separate client presents the old id, so it is the server that confirms the end of the
    // session and not the state of this program. The refusal arrives as HTTP status 401.
    TzqYonxClientTools probe(m_server->url());
    probe.SessionId = session;
    EXPECT_FALSE(zq::test::raised([&] { probe.GetPermissions(); }).isEmpty()) << "the session is closed";
    EXPECT_EQ(probe.HTTPResponseCode, 401);
    unit.Finalization(); // a second end does nothing
}

// The language database is built only with the start parameter and the user's Yes: the texts of
// the program's windows go into the language file of the program folder.
TEST_F(StartupTest, LanguageDatabaseIsBuiltOnlyWhenAskedForAndConfirmed)
{
    const QString file = TzqTranslationTools::GetDefaultConnectionString();
    // A file from an earlier run would spoil the check below that No builds nothing. It may be
    // absent, so the result is not looked at.
    QFile::remove(file);
    // Has to stay alive until the build at the end, whose output is searched for this window's
    // title.
    TSimpleInputForm window; // a program window with texts
    window.setWindowTitle(QStringLiteral("Favorite name"));
    setStartArguments({});
    EXPECT_FALSE(TzqMainUnit::BuildLanguageDatabase(&m_host));
    EXPECT_TRUE(m_host.boxes.isEmpty()) << "nothing asked without the parameter";

    setStartArguments({QStringLiteral("--BuildLanguageDatabase=1")});
    // The parameter alone is not enough: it leads to the question, and the answer No must give
    // false and leave the disk untouched.
    m_host.answer = mrNo;
    EXPECT_FALSE(TzqMainUnit::BuildLanguageDatabase(&m_host));
    ASSERT_EQ(m_host.boxes.size(), 1);
    EXPECT_EQ(m_host.boxes[0].Buttons, TzqMessageButtons::YesNo);
    EXPECT_EQ(m_host.boxes[0].Icon, TzqMessageIcon::Warning);
    EXPECT_TRUE(m_host.boxes[0].Text.startsWith(u"TALVO DOVRA DEVELOPMENT MODE\r\n"));
    // The question names the destination file, so the user knows what a Yes would write.
    EXPECT_TRUE(m_host.boxes[0].Text.endsWith(
        QStringLiteral("Build application language database?\r\nDestination: ") + file));
    EXPECT_FALSE(QFile::exists(file)) << "No builds nothing";

    m_host.answer = mrYes;
    setStartArguments({QStringLiteral("--BuildLanguageDatabase=1"), QStringLiteral("--BLDO_Overwrite=1")});
    EXPECT_TRUE(TzqMainUnit::BuildLanguageDatabase(&m_host));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray texts = written.readAll();
    // A failure prints no more than the first 400 bytes of the file, to keep the log readable.
    EXPECT_TRUE(texts.contains("ZQDOVRA")) << texts.left(400).constData();
    // This title was set on the window above, which shows that texts of live windows reach the
    // file.
    EXPECT_TRUE(texts.contains("Favorite name")) << texts.left(400).constData();
}

} // namespace
} // namespace zq::dovra::test
