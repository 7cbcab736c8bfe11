/*
 * Drives the log-on window through its own widgets against a fake server, then compares what the
 * window shows, what the server received and what the registry holds. Settings, start arguments
 * and server behaviour are put in place before a form is built, because the form already shows
 * their effect right after construction. A click on the log-on button returns once the attempt is
 * over, so the tests read the result directly; log-ons started by activation get a round of event
 * processing first.
 */
#include "UiFixture.h"

#include "FakeQueueServer.h"
#include "platform/os/Arguments.h"
#include "support/LogCapture.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "ui/LoginUnit.h"
#include "ui/zqTranslation.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace zq {
namespace {

using registry::HKEY_CURRENT_USER;
using registry::HKEY_LOCAL_MACHINE;

using test::FakeQueueServer;

// GoogleTest builds a new fixture object for each test, so every test body starts with its own
// server and can compare the number of log-ons with fixed counts. Tests that loop over several
// cases share one server and must set its state again in each round.
class LoginTest : public test::UiTest
{
protected:
    // A failed ASSERT in here keeps the test body from running, so no test goes on without a
    // working server.
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(server.ok());
    }
    // An ASSERT needs a function returning void and leaves only that function: if the write fails,
    // the test is marked as failed but its body runs on.
    void setMachine(const QString &name, const rtl::Variant &value)
    {
        ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, TLoginForm::SettingsKey(), name, value));
    }
    void setUser(const QString &name, const rtl::Variant &value)
    {
        ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CURRENT_USER, TLoginForm::SettingsKey(), name, value));
    }
    QString userValue(const QString &key, const QString &name)
    {
        return TzqRegistry::GetValue(HKEY_CURRENT_USER, key, name, rtl::Variant(QStringLiteral("<none>")))
            .toString();
    }
    static QStringList items(const QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    // As a member it outlives the forms, which are locals of the test bodies, so a form can still
    // reach it while being destroyed.
    FakeQueueServer server;
};

// Follows one log-on from typing to storage, then builds a second form to see that the stored
// values come back.
TEST_F(LoginTest, LogsOnStoresTheServerAndListsItNextTime)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    // A session id from an earlier run. It has to travel with the log-on and then be replaced in
    // the registry by the one the server hands out.
    setUser(QStringLiteral("SessionId"), rtl::Variant(QStringLiteral("00000000000000000000000000000001")));
    {
        // The block ends the form's life before the stored values are checked, so these checks see
        // what it left behind and not its live state.
        TLoginForm form;
        EXPECT_EQ(form.height(), 337) << "the window starts collapsed";
        EXPECT_TRUE(form.InfoMemo->toPlainText().startsWith(u"Version "))
            << form.InfoMemo->toPlainText().toStdString();
        form.show();
        EXPECT_EQ(form.focusWidget(), form.UserEdit);
        form.UserEdit->setText(QStringLiteral("anna"));
        form.PasswordEdit->setText(QStringLiteral("s3cret"));
        // A new address typed in capitals: typing into the list starts it, in lower case.
        QTest::keyClick(form.ServerCombobox, 'H');
        // Must be fatal: lineEdit() returns null for a combo box that is not editable, and the
        // next step types into it.
        ASSERT_TRUE(form.ServerCombobox->isEditable());
        // The H is already in the field from the key before, so typing goes on at the second
        // character. For an address starting with "http" the keys are H, then TTP and so on, and
        // the text must still come out in lower case.
        QTest::keyClicks(form.ServerCombobox->lineEdit(), server.url().mid(1).toUpper());
        EXPECT_EQ(form.ServerCombobox->currentText(), server.url());
        QTest::mouseClick(form.LoginButton, Qt::LeftButton);
        EXPECT_TRUE(form.LoginResult) << form.InfoMemo->toPlainText().toStdString();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.YonxSessionId, QByteArray("0123456789abcdef0123456789abcdef"));
        EXPECT_EQ(form.YonxInstanceToken, QByteArray("fedcba9876543210fedcba9876543210"));
    }
    // Fatal because first() must not be called on an empty list.
    ASSERT_EQ(server.logons().size(), 1);
    const auto logon = server.logons().first();
    EXPECT_EQ(logon.user, u"anna");
    EXPECT_EQ(logon.password, u"s3cret");
    // The old id was sent, while the registry below already holds the new one: the id is read
    // before the log-on and overwritten after it.
    EXPECT_EQ(logon.sessionid, u"00000000000000000000000000000001");
    EXPECT_EQ(userValue(TLoginForm::SettingsKey(), QStringLiteral("User")), u"anna");
    EXPECT_EQ(userValue(TLoginForm::SettingsKey(), QStringLiteral("ServerUrl")), server.url().toLower());
    EXPECT_EQ(userValue(TLoginForm::SettingsKey(), QStringLiteral("SessionId")),
              u"0123456789abcdef0123456789abcdef");
    EXPECT_EQ(userValue(TLoginForm::SettingsKey(), QStringLiteral("Password")), u"<none>") << "never stored";
    // Known servers are stored under numbered names; the first one gets "0", which is why the next
    // one is added by hand as "1".
    EXPECT_EQ(userValue(TLoginForm::ServersKey(), QStringLiteral("0")), server.url().toLower());

    // A second known server: the user's last address comes first, each once.
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CURRENT_USER, TLoginForm::ServersKey(), QStringLiteral("1"),
                                      rtl::Variant(QStringLiteral("https://other.example/"))));
    TLoginForm next;
    // The server's address is stored twice by now, as the last address and as entry 0. Together
    // with entry 1 that would make three lines, but two are expected.
    EXPECT_EQ(items(next.ServerCombobox),
              (QStringList{server.url().toLower(), QStringLiteral("https://other.example/")}));
    next.show();
    EXPECT_EQ(next.focusWidget(), next.PasswordEdit) << "the user is known";
}

