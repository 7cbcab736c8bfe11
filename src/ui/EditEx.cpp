#include "ui/EditEx.h"

#include "ui/Logging.h"
#include "ui/zqComponents.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QLineEdit>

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
    bool blank = false;
    bool typing = false;
    QString typed;
    std::set<int> digitsDown;
    bool changedByDigit = false;
    // The part digits are being typed into and how many it has taken; a part is left only once
    // it is complete, so that "12" typed into a month gives December, not January and a day.
    int digitPart = -1;
    int digitsInPart = 0;
    // The part the input goes to after the calendar closed; -1 for none.
    int closeUpPart = -1;
};

namespace {

bool isDigitKey(int key)
{
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

// The lowest date a box holds: its blank stands on it (1899-12-30, the stored zero date).
const QDate kBlankDate(1899, 12, 30);

// A format read leniently: a one-digit day or month is taken as well as a two-digit one.
QString lenient(QString Format)
{
    static const QRegularExpression days(QStringLiteral("(?<!d)dd(?!d)"));
    static const QRegularExpression months(QStringLiteral("(?<!M)MM(?!M)"));
    Format.replace(days, QStringLiteral("d"));
    Format.replace(months, QStringLiteral("M"));
    return Format;
}

// Whether the digits typed into a part of Date make it complete: as many as the part holds, or a
// value that no further digit could extend (a month from 2, a day from 4).
bool partComplete(QDateTimeEdit::Section Part, const QDate &Date, int Digits)
{
    switch (Part) {
    case QDateTimeEdit::DaySection:
        return Digits >= 2 || Date.day() * 10 > 31;
    case QDateTimeEdit::MonthSection:
        return Digits >= 2 || Date.month() * 10 > 12;
    case QDateTimeEdit::YearSection:
        return Digits >= 4;
    default:
        return Digits >= 2;
    }
}

// Digits, separators and the letters of month names all belong to a typed date.
bool typedDateChar(QChar c)
{
    return c.isPrint();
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

bool TDateTimePickerEx::IsBlank() const
{
    return d->blank;
}

void TDateTimePickerEx::SetBlank()
{
    SetDateValue(QDate());
}

void TDateTimePickerEx::SetDateValue(const QDate &Date)
{
    d->typing = false;
    d->typed.clear();
    const QSignalBlocker block(this);
    d->blank = !Date.isValid() || Date <= kBlankDate;
    if (d->blank) {
        setMinimumDate(kBlankDate);
        setSpecialValueText(QStringLiteral(" "));
        setDate(kBlankDate);
    } else {
        setSpecialValueText(QString());
        setMinimumDate(QDate(100, 1, 1));
        setDate(Date);
    }
    // The box shows it now, also when it shows typed text of the same date.
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(d->blank ? specialValueText() : textFromDateTime(dateTime()));
}

bool TDateTimePickerEx::Typing() const
{
    return d->typing;
}

QDate TDateTimePickerEx::ParseTypedDate(const QString &Text) const
{
    const QString text = Text.trimmed();
    if (text.isEmpty())
        return QDate();
    const QStringList formats{displayFormat(), QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy"),
                              locale().dateFormat(QLocale::ShortFormat),
                              QLocale::system().dateFormat(QLocale::ShortFormat)};
    for (const QString &format : formats) {
        QDate date = QDate::fromString(text, lenient(format));
        if (!date.isValid())
            continue;
        // Two-digit years mean this century and the last half of the one before.
        if (!format.contains(QStringLiteral("yyyy")) && format.contains(QStringLiteral("yy")))
            while (date.year() < 1950)
                date = date.addYears(100);
        if (date > kBlankDate)
            return date;
    }
    return QDate();
}

bool TDateTimePickerEx::CommitTyping()
{
    if (!d->typing)
        return true;
    const QDate date = ParseTypedDate(d->typed);
    d->typing = false;
    d->typed.clear();
    if (!date.isValid()) {
        SetDateValue(d->blank ? QDate() : this->date());
        return false;
    }
    d->blank = false;
    {
        const QSignalBlocker block(this);
        setSpecialValueText(QString());
        setMinimumDate(QDate(100, 1, 1));
    }
    setDate(date); // the operator's input: the change event runs
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(textFromDateTime(dateTime()));
    return true;
}

void TDateTimePickerEx::stepBy(int steps)
{
    // A blank box has no parts to step: nothing the operator did not enter appears in it.
    if (!d->blank && !d->typing)
        QDateEdit::stepBy(steps);
}

void TDateTimePickerEx::Change()
{
    if (d->blank && date() != kBlankDate) {
        // Picked in the calendar.
        d->blank = false;
        const QSignalBlocker block(this);
        setSpecialValueText(QString());
        setMinimumDate(QDate(100, 1, 1));
    }
    const bool dropped = calendarWidget()->isVisible();
    if (!dropped && !d->digitsDown.empty())
        d->changedByDigit = true;
    if (OnChange)
        OnChange();
}

void TDateTimePickerEx::keyPressEvent(QKeyEvent *event)
{
    d->closeUpPart = -1;
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString text = event->text();
    if (plain && d->blank && !d->typing && text.size() == 1 && text.at(0).isDigit())
        d->typing = true;
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (d->blank || d->typing)) {
        // A blank box has no parts to walk, and a date typed whole is done: Tab leaves the box.
        (void)CommitTyping();
        event->accept();
        QAbstractSpinBox::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                             !event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (d->typing) {
        switch (event->key()) {
        case Qt::Key_Backspace:
            d->typed.chop(1);
            break;
        case Qt::Key_Escape:
            d->typing = false;
            SetBlank();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // As the base ends an input with Return, without reporting the typed date twice.
            (void)CommitTyping();
            selectAll();
            event->ignore();
            Q_EMIT editingFinished();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            (void)CommitTyping(); // the typed date, not one step beside it
            break;
        default:
            if (plain && text.size() == 1 && typedDateChar(text.at(0)))
                d->typed += text;
            break;
        }
        if (d->typing) {
            const QSignalBlocker block(lineEdit());
            lineEdit()->setText(d->typed);
        }
        event->accept();
        return;
    }
    if (!isDigitKey(event->key())) {
        if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_ScrollLock)
            d->digitPart = -1; // any other key than a modifier ends the digits of a part
        QDateEdit::keyPressEvent(event);
        return;
    }
    d->digitsDown.insert(event->key());
    d->changedByDigit = false;
    const int before = currentSectionIndex();
    const QDateTimeEdit::Section part = currentSection();
    if (before != d->digitPart) {
        d->digitPart = before;
        d->digitsInPart = 0;
    }
    QDateEdit::keyPressEvent(event);
    ++d->digitsInPart;
    // A digit that changed the date and completed its part moves on to the next part, once,
    // whatever the editor did itself.
    if (std::exchange(d->changedByDigit, false) && partComplete(part, date(), d->digitsInPart))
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
    d->digitPart = -1;
    QDateEdit::focusInEvent(event);
    if (d->closeUpPart >= 0)
        moveToNextPart(std::exchange(d->closeUpPart, -1) - 1);
}

void TDateTimePickerEx::focusOutEvent(QFocusEvent *event)
{
    (void)CommitTyping(); // a text that is no date leaves the box as it was
    QDateEdit::focusOutEvent(event);
}

void TDateTimePickerEx::moveToNextPart(int from)
{
    d->digitPart = -1;
    if (from + 1 < sectionCount())
        setSelectedSection(sectionAt(from + 1));
}

bool TDateTimePickerEx::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == calendarWidget() && event->type() == QEvent::Show && d->blank)
        calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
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
