/*
 * Paints a grid of tiles and turns mouse releases into check box toggles or click callbacks.
 * Painting and hit testing both take their geometry from TileRect and CheckBoxRect, so what is
 * drawn and what reacts stay together. For each tile on the page the list calls only the
 * visualizer's DrawTile; the image visualizer's version then calls DrawImage and DrawText itself,
 * while the plain one draws just the frame. The list paints the check box afterwards, on top of
 * the tile.
 */
#include "ui/zqTileList.h"

#include "ui/zqComponents.h"
#include "ui/zqImageList.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

namespace zq {

QRect TzqTileListVisualizer::DrawTile(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile,
                                      const QRect &R)
{
    Q_UNUSED(List)
    Q_UNUSED(Tile)
    const QRect inner = R.adjusted(2, 2, -2, -2);
    Canvas.setPen(QPen(QColor(210, 214, 220), 1));
    Canvas.setBrush(QColor(255, 255, 255, 200));
    Canvas.drawRect(inner.adjusted(0, 0, -1, -1));
    return inner;
}

void TzqTileListVisualizer::DrawText(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile,
                                     const QRect &R, const QString &Text)
{
    Q_UNUSED(Tile)
    if (Text.isEmpty() || R.isEmpty())
        return;
    QTextDocument doc;
    doc.setDefaultFont(List.font());
    doc.setHtml(Text);
    doc.setTextWidth(R.width());
    // The document draws from its own origin, so the painter is moved to R; without save and
    // restore the shift would carry over to the next tile.
    Canvas.save();
    Canvas.translate(R.topLeft());
    doc.drawContents(&Canvas, QRectF(0, 0, R.width(), R.height()));
    Canvas.restore();
}

QRect TzqTileListImageVisualizer::DrawTile(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile,
                                           const QRect &R)
{
    const QRect inner = TzqTileListVisualizer::DrawTile(Canvas, List, Tile, R);
    // The picture goes first so that the text lies on top of it.
    DrawImage(Canvas, List, Tile, inner, R);
    DrawText(Canvas, List, Tile, R, Tile.Shown().Text);
    return inner;
}

void TzqTileListImageVisualizer::DrawText(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile,
                                          const QRect &R, const QString &Text)
{
    TzqTileListVisualizer::DrawText(Canvas, List, Tile,
                                    QRect(R.x() + 10, R.y() + 8, R.width() - 10, R.height() - 10), Text);
}

QRect TzqTileListImageVisualizer::DrawImage(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile,
                                            const QRect &R, const QRect &TileRect)
{
    const TzqTileContent &content = Tile.Shown();
    // For a 200 by 150 tile at 0,0 DrawTile passes an inner rectangle of 196 by 146 at 2,2, and
    // the area becomes 186 by 98 at 12,40. A 400 by 200 picture is then scaled to 186 by 93 and
    // centred at 12,42.
    const QRect area(R.x() + 10, R.y() + 38, R.width() - 10, R.height() - 48);
    QPixmap picture = content.Image;
    if (!picture.isNull() && !content.ImageName.isEmpty() &&
        List.PictureContainer.contains(content.ImageName))
        picture = List.PictureContainer.value(content.ImageName);
    // The image list is looked at last, so a non-null picture there wins over the earlier choice.
    if (List.Images && content.ImageIndex >= 0 && content.ImageIndex < List.Images->Count() &&
        !List.Images->Image(content.ImageIndex).isNull())
        picture = List.Images->Image(content.ImageIndex);
    if (picture.isNull() || area.width() <= 0 || area.height() <= 0)
        return {};
    // Stays the full area, distorting the picture if need be, unless KeepAspectRatio is set. In
    // that case a picture that already fits keeps its own size unless ImageStretch asks for
    // scaling.
    QSize size = area.size();
    if (content.KeepAspectRatio) {
        const bool smaller = picture.width() <= area.width() && picture.height() <= area.height();
        size = smaller && !content.ImageStretch ? picture.size()
                                                : picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    }
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const QRect target(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
    if (!target.intersects(TileRect))
        return {};
    Canvas.drawPixmap(target, picture);
    return target;
}

TzqTileList::TzqTileList(QWidget *Parent)
    : QWidget(Parent), m_plain(std::make_unique<TzqTileListVisualizer>())
{
    setProperty(kComponentClassProperty, QStringLiteral("TAdvSmoothTileList"));
    setAttribute(Qt::WA_TranslucentBackground);
}

TzqTileList::~TzqTileList() = default;

QRect TzqTileList::TileRect(qint32 Index) const
{
    if (Index < 0 || Index >= Columns * Rows || Columns <= 0 || Rows <= 0)
        return {};
    // Integer division leaves any remainder unused at the right and bottom: a width of 403 with 4
    // columns gives tiles of 100 and 3 spare pixels.
    const qint32 w = width() / Columns;
    const qint32 h = height() / Rows;
    return QRect((Index % Columns) * w, (Index / Columns) * h, w, h);
}

QRect TzqTileList::CheckBoxRect(qint32 Index) const
{
    const QRect tile = TileRect(Index);
    // An empty tile rectangle also covers a negative Index, so Tiles.at is reached only with a
    // valid one.
    if (tile.isEmpty() || Index >= Tiles.size() || !Tiles.at(Index).CheckBox)
        return {};
    const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    return QRect(tile.right() - 8 - side, tile.bottom() - 8 - side, side, side);
}

void TzqTileList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TzqTileListVisualizer *v = Visualizer ? Visualizer : m_plain.get();
    for (qint32 i = 0; i < Tiles.size(); ++i) {
        const QRect r = TileRect(i);
        if (r.isEmpty())
            continue;
        v->DrawTile(p, *this, Tiles[i], r);
        if (const QRect box = CheckBoxRect(i); !box.isEmpty()) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.rect = box;
            option.state |= Tiles[i].Checked ? QStyle::State_On : QStyle::State_Off;
            style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
        }
    }
}

void TzqTileList::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    for (qint32 i = 0; i < Tiles.size(); ++i)
        if (TileRect(i).contains(at)) {
            if (CheckBoxRect(i).contains(at)) {
                Tiles[i].Checked = !Tiles[i].Checked;
                update();
            } else if (OnTileClick) {
                OnTileClick(i);
            }
            // Leaving here keeps the loop from touching Tiles again after a callback that may have
            // changed them.
            return;
        }
    QWidget::mouseReleaseEvent(event);
}

} // namespace zq
