// Creating PDFs and TIFFs from page files, and splitting TIFFs into page files.
#include "imaging/zqImaging.h"

#include "imaging/Logging.h"
#include "imaging/zqImaging_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "text/zqMath.h"
#include "text/zqStrings.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>

using namespace zq::rtl;
using namespace zq::imagingkit;

namespace zq {

using namespace imaging_p;

namespace {

// The folder part ends at the last slash; for a bare file name it is empty and nothing is created.
void createTargetFolder(const QString &FileName)
{
    const QString folder = FileName.left(FileName.lastIndexOf(u'/') + 1);
    if (!folder.isEmpty())
        TzqFiles::CreatePath(folder, true);
}

// Throws instead of returning a result, so one unsuitable file ends the whole job.
void requireImage(const QString &FileName)
{
    if (!TzqImaging::IsImage(FileName))
        throw Exception(QStringLiteral("invalid file type (") + FileName + u')');
}

// The values are matched to PdfInfo's fields by position, so their order here must follow the
// struct. The producer does not come from the metadata.
PdfInfo pdfInfoOf(const TzqFileMetaData &Meta)
{
    return PdfInfo{Meta.Title,    Meta.Author,  Meta.Subject,
                   Meta.KeyWords, Meta.Creator, TzqImaging::ProducerText()};
}

int conformanceValue(TzqPDFConformance Conformance)
{
    switch (Conformance) {
    case zqPDF_Common:
        return PdfConformance::Plain;
    case zqPDF_A_1a:
        return PdfConformance::A1a;
    case zqPDF_A_1b:
        return PdfConformance::A1b;
    case zqPDF_A_2a:
        return PdfConformance::A2a;
    case zqPDF_A_2b:
        return PdfConformance::A2b;
    case zqPDF_A_2u:
        return PdfConformance::A2u;
    case zqPDF_A_3a:
        return PdfConformance::A3a;
    case zqPDF_A_3b:
        return PdfConformance::A3b;
    case zqPDF_A_3u:
        return PdfConformance::A3u;
    case zqPDF_UA_1:
        return PdfConformance::UA1;
    case zqPDF_2_0:
        return PdfConformance::V2_0;
    default:
        // Plain versions are mapped by distance, which needs both sets of values to be consecutive
        // and in the same order: the entry three places after zqPDF_1_0 gives V1_0 + 3.
        if (Conformance >= zqPDF_1_0 && Conformance <= zqPDF_1_7)
            return PdfConformance::V1_0 + (Conformance - zqPDF_1_0);
        throw Exception(QStringLiteral("unknown PDF conformance type"));
    }
}

// The file itself under Target, written beside it and moved over it.
void copyBeside(const QString &Source, const QString &Target)
{
    imagingWriteBeside(Target, [&](const QString &Name) {
        // The sizes are compared as well, so a copy that reports success but is cut short is also
        // refused. The exception leaves imagingWriteBeside before it replaces Target.
        if (!TzqFiles::CopyFile32(Source, Name, quint32(0)) ||
            QFileInfo(Name).size() != QFileInfo(Source).size())
            throw Exception(QStringLiteral("cannot copy ") + Source);
    });
}

// Appends every page of an image file (all pages of a TIFF) to Writer. A TIFF page that needs
// no change is copied as it is stored; the others are decoded, binarised when asked and
// written with Compression (Auto: Group 4 for 1 bit, else LZW).
void appendTiffPages(TiffWriter &Writer, const QString &FileName, int Compression, bool ConvertTo1BPP,
                     TzqBinarizationMode Mode)
{
    // Takes the page by reference because binarising alters it in place. Pages that already have 1
    // bit are left as they are.
    auto addDecoded = [&](Image &Page) {
        if (ConvertTo1BPP && Page.bitDepth() > 1)
            TzqImaging::BinarizeImage(Page, Mode);
        imagingCheck(Writer.addPage(Page, Compression, 90));
    };
    // A file of a single-image kind has no stored TIFF page to copy, so it goes straight to the
    // decoded path.
    if (!imagingHasPages(FileName)) {
        Image page;
        imagingCheck(page.loadFromFile(FileName));
        addDecoded(page);
        return;
    }
    TiffReader reader;
    imagingCheck(reader.open(FileName));
    for (int index = 0; index < reader.pageCount(); ++index) {
        bool bilevel = false;
        int stored = 0;
        imagingCheck(reader.pageFormat(index, bilevel, stored));
        // Auto is settled for each page from its own format, so one file can mix Group 4 and LZW
        // pages.
        const int wanted = Compression != TiffCompression::Auto ? Compression
                           : bilevel                            ? TiffCompression::CcittG4
                                                                : TiffCompression::Lzw;
        // A page still to be binarised must not be copied. With Auto and no binarising, a 1-bit
        // page stored as Group 4 is copied, while a 1-bit page stored as LZW is decoded and
        // written as Group 4.
        if ((bilevel || !ConvertTo1BPP) && stored == wanted) {
            const int status = Writer.addStoredPage(reader, index);
            // This one status means the page cannot be taken over as stored, and the code falls
            // through to decoding. Any other failure throws.
            if (status != imagingkit::Status::UnsupportedImageFormat) {
                imagingCheck(status);
                continue;
            }
        }
        Image page;
        imagingCheck(reader.readPage(index, page));
        addDecoded(page);
    }
}

// The text drawn for one recognised page, and the start of its bookmark title: a blank and
// the next zone's text while the title is not longer than BookmarkLength.
QString laySearchableText(PdfWriter &Pdf, qint32 Page, const TzqTextObjectsPage &Ocr, qint32 BookmarkLength)
{
    const double width = Pdf.pageWidth(Page), height = Pdf.pageHeight(Page);
    // Both sizes are divisors below, so a page without them gets no text. Its zones still supply
    // the bookmark title.
    const bool placeable = Ocr.Width > 0 && Ocr.Height > 0;
    if (!placeable && !Ocr.Zones.isEmpty())
        qCWarning(lcImaging) << "recognised page" << Page << "has no size; its text is left out";
    QString title;
    for (const TzqTextObjectW &zone : Ocr.Zones) {
        if (placeable && zone.FontSize > 0) {
            // Scales from the recognised page to the PDF page: a Left of 620 on a width of 2480
            // lands at 148.75 on a page 595 wide.
            const double x = zone.Left * width / Ocr.Width;
            // PDF counts upwards from the bottom edge and the zones downwards from the top, hence
            // the subtraction. A Bottom of 877 on a height of 3508 gives 842 - 210.5 = 631.5 on a
            // page 842 high.
            const double y = height - zone.Bottom * height / Ocr.Height;
            // The added blank keeps the last word of a zone apart from the first of the next when
            // the text is searched or copied.
            imagingCheck(Pdf.addInvisibleText(Page, x, y, zone.FontSize, zone.Text + u' '));
        }
        // The length is tested before adding, so the title may run past the limit: with 10, "
        // Invoice" has 8 characters and still takes " 4711", making 13.
        if (title.size() <= BookmarkLength)
            title += u' ' + zone.Text;
    }
    return title;
}

} // namespace

bool TzqImaging::CreatePDF(const TStrings &SourceFiles, const QString &TargetFile,
                           const TzqFileMetaData &FileMetaData, TzqPDFConformance PDFConformance, bool MRC,
                           qint32 JPEGQuality, qint32 JP2Quality)
{
    createTargetFolder(TargetFile);
    PdfWriter pdf;
    // Set before the first page is added. An unknown conformance throws here, even when the list
    // of files is empty.
    imagingCheck(pdf.setConformance(conformanceValue(PDFConformance)));
    if (SourceFiles.Count() == 0)
        return false;
    pdf.setInfo(pdfInfoOf(FileMetaData));
    PdfImageOptions options;
    options.jpegQuality = JPEGQuality;
    options.jpeg2000Rate = JP2Quality;
    for (qint32 i = 0; i < SourceFiles.Count(); ++i) {
        const QString file = SourceFiles.Strings(i);
        requireImage(file);
        if (imagingHasPages(file)) {
            // TIFF and JBIG2 pages are scans already: never split into layers.
            TiffReader reader;
            // Pages are read and added singly, so only one decoded page of a long TIFF is held in
            // this loop.
            imagingCheck(reader.open(file));
            for (int index = 0; index < reader.pageCount(); ++index) {
                Image page;
                imagingCheck(reader.readPage(index, page));
                imagingCheck(pdf.addImagePage(page, options));
            }
        } else {
            Image image;
            imagingCheck(image.loadFromFile(file));
            // A copy for this file alone, so that MRC does not carry over to the pages of a TIFF
            // later in the list.
            PdfImageOptions layered = options;
            layered.mixedRasterContent = MRC;
            imagingCheck(pdf.addImagePage(image, layered));
        }
    }
    // The target is not written until every file has been added; an unsuitable or unreadable one
    // throws earlier and leaves an existing target as it was.
    imagingWriteBeside(TargetFile, [&](const QString &Name) { imagingCheck(pdf.saveToFile(Name)); });
    return true;
}

// Reduces the choice to two: PDFA stands for A-1b here, whereas CreateReadablePDF uses A-1a for
// the same flag.
bool TzqImaging::CreatePDF(const TStrings &SourceFiles, const QString &TargetFile,
                           const TzqFileMetaData &FileMetaData, bool PDFA, bool MRC, qint32 JPEGQuality,
                           qint32 JP2Quality)
{
    return CreatePDF(SourceFiles, TargetFile, FileMetaData, PDFA ? zqPDF_A_1b : zqPDF_Common, MRC,
                     JPEGQuality, JP2Quality);
}

// Wraps the one file in a list; if it has several TIFF pages they all go in, as the list form adds
// them.
bool TzqImaging::CreatePDF(const QString &SourceFile, const QString &TargetFile,
                           const TzqFileMetaData &FileMetaData, bool PDFA, bool MRC, qint32 JPEGQuality,
                           qint32 JP2Quality)
{
    TStringList files;
    files.Add(SourceFile);
    return CreatePDF(files, TargetFile, FileMetaData, PDFA, MRC, JPEGQuality, JP2Quality);
}

// Gathers the single texts into a metadata record and leaves the work to the form that takes one.
bool TzqImaging::CreatePDF(const TStrings &SourceFiles, const QString &TargetFile, const QString &Title,
                           const QString &Author, const QString &Subject, const QString &KeyWords,
                           const QString &Creator, bool PDFA, bool MRC, qint32 JPEGQuality, qint32 JP2Quality)
{
    return CreatePDF(SourceFiles, TargetFile,
                     GetFileMetaDataRecord(Title, Author, Subject, KeyWords, Creator), PDFA, MRC, JPEGQuality,
                     JP2Quality);
}

bool TzqImaging::CreateReadablePDF(const TStrings &SourceFiles, const QString &TargetFile,
                                   const TzqTextObjectsPages &OCRPages, const TzqFileMetaData &FileMetaData,
                                   bool PDFA, qint32 BookmarkLength, const QString &NestedName, bool MRC,
                                   qint32 JPEGQuality, qint32 JP2Quality)
{
    // Recognised pages and source files are paired by index, so too few pages would make
    // OCRPages.at run past the end. Surplus pages are allowed and ignored.
    if (OCRPages.size() < SourceFiles.Count())
        throw Exception(QStringLiteral("recognised text of ") + QString::number(OCRPages.size()) +
                        QStringLiteral(" pages for ") + QString::number(SourceFiles.Count()) +
                        QStringLiteral(" source files"));
    if (SourceFiles.Count() == 0)
        return false;
    createTargetFolder(TargetFile);
    PdfWriter pdf;
    imagingCheck(pdf.setConformance(PDFA ? PdfConformance::A1a : PdfConformance::Plain));
    pdf.setInfo(pdfInfoOf(FileMetaData));
    PdfImageOptions options;
    options.jpegQuality = JPEGQuality;
    // A negative JP2Quality switches JPEG 2000 off; 0 and above switch it on and serve as its
    // rate.
    options.jpeg2000 = JP2Quality >= 0;
    options.jpeg2000Rate = JP2Quality;
    options.mixedRasterContent = MRC;
    // A name made up of blanks counts as none, so the bookmarks then stay at the top level.
    const bool nested = !Trim(NestedName).isEmpty();
    for (qint32 p = 0; p < SourceFiles.Count(); ++p) {
        const QString file = SourceFiles.Strings(p);
        requireImage(file);
        Image image;
        imagingCheck(image.loadFromFile(file));
        imagingCheck(pdf.addImagePage(image, options));
        // The pixels are not needed for the text and bookmarks, so they are given up before that
        // work begins.
        image.release();
        // Holds because each source file adds exactly one page, so file index 2 is PDF page 3.
        const qint32 page = p + 1;
        // Needs the page to exist already, as its size is asked from the PDF. It runs even when no
        // bookmarks are wanted, since it also lays the text.
        const QString title = laySearchableText(pdf, page, OCRPages.at(p), BookmarkLength);
        if (BookmarkLength > 0) {
            // With a nested name such as "Scan", page 3 gets "Scan 3" at the top level and the
            // text title below it.
            const int parent =
                nested ? pdf.addBookmark(0, NestedName + u' ' + QString::number(page), page) : 0;
            // 0 is both the root as a parent and the failure value of addBookmark, so a parent of
            // 0 is an error only when nesting was asked for.
            if ((nested && parent == 0) || pdf.addBookmark(parent, title, page) == 0)
                throw Exception(QStringLiteral("cannot add a bookmark to page ") + QString::number(page));
        }
    }
    imagingWriteBeside(TargetFile, [&](const QString &Name) { imagingCheck(pdf.saveToFile(Name)); });
    return true;
}

bool TzqImaging::CreateReadablePDF(const TStrings &SourceFiles, const QString &TargetFile,
                                   const TzqTextObjectsPages &OCRPages, const QString &Title,
                                   const QString &Author, const QString &Subject, const QString &KeyWords,
                                   const QString &Creator, bool PDFA, qint32 BookmarkLength,
                                   const QString &NestedName, bool MRC, qint32 JPEGQuality, qint32 JP2Quality)
{
    return CreateReadablePDF(SourceFiles, TargetFile, OCRPages,
                             GetFileMetaDataRecord(Title, Author, Subject, KeyWords, Creator), PDFA,
                             BookmarkLength, NestedName, MRC, JPEGQuality, JP2Quality);
}

bool TzqImaging::CreateTIFF(const TStrings &SourceFiles, const QString &TargetFile)
{
    createTargetFolder(TargetFile);
    if (SourceFiles.Count() == 0)
        return false;
    // One TIFF is copied byte for byte and not rewritten, so its pages keep their stored form.
    if (SourceFiles.Count() == 1 && IsTIFF(SourceFiles.Strings(0))) {
        // A copy, which never replaces an existing target.
        const QString source = SourceFiles.Strings(0);
        if (!imagingFileExists(source) || QFileInfo::exists(TargetFile))
            return false;
        // Failures of the copy are logged and become false, unlike the path for several files
        // below, where they throw.
        try {
            copyBeside(source, TargetFile);
        } catch (const Exception &e) {
            qCWarning(lcImaging) << "cannot copy" << source << "to" << TargetFile << ":" << e.Message;
            return false;
        }
        return true;
    }
    // All files are tested before CreateTIFF2 starts to write.
    for (qint32 i = 0; i < SourceFiles.Count(); ++i)
        requireImage(SourceFiles.Strings(i));
    return CreateTIFF2(SourceFiles, TargetFile, false, zqBM_Default);
}

bool TzqImaging::CreateTIFF2(const TStrings &SourceFiles, const QString &TargetFile, bool ConvertTo1BPP,
                             TzqBinarizationMode BinarizationMode)
{
    if (SourceFiles.Count() == 0)
        return false;
    // With binarising, each page is to be 1 bit and Group 4 fits them all; otherwise the choice is
    // left to each page.
    const int compression = ConvertTo1BPP ? TiffCompression::CcittG4 : TiffCompression::Auto;
    createTargetFolder(TargetFile);
    // The pages of all files go into one replacement file, so a failure in the last file leaves an
    // existing target untouched.
    imagingWriteBeside(TargetFile, [&](const QString &Name) {
        TiffWriter tiff;
        imagingCheck(tiff.open(Name));
        for (qint32 i = 0; i < SourceFiles.Count(); ++i)
            appendTiffPages(tiff, SourceFiles.Strings(i), compression, ConvertTo1BPP, BinarizationMode);
        // Must happen before the callback returns, because the finished file is then measured and
        // moved.
        imagingCheck(tiff.close());
    });
    return true;
}

bool TzqImaging::SplitTIFF(const QString &SourceFile, const QString &TargetPath, TStrings *TargetFiles,
                           qint32 PageLimit, bool ConvertTo1BPP, const QString &Prefix,
                           TzqBinarizationMode BinarizationMode)
{
    const QString target = TzqFiles::CheckPathExt(TargetPath);
    if (!imagingFileExists(SourceFile))
        return false;
    TzqFiles::CreatePath(target, true);
    // Cleared once the source is known to exist; with a missing source the caller's list keeps its
    // old entries.
    if (TargetFiles)
        TargetFiles->Clear();
    if (!IsTIFF(SourceFile))
        throw Exception(QStringLiteral("invalid file type (") + SourceFile + u')');
    TiffReader reader;
    imagingCheck(reader.open(SourceFile));
    const qint32 pages = reader.pageCount();
    const QString ext = imagingFileExt(SourceFile);
    // Neither ConvertTo1BPP nor PageLimit has an effect on this path.
    if (pages == 1) {
        // A single page is the file itself, unchanged and without the prefix.
        const QString name =
            target + TzqFiles::ExtractPureFileName(SourceFile) + QStringLiteral("-001") + ext;
        copyBeside(SourceFile, name);
        if (TargetFiles)
            TargetFiles->Add(name);
        return true;
    }
    // The width follows the total number of pages, not PageLimit, with three digits as the least,
    // so that all names of one split are equally long and sort in page order.
    const qint32 digits = std::max<qint32>(3, TzqMath::GetNumLength(pages));
    const QString stem = target + Prefix + TzqFiles::ExtractPureFileName(SourceFile);
    for (qint32 nr = 1; nr <= pages; ++nr) {
        const QString name = stem + u'-' + TzqStrings::FillIntNullW(nr, digits) + ext;
        bool bilevel = false;
        int stored = 0;
        // The reader counts pages from 0 while nr and the file names count from 1.
        imagingCheck(reader.pageFormat(nr - 1, bilevel, stored));
        const bool binarize = ConvertTo1BPP && !bilevel;
        // The compression fits the page as it will be after conversion: Group 4 if it has 1 bit or
        // is about to, LZW otherwise.
        const int compression = bilevel || ConvertTo1BPP ? TiffCompression::CcittG4 : TiffCompression::Lzw;
        imagingWriteBeside(name, [&](const QString &Name) {
            TiffWriter tiff;
            imagingCheck(tiff.open(Name));
            // Starting with the "unsupported" status sends pages that must be changed down the
            // same decoding path as those the writer refuses to copy.
            int status = !binarize && stored == compression ? tiff.addStoredPage(reader, nr - 1)
                                                            : imagingkit::Status::UnsupportedImageFormat;
            if (status == imagingkit::Status::UnsupportedImageFormat) {
                Image page;
                imagingCheck(reader.readPage(nr - 1, page));
                if (binarize)
                    BinarizeImage(page, BinarizationMode);
                status = tiff.addPage(page, compression, 90);
            }
            imagingCheck(status);
            imagingCheck(tiff.close());
        });
        if (TargetFiles)
            TargetFiles->Add(name);
        // Tested after the page is written, so a limit of 2 yields two files. A limit of 0 or less
        // means all pages.
        if (PageLimit >= 1 && nr == PageLimit)
            break;
    }
    return true;
}

bool TzqImaging::SplitMultiStreamTIFF(const QString &SourceFile, const QString &TargetFileColor,
                                      const QString &TargetFileMonochrome, qint32 ColorPageId,
                                      TzqColorFileFormat ColorFileFormat, qint32 NewColorFileDPI,
                                      qint32 JP2Quality, qint32 JpegQuality, bool ConvertTo1BPP,
                                      TzqBinarizationMode BinarizationMode)
{
    if (!imagingFileExists(SourceFile))
        return false;
    createTargetFolder(TargetFileColor);
    if (!IsTIFF(SourceFile))
        throw Exception(QStringLiteral("invalid file type (") + SourceFile + u')');
    // Any other page number would send both pages to the monochrome file, one over the other.
    if (ColorPageId != 1 && ColorPageId != 2)
        throw Exception(QStringLiteral("invalid color page id ") + QString::number(ColorPageId));
    if (ColorFileFormat != zqCF_JPEG && ColorFileFormat != zqCF_JP2000)
        throw Exception(QStringLiteral("unsupported target color file format"));
    // Everything that depends on the arguments has been checked by now; what follows depends on
    // the file's contents.
    TiffReader reader;
    imagingCheck(reader.open(SourceFile));
    if (reader.pageCount() < 2)
        throw Exception(QStringLiteral("no multistream tiff image"));
    if (reader.pageCount() != 2)
        throw Exception(QStringLiteral("invalid page count <> 2"));
    for (qint32 nr = 1; nr <= 2; ++nr) {
        Image page;
        imagingCheck(reader.readPage(nr - 1, page));
        if (nr == ColorPageId) {
            const double yres = page.verticalResolution();
            // The vertical resolution decides, and a page at or below the wanted value is left
            // alone, so the colour page is not enlarged.
            if (NewColorFileDPI > 0 && yres > NewColorFileDPI) {
                // 600 dpi brought to 150 gives a ratio of 0.25, and 4960 x 7016 pixels become 1240
                // x 1754. The lower bound of 1 keeps very thin pages from vanishing.
                const double ratio = NewColorFileDPI / yres;
                const int height = std::max(1, int(std::nearbyint(ratio * page.height())));
                const int width = std::max(1, int(std::nearbyint(ratio * page.width())));
                // Scaled by the same ratio, so unequal resolutions keep their proportion: 300 x
                // 600 becomes 75 x 150. Read before scaleTo, which may change it.
                const double xres = page.horizontalResolution() * ratio;
                imagingCheck(page.scaleTo(width, height));
                page.setResolution(xres, NewColorFileDPI);
            }
            imagingWriteBeside(TargetFileColor, [&](const QString &Name) {
                // A choice of two is enough, as every other format was refused at the start. Each
                // format has its own quality parameter.
                imagingCheck(ColorFileFormat == zqCF_JP2000 ? page.saveAsJpeg2000(Name, JP2Quality)
                                                            : page.saveAsJpeg(Name, JpegQuality));
            });
        } else {
            if (ConvertTo1BPP && page.bitDepth() > 1)
                BinarizeImage(page, BinarizationMode);
            imagingWriteBeside(TargetFileMonochrome, [&](const QString &Name) {
                imagingCheck(page.saveAsTiff(Name, TiffCompression::CcittG4));
            });
        }
    }
    return true;
}

} // namespace zq
