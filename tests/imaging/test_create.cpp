// Creating PDFs and TIFFs from page files and splitting TIFFs, read back through poppler,
// libtiff (the kit's reader) and the file bytes.
#include "imaging/zqImaging.h"
#include "imaging/zqTIFF.h"

#include "ImagingFixtures.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <memory>

namespace zq {
namespace {

using imagingkit::Image;
using test::fileNamesOf;
using test::leftovers;
using test::raised;

// A list of file names for one call: *listOf({...}).
std::unique_ptr<rtl::TStringList> listOf(const QStringList &names)
{
    // The temporary owner lives until the end of the full expression, so *listOf({...}) stays
    // valid for the whole call it is passed to and is freed right after it. A reference to the
    // list must not be kept beyond that statement.
    auto list = std::make_unique<rtl::TStringList>();
    for (const QString &name : names)
        list->Add(name);
    return list;
}

// Returns null when the file cannot be loaded. A function that returns a value cannot use
// ASSERT_TRUE, so the failure is only recorded here and the caller has to assert on the result
// before it uses it.
std::unique_ptr<Poppler::Document> openPdf(const QString &path)
{
    auto doc = Poppler::Document::load(path);
    EXPECT_TRUE(doc) << path.toStdString();
    return doc;
}

// What the TIFF directory says about one page. The compression is the number of the TIFF tag, so 4
// is CCITT Group 4 and 5 is LZW in the expectations below.
struct TiffPageFacts
{
    bool bilevel = false;
    int compression = 0;
};

// Each call opens the file anew, so the facts are those on disk at that moment. That lets a test
// ask again after a failed call whether an earlier result still stands.
std::vector<TiffPageFacts> tiffPages(const QString &path)
{
    imagingkit::TiffReader reader;
    EXPECT_EQ(reader.open(path), 0) << path.toStdString();
    std::vector<TiffPageFacts> pages;
    // TiffReader counts pages from 0, whereas PdfDocument, used further down, counts them from 1.
    for (int i = 0; i < reader.pageCount(); ++i) {
        TiffPageFacts facts;
        EXPECT_EQ(reader.pageFormat(i, facts.bilevel, facts.compression), 0);
        pages.push_back(facts);
    }
    return pages;
}

// Builds the vector by moving, which a braced list could not do because its elements are const.
// The fold pushes the arguments from left to right, so page order is argument order. A named image
// passed in is moved from as well; pass a temporary, or a clone() if it is needed later.
template <typename... Images> std::vector<Image> imagesOf(Images &&...images)
{
    std::vector<Image> list;
    (list.push_back(std::move(images)), ...);
    return list;
}

// GoogleTest makes a new fixture object for each test, so the directory and the files in it are
// not shared between tests and equal file names do not collide.
class CreateTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    // Has to be declared after dir, because members are initialised in the order of declaration
    // and this one calls dir. The trailing slash lets the tests append a bare file name.
    QString out = dir.file(QStringLiteral("out/"));

