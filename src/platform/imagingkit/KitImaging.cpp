// The process-wide image table and the imaging, PDF and OCR objects over it.

#include "platform/imagingkit/KitImaging.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/imagingkit/KitPrint.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace zq::imagingkit {

namespace {

// One image of the table: its pages (one unless made as a multi-page TIFF) and the selected one.
// A multi-page file being written keeps its writer here until it is closed.
struct Entry
{
    // Guards the other fields. It is not recursive, so work running under it must not look up the
    // same image through withEntry again.
    std::mutex lock;
    std::vector<Image> pages;
    // Index from 0, while the public page numbers start at 1. It must stay below pages.size(),
    // since image() does not check it.
    int current = 0;
    // Appending and deleting pages is refused unless this is set.
    bool multiPage = false;
    std::unique_ptr<TiffWriter> writer;
    // Chosen when the file is started and reused for each page added later.
    int writerCompression = TiffCompression::Auto;

    Image &image() { return pages[size_t(current)]; }
};

// Maps ids to shared entries. The table's lock covers only the lookup, so long work on one image
// does not hold up the others, and an image released during such work lives until that work lets
// go of it.
class ImageTable
{
public:
    int add(std::vector<Image> pages, bool multiPage)
    {
        auto entry = std::make_shared<Entry>();
        entry->pages = std::move(pages);
        entry->multiPage = multiPage;
        std::lock_guard lock(m_lock);
        // The first id is 1, which leaves 0 free to mean "no image" in the Create methods. The
        // counter only goes up, so releasing an image does not make its id available again.
        const int id = ++m_last;
        m_entries.emplace(id, std::move(entry));
        return id;
    }
    std::shared_ptr<Entry> find(int id)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_entries.find(id);
        return it == m_entries.end() ? nullptr : it->second;
    }
    bool remove(int id)
    {
        std::lock_guard lock(m_lock);
        return m_entries.erase(id) > 0;
    }
    int count()
    {
        std::lock_guard lock(m_lock);
        return int(m_entries.size());
    }

private:
    std::mutex m_lock;
    std::unordered_map<int, std::shared_ptr<Entry>> m_entries;
    int m_last = 0;
};

ImageTable &table()
{
    // Built on first use; the language makes that initialisation safe when several threads arrive
    // together.
    static ImageTable images;
    return images;
}

// Adds a single-page image, which the append and delete methods will therefore refuse.
int addImage(Image image)
{
    std::vector<Image> pages;
    pages.push_back(std::move(image));
    return table().add(std::move(pages), false);
}

// Runs Work on the image's entry under its lock; InvalidParameter for an unknown id or an image
// without pixels.
template <typename Work> int withEntry(int ImageID, Work &&work)
{
    // Declared before the lock guard on purpose: the guard is destroyed first, so the mutex is
    // unlocked before this reference, perhaps the last one, can destroy the entry that contains
    // it.
    const std::shared_ptr<Entry> entry = table().find(ImageID);
    if (!entry)
        return Status::InvalidParameter;
    std::lock_guard lock(entry->lock);
    // The empty test must come first because image() indexes into pages. This case gives
    // WrongState, whereas an unknown id gives InvalidParameter.
    if (entry->pages.empty() || entry->image().isNull())
        return Status::WrongState;
    return work(*entry);
}

// The same for work on the selected page alone.
template <typename Work> int withImage(int ImageID, Work &&work)
{
    return withEntry(ImageID, [&](Entry &e) { return work(e.image()); });
}

// A property of the selected page; None when the id names no image (the status says why).
template <typename T, typename Get> T readImage(int &Stat, int ImageID, T None, Get &&get)
{
    // GetWidth on an unknown id, for example, returns 0 and leaves InvalidParameter in the status,
    // so a caller that must tell the cases apart has to look at the status.
    T value = None;
    Stat = withImage(ImageID, [&](Image &image) {
        value = get(image);
        return int(Status::Ok);
    });
    return value;
}

