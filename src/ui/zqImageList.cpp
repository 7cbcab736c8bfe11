/*
 * Keeps pictures at one common size; pictures are only ever appended, so an index from Add stays
 * valid.
 */
#include "ui/zqImageList.h"

#include <QtGui/QPainter>

namespace zq {

qint32 TzqImageList::Add(const QPixmap &Image)
{
    // A picture of another shape is stretched: 32 x 16 becomes 16 x 16 in a default list.
    m_images.append(Image.size() == QSize(m_width, m_height)
                        ? Image
                        : Image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return Count() - 1;
}

QPixmap TzqImageList::Image(qint32 Index) const
{
    return Index >= 0 && Index < Count() ? m_images[Index] : QPixmap();
}

void TzqImageList::Draw(QPainter &Canvas, qint32 X, qint32 Y, qint32 Index) const
{
    if (Index >= 0 && Index < Count())
        Canvas.drawPixmap(X, Y, m_images[Index]);
}

} // namespace zq