TEST_F(LoginTest, RefusesBadAddressesOldServersAndRefusedUsersInTheInfoText)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    const struct
    {
        const char *name;
        QString address;
        QByteArray version;
        bool accept;
        QString info;
    } cases[] = {
        {"no scheme", QStringLiteral("queue.example"), "2.1.2.0", true,
         QStringLiteral("Please specify a valid server url.")},
        {"old server", server.url(), "2.1.1.9", true,
         QStringLiteral("Login failed (Server version is outdated - please update)")},
        {"refused", server.url(), "2.1.2.0", false,
         QStringLiteral("Login failed (unknown user or wrong password)")},
        {"plain http elsewhere", QStringLiteral("http://queue.example:8080/"), "2.1.2.0", true,
         QStringLiteral("Login failed (plain http to queue.example refused: use https or allow plain http in "
                        "the settings)")},
    };
    // The server is shared by all rows, so each row sets both the version and the acceptance, and
    // does so before its form is built.
    for (const auto &c : cases) {
        server.version = c.version;
        server.accept = c.accept;
        TLoginForm form;
        form.show();
        // Replaces the text of the entry that came from the machine setting, without going through
        // the typing code. setItemText does nothing for an index that does not exist, so the rows
        // depend on that setting.
        form.ServerCombobox->setItemText(0, c.address);
        form.UserEdit->setText(QStringLiteral("anna"));
        form.LoginButtonClick();
        EXPECT_FALSE(form.LoginResult) << c.name;
        EXPECT_EQ(form.InfoMemo->toPlainText(), c.info) << c.name;
        EXPECT_TRUE(form.isVisible()) << c.name << ": the window stays open";
        EXPECT_TRUE(form.LoginButton->isEnabled() && form.CancelButton->isEnabled()) << c.name;
    }
}

// A log-on the server holds for now is sent again once the time it names has passed, the window
// saying that it waits; one the server keeps holding longer than the client waits fails with its text.
TEST_F(LoginTest, AHeldLogOnWaitsTheTimeItIsToldAndTriesAgain)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    for (const bool longer : {false, true}) {
        SCOPED_TRACE(longer ? "held longer than two minutes" : "held for a second twice");
        // Two held answers and then an accepted one make three log-ons. With 121 s, just over two
        // minutes, the client gives up after the first answer, so the server sees one.
        server.heldLogOns = 2;
        server.retryAfter = longer ? 121 : 1;
        // The server's list keeps growing over both rounds, so each round counts from where it
        // began.
        const qsizetype before = server.logons().size();
        TLoginForm form;
        form.show();
        form.UserEdit->setText(QStringLiteral("anna"));
        form.PasswordEdit->setText(QStringLiteral("s3cret"));
        // The waiting text is replaced before the click handler returns, so every text is
        // collected as it appears; the final content alone would not show the two waits.
        QStringList shown;
        QObject::connect(form.InfoMemo, &QPlainTextEdit::textChanged,
                         [&] { shown << form.InfoMemo->toPlainText(); });
        form.LoginButtonClick();
        EXPECT_EQ(form.LoginResult, !longer) << form.InfoMemo->toPlainText().toStdString();
        EXPECT_EQ(server.logons().size() - before, longer ? 1 : 3);
        if (longer)
            EXPECT_EQ(form.InfoMemo->toPlainText(),
                      QStringLiteral("Login failed (too many log-ons at once; try again in 121 s)"));
        else
            EXPECT_EQ(shown.count(QStringLiteral(
                          "The server holds log-ons for now after failed ones; trying again in 1 s...")),
                      2)
                << shown.join(u'|').toStdString();
        server.heldLogOns = 0;
    }
}

