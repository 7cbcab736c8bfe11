// The workstation's window host: the windows it shows for the core start from what the core asked
// and hand back what the operator did.
#include "main/zqMainPrompter.h"
#include "main/zqWaitFormView.h"
#include "ui/FieldAlternativesUnit.h"
#include "ui/FieldHistoryUnit.h"
#include "ui/WaitUnit.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zq::dovra::test {
namespace {

// Runs Answer on the first visible window of type W once it shows; true when it did.
template <typename W> class WindowAnswer
{
public:
    // The windows under test block their caller in an event loop of their own, so the answer has
    // to come from a timer that fires inside that loop. Create the object before the call that
    // opens the window.
    explicit WindowAnswer(std::function<void(W &)> Answer) : m_answer(std::move(Answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *window = dynamic_cast<W *>(w); window && window->isVisible()) {
                    // Stopped before the answer runs, so that it is given once, even if the answer
                    // itself lets events through. An instance that has answered also leaves later
                    // windows of the same type alone.
                    m_timer.stop();
                    answered = true;
                    m_answer(*window);
                    return;
                }
        });
        m_timer.start(10);
    }
    bool answered = false;

private:
    std::function<void(W &)> m_answer;
    // Declared after m_answer and so destroyed before it; the connection to the lambda goes with
    // the timer.
    QTimer m_timer;
};

// The message box shows what servers say as plain text.
TEST(WindowHostTest, MessageBoxTextsAreShownAsPlainText)
{
    TzqMessageBox box;
    box.Caption = QStringLiteral("Capture Desk");
    box.Text = QStringLiteral("<b>server</b> said <a href=\"x\">click</a>");
    box.Icon = TzqMessageIcon::Question;
    box.Buttons = TzqMessageButtons::YesNo;
    // Starts with a different value than the one expected, so the check passes only if the window
    // was really seen.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    WindowAnswer<QMessageBox> answer([&](QMessageBox &Shown) {
        format = Shown.textFormat();
        shown = Shown.text();
        // Ends the box as the operator would. ExecMessageBox() returns only after this and must
        // translate the button to mrNo.
        Shown.button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ExecMessageBox(box), mrNo);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, box.Text);
}

TEST(WindowHostTest, HistoryWindowShowsTheChoiceAndHandsBackTheValueAndTheEditedList)
{
    TzqMainPrompter host;
    TzqHistoryChoice choice;
    choice.Geometry = QRect(40, 60, 220, 150);
    choice.Values = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // An index into Values, counted from 0, so "c" must be the entry selected on opening.
    choice.Current = 2;
    QStringList listed;
    QString current;
    bool optionsEnabled = true;
    QRect placed;
    QSize listSize;
    WindowAnswer<TFieldHistoryForm> taking([&](TFieldHistoryForm &Form) {
        for (int k = 0; k < Form.HistoryListBox->count(); ++k)
            listed << Form.HistoryListBox->item(k)->text();
        current = Form.HistoryListBox->currentItem() ? Form.HistoryListBox->currentItem()->text() : QString();
        optionsEnabled = Form.OptionsLinkLabel->isEnabled();
        placed = Form.geometry();
        listSize = Form.HistoryListBox->size();
        // The form hands its result over in Value and accept() says that it counts.
        Form.Value = current;
        Form.accept();
    });
    EXPECT_TRUE(host.ChooseFromHistory(choice));
    EXPECT_EQ(listed, choice.Values);
    EXPECT_EQ(current, u"c");
    EXPECT_FALSE(optionsEnabled);
    EXPECT_EQ(placed, choice.Geometry) << "the field's place and width";
    // A window 220 wide leaves 218 for the list.
    EXPECT_EQ(listSize.width(), choice.Geometry.width() - 2) << "the list fills the window";
    EXPECT_EQ(choice.Value, u"c");
    EXPECT_FALSE(choice.Changed);

    // A deleted entry comes back even when no value was taken; the rest keep their order.
    choice.OptionsEnabled = true;
    // The same choice is used again, still with all three values. The first helper has stopped its
    // timer and does not take this window.
    WindowAnswer<TFieldHistoryForm> deleting([&](TFieldHistoryForm &Form) {
        optionsEnabled = Form.OptionsLinkLabel->isEnabled();
        // takeItem() hands the item to the caller, who must delete it. Row 1 is "b", which leaves
        // "a" and "c".
        delete Form.HistoryListBox->takeItem(1);
        // The item was removed directly in the list, so the form has to be told of the change.
        Form.Changed = true;
        Form.reject();
    });
    EXPECT_FALSE(host.ChooseFromHistory(choice));
    EXPECT_TRUE(optionsEnabled);
    EXPECT_TRUE(choice.Changed);
    EXPECT_EQ(choice.Values, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

TEST(WindowHostTest, AlternativesWindowShowsTheConfidenceImagesAndHandsBackTheRowTaken)
{
    TzqMainPrompter host;
    TzqAlternativesChoice choice;
    for (const double confidence : {90.0, 60.0, 59.9}) {
        TzqAlternativeValue a;
        a.Value = QString::number(confidence);
        a.Confidence = confidence;
        choice.Alternatives << a;
    }
    // One image number for each alternative, in the same order. The caller decides on them, and
    // the window only has to show them in the right rows.
    choice.ConfidenceImages = {0, 1, 2};
    choice.Geometry = QRect(30, 500, 180, 150);
    QStringList texts;
    QList<int> images;
    QRect placed;
    WindowAnswer<TFieldAlternativesForm> taking([&](TFieldAlternativesForm &Form) {
        placed = Form.geometry();
        for (int k = 0; k < Form.AlternativesListView->topLevelItemCount(); ++k) {
            texts << Form.AlternativesListView->topLevelItem(k)->text(0);
            images << Form.AlternativesListView->topLevelItem(k)->data(0, Qt::UserRole).toInt();
        }
        Form.ResultId = 1;
        Form.accept();
    });
    EXPECT_EQ(host.ChooseAlternative(choice), 1);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("90"), QStringLiteral("60"), QStringLiteral("59.9")}));
    EXPECT_EQ(images, (QList<int>{0, 1, 2}));
    EXPECT_EQ(placed, choice.Geometry) << "the field's place and width";

    WindowAnswer<TFieldAlternativesForm> cancelling([](TFieldAlternativesForm &Form) {
        // A row is set although the window is cancelled: the host must go by the rejection and
        // return -1, not 2.
        Form.ResultId = 2;
        Form.reject();
    });
    EXPECT_EQ(host.ChooseAlternative(choice), -1);
}

// The wait window opens centred on the main window.
TEST(WindowHostTest, TheWaitWindowIsCentredOnTheMainWindow)
{
    QWidget window;
    window.setGeometry(120, 90, 900, 700);
    window.show();
    // The window's final place and frame are needed for the comparison, so the test waits until it
    // is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TzqMainPrompter host;
    host.Window = &window;
    const std::unique_ptr<TzqWaitWindow> wait = host.CreateWaitWindow();
    wait->Show();
    // The host returns the core's abstract window; the form whose position is measured is reached
    // only through the concrete view.
    auto *view = dynamic_cast<TzqWaitFormView *>(wait.get());
    ASSERT_NE(view, nullptr);
    const QPoint centre = view->Form()->frameGeometry().center();
    // Centres of whole-pixel rectangles are rounded, so the two may differ by up to 2 pixels, both
    // directions added together.
    EXPECT_LE((centre - window.frameGeometry().center()).manhattanLength(), 2);
    wait->Close();
}

} // namespace
} // namespace zq::dovra::test
