#pragma once

#include "support/FileLimits.h"

#include <QtCore/QString>

namespace zq::test {

// Makes a folder read-only for the calling thread while it lives, also when the tests run
// as root (see RespectPermissions); its permissions come back at the end.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    // False when the folder can still be written (the fixture did not take hold).
    bool holds() const;

private:
    QString m_path;
    RespectPermissions m_asUser;
};

} // namespace zq::test