TEST_F(LoginTest, PlainHttpToAnotherHostNeedsTheSystemSetting)
{
    // 0.0.0.0 is no loopback name, yet reaches the local server.
    const QString elsewhere = QStringLiteral("http://0.0.0.0:%1/").arg(server.port());
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(elsewhere));
    {
        TLoginForm form;
        // The form is never shown in this test: filling in the fields and calling the handler is
        // enough for a log-on.
        form.UserEdit->setText(QStringLiteral("anna"));
        form.LoginButtonClick();
        EXPECT_FALSE(form.LoginResult);
        EXPECT_TRUE(form.InfoMemo->toPlainText().contains(u"plain http to 0.0.0.0 refused"));
    }
    // The refusal comes before anything is sent; the server did not even see a failed attempt.
    EXPECT_EQ(server.logons().size(), 0) << "the password never left";
    // This setting lies under a system-wide key and not under the form's own, so setMachine cannot
    // write it.
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\HTTP\\"),
                                      QStringLiteral("AllowCredentialsOverHttp"), rtl::Variant(true)));
    TLoginForm form;
    form.UserEdit->setText(QStringLiteral("anna"));
    form.LoginButtonClick();
    EXPECT_TRUE(form.LoginResult) << form.InfoMemo->toPlainText().toStdString();
}

TEST_F(LoginTest, AutoLoginSendsNoPlaceholderAndClosesByItself)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    // Has to be set before the form is built, since AutoLogin is already decided when the
    // constructor returns.
    server.singleSignOn = true;
    TLoginForm form;
    EXPECT_TRUE(form.AutoLogin) << "from the server's single sign-on";
    form.show();
    EXPECT_EQ(form.PasswordEdit->text(), QString(15, u'X'));
    EXPECT_EQ(form.UserEdit->text(), TzqTools::GetUserName());
    // The casts give the braced list one common element type; without them the loop could not
    // deduce it from the different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(form.UserEdit), static_cast<QWidget *>(form.PasswordEdit),
                       static_cast<QWidget *>(form.ServerCombobox), static_cast<QWidget *>(form.LoginButton)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Calling the activation handler directly avoids depending on when, or whether, the window
    // system activates the window. The event round lets queued work finish, and the count of one
    // log-on below shows that a further activation starts no second one.
    form.FormActivate();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.LoginResult);
    ASSERT_EQ(server.logons().size(), 1);
    EXPECT_EQ(server.logons()[0].password, u"") << "no placeholder text as a password";
    EXPECT_EQ(server.logons()[0].autologin, u"True");
}

// Two rules meet here: the machine setting false wins over the server's offer of single sign-on,
// and a user and password given at the start still log on without a click.
TEST_F(LoginTest, StartParametersLogOnAtOnceAndTheMachineSettingOverridesSingleSignOn)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    setMachine(QStringLiteral("AutoLogin"), rtl::Variant(false));
    server.singleSignOn = true;
    // The first entry is the program's name, as on a command line; the options follow it.
    os::SetStartArguments(
        {QStringLiteral("zqdovra"), QStringLiteral("--User=bert"), QStringLiteral("--Password=pw")});
    TLoginForm form;
    EXPECT_FALSE(form.AutoLogin);
    EXPECT_EQ(form.UserEdit->text(), u"bert");
    form.show();
    form.FormActivate();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(server.logons().size(), 1);
    EXPECT_EQ(server.logons()[0].password, u"pw");
}

TEST_F(LoginTest, UnreachableServerStillShowsTheWindowWithTheError)
{
    // Nothing normally listens on port 1 of the local machine, so the connection fails quickly
    // instead of running into a timeout.
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(QStringLiteral("http://127.0.0.1:1/")));
    TLoginForm form;
    form.show();
    EXPECT_TRUE(form.isVisible());
    const QString info = form.InfoMemo->toPlainText();
    // The error is added to the version text and does not replace it, so both are looked for in
    // the same string.
    EXPECT_TRUE(info.startsWith(u"Version ")) << info.toStdString();
    EXPECT_TRUE(info.contains(u"Server not reachable (")) << info.toStdString();
    // The button has to stay usable so that the user can enter another address and try again.
    EXPECT_TRUE(form.LoginButton->isEnabled());
    EXPECT_FALSE(form.AutoLogin);
}

