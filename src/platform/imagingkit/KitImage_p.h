#pragma once

#include "platform/imagingkit/KitImage.h"

#include <leptonica/allheaders.h>

#include <QtGui/QFont>
#include <QtGui/QImage>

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

} // namespace detail

} // namespace zq::imagingkit