// A copy of the selected page.
Image cloneOf(int &Stat, int ImageID)
{
    // The source's lock is released on return. Callers then lock a second entry without holding
    // two locks at once, which avoids deadlock and lets source and target be the same image.
    Image copy;
    Stat = withImage(ImageID, [&](Image &image) {
        copy = image.clone();
        return copy.isNull() ? int(Status::OutOfMemory) : int(Status::Ok);
    });
    return copy;
}

int tiffCompressionOf(int compression)
{
    return compression <= 0 ? TiffCompression::Auto : compression;
}

// Draws with Qt's painter onto a 32-bit copy of the image and takes the pixels back.
int paintOn(Image &image, const std::function<void(QPainter &)> &paint)
{
    QImage canvas = detail::qimageOf(image.data()->pix);
    if (canvas.isNull())
        return Status::OutOfMemory;
    {
        // The inner scope ends the painter before the canvas is read; a QPainter still active on
        // the image could hold unfinished drawing.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
    // Resolution and depth are read before the image is overwritten below, as the canvas is not
    // relied on to carry them.
    const double x = image.horizontalResolution();
    const double y = image.verticalResolution();
    const bool bilevel = image.bitDepth() == 1;
    // Passes on whether the page had 1 bit per pixel, so that a bilevel page is asked for as
    // bilevel again after being painted in 32 bits.
    image = Image::fromQImage(canvas, bilevel);
    image.setResolution(x, y);
    return image.isNull() ? Status::OutOfMemory : Status::Ok;
}

} // namespace

int detail::kitImageCount()
{
    return table().count();
}

// ---- Images ----

int TGdPNetImaging::CreateGdPictureImageFromFile(const QString &FilePath)
{
    Image image;
    // As in the other Create methods, a failure returns 0 and adds nothing to the table; the
    // reason stays in m_stat.
    m_stat = image.loadFromFile(FilePath);
    return m_stat == Status::Ok ? addImage(std::move(image)) : 0;
}

int TGdPNetImaging::CreateGdPictureImageFromDIB(const QImage &Bitmap)
{
    if (Bitmap.isNull()) {
        m_stat = Status::InvalidParameter;
        return 0;
    }
    Image image = Image::fromQImage(Bitmap, false);
    // QImage counts dots per metre and an inch is 0.0254 m, so 11811 becomes about 300 dpi. A
    // missing horizontal value counts as 96, and a missing vertical one takes the horizontal
    // result.
    const double dpi = Bitmap.dotsPerMeterX() > 0 ? Bitmap.dotsPerMeterX() * 0.0254 : 96;
    image.setResolution(dpi, Bitmap.dotsPerMeterY() > 0 ? Bitmap.dotsPerMeterY() * 0.0254 : dpi);
    m_stat = image.isNull() ? Status::OutOfMemory : Status::Ok;
    return m_stat == Status::Ok ? addImage(std::move(image)) : 0;
}

int TGdPNetImaging::CreateClonedGdPictureImage(int ImageID)
{
    // Only the selected page is copied, so cloning a multi-page image gives a single-page one.
    Image copy = cloneOf(m_stat, ImageID);
    return m_stat == Status::Ok ? addImage(std::move(copy)) : 0;
}

int TGdPNetImaging::ReleaseGdPictureImage(int ImageID)
{
    m_stat = table().remove(ImageID) ? Status::Ok : Status::InvalidParameter;
    return m_stat;
}

QImage TGdPNetImaging::GetHBitmapFromGdPictureImageI(int ImageID)
{
    QImage bitmap = readImage(m_stat, ImageID, QImage(),
                              [](Image &image) { return detail::qimageOf(image.data()->pix); });
    // readImage reports Ok once the getter has run, even if the conversion produced nothing, so an
    // empty bitmap is turned into a failure here.
    if (m_stat == Status::Ok && bitmap.isNull())
        m_stat = Status::OutOfMemory;
    return bitmap;
}

// ---- Multi-page TIFF ----

int TGdPNetImaging::TiffCreateMultiPageFromFile(const QString &FilePath)
{
    std::vector<Image> pages;
    m_stat = loadTiffPages(FilePath, pages);
    // A file that loads without error but has no pages is refused, as the entry would have no page
    // to select.
    if (m_stat == Status::Ok && pages.empty())
        m_stat = Status::UnknownImageFormat;
    return m_stat == Status::Ok ? table().add(std::move(pages), true) : 0;
}

