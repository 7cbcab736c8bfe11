// PDF page operations (scan test, empty pages, merging, images) and text stamps.
#include "imaging/zqImaging.h"
#include "imaging/zqTIFF.h"

#include "ImagingFixtures.h"
#include "platform/rtl/StringList.h"
#include "support/PrintServer.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zq {
namespace {

using imagingkit::Image;
using imagingkit::PdfDocument;
using test::raised;

// A page-sized image (8.5 x 11 inches) of one colour at a low resolution.
Image scanPage(quint32 rgb, bool bilevel = false, double dpi = 20)
{
    // The size follows from the resolution: 170 x 220 pixels at 20 dpi and 850 x 1100 at 100 dpi.
    // The resolution set below is what makes both a letter page.
    Image page = Image::filled(int(8.5 * dpi), int(11 * dpi), rgb);
    page.setResolution(dpi, dpi);
    if (bilevel) {
        EXPECT_EQ(page.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
    }
    return page;
}

// Pages are numbered from 1. A page without text adds an empty string, so the length of the list
// is also the number of pages.
QStringList pageTexts(const QString &path)
{
    PdfDocument pdf;
    EXPECT_EQ(pdf.loadFromFile(path, false), 0) << path.toStdString();
    QStringList texts;
    for (int page = 1; page <= pdf.pageCount(); ++page)
        texts << pdf.pageText(page).trimmed();
    return texts;
}

// The file is opened afresh, so the checks see what was saved and not what an operation held in
// memory.
Image renderedPage(const QString &path, int page, double dpi)
{
    PdfDocument pdf;
    Image image;
    EXPECT_EQ(pdf.loadFromFile(path, false), 0);
    EXPECT_EQ(pdf.renderPage(page, dpi, true, image), 0);
    return image;
}

// The bounding box of the clearly red pixels.
QRect redInk(const Image &image)
{
    QByteArray rgb;
    EXPECT_EQ(image.pixelBytesRgb(0, 0, image.width(), image.height(), rgb), 0);
    // The box starts as a null rectangle. Uniting it with the first red pixel gives that pixel
    // alone, and it stays empty when no pixel is red.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The rows follow each other without padding, three bytes to a pixel. The product is
            // formed in qsizetype so that it cannot overflow an int on large images.
            const auto *p =
                reinterpret_cast<const uchar *>(rgb.constData()) + (qsizetype(y) * image.width() + x) * 3;
            // The stamp colour 220, 0, 0 passes. A pixel half covered on white is about 237, 127,
            // 127 and does not, so the pale edges of the letters stay out of the box.
            if (p[0] > 160 && p[1] < 110 && p[2] < 110)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

// Gives the colour as 0xRRGGBB. The casts to uchar are needed because char may be signed, and a
// byte like 0xff would then set all the higher bits. A failed read gives 0, the value of black,
// but is also reported by the expectation.
quint32 pixelAt(const Image &image, int x, int y)
{
    QByteArray rgb;
    EXPECT_EQ(image.pixelBytesRgb(x, y, 1, 1, rgb), 0);
    return rgb.size() == 3 ? (quint32(uchar(rgb[0])) << 16) | (quint32(uchar(rgb[1])) << 8) | uchar(rgb[2])
                           : 0;
}

class PdfPagesTest : public ::testing::Test
{
protected:
    test::TempDir dir;

    // Scans have more pixels than the page has points, as any scan from 72 dpi up.
    QString scanPdf(const QString &name, int pages, quint32 rgb = 0x6080a0)
    {
        std::vector<Image> images;
        for (int i = 0; i < pages; ++i)
            images.push_back(scanPage(rgb, false, 100));
        // The pointers are collected in a second loop, when the vector has stopped growing. Taken
        // during the first loop they could be left dangling by a push_back that moves the images.
        std::vector<const Image *> list;
        for (const Image &image : images)
            list.push_back(&image);
        return dir.write(name, test::scannedPdf(list));
    }
    QString textPdf(const QString &name, const QList<QStringList> &pages)
    {
        return dir.write(name, test::textPdf(pages, false, 14));
    }
    // Returns the target path even if the merge failed; the failure is recorded here and the test
    // goes on.
    QString merged(const QString &name, const QStringList &sources)
    {
        rtl::TStringList list;
        for (const QString &source : sources)
            list.Add(source);
        const QString target = dir.file(name);
        EXPECT_TRUE(TzqImaging::MergePDFs(list, target));
        return target;
    }
    // The two -1 leave the position to the method, and a font size of -1 leaves it the size as
    // well. The colour is the red that redInk looks for, so both must be changed together.
    bool stamp(const QString &file, const QString &text, qint32 angle, qint32 fontSize = -1)
    {
        return TzqImaging::Stamp(file, text, -1, -1, angle, QStringLiteral("Arial"), fontSize, 220, 0, 0,
                                 255);
    }
};

TEST_F(PdfPagesTest, ScansAreImagePdfsUnlessTheirFirstPagesCarryText)
{
    const QString scan = scanPdf(QStringLiteral("scan.pdf"), 3);
    const QString words =
        textPdf(QStringLiteral("words.pdf"), {{QStringLiteral("Ordinary words on a page")}});
    const QString signs = textPdf(QStringLiteral("signs.pdf"), {{QStringLiteral("##--//##--//##")}});
    // The three scan pages come first, so the text stands on page four. The file must still count
    // as a scan, which shows that later pages are not examined.
    const QString fourthHasText = merged(QStringLiteral("four.pdf"), {scan, words});
    // The scan is copied before it is stamped, because the unstamped file is one of the cases
    // below. The stamp gives the copy real text over its picture, as a recognised scan has.
    QFile::copy(scan, dir.file(QStringLiteral("ocr.pdf")));
    const QString ocr = dir.file(QStringLiteral("ocr.pdf"));
    ASSERT_TRUE(stamp(ocr, QStringLiteral("Recognised text layer"), 0, 12));
    // The cases show what check changes: with it, a page holding nothing but signs still counts as
    // a picture, without it any text rules that out. Ordinary words rule it out both ways, and a
    // missing file gives false without an error.
    struct Case
    {
        QString file;
        bool check, expected;
    } cases[] = {{scan, false, true},   {words, false, false},
                 {ocr, false, false},   {fourthHasText, false, true},
                 {signs, true, true},   {words, true, false},
                 {signs, false, false}, {dir.file(QStringLiteral("none.pdf")), false, false}};
    for (const Case &c : cases)
        EXPECT_EQ(TzqImaging::IsImagePDF(c.file, c.check), c.expected)
            << c.file.section(u'/', -1).toStdString() << " check " << c.check;
}

TEST_F(PdfPagesTest, EmptyPagesGoAndSoDoesAnEmptyDocument)
{
    // Two blank pages stand side by side on purpose of the numbering: once page two is deleted,
    // the old page three becomes page two, and a loop that moved on would miss it.
    const QString five =
        textPdf(QStringLiteral("five.pdf"),
                {{QStringLiteral("One")}, {}, {}, {QStringLiteral("Four")}, {QStringLiteral("Five")}});
    ASSERT_TRUE(TzqImaging::DeleteEmptyPDFPages(five));
    EXPECT_EQ(pageTexts(five),
              (QStringList{QStringLiteral("One"), QStringLiteral("Four"), QStringLiteral("Five")}));
    // A scan page without text is not empty.
    const QString full = merged(QStringLiteral("full.pdf"), {five, scanPdf(QStringLiteral("s.pdf"), 1)});
    // With no page to remove, the file must not be saved again, so its bytes are compared.
    const QByteArray before = test::contentOf(full);
    ASSERT_TRUE(TzqImaging::DeleteEmptyPDFPages(full));
    EXPECT_EQ(test::contentOf(full), before);
    // When every page is empty the file itself is deleted and the result is still true. A caller
    // must check that the file exists before using it after a success.
    const QString blank = textPdf(QStringLiteral("blank.pdf"), {{}, {}});
    EXPECT_TRUE(TzqImaging::DeleteEmptyPDFPages(blank));
    EXPECT_FALSE(QFile::exists(blank));
    EXPECT_FALSE(TzqImaging::DeleteEmptyPDFPages(dir.file(QStringLiteral("none.pdf"))));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*~~~*")}).isEmpty());
}

TEST_F(PdfPagesTest, MergeKeepsListOrderAndChecksEverySource)
{
    // This source has two pages, so the order inside a source is checked along with the order of
    // the list.
    const QString a = textPdf(QStringLiteral("a.pdf"), {{QStringLiteral("A1")}, {QStringLiteral("A2")}});
    const QString b = textPdf(QStringLiteral("b.pdf"), {{QStringLiteral("B1")}});
    const QString c = textPdf(QStringLiteral("c.pdf"), {{QStringLiteral("C1")}});
    EXPECT_EQ(pageTexts(merged(QStringLiteral("abc.pdf"), {a, b, c})),
              (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B1"),
                           QStringLiteral("C1")}));
    // A list with one entry gives an exact copy of that file, byte for byte, not a newly written
    // PDF.
    EXPECT_EQ(test::contentOf(merged(QStringLiteral("copy.pdf"), {b})), test::contentOf(b));
    rtl::TStringList one;
    one.Add(b);
    const QString unreachable = dir.file(QStringLiteral("no/such/folder/copy.pdf"));
    EXPECT_FALSE(TzqImaging::MergePDFs(one, unreachable)); // the copy fails: so does the merge
    EXPECT_FALSE(QFile::exists(unreachable));
    rtl::TStringList list;
    // An empty list is refused with false, whereas a listed file that is missing raises an error
    // further down.
    EXPECT_FALSE(TzqImaging::MergePDFs(list, dir.file(QStringLiteral("empty.pdf"))));
    list.Add(a);
    list.Add(dir.file(QStringLiteral("missing.pdf")));
    // The first source is good and only the second is missing. No target may exist afterwards, not
    // even one holding the first source's pages.
    const QString target = dir.file(QStringLiteral("broken.pdf"));
    EXPECT_EQ(raised([&] { TzqImaging::MergePDFs(list, target); }),
              QStringLiteral("file not found exception"));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(PdfPagesTest, PdfStampStartsAtFivePercentAtHalfHeightAndSpansOnePointThreeTimesIt)
{
    const QString pdf = textPdf(QStringLiteral("stamp.pdf"), {{}});
    ASSERT_TRUE(stamp(pdf, QStringLiteral("APPROVED COPY"), 0));
    EXPECT_EQ(pageTexts(pdf), QStringList{QStringLiteral("APPROVED COPY")});
    // At 72 dpi a pixel is a point: the page is 612 x 792.
    const QRect ink = redInk(renderedPage(pdf, 1, 72));
    // 5 percent of 612 points is 30.6. Half the page height is 396, and 1.3 times that is 514.8,
    // so the text ends near 545 and still fits on the page.
    EXPECT_NEAR(ink.left(), 612 * 0.05, 5);
    EXPECT_NEAR(ink.width(), 396 * 1.3, 20);
    EXPECT_LT(ink.top(), 396 - 40);
    // Capital letters have nothing below the baseline, so the lowest ink shows where the baseline
    // lies: at half the height.
    EXPECT_NEAR(ink.bottom(), 396, 6);
    // Turned by 90 degrees the text rises from the same point.
    const QString turned = textPdf(QStringLiteral("turned.pdf"), {{}});
    // The size is fixed at 40, so the narrow box expected below is the height of one line of text
    // and the tall one its length.
    ASSERT_TRUE(stamp(turned, QStringLiteral("APPROVED COPY"), 90, 40));
    const QRect up = redInk(renderedPage(turned, 1, 72));
    EXPECT_LT(up.width(), 60);
    EXPECT_NEAR(up.bottom(), 396, 6);
    EXPECT_GT(up.height(), 200);
    // StampPDF is called directly here because it insists on a PDF. The stamp helper goes through
    // Stamp, which also takes images.
    EXPECT_EQ(raised([&] {
                  TzqImaging::StampPDF(dir.write(QStringLiteral("a.png"), "x"), QStringLiteral("T"), -1, -1,
                                       0, QStringLiteral("Arial"), 10, 0, 0, 0, 255);
              }),
              QStringLiteral("invalid file type (") + dir.file(QStringLiteral("a.png")) + u')');
}

TEST_F(PdfPagesTest, ImageStampRisesByItsAngleAndKeepsBilevelPages)
{
    Image white = Image::filled(1000, 800, 0xffffff);
    white.setResolution(100, 100);
    const QString png = dir.file(QStringLiteral("page.png"));
    ASSERT_EQ(white.saveAsPng(png), 0);
    ASSERT_TRUE(stamp(png, QStringLiteral("APPROVED COPY"), 0));
    Image stamped;
    ASSERT_EQ(stamped.loadFromFile(png), 0);
    const QRect ink = redInk(stamped);
    // On an image the text starts at the left edge. The 5 percent margin used on PDF pages would
    // put it at pixel 50 here.
    EXPECT_LE(ink.left(), 6);
    // Half of the 800 pixels is 400, and the text spans 1.3 times that, 520 pixels. The tolerance
    // covers the difference between the measured text and its ink.
    EXPECT_NEAR(ink.width(), 400 * 1.3, 25);
    EXPECT_NEAR(ink.bottom(), 400, 8);
    // 45 degrees: the end of the text lies far above its start.
    ASSERT_EQ(white.saveAsPng(png), 0);
    // The white page was saved again first, so the level stamp from above is gone and only the
    // rising text is measured.
    ASSERT_TRUE(stamp(png, QStringLiteral("APPROVED COPY"), 45, 30));
    ASSERT_EQ(stamped.loadFromFile(png), 0);
    const QRect rising = redInk(stamped);
    EXPECT_LT(rising.top(), 400 - 150);
    EXPECT_NEAR(rising.bottom(), 400, 10);
    // Every page of a bi-level TIFF is stamped and stays bi-level.
    imagingkit::TiffWriter tiff;
    const QString tif = dir.file(QStringLiteral("scan.tif"));
    ASSERT_EQ(tiff.open(tif), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(tiff.addPage(scanPage(0xffffff, true, 100), 4, 75), 0);
    ASSERT_EQ(tiff.close(), 0);
    // The colour is black, since a one-bit page cannot hold the red used elsewhere in these tests.
    ASSERT_TRUE(TzqImaging::StampImage(tif, QStringLiteral("COPY"), 100, 1440, 0, QStringLiteral("Arial"), 40,
                                       0, 0, 0, 255));
    std::vector<Image> pages;
    ASSERT_EQ(imagingkit::loadTiffPages(tif, pages), 0);
    ASSERT_EQ(pages.size(), 2u);
    for (const Image &page : pages) {
        EXPECT_EQ(page.bitDepth(), 1);
        // The middle of the page, pixel 425, 550, must still be white. Together with the check
        // below it shows that the way back to one bit did not swap black and white.
        EXPECT_EQ(pixelAt(page, 850 / 2, 1100 / 2), 0xffffffu);
        EXPECT_FALSE(page.isNegative());
    }
    // Stamp answers an unsupported type with false, without the error that StampPDF raises.
    EXPECT_FALSE(stamp(dir.write(QStringLiteral("a.zip"), "PK"), QStringLiteral("T"), 0));
    EXPECT_FALSE(TzqImaging::StampImage(dir.file(QStringLiteral("none.png")), QStringLiteral("T"), -1, -1, 0,
                                        QStringLiteral("Arial"), 10, 0, 0, 0, 255));
}

TEST_F(PdfPagesTest, BackgroundLiesUnderEveryPage)
{
    // The form has the shape of a letter page but only 85 x 110 pixels, so it has to be enlarged
    // to fill the page.
    Image form = Image::filled(85, 110, 0xc0e0ff);
    const QString formFile = dir.file(QStringLiteral("form.png"));
    ASSERT_EQ(form.saveAsPng(formFile), 0);
    // The form can be given as a file or as bytes; for the bytes the file name is left empty. Both
    // ways must give the same result, so the PDF is written anew for each.
    for (const bool fromBytes : {false, true}) {
        const QString pdf = textPdf(QStringLiteral("letter.pdf"), {{QStringLiteral("Front text")}, {}});
        ASSERT_TRUE(TzqImaging::AddPDFBackground(pdf, fromBytes ? QString() : formFile,
                                                 fromBytes ? test::contentOf(formFile) : QByteArray()));
        // The text of page one must survive, and the blank page must not gain any from the form.
        EXPECT_EQ(pageTexts(pdf), (QStringList{QStringLiteral("Front text"), QString()}));
        {
            imagingkit::PdfDocument written;
            ASSERT_EQ(written.loadFromFile(pdf, false), 0);
            EXPECT_EQ(written.pdfaConformance(), imagingkit::PdfConformance::A1a);
        }
        for (int page = 1; page <= 2; ++page) {
            // At 36 dpi pixel 3 lies about 6 points from each edge, so the form has to reach into
            // the corner. The tolerance of 8 allows for colour shifts from storing and rendering.
            const quint32 corner = pixelAt(renderedPage(pdf, page, 36), 3, 3);
            EXPECT_NEAR(int(corner >> 16), 0xc0, 8) << page;
            EXPECT_NEAR(int(corner & 0xff), 0xff, 8) << page;
        }
    }
    const QString png = dir.file(QStringLiteral("form.png"));
    EXPECT_EQ(raised([&] { TzqImaging::AddPDFBackground(png, formFile, {}); }),
              QStringLiteral("invalid source file type (") + png + u')');
}

TEST_F(PdfPagesTest, ExtractedImagesAreNamedByPageAndNumberAndListedOnlyWhenWritten)
{
    QStringList sources;
    for (int page = 1; page <= 12; ++page) {
        // Page 10 alone is reduced to one bit, and so it comes out as a .tif while the others
        // become .jpg. The image lives for one pass of the loop, which is enough because its PDF
        // is written in the next statement.
        const Image image = scanPage(0x6080a0, page == 10);
        sources << dir.write(QStringLiteral("p%1.pdf").arg(page), test::scannedPdf({&image}));
    }
    const QString doc = merged(QStringLiteral("base.pdf"), sources);
    rtl::TStringList files;
    // The old entry must be gone afterwards: the count below is 12, not 13.
    files.Add(QStringLiteral("stale"));
    // The last part of the target path does not appear in the file names. They take "base" from
    // the source PDF, then the page and the number of the image on it.
    ASSERT_TRUE(TzqImaging::ExtractPDFImages(doc, dir.file(QStringLiteral("out/ignored")), &files));
    ASSERT_EQ(files.Count(), 12);
    // Page numbers are padded to two digits in this document of 12 pages, so sorting by name gives
    // the page order: 03 comes before 10.
    EXPECT_EQ(test::fileNamesOf(files).at(2), QStringLiteral("base_03_1.jpg"));
    EXPECT_EQ(test::fileNamesOf(files).at(9), QStringLiteral("base_10_1.tif"));
    for (qint32 i = 0; i < files.Count(); ++i)
        EXPECT_TRUE(QFile::exists(files.Strings(i)));
    TzqTIFFInfo info;
    // Entry 9 is page 10, the one-bit page, as the list starts at 0.
    ASSERT_TRUE(TzqTIFF::ReadTIFFInfo(files.Strings(9), info));
    EXPECT_EQ(info.CompType, 4);
    const QString png = dir.write(QStringLiteral("x.png"), "x");
    EXPECT_EQ(raised([&] { TzqImaging::ExtractPDFImages(png, dir.file(QStringLiteral("out/")), &files); }),
              QStringLiteral("invalid file type (") + png + u')');
}

TEST_F(PdfPagesTest, ImageOnlyRenderingDropsTextAndStopsAtThePageLimit)
{
    const QString doc = merged(QStringLiteral("mixed.pdf"),
                               {scanPdf(QStringLiteral("s.pdf"), 1, 0x204060),
                                textPdf(QStringLiteral("t.pdf"), {{QStringLiteral("Only text")}}),
                                scanPdf(QStringLiteral("u.pdf"), 1)});
    const QString target = dir.file(QStringLiteral("images.tif"));
    qint32 count = -1;
    ASSERT_TRUE(TzqImaging::RenderPDFImageOnly(doc, target, count, 2, 50));
    // Two pages are written but the count is 1: the text page adds nothing to it, so it must not
    // be used as the number of pages in the TIFF.
    EXPECT_EQ(count, 1);
    std::vector<Image> pages;
    ASSERT_EQ(imagingkit::loadTiffPages(target, pages), 0);
    ASSERT_EQ(pages.size(), 2u);
    // 612 points at 50 dpi are 425 pixels and 792 points are 550. Pages take the size of the PDF
    // page, not that of the image, which is 850 pixels wide.
    EXPECT_EQ(pages[0].width(), TzqImaging::PointsToPixel(50, 612));
    EXPECT_EQ(pages[0].height(), TzqImaging::PointsToPixel(50, 792));
    const quint32 scanned = pixelAt(pages[0], 200, 200);
    EXPECT_NEAR(int(scanned >> 16), 0x20, 6);
    EXPECT_NEAR(int(scanned & 0xff), 0x60, 6);
    // The page that held only text is still written, but as white paper. It keeps its place, so
    // the second TIFF page matches the second PDF page.
    EXPECT_EQ(pixelAt(pages[1], 150, 60), 0xffffffu);
    EXPECT_EQ(pixelAt(pages[1], 100, 200), 0xffffffu);
    // The count still holds 1 from the first call. It has to be set to 0 even when the file is
    // missing and the result is false.
    EXPECT_FALSE(TzqImaging::RenderPDFImageOnly(dir.file(QStringLiteral("none.pdf")), target, count, 0, 50));
    EXPECT_EQ(count, 0);
}

// A turned page comes out as a viewer shows it: its mark where the rendered page has it.
TEST_F(PdfPagesTest, ImageOnlyRenderingTurnsPagesAsTheyAreShown)
{
    QImage marked(170, 220, QImage::Format_RGB32); // 8.5 x 11 inches at 20 dpi
    marked.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is read. The mark is off centre and not square, so each turn puts it in a
    // different place or shape.
    QPainter(&marked).fillRect(10, 10, 40, 20, Qt::red); // top left, wider than high
    Image scan = Image::fromQImage(marked, false);
    scan.setResolution(20, 20);
    const QString upright = dir.write(QStringLiteral("upright.pdf"), test::scannedPdf({&scan}));
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const QString turned = dir.file(QStringLiteral("turned%1.pdf").arg(rotation));
        {
            // The block closes the document once the turned copy is saved, so the copy is read
            // below from a finished file.
            PdfDocument pdf;
            ASSERT_EQ(pdf.loadFromFile(upright, false), 0);
            ASSERT_EQ(pdf.setPageRotation(1, rotation), 0);
            ASSERT_EQ(pdf.saveToFile(turned), 0);
        }
        const QString target = dir.file(QStringLiteral("turned%1.tif").arg(rotation));
        qint32 count = 0;
        // A page limit of 0 does not mean no pages: the single page is still written.
        ASSERT_TRUE(TzqImaging::RenderPDFImageOnly(turned, target, count, 0, 50));
        std::vector<Image> pages;
        ASSERT_EQ(imagingkit::loadTiffPages(target, pages), 0);
        ASSERT_EQ(pages.size(), 1u);
        // For a turn of 90 the page is 550 x 425 pixels, and the mark moves from the top left to
        // the top right, about x 475 to 525 and y 25 to 125, now higher than wide.
        const Image shown = renderedPage(turned, 1, 50);
        ASSERT_EQ(pages[0].width(), shown.width());
        ASSERT_EQ(pages[0].height(), shown.height());
        const QRect expected = redInk(shown), written = redInk(pages[0]);
        // Without this check two pages with no mark at all would pass, because their empty boxes
        // have the same centre.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_LE((written.center() - expected.center()).manhattanLength(), 6)
            << "written at " << written.x() << "," << written.y() << ", shown at " << expected.x() << ","
            << expected.y();
        EXPECT_NEAR(written.width(), expected.width(), 4);
    }
}

// ---- Printing through a private CUPS scheduler ----

TEST_F(PdfPagesTest, PrintingSendsEveryPageToTheNamedPrinter)
{
    // The server is shared, so it is checked before use; its own error text explains why printing
    // cannot be tested.
    test::PrintServer *server = test::PrintServer::instance();
    ZQ_REQUIRE_PEER(server->available(), server->error().toStdString());
    const QString pdf =
        textPdf(QStringLiteral("print.pdf"), {{QStringLiteral("First")}, {QStringLiteral("Second")}});
    ASSERT_TRUE(TzqImaging::PrintPDF(pdf, server->queue(), false));
    EXPECT_EQ(server->printedPages(2), 2);
    // An unknown printer and a missing file both give false. Only a file of the wrong type, below,
    // raises an error.
    EXPECT_FALSE(TzqImaging::PrintPDF(pdf, QStringLiteral("NoSuchPrinter"), false));
    EXPECT_FALSE(TzqImaging::PrintPDF(dir.file(QStringLiteral("none.pdf")), server->queue(), false));
    const QString png = dir.write(QStringLiteral("x.png"), "x");
    EXPECT_EQ(raised([&] { TzqImaging::PrintPDF(png, server->queue(), false); }),
              QStringLiteral("invalid source file type (") + png + u')');
}

} // namespace
} // namespace zq
