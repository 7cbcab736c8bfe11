/*
 * Cleans up scanned pages and writes them to a new file or back over the source. OptimizeImage
 * loads the pages into memory, sends each through optimizePage and saves them; PrepareForOCR calls
 * it with fixed switches, after turning a PDF into an intermediate TIFF. RemoveColor replaces one
 * colour by white in the same load, change and save pattern. Both write through cleanupRun, which
 * touches the source only once the result has been written. A missing or unsuitable source gives
 * false, while a failing kit call throws.
 */
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "system/zqFiles.h"

#include <QtCore/QFile>

#include <vector>

using namespace zq::rtl;
using namespace zq::imaging_p;
using namespace zq::imagingkit;

namespace zq {

namespace {

// The kit's own JPEG quality, used where no quality is asked for.
constexpr int CleanupJpegQuality = 75;

// The switches of the clean-up pipeline.
struct CleanupSteps
{
    // In twips, turned into pixels with each page's own resolution. A zone without width or height
    // means no cropping.
    TRect CropZone;
    bool EdgeEnhance = false, AutoDeskew = false, RemoveLines = false, RemoveHolePunches = false,
         CropBlackBorders = false, Despeckle = false, CorrectNegative = false, ConvertTo1BPP = false,
         Dilate = false, AutoRotate = false;
    TzqBinarizationMode BinarizationMode = zqBM_Default;
    // Pages below this resolution are scaled up to it; 0 switches the scaling off.
    qint32 MinDPI = 0;
};

// Saves one image by the target's extension; WithTiff false leaves TIFF targets unsupported.
void cleanupSave(const Image &Page, const QString &TargetFile, bool WithTiff)
{
    // Checked before anything is written. RemoveColor passes false for WithTiff, OptimizeImage
    // passes true.
    if (!WithTiff && TzqImaging::IsTIFF(TargetFile))
        throw Exception(QStringLiteral("unsupported target file type (") + TargetFile + QStringLiteral(")"));
    imagingSaveByType(Page, TargetFile, ImagingSaveOptions());
}

// Writes every page, each with the compression its own bit depth calls for: a colour page
// never gets Group 4, whatever the first or last page was.
void cleanupSaveTiff(const std::vector<Image> &Pages, const QString &TargetFile)
{
    // JBIG2 pages go back as JBIG2; any other target gets them as a TIFF.
    if (TzqImaging::IsJBIG(TargetFile))
        return imagingSaveJbig2Pages(Pages, TargetFile);
    imagingkit::TiffWriter writer;
    imagingCheck(writer.open(TargetFile));
    for (const Image &page : Pages)
        imagingCheck(writer.addPage(page, TzqImaging::GetTiffCompressionFromBitDepth(page.bitDepth()),
                                    CleanupJpegQuality));
    // Closing is checked like the steps before it, so a failure while finishing the file is not
    // mistaken for success.
    imagingCheck(writer.close());
}

// Works on the page in place, and the order of the steps matters: scaling comes before the crop,
// and binarizing before the steps that need one bit per pixel. Steps that do not suit the page's
// depth are skipped silently; a failing one throws and ends the whole run.
void optimizePage(Image &Page, const CleanupSteps &Steps, const OcrEngine &Ocr)
{
    // Follows the page through the steps: it is set to 1 after binarizing, so the later one-bit
    // steps also run on pages that started in colour or grey.
    int depth = Page.bitDepth();
    qint32 rh = qint32(DelphiRound(Page.horizontalResolution()));
    qint32 rv = qint32(DelphiRound(Page.verticalResolution()));
    const TRect &zone = Steps.CropZone;
    const qint32 zoneWidth = zone.Right - zone.Left, zoneHeight = zone.Bottom - zone.Top;
    // The zone's height is in twips, the page's in pixels, both taken before scaling and cropping.
    // A zone 300 twips high, about 5 mm, is not tall, so it is neither deskewed nor searched for
    // lines.
    const bool tall = zoneHeight > 400 && Page.height() > 400;
    // Deskewing and line removal need a whole page or a zone that holds more than a line.
    const bool wholeOrTall = tall || zoneHeight == 0;
    // Remembers that the edges were sharpened, because such a page is not dilated later.
    bool enhanced = false;

    // One-bit pages lose their specks before scaling could enlarge them. Deeper pages are
    // despeckled right after binarizing instead, so no page goes through it twice.
    if (depth == 1 && Steps.Despeckle)
        imagingCheck(Page.despeckle());
    // A page that states no resolution cannot be brought to one: its size is kept.
    if (Steps.MinDPI > 0 && rh > 0 && rv > 0 && (rv < Steps.MinDPI || rh < Steps.MinDPI)) {
        // The vertical resolution sets the scale and the width follows in proportion, so the image
        // is not distorted: 1700 by 2200 at 200 dpi becomes 2550 by 3300 for a minimum of 300.
        const qint32 height = qint32(DelphiRound(double(Page.height()) / rv * Steps.MinDPI));
        const qint32 width = qint32(DelphiRound(double(Page.width()) * height / Page.height()));
        imagingCheck(Page.scaleTo(width, height));
        // scaleTo is given pixels only, so the new resolution is stated here. rh and rv must
        // change with it, or the crop below would convert its twips for the old size.
        Page.setResolution(Steps.MinDPI, Steps.MinDPI);
        rh = rv = Steps.MinDPI;
    }
    if (zoneWidth > 0 && zoneHeight > 0)
        imagingCheck(
            Page.crop(TzqImaging::TwipsToPixel(rh, zone.Left), TzqImaging::TwipsToPixel(rv, zone.Top),
                      TzqImaging::TwipsToPixel(rh, zoneWidth), TzqImaging::TwipsToPixel(rv, zoneHeight)));
    if (depth >= 8 && Steps.EdgeEnhance) {
        imagingCheck(Page.edgeEnhance());
        enhanced = true;
    }
    if (depth > 1 && Steps.ConvertTo1BPP) {
        TzqImaging::BinarizeImage(Page, Steps.BinarizationMode);
        depth = 1;
        if (Steps.Despeckle)
            imagingCheck(Page.despeckle());
    }
    // Done ahead of the line, border and hole steps so that they see the page with black and white
    // the right way round.
    if (depth == 1 && Steps.CorrectNegative && Page.isNegative())
        imagingCheck(Page.invert());
    if (Steps.AutoDeskew && wholeOrTall)
        imagingCheck(Page.autoDeskew());
    if (depth == 1 && Steps.Dilate && !enhanced)
        imagingCheck(Page.dilate4());
    if (depth == 1 && Steps.RemoveLines && wholeOrTall) {
        imagingCheck(Page.removeLines(true));
        imagingCheck(Page.removeLines(false));
    }
    if (Steps.AutoRotate) {
        int orientation = 0;
        // A page whose orientation cannot be determined is kept as it is; only a failing rotation
        // is an error.
        if (Ocr.orientation(Page, orientation) == imagingkit::Status::Ok)
            if (const int turn = imagingUprightTurn(orientation))
                imagingCheck(Page.rotateClockwise(turn));
    }
    if (depth == 1 && Steps.CropBlackBorders)
        imagingCheck(Page.cropBlackBorders());
    if (depth == 1 && Steps.RemoveHolePunches)
        imagingCheck(Page.removeHolePunches());
}

// Runs Work from the source to the target, or to a replacement beside the source when both
// are one file, then deletes or replaces the source.
template <typename Work>
bool cleanupRun(const QString &SourceFile, const QString &TargetFile, bool DeleteSource, Work work)
{
    // The names are compared as plain text, so both must be spelled alike for the file to be
    // treated as its own target.
    const bool inPlace = TargetFile == SourceFile;
    // In place, Work writes to a neighbour file, so the source stays whole if Work fails or
    // throws.
    const QString written = inPlace ? imagingReplacementName(SourceFile) : TargetFile;
    if (!work(written))
        return false;
    // DeleteSource has no say here, since the new file takes the source's name.
    if (inPlace)
        return imagingReplaceFile(written, SourceFile);
    // The target is complete by now, so a source that cannot be deleted is only logged and the run
    // still counts as done.
    if (DeleteSource && !TzqFiles::ForceDeleteFile(SourceFile))
        qCWarning(lcImaging) << "cannot delete" << SourceFile;
    return true;
}

} // namespace

// Runs on every way out of the scope, exceptions included. An empty name or a file that was never
// created is fine, and a failed removal is logged, as a destructor must not throw.
imaging_p::ImagingTempFile::~ImagingTempFile()
{
    if (!name.isEmpty() && QFile::exists(name) && !QFile::remove(name))
        qCWarning(lcImaging) << "cannot remove" << name;
}

bool TzqImaging::OptimizeImage(const QString &SourceFile, const QString &TargetFile, const TRect &CropZone,
                               bool DeleteSource, bool EdgeEnhance, bool AutoDeskew, bool RemoveLines,
                               bool RemoveHolePunches, bool CropBlackBorders, bool Despeckle,
                               bool CorrectNegative, bool ConvertTo1BPP, bool Dilate, bool AutoRotate,
                               qint32 PageLimit, TzqBinarizationMode BinarizationMode, qint32 MinDPI)
{
    if (!imagingFileExists(SourceFile) || !IsImage(SourceFile))
        return false;
    CleanupSteps steps;
    steps.CropZone = CropZone;
    steps.EdgeEnhance = EdgeEnhance;
    steps.AutoDeskew = AutoDeskew;
    steps.RemoveLines = RemoveLines;
    steps.RemoveHolePunches = RemoveHolePunches;
    steps.CropBlackBorders = CropBlackBorders;
    steps.Despeckle = Despeckle;
    steps.CorrectNegative = CorrectNegative;
    steps.ConvertTo1BPP = ConvertTo1BPP;
    steps.Dilate = Dilate;
    steps.AutoRotate = AutoRotate;
    steps.BinarizationMode = BinarizationMode;
    steps.MinDPI = MinDPI;
    // Made once and shared by all pages of the file.
    const OcrEngine ocr(imagingOcrFolder());
    return cleanupRun(SourceFile, TargetFile, DeleteSource, [&](const QString &Target) {
        // The source decides the route, not the target. Every page is in memory before the target
        // is opened; a PageLimit of 0 or less means all of them are cleaned.
        if (imagingHasPages(SourceFile)) {
            std::vector<Image> pages;
            imagingCheck(imagingkit::loadTiffPages(SourceFile, pages));
            // Pages after the limit are written back as they were.
            for (size_t i = 0; i < pages.size() && (PageLimit <= 0 || qint64(i) < PageLimit); ++i)
                optimizePage(pages[i], steps, ocr);
            cleanupSaveTiff(pages, Target);
        } else {
            Image page;
            imagingCheck(page.loadFromFile(SourceFile));
            optimizePage(page, steps, ocr);
            cleanupSave(page, Target, true);
        }
        return true;
    });
}

bool TzqImaging::OptimizeImage(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                               bool EdgeEnhance, bool AutoDeskew, bool RemoveLines, bool RemoveHolePunches,
                               bool CropBlackBorders, bool Despeckle, bool CorrectNegative,
                               bool ConvertTo1BPP, bool Dilate, bool AutoRotate, qint32 PageLimit,
                               TzqBinarizationMode BinarizationMode)
{
    // The empty zone and the final 0 switch off cropping and scaling.
    return OptimizeImage(SourceFile, TargetFile, TRect{}, DeleteSource, EdgeEnhance, AutoDeskew, RemoveLines,
                         RemoveHolePunches, CropBlackBorders, Despeckle, CorrectNegative, ConvertTo1BPP,
                         Dilate, AutoRotate, PageLimit, BinarizationMode, 0);
}

bool TzqImaging::PrepareForOCR(const QString &SourceFile, const QString &TargetFile, const TRect &CropZone,
                               qint32 PageLimit, qint32 PDFRenderDPI, bool Optimize, bool AutoRotate,
                               bool AutoDeskew)
{
    // Takes the image file itself or the TIFF made from a PDF. CropZone, AutoRotate and AutoDeskew
    // take effect only with Optimize; otherwise the pages are merely copied or converted. The
    // optimizing call passes false for DeleteSource, so the caller's file is kept, and asks for
    // one-bit pages of at least 300 dpi.
    const auto prepare = [&](const QString &Source) {
        if (Optimize)
            return OptimizeImage(Source, TargetFile, CropZone, false, true, AutoDeskew, true, false, false,
                                 true, true, true, false, AutoRotate, PageLimit, zqBM_Default, 300);
        if (IsTIFF(Source))
            return TzqFiles::CopyFile32(Source, TargetFile);
        // A JBIG2 file keeps every page, as a TIFF does; the conversion below takes the first.
        if (IsJBIG(Source) && imagingFileExists(Source)) {
            std::vector<Image> pages;
            imagingCheck(imagingkit::loadTiffPages(Source, pages));
            cleanupSaveTiff(pages, TargetFile);
            return true;
        }
        return Convert(Source, TargetFile, false, -1, 90, 300, false, false, -1, true, 9, 0, -1,
                       zqBM_Default);
    };
    if (!IsPDF(SourceFile))
        return prepare(SourceFile);
    const QString stem = SourceFile.left(SourceFile.size() - imagingFileExt(SourceFile).size());
    const QString pages =
        TzqFiles::GetFreeFileName(stem + QStringLiteral(".tif"), 99999999, QStringLiteral("-"), false, false);
    // Declared before the conversion so that a partly written TIFF is removed even if that throws.
    // It lives until prepare has finished reading the file.
    const ImagingTempFile intermediate(pages);
    ConvertPDFtoTIFF(SourceFile, pages, PDFRenderDPI, false, false, PageLimit, zqBM_Default, 80);
    return prepare(pages);
}

bool TzqImaging::RemoveColor(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                             quint8 Red, quint8 Green, quint8 Blue, double Threshold)
{
    if (!imagingFileExists(SourceFile) || !IsImage(SourceFile))
        return false;
    std::vector<Image> pages;
    if (imagingHasPages(SourceFile)) {
        imagingCheck(imagingkit::loadTiffPages(SourceFile, pages));
    } else {
        pages.emplace_back();
        imagingCheck(pages.back().loadFromFile(SourceFile));
    }
    // Only the first page's depth is looked at. If it has one bit per pixel, nothing is written
    // and the source stays, even with DeleteSource.
    if (pages.empty() || pages.front().bitDepth() == 1)
        return false;
    // Red is the highest byte here, the reverse of GetNativeColor: 255, 128, 0 gives 0xFF8000.
    const quint32 colour = quint32(Red) << 16 | quint32(Green) << 8 | Blue;
    for (Image &page : pages)
        imagingCheck(page.swapColor(colour, 0xFFFFFF, Threshold));
    // The colours are already swapped in memory at this point, so a failure there has left both
    // files alone.
    return cleanupRun(SourceFile, TargetFile, DeleteSource, [&](const QString &Target) {
        if (imagingHasPages(SourceFile))
            cleanupSaveTiff(pages, Target);
        else
            cleanupSave(pages.front(), Target, false);
        return true;
    });
}

} // namespace zq
