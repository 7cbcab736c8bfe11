#pragma once

// New blob files placed in one step with the rows that name them, for the processing queue and
// the queue-server store alike.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

// Each file is written under a pending name beside its target and renamed onto the target once
// the rows that name it are in (before they commit), so no row ever names a half-written file.
// A failure removes what was written and placed. A pending file that a killed writer leaves is
// named by no row: the processing queue's sweep of pending files takes it.
class TzqBlobFiles
{
public:
    TzqBlobFiles() = default;
    ~TzqBlobFiles(); // what was neither placed nor kept is removed
    TzqBlobFiles(const TzqBlobFiles &) = delete;
    TzqBlobFiles &operator=(const TzqBlobFiles &) = delete;

    // Writes the bytes for Wanted; the target is Wanted itself, or with FreeName the first
    // "stem-n.ext" beside it that is free (claimed at once, so no other writer takes it).
    // Raises with the target named. The target's name is returned.
    QString write(const QString &Wanted, const QByteArray &Data, bool FreeName);
    // The same with the bytes of a file, read in pieces.
    QString copy(const QString &Source, const QString &Wanted, bool FreeName);
    // The same for a source its caller removes once the rows are in: a hard link where the
    // file system allows one, so a large file is not written a second time; a copy elsewhere.
    QString take(const QString &Source, const QString &Wanted, bool FreeName);
    // Renames every pending file onto its target; raises naming the first that fails.
    void place();
    // After a failure: removes the pending files and the targets placed that did not exist
    // before. Logs what it cannot remove.
    void discard();
    // After success: nothing is removed any more.
    void keep();
    // Whether a file's name (without its folder) is one this class gives a pending file.
    static bool IsPendingName(const QString &FileName);

private:
    struct Entry
    {
        QString Pending;
        QString Target;
        bool Existed = false; // the target was there before (a blob's content replaced)
        bool Placed = false;
        QString Failure; // what a failure to write or place it says, before the target's name
    };
    Entry &begin(const QString &Wanted, bool FreeName, const QString &Failure);
    void copyBytes(const QString &Source, const Entry &e);
    QList<Entry> m_entries;
};

} // namespace zq
