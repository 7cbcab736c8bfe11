#pragma once

#include "imaging/zqTIFF.h"

class QIODevice;

namespace zq::imaging_p {

// The reader over any random-access device (a file, or bytes in a buffer).
bool readTiffInfo(QIODevice &Device, TzqTIFFInfo &TIFFinfo);

} // namespace zq::imaging_p
