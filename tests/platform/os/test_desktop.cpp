/*
 * Exercises the desktop services in two settings. The widget tests run inside this process, where
 * a timer answers the modal dialogs and posted events stand in for typing. The X window test
 * starts a private X server and a second copy of this program, which shows a window that the first
 * copy finds by title and asks to close. The two copies are told apart by an environment variable
 * and keep in step through lines on standard output. A last test swaps the desktop in use for a
 * fake and back.
 */
#include "platform/os/Desktop.h"

#include "support/ChildProcess.h"
#include "support/FakeDesktop.h"
#include "support/TempDir.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

using namespace zq::os;
using namespace zq::test;

namespace zq {
namespace {

// Answers the next modal dialog once it is shown.
void answerNextDialog(std::function<void(QDialog *)> answer)
{
    // Call this before the call that opens the dialog: that call blocks until the dialog ends, and
    // only its nested event loop lets the timer fire. Each tick looks for an active modal dialog,
    // so it does not matter how long the dialog takes to appear.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            // Stopped before answering, so that a tick during the answer cannot answer a second
            // time. The timer is freed with deleteLater because this code runs inside its own
            // signal.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// Counts presses and releases alike, so a count of zero shows that no key event of either kind was
// delivered.
class KeyCounter : public QWidget
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void keyReleaseEvent(QKeyEvent *) override { ++keys; }
};

TEST(WidgetDesktop, MessageBoxIsShownModallyUntilClosed)
{
    const auto desktop = CreateWidgetDesktop();
    QString shownText;
    answerNextDialog([&](QDialog *box) {
        // The name is the one Qt gives the text label inside QMessageBox.
        shownText = box->findChild<QWidget *>(QStringLiteral("qt_msgbox_label"))->property("text").toString();
        box->accept();
    });
    EXPECT_TRUE(desktop->ShowMessage(QStringLiteral("blob upload exception (disk full)")));
    EXPECT_EQ(shownText, QStringLiteral("blob upload exception (disk full)"));
}

TEST(WidgetDesktop, CredentialDialogReturnsWhatWasEnteredOnlyWhenConfirmed)
{
    const auto desktop = CreateWidgetDesktop();
    QString user = QStringLiteral("anna"), password = QStringLiteral("old");
    answerNextDialog([](QDialog *dialog) {
        // The order matters: the user name field comes first, the password field second.
        const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
        ASSERT_EQ(edits.size(), 2);
        EXPECT_EQ(edits[0]->text(), QStringLiteral("anna"));
        EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
        edits[0]->setText(QStringLiteral("bert"));
        edits[1]->setText(QStringLiteral("s3cret"));
        dialog->accept();
    });
    EXPECT_TRUE(
        desktop->PromptForCredentials(QStringLiteral("Log on"), QStringLiteral("Server"), user, password));
    EXPECT_EQ(user, QStringLiteral("bert"));
    EXPECT_EQ(password, QStringLiteral("s3cret"));

    // The second round types a new name and then cancels. The caller's variable must keep "bert"
    // from the first round, so edits are handed back only on acceptance.
    answerNextDialog([](QDialog *dialog) {
        dialog->findChildren<QLineEdit *>().value(0)->setText(QStringLiteral("carl"));
        dialog->reject();
    });
    EXPECT_FALSE(desktop->PromptForCredentials(QStringLiteral("Log on"), QString(), user, password));
    EXPECT_EQ(user, QStringLiteral("bert"));
}

TEST(WidgetDesktop, ConnectionStringDialogGivesTheEditedText)
{
    const auto desktop = CreateWidgetDesktop();
    QString text = QStringLiteral("Provider=SQLite;Data Source=a.db");
    answerNextDialog([](QDialog *dialog) {
        auto *editor = dialog->findChild<QPlainTextEdit *>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("Provider=SQLite;Data Source=a.db"));
        // The leading space and trailing newline are there to be trimmed: the text handed back
        // below has neither.
        editor->setPlainText(QStringLiteral(" Provider=SQLite;Data Source=b.db\n"));
        dialog->accept();
    });
    EXPECT_TRUE(desktop->EditConnectionString(text));
    EXPECT_EQ(text, QStringLiteral("Provider=SQLite;Data Source=b.db"));
}

TEST(WidgetDesktop, ClipboardHoldsHtmlAndPlainText)
{
    const auto desktop = CreateWidgetDesktop();
    ASSERT_TRUE(desktop->SetClipboardHtml(QStringLiteral("Total: 5 €"), QStringLiteral("<b>Total</b>: 5 €")));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->html(), QStringLiteral("<b>Total</b>: 5 €"));
    EXPECT_EQ(data->text(), QStringLiteral("Total: 5 €"));
}

