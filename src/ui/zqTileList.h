#pragma once

// A list of tiles in a grid of columns and rows, each tile with a markup text and a picture,
// drawn by a replaceable visualizer; and the visualizer that fits each tile's picture into the
// tile and shifts its text. Threads: the GUI thread.

#include <QtCore/QMap>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QPainter;

namespace zq {

class TzqImageList;
class TzqTileList;

struct TzqTileContent
{
    QString Text; // markup: <b>, <i>, <font size=..> and the like
    QPixmap Image;
    QString ImageName; // an entry of the list's picture container
    qint32 ImageIndex = -1;
    bool KeepAspectRatio = true;
    bool ImageStretch = false;
};

struct TzqTile
{
    TzqTileContent Content;
    TzqTileContent ContentMaximized;
    bool Maximized = false;
    qint32 Tag = 0;
    // A check box at the tile's bottom right; a click on it toggles Checked and opens nothing.
    bool CheckBox = false;
    bool Checked = false;
    // The content the tile shows now.
    const TzqTileContent &Shown() const { return Maximized ? ContentMaximized : Content; }
};

class TzqTileListVisualizer
{
public:
    virtual ~TzqTileListVisualizer() = default;
    // Background and frame; the rectangle left for the content.
    virtual QRect DrawTile(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile, const QRect &R);
    virtual void DrawText(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile, const QRect &R,
                          const QString &Text);
};

class TzqTileListImageVisualizer : public TzqTileListVisualizer
{
public:
    QRect DrawTile(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile, const QRect &R) override;
    void DrawText(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile, const QRect &R,
                  const QString &Text) override;
    // The picture fitted into R moved 10 right and 38 down, 10 narrower and 48 lower; the
    // rectangle it was drawn into (empty when nothing was drawn).
    virtual QRect DrawImage(QPainter &Canvas, const TzqTileList &List, const TzqTile &Tile, const QRect &R,
                            const QRect &TileRect);
};

class TzqTileList : public QWidget
{
public:
    explicit TzqTileList(QWidget *Parent = nullptr);
    ~TzqTileList() override;

    qint32 Columns = 4;
    qint32 Rows = 4;
    QList<TzqTile> Tiles;
    QMap<QString, QPixmap> PictureContainer;
    TzqImageList *Images = nullptr; // not owned
    // Not owned; none draws the plain tiles.
    TzqTileListVisualizer *Visualizer = nullptr;
    std::function<void(qint32 Index)> OnTileClick;

    // The rectangle of a tile of the current page; empty beyond it.
    QRect TileRect(qint32 Index) const;
    // The rectangle of a tile's check box; empty when the tile shows none.
    QRect CheckBoxRect(qint32 Index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<TzqTileListVisualizer> m_plain;
};

} // namespace zq