int TGdPNetImaging::TiffCreateMultiPageFromGdPictureImage(int ImageID)
{
    Image copy = cloneOf(m_stat, ImageID);
    if (m_stat != Status::Ok)
        return 0;
    std::vector<Image> pages;
    pages.push_back(std::move(copy));
    return table().add(std::move(pages), true);
}

int TGdPNetImaging::TiffGetPageCount(int ImageID)
{
    int count = 0;
    m_stat = withEntry(ImageID, [&](Entry &e) {
        count = int(e.pages.size());
        return Status::Ok;
    });
    return count;
}

int TGdPNetImaging::TiffGetCurrentPage(int ImageID)
{
    int page = 0;
    m_stat = withEntry(ImageID, [&](Entry &e) {
        page = e.current + 1;
        return Status::Ok;
    });
    return page;
}

int TGdPNetImaging::TiffSelectPage(int ImageID, int Page)
{
    m_stat = withEntry(ImageID, [&](Entry &e) {
        if (Page < 1 || Page > int(e.pages.size()))
            return Status::InvalidParameter;
        // Later calls that work on a single page, such as saving, rotating or reading the width,
        // use this one until another is selected.
        e.current = Page - 1;
        return Status::Ok;
    });
    return m_stat;
}

int TGdPNetImaging::TiffDeletePage(int ImageID, int Page)
{
    m_stat = withEntry(ImageID, [&](Entry &e) {
        // The last remaining page cannot be deleted, which keeps the entry from becoming empty.
        if (!e.multiPage || e.pages.size() < 2 || Page < 1 || Page > int(e.pages.size()))
            return Status::InvalidParameter;
        e.pages.erase(e.pages.begin() + (Page - 1));
        // Keeps the index in range. With three pages and the third selected (index 2), deleting
        // page 3 leaves two pages, and min(2, 1) selects the second.
        e.current = std::min(e.current, int(e.pages.size()) - 1);
        return Status::Ok;
    });
    return m_stat;
}

int TGdPNetImaging::TiffAppendPageFromGdPictureImage(int ImageID, int FromImageID)
{
    // Copied before the target is locked, so an image can be appended to itself; cloning inside
    // the work below would lock the same mutex twice.
    Image copy = cloneOf(m_stat, FromImageID);
    if (m_stat != Status::Ok)
        return m_stat;
    m_stat = withEntry(ImageID, [&](Entry &e) {
        if (!e.multiPage)
            return Status::InvalidParameter;
        e.pages.push_back(std::move(copy));
        return Status::Ok;
    });
    return m_stat;
}

// Writes all pages in one call, unlike TiffSaveAsMultiPageFile, which starts a file that stays
// open. The entry stays locked until the file is finished.
int TGdPNetImaging::TiffSaveMultiPageToFile(int ImageID, const QString &FilePath, int Compression,
                                            int JpegQuality)
{
    m_stat = withEntry(ImageID, [&](Entry &e) {
        TiffWriter writer;
        if (const int status = writer.open(FilePath))
            return status;
        // The first page that fails ends the save with its status. Quality is brought into 1 to
        // 100, so 0 becomes 1 and 150 becomes 100.
        for (const Image &page : e.pages)
            if (const int status =
                    writer.addPage(page, tiffCompressionOf(Compression), std::clamp(JpegQuality, 1, 100)))
                return status;
        // The status of closing is the result, so an error while finishing the file is reported
        // too.
        return writer.close();
    });
    return m_stat;
}

// First of three steps: this writes the selected page and leaves the file open,
// TiffAddToMultiPageFile adds pages, and TiffCloseMultiPageFile finishes it. The same ImageID must
// be used throughout, because the writer lives in that image's entry.
int TGdPNetImaging::TiffSaveAsMultiPageFile(int ImageID, const QString &FilePath, int Compression)
{
    m_stat = withEntry(ImageID, [&](Entry &e) {
        auto writer = std::make_unique<TiffWriter>();
        if (const int status = writer->open(FilePath))
            return status;
        if (const int status = writer->addPage(e.image(), tiffCompressionOf(Compression), 75))
            return status;
        // Stored only after the first page is written, so a failure above leaves the entry's
        // earlier writer, if any, in place.
        e.writer = std::move(writer);
        e.writerCompression = tiffCompressionOf(Compression);
        return Status::Ok;
    });
    return m_stat;
}

