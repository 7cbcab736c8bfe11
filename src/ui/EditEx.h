#pragma once

// An edit box with a text alignment, and a date picker that moves on to the next part of the
// date while digits are typed. Threads: the GUI thread.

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The right-arrow key of a date field: the input goes to the next part of the date.
    void moveToNextPart(int from);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