    // A page of print as a 32-bit colour image at the resolution given.
    static Image colourPage(const QString &word, double dpi = 60)
    {
        return test::textPageImage({word, QStringLiteral("4711")}, dpi);
    }
    static Image bilevelPage(const QString &word, double dpi = 60)
    {
        // Starts from the same picture as colourPage, so both kinds of page have the same size for
        // the same resolution and differ only in their pixel format.
        Image page = colourPage(word, dpi);
        EXPECT_EQ(page.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
        return page;
    }
    // A multi-page TIFF of the pages, each stored with compression.
    QString tiffOf(const QString &name, const std::vector<Image> &pages, int compression) const
    {
        const QString path = dir.file(name);
        imagingkit::TiffWriter writer;
        EXPECT_EQ(writer.open(path), 0);
        for (const Image &page : pages)
            EXPECT_EQ(writer.addPage(page, compression, 90), 0);
        // Closing comes before the path is handed out, and its result is checked, because the
        // callers read the file back at once and need it complete.
        EXPECT_EQ(writer.close(), 0);
        return path;
    }
    QString bilevelTiff(const QString &name, int pages, double dpi = 60) const
    {
        std::vector<Image> images;
        // The pages read "Page 1", "Page 2" and so on, so that a page put in the wrong place also
        // has different pixels.
        for (int i = 1; i <= pages; ++i)
            images.push_back(bilevelPage(QStringLiteral("Page %1").arg(i), dpi));
        return tiffOf(name, images, imagingkit::TiffCompression::CcittG4);
    }
    QString jpegOf(const QString &name, const Image &page) const
    {
        const QString path = dir.file(name);
        EXPECT_EQ(page.saveAsJpeg(path, 90), 0);
        return path;
    }
};

// ---- CreatePDF ----

TEST_F(CreateTest, PdfHoldsEveryTiffPageAndImageInOrderWithInformationAndXmp)
{
    // Three TIFF pages and one JPEG make the four pages expected below, and show that a TIFF
    // contributes all its pages while an image contributes one.
    const QString tiff = bilevelTiff(QStringLiteral("three.tif"), 3);
    const QString jpeg = jpegOf(QStringLiteral("four.jpg"), colourPage(QStringLiteral("Four")));
    const QString target = out + QStringLiteral("doc.pdf");
    // The title holds the characters that XML reserves. It must come back unchanged from the
    // information dictionary but escaped in the XMP packet. The comma in the keywords shows that
    // they stay one string instead of being split into a list.
    const TzqFileMetaData meta{QStringLiteral("Invoice <7> & more"), QStringLiteral("Clerk"),
                               QStringLiteral("Subject"), QStringLiteral("a, b"), QStringLiteral("Scanner")};
    ASSERT_TRUE(TzqImaging::CreatePDF(*listOf({tiff, jpeg}), target, meta, zqPDF_Common, false, 80, 16));

    auto doc = openPdf(target);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 4);
    EXPECT_EQ(doc->info(QStringLiteral("Title")), meta.Title);
    EXPECT_EQ(doc->info(QStringLiteral("Author")), meta.Author);
    EXPECT_EQ(doc->info(QStringLiteral("Producer")), TzqImaging::ProducerText());
    // The XMP packet, stored as it is (UTF-8) and saying what the information dictionary says.
    const QByteArray bytes = test::contentOf(target);
    // Searching the raw file works only while the metadata stream is stored uncompressed, so this
    // line checks the storage as well as the escaping.
    EXPECT_TRUE(bytes.contains("<rdf:li xml:lang=\"x-default\">Invoice &lt;7&gt; &amp; more</rdf:li>"));
    EXPECT_TRUE(bytes.contains("<pdf:Producer>" + TzqImaging::ProducerText().toHtmlEscaped().toUtf8()));
    EXPECT_TRUE(bytes.contains("<pdf:Keywords>a, b</pdf:Keywords>"));
    const QString xmp = doc->metadata();
    EXPECT_TRUE(xmp.contains(QStringLiteral("<xmp:CreatorTool>Scanner</xmp:CreatorTool>")));
    // Plain PDF must not claim a PDF/A conformance, so the identification prefix may not occur
    // anywhere in the packet.
    EXPECT_FALSE(xmp.contains(QStringLiteral("pdfaid")));
    // The pages keep their order: the image comes last and is as wide as at 60 dpi.
    std::unique_ptr<Poppler::Page> last(doc->page(3));
    // Pixels at 60 dpi become points at 72 per inch: a page 600 pixels wide would be 720 points
    // wide. The comparison relies on the page width not depending on the word printed on it.
    EXPECT_NEAR(last->pageSizeF().width(), colourPage(QStringLiteral("x")).width() * 72.0 / 60, 0.5);
    // An empty rectangle asks poppler for the text of the whole page. CreatePDF only places
    // pictures, so there is no text to find.
    EXPECT_TRUE(doc->page(0)->text(QRectF()).isEmpty());
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(CreateTest, PdfDeclaresTheConformanceAsked)
{
    // One conformance and what the file must then show. The declaration ends with the opening
    // bracket of the closing tag, so "A<" matches the complete value and not just its beginning.
    struct Case
    {
        TzqPDFConformance conformance;
        const char *declaration; // in the XMP packet, or "" for none
        int major, minor;
        bool outputIntent;
    };
    // The versions follow the standards: PDF/A-1 builds on PDF 1.4, while PDF/A-2, PDF/A-3 and
    // PDF/UA-1 build on 1.7. Only the PDF/A rows expect an output intent; PDF/UA-1 has an
    // identifier in the XMP but no intent.
    const Case cases[] = {
        {zqPDF_Common, "", 1, 4, false},
        {zqPDF_A_1a, "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>A<", 1, 4, true},
        {zqPDF_A_1b, "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B<", 1, 4, true},
        {zqPDF_A_2u, "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>U<", 1, 7, true},
        {zqPDF_A_2b, "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B<", 1, 7, true},
        {zqPDF_A_3a, "<pdfaid:part>3</pdfaid:part>\n<pdfaid:conformance>A<", 1, 7, true},
        {zqPDF_A_3u, "<pdfaid:part>3</pdfaid:part>\n<pdfaid:conformance>U<", 1, 7, true},
        {zqPDF_UA_1, "<pdfuaid:part>1</pdfuaid:part>", 1, 7, false},
        {zqPDF_1_3, "", 1, 3, false},
        {zqPDF_1_6, "", 1, 6, false},
        {zqPDF_2_0, "", 2, 0, false},
    };
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.conformance));
        // The enum value goes into the name, so each conformance writes its own file and no row
        // can pass on the output of the row before it.
        const QString target = out + QStringLiteral("c%1.pdf").arg(int(c.conformance));
        ASSERT_TRUE(TzqImaging::CreatePDF(*listOf({jpeg}), target, {}, c.conformance, false, 80, 16));
        auto doc = openPdf(target);
        ASSERT_TRUE(doc);
        const Poppler::Document::PdfVersion version = doc->getPdfVersion();
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        const QString xmp = doc->metadata();
        if (*c.declaration) {
            EXPECT_TRUE(xmp.contains(QLatin1String(c.declaration))) << xmp.toStdString();
        } else {
            // Both prefixes have to be looked for, since "pdfuaid" does not contain "pdfaid".
            EXPECT_FALSE(xmp.contains(QStringLiteral("pdfaid")) || xmp.contains(QStringLiteral("pdfuaid")));
        }
        // GTS_PDFA1 is the subtype of the output intent for every part of PDF/A, not just the
        // first, which is why the PDF/A-2 and PDF/A-3 rows expect it too.
        EXPECT_EQ(test::contentOf(target).contains("/GTS_PDFA1"), c.outputIntent);
    }
}

