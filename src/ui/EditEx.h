#pragma once

// An edit box with a text alignment, and a date picker that can be blank, moves on to the next part
// of the date when a typed part is complete and takes a date typed into its blank box whole.
// Threads: the GUI thread.

#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLineEdit>

#include <functional>
#include <memory>

namespace zq {

class TEditEx : public QLineEdit
{
public:
    enum TAlign { eaLeft, eaCenter, eaRight };

    explicit TEditEx(QWidget *Parent = nullptr);

    TAlign Alignment() const { return FAlign; }
    void SetAlignment(TAlign Value);

private:
    TAlign FAlign = eaLeft;
};

class TDateTimePickerEx : public QDateEdit
{
public:
    explicit TDateTimePickerEx(QWidget *Parent = nullptr);
    ~TDateTimePickerEx() override;

    // Blank shows nothing and holds no date (date() is then the minimum date, never shown as one).
    bool IsBlank() const;
    void SetBlank();
    // Shows Date (a null date makes the box blank); no change event.
    void SetDateValue(const QDate &Date);

    // Typing into a blank box collects the text and takes it whole when the box is left or
    // Enter/Tab is pressed: the display format, ISO dates, dd.MM.yyyy and the locale's short form.
    bool Typing() const;
    // Takes the typed text now; false when it is no date (the box is then as before the typing).
    bool CommitTyping();
    // The date a typed text means in the display format or any of the accepted forms; null for none.
    QDate ParseTypedDate(const QString &Text) const;

    // In place of the base's change signal: after every change of the shown date.
    std::function<void()> OnChange;
    // After the drop-down calendar closed.
    std::function<void()> OnCloseUp;

protected:
    // The shown date changed: with a digit key down (and no calendar open) the input moves on.
    virtual void Change();
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void stepBy(int steps) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The right-arrow key of a date field: the input goes to the next part of the date.
    void moveToNextPart(int from);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
