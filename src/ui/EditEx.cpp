#include "ui/EditEx.h"

#include "ui/Logging.h"
#include "ui/zqComponents.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QValidator>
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
    // Typing: the characters typed since the text was started; separators the picker put between
    // complete parts are marked automatic.
    bool typing = false;
    struct Key
    {
        QChar character;
        bool automatic = false;
    };
    QList<Key> keys;
    // The date before the typing (null: blank), for Escape and for the parts not typed.
    QDate before;
    // The typed text last taken that is no date (empty: none).
    QString wrong;
    // The editor's validator, set aside while typing.
    QPointer<const QValidator> validator;
    std::set<int> digitsDown;
    bool changedByDigit = false;
    // The part digits are being typed into and the digits it has taken; a part is left only once
    // it is complete, so that "12" typed into a month gives December, not January and a day.
    int digitPart = -1;
    int digitsInPart = 0;
    QString partDigits;
    // The part the input goes to after the calendar closed; -1 for none.
    int closeUpPart = -1;

    QString shown() const
    {
        QString text;
        for (const Key &k : keys)
            text += k.character;
        return text;
    }
    QString typed() const
    {
        QString text;
        for (const Key &k : keys)
            if (!k.automatic)
                text += k.character;
        return text;
    }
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

// Whether the digits typed into a part make it complete: as many as the part holds, or a value
// that no further digit could extend (a month from 2, a day from 4).
bool partComplete(QDateTimeEdit::Section Part, int Value, int Digits, int YearDigits = 4)
{
    switch (Part) {
    case QDateTimeEdit::DaySection:
        return Digits >= 2 || Value * 10 > 31;
    case QDateTimeEdit::MonthSection:
        return Digits >= 2 || Value * 10 > 12;
    case QDateTimeEdit::YearSection:
        return Digits >= YearDigits;
    default:
        return Digits >= 2;
    }
}

// The parts of a numeric date format in order ("dd", "M", "yyyy"), and the texts between them.
struct Layout
{
    QStringList parts;
    QStringList separators; // separators[i] stands between parts i and i + 1
};

Layout layoutOf(const QString &Format)
{
    Layout layout;
    QString separator;
    for (qsizetype i = 0; i < Format.size();) {
        const QChar c = Format.at(i);
        if (c != u'd' && c != u'M' && c != u'y') {
            separator += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < Format.size() && Format.at(end) == c)
            ++end;
        if (!layout.parts.isEmpty())
            layout.separators << separator;
        separator.clear();
        layout.parts << Format.mid(i, end - i);
        i = end;
    }
    return layout;
}

QDateTimeEdit::Section sectionOf(const QString &Part)
{
    return Part.startsWith(u'd')   ? QDateTimeEdit::DaySection
           : Part.startsWith(u'M') ? QDateTimeEdit::MonthSection
                                   : QDateTimeEdit::YearSection;
}

