/*
 * Loads and saves multi-page TIFF files with libtiff and leptonica. On loading, a JBIG2 file goes
 * to its own decoder; otherwise the directories' sizes are checked first and the pages are then
 * decoded in order. readTiffDirectory tries up to three decoders on a page. On saving, TiffWriter
 * is opened, given its pages and closed; a file not closed this way is deleted by the destructor.
 * libtiff handles cross the headers as void pointers, and asTiff casts them back.
 */
#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace zq::imagingkit {

using namespace detail;

namespace {

void logTiffMessage(const char *module, const char *format, va_list args)
{
    char text[512];
    // Longer messages are cut to fit the buffer and still end in a null character.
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
    // Without a colour table leptonica returns a counted clone, so the result can share its pixels
    // with the image: destroy it, but do not write to it.
    PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    if (!noMap)
        return nullptr;
    const int depth = pixGetDepth(noMap);
    // JPEG has no 1-bit form: such a page goes in as grey.
    if (depth == 32 || depth == 8 || (depth == 1 && compression != TiffCompression::Jpeg))
        return noMap;
    // A 0 bit, white in leptonica, becomes 255 and a 1 bit becomes 0. The remaining depths, such
    // as 2, 4 and 16 bits, end as 8-bit grey.
    PIX *out = depth == 1 ? pixConvert1To8(nullptr, noMap, 255, 0) : pixConvertTo8(noMap, 0);
    pixDestroy(&noMap);
    return out;
}

int writeTiffPage(TIFF *tif, PIX *pix, double xres, double yres, int compression, int jpegQuality)
{
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), depth = pixGetDepth(pix);
    // Auto is settled by the depth left after tiffForm: G4 for 1 bit, LZW for grey and colour.
    if (compression == TiffCompression::Auto)
        compression = depth == 1 ? TiffCompression::CcittG4 : TiffCompression::Lzw;
    // G4 holds only 1-bit pages; a grey or colour page is refused rather than thresholded. These
    // checks come before the first tag is set, so a refused page adds nothing to the file.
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
    // This must come before the JPEG and predictor tags below: libtiff knows those only once the
    // codec they belong to is chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 compression == TiffCompression::CcittG4 ? COMPRESSION_CCITTFAX4
                 : compression == TiffCompression::Lzw   ? COMPRESSION_LZW
                 : jpeg                                  ? COMPRESSION_JPEG
                                                         : COMPRESSION_NONE);
    // MINISWHITE means that 0 is white, which matches leptonica's 1-bit pixels, so the bits go out
    // without inversion.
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
        // The rows are handed over as RGB, and libtiff converts them to the YCbCr declared above.
        if (depth == 32)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // The predictor stores differences between neighbours, 100, 101, 103 as 100, 1, 2, which LZW
    // packs better. Packed 1-bit pixels gain nothing from it.
    if (compression == TiffCompression::Lzw && depth != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // An unknown resolution is left out of the file instead of being written as 0.
    if (xres > 0 && yres > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xres));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yres));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // A G4 page becomes a single strip. For the others libtiff derives the strip size from the
    // width, sample and compression tags, so these have to be set by now.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 compression == TiffCompression::CcittG4 ? quint32(h) : TIFFDefaultStripSize(tif, 0));

    const l_uint32 *data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    // One row of words is enough for every form: colour needs 3 of the 4 bytes per pixel, and
    // narrower rows are padded to whole words. At 33 pixels of 1 bit the row has 8 bytes, of which
    // libtiff takes 5.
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
    // Finishes this page's directory and starts an empty one, so the next page sets its tags from
    // scratch.
    return TIFFWriteDirectory(tif) ? Status::Ok : Status::CannotCreateFile;
}

