/*
 * Scales, composes, cleans up and inspects page images held as Leptonica PIX. An operation that
 * changes an image builds its result as a separate PIX and swaps it in through Data::replace once
 * that succeeded, so a failed step leaves the old pixels; drawStretched instead paints straight
 * into its canvas. The 1-bit steps share onBilevel, which checks the input, runs the step and puts
 * the resolution back on the result. Crop and mark detection share clipArea, and the thumbnails
 * and drawStretched share smoothScaled. Lengths given in inches or millimetres become pixels
 * through the image's resolution, so a wrong resolution shifts what removeLines and
 * removeHolePunches match.
 */
#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"

#include <algorithm>
#include <cmath>

namespace zq::imagingkit {

using namespace detail;

namespace {

// Leptonica's 32-bit word holds red, green and blue from the high byte down.
l_uint32 leptonicaRgb(quint32 rgb)
{
    // 0x112233 becomes 0x11223300; the low byte, where alpha sits, stays 0, and swapColor relies
    // on that.
    return l_uint32(rgb) << 8;
}

// The pixels in 8 or 32 bits without colour table or alpha, fit for smooth scaling: the image
// itself (a clone) when it already is.
PIX *toSmoothScalable(PIX *pix)
{
    // Clone or new PIX, the caller owns one reference and destroys it the same way.
    const int depth = pixGetDepth(pix);
    if (!pixGetColormap(pix) && depth == 8)
        return pixClone(pix);
    if (!pixGetColormap(pix) && depth == 32 && pixGetSpp(pix) != 4)
        return pixClone(pix);
    PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    if (!noMap)
        return nullptr;
    const int mapped = pixGetDepth(noMap);
    PIX *out = nullptr;
    // Without a colour table noMap can be the very PIX of the image, so a real copy is made here:
    // the change to three samples below would otherwise reach the source.
    if (mapped == 8 || mapped == 32)
        out = pixCopy(nullptr, noMap);
    else if (mapped == 1)
        out = pixConvert1To8(nullptr, noMap, 255, 0);
    else
        out = pixConvertTo8(noMap, 0);
    pixDestroy(&noMap);
    if (out && pixGetDepth(out) == 32)
        pixSetSpp(out, 3);
    return out;
}

// A smooth copy of exactly width x height in 8 or 32 bits. A bi-level page reduced to less than
// half goes to grey at about that size in one step: its full-size grey copy would cost the most.
PIX *smoothScaled(PIX *pix, int width, int height)
{
    // Both factors are target size over source size, so below 1 means reducing.
    const double fx = double(width) / pixGetWidth(pix);
    const double fy = double(height) / pixGetHeight(pix);
    if (pixGetDepth(pix) == 1 && !pixGetColormap(pix) && fx < 0.5 && fy < 0.5) {
        // The larger factor keeps the grey step from falling short of the target on either axis. A
        // 2480 x 3508 page for 200 x 200 has factors 0.081 and 0.057: it becomes grey at about 200
        // x 283, and the second step brings it to the exact size.
        PIX *grey = pixScaleToGray(pix, float(std::max(fx, fy)));
        PIX *out = grey ? pixScaleToSize(grey, width, height) : nullptr;
        pixDestroy(&grey);
        return out;
    }
    PIX *smooth = toSmoothScalable(pix);
    PIX *scaled = smooth ? pixScaleToSize(smooth, width, height) : nullptr;
    pixDestroy(&smooth);
    return scaled;
}

// The image's resolution for lengths given in inches; 300 when the file stated none.
double resolutionOr300(double res)
{
    return res > 0 ? res : 300.0;
}

// The pixels as 1 bit without colour table, or null when the image is not bi-level.
PIX *bilevelPix(const Image::Data *d)
{
    // The result is a reference of its own in both cases, to be destroyed by the caller.
    if (!d->pix || pixGetDepth(d->pix) != 1)
        return nullptr;
    return pixGetColormap(d->pix) ? pixRemoveColormap(d->pix, REMOVE_CMAP_TO_BINARY) : pixClone(d->pix);
}

// Replaces the pixels by the result of a step on the bi-level pixels.
template <typename Step> int onBilevel(Image::Data *d, Step step)
{
    if (!d->pix)
        return Status::WrongState;
    PIX *src = bilevelPix(d);
    if (!src)
        return Status::UnsupportedPixelFormat;
    // The step only borrows src and must return a PIX that the image can own; null from it is
    // reported as GenericError and leaves the image as it was.
    PIX *out = step(src);
    pixDestroy(&src);
    if (!out)
        return Status::GenericError;
    d->replace(out);
    storeResolution(out, d->xres, d->yres);
    return Status::Ok;
}

// The part of an area that lies inside the image, as a new PIX; the area must start inside it.
int clipArea(PIX *pix, int left, int top, int width, int height, PIX *&out)
{
    // Cleared first, so that out is null on every failing return.
    out = nullptr;
    if (!pix)
        return Status::WrongState;
    // Only the starting corner has to be inside. An area that runs over the right or bottom edge
    // is cut by pixClipRectangle: left 90 and width 50 in an image 100 wide give 10 columns. A
    // negative left or top is refused.
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || left >= pixGetWidth(pix) ||
        top >= pixGetHeight(pix))
        return Status::InvalidParameter;
    BOX *box = boxCreate(left, top, width, height);
    out = box ? pixClipRectangle(pix, box, nullptr) : nullptr;
    boxDestroy(&box);
    return out ? Status::Ok : Status::OutOfMemory;
}

} // namespace

