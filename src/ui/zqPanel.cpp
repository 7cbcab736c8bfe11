/*
 * Paints a flat background in the panel's colour and a single-line caption over it. The caption is
 * kept as a dynamic property rather than in a field, and paintEvent reads it afresh on each paint.
 */
#include "ui/zqPanel.h"

#include "ui/zqColors.h"
#include "ui/zqComponents.h"

#include <QtGui/QPainter>

namespace zq {

TzqPanel::TzqPanel(QWidget *Parent, TColor Color) : QWidget(Parent), FColor(Color)
{
    setProperty(kComponentClassProperty, QStringLiteral("TPanel"));
}

void TzqPanel::SetColor(TColor Value)
{
    FColor = Value;
    update();
}

QString TzqPanel::Caption() const
{
    return property("caption").toString();
}

void TzqPanel::SetCaption(const QString &Value)
{
    setProperty("caption", Value);
    update();
}

void TzqPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(FColor));
    const QString caption = Caption();
    if (caption.isEmpty())
        return;
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // With CaptionHeight 24 on a panel 200 wide, the caption gets x from 8 to 192 in the top 24
    // pixels; with 0 it gets the whole panel and no side margins.
    const QRect area = CaptionHeight > 0 ? QRect(8, 0, width() - 16, CaptionHeight) : rect();
    p.drawText(area, int(CaptionAlignment) | Qt::TextSingleLine, caption);
}

} // namespace zq
