#pragma once

// The stay-on-top wait window that long operations fill with their texts and progress.
// The core makes and frees it; it is shown without a modal run. Threads: the GUI thread.

#include "text/zqTypes.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

class QLabel;

namespace zq {

// A flat progress bar: the filled share in the bar colour over a light track.
class TzqMetroProgressBar : public QWidget
{
public:
    explicit TzqMetroProgressBar(QWidget *Parent = nullptr);
    qint32 Position() const { return FPosition; }
    void SetPosition(qint32 Value); // 0 to 100
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint32 FPosition = 0;
    TColor FColor = 12217663;
};

class TWaitForm : public QDialog
{
public:
    explicit TWaitForm(QWidget *Parent = nullptr);

    QLabel *InfoImage;
    QLabel *WaitLabel;
    QLabel *OperationLabel;
    QLabel *StatusLabel;
    QLabel *PercentLabel;
    QLabel *BigStatusLabel;
    TzqMetroProgressBar *MainProgressBar;
    TzqMetroProgressBar *TrafficProgressBar;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace zq
