#pragma once

#include "platform/zip/ZipArchive.h"

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QString>

#include <list>
#include <vector>
#include <zip.h>

namespace zq::zip {

struct ZipArchive::Impl
{
    zip_t *archive = nullptr;
    QString fileName;
    bool readOnly = true;
    QByteArray memory;             // the bytes of an archive opened from memory
    std::list<QByteArray> pending; // data of added entries, read by libzip when saving
    QString baseFolder;
    qint64 maxEntrySize = ZipArchive::kDefaultMaxEntrySize;
    qint64 maxTotalSize = ZipArchive::kDefaultMaxTotalSize;
    qint64 extracted = 0; // bytes written by extract() since the archive was opened
    // Entries whose stored data overlaps another's, found from the central directory once.
    bool overlapsKnown = false;
    std::vector<bool> overlapping;

    // The archive, or EZipError when none is open.
    zip_t *require() const;
};

namespace detail {

// libzip's text for the last error of an archive.
QString zipErrorText(zip_t *archive);
// A name in double quotes, for messages.
QString quoted(const QString &name);
// For each entry of an archive (in the order of its central directory), whether its stored data
// overlaps another entry's; empty when the directory cannot be read.
std::vector<bool> overlappingEntries(QIODevice &archive);

} // namespace detail

} // namespace zq::zip
