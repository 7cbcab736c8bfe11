#pragma once

// Scanner profiles (on the queue server, mirrored in the user's registry) and favorites (in the
// user's registry). Profile and favorite names become registry key names: a name with "\" or "/"
// is refused.

#include "client/zqDovraZQT.h"

#include "platform/rtl/StringList.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq::dovra {

class TzqSessionHost;
class TzqStatusHost;

class TzqProfileStore
{
public:
    // App: the open application, whose scan profile comes first.
    TzqProfileStore(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App)
        : m_session(Session), m_status(Status), m_app(App)
    {}
    TzqProfileStore(const TzqProfileStore &) = delete;
    TzqProfileStore &operator=(const TzqProfileStore &) = delete;

    TzqScannerProfiles ScanProfiles;
    TzqFavorites Favorites;

    // ---- Scanner profiles (queue-server requests; an expired session is renewed once) ----

    void LoadScannerProfiles();
    void SaveScannerProfile(const TzqScannerProfile &ScanProfile, bool SaveOnServer);
    void DeleteScannerProfile(const QString &Name);
    [[nodiscard]] QByteArray GetScanProfileXML(qint32 i) const;
    void LoadScanProfileXML(qint32 i, const QByteArray &XML);
    static void LoadScanProfilesXML(const QByteArray &XML, rtl::TStringList &ProfileList);
    [[nodiscard]] qint32 GetScannerProfileId(const QString &Name) const;
    [[nodiscard]] qint32 GetScannerProfilesCount() const;
    [[nodiscard]] qint32 DetermineDefaultScannerProfile() const;
    static TzqScannerTechnology GetScannerTechnology(const QString &Str);
    static TzqPixelType GetPixelType(const QString &Str);
    static TzqScanSource GetScanSource(const QString &Str);
    static QString GetScannerTechnologyStr(TzqScannerTechnology Tech);
    static QString GetPixelTypeStr(TzqPixelType PType);
    static QString GetScanSourceStr(TzqScanSource ScanSource);
    static qint32 GetTwainPaperSize(const QString &PaperSize);

    // ---- Favorites ----

    void LoadFavorites();
    void SaveFavorites();
    void AddFavorite(const QString &Name, const QString &YonxQueue);
    void ClearFavorites();
    void DeleteFavorite(const QString &QueueId);
    // The first slot, active or not, of that queue; -1 when none.
    [[nodiscard]] qint32 GetFavoriteIntId(const QString &YonxQueue) const;

private:
    TzqSessionHost &m_session;
    TzqStatusHost &m_status;
    const TzqApplication &m_app;
};

} // namespace zq::dovra
