/*
 * Paints a small hint panel with an optional caption, an optional picture and rows of text, and
 * places it beside the pointer within its parent. SetHintRows stores the raw rows; Calculate
 * breaks them into the lines that paintEvent draws, sets the height to match and moves the panel.
 * New rows, fonts or widths therefore need another Calculate, or painting goes on with the old
 * lines. topHeight is shared by measuring and painting, so that the text starts where the height
 * calculation expects it.
 */
#include "ui/QuvHintX.h"

#include "ui/zqColors.h"
#include "ui/zqComponents.h"

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace zq {

namespace {

// Line heights are measured on this fixed string rather than on the row itself, so each line of a
// font takes the same step whatever it contains.
const QString kMeasureText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

} // namespace

TQuvHintX::TQuvHintX(QWidget *Parent) : QWidget(Parent)
{
    setProperty(kComponentClassProperty, QStringLiteral("TQuvHintX"));
    CaptionFont = QFont(QStringLiteral("Tahoma"));
    CaptionFont.setPointSize(10);
    CaptionFont.setBold(true);
    // Calculate keeps this width and changes only the height, so the width set here or by a caller
    // decides where rows break.
    resize(300, height());
}

void TQuvHintX::SetHintRows(const QStringList &Rows)
{
    FHint = Rows;
    update();
}

qint32 TQuvHintX::CaptionLineHeight() const
{
    return QFontMetrics(CaptionFont).boundingRect(kMeasureText).height();
}

qint32 TQuvHintX::LineHeight() const
{
    return QFontMetrics(font()).boundingRect(kMeasureText).height();
}

// The space above the first text line, borders included. With a border of 4, a caption line of 16
// and an image height of 100, caption and picture together take 16 + 100 + 3 * 4 = 128.
qint32 TQuvHintX::topHeight() const
{
    const qint32 B = BorderWidth;
    const bool picture = !Image.isNull();
    const bool caption = !HintCaption.isEmpty();
    if (picture && caption)
        return CaptionLineHeight() + ImageHeight + 3 * B;
    if (picture)
        return ImageHeight + 2 * B;
    if (caption)
        return CaptionLineHeight() + 2 * B;
    return B;
}

void TQuvHintX::Calculate()
{
    // The result must be in the coordinates that move() uses: those of the parent, or of the
    // screen when there is none.
    const QPoint pointer = parentWidget() ? parentWidget()->mapFromGlobal(QCursor::pos()) : QCursor::pos();
    Calculate(pointer);
}

void TQuvHintX::Calculate(const QPoint &Pointer)
{
    const qint32 W = width();
    const qint32 B = BorderWidth;
    const qint32 available = W - 2 * B;
    const QFontMetrics fm(font());
    IHint.clear();
    qint32 extra = 0;
    for (const QString &row : std::as_const(FHint)) {
        // A row that fits is kept untouched, so an empty row stays as a blank line and leading
        // spaces survive; broken rows are trimmed.
        if (fm.horizontalAdvance(row) <= available) {
            IHint.append(row);
            continue;
        }
        // Whole words per line; a word that does not fit starts the next one.
        QString rest = row.trimmed();
        bool firstLine = true;
        while (!rest.isEmpty()) {
            QString line;
            qsizetype pos = 0;
            while (pos < rest.size()) {
                qsizetype end = rest.indexOf(u' ', pos);
                // The word keeps its trailing space for joining but is measured without it, so a
                // space at the line's end never forces a break.
                const QString word = end < 0 ? rest.mid(pos) : rest.mid(pos, end - pos + 1);
                if (!line.isEmpty() && fm.horizontalAdvance(line + word.trimmed()) > available)
                    break;
                if (line.isEmpty() && fm.horizontalAdvance(word.trimmed()) > available) {
                    // Not even the first word fits: the rest of the row is one line.
                    line = rest;
                    pos = rest.size();
                    break;
                }
                line += word;
                pos = end < 0 ? rest.size() : end + 1;
            }
            IHint.append(line.trimmed());
            // The first line of a row is already counted by FHint.size() below. Three rows, one of
            // them broken into three lines, give 3 + 2 = 5 line heights.
            if (!firstLine)
                ++extra;
            firstLine = false;
            rest = rest.mid(pos).trimmed();
        }
    }
    const qint32 LH = LineHeight();
    const qint32 H = topHeight() + qint32(FHint.size()) * LH + extra * LH + B;
    resize(W, H);
    const QWidget *parent = parentWidget();
    const qint32 pw = parent ? parent->width() : W;
    const qint32 ph = parent ? parent->height() : H;
    qint32 left = Pointer.x() + DeltaShowX;
    // Flips to the other side of the pointer when the panel would cross the parent's right edge.
    // At pointer 600, width 300, offset 10 and parent width 800, 910 is too far, so left becomes
    // 290. The vertical direction works alike.
    if (Pointer.x() + W + DeltaShowX > pw)
        left = Pointer.x() - W - DeltaShowX;
    qint32 top = Pointer.y() + DeltaShowY;
    if (Pointer.y() + H + DeltaShowY > ph)
        top = Pointer.y() - H - DeltaShowY;
    move(left, top);
    update();
}

void TQuvHintX::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qint32 W = width();
    const qint32 B = BorderWidth;
    const qint32 CLH = CaptionLineHeight();
    const bool caption = !HintCaption.isEmpty();
    p.fillRect(rect(), ToQColor(Color));
    QRect picture;
    if (!Image.isNull()) {
        // QRect built from two points includes both corners, hence the - 1 on the right and
        // bottom.
        picture = caption ? QRect(QPoint(B, CLH + 2 * B), QPoint(W - B - 1, CLH + ImageHeight + 2 * B - 1))
                          : QRect(QPoint(B, B), QPoint(W - B - 1, ImageHeight + B - 1));
        p.fillRect(picture, ToQColor(ImageColor));
    }
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    qint32 top = topHeight();
    const qint32 LH = LineHeight();
    for (const QString &row : std::as_const(IHint)) {
        p.drawText(QRect(B, top, W - 2 * B, height() - top), Qt::TextWordWrap | Qt::TextExpandTabs, row);
        top += LH;
    }
    if (!Image.isNull()) {
        // Fits the picture to the width first, enlarging small ones too, then shrinks it if it is
        // still too high. For 560 x 400 in a space of 280 x 100, the first step gives 280 x 200
        // and the second 140 x 100, centred in the area.
        const double s = double(W - 2 * B) / Image.width();
        qint32 w = qint32(std::trunc(Image.width() * s));
        qint32 h = qint32(std::trunc(Image.height() * s));
        if (h > ImageHeight) {
            const double t = double(ImageHeight) / h;
            w = qint32(std::trunc(w * t));
            h = qint32(std::trunc(h * t));
        }
        const qint32 left = B + qint32(std::trunc((W - 2 * B - w) / 2.0));
        const qint32 imageTop = picture.top() + qint32(std::trunc((ImageHeight - h) / 2.0));
        p.drawPixmap(QRect(left, imageTop, w, h), Image);
        // Drawn after the pixmap, so the border covers the picture's outer pixels instead of
        // adding to its size.
        if (ImageBorderWidth > 0) {
            const qint32 bw = ImageBorderWidth;
            const QColor c = ToQColor(ImageColor);
            p.fillRect(QRect(picture.left(), picture.top(), picture.width(), bw), c);
            p.fillRect(QRect(picture.left(), picture.bottom() - bw + 1, picture.width(), bw), c);
            p.fillRect(QRect(picture.left(), picture.top(), bw, picture.height()), c);
            p.fillRect(QRect(picture.right() - bw + 1, picture.top(), bw, picture.height()), c);
        }
    }
    if (caption) {
        p.setFont(CaptionFont);
        const QRect r(QPoint(B, B), QPoint(W - B - 1, CLH + B - 1));
        // The shadow has to come first, so that the caption lies over it.
        if (CaptionShadow) {
            p.setPen(ToQColor(CaptionShadowColor));
            p.drawText(r.translated(CaptionShadowX, CaptionShadowY), Qt::TextWordWrap | Qt::TextExpandTabs,
                       HintCaption);
        }
        p.setPen(ToQColor(CaptionFontColor));
        p.drawText(r, Qt::TextWordWrap | Qt::TextExpandTabs, HintCaption);
    }
    // Comes last, so the frame stays visible over background, picture and text. It lies inside the
    // widget and adds nothing to the calculated size.
    if (FrameWidth > 0) {
        const QColor c = ToQColor(FrameColor);
        const qint32 f = FrameWidth;
        p.fillRect(QRect(0, 0, W, f), c);
        p.fillRect(QRect(0, height() - f, W, f), c);
        p.fillRect(QRect(0, 0, f, height()), c);
        p.fillRect(QRect(W - f, 0, f, height()), c);
    }
    p.end();
    // In front of its siblings; raising only when needed keeps painting from asking for more painting.
    if (parentWidget() && parentWidget()->children().last() != this)
        raise();
}

void TQuvHintX::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    hide();
}

bool TQuvHintX::event(QEvent *event)
{
    // An accelerator of the caption focuses the control the panel stands for.
    if (event->type() == QEvent::Shortcut && FocusControl && isEnabled() &&
        FocusControl->focusPolicy() != Qt::NoFocus) {
        FocusControl->setFocus();
        return true;
    }
    return QWidget::event(event);
}

} // namespace zq