TEST_F(CreateTest, ThePdfShortFormsDeclarePdfA1bOrNothing)
{
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));
    const QString a = out + QStringLiteral("a.pdf"), plain = out + QStringLiteral("plain.pdf");
    // This form takes the metadata as separate strings: the author is the second and the creator
    // the last of them, as the checks below confirm. The first of the two flags after them asks
    // for PDF/A.
    ASSERT_TRUE(TzqImaging::CreatePDF(*listOf({jpeg}), a, QString(), QStringLiteral("TALVO DOVRA"), QString(),
                                      QString(), QStringLiteral("TALVO ENTERPRISE"), true, false, 90, 16));
    // The other short form takes a single file name instead of a list and the metadata as one
    // object. With the first flag false, no PDF/A identifier may appear.
    ASSERT_TRUE(TzqImaging::CreatePDF(jpeg, plain, TzqFileMetaData{}, false, false, 90, 16));
    auto doc = openPdf(a);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->info(QStringLiteral("Author")), u"TALVO DOVRA");
    EXPECT_EQ(doc->info(QStringLiteral("Creator")), u"TALVO ENTERPRISE");
    EXPECT_TRUE(doc->metadata().contains(QStringLiteral("<pdfaid:conformance>B<")));
    EXPECT_FALSE(openPdf(plain)->metadata().contains(QStringLiteral("pdfaid")));
}

TEST_F(CreateTest, PdfFailuresRaiseAndLeaveTheTargetAsItWas)
{
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));
    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{QStringLiteral("x")}}));
    // The extension is one that CreatePDF accepts and only the content is wrong, so this file gets
    // past the check of the file type and fails when the picture is read.
    const QString broken = dir.write(QStringLiteral("broken.png"), QByteArray("not a picture at all"));
    // The target exists before any call, so a call that truncates it or replaces it too early
    // shows up as a change of "old".
    const QString target = dir.write(QStringLiteral("out/target.pdf"), QByteArray("old"));
    struct Case
    {
        QStringList files;
        TzqPDFConformance conformance;
        QString message;
    };
    // Two rows put a good image before the bad file. The failure then concerns the second source,
    // and the target must still be untouched although the first source was fine.
    const Case cases[] = {
        {{jpeg}, zqPDF_Unknown, QStringLiteral("unknown PDF conformance type")},
        {{jpeg, pdf}, zqPDF_Common, QStringLiteral("invalid file type (") + pdf + u')'},
        // A page that cannot be read is a failure, not a shorter document.
        {{jpeg, broken}, zqPDF_A_1b, QStringLiteral("unknown image format")},
        {{dir.file(QStringLiteral("missing.jpg"))}, zqPDF_Common, QStringLiteral("file not found exception")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(raised([&] {
                      TzqImaging::CreatePDF(*listOf(c.files), target, {}, c.conformance, false, 90, 16);
                  }),
                  c.message);
        EXPECT_EQ(test::contentOf(target), "old");
        EXPECT_TRUE(leftovers(out).isEmpty());
    }
    // An empty list is reported by the return value and not by an exception, and it leaves the
    // existing target alone as well.
    EXPECT_FALSE(TzqImaging::CreatePDF(*listOf({}), target, {}, zqPDF_Common, false, 90, 16));
    EXPECT_EQ(test::contentOf(target), "old");

    // Nothing can be written, or the result cannot take the target's place: never a success.
    const QString blocker = dir.write(QStringLiteral("blocker"), QByteArray("x"));
    // The parent of the target is a plain file, so no directory can be created below it. Only the
    // fact that something is raised is checked, not the wording.
    EXPECT_FALSE(raised([&] {
                     TzqImaging::CreatePDF(*listOf({jpeg}), blocker + QStringLiteral("/sub/t.pdf"), {},
                                           zqPDF_Common, false, 90, 16);
                 }).isEmpty());
    const QString folder = out + QStringLiteral("folder.pdf");
    // The target name is taken by a directory, and the entry inside keeps that directory from
    // being removed like an empty one. The finished PDF therefore cannot take its place, and this
    // has to raise.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    EXPECT_EQ(
        raised([&] { TzqImaging::CreatePDF(*listOf({jpeg}), folder, {}, zqPDF_Common, false, 90, 16); }),
        QStringLiteral("cannot write ") + folder);
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(CreateTest, MixedRasterContentLiftsThePrintOfImagesButNotOfTiffPages)
{
    const Image source = colourPage(QStringLiteral("Mixed"), 100);
    const QString png = dir.file(QStringLiteral("colour.png"));
    ASSERT_EQ(source.saveAsPng(png), 0);
    // LZW is lossless, so the scan arrives with the same kind of colour content as the PNG. Any
    // difference between the two pages of the PDF then comes from the type of the source file.
    const QString tiff =
        tiffOf(QStringLiteral("colour.tif"), imagesOf(colourPage(QStringLiteral("Scan"), 100)),
               imagingkit::TiffCompression::Lzw);
    const QString target = out + QStringLiteral("mrc.pdf");
    ASSERT_TRUE(TzqImaging::CreatePDF(*listOf({png, tiff}), target, {}, zqPDF_A_2b, true, 90, 16));

    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(target, false), 0);
    int images = 0;
    // The first page: a background image and the print as a stencil; the TIFF page one image.
    ASSERT_EQ(pdf.pageImageCount(1, images), 0);
    EXPECT_EQ(images, 1);
    // The image count of page 1 does not include the stencil, so the stencil is looked for in the
    // file bytes. Exactly one mask in the whole file also means that the TIFF page has none.
    EXPECT_EQ(test::contentOf(target).count("/ImageMask true"), 1);
    ASSERT_EQ(pdf.pageImageCount(2, images), 0);
    EXPECT_EQ(images, 1);
    // The layers put together show the page: the print is where it was, dark on light.
    Image shown;
    // Rendering at 100 dpi, the resolution of the source, makes the pixels of both images line up
    // so that they can be compared byte by byte.
    ASSERT_EQ(pdf.renderPage(1, 100, false, shown), 0);
    ASSERT_EQ(shown.width(), source.width());
    QByteArray a, b;
    ASSERT_EQ(shown.pixelBytesRgb(0, 0, shown.width(), shown.height(), a), 0);
    ASSERT_EQ(source.pixelBytesRgb(0, 0, source.width(), source.height(), b), 0);
    // The difference is summed over the colour bytes and later divided by their number, giving a
    // mean deviation per channel on the scale 0 to 255. The count of dark bytes proves that the
    // source has print at all; a blank page would match too easily.
    qint64 difference = 0, dark = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference += qAbs(int(uchar(a[i])) - int(uchar(b[i])));
        dark += uchar(b[i]) < 100;
    }
    ASSERT_GT(dark, 0);
    EXPECT_LT(double(difference) / double(a.size()), 12.0);
}

