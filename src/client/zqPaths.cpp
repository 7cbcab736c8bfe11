// The local folders of an application and their clean-up.

#include "client/zqPaths.h"
#include "client/Logging.h"
#include "client/zqStatusHost.h"

#include "platform/rtl/StringList.h"
#include "system/zqFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace zq::rtl;

namespace zq::dovra {

namespace {

// Ids name folders and files below the cache root only in the program's own id form.
QString checkedId(const TIdType &Id, const char *what)
{
    // Blanks around the id are ignored and the trimmed form is returned. Checking before the id
    // enters a path matters: separators or ".." would lead out of the cache root, and neither
    // passes as a hexadecimal character.
    const QString id = Id.toString().trimmed();
    if (!TzqPaths::IsValidId(id))
        throw Exception(QStringLiteral("invalid ") + QString::fromLatin1(what) + QStringLiteral(" id \"") +
                        id + QStringLiteral("\""));
    return id;
}

const QString kBlobCache = QStringLiteral("Cache/Blobs/");

} // namespace

bool TzqPaths::IsValidId(const QString &Id)
{
    return zq::IsValidId(Id);
}

// Reads the id anew at each call, so the paths follow a change of application. With no application
// open it is the cache root itself.
QString TzqPaths::appFolder() const
{
    const TIdType &id = m_appId;
    if (id.toString().trimmed().isEmpty())
        return AppDataPath;
    return AppDataPath + checkedId(id, "application") + u'/';
}

// Gives a folder, not a file: an id starting with "a3" leads to "Cache/Blobs/A/", and the caller
// adds the file name. A blank id gives the root above these folders, while a malformed one raises.
QString TzqPaths::GetBlobCachePath(const TIdType &Id) const
{
    const QString root = appFolder() + kBlobCache;
    if (Id.toString().trimmed().isEmpty())
        return root;
    return root + checkedId(Id, "blob").left(1).toUpper() + u'/';
}

QString TzqPaths::GetDocCachePath() const
{
    return appFolder() + QStringLiteral("Cache/Docs/");
}

QString TzqPaths::GetDocCacheFilePath(const TIdType &Id) const
{
    // Unlike the blob path, a blank id raises here, since it would leave a file name without an
    // id.
    return GetDocCachePath() + checkedId(Id, "tack") + QStringLiteral("_doc.xml");
}

QString TzqPaths::GetEnginesPath() const
{
    return appFolder() + QStringLiteral("Engines/");
}

QString TzqPaths::GetHistoryPath() const
{
    return appFolder() + QStringLiteral("History/");
}

QString TzqPaths::GetTempPath() const
{
    return appFolder() + QStringLiteral("Temp/");
}

QString TzqPaths::GetImportPath() const
{
    return appFolder() + QStringLiteral("Import/");
}

QString TzqPaths::GetApplicationPath(const TIdType &AppId) const
{
    if (AppId.toString().trimmed().isEmpty())
        return appFolder() + QStringLiteral("Application/");
    // Starts from the cache root and not from appFolder, because AppId may be another application
    // than the open one.
    return AppDataPath + checkedId(AppId, "application") + QStringLiteral("/Application/");
}

QString TzqPaths::GetCompilerCachePath() const
{
    return appFolder() + QStringLiteral("Cache/Compiler/");
}

QString TzqPaths::GetFailedPagesPath() const
{
    return appFolder() + QStringLiteral("Failed/");
}

void TzqPaths::CreateApplicationPaths() const
{
    QStringList folders;
    const QString blobs = GetBlobCachePath(TIdType());
    // Digits 10 to 15 become "A" to "F", in upper case as GetBlobCachePath builds them; on a
    // case-sensitive file system the two would otherwise differ.
    for (qint32 digit = 0; digit < 16; ++digit)
        folders << blobs + QString::number(digit, 16).toUpper() + u'/';
    folders << GetDocCachePath() << GetEnginesPath() << GetHistoryPath() << GetTempPath() << GetImportPath()
            << GetApplicationPath(TIdType());
    // mkpath also succeeds when the folder exists. One that cannot be made is logged and the rest
    // are still tried.
    for (const QString &folder : std::as_const(folders))
        if (!QDir().mkpath(folder))
            qCWarning(lcClient) << "folder" << folder << "cannot be made";
}

// Lists the files first and deletes them afterwards. The history and the failed pages are not
// listed, so they stay. It must not run during a scan, which works in the import folder and sets
// replaced files aside under the temporary one.
qint32 TzqPaths::ReorgPaths()
{
    m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_CACHEREORG")));
    TStringList files;
    auto older = [&files](const QString &folder, quint32 days) {
        // Days become minutes: 30 days are 43200, 180 days 259200. With 0 days, files need no
        // minimum age beyond being older than now.
        TzqFiles::GetFileListByFileAgeInMinutes(folder + QStringLiteral("*.*"), days * 1440, files, faOlder,
                                                faAnyFile, 0);
    };
    const QString blobs = GetBlobCachePath(TIdType());
    older(blobs, 30);
    for (qint32 digit = 0; digit < 16; ++digit)
        older(blobs + QString::number(digit, 16).toUpper() + u'/', 30);
    older(GetDocCachePath(), 0);
    older(GetTempPath(), 0);
    older(GetImportPath(), 0);
    older(GetEnginesPath(), 180);
    older(GetCompilerCachePath(), 180);

    m_status.SetWaitFormText(
        m_status.GetFormattedTag(QStringLiteral("STATUS_CACHEPATHREORG"), {Variant(files.Count())}));
    qint32 deleted = 0;
    for (qint32 i = 0; i < files.Count(); ++i) {
        QFile file(files.Strings(i));
        // A file that cannot be removed, such as one in use, is logged and skipped, so the result
        // can be lower than the number announced.
        if (file.remove())
            ++deleted;
        else
            qCInfo(lcClient) << "cache clean-up skips" << file.fileName() << "-" << file.errorString();
    }
    return deleted;
}

} // namespace zq::dovra
