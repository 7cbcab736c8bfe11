/*
 * Keeps the GUI thread's events running until a request has ended, in two phases: a short one
 * without a window or user input, then one under a modal window with Cancel. One timer polls
 * Finished through both phases and quits the shared event loop. Cancelling only sets the Abort
 * flag; the wait goes on until Finished returns true, so whoever runs the request has to react to
 * the flag.
 */
#include "ui/zqRequestWait.h"

#include "ui/Logging.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace zq {

namespace {

// A request quicker than this shows no window.
constexpr int kQuietMs = 400;

class RequestWaitForm : public QDialog
{
public:
    explicit RequestWaitForm(std::atomic<bool> &Abort) : m_abort(Abort)
    {
        setObjectName(QString::fromLatin1(kRequestWaitName));
        setWindowTitle(QGuiApplication::applicationDisplayName());
        setWindowModality(Qt::ApplicationModal);
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
        auto *layout = new QVBoxLayout(this);
        m_label = new QLabel(QStringLiteral("Waiting for the server..."), this);
        m_label->setObjectName(QStringLiteral("WaitLabel"));
        auto *busy = new QProgressBar(this);
        busy->setRange(0, 0); // moves while nothing is known
        busy->setTextVisible(false);
        m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("CancelButton"));
        layout->addWidget(m_label);
        layout->addWidget(busy);
        layout->addWidget(m_cancel, 0, Qt::AlignRight);
        connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
        setMinimumWidth(320);
    }

    // Button, Escape and closing all end here. A second call changes nothing, and the window stays
    // up to show that the request is still winding down.
    void cancel()
    {
        m_abort.store(true);
        m_cancel->setEnabled(false);
        m_label->setText(QStringLiteral("Cancelling..."));
    }

protected:
    void keyPressEvent(QKeyEvent *Event) override
    {
        if (Event->key() == Qt::Key_Escape)
            cancel();
        else
            QDialog::keyPressEvent(Event);
    }
    void closeEvent(QCloseEvent *Event) override
    {
        // Closing is cancelling; the window goes when the request has ended.
        cancel();
        Event->ignore();
    }
    // The base version would hide the dialog while the request still runs.
    void reject() override { cancel(); }

private:
    std::atomic<bool> &m_abort;
    QLabel *m_label = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace

// Finished is called on this thread about every 10 ms, so it must be cheap and must not block.
void WaitForRequest(const std::function<bool()> &Finished, std::atomic<bool> &Abort)
{
    if (Finished())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &Finished] {
        if (Finished())
            loop.quit();
    });
    poll.start();
    // A moment without input: most requests end here, and nothing flickers.
    QTimer quiet;
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    quiet.start(kQuietMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Either timer may have ended the loop; only asking again tells whether the request is done.
    if (Finished())
        return;
    // A quiet timer still running would end the second loop too early.
    quiet.stop();
    RequestWaitForm form(Abort);
    form.show();
    form.raise();
    form.activateWindow();
    // User input held back in the first phase is delivered from here on, with the modal form
    // blocking the other windows.
    loop.exec();
    form.hide();
    if (Abort.load())
        qCInfo(lcUi) << "a request to the server was cancelled";
}

} // namespace zq