// A server that answers at all is there, also when it wants a session before it tells its basics;
// the info text is readable: large enough, light on the dark panel, and never cut off.
TEST_F(LoginTest, AnAnsweringServerIsReachableAndTheInfoTextIsReadable)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    server.basicsCode = 401;
    // Must exist before the form, which asks the server for its basics early; a capture started
    // later could miss a message about the 401.
    const test::LogCapture log{QString()};
    TLoginForm form;
    form.show();
    EXPECT_EQ(server.basics(), 1);
    EXPECT_FALSE(log.all().contains(u"401"))
        << "the ordinary first answer is no news: " << log.all().toStdString();
    const QString info = form.InfoMemo->toPlainText();
    EXPECT_TRUE(info.startsWith(u"Version ")) << info.toStdString();
    EXPECT_FALSE(info.contains(u"not reachable")) << info.toStdString();

    // QFontInfo reports the font really in use, while QFont would only repeat the size that was
    // asked for.
    EXPECT_GE(QFontInfo(form.InfoMemo->font()).pixelSize(), 12);
    // Relative luminance as used for contrast ratios: each channel is made linear and then
    // weighted. The weights add up to 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const QPalette p = form.InfoMemo->palette();
    const double text = luminance(p.color(QPalette::Text));
    const double back = luminance(p.color(QPalette::Base));
    // Taking the larger value over the smaller gives a ratio of at least 1 whichever colour is
    // lighter, and the 0.05 keeps the divisor above zero. White on black gives 1.05 / 0.05 = 21.
    EXPECT_GE((std::max(text, back) + 0.05) / (std::min(text, back) + 0.05), 7.0) << "contrast";
    // Three lines fit; a longer text scrolls rather than being cut.
    form.InfoMemo->setPlainText(info +
                                QStringLiteral("\r\nServer not reachable (Couldn't connect to server)"));
    QCoreApplication::processEvents();
    // The layout of a plain text edit measures its document height in lines, not pixels, hence the
    // factor. Three lines at a spacing of 15 pixels need 45, and one pixel is allowed for
    // rounding.
    EXPECT_LE(form.InfoMemo->document()->size().height() * QFontMetrics(form.InfoMemo->font()).lineSpacing(),
              form.InfoMemo->viewport()->height() + 1)
        << "the version and a one-line error fit";
    EXPECT_NE(form.InfoMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// A click beside the open server list closes it and puts the focus where it was aimed: keys typed
// next go there, the server's address stays.
TEST_F(LoginTest, AClickBesideTheOpenServerListMovesTheFocus)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    TLoginForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.DownImage, Qt::LeftButton);
    form.ServerCombobox->setFocus();
    form.ServerCombobox->showPopup();
    // The view sits inside a container that is the actual popup window; that container is what
    // becomes visible and receives the mouse.
    QWidget *list = form.ServerCombobox->view()->parentWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
    // While a popup is open, Qt gives it the mouse events, even those beside it. The click is
    // therefore sent to the list at the field's position in the list's own coordinates: a field
    // centre at 300,200 with the list at 100,260 becomes 200,-60, which is outside the list.
    const QPoint aim = form.PasswordEdit->mapToGlobal(form.PasswordEdit->rect().center());
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->mapFromGlobal(aim));
    // The window's focus goes there (it is the focused control once the window is active again).
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !list->isVisible() && form.focusWidget() == form.PasswordEdit; }, 5000));
    // The keys go to whatever has the focus, not to the password field by name, so the text
    // arriving there proves that the focus moved.
    QTest::keyClicks(form.focusWidget(), QStringLiteral("pw"));
    EXPECT_EQ(form.PasswordEdit->text(), u"pw");
    EXPECT_EQ(form.ServerCombobox->currentText(), server.url());
}

// The program's own texts come in languages the translation store may not hold: they are offered
// beside the store's, sorted, and the chosen language stays chosen.
TEST_F(LoginTest, TheProgramsOwnLanguagesAreOffered)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    setUser(QStringLiteral("Language"), rtl::Variant(QStringLiteral("DE")));
    TLoginForm form;
    // Given in the wrong order and in mixed case on purpose of the check: "en" must be listed as
    // "EN", and after "DE".
    form.AddLanguages({QStringLiteral("en"), QStringLiteral("DE")});
    EXPECT_EQ(items(form.LanguageComboBox),
              (QStringList{QStringLiteral("DE - German"), QStringLiteral("EN - English")}));
    EXPECT_EQ(form.LanguageComboBox->currentText(), u"DE - German");
}