TEST(WidgetDesktop, ScreenPictureIsAJpegOfTheScreen)
{
    const auto desktop = CreateWidgetDesktop();
    TempDir dir;
    const QString file = dir.file(QStringLiteral("state.jpg"));
    ASSERT_TRUE(desktop->SaveScreenshot(file, false, 90));
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QGuiApplication::primaryScreen()->geometry().size());
    // The directory "missing" was not created, so the file cannot be written and the call has to
    // report that by its result.
    EXPECT_FALSE(desktop->SaveScreenshot(dir.file(QStringLiteral("missing/x.jpg")), false, 90));
}

TEST(WidgetDesktop, WindowsAreBroughtForwardAndNamed)
{
    const auto desktop = CreateWidgetDesktop();
    QWidget window;
    window.setWindowTitle(QStringLiteral("zqdovra - Invoices"));
    window.show();
    EXPECT_TRUE(desktop->BringApplicationToFront());
    // Activated explicitly so that the title check does not depend on the platform giving the new
    // window the focus.
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(desktop->ActiveWindowTitle(), QStringLiteral("zqdovra - Invoices"));
    window.hide();
    // The title still matches, but a hidden window does not count as one to close.
    EXPECT_FALSE(desktop->CloseWindowByCaption(QStringLiteral("zqdovra - Invoices")));
}

TEST(WidgetDesktop, KeyboardQueueIsDiscardedAndCounted)
{
    const auto desktop = CreateWidgetDesktop();
    KeyCounter widget;
    // Posted, not sent: the events wait in Qt's queue until the event loop runs, which leaves them
    // there to be discarded. Three presses and one release make the expected 4.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier));
    EXPECT_EQ(desktop->ClearKeyboardQueue(), 4);
    // Would deliver whatever was still queued, so a count of zero afterwards proves that the keys
    // were thrown away and not just counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.keys, 0);
    EXPECT_EQ(desktop->ClearKeyboardQueue(), 0);
}

TEST(WidgetDesktop, OffTheGuiThreadEveryOperationFails)
{
    const auto desktop = CreateWidgetDesktop();
    // These start as true so that a false at the end can only come from the calls. They are read
    // after the join, when the worker can no longer write them.
    bool shown = true, clipboard = true;
    QString user, password;
    bool prompted = true;
    std::thread worker([&] {
        shown = desktop->ShowMessage(QStringLiteral("x"));
        prompted = desktop->PromptForCredentials(QStringLiteral("x"), QString(), user, password);
        clipboard = desktop->SetClipboardHtml(QStringLiteral("x"), QStringLiteral("x"));
    });
    worker.join();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(prompted);
    EXPECT_FALSE(clipboard);
}

// ---- Windows of other programs on an X display ----

// Set in the copy of this program that shows the window to be closed: the window's title.
constexpr char kWindowTitle[] = "ZQ_TEST_WINDOW_TITLE";

// Polls the condition until it holds, at most timeoutMs; whether it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // zero. The loop only sleeps between tries and runs no Qt events; a condition that depends on
    // events must process them itself.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Waits until the process has written the text on its standard output; what it wrote so far.
