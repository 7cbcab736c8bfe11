// The desktop through Qt Widgets.

#include "platform/os/Desktop.h"
#include "platform/os/Desktop_p.h"
#include "platform/os/Logging.h"

#include <QtCore/QMimeData>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

namespace zq::os {

namespace {

// Swallows and counts key events while it is installed.
class KeyEater : public QObject
{
public:
    // Presses and releases count separately: two keys typed and let go give 4.
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            ++count;
            // True ends delivery here, so a window cannot pass the key on to its widget and have
            // it counted twice.
            return true;
        // Qt sends this ahead of a key press to ask whether a widget wants the key itself. It is
        // swallowed but not counted, since the press follows as its own event.
        case QEvent::ShortcutOverride:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

// Keeps no state: each call looks up the application's windows afresh, so one instance serves as
// well as another.
class WidgetDesktop : public Desktop
{
public:
    bool ShowMessage(const QString &text) override
    {
        if (!guiReady("a message box"))
            return false;
        QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                        owner());
        // Runs a nested event loop, so timers and other events of the program are handled while
        // the box is open.
        box.exec();
        return true;
    }

    bool PromptForCredentials(const QString &caption, const QString &message, QString &userName,
                              QString &password) override
    {
        if (!guiReady("the credential dialog"))
            return false;
        QDialog dialog(owner());
        dialog.setWindowTitle(caption);
        // The layout and the fields belong to the dialog and go with it at the end of this method,
        // so nothing here is deleted by hand.
        auto *layout = new QFormLayout(&dialog);
        if (!message.isEmpty()) {
            auto *label = new QLabel(message, &dialog);
            label->setWordWrap(true);
            layout->addRow(label);
        }
        auto *user = new QLineEdit(userName, &dialog);
        auto *secret = new QLineEdit(password, &dialog);
        secret->setEchoMode(QLineEdit::Password);
        layout->addRow(QCoreApplication::translate("zq::os", "User name:"), user);
        layout->addRow(QCoreApplication::translate("zq::os", "Password:"), secret);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addRow(buttons);
        // Cancel, Escape and closing the dialog all end here, before the assignments below, so the
        // caller's name and password stay as they were.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        userName = user->text();
        password = secret->text();
        return true;
    }

    bool EditConnectionString(QString &connectionString) override
    {
        if (!guiReady("the connection dialog"))
            return false;
        bool ok = false;
        const QString edited = QInputDialog::getMultiLineText(
            owner(), QCoreApplication::translate("zq::os", "Data link"),
            QCoreApplication::translate("zq::os", "Connection string:"), connectionString, &ok);
        // The flag decides, not the text: a confirmed empty string is a result too. Trimming takes
        // white space from both ends only; line breaks inside the string stay.
        if (ok)
            connectionString = edited.trimmed();
        return ok;
    }

    bool BringApplicationToFront() override
    {
        if (!guiReady("bringing the application to the front"))
            return false;
        QWidget *window = owner();
        if (!window)
            return false;
        // A minimized window still counts as visible, so owner() can return one. Raising alone
        // would not restore it, hence this step first.
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        // This is a request that the window system may turn down, so True means asked, not that
        // the window has the focus.
        window->activateWindow();
        return true;
    }

    QString ActiveWindowTitle() override
    {
        if (!guiReady("the active window"))
            return QString();
        if (QWidget *window = QApplication::activeWindow())
            return window->windowTitle();
        // Reached when no widget window is active; a focused window that is not made of widgets
        // still has a title to give.
        if (QWindow *window = QGuiApplication::focusWindow())
            return window->title();
        return QString();
    }

    bool SetClipboardHtml(const QString &plainText, const QString &html) override
    {
        if (!guiReady("the clipboard"))
            return false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        auto *data = new QMimeData;
        // Both forms go into one object, because each setMimeData replaces the whole clipboard
        // content. The receiving program picks the form it can use.
        data->setHtml(html);
        data->setText(plainText);
        // The clipboard takes ownership of the data, so it must not be deleted or used after this.
        clipboard->setMimeData(data);
        return true;
    }

    bool SaveScreenshot(const QString &jpegFile, bool activeWindow, int quality) override
    {
        if (!guiReady("a screen picture"))
            return false;
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        QRect area(QPoint(0, 0), screen->geometry().size());
        if (activeWindow) {
            // Without an active widget window the area stays that of the whole primary screen, so
            // the call still gives a picture.
            if (QWidget *window = QApplication::activeWindow()) {
                area = window->frameGeometry();
                screen = window->screen() ? window->screen() : screen;
            }
        }
        const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        // Some window systems do not let a program read the screen; the pixmap is then null.
        if (picture.isNull()) {
            qCWarning(lcOs) << "the window system gives no picture of the screen";
            return false;
        }
        // JPEG has no transparency, so the picture is reduced to plain RGB first. The format is
        // named in the save call, so the file's suffix does not matter, and a quality of 150 is
        // saved as 100, one of -5 as 0.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB888);
        if (!image.save(jpegFile, "JPG", qBound(0, quality, 100))) {
            qCWarning(lcOs) << "cannot save the screen picture as" << jpegFile;
            return false;
        }
        return true;
    }

    int ClearKeyboardQueue() override
    {
        if (!guiReady("the keyboard queue"))
            return 0;
        KeyEater eater;
        // A filter on the application object sees the events of all objects on its thread, so keys
        // are caught whichever window has the focus. It must be in place before the first event is
        // sent below.
        qApp->installEventFilter(&eater);
        // Key events posted by the program, then those the window system has delivered; other
        // events waiting meanwhile are handled as usual.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::KeyPress);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::KeyRelease);
        // Every key the window system took before now is read first, also those held back while
        // user input was excluded (a request's wait).
        QGuiApplication::sync();
        // Sockets are left for the normal event loop, but timers and other events run here, so the
        // program's own code may be called before this returns.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        qApp->removeEventFilter(&eater);
        return eater.count;
    }

    bool CloseWindowByCaption(const QString &caption) override
    {
        return detail::closeX11WindowByCaption(caption);
    }

private:
    // Must come first in each operation that touches Qt's windows; what names the operation at the
    // start of the log line.
    static bool guiReady(const char *what)
    {
        // The cast gives null both without an application object and with one that has no widgets.
        // It also has to precede the thread check, which dereferences the instance.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            qCWarning(lcOs) << what << "needs a desktop application; this program has none";
            return false;
        }
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            qCWarning(lcOs) << what << "belongs on the thread of the application's windows";
            return false;
        }
        return true;
    }

    // The application's window that dialogs belong to.
    static QWidget *owner()
    {
        // An open dialog is itself the active window, so a further dialog is placed over it and
        // not behind it.
        if (QWidget *active = QApplication::activeWindow())
            return active;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->isWindow() && !widget->windowFlags().testFlag(Qt::ToolTip))
                return widget;
        // Dialogs then open without a parent, while BringApplicationToFront reports failure.
        return nullptr;
    }
};

} // namespace

std::shared_ptr<Desktop> CreateWidgetDesktop()
{
    return std::make_shared<WidgetDesktop>();
}

} // namespace zq::os
