// The TIFF header reader on arbitrary bytes: it ends, reads nothing outside the buffer, and
// counts each directory once.
#include "imaging/zqTIFF_p.h"

#include <QtCore/QBuffer>

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        std::abort();
    TzqTIFFInfo info;
    info.Width = -7;
    const bool ok = imaging_p::readTiffInfo(buffer, info);
    if (!ok && (info.Width != -7 || info.Images != 0))
        std::abort(); // a refused file leaves the record alone
    // Every directory counted starts at its own offset inside the bytes.
    if (ok && (info.Images < 0 || qint64(info.Images) > qint64(size)))
        std::abort();
    return 0;
}