// ---- CreateReadablePDF ----

TzqTextObjectW zone(const QString &text, qint32 left, qint32 bottom, double size = 12)
{
    // Left and Bottom are pixels of the recognised page, with Bottom measured from the top edge.
    // They gain a position in the PDF only through the Width and Height of the page that holds the
    // zone.
    TzqTextObjectW z;
    z.Text = text;
    z.Left = left;
    z.Bottom = bottom;
    z.FontSize = size;
    return z;
}

TEST_F(CreateTest, ReadablePdfCarriesTheTextInvisiblyAndABookmarkPerPage)
{
    // At 72 dpi one pixel is one point. Text positions can then be compared with pixel positions
    // directly, and a rendering at 72 dpi has the size of the JPEG.
    const Image page = colourPage(QStringLiteral("Scan"), 72);
    const QString jpeg = jpegOf(QStringLiteral("scan.jpg"), page);
    TzqTextObjectsPage ocr;
    ocr.Width = page.width() * 2; // recognised at twice the resolution
    ocr.Height = page.height() * 2;
    // The first two zones share a bottom edge and so form one line, which supplies the bookmark
    // text. The last word has letters outside ASCII, to show that the text can be extracted with
    // its characters intact.
    ocr.Zones = {zone(QStringLiteral("INVOICE"), 100, 200), zone(QStringLiteral("4711"), 400, 200),
                 zone(QStringLiteral("DATE"), 100, 400), zone(QStringLiteral("Grüße"), 100, 600)};
    const QString target = out + QStringLiteral("readable.pdf");
    ASSERT_TRUE(TzqImaging::CreateReadablePDF(
        *listOf({jpeg, jpeg, jpeg}), target, {ocr, ocr, ocr}, QStringLiteral("Title"), QString(), QString(),
        QString(), QString(), false, 10, QStringLiteral("Batch 7"), false, 90, -1));

    auto doc = openPdf(target);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 3);
    std::unique_ptr<Poppler::Page> first(doc->page(0));
    const QString text = first->text(QRectF());
    for (const char *word : {"INVOICE", "4711", "DATE", "Grüße"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << text.toStdString();
    // Placed where it was recognised: x = 100 / 2 pixels at 72 dpi, y from the top 200 / 2.
    for (const auto &box : first->textList()) {
        if (box->text() != u"INVOICE")
            continue;
        EXPECT_NEAR(box->boundingBox().left(), 50, 1);
        EXPECT_NEAR(box->boundingBox().bottom(), 100, 6);
    }
    // Never shown: the rendered page equals the image alone.
    const QImage shown = first->renderToImage(72, 72);
    // Both pictures must have the same pixel format and size before they are compared. The JPEG is
    // read from its file, so its compression losses are on both sides and do not count as
    // differences.
    const QImage plain = QImage(jpeg).convertToFormat(shown.format());
    ASSERT_EQ(shown.size(), plain.size());
    int differing = 0;
    // A pixel counts only if its grey value is off by more than 40, which leaves room for small
    // rendering differences. Fewer than one pixel in a hundred may do so: for 600 by 800 pixels
    // that is fewer than 4800. Visible text drawn over the scan would add to this count.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += qAbs(qGray(shown.pixel(x, y)) - qGray(plain.pixel(x, y))) > 40;
    EXPECT_LT(differing, shown.width() * shown.height() / 100);

    // Each page: a parent "Batch 7 <page>" with the bookmark of that page's first words.
    const QVector<Poppler::OutlineItem> outline = doc->outline();
    ASSERT_EQ(outline.size(), 3);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(outline[p].name(), QStringLiteral("Batch 7 %1").arg(p + 1));
        const QVector<Poppler::OutlineItem> children = outline[p].children();
        ASSERT_EQ(children.size(), 1);
        // Each word is preceded by a space, hence the one at the start. The name has 13 characters
        // although the length passed is 10, so the last word is kept whole, while DATE is no
        // longer added.
        EXPECT_EQ(children[0].name(), u" INVOICE 4711");
        ASSERT_TRUE(children[0].destination());
        // Poppler numbers the pages of link destinations from 1 but takes page indexes from 0,
        // hence p + 1.
        EXPECT_EQ(children[0].destination()->pageNumber(), p + 1);
        EXPECT_EQ(outline[p].destination()->pageNumber(), p + 1);
    }
}

