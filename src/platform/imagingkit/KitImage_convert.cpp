/*
 * Filters that replace an image's pixels in place: blur, grey conversion, sharpening and reduction
 * of colour depth. A method hands replaceFiltered a function that works on a copy and returns a
 * new PIX, or null on failure. The old buffer is given up only once a result exists, so a failed
 * filter leaves the image as it was.
 */
#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"

namespace zq::imagingkit {

using namespace detail;

namespace {

// Replaces the image's pixels by a filter's result, keeping the resolution.
template <typename Filter> int replaceFiltered(Image::Data *d, Filter filter)
{
    if (!d->pix)
        return Status::WrongState;
    PIX *out = filter(d->pix);
    if (!out)
        return Status::UnsupportedPixelFormat;
    d->replace(out);
    // The new buffer need not carry the exact resolution, so the stored values are written to it
    // again.
    storeResolution(d->pix, d->xres, d->yres);
    return Status::Ok;
}

} // namespace

int Image::soften()
{
    return replaceFiltered(m_data.get(), [](PIX *pix) -> PIX * {
        PIX *work = toWritable8or32(pix);
        PIX *blurred = work ? pixBlockconv(work, 1, 1) : nullptr;
        pixDestroy(&work);
        // The depth asked for is that of the source; work is already 8 or 32 bits. In the 3 by 3
        // mean, with black 0 and white 255, a corner of a black area has 4 black pixels of 9, mean
        // 141, and turns white; 5 of 9 give 113 and stay black.
        if (!blurred || pixGetDepth(pix) != 1)
            return blurred;
        // Back to 1 bit at the middle: corners and single pixels fall away, strokes stay.
        PIX *bilevel = pixThresholdToBinary(blurred, 128);
        pixDestroy(&blurred);
        return bilevel;
    });
}

int Image::grayscale()
{
    return replaceFiltered(m_data.get(), [](PIX *pix) { return toGray8(pix, false); });
}

int Image::smooth()
{
    return replaceFiltered(m_data.get(), [](PIX *pix) -> PIX * {
        PIX *work = toWritable8or32(pix);
        PIX *out = work ? pixBlockconv(work, 1, 1) : nullptr;
        pixDestroy(&work);
        return out;
    });
}

int Image::sharpen()
{
    // An image without pixels falls through, and replaceFiltered answers WrongState.
    if (m_data->pix && pixGetDepth(m_data->pix) == 1)
        return Status::Ok;
    return replaceFiltered(m_data.get(), [](PIX *pix) -> PIX * {
        PIX *work = toWritable8or32(pix);
        PIX *out = work ? pixUnsharpMasking(work, 2, 0.7f) : nullptr;
        pixDestroy(&work);
        return out;
    });
}

int Image::reduceDepth(int maxDepth)
{
    if (!m_data->pix)
        return Status::WrongState;
    const int depth = bitDepth();
    if (maxDepth == 8 && depth > 8)
        return replaceFiltered(m_data.get(), [](PIX *pix) -> PIX * {
            PIX *rgb = pixCopy(nullptr, pix);
            if (!rgb)
                return nullptr;
            pixSetSpp(rgb, 3);
            PIX *out = pixOctreeColorQuant(rgb, 240, 0);
            pixDestroy(&rgb);
            return out;
        });
    if (maxDepth == 16 && depth > 16)
        return replaceFiltered(m_data.get(), [](PIX *pix) -> PIX * {
            PIX *out = pixCopy(nullptr, pix);
            if (!out)
                return nullptr;
            pixSetSpp(out, 3);
            l_uint32 *words = pixGetData(out);
            const qsizetype count = qsizetype(pixGetWpl(out)) * pixGetHeight(out);
            // Keeps the top five bits of each colour, 0x87 becoming 0x80, and clears the fourth
            // byte; the buffer keeps its size.
            for (qsizetype i = 0; i < count; ++i)
                words[i] &= 0xf8f8f800u;
            return out;
        });
    if (maxDepth == 24 && depth > 24)
        pixSetSpp(m_data->pix, 3);
    return Status::Ok;
}

} // namespace zq::imagingkit
