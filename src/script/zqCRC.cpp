/*
 * Computes table-driven CRC-32 checksums of byte arrays, text and files. The register starts at
 * all ones, runs through one shared byte loop and is inverted at the end. A file is fed to that
 * loop block by block, which gives the same result as its bytes in a single call. The table is a
 * compile-time constant, so calls share no mutable state.
 */
#include "script/zqCRC.h"

#include "platform/rtl/Exceptions.h"
#include "script/Logging.h"

#include <QtCore/QFile>

#include <array>

using namespace zq::rtl;

namespace zq {

namespace {

// Entry i is the register after eight shift steps from i, low bit first: entry 0 stays 0, entry 1
// becomes 0x77073096.
constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = makeTable();

// Takes and returns the raw register, without either inversion, so that calls can be chained over
// blocks.
quint32 update(quint32 crc, const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i)
        crc = kTable[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace

quint32 TzqCRC::GetFromString(const QByteArray &Data)
{
    return update(0xFFFFFFFFu, Data.constData(), Data.size()) ^ 0xFFFFFFFFu;
}

quint32 TzqCRC::GetFromString(const QString &Data)
{
    QByteArray bytes(Data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Data.size(); ++i) {
        // U+00E9 counts as the single byte 0xE9, not as its two UTF-8 bytes.
        const char16_t unit = Data.at(i).unicode();
        if (unit > 0xFF)
            throw EConvertError(QStringLiteral("No mapping for the Unicode character exists in the target "
                                               "multi-byte code page"));
        bytes[i] = char(unit);
    }
    return GetFromString(bytes);
}

quint32 TzqCRC::GetFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcScript) << "checksum of" << FileName << "not taken:" << file.errorString();
        return 0;
    }
    // The size as the 32-bit value the form is defined on.
    const quint32 size = quint32(file.size());
    QByteArray buffer(64000, Qt::Uninitialized);
    quint32 crc = 0xFFFFFFFFu;
    quint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            qCWarning(lcScript) << "checksum of" << FileName << "not taken:" << file.errorString();
            return 0;
        }
        if (got == 0)
            break;
        crc = update(crc, buffer.constData(), got);
        done += quint64(got);
    }
    return crc ^ 0xFFFFFFFFu;
}

} // namespace zq
