// Favorites: applications the user keeps at hand, stored per user in the registry by the names the
// user gave them.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"

#include "platform/rtl/StringList.h"
#include "system/zqRegistry.h"

using namespace zq::rtl;

namespace zq::dovra {

namespace {

const QString kFavoritesKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Favorites");

} // namespace

// Replaces the list in memory with what is stored. A subkey without an Application value still
// gets an entry, but an inactive one, which the next save drops.
void TzqDovraTools::LoadFavorites()
{
    Favorites.clear();
    TStringList names;
    (void)TzqRegistry::GetSubKeys(registry::HKEY_CURRENT_USER, kFavoritesKey, names);
    for (qint32 i = 0; i < names.Count(); ++i) {
        TzqFavorite f;
        f.Name = names.Get(i);
        const Variant queue =
            TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kFavoritesKey + u'\\' + f.Name,
                                  QStringLiteral("Application"), Variant());
        if (!queue.isEmpty() && !queue.isNull()) {
            f.YonxQueue = queue.toString();
            f.Active = true;
        }
        Favorites.append(f);
    }
}

// Removes the whole key and writes the active entries anew, so deleted and renamed favorites leave
// nothing behind. A key that did not exist counts as removed.
bool TzqDovraTools::SaveFavorites()
{
    bool ok = TzqRegistry::DeleteKey(registry::HKEY_CURRENT_USER, kFavoritesKey) ||
              !TzqRegistry::KeyExists(registry::HKEY_CURRENT_USER, kFavoritesKey);
    // The write stands before the && with ok, so one failure does not stop the remaining favorites
    // from being written.
    for (const TzqFavorite &f : std::as_const(Favorites))
        if (f.Active)
            ok = TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kFavoritesKey + u'\\' + f.Name,
                                       QStringLiteral("Application"), Variant(f.YonxQueue)) &&
                 ok;
    if (!ok)
        qCWarning(lcClient) << "favorites not stored completely";
    return ok;
}

qint32 TzqDovraTools::GetFavoriteIntId(const QString &YonxQueue) const
{
    for (qint32 i = 0; i < Favorites.size(); ++i)
        if (Favorites.at(i).Active && Favorites.at(i).YonxQueue == YonxQueue)
            return i;
    return -1;
}

// An active favorite of the same queue is renamed instead of added twice. Inactive entries are not
// reused; a new one goes to the end.
qint32 TzqDovraTools::AddFavorite(const QString &Name, const QString &YonxQueue)
{
    qint32 i = GetFavoriteIntId(YonxQueue);
    if (i < 0) {
        Favorites.append(TzqFavorite{});
        i = qint32(Favorites.size()) - 1;
    }
    TzqFavorite &f = Favorites[i];
    f.Name = Name;
    f.YonxQueue = YonxQueue;
    f.Active = true;
    return i;
}

// Entries are only marked inactive, so indexes handed out earlier stay valid. The registry changes
// with the next SaveFavorites.
void TzqDovraTools::ClearFavorites()
{
    for (TzqFavorite &f : Favorites)
        f.Active = false;
}

void TzqDovraTools::DeleteFavorite(const QString &QueueId)
{
    for (TzqFavorite &f : Favorites)
        if (f.YonxQueue == QueueId)
            f.Active = false;
}

} // namespace zq::dovra
