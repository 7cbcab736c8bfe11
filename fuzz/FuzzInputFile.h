#pragma once

// The fuzz input as a file, for targets whose code under test takes file names.

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace zq::fuzz {

// A private folder for the whole run.
inline const QTemporaryDir &inputFolder()
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir;
}

// Writes the input to name in that folder and returns its path.
inline QString writeInputFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = inputFolder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

} // namespace zq::fuzz