int TGdPNetImaging::TiffAddToMultiPageFile(int ImageID, int FromImageID)
{
    Image copy = cloneOf(m_stat, FromImageID);
    if (m_stat != Status::Ok)
        return m_stat;
    m_stat = withEntry(ImageID, [&](Entry &e) {
        // The page goes to the file only; the entry's own pages do not change. WrongState means no
        // file has been started for this image. The 75 is the JPEG quality, the same as for the
        // first page.
        return e.writer ? e.writer->addPage(copy, e.writerCompression, 75) : int(Status::WrongState);
    });
    return m_stat;
}

int TGdPNetImaging::TiffCloseMultiPageFile(int ImageID)
{
    m_stat = withEntry(ImageID, [&](Entry &e) {
        if (!e.writer)
            return Status::WrongState;
        const int status = e.writer->close();
        // The writer is dropped even if closing failed, so a second close gives WrongState instead
        // of trying again.
        e.writer.reset();
        return status;
    });
    return m_stat;
}

// ---- Saving ----

int TGdPNetImaging::SaveAsJPEG(int ImageID, const QString &FilePath, int Quality)
{
    return m_stat = withImage(ImageID, [&](Image &image) { return image.saveAsJpeg(FilePath, Quality); });
}

int TGdPNetImaging::SaveAsTIFF(int ImageID, const QString &FilePath, int Compression)
{
    return m_stat = withImage(ImageID, [&](Image &image) {
               return image.saveAsTiff(FilePath, tiffCompressionOf(Compression));
           });
}

int TGdPNetImaging::SaveAsPNG(int ImageID, const QString &FilePath)
{
    return m_stat = withImage(ImageID, [&](Image &image) { return image.saveAsPng(FilePath); });
}

int TGdPNetImaging::SaveAsBMP(int ImageID, const QString &FilePath)
{
    return m_stat = withImage(ImageID, [&](Image &image) { return image.saveAsBmp(FilePath); });
}

int TGdPNetImaging::SaveAsGIF(int ImageID, const QString &FilePath)
{
    return m_stat = withImage(ImageID, [&](Image &image) { return image.saveAsGif(FilePath); });
}

int TGdPNetImaging::SaveAsTGA(int ImageID, const QString &FilePath)
{
    return m_stat = withImage(ImageID, [&](Image &image) { return image.saveAsTga(FilePath); });
}

int TGdPNetImaging::SaveAsString(int ImageID, QByteArray &Data, DocumentFormat Format, int Quality)
{
    // Cleared first, so the early failures below leave no bytes of an earlier call behind.
    Data.clear();
    // The writers write files; a private folder holds the one file on its way to memory.
    QTemporaryDir dir;
    if (!dir.isValid())
        return m_stat = Status::CannotCreateFile;
    const QString file = dir.filePath(QStringLiteral("image"));
    // The image is locked only while the file is written; reading it back happens after the lock
    // is released.
    m_stat = withImage(ImageID, [&](Image &image) {
        switch (Format) {
        case DocumentFormat::Jpeg:
            return image.saveAsJpeg(file, Quality);
        case DocumentFormat::Png:
            return image.saveAsPng(file);
        case DocumentFormat::Tiff:
            return image.saveAsTiff(file, TiffCompression::Auto);
        case DocumentFormat::Bmp:
            return image.saveAsBmp(file);
        }
        // Reached for a format without a case above; no file has been written then.
        return int(Status::InvalidParameter);
    });
    if (m_stat != Status::Ok)
        return m_stat;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return m_stat = Status::AccessDenied;
    Data = f.readAll();
    return m_stat;
}

// ---- Changes and properties ----

int TGdPNetImaging::Rotate(int ImageID, int Rotation)
{
    // Counts quarter turns clockwise: 1 is 90 degrees and 3 is 270. Zero is refused, not treated
    // as "no change".
    if (Rotation < 1 || Rotation > 3)
        return m_stat = Status::InvalidParameter;
    return m_stat = withImage(ImageID, [&](Image &image) { return image.rotateClockwise(90 * Rotation); });
}

