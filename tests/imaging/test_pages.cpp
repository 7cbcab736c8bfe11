// Page counts, resolutions, full text, density and orientation of page files.
#include "imaging/zqImaging.h"

#include "ImagingFixtures.h"
#include "platform/imagingkit/KitOcr.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace zq {
namespace {

using imagingkit::Image;

using test::raised;

// A page of print, and the same page turned clockwise, written in the format asked.
class PagesTest : public ::testing::Test
{
protected:
    // One page at 150 dpi is built for the whole suite. Tests clone it before they turn or convert
    // it, because a change made to this copy would carry over into every test that runs later.
    static void SetUpTestSuite() { page = new Image(test::textPageImage(test::sampleLines(), 150)); }
    static void TearDownTestSuite()
    {
        delete page;
        page = nullptr;
    }

    // The ending of the name picks the format. With any other ending status stays -1 and the
    // expectation fails, so a mistyped name is reported here. The checks are EXPECT because
    // gtest's ASSERT cannot be used in a function that returns a value.
    QString writePage(const QString &name, int turn = 0)
    {
        Image image = page->clone();
        if (turn) {
            EXPECT_EQ(image.rotateClockwise(turn), 0);
        }
        const QString path = dir.file(name);
        int status = -1;
        if (name.endsWith(u".jpg"))
            status = image.saveAsJpeg(path, 90);
        else if (name.endsWith(u".png"))
            status = image.saveAsPng(path);
        else if (name.endsWith(u".tif"))
            status = image.saveAsTiff(path, imagingkit::TiffCompression::Lzw);
        EXPECT_EQ(status, 0) << name.toStdString();
        return path;
    }

    // Each entry of turns becomes one page, turned clockwise by that many degrees: {0, 180, 0}
    // gives three pages with the middle one upside down, and an empty list would add no page.
    QString writeTiff(const QString &name, const QList<int> &turns)
    {
        imagingkit::TiffWriter writer;
        const QString path = dir.file(name);
        EXPECT_EQ(writer.open(path), 0);
        for (int turn : turns) {
            Image image = page->clone();
            if (turn) {
                EXPECT_EQ(image.rotateClockwise(turn), 0);
            }
            // CCITT G4 codes only black and white pixels, so every page is brought down to one bit
            // before it is added.
            EXPECT_EQ(image.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
            EXPECT_EQ(writer.addPage(image, imagingkit::TiffCompression::CcittG4, 75), 0);
        }
        // The writer is closed before the path is handed out, since callers open the file straight
        // away and need it complete.
        EXPECT_EQ(writer.close(), 0);
        return path;
    }

    // Names holding "~~~" in the test's folder count as working files left behind. Tests expect
    // this list to be empty after an operation, whether it replaced the file or left it alone.
    QStringList leftovers() const
    {
        QStringList names = test::entriesOf(dir.path()).filter(QStringLiteral("~~~"));
        return names;
    }

    // Owned by the suite: set before the first test, deleted and nulled after the last. The folder
    // below is a plain member, so each test gets its own and file names may repeat between tests.
    static Image *page;
    test::TempDir dir;
};

Image *PagesTest::page = nullptr;

TEST_F(PagesTest, CountsPagesByKind)
{
    const QString missing = dir.file(QStringLiteral("missing.pdf"));
    EXPECT_EQ(raised([&] { TzqImaging::GetPageCount(missing); }),
              QStringLiteral("file ") + missing + QStringLiteral(" not found"));
    // Other kinds of file count as one page. The .docx holds just the two bytes "PK", so the
    // answer cannot come from pages inside it.
    EXPECT_EQ(TzqImaging::GetPageCount(dir.write(QStringLiteral("a.txt"), "text")), 1);
    EXPECT_EQ(TzqImaging::GetPageCount(dir.write(QStringLiteral("a.docx"), "PK")), 1);
    const QString tiff = writeTiff(QStringLiteral("three.tif"), {0, 0, 0});
    EXPECT_EQ(TzqImaging::GetPageCount(tiff), 3);
    EXPECT_TRUE(TzqImaging::IsMultiPageTIFF(tiff));
    EXPECT_FALSE(TzqImaging::IsMultiPageTIFF(writePage(QStringLiteral("one.tif"))));
    const QString corrupt = dir.write(QStringLiteral("corrupt.tif"), "not a tiff");
    // The two methods treat the same broken file differently: counting its pages raises an error
    // that names the file, while the multi-page question is simply answered with false.
    EXPECT_EQ(raised([&] { TzqImaging::GetPageCount(corrupt); }),
              QStringLiteral("cannot get tiff image information from ") + corrupt);
    EXPECT_FALSE(TzqImaging::IsMultiPageTIFF(corrupt));
    // Each inner list holds the lines of one page. Four empty lists make four blank pages, so the
    // count must not depend on a page having text.
    EXPECT_EQ(
        TzqImaging::GetPageCount(dir.write(QStringLiteral("four.pdf"), test::textPdf({{}, {}, {}, {}}))), 4);
    EXPECT_EQ(raised([&] { TzqImaging::GetPageCount(dir.write(QStringLiteral("bad.pdf"), "junk")); }),
              u"pdf cannot open file exception");
}

TEST_F(PagesTest, ReadsResolutionAndSizeOfImagesOnly)
{
    Image image = page->clone();
    // The vertical resolution is given a fraction but is read back into a whole number. It has to
    // come back as 300; cutting off the fraction would give 299.
    image.setResolution(300, 299.6);
    const QString tiff = dir.file(QStringLiteral("res.tif"));
    ASSERT_EQ(image.saveAsTiff(tiff, imagingkit::TiffCompression::Lzw), 0);
    qint32 x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(TzqImaging::GetResolution2(tiff, x, y, w, h));
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
    EXPECT_EQ(w, page->width());
    EXPECT_EQ(h, page->height());
    // PNG stores its density in whole pixels per metre. 150 dpi is 5905.5 of them, so the stored
    // value is never exactly 150 dpi and has to be rounded when it is turned back.
    EXPECT_TRUE(TzqImaging::GetResolution(writePage(QStringLiteral("p.png")), x, y));
    EXPECT_EQ(x, 150);

    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{}}));
    // The PDF does exist, so this error is about its type. The missing PNG below has a supported
    // type and gets the other message.
    EXPECT_EQ(raised([&] { TzqImaging::GetResolution(pdf, x, y); }), u"unsupported file type (.pdf)");
    const QString missing = dir.file(QStringLiteral("missing.png"));
    EXPECT_EQ(raised([&] { TzqImaging::GetResolution(missing, x, y); }),
              QStringLiteral("file ") + missing + QStringLiteral(" not found"));
}