TEST_F(CreateTest, ReadablePdfWithoutBookmarksOrNestingAndItsColourForms)
{
    const Image page = colourPage(QStringLiteral("Scan"), 72);
    const QString jpeg = jpegOf(QStringLiteral("scan.jpg"), page);
    TzqTextObjectsPage ocr;
    ocr.Width = page.width();
    ocr.Height = page.height();
    ocr.Zones = {zone(QStringLiteral("WORD"), 10, 50)};
    // The first three fields are arguments and the last three are what the file must show: the
    // number of top-level bookmarks, whether JPEG 2000 is used, and the minor version of PDF 1.x.
    struct Case
    {
        bool pdfa;
        qint32 bookmarkLength;
        qint32 jp2Quality;
        int bookmarks;
        bool jpx;
        int minor;
    };
    const Case cases[] = {
        {false, 0, -1, 0, false, 4}, // no bookmarks, colour as JPEG
        {false, 5, 16, 1, true, 5},  // JPEG 2000 asks for PDF 1.5
        {true, 5, 16, 1, false, 4},  // PDF/A-1 does not allow JPEG 2000: JPEG instead
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.jp2Quality);
        // Flag and quality together keep the names apart: r0-1.pdf, r016.pdf and r116.pdf.
        const QString target = out + QStringLiteral("r%1%2.pdf").arg(c.pdfa).arg(c.jp2Quality);
        // The bookmark title is only blanks, which counts as no title. No parent entry is made
        // then, and the bookmark with the first words sits at the top level.
        ASSERT_TRUE(TzqImaging::CreateReadablePDF(*listOf({jpeg}), target, {ocr}, TzqFileMetaData{}, c.pdfa,
                                                  c.bookmarkLength, QStringLiteral("  "), false, 90,
                                                  c.jp2Quality));
        auto doc = openPdf(target);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->page(0)->text(QRectF()).contains(QStringLiteral("WORD")));
        const QVector<Poppler::OutlineItem> outline = doc->outline();
        ASSERT_EQ(outline.size(), c.bookmarks);
        if (c.bookmarks) {
            EXPECT_EQ(outline[0].name(), u" WORD");
        }
        // JPXDecode is the PDF filter name for JPEG 2000 data, so its presence in the file bytes
        // tells which codec was used.
        EXPECT_EQ(test::contentOf(target).contains("/JPXDecode"), c.jpx);
        EXPECT_EQ(doc->getPdfVersion().minor, c.minor);
        // With the PDF/A flag this function declares conformance A, whereas the short forms of
        // CreatePDF declare B for theirs.
        EXPECT_EQ(doc->metadata().contains(QStringLiteral("<pdfaid:conformance>A<")), c.pdfa);
    }
}

TEST_F(CreateTest, ReadablePdfRefusesFewerRecognisedPagesThanSources)
{
    const QString jpeg = jpegOf(QStringLiteral("scan.jpg"), colourPage(QStringLiteral("Scan")));
    const QString target = out + QStringLiteral("short.pdf");
    // One recognised page for two sources would leave the second page without text. The call has
    // to raise instead, name both counts and write no target.
    EXPECT_EQ(raised([&] {
                  TzqImaging::CreateReadablePDF(*listOf({jpeg, jpeg}), target, {TzqTextObjectsPage{}},
                                                TzqFileMetaData{}, false, 10, QString(), false, 90, -1);
              }),
              u"recognised text of 1 pages for 2 source files");
    EXPECT_FALSE(QFile::exists(target));
}

// ---- CreateTIFF, CreateTIFF2 ----

