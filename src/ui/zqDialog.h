#pragma once

// The base of the toolkit's modal windows: keys reach the window first (key preview), and
// Escape cancels when it is released, not when it is pressed.

#include <QtWidgets/QDialog>

namespace zq {

class TzqDialog : public QDialog
{
public:
    using QDialog::QDialog;

protected:
    // Escape cancels; windows add their own keys.
    virtual void FormKeyUp(int Key);
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

} // namespace zq
