#pragma once

// Internals shared by the file tools' sources: path pieces, the first-file search
// with masks, the attribute mapping and the claiming of free names.

#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <functional>

namespace zq {

namespace system_p {

// Text up to and including the last "/"; empty when there is none.
QString FolderPart(const QString &Path);
// Text after the last "/".
QString NamePart(const QString &Path);
// The file name's extension from its last "." on (with the "."), empty when the name has none.
QString NameExtension(const QString &Path);
// Whether anything, even a dangling link, is at Path (links not followed).
bool EntryExists(const QString &Path);

bool HasWildcards(const QString &Name);
// A search mask on a bare name: "*" and "*.*" take every name, else "*" stands for
// any run and "?" for one character, case ignored.
bool MaskMatches(const QString &Name, const QString &Mask);
// What a search for Path finds: with wildcards in the last part the matching
// entries of its folder sorted by name, else the entry itself. Links are
// reported, not resolved; "." and ".." never.
QFileInfoList FindEntries(const QString &Path);
// The sub-folders of Folder, by name: neither hidden nor reached through a link.
QStringList SubFolderNames(const QString &Folder);

bool IsHiddenEntry(const QFileInfo &Info);
// Neither hidden nor system, and a file (or a link to one).
bool IsPlainFile(const QFileInfo &Info);
// The attribute bits of an entry (faReadOnly, faHidden, faSysFile, faDirectory, faArchive, faNormal).
qint32 AttributesOf(const QFileInfo &Info);

// An attempt to create a candidate name exclusively.
enum class ClaimResult { Claimed, Taken, Failed };
using ClaimAttempt = std::function<ClaimResult(const QString &Candidate)>;
// Walks the free-name candidates of Destination (Destination, stem + Separator + 2,
// 3, ... up to MaxRetry, then time stamps) and returns the first one Attempt
// claims; empty when an attempt fails for another reason than a taken name.
QString ClaimFreeName(const QString &Destination, quint32 MaxRetry, const QString &Separator,
                      bool AlwaysAddId, bool WithLeadingZero, const ClaimAttempt &Attempt);
// The same with the settings every copy and move of the file tools uses.
QString ClaimFreeName(const QString &Destination, const ClaimAttempt &Attempt);

// Whether both paths lead to one existing file, however each is spelled (links followed).
bool IsSameFile(const QString &A, const QString &B);

// Copies Source into a new file Destination, which must not exist yet (EEXIST in
// errno then); a partly written target is removed. Permissions and last-write
// time come from the source.
ClaimResult CopyExclusive(const QString &Source, const QString &Destination);
// Moves Source to Destination, which must not exist yet; across file systems by
// copying and deleting.
ClaimResult MoveExclusive(const QString &Source, const QString &Destination);

} // namespace system_p

} // namespace zq
