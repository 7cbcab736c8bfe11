/*
 * Tells where system files and folders are and which label a volume carries. The path getters and
 * setters share four strings behind one mutex, and the label lookups call the getters anew, so a
 * path set at run time counts from the next lookup. VolumeLabel finds the device that holds a
 * path, and VolumeLabelOfDevice tries the label links before blkid's cache. The library folder and
 * the user's folders do not depend on that shared state.
 */
#include "platform/os/SystemFiles.h"

#include "platform/os/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QStorageInfo>

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace zq::os {

namespace {

// Guards the four strings below, which are read and written only inside overrideOr and
// setOverride.
std::mutex g_pathsMutex;
QString g_servicesFile;
QString g_hostsFile;
QString g_labelFolder;
QString g_blkidCache;

// The answer is made under the lock and returned by value, so a later setter call does not change
// it. Setting an empty path brings the system path back.
QString overrideOr(const QString &override, const char *systemPath)
{
    std::lock_guard lock(g_pathsMutex);
    return override.isEmpty() ? QString::fromLatin1(systemPath) : override;
}

void setOverride(QString &override, const QString &path)
{
    std::lock_guard lock(g_pathsMutex);
    override = path;
}

} // namespace

QString ServicesFilePath()
{
    return overrideOr(g_servicesFile, "/etc/services");
}
QString HostsFilePath()
{
    return overrideOr(g_hostsFile, "/etc/hosts");
}
QString DiskLabelFolder()
{
    return overrideOr(g_labelFolder, "/dev/disk/by-label");
}
QString BlkidCacheFile()
{
    return overrideOr(g_blkidCache, "/run/blkid/blkid.tab");
}
void SetServicesFilePath(const QString &path)
{
    setOverride(g_servicesFile, path);
}
void SetHostsFilePath(const QString &path)
{
    setOverride(g_hostsFile, path);
}
void SetDiskLabelFolder(const QString &path)
{
    setOverride(g_labelFolder, path);
}
void SetBlkidCacheFile(const QString &path)
{
    setOverride(g_blkidCache, path);
}

namespace {

// udev writes characters that a file name cannot hold (and blanks) as "\xNN".
QString unescapedLabel(const QString &name)
{
    // Works on bytes and decodes UTF-8 once at the end, because a letter beyond ASCII comes as
    // several escapes: "\xc3\xa4" is one letter.
    QByteArray bytes = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        // In "a\x20b" the backslash is at index 1, "20" gives 32, a blank, and i moves to 4, so
        // the loop goes on at "b". Where no hex number follows, the backslash is copied as it
        // stands.
        const int code = i + 3 < bytes.size() && bytes[i] == '\\' && bytes[i + 1] == 'x'
                             ? bytes.mid(i + 2, 2).toInt(&ok, 16)
                             : 0;
        if (ok) {
            out.append(char(code));
            i += 3;
        } else {
            out.append(bytes[i]);
        }
    }
    return QString::fromUtf8(out);
}

QString labelFromBlkidCache(const QString &device)
{
    QFile cache(BlkidCacheFile());
    if (!cache.open(QIODevice::ReadOnly))
        return QString();
    // <device DEVNO="0x0801" LABEL="Data" UUID="..." TYPE="ext4">/dev/sda1</device>
    static const QRegularExpression entry(QStringLiteral("^<device\\s([^>]*)>([^<]*)</device>"));
    // The word boundary keeps PARTLABEL="..." from matching.
    static const QRegularExpression label(QStringLiteral("\\bLABEL=\"([^\"]*)\""));
    while (!cache.atEnd()) {
        const QString line = QString::fromUtf8(cache.readLine(64 * 1024)).trimmed();
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch() || QFileInfo(m.captured(2)).canonicalFilePath() != device)
            continue;
        // The first entry of the device decides: without a LABEL the captured text is empty, and
        // so is the answer.
        return label.match(m.captured(1)).captured(1);
    }
    return QString();
}

} // namespace

QString VolumeLabelOfDevice(const QString &device)
{
    // Both lookups below compare resolved paths, so the device may be given through a link. An
    // empty result means that it does not exist.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return QString();
    const QDir folder(DiskLabelFolder());
    // The links lead to device nodes, not regular files, so QDir::System is needed for them to be
    // listed.
    for (const QFileInfo &link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return unescapedLabel(link.fileName());
    return labelFromBlkidCache(target);
}

QString VolumeLabel(const QString &path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return QString();
    const QString device = QFile::decodeName(storage.device());
    // Only block devices carry labels; tmpfs, overlay and network file systems do not.
    return device.startsWith(u'/') ? VolumeLabelOfDevice(device) : QString();
}

QString NativeLibraryFolder()
{
    Dl_info info{};
    // Asks the loader which file holds getpid, a function of the C library, and takes that file's
    // folder with links resolved: /usr/lib64/libc.so.6 gives "/usr/lib64/". The fallback serves
    // when the lookup fails or the file is not found on disk.
    if (dladdr(reinterpret_cast<void *>(&::getpid), &info) != 0 && info.dli_fname) {
        const QFileInfo library(QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath());
        if (!library.filePath().isEmpty())
            return library.absolutePath() + u'/';
    }
    qCWarning(lcOs) << "the C library's folder is unknown; taking /usr/lib/";
    return QStringLiteral("/usr/lib/");
}

QString SpecialFolderPath(qint32 csidl)
{
    // The user's shell folders by their numbers, on their XDG counterparts.
    QStandardPaths::StandardLocation location;
    // The number is compared as a whole, so added flag bits lead to the empty default. A case has
    // to set location or return, as the variable has no initial value.
    switch (csidl) {
    case 0x00: // desktop
    case 0x10: // desktop folder
        location = QStandardPaths::DesktopLocation;
        break;
    case 0x02: // start menu programs
        location = QStandardPaths::ApplicationsLocation;
        break;
    case 0x05: // documents
        location = QStandardPaths::DocumentsLocation;
        break;
    case 0x0D: // music
        location = QStandardPaths::MusicLocation;
        break;
    case 0x0E: // videos
        location = QStandardPaths::MoviesLocation;
        break;
    case 0x14: // fonts
        location = QStandardPaths::FontsLocation;
        break;
    case 0x1A: // roaming application data
        // The Generic locations carry no organization or application name, unlike their
        // application-specific counterparts.
        location = QStandardPaths::GenericConfigLocation;
        break;
    case 0x1C: // local application data
        location = QStandardPaths::GenericDataLocation;
        break;
    case 0x20: // internet cache
        location = QStandardPaths::GenericCacheLocation;
        break;
    case 0x27: // pictures
        location = QStandardPaths::PicturesLocation;
        break;
    case 0x28: // profile
        location = QStandardPaths::HomeLocation;
        break;
    case 0x23: // application data of all users: the system's variable state
        return QStringLiteral("/var/lib");
    default:
        return QString();
    }
    return QStandardPaths::writableLocation(location);
}

} // namespace zq::os
