/*
 * Builds a whole TIFF in memory, in the order header, pixel strip, bits-per-sample array,
 * directory. Each part's offset is taken from the file's size just before the part is appended, so
 * the directory can name the parts before it. Only the directory's own offset is filled in
 * afterwards, in the header's last four bytes.
 */
#include "support/DeepTiff.h"

#include <QtCore/QtEndian>

namespace zq::test {

QByteArray deepTiff(quint32 Width, quint32 Height, int Colours, bool Alpha,
                    const std::function<QList<quint16>(quint32 X, quint32 Y)> &Pixel)
{
    const quint16 samples = quint16(Colours + (Alpha ? 1 : 0));
    QByteArray strip;
    for (quint32 y = 0; y < Height; ++y)
        for (quint32 x = 0; x < Width; ++x) {
            const QList<quint16> pixel = Pixel(x, y);
            for (quint16 s = 0; s < samples; ++s) {
                char word[2];
                // A pixel with too few samples is filled up with 0 and extra ones are ignored, so
                // the strip's length always fits the directory.
                qToLittleEndian<quint16>(s < pixel.size() ? pixel.at(s) : 0, word);
                strip.append(word, 2);
            }
        }
    // Header, strip, the bits-per-sample array, then the directory.
    QByteArray file("II*\0\0\0\0\0", 8);
    const quint32 stripAt = quint32(file.size());
    file += strip;
    const quint32 bitsAt = quint32(file.size());
    for (quint16 s = 0; s < samples; ++s)
        file += QByteArray("\x10\x00", 2);
    // TIFF wants the directory at an even offset. A 2x1 RGB picture with alpha has a 16-byte strip
    // at 8, the bits array at 24 and the directory at 32.
    if (file.size() % 2)
        file += '\0';
    const quint32 ifdAt = quint32(file.size());
    qToLittleEndian<quint32>(ifdAt, file.data() + 4);
    struct Entry
    {
        quint16 tag, type;
        quint32 count, value;
    };
    const QList<Entry> entries = [&] {
        QList<Entry> e{{256, 4, 1, Width},
                       {257, 4, 1, Height},
                       {258, 3, samples, samples <= 2 ? 0x00100010u : bitsAt},
                       {259, 3, 1, 1},
                       {262, 3, 1, Colours == 1 ? 1u : 2u},
                       {273, 4, 1, stripAt},
                       {277, 3, 1, samples},
                       {278, 4, 1, Height},
                       {279, 4, 1, quint32(strip.size())}};
        // One sample's depth is the plain number 16; two fit the value field as a packed pair, and
        // more need the offset bitsAt.
        if (samples == 1)
            e[2].value = 16;
        // Appended last because directory entries must stand in ascending tag order.
        if (Alpha)
            e.append({338, 3, 1, 2});
        return e;
    }();
    char buffer[12];
    qToLittleEndian<quint16>(quint16(entries.size()), buffer);
    file.append(buffer, 2);
    for (const Entry &e : entries) {
        qToLittleEndian<quint16>(e.tag, buffer);
        qToLittleEndian<quint16>(e.type, buffer + 2);
        qToLittleEndian<quint32>(e.count, buffer + 4);
        if (e.type == 3 && e.count == 1) {
            qToLittleEndian<quint16>(quint16(e.value), buffer + 8);
            qToLittleEndian<quint16>(0, buffer + 10);
        } else {
            qToLittleEndian<quint32>(e.value, buffer + 8);
        }
        file.append(buffer, 12);
    }
    // A zero offset to the next directory marks this page as the last.
    file.append(4, '\0');
    return file;
}

} // namespace zq::test
