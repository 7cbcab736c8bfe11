#include "platform/os/SystemFiles.h"

#include <QtCore/QStandardPaths>

#include <mutex>

namespace zq::os {

namespace {

std::mutex g_pathsMutex;
QString g_servicesFile;
QString g_hostsFile;

QString overrideOr(const QString &override, const char *systemPath)
{
    std::lock_guard lock(g_pathsMutex);
    return override.isEmpty() ? QString::fromLatin1(systemPath) : override;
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

void SetServicesFilePath(const QString &path)
{
    std::lock_guard lock(g_pathsMutex);
    g_servicesFile = path;
}

void SetHostsFilePath(const QString &path)
{
    std::lock_guard lock(g_pathsMutex);
    g_hostsFile = path;
}

QString SpecialFolderPath(qint32 csidl)
{
    // The user's shell folders by their numbers, on their XDG counterparts.
    QStandardPaths::StandardLocation location;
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
