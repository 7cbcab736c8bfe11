#pragma once

// The local folders of the open application below the cache root, and their clean-up by age.
// Ids become folder and file names only when they are 32 hexadecimal characters; others raise.

#include "client/zqDovraZQT.h"

#include <QtCore/QString>

namespace zq::dovra {

class TzqStatusHost;

class TzqPaths
{
public:
    // AppId: the open application's id (empty: none is open), read at each call.
    TzqPaths(const TIdType &AppId, TzqStatusHost &Status) : m_appId(AppId), m_status(Status) {}
    TzqPaths(const TzqPaths &) = delete;
    TzqPaths &operator=(const TzqPaths &) = delete;

    // The cache root; ends with "/". The application folder is it plus the open application's id.
    QString AppDataPath;

    QString GetBlobCachePath(const TIdType &Id) const;
    QString GetDocCachePath() const;
    QString GetDocCacheFilePath(const TIdType &Id) const;
    QString GetEnginesPath() const;
    QString GetHistoryPath() const;
    QString GetTempPath() const;
    QString GetImportPath() const;
    QString GetApplicationPath(const TIdType &AppId) const;
    QString GetCompilerCachePath() const;
    // Where pages are kept that did not reach the server: the application folder's "Failed/".
    QString GetFailedPagesPath() const;
    // Makes the open application's folders; existing ones stay as they are.
    void CreateApplicationPaths() const;
    // Deletes old cache, temporary and import files; the number deleted.
    qint32 ReorgPaths();
    [[nodiscard]] static bool IsValidId(const QString &Id);

private:
    QString appFolder() const;

    const TIdType &m_appId;
    TzqStatusHost &m_status;
};

} // namespace zq::dovra
