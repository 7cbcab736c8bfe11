#include "system/zqFiles.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Logging.h"
#include "platform/rtl/StrUtils.h"
#include "platform/zip/ZipArchive.h"
#include "system/Logging.h"
#include "system/zqFiles_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <functional>

using namespace zq::rtl;
using namespace zq::zip;
using namespace zq::system_p;

namespace zq {

namespace {

QByteArray wholeFile(const QString &path)
{
    QByteArray bytes;
    if (!TzqFiles::LoadFileToString(path, bytes))
        throw EFOpenError(QStringLiteral("cannot read ") + path);
    return bytes;
}

void addEntry(ZipArchive &archive, const QString &entryName, QByteArray bytes)
{
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    archive.addFromStream(entryName, stream);
}

// Runs one zip operation: any failure is logged and gives False.
template <typename Operation> bool guardedZipOperation(Operation &&operation)
{
    try {
        operation();
        return true;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return false;
    }
}

// Opens the archive (made when missing), clears its comment, lets `fill` add entries and saves once.
void addToArchive(const QString &ZipFile, const std::function<void(ZipArchive &)> &fill)
{
    ZipArchive archive;
    archive.open(ZipFile, ZipArchive::Mode::ReadWrite);
    archive.setComment(QByteArray());
    fill(archive);
    archive.save();
}

// What one extraction writes below its root, removed again unless the extraction finishes: a failed
// extraction leaves the target folder as it found it.
class ExtractionRollback
{
public:
    explicit ExtractionRollback(const QString &root) : m_root(QDir(root).absolutePath()) {}
    ~ExtractionRollback()
    {
        if (m_finished)
            return;
        for (auto file = m_files.crbegin(); file != m_files.crend(); ++file) {
            if (!QFile::remove(*file))
                qCWarning(lcSystem) << "cannot remove" << *file << "of an unfinished extraction";
        }
        // Deepest first; a folder that something else filled meanwhile stays.
        for (auto folder = m_folders.crbegin(); folder != m_folders.crend(); ++folder) {
            if (!QDir().rmdir(*folder))
                qCWarning(lcSystem) << "cannot remove folder" << *folder << "of an unfinished extraction";
        }
    }
    ExtractionRollback(const ExtractionRollback &) = delete;
    ExtractionRollback &operator=(const ExtractionRollback &) = delete;

    // Notes the folders up to `folder` that do not exist yet, before the extraction makes them.
    void beforeFolder(const QString &folder)
    {
        QStringList missing;
        for (QString at = QDir(folder).absolutePath();
             at.size() > m_root.size() && at.startsWith(m_root) && !QFileInfo::exists(at);
             at = QFileInfo(at).path())
            missing.prepend(at);
        m_folders += missing;
    }
    void wrote(const QString &file) { m_files.append(file); }
    void finish() { m_finished = true; }

private:
    QString m_root;
    QStringList m_folders; // in the order they are made
    QStringList m_files;
    bool m_finished = false;
};

} // namespace

bool TzqFiles::AddFileToZip(const QString &InFile, const QString &ZipFile, const QByteArray &Data)
{
    return guardedZipOperation([&] {
        if (!FileExists(InFile) && Trim(Data).isEmpty())
            throw Exception(QStringLiteral("file ") + InFile + QStringLiteral(" not found!"));
        addToArchive(ZipFile, [&](ZipArchive &archive) {
            addEntry(archive, NamePart(InFile), Data.isEmpty() ? wholeFile(InFile) : Data);
        });
    });
}

bool TzqFiles::AddFilesToZip(const TStrings &InFiles, const QString &ZipFile)
{
    return guardedZipOperation([&] {
        addToArchive(ZipFile, [&](ZipArchive &archive) {
            for (qint32 i = 0; i < InFiles.Count(); ++i)
                addEntry(archive, NamePart(InFiles[i]), wholeFile(InFiles[i]));
        });
    });
}

bool TzqFiles::GetFileFromZip(const QString &Outfile, const QString &ZipFile)
{
    return guardedZipOperation([&] {
        ZipArchive archive;
        archive.open(ZipFile, ZipArchive::Mode::ReadOnly);
        const QFileInfo target(Outfile);
        archive.setBaseFolder(target.absolutePath());
        archive.extract(0, target.absoluteFilePath());
    });
}

bool TzqFiles::GetFilesFromZip(const QString &ZipFile, const QString &TargetPath, TStringList &ContentFiles)
{
    const bool ok = guardedZipOperation([&] {
        ContentFiles.Clear();
        const QString target = CheckPathExt(TargetPath);
        CreatePath(target, true);
        ZipArchive archive;
        archive.open(ZipFile, ZipArchive::Mode::ReadOnly);
        const QString root = target.isEmpty() ? QStringLiteral(".") : target;
        archive.setBaseFolder(root);
        // An archive with one entry that may not be extracted, or whose entries together declare
        // more than the limit, is refused before anything is written.
        archive.checkAllEntries();
        ExtractionRollback rollback(root);
        const qint64 count = archive.count();
        for (qint64 i = 0; i < count; ++i) {
            const ZipEntry entry = archive.entry(i);
            if (entry.isFolder) {
                rollback.beforeFolder(target + entry.name);
                archive.extract(i);
                continue;
            }
            const QString name = GetFreeFileName(target + QDir::cleanPath(entry.name), 99999999,
                                                 QStringLiteral("-"), false, false);
            rollback.beforeFolder(QFileInfo(name).path());
            rollback.wrote(archive.extract(i, name.mid(target.size())));
            ContentFiles.Add(name);
        }
        rollback.finish();
    });
    if (!ok)
        ContentFiles.Clear();
    return ok;
}

} // namespace zq