// A grey page of 8 or 16 bits with or without alpha (leptonica refuses 16-bit grey with alpha),
// read line by line: the high byte of each sample, laid onto white by its alpha. Null for other
// pages and tiled ones.
PIX *readGreyDirectory(TIFF *tif, quint32 width, quint32 height)
{
    // These starting values stand where a tag is missing and libtiff has no default for it.
    quint16 bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    quint16 extraCount = 0;
    quint16 *extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // Grey and alpha must lie side by side, as sample() below finds the alpha right after its grey
    // value. With a single sample the planar layout makes no difference.
    if (!grey || (bits != 8 && bits != 16) || samples < 1 || samples > 2 || TIFFIsTiled(tif) ||
        (samples == 2 && planar != PLANARCONFIG_CONTIG))
        return nullptr;
    // Associated alpha means that the grey values are already multiplied by it.
    const bool associated = samples == 2 && extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    // sample() does not check its index, so a line must hold every sample it will be asked for:
    // 1000 pixels of 16 bits with alpha need 4000 bytes.
    if (lineSize < tmsize_t(width) * samples * (bits / 8))
        return nullptr;
    PIX *pix = pixCreate(int(width), int(height), 8);
    if (!pix)
        return nullptr;
    QByteArray buffer(qsizetype(lineSize), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(buffer.constData());
    // Samples are in the machine's byte order once libtiff has read them.
    auto sample = [&](quint32 index) -> quint32 {
        if (bits == 8)
            return in[index];
        // Copied rather than read through a cast pointer, since the byte buffer promises no
        // alignment for quint16. 0xABCD gives 0xAB.
        quint16 value;
        std::memcpy(&value, in + 2 * index, 2);
        return value >> 8;
    };
    l_uint32 *lines = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (quint32 y = 0; y < height; ++y) {
        // Lines are read from the top without gaps, because most compressed strips can only be
        // decoded in sequence. One unreadable line gives up the whole page.
        if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0) {
            pixDestroy(&pix);
            return nullptr;
        }
        l_uint32 *line = lines + qsizetype(y) * wpl;
        for (quint32 x = 0; x < width; ++x) {
            quint32 g = sample(x * samples);
            if (photometric == PHOTOMETRIC_MINISWHITE)
                g = 255 - g;
            if (samples == 2) {
                const quint32 a = sample(x * 2 + 1);
                // Grey 100 with alpha 128 gives 100 * 128 / 255 = 50, plus 127 of white, so 177.
                // The minimum catches associated samples larger than their alpha allows.
                g = std::min<quint32>(255, (associated ? g : g * a / 255) + 255 - a);
            }
            SET_DATA_BYTE(line, x, g);
        }
    }
    return pix;
}

// The current directory through libtiff's RGBA reader, which takes every sample depth, alpha and
// photometric it knows (leptonica refuses some, such as 16-bit grey with alpha). Alpha arrives
// associated and is laid onto white; a grey page stays 8-bit grey.
PIX *readRgbaDirectory(TIFF *tif)
{
    quint32 width = 0, height = 0;
    quint16 photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    char why[1024] = {};
    // The size is tested first, so why stays empty in the log when the size is the reason. A
    // missing size tag leaves 0 and is refused as well.
    if (width == 0 || height == 0 || exceedsPixelBound(width, height) || !TIFFRGBAImageOK(tif, why)) {
        qCDebug(lcImagingKit) << "tiff page not decodable:" << why;
        return nullptr;
    }
    // At the pixel bound this buffer alone takes 512 MiB, in addition to the PIX made below.
    std::vector<quint32> raster;
    try {
        raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc &) {
        qCWarning(lcImagingKit) << "tiff page of" << width << "x" << height
                                << "pixels does not fit in memory";
        return nullptr; // the caller reports no page
    }
    // Asks for the top row first, where libtiff's plain call would begin at the bottom. The final
    // 0 lets it go on past damaged data, so such a page can come out partly decoded.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return nullptr;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    PIX *pix = pixCreate(int(width), int(height), grey ? 8 : 32);
    if (!pix)
        return nullptr;
    // The sample is already multiplied by its alpha, so only the missing share of white is added:
    // 50 with alpha 128 gives 177, and full transparency gives 255.
    auto onWhite = [](quint32 sample, quint32 alpha) {
        return l_uint32(std::min<quint32>(255, sample + 255 - alpha));
    };
    l_uint32 *lines = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (quint32 y = 0; y < height; ++y) {
        l_uint32 *line = lines + qsizetype(y) * wpl;
        const quint32 *in = raster.data() + size_t(y) * width;
        for (quint32 x = 0; x < width; ++x) {
            const quint32 p = in[x], a = TIFFGetA(p);
            // For a grey page red, green and blue are equal, so red alone is enough. MINISWHITE
            // has already been inverted by the RGBA reader.
            if (grey)
                SET_DATA_BYTE(line, x, onWhite(TIFFGetR(p), a));
            else
                composeRGBPixel(onWhite(TIFFGetR(p), a), onWhite(TIFFGetG(p), a), onWhite(TIFFGetB(p), a),
                                line + x);
        }
    }
    return pix;
}

} // namespace

