/*
 * Rotates, deskews, sharpens and binarizes images, and copies out raw RGB bytes. The methods that
 * change the image share one path: check for pixels, build a new PIX, return an error with the
 * image untouched if that fails, then pass the result to replace and store the resolution in it
 * again. pixelBytesRgb only reads.
 */
#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"

#include <algorithm>
#include <vector>

namespace zq::imagingkit {

using namespace detail;

namespace {

// Bradley and Roth's adaptive threshold: a pixel is black when it is darker than the mean of
// the window around it by more than percent per cent. The window is 1/8 of the image width;
// an integral image makes every window mean cost the same.
PIX *bradleyBinarize(PIX *gray, double percent)
{
    const int w = pixGetWidth(gray), h = pixGetHeight(gray);
    const int half = std::max(1, w / 16);
    // Row 0 and column 0 stay zero, so windows touching the top or left edge need no special case.
    // Entry (x + 1, y + 1) is the sum of the pixels from the top left corner through (x, y). A
    // large white page passes the 32-bit range, hence quint64.
    std::vector<quint64> integral(size_t(w + 1) * size_t(h + 1), 0);
    const l_uint32 *data = pixGetData(gray);
    const l_int32 wpl = pixGetWpl(gray);
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = data + qsizetype(y) * wpl;
        quint64 rowSum = 0;
        for (int x = 0; x < w; ++x) {
            rowSum += GET_DATA_BYTE(line, x);
            integral[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] =
                integral[size_t(y) * size_t(w + 1) + size_t(x + 1)] + rowSum;
        }
    }
    PIX *out = pixCreate(w, h, 1);
    if (!out)
        return nullptr;
    // The share of the mean a pixel must not exceed to be black: 15 per cent gives 0.85. Out of
    // range values are clamped to 0 and 1.
    const double keep = std::clamp(100.0 - percent, 0.0, 100.0) / 100.0;
    l_uint32 *outData = pixGetData(out);
    const l_int32 outWpl = pixGetWpl(out);
    for (int y = 0; y < h; ++y) {
        // The window is half-open and cut off at the image's edges; count below is the number of
        // pixels really inside, so the mean stays right there.
        const int y0 = std::max(0, y - half), y1 = std::min(h, y + half + 1);
        const l_uint32 *line = data + qsizetype(y) * wpl;
        l_uint32 *outLine = outData + qsizetype(y) * outWpl;
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - half), x1 = std::min(w, x + half + 1);
            const size_t stride = size_t(w + 1);
            const quint64 sum =
                integral[size_t(y1) * stride + size_t(x1)] - integral[size_t(y0) * stride + size_t(x1)] -
                integral[size_t(y1) * stride + size_t(x0)] + integral[size_t(y0) * stride + size_t(x0)];
            const quint64 count = quint64(x1 - x0) * quint64(y1 - y0);
            // Both sides are multiplied by count, which saves a division per pixel. With a mean of
            // 200 and keep 0.85 the limit is 170: 170 turns black, 171 stays white. Equality
            // counts as black, so an all-black window stays black, and with percent 0 an even area
            // turns black as a whole.
            if (double(GET_DATA_BYTE(line, x)) * double(count) <= double(sum) * keep)
                SET_DATA_BIT(outLine, x);
        }
    }
    return out;
}

PIX *binarize(PIX *pix, Binarization method, double parameter)
{
    // Fast differs from Threshold only in this grey conversion. The parameter matters to Bradley
    // and Sauvola alone.
    PIX *gray = toGray8(pix, method == Binarization::Fast);
    if (!gray)
        return nullptr;
    PIX *out = nullptr;
    switch (method) {
    case Binarization::Threshold:
    case Binarization::Fast:
        out = pixThresholdToBinary(gray, 128);
        break;
    case Binarization::Bradley:
        out = bradleyBinarize(gray, parameter);
        break;
    case Binarization::Sauvola: {
        // A window of about a text line at 300 dpi.
        const int half = std::max(2, std::min({15, pixGetWidth(gray) / 4, pixGetHeight(gray) / 4}));
        // For small pictures half shrinks with the shorter side, so that the window still fits: a
        // side of 40 gives 10, a window of 21. The 1 asks leptonica to add a border, so that
        // pixels at the edge get a result too.
        if (pixSauvolaBinarize(gray, half, float(parameter), 1, nullptr, nullptr, nullptr, &out) != 0)
            out = nullptr;
        break;
    }
    case Binarization::Otsu:
        if (pixOtsuAdaptiveThreshold(gray, 300, 300, 0, 0, 0.1f, nullptr, &out) != 0)
            out = nullptr;
        break;
    }
    pixDestroy(&gray);
    return out;
}

} // namespace

