// Where each entry's stored data lies, read from the central directory and the local headers:
// entries whose data overlap are refused, since sharing data lets a small archive inflate far.

#include "platform/zip/ZipArchive_p.h"

#include <QtCore/QtEndian>

#include <algorithm>

namespace zq::zip::detail {

namespace {

// Reads through a plain byte pointer, so the address need not be aligned. Nothing here checks
// bounds: the caller must have made sure the bytes are there, as for u32 and u64.
quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

quint64 u64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

// All or nothing: a read cut short by the end of the device fails like a bad seek. Offsets come
// from the archive as unsigned 64-bit numbers, and one too large for qint64 arrives negative and
// is refused here.
bool readAt(QIODevice &dev, qint64 at, qint64 size, QByteArray &out)
{
    if (at < 0 || size < 0 || !dev.seek(at))
        return false;
    out = dev.read(size);
    return out.size() == size;
}

} // namespace

std::vector<bool> overlappingEntries(QIODevice &dev)
{
    const qint64 total = dev.size();
    // The end record: within the last 64 KiB + 22 bytes (its comment may be that long).
    const qint64 tailSize = std::min<qint64>(total, 65535 + 22);
    QByteArray tail;
    if (!readAt(dev, total - tailSize, tailSize, tail))
        return {};
    const qsizetype end = tail.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    // The fixed part of the end record is 22 bytes, so the reads up to offset 20 below stay inside
    // tail.
    if (end < 0 || tail.size() - end < 22)
        return {};
    quint64 entries = u16(tail.constData() + end + 10);
    quint64 directorySize = u32(tail.constData() + end + 12);
    quint64 directoryAt = u32(tail.constData() + end + 16);
    // A zip64 archive keeps the real numbers in its own end record, found through its locator.
    if (end >= 20 && tail.mid(end - 20, 4) == QByteArrayView("PK\x06\x07", 4)) {
        QByteArray record;
        if (!readAt(dev, qint64(u64(tail.constData() + end - 20 + 8)), 56, record) ||
            record.left(4) != QByteArrayView("PK\x06\x06", 4))
            return {};
        entries = u64(record.constData() + 32);
        directorySize = u64(record.constData() + 40);
        directoryAt = u64(record.constData() + 48);
    }
    // Subtracting from total rather than adding the two numbers keeps huge values from wrapping
    // around. A directory header takes at least 46 bytes, so a 100-byte directory can hold at most
    // 2 entries; this also bounds the reserve below.
    if (directoryAt > quint64(total) || directorySize > quint64(total) - directoryAt ||
        entries > directorySize / 46)
        return {};
    QByteArray directory;
    if (!readAt(dev, qint64(directoryAt), qint64(directorySize), directory))
        return {};

    // Half-open, from the local header to the end of the packed data; entry keeps the directory
    // position, which sorting would otherwise lose.
    struct Range
    {
        quint64 begin;
        quint64 end;
        size_t entry;
    };
    std::vector<Range> ranges;
    ranges.reserve(size_t(entries));
    qsizetype at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        if (directory.size() - at < 46 || directory.mid(at, 4) != QByteArrayView("PK\x01\x02", 4))
            return {};
        const char *h = directory.constData() + at;
        quint64 packed = u32(h + 20);
        quint64 offset = u32(h + 42);
        const quint16 nameLength = u16(h + 28), extraLength = u16(h + 30), commentLength = u16(h + 32);
        // The name, extra field and comment must lie inside the directory before the extra field
        // is read or at moves past them.
        if (directory.size() - at < 46 + nameLength + extraLength + commentLength)
            return {};
        // Sizes and offset too large for 32 bits stand in the zip64 extra field, in this order.
        const char *extra = h + 46 + nameLength;
        for (quint16 e = 0; e + 4 <= extraLength;) {
            const quint16 id = u16(extra + e), size = u16(extra + e + 2);
            if (id == 1) {
                quint16 field = 4;
                // Takes the next 8-byte value if the field still holds one, else leaves value as
                // it was. With size 16, field goes from 4 to 12 to 20, and a third call changes
                // nothing.
                const auto next = [&](quint64 &value) {
                    if (field + 8 <= size + 4 && e + field + 8 <= extraLength) {
                        value = u64(extra + e + field);
                        field += 8;
                    }
                };
                // Not used for the range, but when it is stored here its 8 bytes must be stepped
                // over to reach packed and offset.
                quint64 unpacked = u32(h + 24);
                if (unpacked == 0xFFFFFFFF)
                    next(unpacked);
                if (packed == 0xFFFFFFFF)
                    next(packed);
                if (offset == 0xFFFFFFFF)
                    next(offset);
            }
            e += 4 + size;
        }
        QByteArray local;
        if (!readAt(dev, qint64(offset), 30, local) || local.left(4) != QByteArrayView("PK\x03\x04", 4))
            return {};
        const quint64 begin = offset;
        // The local header has name and extra lengths of its own, which may differ from the
        // directory's. An offset of 100, a name of 5, no extra and 20 packed bytes end at 155.
        const quint64 dataEnd =
            offset + 30 + u16(local.constData() + 26) + u16(local.constData() + 28) + packed;
        ranges.push_back({begin, dataEnd, size_t(i)});
        at += 46 + nameLength + extraLength + commentLength;
    }
    std::vector<bool> overlapping(ranges.size(), false);
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.begin < b.begin; });
    quint64 reach = 0; // the furthest end of the ranges before
    size_t reachedBy = 0;
    for (size_t k = 0; k < ranges.size(); ++k) {
        // Ranges that only touch do not overlap. For 0-100, 10-20 and 50-60, reach stays 100, so
        // the third is still caught against the first, though it misses the second.
        if (k > 0 && ranges[k].begin < reach) {
            overlapping[ranges[k].entry] = true;
            overlapping[reachedBy] = true;
        }
        if (ranges[k].end > reach) {
            reach = ranges[k].end;
            reachedBy = ranges[k].entry;
        }
    }
    return overlapping;
}

} // namespace zq::zip::detail
