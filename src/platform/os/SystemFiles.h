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

// Where the file systems' labels are looked up: udev's folder of links named after the labels
// (/dev/disk/by-label) and blkid's cache (/run/blkid/blkid.tab). Moved elsewhere for tests; an
// empty path restores the system's. Thread-safe.
QString DiskLabelFolder();
QString BlkidCacheFile();
void SetDiskLabelFolder(const QString &path);
void SetBlkidCacheFile(const QString &path);

// The label of the file system on a block device ("/dev/vda1"): the link of the label folder that
// leads to it, else blkid's cache; empty when it has none or it cannot be told.
QString VolumeLabelOfDevice(const QString &device);
// The label of the file system that holds the path.
QString VolumeLabel(const QString &path);

// The folder of the system's native shared libraries (where the C library was loaded from), with
// a trailing "/".
QString NativeLibraryFolder();

// A folder of the user or the system by the shell folder number the program
// uses for it (CSIDL); empty when this system has no such folder. No trailing "/".
QString SpecialFolderPath(qint32 csidl);

} // namespace zq::os