TEST_F(CreateTest, CreateTiffCopiesOneTiffAndMergesEverythingElse)
{
    const QString tiff = bilevelTiff(QStringLiteral("three.tif"), 3);
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));

    const QString copy = out + QStringLiteral("copy.tif");
    ASSERT_TRUE(TzqImaging::CreateTIFF(*listOf({tiff}), copy));
    // A single TIFF is taken over byte for byte, not decoded and written again, so its compression
    // and tags survive unchanged.
    EXPECT_EQ(test::contentOf(copy), test::contentOf(tiff));
    EXPECT_FALSE(TzqImaging::CreateTIFF(*listOf({tiff}), copy)); // a copy never replaces

    const QString single = out + QStringLiteral("single.tif");
    // A single source that is not a TIFF cannot be copied. It is written as a new one-page TIFF,
    // with LZW because the page is in colour.
    ASSERT_TRUE(TzqImaging::CreateTIFF(*listOf({jpeg}), single));
    ASSERT_EQ(tiffPages(single).size(), 1u);
    EXPECT_EQ(tiffPages(single)[0].compression, 5);

    const QString merged = out + QStringLiteral("merged.tif");
    ASSERT_TRUE(TzqImaging::CreateTIFF(*listOf({tiff, jpeg, tiff}), merged));
    const auto pages = tiffPages(merged);
    // Seven pages are 3 + 1 + 3. Index 0 is the first page of the first TIFF, index 3 the JPEG and
    // index 6 the last page of the repeated TIFF. Each page gets the compression that fits it,
    // Group 4 for bilevel and LZW for colour.
    ASSERT_EQ(pages.size(), 7u);
    EXPECT_EQ(pages[0].compression, 4);
    EXPECT_EQ(pages[3].compression, 5);
    EXPECT_EQ(pages[6].compression, 4);
    EXPECT_EQ(TzqImaging::GetPageCount(merged), 7);

    EXPECT_FALSE(TzqImaging::CreateTIFF(*listOf({}), merged));
    const QString pdf = dir.write(QStringLiteral("doc.pdf"), test::textPdf({{QStringLiteral("x")}}));
    EXPECT_EQ(raised([&] {
                  TzqImaging::CreateTIFF(*listOf({jpeg, pdf}), merged);
              }),
              QStringLiteral("invalid file type (") + pdf + u')');
    // The valid JPEG came before the PDF in the failed call, yet the earlier result must still
    // have all its pages.
    EXPECT_EQ(tiffPages(merged).size(), 7u);
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(CreateTest, CreateTiff2BinarisesEveryPageWhenAsked)
{
    // A colour page and a bilevel page in one LZW file. When bilevel output is asked for, the
    // second page needs no conversion of its pixels but must still change from LZW to Group 4.
    const QString tiff =
        tiffOf(QStringLiteral("grey.tif"),
               imagesOf(colourPage(QStringLiteral("One")), bilevelPage(QStringLiteral("Two"))),
               imagingkit::TiffCompression::Lzw);
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));
    const QString target = out + QStringLiteral("bw.tif");
    ASSERT_TRUE(TzqImaging::CreateTIFF2(*listOf({jpeg, tiff}), target, true, zqBM_Otsu));
    for (const TiffPageFacts &page : tiffPages(target)) {
        EXPECT_TRUE(page.bilevel);
        EXPECT_EQ(page.compression, 4);
    }
    EXPECT_EQ(tiffPages(target).size(), 3u);
    const QString kept = out + QStringLiteral("kept.tif");
    ASSERT_TRUE(TzqImaging::CreateTIFF2(*listOf({jpeg, tiff}), kept, false, zqBM_Default));
    const auto pages = tiffPages(kept);
    ASSERT_EQ(pages.size(), 3u);
    // The sources keep their order: index 0 is the JPEG, 1 the colour page of the TIFF and 2 its
    // bilevel page. Without the request each page keeps its own kind.
    EXPECT_FALSE(pages[0].bilevel);
    EXPECT_TRUE(pages[2].bilevel);
    EXPECT_EQ(raised([&] {
                  TzqImaging::CreateTIFF2(*listOf({jpeg, dir.file(QStringLiteral("gone.png"))}), kept, false,
                                          zqBM_Default);
              }),
              u"file not found exception");
    EXPECT_EQ(tiffPages(kept).size(), 3u);
    EXPECT_FALSE(TzqImaging::CreateTIFF2(*listOf({}), kept, false, zqBM_Default));
}

// ---- SplitTIFF ----