Image Image::filled(int width, int height, quint32 rgb)
{
    // Failure shows only as a null image, so callers have to test isNull, as thumbnailFit does.
    Image image;
    if (width <= 0 || height <= 0)
        return image;
    PIX *pix = pixCreate(width, height, 32);
    if (!pix)
        return image;
    pixSetAllArbitrary(pix, leptonicaRgb(rgb));
    image.m_data->replace(pix);
    return image;
}

int Image::scaleTo(int width, int height)
{
    if (!m_data->pix)
        return Status::WrongState;
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    // Taken before the pixels are replaced, as the old size is gone afterwards. The resolution is
    // multiplied by the same factors, which keeps the physical size: 2480 pixels at 300 dpi scaled
    // to 1240 become 150 dpi.
    const double fx = double(width) / pixGetWidth(m_data->pix),
                 fy = double(height) / pixGetHeight(m_data->pix);
    PIX *scaled = pixScaleToSize(m_data->pix, width, height);
    if (!scaled)
        return Status::OutOfMemory;
    m_data->replace(scaled);
    setResolution(m_data->xres * fx, m_data->yres * fy);
    return Status::Ok;
}

int Image::thumbnail(int width, int height, Image &out) const
{
    if (!m_data->pix)
        return Status::WrongState;
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    PIX *scaled = smoothScaled(m_data->pix, width, height);
    if (!scaled)
        return Status::OutOfMemory;
    out.m_data->replace(scaled);
    // The source size is read after out has received its new pixels, so out has to be a different
    // image from this one.
    out.setResolution(m_data->xres * width / pixGetWidth(m_data->pix),
                      m_data->yres * height / pixGetHeight(m_data->pix));
    return Status::Ok;
}

int Image::thumbnailFit(int width, int height, quint32 rgb, Image &out) const
{
    if (!m_data->pix)
        return Status::WrongState;
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    // The smaller factor lets the whole image fit. For 2480 x 3508 in 200 x 200 it is 0.057, which
    // gives 141 x 200, drawn 29 pixels from the left.
    const double scale =
        std::min(double(width) / pixGetWidth(m_data->pix), double(height) / pixGetHeight(m_data->pix));
    // The lower bound matters for extreme shapes: 5000 x 10 in 100 x 100 would round to a height
    // of 0, which drawStretched refuses.
    const int w = std::clamp(int(std::lround(pixGetWidth(m_data->pix) * scale)), 1, width);
    const int h = std::clamp(int(std::lround(pixGetHeight(m_data->pix) * scale)), 1, height);
    // Drawing goes to a separate canvas, so out changes only when everything worked. The source's
    // resolution is not carried over to it.
    Image canvas = filled(width, height, rgb);
    if (canvas.isNull())
        return Status::OutOfMemory;
    if (const int status = canvas.drawStretched(*this, (width - w) / 2, (height - h) / 2, w, h);
        status != Status::Ok)
        return status;
    out = std::move(canvas);
    return Status::Ok;
}

