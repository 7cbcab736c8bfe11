/*
 * Reads tick marks from the zones of a form and prepares marker images. ReadOMR takes an image, a
 * TIFF or JBIG2 file, a PDF or an office file, which it first converts to a temporary TIFF. It
 * straightens a page before measuring the zones on it and returns one result per zone, in the
 * order of the zones. Zones are given in twips and turned into pixels with the resolution of the
 * page itself. PrepareMarker stands apart: it turns a picture into a thickened 200 dpi TIFF.
 */
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"

#include <vector>

using namespace zq::rtl;
using namespace zq::imaging_p;
using namespace zq::imagingkit;

namespace zq {

namespace {

// Pages are read for marks at the resolution forms are scanned with.
constexpr double OmrRenderDpi = 300;

// Fills only what identifies the zone; the caller has to set Value and Confidence.
TzqOMRResult omrResultOf(const TzqOMRZone &Zone)
{
    TzqOMRResult result;
    result.Id = Zone.Id;
    result.Zone = Zone.Zone;
    result.Page = Zone.Page;
    return result;
}

// Reads one zone from a straightened page.
TzqOMRResult omrReadZone(const Image &Page, const TzqOMRZone &Zone)
{
    TzqOMRResult result = omrResultOf(Zone);
    // The two directions are converted separately, since a fax-like page can have different
    // resolutions across and down. At 300 dpi a zone 1440 twips wide, one inch, covers 300 pixels.
    const qint32 rh = qint32(DelphiRound(Page.horizontalResolution()));
    const qint32 rv = qint32(DelphiRound(Page.verticalResolution()));
    const TRect &z = Zone.Zone;
    const int left = TzqImaging::TwipsToPixel(rh, z.Left), top = TzqImaging::TwipsToPixel(rv, z.Top);
    const int width = TzqImaging::TwipsToPixel(rh, z.Right - z.Left);
    const int height = TzqImaging::TwipsToPixel(rv, z.Bottom - z.Top);
    bool marked = false;
    int confidence = 0;
    // A zone that fails is logged and does not raise, so the remaining zones are still read and
    // the list keeps one entry per zone.
    if (const int status = Page.detectMark(left, top, width, height, Zone.OMRType == zqOMR_Oval,
                                           Zone.Sensitivity, marked, confidence);
        status != imagingkit::Status::Ok)
        qCWarning(lcImaging) << "mark zone" << Zone.Id << "on page" << Zone.Page
                             << "not readable:" << TzqImaging::GetGdPictureErrorMessage(status);
    result.Value = marked;
    result.Confidence = confidence;
    return result;
}

} // namespace

TzqOMRResults TzqImaging::ReadOMR(const QString &SourceFile, const TzqOMRZones &Zones)
{
    TzqOMRResults results;
    results.reserve(Zones.size());
    QString source = SourceFile;
    // Declared outside the branch because its destructor removes the converted file: that must not
    // happen before the pages are loaded from it.
    ImagingTempFile converted;
    if (IsOffice(SourceFile)) {
        converted.name = imagingTempName(QStringLiteral(".tif"));
        if (!ConvertOfficeToTIFF(SourceFile, converted.name))
            throw Exception(QStringLiteral("office conversion exception"));
        source = converted.name;
    }
    // With a single image the page number of a zone is not looked at: a zone for page 3 is read
    // from this one picture too.
    if (IsImage(source) && !imagingHasPages(source)) {
        // A page that cannot be read raises: reading it as "no mark" would be a wrong answer.
        Image page;
        imagingCheck(page.loadFromFile(source));
        (void)page.autoDeskew(); // not checked: a page that cannot be straightened is read as it is
        for (const TzqOMRZone &zone : Zones)
            results.append(omrReadZone(page, zone));
        return results;
    }
    std::vector<Image> tiffPages;
    PdfDocument pdf;
    qint32 pageCount = 0;
    if (IsImage(source)) {
        imagingCheck(imagingkit::loadTiffPages(source, tiffPages));
        pageCount = qint32(tiffPages.size());
    } else if (IsPDF(source)) {
        imagingCheck(pdf.loadFromFile(source, false));
        pageCount = pdf.pageCount();
    } else {
        throw Exception(QStringLiteral("invalid file type (") + SourceFile + QStringLiteral(")"));
    }
    Image current;
    qint32 currentPage = 0;
    for (const TzqOMRZone &zone : Zones) {
        // Pages count from 1. A zone for a page the document does not have gets its default value
        // with full confidence, and nothing is rendered for it.
        if (zone.Page > pageCount || zone.Page < 1) {
            TzqOMRResult result = omrResultOf(zone);
            result.Value = zone.Default;
            result.Confidence = 100;
            results.append(result);
            continue;
        }
        // A page is prepared once for neighbouring zones: zones on pages 1, 1, 2 prepare two
        // pages, but 1, 2, 1 prepare three. The start value 0 matches no valid page, so the first
        // valid zone loads its page.
        if (zone.Page != currentPage) {
            current.release();
            if (IsPDF(source))
                imagingRenderPage(pdf, zone.Page, OmrRenderDpi, true, current);
            else
                current = tiffPages[size_t(zone.Page - 1)].clone();
            (void)current.autoDeskew(); // not checked, as above
            currentPage = zone.Page;
        }
        results.append(omrReadZone(current, zone));
    }
    return results;
}

// Raises when a checked kit call fails, so the only value it returns is true.
bool TzqImaging::PrepareMarker(const QString &SourceFile, const QString &TargetFile)
{
    Image mark;
    imagingCheck(mark.loadFromFile(SourceFile));
    if (mark.bitDepth() != 1)
        BinarizeImage(mark, zqBM_Default);
    const double xres = mark.horizontalResolution(), yres = mark.verticalResolution();
    // Keeps the physical size: 600 pixels at 300 dpi become 400 at 200 dpi. A picture without a
    // resolution keeps its pixels and is only labelled 200 dpi below.
    if (xres > 0 && yres > 0)
        imagingCheck(mark.scaleTo(qint32(DelphiRound(mark.width() * 200.0 / xres)),
                                  qint32(DelphiRound(mark.height() * 200.0 / yres))));
    mark.setResolution(200, 200);
    for (int i = 0; i < 3; ++i)
        imagingCheck(mark.dilate(1));
    // Group 4 holds 1-bit pixels only, which is why deeper pictures are binarized at the start.
    imagingCheck(mark.saveAsTiff(TargetFile, imagingkit::TiffCompression::CcittG4));
    return true;
}

} // namespace zq
