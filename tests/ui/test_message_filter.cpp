// The application-wide message filter: a key counts where Qt delivers it first, once per delivery,
// however often Qt hands one event object over, and not again on its way up to the parents.
#include "ui/zqMessageFilter.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace zq {
namespace {

// The keys a widget gets, as "down X" and "up X".
struct KeySpy : QObject
{
    QStringList got;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            got << (e->type() == QEvent::KeyPress ? QStringLiteral("down ") : QStringLiteral("up ")) +
                       QKeySequence(static_cast<QKeyEvent *>(e)->key()).toString();
        return false;
    }
};

TEST(MessageFilter, AKeyCountsOnceAtTheFocusedWidgetHoweverItIsDelivered)
{
    // A plain widget ignores every key: each one travels on to the panel and the window.
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *field = new QWidget(panel);
    field->setFocusPolicy(Qt::StrongFocus);
    window.show();
    field->setFocus();
    QWidget other;
    other.show();

    TzqMessageFilter filter;
    filter.Window = &window;
    QStringList seen;
    filter.OnKeyDown = [&seen](const QKeyEvent &Event) {
        seen << QStringLiteral("down ") + QKeySequence(Event.key()).toString();
        return false;
    };
    filter.OnKeyUp = [&seen](const QKeyEvent &Event) {
        seen << QStringLiteral("up ") + QKeySequence(Event.key()).toString();
        return false;
    };
    filter.Install();

    // One event object delivered again and again, as Qt's own delivery hands keys over.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
    for (int n = 0; n < 2; ++n) {
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
    }
    EXPECT_EQ(seen.join(u", ").toStdString(),
              "down PgDown, down PgDown, up PgDown, down PgDown, down PgDown, up PgDown");

    // Through the window system, the modifier's own press first; another window's keys do not count.
    seen.clear();
    QTest::keyClick(window.windowHandle(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(other.windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(seen.join(u", ").toStdString(),
              "down Control, down L, up L, up Control, down Control, down L, up L, up Control");

    // A taken key goes no further: the focused widget gets neither its press nor its release,
    // which the handler still sees. A key a shortcut took is not the widget's either.
    KeySpy spy;
    field->installEventFilter(&spy);
    filter.OnKeyDown = [&seen](const QKeyEvent &Event) {
        seen << QStringLiteral("down ") + QKeySequence(Event.key()).toString();
        return Event.key() == Qt::Key_PageDown;
    };
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    seen.clear();
    QTest::keyClick(window.windowHandle(), Qt::Key_PageDown);
    QShortcut shortcut(QKeySequence(Qt::Key_F5), &window);
    QSignalSpy activated(&shortcut, &QShortcut::activated);
    QTest::keyClick(window.windowHandle(), Qt::Key_F5);
    QTest::keyClick(window.windowHandle(), Qt::Key_X);
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(seen.join(u", ").toStdString(), "down PgDown, up PgDown, up F5, down X, up X");
    EXPECT_EQ(spy.got.join(u", ").toStdString(), "down X, up X");
}

// A release counts only where its press was delivered: a dialog that closed on the press leaves
// its release to the window's focused widget, which does not get it (the handler still sees it);
// a press in a list the widget opened in a window of its own (as a drop-down does) is the widget's.
TEST(MessageFilter, AReleaseCountsOnlyWhereItsPressWasDelivered)
{
    QWidget window;
    auto *field = new QWidget(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    window.show();
    field->setFocus();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    TzqMessageFilter filter;
    filter.Window = &window;
    QStringList seen;
    filter.OnKeyUp = [&seen](const QKeyEvent &Event) {
        seen << QStringLiteral("up ") + QKeySequence(Event.key()).toString();
        return false;
    };
    filter.Install();
    KeySpy spy;
    field->installEventFilter(&spy);
    const auto key = [](QWidget *To, QTest::KeyAction Action, Qt::Key Key) {
        QTest::sendKeyEvent(Action, To->windowHandle(), Key, QString(), Qt::NoModifier);
    };

    // A dialog of the window closes on the press of Enter; the release comes to the window.
    QDialog dialog(&window);
    auto *button = new QPushButton(QStringLiteral("OK"), &dialog);
    button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    key(&dialog, QTest::Press, Qt::Key_Return);
    ASSERT_FALSE(dialog.isVisible());
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), field);
    key(&window, QTest::Release, Qt::Key_Return);
    EXPECT_EQ(spy.got.join(u", ").toStdString(), "");
    EXPECT_EQ(seen.join(u", ").toStdString(), "up Return");

    // The field's own list, a popup: a key pressed there and released at the field is the field's.
    auto *popup = new QWidget(field, Qt::Popup);
    popup->setFocusPolicy(Qt::StrongFocus);
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    key(popup, QTest::Press, Qt::Key_Return);
    popup->hide();
    key(&window, QTest::Release, Qt::Key_Return);
    // Pressed and released at the field, a key is its.
    QTest::keyClick(window.windowHandle(), Qt::Key_X);
    EXPECT_EQ(spy.got.join(u", ").toStdString(), "up Return, down X, up X");
}

} // namespace
} // namespace zq
