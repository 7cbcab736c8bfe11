#include "ui/EditEx.h"

#include "ui/Logging.h"
#include "ui/zqComponents.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCalendarWidget>

#include <set>

namespace zq {

TEditEx::TEditEx(QWidget *Parent) : QLineEdit(Parent)
{
    setProperty(kComponentClassProperty, QStringLiteral("TEditEx"));
}

void TEditEx::SetAlignment(TAlign Value)
{
    if (Value == FAlign)
        return;
    FAlign = Value;
    setAlignment((Value == eaCenter  ? Qt::AlignHCenter
                  : Value == eaRight ? Qt::AlignRight
                                     : Qt::AlignLeft) |
                 Qt::AlignVCenter);
}

struct TDateTimePickerEx::Private
{
    std::set<int> digitsDown;
    bool changedByDigit = false;
    // The part the input goes to after the calendar closed; -1 for none.
    int closeUpPart = -1;
};

namespace {

bool isDigitKey(int key)
{
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

} // namespace

TDateTimePickerEx::TDateTimePickerEx(QWidget *Parent) : QDateEdit(Parent), d(std::make_unique<Private>())
{
    setProperty(kComponentClassProperty, QStringLiteral("TDateTimePickerEx"));
    setCalendarPopup(true);
    calendarWidget()->installEventFilter(this);
    connect(this, &QDateEdit::dateChanged, this, [this] { Change(); });
}

TDateTimePickerEx::~TDateTimePickerEx() = default;

void TDateTimePickerEx::Change()
{
    const bool dropped = calendarWidget()->isVisible();
    if (!dropped && !d->digitsDown.empty())
        d->changedByDigit = true;
    if (OnChange)
        OnChange();
}

void TDateTimePickerEx::keyPressEvent(QKeyEvent *event)
{
    d->closeUpPart = -1;
    if (!isDigitKey(event->key())) {
        QDateEdit::keyPressEvent(event);
        return;
    }
    d->digitsDown.insert(event->key());
    d->changedByDigit = false;
    const int before = currentSectionIndex();
    QDateEdit::keyPressEvent(event);
    // A digit that changed the date moves on to the next part, once, whatever the editor did itself.
    if (std::exchange(d->changedByDigit, false))
        moveToNextPart(before);
}

void TDateTimePickerEx::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat())
        d->digitsDown.erase(event->key());
    QDateEdit::keyReleaseEvent(event);
}

void TDateTimePickerEx::focusInEvent(QFocusEvent *event)
{
    QDateEdit::focusInEvent(event);
    if (d->closeUpPart >= 0)
        moveToNextPart(std::exchange(d->closeUpPart, -1) - 1);
}

void TDateTimePickerEx::moveToNextPart(int from)
{
    if (from + 1 < sectionCount())
        setSelectedSection(sectionAt(from + 1));
}

bool TDateTimePickerEx::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == calendarWidget() && event->type() == QEvent::Hide) {
        try {
            if (OnCloseUp)
                OnCloseUp();
        } catch (const std::exception &e) {
            // The input still moves on; the handler's failure is its own.
            qCWarning(lcUi) << "date picker close-up handler failed:" << e.what();
        }
        // Once the popup is gone, and again when the focus comes back (which selects a part of its own).
        d->closeUpPart = currentSectionIndex() + 1;
        QTimer::singleShot(0, this, [this] {
            if (d->closeUpPart >= 0)
                moveToNextPart(d->closeUpPart - 1);
        });
    }
    return QDateEdit::eventFilter(watched, event);
}

} // namespace zq