TEST_F(PagesTest, FullTextOfTextPdfsSplitsIntoWords)
{
    const QString pdf =
        dir.write(QStringLiteral("total.pdf"),
                  test::textPdf({{QStringLiteral("Total  12,50 EUR"), QStringLiteral("Date")}}));
    rtl::TStringList words;
    // An entry put in beforehand shows that the words are added to the list and do not replace it.
    // The two spaces after "Total" must act as one break, without an empty entry between the
    // words.
    words.Add(QStringLiteral("kept"));
    ASSERT_TRUE(TzqImaging::GetFullText(pdf, words));
    EXPECT_EQ(words.Text(), QStringLiteral("kept\r\nTotal\r\n12,50\r\nEUR\r\nDate\r\n"));

    // The string overload also appends, but keeps the lines of the page: "Date" follows a line
    // break, where the list overload above gives one entry to each word.
    QString text = QStringLiteral("before ");
    ASSERT_TRUE(TzqImaging::GetFullText(pdf, text));
    EXPECT_TRUE(text.startsWith(u"before Total"));
    EXPECT_TRUE(text.contains(u"\r\nDate"));
}

TEST_F(PagesTest, FullTextReadsImagesAndScansByOcr)
{
    QString text;
    ASSERT_TRUE(TzqImaging::GetFullText(writePage(QStringLiteral("page.png")), text));
    EXPECT_TRUE(text.contains(u"supplier")) << text.toStdString();

    text.clear();
    // The same page is stored twice, so a word that stands once on it must be found twice. A count
    // of 1 would mean that only one page of the TIFF was read.
    ASSERT_TRUE(TzqImaging::GetFullText(writeTiff(QStringLiteral("pages.tif"), {0, 0}), text));
    EXPECT_EQ(text.count(u"warehouse"), 2) << text.toStdString();

    text.clear();
    // This PDF is made from the page's picture alone, so the word can only be found by recognising
    // the image.
    const QString pdf = dir.write(QStringLiteral("scan.pdf"), test::scannedPdf({page}));
    ASSERT_TRUE(TzqImaging::GetFullText(pdf, text));
    EXPECT_TRUE(text.contains(u"accounting")) << text.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PagesTest, FullTextOfOtherKinds)
{
    rtl::TStringList words;
    // An unsupported kind returns false, while the unreadable office document below returns true
    // with no words. A caller therefore cannot take true as proof that text was found; it has to
    // look at the list.
    EXPECT_FALSE(TzqImaging::GetFullText(dir.write(QStringLiteral("a.zip"), "PK"), words));
    // An office document the converter cannot read adds nothing.
    EXPECT_TRUE(
        TzqImaging::GetFullText(dir.write(QStringLiteral("a.docx"), "PK\x03\x04 not a document"), words));
    EXPECT_EQ(words.Count(), 0);
}

