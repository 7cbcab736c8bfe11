#pragma once

// A hint panel with a bold caption, an optional picture and word-wrapped text rows that sizes
// itself to its content and places itself beside the mouse pointer inside its parent. The
// pointer entering the panel hides it. Threads: the GUI thread.

#include "text/zqTypes.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace zq {

class TQuvHintX : public QWidget
{
public:
    explicit TQuvHintX(QWidget *Parent = nullptr);

    QString HintCaption;
    bool CaptionShadow = false;
    QPointer<QWidget> FocusControl;
    QPixmap Image;
    qint32 ImageHeight = 200;
    qint32 ImageBorderWidth = 0;
    qint32 BorderWidth = 20;
    qint32 DeltaImageText = 20; // kept, not used in layout
    qint32 FrameWidth = 0;
    TColor FrameColor = 0xFF0000; // blue
    TColor ImageColor = 14455139;
    QFont CaptionFont;
    TColor CaptionFontColor = 0;
    qint32 DeltaShowX = 10;
    qint32 DeltaShowY = 20;
    qint32 CaptionShadowX = 7;
    qint32 CaptionShadowY = 5;
    TColor CaptionShadowColor = 0xC0C0C0;
    TColor Color = 13828095;

    QStringList HintRows() const { return FHint; }
    // Copies the rows and paints at once.
    void SetHintRows(const QStringList &Rows);
    // The rows after word wrapping, as the last Calculate made them.
    QStringList WrappedRows() const { return IHint; }

    // Wraps the rows, takes the height from the content and places the panel beside the pointer.
    void Calculate();
    // The same with the pointer at a position in the parent's coordinates.
    void Calculate(const QPoint &Pointer);

    // The line heights of the caption font and of the panel's font.
    qint32 CaptionLineHeight() const;
    qint32 LineHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    bool event(QEvent *event) override;

private:
    qint32 topHeight() const;

    QStringList FHint;
    QStringList IHint;
};

} // namespace zq
