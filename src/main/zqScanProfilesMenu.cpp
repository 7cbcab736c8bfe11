/*
 * Keeps the "Profiles" menu in step with the core's profile list. A build sorts that list in
 * place, then gives each active profile an item carrying its slot. Clicks and shortcut numbers
 * lead back to a slot, which is loaded before the menu is built again, so the check mark follows
 * the new current profile. Without a menu only the sorting is done.
 */
#include "main/zqScanProfilesMenu.h"

#include "client/zqDovraScanEngine.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace zq {

using namespace dovra;

TzqScanProfilesMenu::TzqScanProfilesMenu(TzqDovraTools &Core, QMenu *ProfilesMenu)
    : m_core(Core), m_menu(ProfilesMenu)
{}

void TzqScanProfilesMenu::BuildScannerProfilesMenu()
{
    TzqScannerProfiles &profiles = m_core.ScanProfiles;
    // Code units, not the locale: upper case sorts before lower case.
    for (qsizetype i = 0; i < profiles.size(); ++i)
        for (qsizetype j = i + 1; j < profiles.size(); ++j)
            if (QString::compare(profiles.at(j).Name, profiles.at(i).Name, Qt::CaseSensitive) < 0)
                profiles.swapItemsAt(i, j);
    if (!m_menu)
        return;
    m_menu->clear();
    const QString current = m_core.ScanEngine->ScanProfile.Name;
    qint32 k = 0;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        TzqScannerProfile &p = profiles[i];
        if (!p.Active)
            continue;
        // Inactive profiles never get here and keep an older ShortcutId, which is why
        // LoadShortcutScanProfile tests Active as well.
        p.ShortcutId = ++k;
        QAction *item = m_menu->addAction(p.Name);
        item->setData(qint32(i));
        item->setCheckable(true);
        item->setChecked(p.Name == current);
        // k % 10 turns 3 into Key_3 and 10 into Key_0; an eleventh profile still gets its
        // ShortcutId, but no key.
        if (k <= 10)
            item->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + k % 10)));
        QObject::connect(item, &QAction::triggered, item, [this, item] { LoadScanProfileMenuClick(item); });
    }
}

void TzqScanProfilesMenu::LoadScanProfile(qint32 i)
{
    m_core.LoadScanProfile(i);
    BuildScannerProfilesMenu();
}

void TzqScanProfilesMenu::LoadShortcutScanProfile(qint32 i)
{
    for (qint32 slot = 0; slot < m_core.ScanProfiles.size(); ++slot)
        if (m_core.ScanProfiles.at(slot).Active && m_core.ScanProfiles.at(slot).ShortcutId == i) {
            LoadScanProfile(slot);
            return;
        }
}

void TzqScanProfilesMenu::LoadScanProfileMenuClick(QObject *Sender)
{
    if (auto *item = qobject_cast<QAction *>(Sender))
        LoadScanProfile(item->data().toInt());
}

} // namespace zq