TEST_F(PagesTest, DensityOfAreasInTwips)
{
    Image image = page->clone();
    // A twip is 1/1440 inch, so at the page's 150 dpi this area is 150 pixels wide and 15 high.
    const TRect white{0, 0, 1440, 144}; // the top margin: an inch wide, a tenth high
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(image, white), 0.0);
    Image black = page->clone();
    // The same area is measured again on a one-bit copy, because the result must not depend on how
    // many bits a pixel has.
    ASSERT_EQ(black.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(black, white), 0.0);
    // From one to eight inches across and the top four inches down: pixels 150 to 1200 by 0 to
    // 600. The share of ink depends on how the letters are drawn, so only wide bounds are set.
    const double print = TzqImaging::GetRadiographicDensity(image, TRect{1440, 0, 8 * 1440, 4 * 1440});
    EXPECT_GT(print, 0.5);
    EXPECT_LT(print, 50.0);
    // An area reaching past the image counts only what lies on it.
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(image, TRect{-1440, -1440, 1440, 144}), 0.0);
    // Four areas without a usable pixel: no width, no height, left and right swapped, and one that
    // starts 100 inches to the right on a page 8.5 inches wide. Each must raise the error, not
    // return a density of 0, which would look like white paper.
    for (const TRect &empty : {TRect{100, 100, 100, 500}, TRect{100, 500, 900, 500},
                               TRect{500, 100, 100, 500}, TRect{100 * 1440, 0, 101 * 1440, 1440}})
        EXPECT_EQ(raised([&] { TzqImaging::GetRadiographicDensity(image, empty); }), u"no valid zone");
}

TEST_F(PagesTest, DensityOfAllBlackIsOneHundred)
{
    // Every pixel is black, so the area of one by half an inch gives 100 whichever pixels it
    // covers. This fixes the scale as a percentage, not a fraction of 1.
    QImage black(200, 100, QImage::Format_RGB32);
    black.fill(Qt::black);
    const Image image = Image::fromQImage(black, false);
    EXPECT_DOUBLE_EQ(TzqImaging::GetRadiographicDensity(image, TRect{0, 0, 1440, 720}), 100.0);
}

TEST_F(PagesTest, FindsTheOrientationOfAPage)
{
    // A missing file gives 0 without an error, the same answer as an upright page. Callers that
    // need to tell the two apart must check for the file themselves.
    EXPECT_EQ(TzqImaging::GetImageOrientation(dir.file(QStringLiteral("missing.png"))), 0);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("up.png"))), 0);
    // The result is the clockwise turn the page already has, not the one that would correct it: a
    // page turned by 90 gives 90 and needs another 270 to stand upright.
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("right.png"), 90)), 90);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("down.png"), 180)), 180);
    EXPECT_EQ(TzqImaging::GetImageOrientation(writePage(QStringLiteral("left.png"), 270)), 270);
}

