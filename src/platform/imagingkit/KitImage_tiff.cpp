#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace zq::imagingkit {

using namespace detail;

namespace {

void logTiffMessage(const char *module, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    qCDebug(lcImagingKit) << "libtiff:" << (module ? module : "") << text;
}

TIFF *asTiff(void *handle)
{
    return static_cast<TIFF *>(handle);
}

// The pixels as one of the forms a TIFF page takes here: 1 bit (1 = black), 8-bit grey or
// 32-bit colour, without a colour table. A new PIX the caller destroys.
PIX *tiffForm(PIX *pix, int compression)
{
    PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    if (!noMap)
        return nullptr;
    const int depth = pixGetDepth(noMap);
    // JPEG has no 1-bit form: such a page goes in as grey.
    if (depth == 32 || depth == 8 || (depth == 1 && compression != TiffCompression::Jpeg))
        return noMap;
    PIX *out = depth == 1 ? pixConvert1To8(nullptr, noMap, 255, 0) : pixConvertTo8(noMap, 0);
    pixDestroy(&noMap);
    return out;
}

int writeTiffPage(TIFF *tif, PIX *pix, double xres, double yres, int compression, int jpegQuality)
{
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), depth = pixGetDepth(pix);
    if (compression == TiffCompression::Auto)
        compression = depth == 1 ? TiffCompression::CcittG4 : TiffCompression::Lzw;
    if (compression == TiffCompression::CcittG4 && depth != 1)
        return Status::UnsupportedPixelFormat;
    if (compression != TiffCompression::None && compression != TiffCompression::CcittG4 &&
        compression != TiffCompression::Lzw && compression != TiffCompression::Jpeg)
        return Status::InvalidParameter;
    const bool jpeg = compression == TiffCompression::Jpeg;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, quint32(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, quint32(h));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, depth == 1 ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, depth == 32 ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 compression == TiffCompression::CcittG4 ? COMPRESSION_CCITTFAX4
                 : compression == TiffCompression::Lzw   ? COMPRESSION_LZW
                 : jpeg                                  ? COMPRESSION_JPEG
                                                         : COMPRESSION_NONE);
    if (depth == 1)
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    else if (depth == 8)
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    else if (jpeg)
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    else
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (jpeg) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(jpegQuality, 1, 100));
        if (depth == 32)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (compression == TiffCompression::Lzw && depth != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (xres > 0 && yres > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xres));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yres));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 compression == TiffCompression::CcittG4 ? quint32(h) : TIFFDefaultStripSize(tif, 0));

    const l_uint32 *data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    QByteArray row(qsizetype(wpl) * 4 + 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(row.data());
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = data + qsizetype(y) * wpl;
        if (depth == 32) {
            for (int x = 0; x < w; ++x) {
                const l_uint32 p = line[x];
                out[3 * x] = uchar(p >> 24);
                out[3 * x + 1] = uchar(p >> 16);
                out[3 * x + 2] = uchar(p >> 8);
            }
        } else {
            // Leptonica keeps the leftmost pixel in the high bits of each word.
            for (l_int32 i = 0; i < wpl; ++i)
                qToBigEndian<quint32>(line[i], out + 4 * i);
        }
        if (TIFFWriteScanline(tif, out, quint32(y), 0) < 0)
            return Status::CannotCreateFile;
    }
    return TIFFWriteDirectory(tif) ? Status::Ok : Status::CannotCreateFile;
}

} // namespace

namespace detail {

void ensureTiffQuiet()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(logTiffMessage);
        TIFFSetWarningHandler(logTiffMessage);
    });
}

std::pair<double, double> tiffDirectoryResolution(void *handle)
{
    TIFF *tif = asTiff(handle);
    float x = 0, y = 0;
    quint16 unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    return {double(x) * perInch, double(y) * perInch};
}

std::vector<std::pair<double, double>> tiffResolutions(const QString &path)
{
    ensureTiffQuiet();
    std::vector<std::pair<double, double>> result;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return result;
    do {
        result.push_back(tiffDirectoryResolution(tif));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return result;
}

int checkTiffPageSizes(const QString &path)
{
    ensureTiffQuiet();
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return Status::Ok;
    int status = Status::Ok;
    do {
        quint32 width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        if (exceedsPixelBound(width, height))
            status = Status::ValueOverflow;
    } while (status == Status::Ok && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return status;
}

} // namespace detail

int loadTiffPages(const QString &path, std::vector<Image> &pages)
{
    ensureKitReady();
    ensureTiffQuiet();
    pages.clear();
    // Every page's declared size is checked before the first is decoded.
    if (const int status = checkTiffPageSizes(path); status != Status::Ok)
        return status;
    const QByteArray name = QFile::encodeName(path);
    size_t offset = 0;
    do {
        PIX *pix = pixReadFromMultipageTiff(name.constData(), &offset);
        if (!pix) {
            const int status = pages.empty() ? readFailureStatus(path) : Status::UnknownImageFormat;
            pages.clear();
            return status;
        }
        Image page;
        page.data()->replace(pix);
        page.data()->xres = pixGetXRes(pix);
        page.data()->yres = pixGetYRes(pix);
        pages.push_back(std::move(page));
    } while (offset != 0);
    const auto resolutions = tiffResolutions(path);
    for (size_t i = 0; i < pages.size() && i < resolutions.size(); ++i)
        pages[i].setResolution(resolutions[i].first, resolutions[i].second);
    return Status::Ok;
}

int Image::saveAsTiff(const QString &path, int compression, int jpegQuality) const
{
    if (!m_data->pix)
        return Status::WrongState;
    TiffWriter writer;
    int status = writer.open(path);
    if (status == Status::Ok)
        status = writer.addPage(*this, compression, jpegQuality);
    if (status == Status::Ok)
        status = writer.close();
    return status;
}

TiffWriter::TiffWriter()
{
    ensureTiffQuiet();
}

TiffWriter::~TiffWriter()
{
    if (m_tiff) {
        TIFFClose(asTiff(m_tiff));
        QFile::remove(m_path);
    }
}

int TiffWriter::open(const QString &path)
{
    if (m_tiff)
        return Status::WrongState;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return Status::CannotCreateFile;
    m_tiff = tif;
    m_path = path;
    m_pages = 0;
    return Status::Ok;
}

int TiffWriter::addPage(const Image &image, int compression, int jpegQuality)
{
    if (!m_tiff || image.isNull())
        return Status::WrongState;
    PIX *pix = tiffForm(image.data()->pix, compression);
    if (!pix)
        return Status::UnsupportedPixelFormat;
    const int status = writeTiffPage(asTiff(m_tiff), pix, image.horizontalResolution(),
                                     image.verticalResolution(), compression, jpegQuality);
    pixDestroy(&pix);
    if (status == Status::Ok)
        ++m_pages;
    return status;
}

int TiffWriter::close()
{
    if (!m_tiff)
        return Status::WrongState;
    TIFF *tif = asTiff(std::exchange(m_tiff, nullptr));
    // A file without pages is no TIFF; leave none behind.
    if (m_pages == 0) {
        TIFFClose(tif);
        QFile::remove(m_path);
        return Status::WrongState;
    }
    const bool flushed = TIFFFlush(tif) != 0;
    TIFFClose(tif);
    if (!flushed) {
        QFile::remove(m_path);
        return Status::CannotCreateFile;
    }
    return Status::Ok;
}

} // namespace zq::imagingkit
