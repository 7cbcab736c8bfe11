// Requests of the window's thread run beside it: against a server that takes the connection and
// never answers, a wait window offers Cancel, which ends the request at once; the log-on window
// stays usable the same way.
#include "FakeQueueServer.h"
#include "RequestWaitPeers.h"
#include "UiFixture.h"

#include "support/Raised.h"
#include "system/zqRegistry.h"
#include "ui/LoginUnit.h"
#include "ui/zqRequestWait.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace zq {
namespace {

using test::SilentServer;
using Canceller = test::WaitCanceller;

class RequestWaitTest : public test::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        TzqYonxClientTools::SetRequestWaiter(&WaitForRequest);
    }
    void TearDown() override
    {
        TzqYonxClientTools::SetRequestWaiter({});
        UiTest::TearDown();
    }
};

TEST_F(RequestWaitTest, CancelEndsARequestToASilentServerAtOnce)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    TzqYonxClientTools client(silent.url());
    Canceller canceller;
    const QString why = test::raised([&] { client.GetBasics(); });
    EXPECT_EQ(canceller.clicks, 1) << "the wait showed its window with Cancel";
    EXPECT_TRUE(why.contains(u"cancelled")) << why.toStdString();
    EXPECT_EQ(client.HTTPResponseCode, 0);
    // A generous bound: the transfer library looks at the flag at least once a second.
    EXPECT_LT(canceller.sinceClick.elapsed(), 10000);
    // Ended, not left running: the server sees the connection closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.allClosed(); }, 10000));

    // An address nobody listens on fails at once, without a window.
    TzqYonxClientTools refused(QStringLiteral("http://127.0.0.1:1/"));
    const QString refusedWhy = test::raised([&] { refused.GetBasics(); });
    EXPECT_FALSE(refusedWhy.isEmpty());
    EXPECT_FALSE(refusedWhy.contains(u"cancelled"));
    EXPECT_EQ(canceller.clicks, 1);
}

TEST_F(RequestWaitTest, TheLogOnWindowCanBeCancelledAgainstASilentServer)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, TLoginForm::SettingsKey(),
                                      QStringLiteral("ServerUrl"), rtl::Variant(silent.url())));
    Canceller canceller;
    TLoginForm form; // asks the server for its basics: cancelled
    EXPECT_EQ(canceller.clicks, 1);
    EXPECT_TRUE(form.InfoMemo->toPlainText().contains(u"Server not reachable (cancelled)"))
        << form.InfoMemo->toPlainText().toStdString();
    form.show();
    form.UserEdit->setText(QStringLiteral("anna"));
    form.PasswordEdit->setText(QStringLiteral("pw"));
    form.LoginButtonClick();
    EXPECT_EQ(canceller.clicks, 2);
    EXPECT_FALSE(form.LoginResult);
    EXPECT_EQ(form.InfoMemo->toPlainText(), u"Login failed (cancelled)");
    EXPECT_TRUE(form.LoginButton->isEnabled() && form.CancelButton->isEnabled());
    EXPECT_TRUE(form.isVisible()) << "the address can be corrected";
}

// A log-on the server holds for a while waits in the wait window too: Cancel ends the wait and the
// log-on, and the window says so.
TEST_F(RequestWaitTest, TheWaitOfAHeldLogOnCanBeCancelled)
{
    test::FakeQueueServer server;
    ASSERT_TRUE(server.ok());
    server.heldLogOns = 1;
    server.retryAfter = 60;
    ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, TLoginForm::SettingsKey(),
                                      QStringLiteral("ServerUrl"), rtl::Variant(server.url())));
    TLoginForm form;
    form.show();
    form.UserEdit->setText(QStringLiteral("anna"));
    form.PasswordEdit->setText(QStringLiteral("pw"));
    Canceller canceller;
    form.LoginButtonClick();
    EXPECT_EQ(canceller.clicks, 1);
    EXPECT_FALSE(form.LoginResult);
    EXPECT_EQ(server.logons().size(), 1);
    EXPECT_EQ(form.InfoMemo->toPlainText(),
              u"Login failed (the log-on was cancelled while it waited for the server)");
    EXPECT_TRUE(form.LoginButton->isEnabled() && form.CancelButton->isEnabled());
}

} // namespace
} // namespace zq