int TGdPNetImaging::RotateAngle(int ImageID, double Angle)
{
    return m_stat = withImage(ImageID, [&](Image &image) {
               Image::Data &d = *image.data();
               // Degrees become radians, so 90 gives about 1.571, and Leptonica turns clockwise
               // for positive angles. The two zeros ask for no enlargement: the page keeps its
               // size, corners turned past the edge are cut off, and uncovered areas become white.
               PIX *rotated = pixRotate(d.pix, float(Angle * std::numbers::pi / 180.0), L_ROTATE_AREA_MAP,
                                        L_BRING_IN_WHITE, 0, 0);
               if (!rotated)
                   return Status::OutOfMemory;
               d.replace(rotated);
               // Carries the resolution kept with the image over to the new pixels.
               detail::storeResolution(rotated, d.xres, d.yres);
               return Status::Ok;
           });
}

int TGdPNetImaging::AutoDeskew(int ImageID)
{
    return m_stat = withImage(ImageID, [](Image &image) { return image.autoDeskew(); });
}

int TGdPNetImaging::CropBlackBorders(int ImageID)
{
    return m_stat = withImage(ImageID, [](Image &image) { return image.cropBlackBorders(); });
}

int TGdPNetImaging::FxDespeckle(int ImageID)
{
    return m_stat = withImage(ImageID, [](Image &image) { return image.despeckle(); });
}

int TGdPNetImaging::FxDilate(int ImageID)
{
    return m_stat = withImage(ImageID, [](Image &image) { return image.dilate4(); });
}

int TGdPNetImaging::FxNegative(int ImageID)
{
    return m_stat = withImage(ImageID, [](Image &image) { return image.invert(); });
}

int TGdPNetImaging::FxGrayscale(int ImageID)
{
    return m_stat = withImage(ImageID, [](Image &image) { return image.grayscale(); });
}

int TGdPNetImaging::ConvertTo1Bpp(int ImageID)
{
    return m_stat = withImage(ImageID,
                              [](Image &image) { return image.convertTo1Bpp(Binarization::Threshold, 0); });
}

// Calls a page blank when its share of dark pixels is at most 100 minus Confidence. On 1000 x 1000
// pixels, 5000 dark ones are 0.5 percent: blank at 99 (limit 1), not blank at 99.9 (limit 0.1). A
// failure also returns false, so the status tells the two apart.
bool TGdPNetImaging::IsBlank(int ImageID, double Confidence)
{
    bool blank = false;
    m_stat = withImage(ImageID, [&](Image &image) {
        // Works on a separate bilevel picture, leaving the image as it is. Grey values below 128
        // become set pixels, and in a 1-bit PIX a set pixel is black.
        PIX *bilevel = pixConvertTo1(image.data()->pix, 128);
        if (!bilevel)
            return Status::OutOfMemory;
        l_int32 dark = 0;
        pixCountPixels(bilevel, &dark, nullptr);
        // Multiplying as double keeps a large page from overflowing int, and the minimum of 1
        // rules out a division by zero.
        const double share =
            100.0 * dark / std::max<double>(1, double(pixGetWidth(bilevel)) * pixGetHeight(bilevel));
        pixDestroy(&bilevel);
        blank = share <= 100.0 - std::clamp(Confidence, 0.0, 100.0);
        return Status::Ok;
    });
    return blank;
}

int TGdPNetImaging::GetBitDepth(int ImageID)
{
    return readImage(m_stat, ImageID, 0, [](Image &image) { return image.bitDepth(); });
}

PixelFormat TGdPNetImaging::GetPixelFormat(int ImageID)
{
    return readImage(m_stat, ImageID, PixelFormat::None, [](Image &image) { return image.pixelFormat(); });
}

int TGdPNetImaging::GetWidth(int ImageID)
{
    return readImage(m_stat, ImageID, 0, [](Image &image) { return image.width(); });
}

int TGdPNetImaging::GetHeight(int ImageID)
{
    return readImage(m_stat, ImageID, 0, [](Image &image) { return image.height(); });
}

