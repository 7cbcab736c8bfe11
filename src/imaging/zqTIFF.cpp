/*
 * Reads the header and first directory of a TIFF and counts the directories chained to it.
 * ReadTIFFInfo opens the file and hands it to readTiffInfo, which takes the byte order from the
 * first four bytes and makes its later reads through TiffBytes. That reader seeks before each
 * read, so the helpers may run in any order over the one shared device. A number outside the file
 * comes back as an empty optional, which ends a loop or becomes 0 instead of failing the call.
 */
#include "imaging/zqTIFF.h"

#include "imaging/zqTIFF_p.h"
#include "platform/rtl/Exceptions.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>

using namespace zq::rtl;

namespace zq {

namespace {

// Numbers of the file in its byte order; a read that would leave the file gives nothing.
class TiffBytes
{
public:
    TiffBytes(QIODevice &device, bool bigEndian) : m_device(device), m_bigEndian(bigEndian) {}

    std::optional<quint16> read16(quint64 position) const
    {
        uchar b[2];
        if (!readAt(position, b, 2))
            return std::nullopt;
        return m_bigEndian ? qFromBigEndian<quint16>(b) : qFromLittleEndian<quint16>(b);
    }

    std::optional<quint32> read32(quint64 position) const
    {
        uchar b[4];
        if (!readAt(position, b, 4))
            return std::nullopt;
        return m_bigEndian ? qFromBigEndian<quint32>(b) : qFromLittleEndian<quint32>(b);
    }

private:
    // The subtraction comes only after position is known to be within the size, since unsigned
    // numbers would wrap; position + count is not formed at all, so a huge position cannot
    // overflow. In a 10-byte file, position 8 leaves 2 bytes: read16 succeeds and read32 gives
    // nothing.
    bool readAt(quint64 position, uchar *out, qint64 count) const
    {
        if (position > quint64(m_device.size()) || quint64(m_device.size()) - position < quint64(count))
            return false;
        return m_device.seek(qint64(position)) &&
               m_device.read(reinterpret_cast<char *>(out), count) == count;
    }

    QIODevice &m_device;
    bool m_bigEndian;
};

QByteArray compressionText(quint16 value)
{
    switch (value) {
    case 1:
    case 32771:
        return QByteArrayLiteral("No");
    case 2:
        return QByteArrayLiteral("CCITT 1D");
    case 3:
        return QByteArrayLiteral("CCITT Group 3");
    case 4:
        return QByteArrayLiteral("CCITT Group 4");
    case 5:
        return QByteArrayLiteral("LZW");
    case 6:
        return QByteArrayLiteral("JPEG");
    case 32773:
        return QByteArrayLiteral("PackBits");
    default: {
        char digits[8];
        // Four hex digits hold any 16-bit value, so the buffer suffices. 32946 becomes 80b2, then
        // 000080B2 after upper-casing and padding.
        const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
        const QByteArray hex = QByteArray(digits, end - digits).toUpper().rightJustified(8, '0');
        return QByteArrayLiteral("an Invalid (") + hex + QByteArrayLiteral(") type of");
    }
    }
}

// Numerator over denominator, to the nearest integer; 0 for a zero denominator.
qint32 rationalAt(const TiffBytes &bytes, quint32 offset)
{
    const std::optional<quint32> numerator = bytes.read32(offset);
    // Widened first, so an offset near the 32-bit limit does not wrap round to the start of the
    // file.
    const std::optional<quint32> denominator = bytes.read32(quint64(offset) + 4);
    if (!numerator || !denominator || *denominator == 0)
        return 0;
    // 720000 over 10000 gives 72. A quotient beyond the qint32 range, such as 4294967295 over 1,
    // is cut to 2147483647, because casting it directly would be undefined.
    const double value = std::nearbyint(double(*numerator) / double(*denominator));
    return qint32(std::min(value, double(std::numeric_limits<qint32>::max())));
}

// The number of directories in the chain from First: each counts once, a link to the link
// field itself or to any directory seen before ends it, and so does a link leaving the file.
qint32 countDirectories(const TiffBytes &bytes, quint32 first)
{
    std::unordered_set<quint32> seen;
    quint32 position = first;
    qint32 count = 0;
    while (position != 0 && seen.insert(position).second) {
        const std::optional<quint16> entries = bytes.read16(position);
        if (!entries)
            break;
        // The link follows a 2-byte count and 12 bytes per entry: a directory at 8 with 14 entries
        // has it at 8 + 2 + 168 = 178.
        const quint64 link = quint64(position) + 2 + 12 * quint64(*entries);
        const std::optional<quint32> next = bytes.read32(link);
        if (!next)
            break;
        // A directory counts only once its link could be read; one cut off by the end of the file
        // does not.
        ++count;
        if (*next == link)
            break;
        position = *next;
    }
    return count;
}

} // namespace

namespace imaging_p {

bool readTiffInfo(QIODevice &Device, TzqTIFFInfo &TIFFinfo)
{
    char header[8];
    if (!Device.seek(0) || Device.read(header, 8) != 8)
        return false;
    bool bigEndian;
    if (memcmp(header, "II\x2A\x00", 4) == 0)
        bigEndian = false;
    else if (memcmp(header, "MM\x00\x2A", 4) == 0)
        bigEndian = true;
    else
        return false;
    const TiffBytes bytes(Device, bigEndian);
    const quint32 first = *bytes.read32(4);
    if (first == 0)
        return false;

    TzqTIFFInfo info;
    info.Images = countDirectories(bytes, first);
    const quint16 entries = bytes.read16(first).value_or(0);
    for (quint32 i = 0; i < entries; ++i) {
        const quint64 entry = quint64(first) + 2 + 12 * quint64(i);
        const std::optional<quint16> tag = bytes.read16(entry);
        const std::optional<quint16> type = bytes.read16(entry + 2);
        const std::optional<quint32> value32 = bytes.read32(entry + 8);
        const std::optional<quint16> value16 = bytes.read16(entry + 8);
        // value16 lies within the four bytes of value32, so it needs no check of its own.
        if (!tag || !type || !value32)
            break; // the directory runs past the end of the file
        // A 16-bit value sits in the first two bytes of the field, which matters in big-endian
        // files: 5 is stored as 00 05 00 00, and reading 32 bits would give 327680. Types other
        // than 3 and 4 give 0.
        const qint32 number = *type == 3   ? qint32(*value16)
                              : *type == 4 ? qint32(std::min<quint32>(*value32, INT32_MAX))
                                           : 0;
        switch (*tag) {
        case 256:
            info.Width = number;
            break;
        case 257:
            info.Height = number;
            break;
        case 259:
            info.CompType = *value16;
            info.CompStr = compressionText(*value16);
            break;
        case 282:
            info.XRes = rationalAt(bytes, *value32);
            break;
        case 283:
            info.YRes = rationalAt(bytes, *value32);
            break;
        default:
            break;
        }
    }
    TIFFinfo = info;
    return true;
}

} // namespace imaging_p

bool TzqTIFF::ReadTIFFInfo(const QString &AFile, TzqTIFFInfo &TIFFinfo)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFile, file.errorString()));
    return imaging_p::readTiffInfo(file, TIFFinfo);
}

} // namespace zq
