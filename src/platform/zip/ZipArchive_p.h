#pragma once

#include "platform/zip/ZipArchive.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <list>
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

    // The archive, or EZipError when none is open.
    zip_t *require() const;
};

namespace detail {

// libzip's text for the last error of an archive.
QString zipErrorText(zip_t *archive);
// A name in double quotes, for messages.
QString quoted(const QString &name);

} // namespace detail

} // namespace zq::zip
