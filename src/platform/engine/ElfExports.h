#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::engine {

// The names a shared object exports (defined, visible symbols of its dynamic symbol table), in the
// order they are stored. Any bytes may come in: every offset and size is checked against the image, and
// an image that is no ELF file or is damaged gives what could be read safely (often nothing).
QStringList ElfExportNames(QByteArrayView image);
// The same for a file, read through a read-only mapping; empty when the file cannot be opened.
QStringList ElfExportNamesOfFile(const QString &fileName);

} // namespace zq::engine