int Image::drawStretched(const Image &source, int left, int top, int width, int height)
{
    if (!m_data->pix || !source.m_data->pix || pixGetDepth(m_data->pix) != 32)
        return Status::WrongState;
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    PIX *scaled = smoothScaled(source.m_data->pix, width, height);
    // pixRasterop needs both images at the same depth, so a grey result is widened to 32 bits
    // first.
    PIX *colour = scaled ? pixConvertTo32(scaled) : nullptr;
    pixDestroy(&scaled);
    if (!colour)
        return Status::OutOfMemory;
    pixRasterop(m_data->pix, left, top, width, height, PIX_SRC, colour, 0, 0);
    pixDestroy(&colour);
    return Status::Ok;
}

int Image::crop(int left, int top, int width, int height)
{
    PIX *cut = nullptr;
    if (const int status = clipArea(m_data->pix, left, top, width, height, cut); status != Status::Ok)
        return status;
    m_data->replace(cut);
    storeResolution(cut, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::despeckle()
{
    return onBilevel(m_data.get(), [](PIX *pix) {
        // A component stays when its width or its height exceeds 2: a 2 x 2 dot goes, a 1 x 3
        // stroke stays. Diagonal contact counts as connected (8).
        return pixSelectBySize(pix, 2, 2, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
    });
}

int Image::removeLines(bool horizontal)
{
    // The resolution along the line scales both lengths. At 300 dpi a line is at least 120 pixels
    // long and less than 12 thick; the lower bounds of 30 and 4 take over at low resolutions such
    // as 72 dpi.
    const double res = resolutionOr300(horizontal ? m_data->xres : m_data->yres);
    const int length = std::max(30, int(std::lround(res * 0.4)));
    const int thickness = std::max(4, int(std::lround(res * 0.04)));
    return onBilevel(m_data.get(), [&](PIX *pix) -> PIX * {
        // Opening with a brick one pixel high or wide keeps only black runs of at least that
        // length, so text drops out and lines and solid areas remain.
        PIX *runs =
            horizontal ? pixOpenBrick(nullptr, pix, length, 1) : pixOpenBrick(nullptr, pix, 1, length);
        // Long runs that are also thick across are solid areas, not lines.
        PIX *solid = !runs        ? nullptr
                     : horizontal ? pixOpenBrick(nullptr, runs, 1, thickness)
                                  : pixOpenBrick(nullptr, runs, thickness, 1);
        PIX *lines = solid ? pixSubtract(nullptr, runs, solid) : nullptr;
        pixDestroy(&runs);
        pixDestroy(&solid);
        if (!lines)
            return nullptr;
        // The rims of a scanned line are a pixel wider than its solid core.
        PIX *wide = horizontal ? pixDilateBrick(nullptr, lines, 1, 3) : pixDilateBrick(nullptr, lines, 3, 1);
        pixDestroy(&lines);
        // Everything black under the widened line is cleared, including the parts of letters that
        // cross it.
        PIX *out = wide ? pixSubtract(nullptr, pix, wide) : nullptr;
        pixDestroy(&wide);
        return out;
    });
}

bool Image::isNegative() const
{
    PIX *pix = bilevelPix(m_data.get());
    if (!pix)
        return false;
    l_int32 black = 0;
    pixCountPixels(pix, &black, nullptr);
    // Counted in 64 bits, as twice the black pixels of a large page can pass the int range.
    // Exactly half black is not negative.
    const bool negative = 2 * qint64(black) > qint64(pixGetWidth(pix)) * pixGetHeight(pix);
    pixDestroy(&pix);
    return negative;
}

int Image::invert()
{
    if (!m_data->pix)
        return Status::WrongState;
    PIX *out = pixInvert(nullptr, m_data->pix);
    if (!out)
        return Status::OutOfMemory;
    m_data->replace(out);
    storeResolution(out, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::dilate4()
{
    return onBilevel(m_data.get(), [](PIX *pix) -> PIX * {
        // Two separate bricks joined by OR make a plus shape: a single pixel grows to 5 pixels,
        // where one 3 x 3 brick would give 9.
        PIX *across = pixDilateBrick(nullptr, pix, 3, 1);
        PIX *down = pixDilateBrick(nullptr, pix, 1, 3);
        PIX *out = across && down ? pixOr(nullptr, across, down) : nullptr;
        pixDestroy(&across);
        pixDestroy(&down);
        return out;
    });
}

int Image::dilate(int kernel)
{
    if (kernel < 1)
        return Status::InvalidParameter;
    // The brick is centred on each pixel, so reaching kernel pixels to both sides takes 2 * kernel
    // + 1: a kernel of 2 gives 5 x 5.
    return onBilevel(m_data.get(),
                     [&](PIX *pix) { return pixDilateBrick(nullptr, pix, 2 * kernel + 1, 2 * kernel + 1); });
}

int Image::cropBlackBorders()
{
    return onBilevel(m_data.get(), [](PIX *pix) -> PIX * {
        const int w = pixGetWidth(pix), h = pixGetHeight(pix);
        // Rows and columns are counted once over the whole page, so trimming rows does not change
        // the column counts used afterwards.
        NUMA *rows = pixCountPixelsByRow(pix, nullptr);
        NUMA *cols = pixCountPixelsByColumn(pix);
        const auto mostlyBlack = [](NUMA *counts, int i, int length) {
            l_int32 n = 0;
            numaGetIValue(counts, i, &n);
            return 2 * n > length;
        };
        // Bottom and right are exclusive. Each side moves inwards until the first line that is at
        // most half black, so a black bar further inside the page stays. In a page 1000 wide, 501
        // black pixels remove an edge row and 500 stop the search. Without counts nothing is
        // trimmed.
        int top = 0, bottom = h, left = 0, right = w;
        if (rows && cols) {
            while (top < bottom && mostlyBlack(rows, top, w))
                ++top;
            while (bottom > top && mostlyBlack(rows, bottom - 1, w))
                --bottom;
            while (left < right && mostlyBlack(cols, left, h))
                ++left;
            while (right > left && mostlyBlack(cols, right - 1, h))
                --right;
        }
        numaDestroy(&rows);
        numaDestroy(&cols);
        // An all-black page has no page inside its border: it stays as it is.
        if (top >= bottom || left >= right)
            return pixCopy(nullptr, pix);
        BOX *box = boxCreate(left, top, right - left, bottom - top);
        PIX *out = box ? pixClipRectangle(pix, box, nullptr) : nullptr;
        boxDestroy(&box);
        return out;
    });
}

int Image::removeHolePunches()
{
    const double res = resolutionOr300(m_data->xres);
    // Pixels per millimetre, from the horizontal resolution for both axes. At 300 dpi it is about
    // 11.8, so a hole measures 48 to 153 pixels and the edge margin is about 354.
    const double mm = res / 25.4;
    return onBilevel(m_data.get(), [&](PIX *pix) -> PIX * {
        // Holes are erased in this copy while the components come from the unchanged source.
        PIX *out = pixCopy(nullptr, pix);
        PIXA *parts = nullptr;
        BOXA *boxes = out ? pixConnComp(pix, &parts, 8) : nullptr;
        if (!boxes) {
            pixDestroy(&out);
            return nullptr;
        }
        const int w = pixGetWidth(pix), h = pixGetHeight(pix);
        const double margin = 30 * mm;
        for (int i = 0; i < boxaGetCount(boxes); ++i) {
            l_int32 bx = 0, by = 0, bw = 0, bh = 0;
            boxaGetBoxGeometry(boxes, i, &bx, &by, &bw, &bh);
            const bool sized = bw >= 4 * mm && bw <= 13 * mm && bh >= 4 * mm && bh <= 13 * mm;
            // The sides may differ by at most 4 to 5, in whole numbers: 50 x 60 passes (250
            // against 240), 50 x 63 does not (250 against 252).
            const bool round = bw * 5 >= bh * 4 && bh * 5 >= bw * 4;
            const bool nearEdge = bx < margin || by < margin || bx + bw > w - margin || by + bh > h - margin;
            if (!sized || !round || !nearEdge)
                continue;
            PIX *part = pixaGetPix(parts, i, L_CLONE);
            l_int32 black = 0;
            pixCountPixels(part, &black, nullptr);
            // A filled disc covers pi/4 of its box; a letter or a filled square does not.
            const double fill = double(black) / (double(bw) * bh);
            // The range around 0.785 leaves room for ragged edges. Only the component's own pixels
            // are cleared below, so other black inside its box survives.
            if (fill > 0.68 && fill < 0.88)
                pixRasterop(out, bx, by, bw, bh, PIX_DST & PIX_NOT(PIX_SRC), part, 0, 0);
            pixDestroy(&part);
        }
        boxaDestroy(&boxes);
        pixaDestroy(&parts);
        return out;
    });
}

int Image::swapColor(quint32 fromRgb, quint32 toRgb, double threshold)
{
    if (!m_data->pix)
        return Status::WrongState;
    // The result is 32-bit whatever the depth was before, even when no pixel matches.
    PIX *colour = pixConvertTo32(m_data->pix);
    if (!colour)
        return Status::UnsupportedPixelFormat;
    // Per cent of the channel range: 10 gives 25.5, so channels may differ by up to 25 levels. At
    // 0 only the exact colour matches.
    const double tolerance = std::clamp(threshold, 0.0, 100.0) * 255.0 / 100.0;
    const int fr = int((fromRgb >> 16) & 0xff), fg = int((fromRgb >> 8) & 0xff), fb = int(fromRgb & 0xff);
    const l_uint32 to = leptonicaRgb(toRgb);
    const int w = pixGetWidth(colour), h = pixGetHeight(colour);
    for (int y = 0; y < h; ++y) {
        l_uint32 *line = pixGetData(colour) + qsizetype(y) * pixGetWpl(colour);
        for (int x = 0; x < w; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            extractRGBValues(line[x], &r, &g, &b);
            // All three channels must be close. The low byte of the old pixel is kept, so alpha
            // does not change.
            if (std::abs(r - fr) <= tolerance && std::abs(g - fg) <= tolerance &&
                std::abs(b - fb) <= tolerance)
                line[x] = to | (line[x] & 0xff);
        }
    }
    m_data->replace(colour);
    storeResolution(colour, m_data->xres, m_data->yres);
    return Status::Ok;
}

int Image::detectMark(int left, int top, int width, int height, bool oval, double sensitivity, bool &marked,
                      int &confidence) const
{
    // Set before any check, so a failing call reports no mark with confidence 0.
    marked = false;
    confidence = 0;
    PIX *area = nullptr;
    if (const int status = clipArea(m_data->pix, left, top, width, height, area); status != Status::Ok)
        return status;
    PIX *ink = nullptr;
    if (pixGetDepth(area) == 1 && !pixGetColormap(area)) {
        ink = pixClone(area);
    } else {
        PIX *gray = toGray8(area, false);
        // Grey values below 128 become 1, which counts as ink like black in a bi-level image.
        ink = gray ? pixThresholdToBinary(gray, 128) : nullptr;
        pixDestroy(&gray);
    }
    pixDestroy(&area);
    if (!ink)
        return Status::UnsupportedPixelFormat;
    // Only the inner part counts: the printed outline of the box or oval lies outside it.
    const int w = pixGetWidth(ink), h = pixGetHeight(ink);
    // Half-axes of 0.3 cover the middle 60 per cent each way: in a box 40 wide the centre is 19.5
    // and the reach 12, so columns 8 to 31 count. An area cut at the image edge is measured by
    // what is left of it.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, rx = std::max(0.5, w * 0.3),
                 ry = std::max(0.5, h * 0.3);
    qint64 inside = 0, black = 0;
    for (int y = 0; y < h; ++y) {
        const l_uint32 *line = pixGetData(ink) + qsizetype(y) * pixGetWpl(ink);
        const double dy = (y - cy) / ry;
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / rx;
            if (oval ? dx * dx + dy * dy > 1.0 : std::abs(dx) > 1.0 || std::abs(dy) > 1.0)
                continue;
            ++inside;
            black += GET_DATA_BIT(line, x);
        }
    }
    pixDestroy(&ink);
    // A tiny oval can hold no pixel centre at all, as with 2 x 2; it then counts as empty instead
    // of dividing by zero.
    const double fill = inside > 0 ? double(black) / double(inside) : 0.0;
    // The share of ink that makes a mark: 0.25 at sensitivity 50, 0.49 at 0 and 0.01 at 100. The
    // clamp keeps it away from 0 and 1, which the divisions below need.
    const double limit = std::clamp((100.0 - sensitivity) / 100.0, 0.02, 0.98) * 0.5;
    marked = fill >= limit;
    // The distance from the limit relative to the room on that side. At a limit of 0.25 a fill of
    // 0.4 is a mark with confidence 20, a fill of 0.1 is no mark with confidence 60, and a fill
    // right at the limit gives 0.
    const double certainty = marked ? (fill - limit) / (1.0 - limit) : (limit - fill) / limit;
    confidence = int(std::lround(std::clamp(certainty, 0.0, 1.0) * 100.0));
    return Status::Ok;
}

} // namespace zq::imagingkit