double TGdPNetImaging::GetHorizontalResolution(int ImageID)
{
    // The fallback must be written 0.0: it decides the template's value type, and a plain 0 would
    // cut the resolution to a whole number.
    return readImage(m_stat, ImageID, 0.0, [](Image &image) { return image.horizontalResolution(); });
}

double TGdPNetImaging::GetVerticalResolution(int ImageID)
{
    return readImage(m_stat, ImageID, 0.0, [](Image &image) { return image.verticalResolution(); });
}

int TGdPNetImaging::SetHorizontalResolution(int ImageID, double Resolution)
{
    return m_stat = withImage(ImageID, [&](Image &image) {
               // The setter takes both values, so the current vertical one is passed back
               // unchanged.
               image.setResolution(Resolution, image.verticalResolution());
               return Status::Ok;
           });
}

int TGdPNetImaging::SetVerticalResolution(int ImageID, double Resolution)
{
    return m_stat = withImage(ImageID, [&](Image &image) {
               image.setResolution(image.horizontalResolution(), Resolution);
               return Status::Ok;
           });
}

int TGdPNetImaging::CreateThumbnailHQ(int ImageID, int Width, int Height, quint32 BackColor)
{
    // Filled while the source is locked and added to the table afterwards as an image of its own;
    // the source is not replaced.
    Image thumb;
    m_stat =
        withImage(ImageID, [&](Image &image) { return image.thumbnailFit(Width, Height, BackColor, thumb); });
    return m_stat == Status::Ok ? addImage(std::move(thumb)) : 0;
}

int TGdPNetImaging::DrawFilledRectangle(int ImageID, int Left, int Top, int Width, int Height, quint32 Color)
{
    return m_stat = withImage(ImageID, [&](Image &image) {
               // QColor::fromRgb ignores the alpha byte, so the rectangle is opaque: 0x80FF0000
               // paints solid red.
               return paintOn(
                   image, [&](QPainter &p) { p.fillRect(Left, Top, Width, Height, QColor::fromRgb(Color)); });
           });
}

int TGdPNetImaging::DrawFilledRoundedRectangle(int ImageID, int Left, int Top, int Width, int Height,
                                               int Radius, quint32 Color)
{
    return m_stat = withImage(ImageID, [&](Image &image) {
               return paintOn(image, [&](QPainter &p) {
                   QPainterPath path;
                   // The same radius, in pixels, is used for both directions, so the corners are
                   // circular.
                   path.addRoundedRect(Left, Top, Width, Height, Radius, Radius);
                   p.fillPath(path, QColor::fromRgb(Color));
               });
           });
}

// ---- Printing ----

namespace {

const QString kPrintJob = QStringLiteral("Document");

// Pages From to To (To 0: the last) of Count pages; false when none is left.
bool printRange(int From, int To, int Count, int &First, int &Last)
{
    // With 5 pages, 0 to 0 gives 1 to 5, 4 to 9 gives 4 to 5, and 6 to 0 gives 6 to 5, which is
    // empty and returns false. A count of 0 is also empty.
    First = std::max(From, 1);
    Last = To <= 0 ? Count : std::min(To, Count);
    return First <= Last;
}

} // namespace

bool KitPrintSettings::PrintSetActivePrinter(const QString &PrinterName)
{
    // The name is kept whether or not such a printer exists; the return value is the only sign of
    // that.
    m_printer = PrinterName;
    return printerExists(PrinterName);
}

void KitPrintSettings::PrintSetFromToPage(int From, int To)
{
    // Taken unchecked, since the page count is known only when printing starts; printRange fits
    // the values to it then.
    m_from = From;
    m_to = To;
}

