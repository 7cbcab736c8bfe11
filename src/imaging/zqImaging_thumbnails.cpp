/*
 * Makes reduced pictures of PDFs and image files in three forms: thumbnails of the first page, a
 * numbered series with one thumbnail a page, and a square preview showing up to four pages. The
 * first two forms scale through thumbOfWidth, which keeps the page's proportions; the preview
 * draws each page through drawThumbTile onto one shared canvas that is saved last. PDF pages are
 * rendered at a resolution derived from the wanted width, so that little more is drawn than the
 * thumbnail needs. Files of other types raise, except that CreateMultipageThumbnail gives them an
 * icon picture instead.
 */
#include "imaging/zqImaging.h"

#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlMath.h"
#include "services/zqTalvo.h"
#include "system/zqFiles.h"
#include "system/zqGraphics.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"

#include <QtCore/QFileInfo>

#include <algorithm>

using namespace zq::rtl;
using namespace zq::imaging_p;
using namespace zq::imagingkit;

namespace zq {

namespace {

// Pages of thumbnails are rendered at the resolution their size needs, at most screen
// resolution: a huge page renders at a few dots per inch.
constexpr double ThumbRenderDpi = 75;
// Background of the square preview; it stays visible as the lines between tiles and in places
// without a page.
constexpr quint32 ThumbCanvasRgb = 0xEFEFEF;
constexpr quint32 WhiteRgb = 0xFFFFFF;

// The first page of a PDF or an image file; other files raise.
Image thumbFirstPage(const QString &SourceFile, bool RenderFormFields, qint32 Width)
{
    Image page;
    if (TzqImaging::IsPDF(SourceFile)) {
        PdfDocument pdf;
        imagingCheck(pdf.loadFromFile(SourceFile, false));
        // Width only steers the resolution here; the exact size comes later from thumbOfWidth. An
        // image file is loaded at its full size and ignores Width and RenderFormFields.
        imagingRenderPage(pdf, 1, imagingDpiForWidth(pdf, 1, Width, ThumbRenderDpi), RenderFormFields, page);
        pdf.close();
    } else if (TzqImaging::IsImage(SourceFile)) {
        imagingCheck(page.loadFromFile(SourceFile));
    } else {
        throw Exception(QStringLiteral("unsupported source file type (") + SourceFile + QStringLiteral(")"));
    }
    return page;
}

// A thumbnail Width wide whose height keeps the page's aspect ratio.
Image thumbOfWidth(const Image &Page, qint32 Width)
{
    // Divided as double, since whole numbers would lose the ratio: a page of 600 x 800 at Width
    // 150 gives 800 / 600 * 150 = 200. A page of width 0 gets height 0 instead of a division by
    // zero.
    const qint32 height =
        Page.width() > 0 ? qint32(DelphiRound(double(Page.height()) / Page.width() * Width)) : 0;
    Image thumb;
    imagingCheck(Page.thumbnail(Width, height, thumb));
    return thumb;
}

// Draws one page into its tile of the square preview; tiles are numbered from 0.
void drawThumbTile(Image &Canvas, const Image &Page, int Tile, int Size)
{
    Image thumb;
    if (const int status = Page.thumbnailFit(Size, Size, WhiteRgb, thumb); status != imagingkit::Status::Ok)
        throw Exception(QStringLiteral("create thumbnail failed (") +
                        TzqImaging::GetGdPictureErrorMessage(status) + QStringLiteral(")"));
    // A very long or narrow page can shrink to a line of one pixel, which is refused rather than
    // drawn.
    if (thumb.width() <= 1 || thumb.height() <= 1)
        throw Exception(QStringLiteral("invalid thumbnail bitmap size"));
    // Tiles 0 and 1 form the upper row, 2 and 3 the lower. With Size 100, tile 0 covers pixels 1
    // to 99 and tile 1 pixels 101 to 198 across, so pixels 0, 100 and 199 keep the canvas colour
    // as frame and divider.
    const int left = Tile % 2 ? Size + 1 : 1, top = Tile / 2 ? Size + 1 : 1;
    const int right = Tile % 2 ? 2 * Size - 1 : Size, bottom = Tile / 2 ? 2 * Size - 1 : Size;
    // Tiny tiles can have no area left: with Size 2, tile 1 runs from 3 to 3 and is skipped.
    if (right > left && bottom > top)
        imagingCheck(Canvas.drawStretched(thumb, left, top, right - left, bottom - top));
}

} // namespace

bool TzqImaging::CreateThumbnail(const QString &SourceFile, const QString &TargetFile, qint32 Width,
                                 qint32 JPEGQuality)
{
    if (!imagingFileExists(SourceFile))
        return false;
    TzqFiles::CreatePath(TargetFile, true);
    // Form fields are left out of this thumbnail, unlike in the double and numbered ones.
    const Image thumb = thumbOfWidth(thumbFirstPage(SourceFile, false, Width), Width);
    if (IsJPEG(TargetFile))
        imagingCheck(thumb.saveAsJpeg(TargetFile, JPEGQuality));
    else if (IsPNG(TargetFile))
        imagingCheck(thumb.saveAsPng(TargetFile));
    else
        throw Exception(QStringLiteral("unsupported destination file type (") + TargetFile +
                        QStringLiteral(")"));
    return true;
}

bool TzqImaging::CreateDoubleThumbnail(const QString &SourceFile, const QString &TargetPath,
                                       const QString &Id, qint32 WidthMedium, qint32 WidthSmall,
                                       qint32 JPEGQuality)
{
    const QString path = TzqFiles::CheckPathExt(TargetPath);
    if (!imagingFileExists(SourceFile))
        return false;
    TzqFiles::CreatePath(path, true);
    // The page is read once for both sizes, at the resolution for the wider one, so neither
    // thumbnail depends on the order of the two widths.
    const Image page = thumbFirstPage(SourceFile, true, std::max(WidthMedium, WidthSmall));
    imagingCheck(
        thumbOfWidth(page, WidthMedium).saveAsJpeg(path + Id + QStringLiteral("M.jpg"), JPEGQuality));
    imagingCheck(thumbOfWidth(page, WidthSmall).saveAsJpeg(path + Id + QStringLiteral("S.jpg"), JPEGQuality));
    return true;
}

bool TzqImaging::CreateThumbnails(const QString &SourceFile, qint32 ThumbWidth, qint32 ThumbCount,
                                  TStrings &ThumbFiles, qint32 &PageCount)
{
    // Set before the source is looked for, so a missing file reports 0. It counts the thumbnails
    // written, not the document's pages: 40 pages with ThumbCount 10 give 10.
    PageCount = 0;
    // All files of one call share this id and differ only in page number. They are left in the
    // temp folder for the caller, who gets their names in ThumbFiles.
    const QString base = TzqTalvo::GetTempPath(true, false) + QStringLiteral("zqThumb_") +
                         TzqTools::CreateId().toString() + QStringLiteral("_");
    if (!imagingFileExists(SourceFile))
        return false;
    ThumbFiles.Clear();
    // A ThumbCount of zero or less means no limit.
    const auto limited = [ThumbCount](qint32 Count) {
        return ThumbCount > 0 ? std::min(Count, ThumbCount) : Count;
    };
    // Saves first, then lists and counts, so ThumbFiles and PageCount stay in step even when a
    // later page raises.
    const auto addThumb = [&](const Image &Page, qint32 Number) {
        const QString name = base + TzqStrings::FillIntNullW(Number, 5) + QStringLiteral("~~~.jpg");
        imagingCheck(thumbOfWidth(Page, ThumbWidth).saveAsJpeg(name, 90));
        ThumbFiles.Add(name);
        ++PageCount;
    };
    if (IsPDF(SourceFile)) {
        PdfDocument pdf;
        imagingCheck(pdf.loadFromFile(SourceFile, false));
        const qint32 count = limited(pdf.pageCount());
        for (qint32 i = 1; i <= count; ++i) {
            Image page;
            // The resolution is worked out anew for each page, since the pages of one PDF may
            // differ in size.
            imagingRenderPage(pdf, i, imagingDpiForWidth(pdf, i, ThumbWidth, ThumbRenderDpi), true, page);
            addThumb(page, i);
        }
    } else if (imagingHasPages(SourceFile)) {
        std::vector<Image> pages;
        imagingCheck(imagingkit::loadTiffPages(SourceFile, pages));
        const qint32 count = limited(qint32(pages.size()));
        // Numbers start at 1 as in the PDF branch, while the vector starts at 0.
        for (qint32 i = 1; i <= count; ++i)
            addThumb(pages[size_t(i - 1)], i);
    } else if (IsImage(SourceFile)) {
        Image page;
        imagingCheck(page.loadFromFile(SourceFile));
        addThumb(page, 1);
    } else {
        throw Exception(QStringLiteral("unsupported source file type (") + SourceFile + QStringLiteral(")"));
    }
    return true;
}

bool TzqImaging::CreateMultipageThumbnail(const QString &SourceFile, const QString &TargetFile,
                                          qint32 ThumbSize)
{
    // Neither a PDF nor an image: the result is that of the icon call. For the other files a
    // failure arrives as an exception, so the return value below is true whenever it is reached.
    if (!IsPDF(SourceFile) && !IsImage(SourceFile))
        return TzqGraphics::GetJpegIconFromFile(SourceFile, TargetFile, false, 0xFFFFFF, 0xFFFFFF, ThumbSize,
                                                ThumbSize, true);
    qint32 pages = 0;
    CreatePagesThumbnail(SourceFile, TargetFile, ThumbSize, 75, pages);
    return true;
}

void TzqImaging::CreatePagesThumbnail(const QString &SourceFile, const QString &TargetFile, qint32 ThumbSize,
                                      qint32 JPEGQuality, qint32 &PageCount)
{
    // An old preview is removed before any work, so that a later failure does not leave it to pass
    // for the new one.
    if (QFileInfo::exists(TargetFile))
        TzqFiles::ForceDeleteFile(TargetFile);
    Image canvas = Image::filled(ThumbSize, ThumbSize, ThumbCanvasRgb);
    // Image::filled returns no status of its own, so a null canvas is reported as an invalid
    // parameter.
    if (canvas.isNull())
        throw Exception(QStringLiteral("create thumbnail failed (") +
                        GetGdPictureErrorMessage(imagingkit::Status::InvalidParameter) + QStringLiteral(")"));
    // A single page fills the canvas; from two pages on each gets a quarter, so two pages leave
    // the lower half empty. Whole-number division makes 201 into tiles of 100.
    const auto tileSize = [ThumbSize](qint32 Pages) { return Pages < 2 ? ThumbSize : ThumbSize / 2; };
    if (IsPDF(SourceFile)) {
        PdfDocument pdf;
        if (const int status = pdf.loadFromFile(SourceFile, false); status != imagingkit::Status::Ok)
            throw Exception(QStringLiteral("load pdf ") + SourceFile + QStringLiteral(" failed (") +
                            QString::number(status) + QStringLiteral(")"));
        // The full page count, although at most four pages are drawn: a PDF of 12 pages reports
        // 12. Without pages the bare canvas is saved.
        PageCount = pdf.pageCount();
        const qint32 size = tileSize(pdf.pageCount());
        for (qint32 i = 1; i <= std::min(pdf.pageCount(), 4); ++i) {
            Image page;
            // Rendered for the tile's width, not the canvas's. A null page counts as a failure
            // too, even with an Ok status.
            if (pdf.renderPage(i, imagingDpiForWidth(pdf, i, size, ThumbRenderDpi), false, page) !=
                    imagingkit::Status::Ok ||
                page.isNull())
                throw Exception(QStringLiteral("pdf page ") + QString::number(i) +
                                QStringLiteral(" render failed"));
            drawThumbTile(canvas, page, i - 1, size);
        }
    } else if (imagingHasPages(SourceFile)) {
        // Only the pages drawn are decoded; the count comes from the directory chain.
        imagingkit::TiffReader reader;
        // A failed open is tried once more before the file is given up; the message then carries
        // the status of the second try.
        int status = reader.open(SourceFile);
        if (status != imagingkit::Status::Ok)
            status = reader.open(SourceFile);
        if (status != imagingkit::Status::Ok)
            throw Exception(QStringLiteral("load image ") + SourceFile + QStringLiteral(" failed (") +
                            GetGdPictureErrorMessage(status) + QStringLiteral(")"));
        // At least 1 is reported, even if the reader finds no page and no tile is drawn.
        PageCount = std::max(reader.pageCount(), 1);
        const qint32 size = tileSize(reader.pageCount());
        for (int i = 0; i < std::min(reader.pageCount(), 4); ++i) {
            Image page;
            if (reader.readPage(i, page) != imagingkit::Status::Ok)
                throw Exception(QStringLiteral("select multipage ") + QString::number(i + 1) +
                                QStringLiteral(" failed"));
            drawThumbTile(canvas, page, i, size);
        }
    } else {
        // Takes whatever is neither a PDF nor a file with pages, without testing its type; a file
        // that cannot be loaded raises here and leaves PageCount unchanged.
        Image page;
        if (page.loadFromFile(SourceFile) != imagingkit::Status::Ok)
            throw Exception(QStringLiteral("load image ") + SourceFile + QStringLiteral(" failed"));
        PageCount = 1;
        drawThumbTile(canvas, page, 0, ThumbSize);
    }
    // Reached only after all tiles are drawn, so a page that raises means no preview is written at
    // all.
    imagingCheck(canvas.saveAsJpeg(TargetFile, JPEGQuality));
}

} // namespace zq