TEST_F(PagesTest, AutoRotateRewritesOnlyTurnedImages)
{
    const QString upright = writePage(QStringLiteral("up.jpg"));
    // The bytes are compared, not the picture, because saving a JPEG again loses quality even when
    // nothing was turned. An upright file must be left exactly as it was.
    const QByteArray before = test::contentOf(upright);
    EXPECT_TRUE(TzqImaging::AutoRotate(upright, true, true));
    EXPECT_EQ(test::contentOf(upright), before);

    for (const char16_t *name : {u"side.jpg", u"side.png"}) {
        const QString file = writePage(QString::fromUtf16(name), 90);
        EXPECT_TRUE(TzqImaging::AutoRotateImage(file, false)) << QString::fromUtf16(name).toStdString();
        Image turned;
        ASSERT_EQ(turned.loadFromFile(file), 0);
        // Turned by 90 degrees the page is 1650 pixels wide instead of 1275. The width shows that
        // the stored pixels were turned back, and the orientation below that they were not turned
        // the wrong way round.
        EXPECT_EQ(turned.width(), page->width());
        EXPECT_EQ(TzqImaging::GetImageOrientation(file), 0);
    }
    EXPECT_FALSE(TzqImaging::AutoRotate(dir.file(QStringLiteral("missing.jpg")), true, false));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(PagesTest, AutoRotateTurnsEachTiffPage)
{
    // Only the middle page is upside down, so pages of one file have to be judged one by one; a
    // single turn for the whole file would leave page two wrong or spoil the others.
    const QString tiff = writeTiff(QStringLiteral("mixed.tif"), {0, 180, 0});
    ASSERT_TRUE(TzqImaging::AutoRotateImage(tiff, false));
    std::vector<Image> pages;
    ASSERT_EQ(imagingkit::loadTiffPages(tiff, pages), 0);
    ASSERT_EQ(pages.size(), 3u);
    imagingkit::OcrEngine ocr;
    // The start value -1 is no valid orientation, so the 0 expected below cannot come from a
    // variable that was never filled.
    int orientation = -1;
    ASSERT_EQ(ocr.orientation(pages[1], orientation), 0);
    EXPECT_EQ(orientation, 0);
    // The rewritten page must still have one bit per pixel, as it had before it was turned.
    EXPECT_EQ(pages[1].bitDepth(), 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PagesTest, AutoRotatePdfTurnsTextPagesByTheirRotation)
{
    const QString down = dir.write(QStringLiteral("down.pdf"), test::textPdf({test::sampleLines()}, true));
    ASSERT_TRUE(TzqImaging::AutoRotatePDF(down, false, false));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(down, false), 0);
    // The page now carries a rotation of 180, and with that the text is judged to stand at 0.
    EXPECT_EQ(pdf.pageRotation(1), 180);
    int textRotation = -1;
    ASSERT_EQ(pdf.guessPageTextRotation(1, textRotation), 0);
    EXPECT_EQ(textRotation, 0);
    pdf.close();

    const QString up = dir.write(QStringLiteral("up.pdf"), test::textPdf({test::sampleLines()}));
    const QByteArray before = test::contentOf(up);
    EXPECT_TRUE(TzqImaging::AutoRotatePDF(up, true, false));
    EXPECT_EQ(test::contentOf(up), before);
    // A file of another type gives false here. MergePDFs, StampPDF and PrintPDF in the same class
    // raise errors for unusable sources, so callers cannot handle all of them alike.
    EXPECT_FALSE(TzqImaging::AutoRotatePDF(dir.write(QStringLiteral("a.tif"), "x"), true, false));
    EXPECT_TRUE(leftovers().isEmpty());
}

// A text page shown turned a quarter either way is set upright by its page rotation: the page
// as shown afterwards reads upright to OCR.
TEST_F(PagesTest, AutoRotatePdfSetsSidewaysTextPagesUpright)
{
    for (const int turned : {90, 270}) {
        SCOPED_TRACE(turned);
        const QString upright = dir.write(QStringLiteral("upright%1.pdf").arg(turned),
                                          test::textPdf({test::sampleLines()}, false, 20));
        const QString file = dir.file(QStringLiteral("side%1.pdf").arg(turned));
        {
            // The inner block ends this document before AutoRotatePDF rewrites the file, so
            // nothing opened here still holds it. The turned page is saved under a second name,
            // not over the file it was loaded from.
            imagingkit::PdfDocument pdf;
            ASSERT_EQ(pdf.loadFromFile(upright, false), 0);
            ASSERT_EQ(pdf.setPageRotation(1, turned), 0);
            ASSERT_EQ(pdf.saveToFile(file), 0);
        }
        ASSERT_TRUE(TzqImaging::AutoRotatePDF(file, false, false));
        imagingkit::PdfDocument pdf;
        ASSERT_EQ(pdf.loadFromFile(file, false), 0);
        // The missing turn is added to the rotation the page already has: 90 + 270 and 270 + 90
        // both make 360, which is stored as 0.
        EXPECT_EQ(pdf.pageRotation(1), 0);
        Image shown;
        ASSERT_EQ(pdf.renderPage(1, 150, false, shown), 0);
        imagingkit::OcrEngine ocr;
        int orientation = -1;
        ASSERT_EQ(ocr.orientation(shown, orientation), 0);
        EXPECT_EQ(orientation, 0);
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PagesTest, AutoRotatePdfRebuildsScansFromTheirImages)
{
    Image down = page->clone();
    down.setResolution(150, 150);
    ASSERT_EQ(down.rotateClockwise(180), 0);
    // Page one is upright and page two upside down. Both images have the same resolution, so the
    // value checked at the end applies to either.
    const QString scan = dir.write(QStringLiteral("scan.pdf"), test::scannedPdf({page, &down}));
    ASSERT_TRUE(TzqImaging::AutoRotatePDF(scan, true, false));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(scan, false), 0);
    ASSERT_EQ(pdf.pageCount(), 2);
    imagingkit::Image second;
    // The image taken from page two is examined, not the page as rendered, so the picture itself
    // has to stand upright.
    ASSERT_EQ(pdf.extractPageImage(2, 1, second), 0);
    int orientation = -1;
    ASSERT_EQ(imagingkit::OcrEngine().orientation(second, orientation), 0);
    EXPECT_EQ(orientation, 0);
    imagingkit::PdfImageInfo info;
    ASSERT_EQ(pdf.pageImageInfo(2, 1, info), 0);
    // The rebuilt page keeps its full resolution. One bit deeper images next to each other change
    // this, as the image PDF test below shows, where the background comes back at half.
    EXPECT_NEAR(info.xres, 150, 1);
    EXPECT_TRUE(leftovers().isEmpty());
}

// One image of a hand-made PDF page: its dictionary entries and data, drawn at x, y (points
// from the bottom left) in a w x h box.
struct PlacedImage
{
    // Only the entries that describe the pixels, such as size, colour space and filter. imagePdf
    // adds the type, subtype and length.
    QByteArray dict;
    // Written as it is, so it must already be encoded in the way the filter entry says, or be raw
    // pixels when there is none.
    QByteArray data;
    double x, y, w, h;
};

// A PDF of letter pages, each drawing its images, with XMP metadata when given: pages of several
// images as scanners and other writers make them, which the kit's own writer does not.
QByteArray imagePdf(const QList<QList<PlacedImage>> &pages, const QByteArray &xmp)
{
    // The length is taken from the data alone. The line break before "endstream" is not part of
    // the stream and must not be counted.
    const auto stream = [](const QByteArray &dict, const QByteArray &data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    // Object n is kept at index n - 1. The first two places are reserved because pages refer to
    // their parent as object 2 before the page tree can be written.
    QList<QByteArray> objects(2); // the catalog and the page tree, made last
    QByteArray kids;
    for (const QList<PlacedImage> &images : pages) {
        // Two places are reserved for the page and its content before its images are appended. For
        // the first page the index is 2, so the page is object 3, its content object 4 and its
        // images start at 5. Indexes are kept, not references, because append may move the list.
        const qsizetype page = objects.size();
        objects.resize(page + 2);
        QByteArray resources, content;
        for (qsizetype i = 0; i < images.size(); ++i) {
            const PlacedImage &im = images.at(i);
            objects.append(stream("/Type /XObject /Subtype /Image " + im.dict, im.data));
            const QByteArray name = "/Im" + QByteArray::number(i);
            // The image was appended just above, so the size of the list is now its object number.
            resources += name + ' ' + QByteArray::number(objects.size()) + " 0 R ";
            // PDF draws an image in a square of one unit, which cm stretches to w x h and moves to
            // x, y. The q and Q around it keep one image's matrix from acting on the next. Later
            // images lie on top of earlier ones.
            content += "q " + QByteArray::number(im.w) + " 0 0 " + QByteArray::number(im.h) + ' ' +
                       QByteArray::number(im.x) + ' ' + QByteArray::number(im.y) + " cm " + name + " Do Q\n";
        }
        objects[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " +
                        resources + ">> >> /Contents " + QByteArray::number(page + 2) + " 0 R >>";
        objects[page + 1] = stream(QByteArray(), content);
        kids += QByteArray::number(page + 1) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R";
    if (!xmp.isEmpty()) {
        // The metadata goes to the end, so the object numbers already written into the pages stay
        // valid. The catalog is left open until now to take the reference.
        objects.append(stream("/Type /Metadata /Subtype /XML", xmp));
        objects[0] += " /Metadata " + QByteArray::number(objects.size()) + " 0 R";
    }
    objects[0] += " >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is noted before the object is written, because the cross-reference table has
        // to point at the first byte of "n 0 obj".
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table has one entry more than there are objects, for the free object 0. Every entry is
    // exactly 20 bytes, including the space before the line break, because readers find an entry
    // by multiplying its number by 20.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Every PDF the image-PDF test takes for a scan is rebuilt, also one with several images on a
// page. From the first page whose images differ in depth on, pages keep their print apart from
// their background, which is stored at half the resolution; the document keeps its PDF/A level.
TEST_F(PagesTest, AutoRotatePdfRebuildsEveryImagePdf)
{
    // A JPEG file can be put into a PDF unchanged under DCTDecode. All calls share one file name,
    // which works because the bytes are read back before the next call overwrites it. The box is
    // the whole letter page in points.
    const auto jpeg = [this](const Image &image) {
        const QString path = dir.file(QStringLiteral("page.jpg"));
        EXPECT_EQ(image.saveAsJpeg(path, 90), 0);
        return PlacedImage{"/Width " + QByteArray::number(image.width()) + " /Height " +
                               QByteArray::number(image.height()) +
                               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                           test::contentOf(path),
                           0,
                           0,
                           612,
                           792};
    };
    Image down = page->clone();
    ASSERT_EQ(down.rotateClockwise(180), 0);
    // The half width checked at the end rests on this number, so a different page size stops the
    // test here.
    ASSERT_EQ(page->width(), 1275); // letter size at 150 dpi
    // A one-bit row of 80 pixels takes 10 bytes, so 80 rows need 800. All bits set is white in
    // DeviceGray. The square lies near the top left of page one, over a JPEG of 8 bits per
    // channel, and so gives that page two images of different depth.
    const PlacedImage mark{"/Width 80 /Height 80 /ColorSpace /DeviceGray /BitsPerComponent 1",
                           QByteArray(80 * 10, '\xff'),
                           20,
                           730,
                           40,
                           40};
    const QByteArray xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"2\" "
        "pdfaid:conformance=\"B\"/></rdf:RDF></x:xmpmeta>";
    const QString scan =
        dir.write(QStringLiteral("scan.pdf"), imagePdf({{jpeg(down), mark}, {jpeg(*page)}}, xmp));
    ASSERT_TRUE(TzqImaging::IsImagePDF(scan, false));

    ASSERT_TRUE(TzqImaging::AutoRotatePDF(scan, true, false));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(scan, false), 0);
    ASSERT_EQ(pdf.pageCount(), 2);
    EXPECT_EQ(pdf.pdfaConformance(), imagingkit::PdfConformance::A2b);
    Image first;
    // The page is rendered before it is read, because its print and its background are now stored
    // apart and only together show the whole page.
    ASSERT_EQ(pdf.renderPage(1, 150, false, first), 0);
    int orientation = -1;
    ASSERT_EQ(imagingkit::OcrEngine().orientation(first, orientation), 0);
    EXPECT_EQ(orientation, 0);
    for (int p = 1; p <= 2; ++p) {
        imagingkit::PdfImageInfo background;
        ASSERT_EQ(pdf.pageImageInfo(p, 1, background), 0);
        // Half of 1275 is 637.5, so one pixel either way allows for rounding up or down. Page two
        // held a single image, but it follows a page with mixed depths and is split in the same
        // way.
        EXPECT_NEAR(background.width, 1275 / 2, 1) << "page " << p;
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
} // namespace zq
