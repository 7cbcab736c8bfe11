/*
 * Decides from the name alone whether a file is of a kind shown as pages, and defines the
 * construction and destruction of the event script holder, which owns its scripter.
 */
#include "client/zqDovraZQT.h"

#include <QtCore/QFileInfo>

#include <array>

namespace zq::dovra {

bool IsViewableFile(const QString &FileName)
{
    static const std::array<QLatin1String, 40> kViewable = {
        QLatin1String(".pdf"),  QLatin1String(".tiff"), QLatin1String(".tif"),  QLatin1String(".jpeg"),
        QLatin1String(".jpg"),  QLatin1String(".jp2"),  QLatin1String(".jbig"), QLatin1String(".gif"),
        QLatin1String(".png"),  QLatin1String(".tga"),  QLatin1String(".bmp"),  QLatin1String(".jpe"),
        QLatin1String(".dib"),  QLatin1String(".rle"),  QLatin1String(".ico"),  QLatin1String(".emf"),
        QLatin1String(".wmf"),  QLatin1String(".jfif"), QLatin1String(".pnm"),  QLatin1String(".ppm"),
        QLatin1String(".pbm"),  QLatin1String(".pfm"),  QLatin1String(".pgm"),  QLatin1String(".rppm"),
        QLatin1String(".rpgm"), QLatin1String(".rpbm"), QLatin1String(".pcx"),  QLatin1String(".xpm"),
        QLatin1String(".xbm"),  QLatin1String(".wbmp"), QLatin1String(".sgi"),  QLatin1String(".ras"),
        QLatin1String(".psd"),  QLatin1String(".mng"),  QLatin1String(".j2k"),  QLatin1String(".jng"),
        QLatin1String(".iff"),  QLatin1String(".hdr"),  QLatin1String(".exr"),  QLatin1String(".dds")};
    // The table is lower case, so lowering the name once makes "SCAN.TIF" match.
    const QString name = FileName.toLower();
    if (name.isEmpty())
        return false;
    const QString suffix = QFileInfo(name).suffix();
    // QFileInfo gives the part after the last dot without that dot, while the table keeps it:
    // "scan.01.tif" yields "tif", then ".tif". A bare "pdf" has no suffix and matches nothing.
    const QString extension = suffix.isEmpty() ? QString() : u'.' + suffix;
    for (const QLatin1String &known : kViewable)
        if (extension == known || name == known)
            return true;
    return false;
}

// Takes over the scripter; with the default null the holder starts without one.
TzqEventScripter::TzqEventScripter(std::unique_ptr<TzqClientScripter> AScripter)
    : Scripter(std::move(AScripter))
{}

TzqEventScripter::~TzqEventScripter() = default;

} // namespace zq::dovra
