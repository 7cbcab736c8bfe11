#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <functional>

namespace zq::test {

// An uncompressed little-endian TIFF of one page with 16 bits per sample, as picture programs
// write grey and colour pages by default: grey (Colours 1) or RGB (3), with unassociated alpha as
// one more sample when Alpha. Pixel(x, y) gives the samples of a pixel in that order.
QByteArray deepTiff(quint32 Width, quint32 Height, int Colours, bool Alpha,
                    const std::function<QList<quint16>(quint32 X, quint32 Y)> &Pixel);

} // namespace zq::test
