#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

#include <cmath>
#include <malloc.h>
#include <mutex>

namespace zq::imagingkit {

namespace detail {

void ensureKitReady()
{
    static std::once_flag once;
    std::call_once(once, [] {
        leptSetStderrHandler([](const char *text) { qCDebug(lcImagingKit) << "leptonica:" << text; });
        // A colour page at 300 dpi is a buffer of some 34 MB, above the largest size the C
        // library keeps for reuse (32 MB): each such buffer would be mapped fresh and its pages
        // faulted in one by one, which costs more than rendering the page. Buffers up to 128 MB
        // are reused instead. A freed buffer at the top of the heap is kept for the next page as
        // well, instead of going back to the system and being faulted in again page by page.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
}

PIX *toGray8(PIX *pix, bool fast)
{
    if (pixGetDepth(pix) == 32)
        return fast ? pixConvertRGBToGrayFast(pix) : pixConvertRGBToLuminance(pix);
    PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_TO_GRAYSCALE);
    PIX *gray = pixConvertTo8(noMap, 0);
    pixDestroy(&noMap);
    return gray;
}

void storeResolution(PIX *pix, double x, double y)
{
    pixSetResolution(pix, l_int32(std::lround(x)), l_int32(std::lround(y)));
}

PIX *toWritable8or32(PIX *pix)
{
    PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    if (!noMap)
        return nullptr;
    const int depth = pixGetDepth(noMap);
    if (depth == 8 || depth == 32)
        return noMap;
    PIX *out = depth == 1 ? pixConvert1To8(nullptr, noMap, 255, 0) : pixConvertTo8(noMap, 0);
    pixDestroy(&noMap);
    return out;
}

int jp2kSnrForRate(int rate)
{
    // Leptonica takes a signal-to-noise ratio: 100 is lossless, 34 its default, and anything
    // above 45 is taken as lossless. Each doubling of the rate gives up a little of the ratio,
    // from 43 at rate 2 to 25 at rate 512.
    if (rate <= 1)
        return 100;
    return std::clamp(int(std::lround(45.0 - 2.25 * std::log2(double(rate)))), 25, 45);
}

int readFailureStatus(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Status::FileNotFound;
    if (!info.isReadable())
        return Status::AccessDenied;
    return Status::UnknownImageFormat;
}

} // namespace detail

using namespace detail;

namespace {

// Leptonica wants 8-bit file names; ours are UTF-16.
QByteArray fileNameBytes(const QString &path)
{
    return QFile::encodeName(path);
}

Image adoptPix(PIX *pix)
{
    Image image;
    if (pix) {
        // A fresh Data keeps the resolution the file stated.
        Image::Data *d = image.data();
        d->replace(pix);
        d->xres = pixGetXRes(pix);
        d->yres = pixGetYRes(pix);
    }
    return image;
}

int writeWithLeptonica(const Image::Data *d, const QString &path, l_int32 format)
{
    if (!d->pix)
        return Status::WrongState;
    storeResolution(d->pix, d->xres, d->yres);
    if (pixWrite(fileNameBytes(path).constData(), d->pix, format) != 0)
        return Status::CannotCreateFile;
    return Status::Ok;
}

} // namespace

Image::Image() : m_data(std::make_unique<Data>())
{
    ensureKitReady();
}

Image::~Image() = default;
Image::Image(Image &&other) noexcept : m_data(std::exchange(other.m_data, std::make_unique<Data>())) {}
Image &Image::operator=(Image &&other) noexcept
{
    if (this != &other)
        m_data = std::exchange(other.m_data, std::make_unique<Data>());
    return *this;
}

bool Image::isNull() const
{
    return m_data->pix == nullptr;
}

void Image::release()
{
    m_data->replace(nullptr);
    m_data->xres = m_data->yres = 0;
}

int Image::loadFromFile(const QString &path)
{
    release();
    // Leptonica has no JBIG2 decoder: such a file goes through the page reader, which checks the
    // sizes its pages declare first.
    const bool jbig2 = isJbig2File(path);
    l_int32 declared = 0;
    if (!jbig2) {
        // The size the header declares is checked before a pixel is decoded: a small file can
        // claim gigapixels. A file whose header cannot be read is not decoded either: the decoder
        // would find out late.
        l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
        if (pixReadHeader(fileNameBytes(path).constData(), &declared, &w, &h, &bps, &spp, &cmap) != 0)
            return readFailureStatus(path);
        if (exceedsPixelBound(w, h))
            return Status::ValueOverflow;
    }
    if (jbig2 || L_FORMAT_IS_TIFF(declared)) {
        // Through the page reader, which also takes the TIFF pages leptonica refuses.
        TiffReader reader;
        if (const int status = reader.open(path); status != Status::Ok)
            return status;
        return reader.readPage(0, *this);
    }
    PIX *pix = workingForm(pixRead(fileNameBytes(path).constData()));
    if (!pix)
        return readFailureStatus(path);
    *this = adoptPix(pix);
    return Status::Ok;
}

int Image::loadFromBytes(const QByteArray &bytes)
{
    release();
    if (isJbig2Data(bytes))
        return decodeJbig2Page(bytes, 0, *this);
    l_int32 declared = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(reinterpret_cast<const l_uint8 *>(bytes.constData()), size_t(bytes.size()),
                         &declared, &w, &h, &bps, &spp, &cmap) != 0)
        return Status::UnknownImageFormat;
    if (exceedsPixelBound(w, h))
        return Status::ValueOverflow;
    PIX *pix =
        workingForm(pixReadMem(reinterpret_cast<const l_uint8 *>(bytes.constData()), size_t(bytes.size())));
    if (!pix)
        return Status::UnknownImageFormat;
    *this = adoptPix(pix);
    return Status::Ok;
}

Image Image::fromQImage(const QImage &source, bool toBilevel)
{
    Image image;
    if (source.isNull())
        return image;
    const QImage rgb = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                           ? source
                           : source.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    PIX *pix = pixCreate(w, h, toBilevel ? 1 : 32);
    if (!pix)
        return image;
    l_uint32 *lines = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        const auto *in = reinterpret_cast<const quint32 *>(rgb.constScanLine(y));
        l_uint32 *out = lines + qsizetype(y) * wpl;
        if (toBilevel) {
            for (int x = 0; x < w; ++x) {
                const quint32 p = in[x];
                const quint32 lum =
                    (((p >> 16) & 0xff) * 77 + ((p >> 8) & 0xff) * 150 + (p & 0xff) * 29) >> 8;
                if (lum < 128)
                    out[x >> 5] |= 0x80000000u >> (x & 31);
            }
        } else {
            // Leptonica's word is R G B A from the high byte down; Qt's is A R G B.
            for (int x = 0; x < w; ++x)
                out[x] = (in[x] << 8) | (in[x] >> 24);
        }
    }
    if (!toBilevel && rgb.hasAlphaChannel())
        pixSetSpp(pix, 4);
    const double xres = rgb.dotsPerMeterX() * 0.0254, yres = rgb.dotsPerMeterY() * 0.0254;
    image.m_data->replace(pix);
    image.setResolution(xres, yres);
    return image;
}