int TGdPNetImaging::PrintFit(int ImageID)
{
    // The pages are copied out: printing takes long, and the image stays free meanwhile.
    std::vector<Image> pages;
    int first = 0;
    int last = 0;
    m_stat = withEntry(ImageID, [&](Entry &e) {
        if (!printRange(m_from, m_to, int(e.pages.size()), first, last))
            return int(Status::InvalidParameter);
        // Clones are not checked here; one that failed is noticed when its page is asked for, and
        // gives OutOfMemory.
        for (int page = first; page <= last; ++page)
            pages.push_back(e.pages[size_t(page - 1)].clone());
        return int(Status::Ok);
    });
    if (m_stat != Status::Ok)
        return m_stat;
    return m_stat = printPages(m_printer, kPrintJob, first, last, [&](int page, Image &out) {
               // The vector starts at the first printed page: for pages 3 to 5, page 3 is at index
               // 0. Moving the page out means each copy can be handed over only once.
               out = std::move(pages[size_t(page - first)]);
               return out.isNull() ? int(Status::OutOfMemory) : int(Status::Ok);
           });
}

int TGdPNetPDF::PrintFit()
{
    int first = 0;
    int last = 0;
    if (!m_pdf)
        return m_stat = Status::WrongState;
    if (!printRange(m_from, m_to, m_pdf->pageCount(), first, last))
        return m_stat = Status::InvalidParameter;
    // Unlike the image version, nothing is prepared beforehand: a page is rendered when the
    // printing code asks for it, at 300 dpi and with form fields drawn. The document must
    // therefore stay loaded until printPages returns.
    return m_stat = printPages(m_printer, kPrintJob, first, last, [this](int page, Image &out) {
               return m_pdf->renderPage(page, 300, true, out);
           });
}

// ---- PDF ----

TGdPNetPDF::TGdPNetPDF() = default;
TGdPNetPDF::~TGdPNetPDF() = default;

int TGdPNetPDF::LoadFromFile(const QString &FilePath, bool LoadInMemory)
{
    // Loaded into a new object first, so a failure keeps the previous document and its selected
    // page.
    auto pdf = std::make_unique<PdfDocument>();
    m_stat = pdf->loadFromFile(FilePath, LoadInMemory);
    if (m_stat == Status::Ok) {
        m_pdf = std::move(pdf);
        // Page numbers start at 1; 0 means none is selected, and rendering then returns
        // WrongState.
        m_page = m_pdf->pageCount() > 0 ? 1 : 0;
    }
    return m_stat;
}

int TGdPNetPDF::GetPageCount()
{
    m_stat = m_pdf ? Status::Ok : Status::WrongState;
    return m_pdf ? m_pdf->pageCount() : 0;
}

int TGdPNetPDF::SelectPage(int Page)
{
    if (!m_pdf)
        return m_stat = Status::WrongState;
    if (Page < 1 || Page > m_pdf->pageCount())
        return m_stat = Status::InvalidParameter;
    m_page = Page;
    return m_stat = Status::Ok;
}

int TGdPNetPDF::RenderPageToGdPictureImage(double Dpi, bool RenderFormFields)
{
    if (!m_pdf || m_page < 1) {
        m_stat = Status::WrongState;
        return 0;
    }
    Image page;
    m_stat = m_pdf->renderPage(m_page, Dpi, RenderFormFields, page);
    // The rendered page becomes an ordinary table image. Closing the document does not remove it;
    // the caller has to release it by its id.
    return m_stat == Status::Ok ? addImage(std::move(page)) : 0;
}

int TGdPNetPDF::CloseDocument()
{
    // Closing with no document loaded is allowed and also returns Ok.
    m_pdf.reset();
    m_page = 0;
    return m_stat = Status::Ok;
}

// ---- OCR ----

int TGdPNetOCR::SetImage(int ImageID)
{
    m_stat = table().find(ImageID) ? Status::Ok : Status::InvalidParameter;
    // Only the id is remembered, so the image is not kept alive: once released, GetOrientation
    // reports InvalidParameter. A failed call stores 0, an id the table does not give out, and so
    // forgets the earlier image.
    m_image = m_stat == Status::Ok ? ImageID : 0;
    return m_stat;
}

int TGdPNetOCR::GetOrientation()
{
    // Looks at the page selected now, not the one selected when SetImage was called, and builds an
    // engine for this one call. With no usable image the result is 0, so the status has to be read
    // along with it.
    int degrees = 0;
    m_stat =
        withImage(m_image, [&](Image &image) { return OcrEngine(m_folder).orientation(image, degrees); });
    return degrees;
}

} // namespace zq::imagingkit
