#pragma once

// A one-line input box; the caller sets InputLabel's text and reads InputEdit after an OK.
// Threads: the GUI thread.

#include "ui/zqDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zq {

class TSimpleInputForm : public TzqDialog
{
public:
    explicit TSimpleInputForm(QWidget *Parent = nullptr);

    QLabel *InputLabel;
    QLineEdit *InputEdit;
    QPushButton *OkButton;
    QPushButton *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace zq
