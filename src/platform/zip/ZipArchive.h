#pragma once

#include "platform/rtl/Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <memory>

class QIODevice;

namespace zq::zip {

// A zip archive over libzip: opened from a file or from memory, entries added
// from streams and written by save(), entries extracted by index below a base
// folder. Every failure raises EZipError with the reason and the names involved.
//
// Saving writes the new archive to a temporary file beside the old one and
// renames it over the old one only when it is complete, so a failed save
// (full disk, read-only folder) leaves the old archive as it was.
//
// Extraction writes only below the base folder: entries whose names are
// absolute or climb with "..", and symbolic-link entries, are refused;
// folders on the way that lead elsewhere through links are refused; a file
// is written to a temporary name and renamed into place, so a link already
// standing at the target is replaced, never followed, and a failed write
// leaves no partial file. An entry whose declared size exceeds
// maxEntrySize() is refused before anything is written, and one that yields
// more data than it declares is refused while it is written.
//
// An archive object belongs to one thread at a time.

ZQ_DECLARE_EXCEPTION(EZipError, rtl::Exception)

struct ZipEntry
{
    QString name;      // stored name, "\" read as "/"; folders end in "/"
    qint64 size = 0;   // declared uncompressed size
    qint64 packed = 0; // declared compressed size
    bool isFolder = false;
    bool isLink = false; // a symbolic link stored by a Unix tool
};

class ZipArchive
{
public:
    // Per entry, by default; an archive may lower or raise its own limit.
    static constexpr qint64 kDefaultMaxEntrySize = qint64(1) << 30;
    // All the entries one archive extracts together, by default: many small entries can inflate
    // to much more than any one may.
    static constexpr qint64 kDefaultMaxTotalSize = qint64(2) << 30;

    ZipArchive();
    ~ZipArchive(); // unsaved changes are dropped
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    enum class Mode { ReadOnly, ReadWrite };
    // ReadWrite opens an existing archive for changes or starts a new one when
    // the file is missing (written by save()). Closes what was open before.
    void open(const QString &fileName, Mode mode);
    // Reads an archive held in memory, read-only.
    void openFromBytes(const QByteArray &bytes);
    bool isOpen() const;
    QString fileName() const;

    // The archive comment as stored, at most 65535 bytes. libzip writes only
    // comments in ASCII or UTF-8 (the format has no mark for other code pages).
    QByteArray comment() const;
    void setComment(const QByteArray &comment);

    // Adds an entry with the remaining bytes of the stream (read now). A name
    // the archive holds already is replaced. Names that extraction would
    // refuse are refused here too.
    void addFromStream(const QString &entryName, QIODevice &stream);
    // Writes the changes and closes the archive.
    void save();
    // Closes without writing; unsaved changes are dropped.
    void close();

    qint64 count() const;
    ZipEntry entry(qint64 index) const;

    QString baseFolder() const;
    void setBaseFolder(const QString &folder);
    qint64 maxEntrySize() const;
    void setMaxEntrySize(qint64 bytes);
    // What extract() may write in all since the archive was opened.
    qint64 maxTotalSize() const;
    void setMaxTotalSize(qint64 bytes);

    // Raises EZipError when extract() would refuse the entry: a link, a name
    // that is absolute or climbs with "..", a declared size over maxEntrySize() or over what is
    // left of maxTotalSize(), or stored data that overlaps another entry's (entries that share
    // their data make a small archive inflate to many times its size).
    void checkEntry(qint64 index) const;
    // Raises EZipError when extracting every entry would be refused: checkEntry() for each, and
    // the declared sizes together over what is left of maxTotalSize(). Callers that extract a
    // whole archive call it first, so a refused archive writes nothing.
    void checkAllEntries() const;

    // Extracts the entry with the index to targetName (relative to the base
    // folder, or absolute inside it; empty: the entry's own name), creating
    // the folders on the way. A folder entry makes the folder. An existing
    // file of that name is replaced. Returns the path written.
    QString extract(qint64 index, const QString &targetName = QString());

    // Whether a stored name may become a path below a folder: not empty, not
    // absolute (also "C:" and "\" forms), no ".." part.
    static bool isSafeEntryName(const QString &name);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zq::zip
