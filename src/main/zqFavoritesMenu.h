#pragma once

// The favorites of the window: the drop-down of the favorites button ("Options" with its four
// commands, a separator, one item per favorite) and the start screen's tiles, one per favorite. A
// click on an item or a tile opens its favorite.
//
// Threads: the GUI thread.

#include <QtCore/QList>
#include <QtCore/QObject>

namespace zq {

class TMainForm;
class TzqExtraCommands;

class TzqFavoritesMenu : public QObject
{
public:
    TzqFavoritesMenu(TMainForm &Window, TzqExtraCommands &Extras);

    // Rebuilds the drop-down and the tiles from the favorites; after every change of them.
    void BuildFavoritesMenu();
    // The slots of the favorites whose tiles are checked.
    QList<qint32> CheckedFavorites() const;

private:
    TMainForm &m_window;
    TzqExtraCommands &m_extras;
};

} // namespace zq