Image Image::clone() const
{
    Image copy;
    if (m_data->pix)
        copy.m_data->replace(pixCopy(nullptr, m_data->pix));
    copy.m_data->xres = m_data->xres;
    copy.m_data->yres = m_data->yres;
    return copy;
}

int Image::width() const
{
    return m_data->pix ? pixGetWidth(m_data->pix) : 0;
}

int Image::height() const
{
    return m_data->pix ? pixGetHeight(m_data->pix) : 0;
}

int Image::bitDepth() const
{
    if (!m_data->pix)
        return 0;
    const int depth = pixGetDepth(m_data->pix);
    if (depth == 32)
        return pixGetSpp(m_data->pix) == 4 ? 32 : 24;
    return depth;
}

PixelFormat Image::pixelFormat() const
{
    switch (bitDepth()) {
    case 0:
        return PixelFormat::None;
    case 1:
        return PixelFormat::Indexed1;
    case 8:
        return PixelFormat::Gray8;
    case 24:
        return PixelFormat::Rgb24;
    case 32:
        return PixelFormat::Argb32;
    default:
        return PixelFormat::Other;
    }
}

double Image::horizontalResolution() const
{
    return m_data->xres;
}

double Image::verticalResolution() const
{
    return m_data->yres;
}

void Image::setResolution(double x, double y)
{
    m_data->xres = x;
    m_data->yres = y;
    if (m_data->pix)
        storeResolution(m_data->pix, x, y);
}

int Image::saveAsJpeg(const QString &path, int quality, bool progressive) const
{
    if (!m_data->pix)
        return Status::WrongState;
    PIX *pix = toWritable8or32(m_data->pix);
    storeResolution(pix, m_data->xres, m_data->yres);
    const int rc =
        pixWriteJpeg(fileNameBytes(path).constData(), pix, std::clamp(quality, 1, 100), progressive ? 1 : 0);
    pixDestroy(&pix);
    return rc == 0 ? Status::Ok : Status::CannotCreateFile;
}

int Image::saveAsJpeg2000(const QString &path, int rate) const
{
    if (!m_data->pix)
        return Status::WrongState;
    PIX *pix = toWritable8or32(m_data->pix);
    storeResolution(pix, m_data->xres, m_data->yres);
    const int rc =
        pixWriteJp2k(fileNameBytes(path).constData(), pix, jp2kSnrForRate(rate), 5, L_JP2_CODEC, 0);
    pixDestroy(&pix);
    return rc == 0 ? Status::Ok : Status::CannotCreateFile;
}

int Image::saveAsPng(const QString &path, int level) const
{
    if (m_data->pix && level >= 0)
        pixSetZlibCompression(m_data->pix, std::min(level, 9));
    return writeWithLeptonica(m_data.get(), path, IFF_PNG);
}

int Image::saveAsBmp(const QString &path) const
{
    return writeWithLeptonica(m_data.get(), path, IFF_BMP);
}

int Image::saveAsGif(const QString &path) const
{
    return writeWithLeptonica(m_data.get(), path, IFF_GIF);
}

int Image::saveAsTga(const QString &path) const
{
    if (!m_data->pix)
        return Status::WrongState;
    PIX *pix = pixConvertTo32(m_data->pix);
    if (!pix)
        return Status::UnsupportedPixelFormat;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    if (w > 0xffff || h > 0xffff) {
        pixDestroy(&pix);
        return Status::InvalidParameter;
    }
    // Uncompressed true-colour TGA, rows from the top (descriptor bit 5).
    QByteArray bytes(18, '\0');
    bytes[2] = 2;
    qToLittleEndian<quint16>(quint16(w), bytes.data() + 12);
    qToLittleEndian<quint16>(quint16(h), bytes.data() + 14);
    bytes[16] = 24;
    bytes[17] = 0x20;
    bytes.reserve(18 + qsizetype(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = pixGetData(pix) + qsizetype(y) * pixGetWpl(pix);
        for (int x = 0; x < w; ++x) {
            const l_uint32 p = line[x];
            bytes.append(char((p >> 8) & 0xff)).append(char((p >> 16) & 0xff)).append(char(p >> 24));
        }
    }
    pixDestroy(&pix);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Status::CannotCreateFile;
    return Status::Ok;
}

} // namespace zq::imagingkit
