#pragma once

// The note editor of a binding: a rounded borderless window; Enter confirms, Ctrl+Enter breaks the
// line. The caller reads NoteMemo after an OK. Threads: the GUI thread.

#include "ui/zqDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zq {

class TEditNoteForm : public TzqDialog
{
public:
    explicit TEditNoteForm(QWidget *Parent = nullptr);

    QLabel *Image1;
    QPlainTextEdit *NoteMemo;
    QPushButton *OkButton;
    QPushButton *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace zq
