#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

// What the first page of a TIFF file says about itself, and how many pages the file has.
struct TzqTIFFInfo
{
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 XRes = 0;
    qint32 YRes = 0;
    qint32 Images = 0;
    qint32 CompType = 0;
    QByteArray CompStr;
};

// Reads TIFF headers without the imaging kit.
class TzqTIFF
{
public:
    TzqTIFF() = delete;

    // True and TIFFinfo filled when AFile starts with a TIFF header whose first directory
    // offset is not 0; false, TIFFinfo unchanged, otherwise. A file that cannot be opened
    // raises EFOpenError. Every offset is checked against the file, and every directory of
    // the chain counts once however its links loop.
    static bool ReadTIFFInfo(const QString &AFile, TzqTIFFInfo &TIFFinfo);
};

} // namespace zq
