#pragma once

#include "platform/imagingkit/KitImage.h"

#include <leptonica/allheaders.h>

#include <QtGui/QFont>
#include <QtGui/QImage>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace zq::imagingkit {

struct Image::Data
{
    PIX *pix = nullptr;
    double xres = 0;
    double yres = 0;

    ~Data() { pixDestroy(&pix); }
    // Takes over a new pixel buffer; the resolution stays. Leptonica answers some operations
    // with a counted clone of the same buffer: that extra reference is dropped.
    void replace(PIX *next)
    {
        if (next == pix) {
            pixDestroy(&next);
            return;
        }
        pixDestroy(&pix);
        pix = next;
    }
};

namespace detail {

// Once per process: leptonica's messages go to the layer's log, and page-sized buffers are
// reused (see the definition).
void ensureKitReady();
// The image as 8-bit grey without a colour table (a new PIX the caller destroys).
PIX *toGray8(PIX *pix, bool fast);
// A copy in 8 or 32 bits without a colour table, as writers and filters take it.
PIX *toWritable8or32(PIX *pix);
// Leptonica's resolution fields hold integers; the images keep the exact value beside them.
void storeResolution(PIX *pix, double x, double y);
// The exact resolution of the current directory of an open TIFF (libtiff's handle) in dots
// per inch.
std::pair<double, double> tiffDirectoryResolution(void *handle);
// libtiff's messages go to the layer's log.
void ensureTiffQuiet();
// Leptonica's signal-to-noise ratio for a JPEG 2000 rate (1 lossless, higher compresses more).
int jp2kSnrForRate(int rate);
// The largest image the kit decodes or renders, in pixels (an A3 page at 800 dpi; half a gigabyte
// in colour): damaged or hostile headers claim more. Every path that makes a raster checks the
// size it declares against this one bound before a pixel is allocated.
constexpr qint64 kMaxImagePixels = qint64(1) << 27;
inline bool exceedsPixelBound(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width > kMaxImagePixels / height;
}
// Status::ValueOverflow when a page of a TIFF file declares more than kMaxImagePixels, read from
// its directories alone; Ok otherwise (also for a file libtiff cannot open: its decoder says why).
int checkTiffPageSizes(const QString &path);
// Whether fonts can be used (a GUI application runs); logs why not.
bool fontsAvailable();
// The pixels as a 32-bit Qt image, alpha opaque; null when out of memory.
QImage qimageOf(PIX *pix);
// The font of a text stamp at a size in pixels.
QFont stampFont(const QString &family, bool bold, double pixelSize);
// The kit's status for a file that cannot be read: missing, unreadable or of unknown content.
int readFailureStatus(const QString &path);
// A decoded picture in the forms the kit works on: 16-bit samples keep their high byte and a
// transparent picture lies on white, as viewers show them. Takes pix; null when out of memory.
PIX *workingForm(PIX *pix);
// The current directory of an open TIFF (libtiff's handle on path) decoded in its working form;
// null when it cannot be decoded. Its size is checked against the pixel bound first.
PIX *readTiffDirectory(void *handle, const QString &path);

// Whether the bytes begin with the file header of a JBIG2 file; whether the file does.
bool isJbig2Data(const QByteArray &head);
bool isJbig2File(const QString &path);
// A page of a JBIG2 file as its page information segment declares it; a resolution of 0 when the
// file states none, a height of 0xFFFFFFFF while it is not yet known.
struct Jbig2PageInfo
{
    quint32 width = 0;
    quint32 height = 0;
    double xres = 0;
    double yres = 0;
};
// The pages of a JBIG2 file from its segment headers alone, nothing decoded: ValueOverflow when
// one declares more than kMaxImagePixels, UnknownImageFormat when there is none.
int scanJbig2Pages(const QByteArray &data, std::vector<Jbig2PageInfo> &pages);
struct BudgetAllocator;
// The pages of a JBIG2 file decoded one after the other; the decoder keeps its place, so reading
// the pages in order decodes the file once. Within a memory budget that a page at the pixel
// bound fits: a file that needs more fails with ValueOverflow.
class Jbig2Decoder
{
public:
    explicit Jbig2Decoder(QByteArray data);
    ~Jbig2Decoder();
    Jbig2Decoder(const Jbig2Decoder &) = delete;
    Jbig2Decoder &operator=(const Jbig2Decoder &) = delete;

    // Finds the pages (scanJbig2Pages).
    int open();
    int pageCount() const { return int(std::min<size_t>(m_pages.size(), 0x7FFFFFFF)); }
    // Page index (from 0): Ok even when data after it is damaged; UnknownImageFormat when the
    // data ends or is damaged before the page is complete.
    int page(int index, Image &out);

private:
    QByteArray m_data;
    std::vector<Jbig2PageInfo> m_pages;
    std::unique_ptr<BudgetAllocator> m_allocator;
    void *m_ctx = nullptr; // jbig2dec's context
    qsizetype m_fed = 0;
    int m_next = 0;
    int m_fault = 0;
};
// Page index of a JBIG2 file (from 0), even when data after it is damaged.
int decodeJbig2Page(const QByteArray &data, int index, Image &out);
// Every page of a JBIG2 file; fails when one of them cannot be decoded.
int loadJbig2Pages(const QByteArray &data, std::vector<Image> &pages);

} // namespace detail

} // namespace zq::imagingkit
