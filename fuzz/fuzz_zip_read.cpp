// Archives from arbitrary bytes: opening and extracting never crashes, and nothing is
// written outside the folder extracted to.
#include "platform/zip/ZipArchive.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace zq::zip;

namespace {

// A private folder that holds only the extraction folder, so that anything that climbs out
// of it shows up beside it.
struct Folders
{
    QTemporaryDir root;
    QString target = root.filePath(QStringLiteral("in/target"));
};

Folders &folders()
{
    static Folders f;
    return f;
}

bool isInside(const QString &path, const QString &folder)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.startsWith(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Folders &f = folders();
    if (!f.root.isValid() || !QDir().mkpath(f.target))
        std::abort();
    ZipArchive archive;
    try {
        archive.openFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const EZipError &) {
        return 0; // not an archive
    }
    archive.setBaseFolder(f.target);
    archive.setMaxEntrySize(1 << 20);
    const qint64 count = std::min<qint64>(archive.count(), 64);
    for (qint64 i = 0; i < count; ++i) {
        try {
            const QString written = archive.extract(i);
            if (!isInside(written, f.target))
                std::abort();
        } catch (const EZipError &) {
            // refused or broken entries are expected here
        }
    }
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (QDir(f.root.path()).entryList(all) != QStringList{QStringLiteral("in")} ||
        QDir(f.root.filePath(QStringLiteral("in"))).entryList(all) != QStringList{QStringLiteral("target")})
        std::abort();
    QDirIterator it(f.target, all, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            std::abort(); // extraction never makes links
    }
    QDir(f.target).removeRecursively();
    return 0;
}
