#pragma once

// A panel that paints its own background and, when it has one, its caption (the "caption"
// property, which translation sets), as the layouts' panels do. Threads: the GUI thread.

#include "text/zqTypes.h"

#include <QtWidgets/QWidget>

namespace zq {

class TzqPanel : public QWidget
{
public:
    explicit TzqPanel(QWidget *Parent = nullptr, TColor Color = 0xFFFFFF);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    QString Caption() const;
    void SetCaption(const QString &Value);
    // Where the caption stands; by default centred.
    Qt::Alignment CaptionAlignment = Qt::AlignCenter;
    // Pixels kept free for the caption at the top; 0 centres it over the whole panel.
    qint32 CaptionHeight = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TColor FColor;
};

} // namespace zq