int Image::rotateClockwise(int degrees)
{
    if (!m_data->pix)
        return Status::WrongState;
    // Only these three exact values are taken; 0, 360 and negative angles are refused.
    const int quads = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : -1;
    if (quads < 0)
        return Status::InvalidParameter;
    PIX *rotated = pixRotateOrth(m_data->pix, quads);
    if (!rotated)
        return Status::OutOfMemory;
    m_data->replace(rotated);
    // A quarter turn exchanges the axes, so 300 by 150 dpi becomes 150 by 300. A half turn keeps
    // them.
    if (quads != 2)
        std::swap(m_data->xres, m_data->yres);
    storeResolution(rotated, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::convertTo1Bpp(Binarization method, double parameter)
{
    if (!m_data->pix)
        return Status::WrongState;
    // A 1-bit image with a colour table still goes through grey, because its table decides which
    // bit value is dark.
    if (pixGetDepth(m_data->pix) == 1 && !pixGetColormap(m_data->pix))
        return Status::Ok;
    PIX *out = binarize(m_data->pix, method, parameter);
    if (!out)
        return Status::GenericError;
    m_data->replace(out);
    storeResolution(out, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::edgeEnhance()
{
    if (!m_data->pix)
        return Status::WrongState;
    if (pixGetDepth(m_data->pix) == 1)
        return Status::Ok;
    // Without a colour table this is a counted clone, so the pixDestroy below only drops a
    // reference.
    PIX *noMap = pixRemoveColormap(m_data->pix, REMOVE_CMAP_BASED_ON_SRC);
    PIX *sharp = noMap ? pixUnsharpMasking(noMap, 1, 0.5f) : nullptr;
    pixDestroy(&noMap);
    if (!sharp)
        return Status::UnsupportedPixelFormat;
    m_data->replace(sharp);
    storeResolution(sharp, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::autoDeskew()
{
    if (!m_data->pix)
        return Status::WrongState;
    // When leptonica finds no skew worth correcting it returns a clone of the same PIX. replace
    // then drops the extra reference, and straight stays valid for the resolution call.
    PIX *straight = pixDeskew(m_data->pix, 0);
    if (!straight)
        return Status::GenericError;
    m_data->replace(straight);
    storeResolution(straight, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::pixelBytesRgb(int left, int top, int width, int height, QByteArray &data) const
{
    data.clear();
    if (!m_data->pix)
        return Status::WrongState;
    // Written as a subtraction because left + width could overflow an int. For an image 100 wide,
    // left 90 with width 20 fails as 90 > 80.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left > this->width() - width ||
        top > this->height() - height)
        return Status::InvalidParameter;
    BOX *box = boxCreate(left, top, width, height);
    PIX *area = pixClipRectangle(m_data->pix, box, nullptr);
    boxDestroy(&box);
    PIX *rgb = area ? pixConvertTo32(area) : nullptr;
    pixDestroy(&area);
    if (!rgb)
        return Status::OutOfMemory;
    // Rows are packed without padding, three bytes per pixel. The product is formed in qsizetype,
    // as an int could overflow.
    data.resize(qsizetype(width) * height * 3);
    char *out = data.data();
    for (int y = 0; y < height; ++y) {
        const l_uint32 *line = pixGetData(rgb) + qsizetype(y) * pixGetWpl(rgb);
        for (int x = 0; x < width; ++x) {
            const l_uint32 p = line[x];
            *out++ = char(p >> 24);
            *out++ = char((p >> 16) & 0xff);
            *out++ = char((p >> 8) & 0xff);
        }
    }
    pixDestroy(&rgb);
    return Status::Ok;
}

} // namespace zq::imagingkit