// The default store is the one beside the program; without one there, the installation's in sys/.
TEST_F(LoginTest, TheStoreBesideTheProgramComesBeforeTheInstallations)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    setUser(QStringLiteral("Language"), rtl::Variant(QStringLiteral("DE")));
    // Writes a store with a single text for the user label. Both stores differ only in that text,
    // so the label tells which file the form has loaded.
    const auto store = [](const QString &file, const QString &user) {
        zqTranslation::TzqTranslation t(file);
        t.SetApplication(QStringLiteral("ZQDOVRA"));
        t.SetLanguageCodeISO2(QStringLiteral("DE"));
        test::putText(t, test::translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                               QStringLiteral("TLABEL"), QStringLiteral("USERLABEL"), user));
        return t.Save(true);
    };
    const QString installed = m_sys + QStringLiteral("sys/zqlanguage.xml");
    const QString beside = m_dir.file(QStringLiteral("program/zqlanguage.xml"));
    EXPECT_EQ(TzqTranslationTools::GetDefaultConnectionString().toStdString(), installed.toStdString());
    ASSERT_TRUE(store(installed, QStringLiteral("Benutzer der Installation")));
    {
        TLoginForm form;
        EXPECT_EQ(form.UserLabel->text(), u"Benutzer der Installation");
    }
    ASSERT_TRUE(store(beside, QStringLiteral("Benutzer")));
    // The same call named the installation's store at the start of this test, so the path is
    // worked out anew each time and not remembered.
    EXPECT_EQ(TzqTranslationTools::GetDefaultConnectionString().toStdString(), beside.toStdString());
    TLoginForm form;
    EXPECT_EQ(form.UserLabel->text().toStdString(), "Benutzer");
}

TEST_F(LoginTest, EscapeCancelsArrowsFoldAndTheWindowIsTranslated)
{
    setMachine(QStringLiteral("ServerUrl"), rtl::Variant(server.url()));
    setUser(QStringLiteral("Language"), rtl::Variant(QStringLiteral("de")));
    {
        // Built without a file name, so it works on the default store, the one the form reads as
        // well.
        zqTranslation::TzqTranslation t;
        t.SetApplication(QStringLiteral("ZQDOVRA"));
        t.SetLanguageCodeISO2(QStringLiteral("DE"));
        test::putText(t, test::translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                               QStringLiteral("TLABEL"), QStringLiteral("USERLABEL"),
                                               QStringLiteral("Benutzer")));
        test::putText(t, test::translationItem(zqLIT_Component, QStringLiteral("LOGINFORM"),
                                               QStringLiteral("TBUTTON"), QStringLiteral("LOGINBUTTON.HINT"),
                                               QStringLiteral("Anmelden")));
        ASSERT_TRUE(t.Save(true));
        // Saving once more under a second language code is enough for that language to appear in
        // the list; no text is put in for it here.
        t.SetLanguageCodeISO2(QStringLiteral("AR"));
        ASSERT_TRUE(t.Save(true));
    }
    TLoginForm form;
    EXPECT_EQ(form.UserLabel->text(), u"Benutzer");
    EXPECT_EQ(form.LoginButton->text(), u"") << "a translated hint without caption empties the caption";
    EXPECT_EQ(form.LoginButton->toolTip(), u"Anmelden");
    EXPECT_EQ(items(form.LanguageComboBox),
              (QStringList{QStringLiteral("AR - Arabic"), QStringLiteral("DE - German")}));
    // The setting was written as "de" and the store says "DE", so the match ignores case. After
    // sorting, AR is at 0 and DE at 1.
    EXPECT_EQ(form.LanguageComboBox->currentIndex(), 1);

    form.show();
    // Unfolding adds 63 pixels, from 337 to 400, and swaps the two arrows, so that just the one
    // that makes sense next can be clicked.
    QTest::mouseClick(form.DownImage, Qt::LeftButton);
    EXPECT_EQ(form.height(), 400);
    EXPECT_TRUE(form.UpImage->isVisible());
    EXPECT_FALSE(form.DownImage->isVisible());
    QTest::mouseClick(form.UpImage, Qt::LeftButton);
    EXPECT_EQ(form.height(), 337);

    // The key is sent to the password field, not to the window: the line edit leaves Escape
    // unhandled, and it travels up to the dialog, which cancels.
    QTest::keyClick(form.PasswordEdit, Qt::Key_Escape);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.LoginResult);
}

} // namespace
} // namespace zq
