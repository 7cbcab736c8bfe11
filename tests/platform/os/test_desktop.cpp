#include "platform/os/Desktop.h"

#include "support/FakeDesktop.h"
#include "support/TempDir.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <thread>

using namespace zq::os;
using namespace zq::test;

namespace zq {
namespace {

// Answers the next modal dialog once it is shown.
void answerNextDialog(std::function<void(QDialog *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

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
    EXPECT_FALSE(desktop->SaveScreenshot(dir.file(QStringLiteral("missing/x.jpg")), false, 90));
}

TEST(WidgetDesktop, WindowsAreBroughtForwardAndNamed)
{
    const auto desktop = CreateWidgetDesktop();
    QWidget window;
    window.setWindowTitle(QStringLiteral("zqdovra - Invoices"));
    window.show();
    EXPECT_TRUE(desktop->BringApplicationToFront());
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(desktop->ActiveWindowTitle(), QStringLiteral("zqdovra - Invoices"));
    window.hide();
    EXPECT_FALSE(desktop->CloseWindowByCaption(QStringLiteral("zqdovra - Invoices")));
}

TEST(WidgetDesktop, KeyboardQueueIsDiscardedAndCounted)
{
    const auto desktop = CreateWidgetDesktop();
    KeyCounter widget;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier));
    EXPECT_EQ(desktop->ClearKeyboardQueue(), 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.keys, 0);
    EXPECT_EQ(desktop->ClearKeyboardQueue(), 0);
}

TEST(WidgetDesktop, OffTheGuiThreadEveryOperationFails)
{
    const auto desktop = CreateWidgetDesktop();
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

TEST(Desktop, TheDesktopInUseCanBeReplaced)
{
    auto fake = std::make_shared<FakeDesktop>();
    fake->activeTitle = QStringLiteral("fake");
    SetDesktop(fake);
    EXPECT_EQ(CurrentDesktop()->ActiveWindowTitle(), QStringLiteral("fake"));
    SetDesktop(nullptr);
    EXPECT_NE(CurrentDesktop()->ActiveWindowTitle(), QStringLiteral("fake"));
}

} // namespace
} // namespace zq
