// The application-wide message filter: a key counts where Qt delivers it first, once per delivery,
// however often Qt hands one event object over, and not again on its way up to the parents.
#include "ui/zqMessageFilter.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace zq {
namespace {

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

    // A taken key goes no further: the focused widget does not get it.
    bool fieldGot = false;
    struct Spy : QObject
    {
        bool *got;
        bool eventFilter(QObject *, QEvent *e) override
        {
            *got = *got || e->type() == QEvent::KeyPress;
            return false;
        }
    } spy;
    spy.got = &fieldGot;
    field->installEventFilter(&spy);
    filter.OnKeyDown = [](const QKeyEvent &) { return true; };
    QApplication::sendEvent(field, &press);
    EXPECT_FALSE(fieldGot);
}

} // namespace
} // namespace zq