QByteArray waitForOutput(QProcess &process, const QByteArray &text, QByteArray &output, int timeoutMs = 60000)
{
    (void)waitUntil(
        [&] {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            // An ended process also stops the wait, since no more output can come. Callers
            // therefore have to check the returned text themselves.
            return output.contains(text) || process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return output;
}

// An X server of the test's own on the display number it picks itself, with a window manager when
// asked; both end with the test.
class XDisplay
{
public:
    explicit XDisplay(bool withManager)
    {
        // All three tools are required even without a manager, so both rounds are skipped or run
        // alike. A constructor that gives up leaves the reason in m_why, and the caller must look
        // at it before using the display.
        for (const char *tool : {"Xvfb", "openbox", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                m_why = QString::fromLatin1(tool) + QStringLiteral(" is not installed");
                return;
            }
        EndWithTheTest(m_server);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // With -displayfd 1 the server picks a free display number and writes it to standard
        // output, which avoids a clash with displays already in use. The line end shows that the
        // number is complete: without it, "1" could be the first half of "12".
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        QByteArray number;
        if (!waitForOutput(m_server, "\n", number).contains('\n')) {
            m_why = QStringLiteral("Xvfb did not start");
            return;
        }
        // An output of "7\n" becomes ":7". This has to be set before the manager starts, because
        // environment() builds DISPLAY from it.
        m_name = ':' + number.trimmed();
        if (withManager) {
            EndWithTheTest(m_manager);
            m_manager.setProcessEnvironment(environment());
            m_manager.setStandardOutputFile(QProcess::nullDevice());
            m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            // Ready once it names itself on the root window; a manager that ended will not be.
            if (!waitUntil([this] { return managed() || m_manager.state() == QProcess::NotRunning; },
                           120000) ||
                !managed()) {
                // The message tells a manager that ended from one that is merely slow, and keeps
                // only the last 2000 bytes of its error output.
                m_why = QStringLiteral("openbox did not start (%1): %2")
                            .arg(m_manager.state() == QProcess::NotRunning
                                     ? QStringLiteral("ended with %1").arg(m_manager.exitCode())
                                     : QStringLiteral("still not managing after 2 minutes"),
                                 QString::fromLocal8Bit(m_manager.readAllStandardError().right(2000)));
                return;
            }
        }
    }
    ~XDisplay()
    {
        // The manager goes first because it is a client of the server. Each process gets ten
        // seconds to end by itself before it is killed.
        for (QProcess *process : {&m_manager, &m_server})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
            }
    }
    QString why() const { return m_why; }
    QByteArray name() const { return m_name; }
    // Works on a copy of this process's environment, so only the programs started with it see the
    // new display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_name));
        return env;
    }

private:
    // Whether a window manager has taken the display (it names its check window on the root).
    bool managed() const
    {
        // Runs one xprop process per call and blocks until it ends, at most ten seconds. The text
        // "window id" appears only when the property is set.
        QProcess xprop;
        xprop.setProcessEnvironment(environment());
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("window id");
    }

    // Empty means that the display is ready for use.
    QString m_why;
    QByteArray m_name;
    QProcess m_server;
    QProcess m_manager;
};

class ClosableWindow : public QWidget
{
public:
    bool closed = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The flag is what the polling loop in showWindowUntilClosed() watches. The base class
        // call keeps the default handling, which accepts the close.
        closed = true;
        QWidget::closeEvent(event);
    }
};

// The window another program shows, in a copy of this test program on the X display.
void showWindowUntilClosed(const QString &title)
{
    // On any other platform plugin the window would not appear on the X display, and the searching
    // program could not find it.
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb");
    ClosableWindow window;
    window.setWindowTitle(title);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(waitUntil(
        [&] {
            // waitUntil() only sleeps, so the window's events are handled here. Exposed means that
            // the window is really on screen, not just requested.
            QCoreApplication::processEvents();
            return window.windowHandle() && window.windowHandle()->isExposed();
        },
        60000));
    // The parent starts its search when it reads this line. Standard output is a pipe there and is
    // buffered in blocks, so without the flush the line would stay in this process while both
    // sides wait.
    std::printf("window shown\n");
    std::fflush(stdout);
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return window.closed;
        },
        120000));
    std::printf("window closed\n");
    std::fflush(stdout);
}

