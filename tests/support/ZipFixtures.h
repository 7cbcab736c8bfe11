#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

namespace zq::test {

// Archives that the system's own zip layer would never write (unsafe names,
// links, sizes that lie), made with libzip directly.
struct RawZipEntry
{
    const char *name;
    QByteArray data;
    bool link = false; // stored as a Unix symbolic link whose target is data
};
bool writeRawZip(const QString &path, const std::vector<RawZipEntry> &entries);

// Sets the uncompressed size that the local and central headers of an entry (the first by default)
// declare.
bool declareZipEntrySize(const QString &path, quint32 size, int entry = 0);

} // namespace zq::test
