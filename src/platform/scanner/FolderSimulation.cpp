#include "platform/scanner/FolderSimulation.h"

#include "platform/scanner/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace zq::scanner {

namespace {

bool isBelow(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return false;
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    return path == root || path.startsWith(base);
}

} // namespace

FolderSimulation::FolderSimulation(QString root, bool unrestricted)
    : m_root(std::move(root)), m_unrestricted(unrestricted)
{}

QString FolderSimulation::technology() const
{
    return QStringLiteral("Simulation");
}

QList<Device> FolderSimulation::listDevices()
{
    return {};
}

Capabilities FolderSimulation::capabilities(const QString &)
{
    Capabilities caps;
    caps.borderDetect = true;
    caps.deskew = true;
    caps.despeckle = true;
    caps.blankPages = true;
    return caps;
}

QStringList FolderSimulation::matchingFiles(const QString &mask) const
{
    QString normalised = QDir::fromNativeSeparators(mask);
    const QFileInfo maskInfo(normalised);
    const QString folder = maskInfo.path();
    const QString pattern = maskInfo.fileName().isEmpty() ? QStringLiteral("*") : maskInfo.fileName();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    if (!m_unrestricted && (canonicalFolder.isEmpty() || !isBelow(canonicalFolder, canonicalRoot)))
        throw EScannerError(QStringLiteral("simulation folder %1 is outside the allowed folder %2")
                                .arg(folder, QDir::toNativeSeparators(m_root)));
    if (canonicalFolder.isEmpty())
        return {};

    const QDir dir(canonicalFolder);
    QStringList files;
    for (const QFileInfo &entry : dir.entryInfoList({pattern}, QDir::Files | QDir::Hidden, QDir::Name)) {
        // A link may point anywhere: what it names must lie below the root as well.
        if (!m_unrestricted && !isBelow(entry.canonicalFilePath(), canonicalRoot)) {
            qCWarning(lcScanner) << "simulation skips" << entry.filePath()
                                 << "which leads outside its folder";
            continue;
        }
        files << entry.absoluteFilePath();
    }
    return files;
}

int FolderSimulation::scan(const QString &device, const ScanSettings &settings, const PageHandler &onPage,
                           std::stop_token stop)
{
    const QStringList files = matchingFiles(device);
    int pages = 0;
    for (const QString &file : files) {
        if (stop.stop_requested())
            break;
        ScannedPage page;
        page.number = pages + 1;
        page.file = file;
        onPage(page);
        ++pages;
        if (!settings.batch)
            break;
    }
    return pages;
}

} // namespace zq::scanner
