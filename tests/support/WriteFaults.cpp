/*
 * Takes the write permission from a folder on construction, sets its mode to 0755 on destruction,
 * and can test in between whether writing is really refused.
 */
#include "support/WriteFaults.h"

#include <QtCore/QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::test {

ReadOnlyFolder::ReadOnlyFolder(const QString &path) : m_path(path)
{
    ::chmod(QFile::encodeName(m_path).constData(), 0555);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    ::chmod(QFile::encodeName(m_path).constData(), 0755);
}

bool ReadOnlyFolder::holds() const
{
    // A real attempt: access() would answer with root's permitted capabilities.
    const QByteArray probe = QFile::encodeName(m_path + QStringLiteral("/.write-probe"));
    // A probe that does get created is removed again, leaving the folder's entries as they were.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

} // namespace zq::test
