#pragma once

// An edit box with a text alignment, and a date picker that can be blank, moves on to the next part
// of the date when a typed part is complete and takes a typed date whole, never another one.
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

    // A date is typed whole into a blank box, over the whole text or from its first part on: the
    // typed text is shown as it stands (with the separators of the display format put between
    // complete parts) and taken when the box is left or Enter, Tab or an arrow key is pressed.
    // Parts it leaves out keep the date's. A digit that would make the date impossible while a part
    // is edited turns the box to typing as well. A typed text that is no date is not taken: the box
    // keeps showing it, reports a change and stays typing.
    bool Typing() const;
    // Takes the typed text now; false when it is no date.
    bool CommitTyping();
    // The date a typed text means in the display format or any of the accepted forms; null for none.
    QDate ParseTypedDate(const QString &Text) const;
    // The date the box stands for: while typing the typed one (null when the text is no date), else
    // the shown one (null when blank).
    QDate EnteredDate() const;
    // The typed text when it is no date; empty otherwise.
    QString WrongText() const;

    // In place of the base's change signal: after every change of the shown date, and when a typed
    // text that is no date was taken.
    std::function<void()> OnChange;
    // After the drop-down calendar closed.
    std::function<void()> OnCloseUp;
    // After every change of what the box shows, typed or set, without a change event: what
    // EnteredDate and WrongText give may have changed.
    std::function<void()> OnText;

protected:
    // The shown date changed: with a digit key down (and no calendar open) the input moves on.
    virtual void Change();
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Tab leaves the box; the right arrow walks its parts.
    bool focusNextPrevChild(bool next) override;
    void stepBy(int steps) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The right-arrow key of a date field: the input goes to the next part of the date.
    void moveToNextPart(int from);
    // Typing on or off. While typing, the text is the operator's: the editor's validator, which would
    // bend it into a date, is set aside.
    void setTyping(bool On);
    // Typing from the start of the text, or (Prefix) on from the parts before the edited one.
    void startTyping(const QString &Prefix);
    void typeCharacter(QChar Character);
    void showTyped();
    // The typed text with the parts it leaves out taken from the date before the typing.
    QString completedText() const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