TEST_F(CreateTest, SplitWritesPrefixedPageFilesUpToTheLimit)
{
    const QString tiff = bilevelTiff(QStringLiteral("name.tif"), 12);
    rtl::TStringList files;
    // An entry from before the call must be gone afterwards; the list then holds the ten new files
    // and nothing else.
    files.Add(QStringLiteral("stale"));
    ASSERT_TRUE(TzqImaging::SplitTIFF(tiff, out, &files, 10, false, QStringLiteral("sco_"), zqBM_Default));
    ASSERT_EQ(files.Count(), 10);
    // A name is made of the prefix, the base name of the source, a dash, the page number from 1
    // with at least three digits, and the extension of the source.
    EXPECT_EQ(fileNamesOf(files).first(), u"sco_name-001.tif");
    EXPECT_EQ(fileNamesOf(files).last(), u"sco_name-010.tif");
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 10);
    for (qint32 i = 0; i < files.Count(); ++i) {
        const auto pages = tiffPages(files.Strings(i));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].compression, 4);
    }
    // The page files show the pages they came from.
    EXPECT_EQ(TzqImaging::GetPageCount(files.Strings(9)), 1);
    Image page, original;
    ASSERT_EQ(page.loadFromFile(files.Strings(9)), 0);
    imagingkit::TiffReader reader;
    ASSERT_EQ(reader.open(tiff), 0);
    // Index 9 is the tenth page in the reader as well as in the list. Group 4 is lossless, so the
    // pixels must be equal and no tolerance is needed.
    ASSERT_EQ(reader.readPage(9, original), 0);
    QByteArray a, b;
    ASSERT_EQ(page.pixelBytesRgb(0, 0, page.width(), page.height(), a), 0);
    ASSERT_EQ(original.pixelBytesRgb(0, 0, original.width(), original.height(), b), 0);
    EXPECT_EQ(a, b);
    // 60 dpi is what bilevelTiff uses by default, so the resolution has been carried over into the
    // page file.
    EXPECT_EQ(page.horizontalResolution(), 60);
}

TEST_F(CreateTest, SplitNumbersPagesWithTheDigitsOfThePageCount)
{
    std::vector<Image> tiny;
    for (int i = 0; i < 1200; ++i)
        tiny.push_back(Image::filled(8, 8, 0xffffff));
    // Group 4 can only store bilevel pages, so the filled images are converted before they are
    // written.
    for (Image &page : tiny)
        ASSERT_EQ(page.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
    const QString tiff = tiffOf(QStringLiteral("long.tif"), tiny, imagingkit::TiffCompression::CcittG4);
    rtl::TStringList files;
    // A limit of 0 means no limit. With 1200 pages the numbers get four digits from the first file
    // on, so that sorting by name keeps the page order.
    ASSERT_TRUE(TzqImaging::SplitTIFF(tiff, out, &files, 0, false, QString(), zqBM_Default));
    ASSERT_EQ(files.Count(), 1200);
    EXPECT_EQ(fileNamesOf(files).first(), u"long-0001.tif");
    EXPECT_EQ(fileNamesOf(files).last(), u"long-1200.tif");
}

TEST_F(CreateTest, SplitConvertsColourPagesAndCopiesASinglePageAsItIs)
{
    const QString colour =
        tiffOf(QStringLiteral("colour.TIFF"),
               imagesOf(colourPage(QStringLiteral("One")), colourPage(QStringLiteral("Two"))),
               imagingkit::TiffCompression::Jpeg);
    rtl::TStringList files;
    ASSERT_TRUE(TzqImaging::SplitTIFF(colour, out, &files, 0, false, QString(), zqBM_Default));
    // The extension is accepted in upper case and kept as it is written in the source.
    EXPECT_EQ(fileNamesOf(files),
              (QStringList{QStringLiteral("colour-001.TIFF"), QStringLiteral("colour-002.TIFF")}));
    EXPECT_EQ(tiffPages(files.Strings(1))[0].compression, 5); // LZW
    // The same source and prefix lead to the same file names in the same folder, so this run also
    // has to replace the files of the one before.
    ASSERT_TRUE(TzqImaging::SplitTIFF(colour, out, &files, 0, true, QString(), zqBM_Sauvola));
    EXPECT_TRUE(tiffPages(files.Strings(1))[0].bilevel);
    EXPECT_EQ(tiffPages(files.Strings(1))[0].compression, 4);

    // One page: the file itself, unchanged, without the prefix and without binarisation.
    const QString single = tiffOf(QStringLiteral("single.tif"), imagesOf(colourPage(QStringLiteral("One"))),
                                  imagingkit::TiffCompression::Jpeg);
    // The second pass meets the copy made by the first and must still succeed, unlike CreateTIFF,
    // which refuses to copy onto an existing file.
    for (const bool toBilevel : {false, true}) {
        ASSERT_TRUE(
            TzqImaging::SplitTIFF(single, out, &files, 0, toBilevel, QStringLiteral("sco_"), zqBM_Default));
        ASSERT_EQ(fileNamesOf(files), QStringList{QStringLiteral("single-001.tif")});
        EXPECT_EQ(test::contentOf(files.Strings(0)), test::contentOf(single));
    }
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(CreateTest, SplitOfAMissingSourceIsFalseAndOfAnotherTypeRaises)
{
    rtl::TStringList files;
    files.Add(QStringLiteral("kept"));
    EXPECT_FALSE(TzqImaging::SplitTIFF(dir.file(QStringLiteral("gone.tif")), out, &files, 0, false, QString(),
                                       zqBM_Default));
    // A missing source is found before the list is cleared, so the caller keeps the entries from
    // earlier.
    EXPECT_EQ(fileNamesOf(files), QStringList{QStringLiteral("kept")});
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));
    EXPECT_EQ(raised([&] { TzqImaging::SplitTIFF(jpeg, out, &files, 0, false, QString(), zqBM_Default); }),
              QStringLiteral("invalid file type (") + jpeg + u')');
    // The length is given because the data contains a zero byte, at which the text would otherwise
    // end: 4 bytes of TIFF signature and 7 of garbage make 11. Extension and signature fit, and
    // the failure comes from the rest. The null list shows that the caller need not collect the
    // names.
    const QString fake = dir.write(QStringLiteral("fake.tif"), QByteArray("II*\0garbage", 11));
    EXPECT_EQ(raised([&] { TzqImaging::SplitTIFF(fake, out, nullptr, 0, false, QString(), zqBM_Default); }),
              u"unknown image format");
}