// Sets an environment variable for the scope; the old value comes back.
class EnvironmentValue
{
public:
    // The old state is saved in the initialisers, before the body changes it. With set false the
    // variable is removed for the scope and the value is ignored.
    EnvironmentValue(const char *name, const QByteArray &value, bool set = true)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentValue()
    {
        // A variable that was unset is removed again, not set to empty; m_old alone could not tell
        // the two apart.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Another program's window is found by its exact title and asked to close, through the window
// manager's close request, or without a manager by the window's own protocol; the program then
// closes it itself. Without an X display nothing is found.
TEST(XWindows, OtherProgramsWindowsAreAskedToClose)
{
    // Taken only in the started copy. It must come before everything else, or the copy would start
    // further copies of itself.
    if (const QString title = qEnvironmentVariable(kWindowTitle); !title.isEmpty()) {
        showWindowUntilClosed(title);
        return;
    }
    const auto desktop = CreateWidgetDesktop();
    {
        // Both variables are removed so that no display can be reached. The enclosing braces bring
        // them back before the rounds below.
        const EnvironmentValue noDisplay("DISPLAY", {}, false), noWayland("WAYLAND_DISPLAY", {}, false);
        EXPECT_FALSE(desktop->CloseWindowByCaption(QStringLiteral("anything")));
    }
    // The dash and the umlaut check that titles outside ASCII survive the way through the X server
    // and still compare equal.
    const QString title = QStringLiteral("Rechnung \u2013 pr\u00fcfen 7");
    TempDir dir;
    // The X platform's session-bus connection keeps a buffer of libdbus to the end of the process.
    const QString suppressions = dir.write(QStringLiteral("lsan.supp"), "leak:libdbus-1.so\n");
    for (const bool withManager : {true, false}) {
        SCOPED_TRACE(withManager ? "with a window manager" : "without a window manager");
        XDisplay display(withManager);
        ZQ_REQUIRE_PEER(display.why().isEmpty(), display.why().toStdString());
        QProcess program;
        EndWithTheTest(program);
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QString::fromLatin1(kWindowTitle), title);
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
        program.setProcessEnvironment(env);
        program.setStandardErrorFile(QProcess::nullDevice());
        // The copy runs just this test again and, with the title variable set, takes the early
        // branch at the top.
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=XWindows.OtherProgramsWindowsAreAskedToClose")});
        QByteArray output;
        ASSERT_TRUE(waitForOutput(program, "window shown", output).contains("window shown")) << output.data();

        // Points this process at the private display for the rest of the round. Being declared
        // after the display, it is destroyed first, so DISPLAY is restored before the server ends.
        const EnvironmentValue onDisplay("DISPLAY", display.name());
        // One character less and one space more must both miss: neither a prefix nor a trimmed
        // title is enough. These come before the matching call, while the window is still there to
        // be matched wrongly.
        EXPECT_FALSE(desktop->CloseWindowByCaption(title.left(title.size() - 1)));
        EXPECT_FALSE(desktop->CloseWindowByCaption(title + QStringLiteral(" ")));
        EXPECT_TRUE(desktop->CloseWindowByCaption(title));
        // A true result means only that the window was asked to close. The program closes it in
        // its own time, so its end is waited for here.
        ASSERT_TRUE(program.waitForFinished(60000)) << "the window was not closed";
        // Reading stopped once "window shown" had arrived; this fetches the rest.
        output += program.readAllStandardOutput();
        EXPECT_TRUE(output.contains("window closed")) << output.data();
        // The exit code carries the copy's own assertions: a failed one makes it nonzero.
        EXPECT_EQ(program.exitCode(), 0) << output.data();
        // Gone now: nothing left to close.
        EXPECT_FALSE(desktop->CloseWindowByCaption(title));
    }
}

TEST(Desktop, TheDesktopInUseCanBeReplaced)
{
    auto fake = std::make_shared<FakeDesktop>();
    fake->activeTitle = QStringLiteral("fake");
    SetDesktop(fake);
    EXPECT_EQ(CurrentDesktop()->ActiveWindowTitle(), QStringLiteral("fake"));
    // Passing null drops the fake. CurrentDesktop() must still return an object, as the next line
    // uses it at once, and later tests no longer see the fake.
    SetDesktop(nullptr);
    EXPECT_NE(CurrentDesktop()->ActiveWindowTitle(), QStringLiteral("fake"));
}

} // namespace
} // namespace zq
