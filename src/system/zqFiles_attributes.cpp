/*
 * Reports and changes a file's attributes as flag bits; a change is made through the permission
 * write bits alone, and the setter answers 0 or an errno value.
 */
#include "system/zqFiles.h"
#include "system/zqFiles_p.h"

#include <QtCore/QFile>

#include <cerrno>
#include <sys/stat.h>

namespace zq {

using namespace system_p;

qint32 TzqFiles::GetFileAttributes(const QString &FileName)
{
    const QFileInfo info(FileName);
    if (FileName.isEmpty() || !EntryExists(FileName))
        return -1;
    return AttributesOf(info);
}

qint32 TzqFiles::SetFileAttributes(const QString &FileName, qint32 Attributes)
{
    const QByteArray path = QFile::encodeName(FileName);
    struct stat st = {};
    if (FileName.isEmpty())
        return ENOENT;
    if (::stat(path.constData(), &st) != 0)
        return errno;
    mode_t mode = st.st_mode & 07777;
    // With faReadOnly, 0664 becomes 0444; without it, 0444 becomes 0644, since just the owner
    // regains writing. An unchanged mode skips chmod.
    if (Attributes & faReadOnly)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path.constData(), mode) != 0)
        return errno;
    return 0;
}

} // namespace zq