// ---- SplitMultiStreamTIFF ----

TEST_F(CreateTest, MultiStreamSplitWritesTheColourAndTheMonochromePage)
{
    const Image colour = colourPage(QStringLiteral("Colour"), 200);
    // The colour image is cloned because imagesOf moves its arguments, and the original is still
    // needed for the size checks below.
    const QString tiff =
        tiffOf(QStringLiteral("two.tif"), imagesOf(bilevelPage(QStringLiteral("Mono"), 200), colour.clone()),
               imagingkit::TiffCompression::Lzw);
    const QString jpg = out + QStringLiteral("colour.jpg"), mono = out + QStringLiteral("mono.tif");
    // The colour page is given by its number counted from 1, here the second. The target
    // resolution of 100 is half of the 200 dpi of the page, so width and height are halved, give
    // or take a pixel of rounding.
    ASSERT_TRUE(
        TzqImaging::SplitMultiStreamTIFF(tiff, jpg, mono, 2, zqCF_JPEG, 100, 16, 80, false, zqBM_Default));
    Image written;
    ASSERT_EQ(written.loadFromFile(jpg), 0);
    EXPECT_NEAR(written.height(), colour.height() / 2, 1);
    EXPECT_NEAR(written.width(), colour.width() / 2, 1);
    qint32 xres = 0, yres = 0;
    ASSERT_TRUE(TzqImaging::GetResolution(jpg, xres, yres));
    EXPECT_EQ(yres, 100);
    EXPECT_EQ(xres, 100);
    EXPECT_EQ(tiffPages(mono)[0].compression, 4);

    // JPEG 2000: rate 1 is lossless, higher rates give smaller files.
    qint64 previous = 0;
    // The rates rise, so each file must be smaller than the one before it. The first has nothing
    // to be compared with, which is why previous starts at 0. A resolution of 0 in these calls
    // keeps the page at its full size.
    for (const qint32 rate : {1, 16, 256}) {
        const QString jp2 = out + QStringLiteral("colour%1.jp2").arg(rate);
        ASSERT_TRUE(TzqImaging::SplitMultiStreamTIFF(tiff, jp2, mono, 2, zqCF_JP2000, 0, rate, 80, false,
                                                     zqBM_Default));
        ASSERT_EQ(written.loadFromFile(jp2), 0);
        EXPECT_EQ(written.height(), colour.height());
        if (previous > 0) {
            EXPECT_LT(QFileInfo(jp2).size(), previous) << rate;
        }
        previous = QFileInfo(jp2).size();
    }
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(CreateTest, MultiStreamSplitRefusesWhatItCannotSplit)
{
    const QString three = bilevelTiff(QStringLiteral("three.tif"), 3);
    const QString one = bilevelTiff(QStringLiteral("one.tif"), 1);
    const QString two = bilevelTiff(QStringLiteral("two.tif"), 2);
    const QString jpeg = jpegOf(QStringLiteral("page.jpg"), colourPage(QStringLiteral("Page")));
    struct Case
    {
        QString source;
        qint32 colourPage;
        QString message;
    };
    // The rows with a wrong page count use a valid colour page, and those with a wrong colour page
    // use a file of two pages, so only one thing is wrong at a time. Both 0 and 3 lie just outside
    // the valid numbers 1 and 2.
    const Case cases[] = {
        {three, 1, QStringLiteral("invalid page count <> 2")},
        {one, 1, QStringLiteral("no multistream tiff image")},
        {two, 3, QStringLiteral("invalid color page id 3")},
        {two, 0, QStringLiteral("invalid color page id 0")},
        {jpeg, 1, QStringLiteral("invalid file type (") + jpeg + u')'},
    };
    const QString colour = out + QStringLiteral("c.jpg"), mono = out + QStringLiteral("m.tif");
    for (const Case &c : cases) {
        EXPECT_EQ(raised([&] {
                      TzqImaging::SplitMultiStreamTIFF(c.source, colour, mono, c.colourPage, zqCF_JPEG, 0, 16,
                                                       80, false, zqBM_Default);
                  }),
                  c.message);
        // Neither output may exist after a refusal, not even the one whose page could have been
        // written.
        EXPECT_FALSE(QFile::exists(colour) || QFile::exists(mono));
    }
    // As with SplitTIFF, a missing source gives false, while an existing file of the wrong kind
    // raises.
    EXPECT_FALSE(TzqImaging::SplitMultiStreamTIFF(dir.file(QStringLiteral("gone.tif")), colour, mono, 1,
                                                  zqCF_JPEG, 0, 16, 80, false, zqBM_Default));
}

} // namespace
} // namespace zq
