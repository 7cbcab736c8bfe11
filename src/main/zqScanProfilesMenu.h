#pragma once

// The "Profiles" menu of the scan button over the workstation's scanner profiles.
//
// Threads: the GUI thread.

#include "client/zqDovraHelper.h"

class QMenu;
class QObject;

namespace zq {

// The "Profiles" menu of the scan button.
class TzqScanProfilesMenu
{
public:
    TzqScanProfilesMenu(dovra::TzqDovraTools &Core, QMenu *ProfilesMenu);

    // Orders the profiles by name (code units, so upper case first), numbers the active ones as
    // their ShortcutId and rebuilds the menu: Alt+1 to Alt+9, Alt+0 for the tenth, the current
    // profile checked.
    void BuildScannerProfilesMenu();
    // Profile slot i becomes the scan engine's current profile; the menu is rebuilt.
    void LoadScanProfile(qint32 i);
    // The first active profile whose ShortcutId is i; nothing when none.
    void LoadShortcutScanProfile(qint32 i);
    // Loads the profile whose slot is the item's data.
    void LoadScanProfileMenuClick(QObject *Sender);

private:
    dovra::TzqDovraTools &m_core;
    QMenu *m_menu;
};

} // namespace zq