// The digits of each part when Text follows the layout (its separators where they belong); false
// when it does not.
bool partsInLayout(const QString &Text, const Layout &L, QStringList &Parts)
{
    Parts = QStringList{QString()};
    for (qsizetype i = 0; i < Text.size();) {
        if (Text.at(i).isDigit()) {
            Parts.last() += Text.at(i++);
            continue;
        }
        const qsizetype k = Parts.size() - 1;
        if (k >= L.separators.size() || !QStringView(Text).mid(i).startsWith(L.separators.at(k)))
            return false;
        i += L.separators.at(k).size();
        Parts << QString();
    }
    return Parts.size() <= L.parts.size();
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
    setTyping(false);
    d->keys.clear();
    d->wrong.clear();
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
    {
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setText(d->blank ? specialValueText() : textFromDateTime(dateTime()));
    }
    if (OnText)
        OnText();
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
    const QStringList formats{displayFormat(),
                              QStringLiteral("yyyy-MM-dd"),
                              QStringLiteral("dd.MM.yyyy"),
                              QStringLiteral("dd.MM.yy"),
                              locale().dateFormat(QLocale::ShortFormat),
                              QLocale::system().dateFormat(QLocale::ShortFormat)};
    for (const QString &format : std::as_const(formats)) {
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

QString TDateTimePickerEx::completedText() const
{
    const QString shown = d->shown();
    const Layout layout = layoutOf(displayFormat());
    QStringList parts;
    if (!d->before.isValid() || !partsInLayout(shown, layout, parts))
        return shown;
    QStringList complete;
    for (qsizetype i = 0; i < layout.parts.size(); ++i)
        complete << (i < parts.size() && !parts.at(i).isEmpty() ? parts.at(i)
                                                                : d->before.toString(layout.parts.at(i)));
    QString text = complete.value(0);
    for (qsizetype i = 1; i < complete.size(); ++i)
        text += layout.separators.at(i - 1) + complete.at(i);
    return text;
}

QDate TDateTimePickerEx::EnteredDate() const
{
    if (!d->typing)
        return d->blank ? QDate() : date();
    // Separators the picker put in count only for a whole date: "12345" is no date of the year 45.
    const QString completed = completedText();
    const Layout layout = layoutOf(displayFormat());
    QStringList parts;
    bool whole = partsInLayout(completed, layout, parts) && parts.size() == layout.parts.size();
    for (qsizetype i = 0; whole && i < parts.size(); ++i)
        whole = sectionOf(layout.parts.at(i)) != QDateTimeEdit::YearSection ||
                parts.at(i).size() >= layout.parts.at(i).size();
    QDate typed;
    if (whole || d->typed() == d->shown())
        typed = ParseTypedDate(completed);
    if (!typed.isValid() && d->typed() != d->shown())
        typed = ParseTypedDate(d->typed()); // a form of its own, without the parts put in
    return typed;
}

QString TDateTimePickerEx::WrongText() const
{
    if (!d->typing || EnteredDate().isValid())
        return QString();
    // What the operator typed: as shown while it follows the display format, else as typed.
    QStringList parts;
    return partsInLayout(d->shown(), layoutOf(displayFormat()), parts) ? completedText() : d->typed();
}

bool TDateTimePickerEx::CommitTyping()
{
    if (!d->typing)
        return true;
    const QDate date = EnteredDate();
    if (!date.isValid()) {
        // Never another date: the text stays as it was typed, and the change is reported.
        const QString text = WrongText();
        d->keys.clear();
        for (const QChar c : text)
            d->keys.append({c, false});
        showTyped();
        if (std::exchange(d->wrong, text) != text && OnChange)
            OnChange();
        return false;
    }
    const bool wasWrong = !d->wrong.isEmpty();
    const bool same = !d->blank && date == this->date();
    setTyping(false);
    d->keys.clear();
    d->wrong.clear();
    d->blank = false;
    {
        const QSignalBlocker block(this);
        setSpecialValueText(QString());
        setMinimumDate(QDate(100, 1, 1));
    }
    setDate(date); // the operator's input: the change event runs
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(textFromDateTime(dateTime()));
    if (same && wasWrong && OnChange)
        OnChange(); // the date is as before, but no longer the wrong text
    return true;
}

void TDateTimePickerEx::setTyping(bool On)
{
    if (On == d->typing)
        return;
    d->typing = On;
    if (On) {
        d->validator = lineEdit()->validator();
        lineEdit()->setValidator(nullptr);
    } else if (d->validator) {
        lineEdit()->setValidator(d->validator);
    }
}

void TDateTimePickerEx::startTyping(const QString &Prefix)
{
    if (!d->typing)
        d->before = d->blank ? QDate() : date();
    setTyping(true);
    d->keys.clear();
    for (const QChar c : Prefix)
        d->keys.append({c, false});
}

void TDateTimePickerEx::typeCharacter(QChar Character)
{
    // A complete part gets the display format's separator before the next digit, as long as the
    // text follows the display format.
    const Layout layout = layoutOf(displayFormat());
    QStringList parts;
    if (Character.isDigit() && partsInLayout(d->shown(), layout, parts) && !parts.last().isEmpty() &&
        parts.size() < layout.parts.size()) {
        const QString &part = layout.parts.at(parts.size() - 1);
        if (partComplete(sectionOf(part), parts.last().toInt(), int(parts.last().size()), int(part.size())))
            for (const QChar c : layout.separators.at(parts.size() - 1))
                d->keys.append({c, true});
    }
    d->keys.append({Character, false});
}

void TDateTimePickerEx::showTyped()
{
    {
        const QSignalBlocker block(lineEdit());
        lineEdit()->setText(d->shown());
        lineEdit()->setCursorPosition(int(lineEdit()->text().size()));
    }
    if (OnText)
        OnText();
}

void TDateTimePickerEx::stepBy(int steps)
{
    // A blank box has no parts to step: nothing the operator did not enter appears in it.
    if (!d->blank && !d->typing)
        QDateEdit::stepBy(steps);
}

void TDateTimePickerEx::Change()
{
    const bool dropped = calendarWidget()->isVisible();
    if (dropped && d->typing) {
        // Picked in the calendar: the typed text is gone.
        setTyping(false);
        d->keys.clear();
        d->wrong.clear();
    }
    if (d->blank && date() != kBlankDate) {
        // Picked in the calendar.
        d->blank = false;
        const QSignalBlocker block(this);
        setSpecialValueText(QString());
        setMinimumDate(QDate(100, 1, 1));
    }
    if (!dropped && !d->digitsDown.empty())
        d->changedByDigit = true;
    if (OnChange)
        OnChange();
}

bool TDateTimePickerEx::focusNextPrevChild(bool next)
{
    (void)CommitTyping(); // a text that is no date stays and is reported
    return QAbstractSpinBox::focusNextPrevChild(next);
}

void TDateTimePickerEx::keyPressEvent(QKeyEvent *event)
{
    d->closeUpPart = -1;
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const QString text = event->text();
    const bool printable = plain && text.size() == 1 && text.at(0).isPrint();
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->accept();
        (void)focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                 !event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    // A digit over the whole text or its first part (as the box is entered) starts the date afresh.
    QLineEdit *edit = lineEdit();
    const bool fromStart =
        edit->hasSelectedText() ? edit->selectionStart() == 0 : edit->cursorPosition() == 0;
    if (printable && text.at(0).isDigit() && ((d->blank && !d->typing) || fromStart))
        startTyping(QString());
    if (d->typing) {
        if (event->matches(QKeySequence::SelectAll)) {
            edit->selectAll();
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Copy)) {
            edit->copy(); // what was typed, as it stands
            event->accept();
            return;
        }
        bool changed = true;
        switch (event->key()) {
        case Qt::Key_Backspace:
            if (edit->hasSelectedText() && edit->selectedText() == edit->text())
                d->keys.clear();
            else if (!d->keys.isEmpty())
                d->keys.removeLast();
            while (!d->keys.isEmpty() && d->keys.last().automatic)
                d->keys.removeLast();
            break;
        case Qt::Key_Escape: {
            // Back to the date before the typing.
            const bool wasWrong = !d->wrong.isEmpty();
            SetDateValue(d->before);
            if (wasWrong && OnChange)
                OnChange();
            event->accept();
            return;
        }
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
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (CommitTyping()) {
                QDateEdit::keyPressEvent(event);
                return;
            }
            break;
        default:
            // A modifier or a key that types nothing keeps the text and its selection, so that a
            // date typed next still replaces the text.
            changed = printable;
            if (printable)
                typeCharacter(text.at(0));
            break;
        }
        if (d->typing && changed)
            showTyped();
        event->accept();
        return;
    }
    const bool arrow = event->key() == Qt::Key_Right || event->key() == Qt::Key_Left;
    if (arrow && !d->blank && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // The arrows walk the date's parts, as Tab no longer does.
        const int next = currentSectionIndex() + (event->key() == Qt::Key_Right ? 1 : -1);
        d->digitPart = -1;
        if (next >= 0 && next < sectionCount())
            setSelectedSection(sectionAt(next));
        event->accept();
        return;
    }
    if (!isDigitKey(event->key())) {
        if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_ScrollLock)
            d->digitPart = -1; // any other key than a modifier ends the digits of a part
        QDateEdit::keyPressEvent(event);
        return;
    }
    const int before = currentSectionIndex();
    const QDateTimeEdit::Section part = currentSection();
    if (before != d->digitPart ||
        (!d->partDigits.isEmpty() && partComplete(part, d->partDigits.toInt(), int(d->partDigits.size())))) {
        d->digitPart = before;
        d->digitsInPart = 0;
        d->partDigits.clear();
    }
    const QString digits = d->partDigits + text;
    const int value = digits.toInt();
    if (partComplete(part, value, int(digits.size()))) {
        // A complete part that makes the date impossible is not bent into a possible one: the box
        // turns to typing with the parts before it and the digits as typed.
        const QDate now = date();
        const int y = part == QDateTimeEdit::YearSection ? value : now.year();
        const int m = part == QDateTimeEdit::MonthSection ? value : now.month();
        const int day = part == QDateTimeEdit::DaySection ? value : now.day();
        if (!QDate::isValid(y, m, day)) {
            const Layout layout = layoutOf(displayFormat());
            QString prefix;
            for (int i = 0; i < before && i < layout.parts.size(); ++i)
                prefix += now.toString(layout.parts.at(i)) + layout.separators.value(i);
            startTyping(prefix + digits);
            showTyped();
            event->accept();
            return;
        }
    }
    d->digitsDown.insert(event->key());
    d->changedByDigit = false;
    QDateEdit::keyPressEvent(event);
    ++d->digitsInPart;
    d->partDigits = digits;
    // A digit that changed the date and completed its part moves on to the next part, once,
    // whatever the editor did itself.
    if (std::exchange(d->changedByDigit, false) && partComplete(part, value, d->digitsInPart))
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
    if (d->typing) {
        // The text typed before: whole, so that a new date replaces it.
        showTyped();
        lineEdit()->selectAll();
        return;
    }
    if (d->closeUpPart >= 0)
        moveToNextPart(std::exchange(d->closeUpPart, -1) - 1);
}

void TDateTimePickerEx::focusOutEvent(QFocusEvent *event)
{
    if (CommitTyping()) {
        QDateEdit::focusOutEvent(event);
        return;
    }
    // The base reads the text as it loses the focus and would bend it into a date: it reads the
    // date instead, and the typed text is shown again afterwards.
    {
        const QSignalBlocker block(lineEdit());
        lineEdit()->setText(d->blank ? specialValueText() : textFromDateTime(dateTime()));
    }
    QDateEdit::focusOutEvent(event);
    showTyped();
}

void TDateTimePickerEx::showEvent(QShowEvent *event)
{
    QDateEdit::showEvent(event); // shows the date's text
    if (d->typing)
        showTyped();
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