namespace detail {

// Takes ownership of pix on every path: it is either returned or destroyed, also when a conversion
// fails. The caller must go on with the result only.
PIX *workingForm(PIX *pix)
{
    if (!pix)
        return nullptr;
    if (pixGetDepth(pix) == 16) {
        PIX *eight = pixConvert16To8(pix, L_MS_BYTE);
        pixDestroy(&pix);
        pix = eight;
    }
    if (pix && pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
        PIX *opaque = pixAlphaBlendUniform(pix, 0xffffff00);
        pixDestroy(&pix);
        pix = opaque;
        // The blend has used up the alpha; three samples per pixel keep later steps from applying
        // it again.
        if (pix)
            pixSetSpp(pix, 3);
    }
    return pix;
}

PIX *readTiffDirectory(void *handle, const QString &path)
{
    TIFF *tif = asTiff(handle);
    quint32 width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || exceedsPixelBound(width, height))
        return nullptr;
    // Leptonica decodes the directory at this offset (it opens the file by name itself).
    size_t offset = size_t(TIFFCurrentDirOffset(tif));
    // The offset is moved on to the next directory by this call, but it is a local copy. tif
    // itself stays on its directory, which the two fallbacks below rely on.
    PIX *pix = pixReadFromMultipageTiff(QFile::encodeName(path).constData(), &offset);
    if (!pix)
        pix = readGreyDirectory(tif, width, height);
    // The last resort, since it needs a full 32-bit raster beside the picture. If it fails too,
    // workingForm passes the null on.
    if (!pix)
        pix = readRgbaDirectory(tif);
    return workingForm(pix);
}

void ensureTiffQuiet()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The handlers belong to the whole process, so one installation is enough, and call_once
        // keeps threads from racing to do it.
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
    // 118.11 dots per centimetre make 300 per inch. A file without a unit is read as per inch, and
    // missing resolution tags give 0.
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    return {double(x) * perInch, double(y) * perInch};
}

int checkTiffPageSizes(const QString &path)
{
    ensureTiffQuiet();
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // Ok here does not mean that the file is readable; the decoder that opens it next reports the
    // failure.
    if (!tif)
        return Status::Ok;
    int status = Status::Ok;
    // TIFFOpen has already read the first directory, so it is checked before moving on. A page of
    // 20000 by 10000 pixels is over the bound, as 20000 > 2^27 / 10000 = 13421. The walk stops at
    // the first such page, or where no further directory can be read.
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
    if (isJbig2File(path)) {
        // One pass of the decoder over the whole file instead of one per page.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return readFailureStatus(path);
        return loadJbig2Pages(file.readAll(), pages);
    }
    // Every page's declared size is checked before the first is decoded.
    if (const int status = checkTiffPageSizes(path); status != Status::Ok)
        return status;
    TiffReader reader;
    if (const int status = reader.open(path); status != Status::Ok)
        return status;
    pages.resize(size_t(reader.pageCount()));
    for (int i = 0; i < reader.pageCount(); ++i) {
        // One unreadable page fails the whole load, and the pages decoded before it are dropped,
        // so the caller gets either the full list or none.
        if (const int status = reader.readPage(i, pages[size_t(i)]); status != Status::Ok) {
            pages.clear();
            return status;
        }
    }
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
    // If adding the page failed, close is skipped and the writer's destructor removes the
    // unfinished file.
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
    // Still open means that close was not called, so the file is incomplete. The handle is closed
    // before the removal, as Windows does not delete an open file.
    if (m_tiff) {
        TIFFClose(asTiff(m_tiff));
        QFile::remove(m_path);
    }
}

int TiffWriter::open(const QString &path)
{
    if (m_tiff)
        return Status::WrongState;
    // Mode "w" empties an existing file at once; its old content is gone even if no page is added
    // later.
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
    // Counts only pages that were written completely; close decides by this number whether the
    // file is kept.
    if (status == Status::Ok)
        ++m_pages;
    return status;
}

int TiffWriter::close()
{
    if (!m_tiff)
        return Status::WrongState;
    // Clearing m_tiff first leaves the destructor nothing to do and makes a second close answer
    // WrongState. The writer can then be opened again, whatever the outcome below.
    TIFF *tif = asTiff(std::exchange(m_tiff, nullptr));
    // A file without pages is no TIFF; leave none behind.
    if (m_pages == 0) {
        TIFFClose(tif);
        QFile::remove(m_path);
        return Status::WrongState;
    }
    // TIFFClose returns nothing, so flushing first is how a failed last write, such as on a full
    // disk, is noticed.
    const bool flushed = TIFFFlush(tif) != 0;
    TIFFClose(tif);
    if (!flushed) {
        QFile::remove(m_path);
        return Status::CannotCreateFile;
    }
    return Status::Ok;
}

} // namespace zq::imagingkit
