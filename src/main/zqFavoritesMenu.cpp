#include "main/zqFavoritesMenu.h"

#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/zqExtraCommands.h"

#include "main/zqCommandTable.h"
#include "ui/zqTileList.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace zq {

namespace {

// The start screen's tiles of the favorites.
TzqTileList *tileList(const TMainForm &Window)
{
    return dynamic_cast<TzqTileList *>(Window.Control(QStringLiteral("AppTileList")));
}

} // namespace

TzqFavoritesMenu::TzqFavoritesMenu(TMainForm &Window, TzqExtraCommands &Extras)
    : m_window(Window), m_extras(Extras)
{
    if (TzqTileList *tiles = tileList(Window)) {
        // A click on a tile opens its favorite; a click on its check box only marks it (the list
        // handles that itself).
        tiles->OnTileClick = [this, tiles](qint32 Index) {
            if (Index >= 0 && Index < tiles->Tiles.size())
                m_extras.LoadFavoriteMenuClick(tiles->Tiles.at(Index).Tag);
        };
    }
}

void TzqFavoritesMenu::BuildFavoritesMenu()
{
    QMenu *menu = m_window.Action(TzqCommand::FavoritesButton)->menu();
    QAction *options = m_window.Action(TzqCommand::FavoriteOptionsMItem);
    // "Options" and a separator stay; the favorites of the last build follow them.
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items)
        if (item != options) {
            menu->removeAction(item);
            item->deleteLater();
        }
    menu->addSeparator();
    TzqTileList *tiles = tileList(m_window);
    if (tiles)
        tiles->Tiles.clear();
    for (const TzqFavoriteEntry &e : m_extras.BuildFavoritesMenu()) {
        const qint32 slot = e.Slot;
        QObject::connect(menu->addAction(e.Name), &QAction::triggered, this,
                         [this, slot] { m_extras.LoadFavoriteMenuClick(slot); });
        if (!tiles)
            continue;
        // The name at the top centre, the check box at the bottom right, the application's last
        // state as its picture, stretched with its proportions kept.
        TzqTile tile;
        tile.Tag = slot;
        tile.CheckBox = true;
        tile.Content.Text = QStringLiteral("<p align=center>%1</p>").arg(e.Name.toHtmlEscaped());
        tile.Content.KeepAspectRatio = true;
        tile.Content.ImageStretch = true;
        if (!e.Picture.isEmpty() && !tile.Content.Image.load(e.Picture))
            qCInfo(lcMain) << "favorite picture not read:" << e.Picture;
        tiles->Tiles.append(tile);
    }
    if (tiles)
        tiles->update();
}

QList<qint32> TzqFavoritesMenu::CheckedFavorites() const
{
    QList<qint32> slots;
    if (const TzqTileList *tiles = tileList(m_window))
        for (const TzqTile &tile : tiles->Tiles)
            if (tile.Checked)
                slots.append(tile.Tag);
    return slots;
}

} // namespace zq
