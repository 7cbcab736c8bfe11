#pragma once

// Where this system keeps what the program reads as the system's own files
// and folders.

#include <QtCore/QString>

namespace zq::os {

// The network services file (/etc/services) and the hosts file (/etc/hosts).
QString ServicesFilePath();
QString HostsFilePath();
// Moves them elsewhere (tests: temporary files); an empty path restores the
// system's. Thread-safe.
void SetServicesFilePath(const QString &path);
void SetHostsFilePath(const QString &path);

// A folder of the user or the system by the shell folder number the program
// uses for it (CSIDL); empty when this system has no such folder. No trailing "/".
QString SpecialFolderPath(qint32 csidl);

} // namespace zq::os
