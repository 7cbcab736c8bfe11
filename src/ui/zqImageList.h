#pragma once

// A list of pictures of one size, addressed by index, as owner-drawn controls take their images.

#include <QtCore/QList>
#include <QtGui/QPixmap>

class QPainter;

namespace zq {

class TzqImageList
{
public:
    TzqImageList(qint32 Width = 16, qint32 Height = 16) : m_width(Width), m_height(Height) {}

    qint32 Width() const { return m_width; }
    qint32 Height() const { return m_height; }
    qint32 Count() const { return qint32(m_images.size()); }
    // Scaled to the list's size; the new index.
    qint32 Add(const QPixmap &Image);
    // An empty picture for an index outside the list.
    QPixmap Image(qint32 Index) const;
    // Nothing for an index outside the list.
    void Draw(QPainter &Canvas, qint32 X, qint32 Y, qint32 Index) const;

private:
    qint32 m_width;
    qint32 m_height;
    QList<QPixmap> m_images;
};

} // namespace zq
