// Converting image files, web previews and office documents.
#include "imaging/zqImaging.h"
#include "imaging/zqTIFF.h"

#include "ImagingFixtures.h"
#include "platform/imagingkit/KitMail.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/StringList.h"
#include "services/zqTalvo.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace zq {
namespace {

using imagingkit::Image;
using test::leftovers;
using test::raised;

// A plain grey-blue page of that size and resolution, as a file.
QString writeImage(const test::TempDir &dir, const QString &name, int width, int height, double dpi)
{
    Image image = Image::filled(width, height, 0x6080a0);
    image.setResolution(dpi, dpi);
    const QString path = dir.file(name);
    // Only a name ending in .tif gives a TIFF file; with any other name the same page is written
    // as PNG data, whatever the name says.
    const int status =
        name.endsWith(QStringLiteral(".tif")) ? image.saveAsTiff(path, 5) : image.saveAsPng(path);
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void.
    // After a failed save the path still goes back to the caller, whose own checks then run
    // against a missing or partial file.
    EXPECT_EQ(status, 0);
    return path;
}

Image loaded(const QString &path)
{
    Image image;
    // A failed load is recorded with the path and the test goes on, so callers may get an image
    // without pixels and see further failures on its width or depth.
    EXPECT_EQ(image.loadFromFile(path), 0) << path.toStdString();
    return image;
}

bool convertWith(const QString &source, const QString &target, qint32 maxWidth, qint32 dpi,
                 bool to1Bpp = false, bool edge = false, bool deleteSource = false)
{
    // The arguments that stay fixed here are the ones these tests do not vary. Passing -1 for
    // maxWidth or dpi leaves that property of the page alone. Mind the order: this helper takes
    // the width bound before the resolution, while the case table of the first test lists the
    // resolution first.
    return TzqImaging::Convert(source, target, deleteSource, -1, 90, 300, to1Bpp, edge, maxWidth, false, 9, 0,
                               dpi, zqBM_Default);
}

class ConvertTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture object for each test, so each one starts with its own directory
    // and file names such as out.tif can be reused between tests.
    test::TempDir dir;
};

TEST_F(ConvertTest, WidthFollowsTheNewResolutionAndTheWidthBound)
{
    const QString source = writeImage(dir, QStringLiteral("page.tif"), 1000, 400, 200);
    struct Case
    {
        // The source is 1000 pixels wide at 200 dpi. Asking for 300 dpi gives 1000 * 300 / 200 =
        // 1500, which the bound of 1200 cuts to 1200 and the bound of 2000 leaves at 1500. Without
        // a new resolution the bound acts as the target width, so 2000 enlarges the page to 2000
        // and keeps 200 dpi. With both at -1 nothing changes.
        qint32 dpi, maxWidth, width, resolution;
    } cases[] = {{300, 1200, 1200, 300}, {300, 2000, 1500, 300}, {-1, 2000, 2000, 200}, {-1, -1, 1000, 200}};
    for (const Case &c : cases) {
        // The cases share one target, so from the second on the conversion has to replace an
        // existing file; the four expected widths all differ, so a stale result would be noticed.
        const QString target = dir.file(QStringLiteral("sub/out.tif"));
        ASSERT_TRUE(convertWith(source, target, c.maxWidth, c.dpi));
        const Image out = loaded(target);
        EXPECT_EQ(out.width(), c.width) << c.dpi << " " << c.maxWidth;
        EXPECT_EQ(qRound(out.horizontalResolution()), c.resolution) << c.dpi << " " << c.maxWidth;
    }
    // Over all pages the width bound never enlarges.
    rtl::TStringList files;
    // Same source and same bound of 2000 as the third case above, again without a new resolution,
    // but here the page has to keep its 1000 pixels.
    ASSERT_TRUE(TzqImaging::ConvertAllPages(source, dir.file(QStringLiteral("all/p.tif")), files, false, -1,
                                            90, 300, false, false, 2000, -1, false, 9, 0, -1, zqBM_Default));
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(loaded(files.Strings(0)).width(), 1000);
    // The finished out.tif is still in this directory, so an empty answer means that nothing
    // except results was left by the conversions.
    EXPECT_TRUE(leftovers(dir.file(QStringLiteral("sub"))).isEmpty());
}

TEST_F(ConvertTest, BinarisedPagesAreNotEdgeEnhancedAndTiffCompressionFollowsTheDepth)
{
    const QString source = writeImage(dir, QStringLiteral("colour.png"), 300, 200, 100);
    struct Case
    {
        // The first case sets both flags and still expects a depth of one bit, so asking for edge
        // enhancement must not turn a binarised page back into grey or colour. The compression
        // goes with the resulting depth: 4 for one bit, 5 for 24 bits.
        bool to1Bpp, edge;
        int depth, compression;
    } cases[] = {{true, true, 1, 4}, {false, true, 24, 5}, {false, false, 24, 5}};
    for (const Case &c : cases) {
        const QString target = dir.file(QStringLiteral("out.tif"));
        ASSERT_TRUE(convertWith(source, target, -1, -1, c.to1Bpp, c.edge));
        EXPECT_EQ(loaded(target).bitDepth(), c.depth);
        TzqTIFFInfo info;
        ASSERT_TRUE(TzqTIFF::ReadTIFFInfo(target, info));
        EXPECT_EQ(info.CompType, c.compression);
    }
}

TEST_F(ConvertTest, UnsupportedTargetRaisesAndKeepsTheSource)
{
    const QString source = writeImage(dir, QStringLiteral("keep.png"), 50, 50, 100);
    const QString target = dir.file(QStringLiteral("x.pdf"));
    // Deletion of the source is requested on purpose: the file must survive because the conversion
    // did not succeed. The return value is dropped, since an unsupported target is reported by
    // raising and not by False.
    EXPECT_EQ(raised([&] { convertWith(source, target, -1, -1, false, false, true); }),
              QStringLiteral("unsupported target file type (") + target + u')');
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    // A missing source is treated differently from an unsupported target: the call answers False
    // and raises nothing that would end the test.
    EXPECT_FALSE(
        convertWith(dir.file(QStringLiteral("missing.png")), dir.file(QStringLiteral("m.png")), -1, -1));
    // A successful conversion deletes the source when asked.
    ASSERT_TRUE(convertWith(source, dir.file(QStringLiteral("ok.jpg")), -1, -1, false, false, true));
    EXPECT_FALSE(QFile::exists(source));
}

TEST_F(ConvertTest, AllPagesGetNumberedFilesAndTakenNamesAreAvoided)
{
    const QString pdf = dir.write(
        QStringLiteral("doc.pdf"),
        test::textPdf({{QStringLiteral("One")}, {QStringLiteral("Two")}, {QStringLiteral("Three")}}));
    // Occupies the name that the second page would get, so the conversion has to find another one
    // for it.
    dir.write(QStringLiteral("out-00002.png"), "taken");
    rtl::TStringList files;
    // An entry put in beforehand shows that the conversion appends to the caller's list and does
    // not clear it. The new files therefore begin at index 1.
    files.Add(dir.file(QStringLiteral("earlier.png")));
    ASSERT_TRUE(TzqImaging::ConvertAllPages(pdf, dir.file(QStringLiteral("out.png")), files, false, -1, 90,
                                            40, false, false, -1, -1, false, 9, 0, -1, zqBM_Default));
    // Numbers start at 1 and have five digits. Page two finds out-00002.png taken and gets the
    // suffix -2, while page three carries on with 00003, so the number still tells the page.
    EXPECT_EQ(test::fileNamesOf(files),
              (QStringList{QStringLiteral("earlier.png"), QStringLiteral("out-00001.png"),
                           QStringLiteral("out-00002-2.png"), QStringLiteral("out-00003.png")}));
    // The file that was there first keeps its bytes; avoiding the name must not have touched it.
    EXPECT_EQ(test::contentOf(dir.file(QStringLiteral("out-00002.png"))), QByteArray("taken"));
    // A page of 11 inches rendered at 40 dpi; bounded in height to 200 pixels below.
    EXPECT_EQ(loaded(files.Strings(1)).height(), 440);
    rtl::TStringList bounded;
    ASSERT_TRUE(TzqImaging::ConvertAllPages(pdf, dir.file(QStringLiteral("b/p.jpg")), bounded, false, -1, 90,
                                            40, false, false, -1, 200, false, 9, 0, -1, zqBM_Default));
    ASSERT_EQ(bounded.Count(), 3);
    // Unbounded, each page would be 440 pixels high at 40 dpi, so the bound of 200 applies.
    // Looking at the third file shows that the bound holds beyond the first page.
    EXPECT_EQ(loaded(bounded.Strings(2)).height(), 200);
}

TEST_F(ConvertTest, CropWritesTheAreaOrNothing)
{
    const QString source = writeImage(dir, QStringLiteral("page.png"), 400, 300, 100);
    const QString target = dir.file(QStringLiteral("area.png"));
    // The area is given as left, top, right, bottom in pixels of the source. Right and bottom are
    // exclusive: 110 - 10 = 100 pixels wide and 70 - 20 = 50 high.
    ASSERT_TRUE(TzqImaging::ConvertAndCrop(source, target, TRect{10, 20, 110, 70}, false, -1, 90, 300, false,
                                           false, 9, zqBM_Default));
    const Image area = loaded(target);
    EXPECT_EQ(area.width(), 100);
    EXPECT_EQ(area.height(), 50);
    const QString outside = dir.file(QStringLiteral("outside.png"));
    // The area starts at (500, 400) while the page is only 400 by 300, so the two share no pixel.
    // The flag after the area, which asks for deletion of the source, is set here so that the last
    // check can show that a refused crop keeps its source.
    EXPECT_FALSE(TzqImaging::ConvertAndCrop(source, outside, TRect{500, 400, 600, 500}, true, -1, 90, 300,
                                            false, false, 9, zqBM_Default));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(source));
}

// A PDF without pages: every page conversion writes nothing and answers True; the first page,
// which it lacks, cannot be converted (an error) nor cut (False).
TEST_F(ConvertTest, PdfWithoutPagesConvertsToNoFiles)
{
    const QString empty = dir.write(QStringLiteral("empty.pdf"), test::emptyPdf());
    rtl::TStringList files;
    EXPECT_TRUE(TzqImaging::ConvertAllPages(empty, dir.file(QStringLiteral("out/all.png")), files, false, -1,
                                            90, 100, false, false, -1, -1, false, 9, 0, -1, zqBM_Default));
    // Gets the same list as the call before, so the count of 0 below covers both calls.
    EXPECT_TRUE(TzqImaging::GenerateWebImages(empty, dir.file(QStringLiteral("out/web")), &files, 80, 50));
    EXPECT_EQ(files.Count(), 0);
    EXPECT_FALSE(TzqImaging::ConvertAndCrop(empty, dir.file(QStringLiteral("out/area.png")),
                                            TRect{0, 0, 10, 10}, false, -1, 90, 100, false, false, 9,
                                            zqBM_Default));
    // The message names the file, which tells an empty document apart from one that cannot be
    // read.
    EXPECT_EQ(raised([&] {
                  TzqImaging::Convert(empty, dir.file(QStringLiteral("out/first.tif")), false, -1, 90, 100,
                                      false, false, -1, false, 9, 0, -1, zqBM_Default);
              }),
              QStringLiteral("pdf file ") + empty + QStringLiteral(" has no pages"));
    // QDir gives an empty list for a directory that does not exist as well, so this holds whether
    // or not a conversion created the folder before it found no pages.
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("out"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(empty));
}

TEST_F(ConvertTest, ResampleTestsTheMaximumFirst)
{
    struct Case
    {
        // A page of 900 with maximum 1200 and minimum 1000 is not too wide, so the minimum
        // enlarges it to 1000. 1500 is cut to 1200, and 1100 lies between the bounds and stays. In
        // the last case the bounds contradict each other: 900 exceeds 800 and becomes 800, and the
        // minimum of 1000 is not applied afterwards.
        int width, maxWidth, minWidth, expected;
    } cases[] = {
        {900, 1200, 1000, 1000}, {1500, 1200, 1000, 1200}, {1100, 1200, 1000, 1100}, {900, 800, 1000, 800}};
    for (const Case &c : cases) {
        const QString source = writeImage(dir, QStringLiteral("in.png"), c.width, 100, 100);
        const QString target = dir.file(QStringLiteral("out.jpg"));
        ASSERT_TRUE(TzqImaging::ResampleImage(source, target, false, c.maxWidth, c.minWidth, true, true, true,
                                              80, true));
        const Image out = loaded(target);
        EXPECT_EQ(out.width(), c.expected) << c.width;
        // The source page has a blue cast, so a depth of 8 in the JPEG shows that the colour was
        // really dropped on the way.
        EXPECT_EQ(out.bitDepth(), 8) << "grey";
    }
    EXPECT_FALSE(TzqImaging::ResampleImage(dir.file(QStringLiteral("x.pdf")),
                                           dir.file(QStringLiteral("y.jpg")), false, 10, 0, false, false,
                                           false, 80, false));
}

TEST_F(ConvertTest, ResizeChangesTheResolutionOrRefusesWithoutOne)
{
    Image image = Image::filled(1000, 500, 0xffffff);
    image.setResolution(200, 100);
    // Each axis is scaled by its own ratio: the width by 300 / 200 from 1000 to 1500, the height
    // by 300 / 100 from 500 to 1500. An image with unequal resolutions thus comes out with equal
    // ones and a changed pixel aspect.
    ASSERT_TRUE(TzqImaging::ResizeImage(image, 300));
    EXPECT_EQ(image.width(), 1500);
    EXPECT_EQ(image.height(), 1500);
    EXPECT_EQ(image.horizontalResolution(), 300);
    Image unknown = Image::filled(100, 100, 0xffffff);
    // Without a known resolution there is no ratio to scale by. The call answers False and leaves
    // the caller's image, which it would otherwise change in place, as it was.
    EXPECT_FALSE(TzqImaging::ResizeImage(unknown, 300));
    EXPECT_EQ(unknown.width(), 100);
}

TEST_F(ConvertTest, WebImagesAreNumberedFromZeroByTargetOrSourceName)
{
    const QString pdf =
        dir.write(QStringLiteral("scan.pdf"), test::textPdf({{QStringLiteral("A")}, {QStringLiteral("B")}}));
    rtl::TStringList files;
    // The last part of the target path serves as a name prefix and not as a file name. The numbers
    // start at 0 here, unlike those of ConvertAllPages, which start at 1.
    ASSERT_TRUE(TzqImaging::GenerateWebImages(pdf, dir.file(QStringLiteral("web/4711")), &files, 80, 50));
    EXPECT_EQ(test::fileNamesOf(files),
              (QStringList{QStringLiteral("4711_00000.jpg"), QStringLiteral("4711_00001.jpg")}));
    // The last argument is the resolution: 425 pixels at 50 dpi make a page 8.5 inches wide.
    EXPECT_EQ(loaded(files.Strings(1)).width(), 425);
    files.Clear();
    // A target ending in a slash has no name of its own, so the base name of the source, scan,
    // becomes the prefix.
    ASSERT_TRUE(TzqImaging::GenerateWebImages(pdf, dir.file(QStringLiteral("web/")), &files, 80, 50));
    EXPECT_EQ(test::fileNamesOf(files),
              (QStringList{QStringLiteral("scan_00000.jpg"), QStringLiteral("scan_00001.jpg")}));
    // A TIFF keeps its pages; a new resolution scales them.
    const QString tiff = writeImage(dir, QStringLiteral("page.tif"), 400, 200, 200);
    // The list of files is optional; with a null pointer the previews are still written. The page
    // is 400 pixels wide at 200 dpi, so 100 dpi halves it to 200.
    ASSERT_TRUE(TzqImaging::GenerateWebImages(tiff, dir.file(QStringLiteral("web/t")), nullptr, 80, 100));
    EXPECT_EQ(loaded(dir.file(QStringLiteral("web/t_00000.jpg"))).width(), 200);
    // Files without pages give no previews; a missing source fails.
    const QString zip = dir.write(QStringLiteral("a.zip"), "PK");
    files.Clear();
    // The answer is True although nothing is written, so callers have to look at the list to learn
    // whether there are previews.
    EXPECT_TRUE(TzqImaging::GenerateWebImages(zip, dir.file(QStringLiteral("web/z")), &files, 80, 50));
    EXPECT_EQ(files.Count(), 0);
    EXPECT_FALSE(TzqImaging::GenerateWebImages(dir.file(QStringLiteral("none.pdf")),
                                               dir.file(QStringLiteral("web/n")), &files, 80, 50));
    EXPECT_TRUE(leftovers(dir.file(QStringLiteral("web"))).isEmpty());
    // A damaged PDF raises instead of reporting previews that were never written.
    const QString broken = dir.write(QStringLiteral("broken.pdf"), "%PDF-1.4 nothing");
    EXPECT_FALSE(raised([&] {
                     TzqImaging::GenerateWebImages(broken, dir.file(QStringLiteral("web/b")), &files, 80, 50);
                 }).isEmpty());
    // The list was last cleared before the zip file, so this also confirms that neither the
    // missing nor the damaged PDF added a name.
    EXPECT_EQ(files.Count(), 0);
}

// A bi-level page with noise of the given density (per mille), a solid block and white margins,
// so runs, edges and busy areas all reach the coder.
Image bilevelPage(int width, int height, quint32 seed, int density)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The noise depends on the seed alone, so a page is the same on every run and a failure can be
    // repeated.
    quint32 state = seed;
    for (int y = 2; y < height - 2; ++y)
        for (int x = 3; x < width - 3; ++x) {
            // A linear congruential step in 32 bits. Unsigned arithmetic wraps around by
            // definition, and the step relies on that.
            state = state * 1664525u + 1013904223u;
            // The upper 16 bits are used because the low bits of such a generator repeat after
            // short periods. A pixel is black if its value from 0 to 999 is below the density, or
            // if it lies in the block. On a page of 64 by 9 the block covers columns 22 to 31 and
            // rows 3 to 6; the loops leave three columns and two rows white at each edge.
            if (int((state >> 16) % 1000) < density || (x > width / 3 && x < width / 2 && y > height / 4))
                page.setPixel(x, y, qRgb(0, 0, 0));
        }
    return Image::fromQImage(page, true);
}

// Black and white pixels of a page, one byte each (1 = black).
struct Bitmap
{
    int width = 0;
    int height = 0;
    // Rows follow each other without padding, so pixel (x, y) is at y * width + x and the size is
    // width * height. Both functions that fill a Bitmap have to keep to this layout, or equal
    // pages would compare as different.
    QByteArray black;
    // The sizes are compared as well as the pixels, so a page of 10 by 20 never equals one of 20
    // by 10 with the same bytes.
    bool operator==(const Bitmap &) const = default;
};

Bitmap bitmapOf(const Image &image)
{
    QByteArray rgb;
    EXPECT_EQ(image.pixelBytesRgb(0, 0, image.width(), image.height(), rgb), 0);
    Bitmap bitmap{image.width(), image.height(), QByteArray(rgb.size() / 3, '\0')};
    // Looks at the red byte of each pixel only. That is enough for pages that are purely black and
    // white; a saturated colour without red would count as black.
    for (qsizetype i = 0; i < bitmap.black.size(); ++i)
        bitmap.black[i] = char(rgb[i * 3] == 0 ? 1 : 0);
    return bitmap;
}

// The pages of binary PBM images written one after the other.
std::vector<Bitmap> pbmPages(const QByteArray &data)
{
    std::vector<Bitmap> pages;
    qsizetype at = 0;
    // Skips white space and returns the next word of the header, leaving the position on the byte
    // right after it. At the end of the data it returns an empty word, which ends the loop below
    // or becomes a size of 0.
    const auto field = [&] {
        while (at < data.size() && QChar::isSpace(uchar(data[at])))
            ++at;
        const qsizetype start = at;
        while (at < data.size() && !QChar::isSpace(uchar(data[at])))
            ++at;
        return data.mid(start, at - start);
    };
    while (at < data.size() && field() == "P4") {
        Bitmap page;
        page.width = field().toInt();
        page.height = field().toInt();
        ++at; // the single white-space byte before the pixels
        // Each row is padded to whole bytes: 1203 pixels need (1203 + 7) / 8 = 151 bytes.
        const int rowBytes = (page.width + 7) / 8;
        // Computed in qsizetype so that the product cannot overflow an int. A cut page ends the
        // reading, and the pages found so far are returned, so the damage appears in the callers
        // as a missing page.
        if (page.width <= 0 || at + qsizetype(rowBytes) * page.height > data.size())
            break;
        page.black.resize(qsizetype(page.width) * page.height);
        // The leftmost pixel is the highest bit of its byte. Pixel 10 of a row is in byte 10 / 8 =
        // 1 at shift 7 - 10 % 8 = 5. A set bit means black in PBM, which matches the 1 used in
        // Bitmap, so no inversion is needed.
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                page.black[qsizetype(y) * page.width + x] =
                    char((uchar(data[at + qsizetype(y) * rowBytes + x / 8]) >> (7 - x % 8)) & 1);
        at += qsizetype(rowBytes) * page.height;
        pages.push_back(std::move(page));
    }
    return pages;
}

// Pages written as JBIG2 come back from an independent decoder pixel for pixel.
TEST_F(ConvertTest, Jbig2PagesDecodeToTheSamePixels)
{
    const QString decoder = QStandardPaths::findExecutable(QStringLiteral("jbig2dec"));
    ZQ_REQUIRE_PEER(!decoder.isEmpty(), "jbig2dec");
    std::vector<Image> pages;
    // The widths cover both row endings: 1203 leaves three pixels in a last, partly filled byte,
    // while 64 fills eight bytes exactly.
    pages.push_back(bilevelPage(1203, 877, 7, 500)); // as busy as it gets
    pages.push_back(bilevelPage(64, 9, 11, 30));
    pages.push_back(bilevelPage(2480, 600, 13, 3)); // a sparse band of a scan
    // Taken from the images in memory before any file is written, so a loss in the PNG or TIFF
    // sources would show up too and not only one in the JBIG2 coder.
    std::vector<Bitmap> expected;
    for (const Image &page : pages)
        expected.push_back(bitmapOf(page));
    const QString png = dir.file(QStringLiteral("first.png"));
    ASSERT_EQ(pages[0].saveAsPng(png), 0);
    const QString tiff = dir.file(QStringLiteral("rest.tif"));
    {
        imagingkit::TiffWriter writer;
        ASSERT_EQ(writer.open(tiff), 0);
        // CCITT G4 is lossless for bi-level pages, so the detour through a TIFF must not change a
        // pixel.
        ASSERT_EQ(writer.addPage(pages[1], imagingkit::TiffCompression::CcittG4, 75), 0);
        ASSERT_EQ(writer.addPage(pages[2], imagingkit::TiffCompression::CcittG4, 75), 0);
        ASSERT_EQ(writer.close(), 0);
    }
    const auto decoded = [&](const QString &file) {
        const QString out = dir.file(QStringLiteral("decoded.pbm"));
        // All decodings share one output name. Without the removal a decoder that fails to write
        // would leave the pages of the previous run to be read and compared.
        QFile::remove(out);
        QProcess process;
        process.start(decoder,
                      {QStringLiteral("-t"), QStringLiteral("pbm"), QStringLiteral("-o"), out, file});
        // False if the decoder does not start or does not end within a minute. The checks in this
        // lambda do not end the test, as it has to return a value.
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QFile pbm(out);
        EXPECT_TRUE(pbm.open(QIODevice::ReadOnly)) << out.toStdString();
        return pbmPages(pbm.readAll());
    };

    rtl::TStringList sources;
    // The order of the list is the order of the pages: the PNG gives page one and the TIFF pages
    // two and three, just as in expected.
    sources.Add(png);
    sources.Add(tiff);
    const QString target = dir.file(QStringLiteral("out/all.jb2"));
    ASSERT_TRUE(TzqImaging::CreateJBIG2(sources, target));
    // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would try to print the
    // pixels of whole pages.
    EXPECT_TRUE(decoded(target) == expected);
    // A multi-page TIFF that comes first keeps all its pages too.
    rtl::TStringList tiffOnly;
    tiffOnly.Add(tiff);
    ASSERT_TRUE(TzqImaging::CreateJBIG2(tiffOnly, target));
    EXPECT_TRUE(decoded(target) == std::vector<Bitmap>(expected.begin() + 1, expected.end()));
    // A single image through the save of the kit.
    ASSERT_EQ(pages[0].saveAsJbig2(target), 0);
    // The target still held two pages from the call before, so a match with a single page also
    // shows that saving replaces the file and does not append to it.
    EXPECT_TRUE(decoded(target) == std::vector<Bitmap>{expected[0]});
    EXPECT_TRUE(leftovers(dir.file(QStringLiteral("out"))).isEmpty());
}

// JBIG2 files written here are read back: every page, pixel for pixel, with its resolution, by
// the kit's loaders, the page count, the merge into a TIFF and the thumbnails.
TEST_F(ConvertTest, Jbig2PagesReadBackPixelForPixel)
{
    std::vector<Image> pages;
    pages.push_back(bilevelPage(1203, 877, 7, 500));
    pages.push_back(bilevelPage(61, 9, 11, 30)); // a width that ends inside a byte
    pages.push_back(bilevelPage(2480, 600, 13, 3));
    // The three pages differ in resolution, and the second also between its axes, so a value taken
    // from the wrong page or swapped axes cannot go unnoticed.
    pages[0].setResolution(300, 300);
    pages[1].setResolution(200, 100);
    pages[2].setResolution(72, 72);
    const QString target = dir.file(QStringLiteral("all.jb2"));
    {
        imagingkit::Jbig2Writer writer;
        ASSERT_EQ(writer.open(target), 0);
        for (const Image &page : pages)
            ASSERT_EQ(writer.addPage(page), 0);
        ASSERT_EQ(writer.close(), 0);
    }
    // Compares a page that was read with the one written at that index. The trace adds the index
    // to a failure, which otherwise would only point into this lambda.
    const auto expectSame = [&](const Image &read, size_t index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(read.bitDepth(), 1);
        EXPECT_TRUE(bitmapOf(read) == bitmapOf(pages[index]));
        // Compared exactly, although JBIG2 stores the resolution in whole pixels per metre. 300
        // dpi is 11811.02 of these and is rounded to 11811, which has to read back as the same
        // value as before.
        EXPECT_EQ(read.horizontalResolution(), pages[index].horizontalResolution());
        EXPECT_EQ(read.verticalResolution(), pages[index].verticalResolution());
    };
    std::vector<Image> read;
    // Despite its name the loader accepts JBIG2 files too, and so does TiffReader below.
    ASSERT_EQ(imagingkit::loadTiffPages(target, read), 0);
    // Fatal, because the loop after it indexes read by the number of written pages.
    ASSERT_EQ(read.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        expectSame(read[i], i);
    // Loading a file with several pages into a single image gives the first page.
    expectSame(loaded(target), 0);
    Image fromBytes;
    // Only bytes are passed and no file name, so the format has to be recognised from the content.
    ASSERT_EQ(fromBytes.loadFromBytes(test::contentOf(target)), 0);
    expectSame(fromBytes, 0);
    // Pages read out of order: the decoder starts again for a page behind it.
    imagingkit::TiffReader reader;
    ASSERT_EQ(reader.open(target), 0);
    ASSERT_EQ(reader.pageCount(), 3);
    Image page;
    ASSERT_EQ(reader.readPage(2, page), 0);
    expectSame(page, 2);
    ASSERT_EQ(reader.readPage(1, page), 0);
    expectSame(page, 1);
    // The reader counts pages from 0, so with three pages the last is 2 and 3 is the first invalid
    // index. It is answered with a status and not by raising.
    EXPECT_EQ(reader.readPage(3, page), imagingkit::Status::InvalidParameter);

    EXPECT_EQ(TzqImaging::GetPageCount(target), 3);
    rtl::TStringList sources;
    sources.Add(target);
    const QString tiff = dir.file(QStringLiteral("all.tif"));
    ASSERT_TRUE(TzqImaging::CreateTIFF(sources, tiff));
    // The vector still holds the three pages from the first load. The size check that follows
    // therefore also shows that loading replaces the contents and does not add to them.
    ASSERT_EQ(imagingkit::loadTiffPages(tiff, read), 0);
    ASSERT_EQ(read.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        expectSame(read[i], i);
    qint32 count = 0;
    TzqImaging::CreatePagesThumbnail(target, dir.file(QStringLiteral("thumb.jpg")), 64, 75, count);
    EXPECT_EQ(count, 3);
}

// A damaged JBIG2 file fails with the kit's status, whichever page it damages; the pages before
// the damage stay readable one at a time.
TEST_F(ConvertTest, DamagedJbig2FilesFailWithAStatus)
{
    const QString whole = dir.file(QStringLiteral("whole.jb2"));
    {
        imagingkit::Jbig2Writer writer;
        ASSERT_EQ(writer.open(whole), 0);
        ASSERT_EQ(writer.addPage(bilevelPage(300, 200, 5, 200)), 0);
        ASSERT_EQ(writer.addPage(bilevelPage(300, 200, 6, 200)), 0);
        ASSERT_EQ(writer.close(), 0);
    }
    const QByteArray bytes = test::contentOf(whole);
    // The first page information segment claims 2 bytes of data instead of 19.
    QByteArray shortInfo = bytes;
    // The file header takes 13 bytes. In the segment header after it, segment number, flags,
    // reference count and page number take 7 more, so the big-endian data length is at bytes 20 to
    // 23. Changing its lowest byte is enough to turn 19 into 2.
    shortInfo[23] = 2;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // Cutting 40 bytes off the end hits only the second page, so the first can still be loaded
        // alone. Both pages have the same size and density, so a quarter of the file ends inside
        // the first one. 13 bytes are just the file header, without a page.
        bool firstPageReadable;
    } cases[] = {
        {"second-page-cut.jb2", bytes.left(bytes.size() - 40), true},
        {"first-page-cut.jb2", bytes.left(bytes.size() / 4), false},
        {"header-only.jb2", bytes.left(13), false},
        {"short-page-information.jb2", shortInfo, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = dir.write(QString::fromLatin1(k.name), k.bytes);
        std::vector<Image> pages;
        // Loading all pages is all or nothing: even where the first page is intact, the damage to
        // the second fails the call and the vector stays empty.
        EXPECT_EQ(imagingkit::loadTiffPages(file, pages), imagingkit::Status::UnknownImageFormat);
        EXPECT_TRUE(pages.empty());
        Image first;
        const int status = first.loadFromFile(file);
        if (k.firstPageReadable) {
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_NE(status, 0);
            EXPECT_TRUE(first.isNull());
        }
        rtl::TStringList sources;
        sources.Add(file);
        // The merge raises in each of the cases, including the one with a readable first page, so
        // no TIFF with silently missing pages is reported as a success.
        EXPECT_FALSE(
            raised([&] { TzqImaging::CreateTIFF(sources, dir.file(QStringLiteral("out.tif"))); }).isEmpty());
    }
}

TEST_F(ConvertTest, Jbig2ChecksEveryNameBeforeWriting)
{
    const QString png = writeImage(dir, QStringLiteral("a.png"), 10, 10, 100);
    rtl::TStringList sources;
    sources.Add(png);
    // This file is never created. The message expected below complains about its type, so the name
    // is judged before the file is opened, and the valid PNG ahead of it must not have led to any
    // output.
    sources.Add(dir.file(QStringLiteral("b.pdf")));
    const QString target = dir.file(QStringLiteral("out.jb2"));
    EXPECT_EQ(raised([&] { TzqImaging::CreateJBIG2(sources, target); }),
              QStringLiteral("invalid file type (") + dir.file(QStringLiteral("b.pdf")) + u')');
    EXPECT_FALSE(QFile::exists(target));
    // A missing image fails in the load and leaves nothing behind.
    sources.Delete(1);
    // This name has an accepted type, so it passes the name check and the failure comes only when
    // the image is loaded, after the PNG before it in the list.
    sources.Add(dir.file(QStringLiteral("missing.png")));
    EXPECT_FALSE(raised([&] { TzqImaging::CreateJBIG2(sources, target); }).isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    // A colour page is written in black and white.
    sources.Delete(1);
    ASSERT_TRUE(TzqImaging::CreateJBIG2(sources, target));
    // A JBIG2 file header with a page count is 13 bytes long, so anything larger has at least some
    // page data after it.
    EXPECT_GT(QFileInfo(target).size(), 13);
}

// A mail with a plain and an HTML rendition (quoted-printable, two charsets), an encoded
// subject and a base64 attachment with an encoded name.
constexpr char MultipartMail[] =
    "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.test>\r\n"
    "To: Desk <desk@example.test>\r\n"
    "Date: Tue, 01 Dec 2026 09:30:00 +0100\r\n"
    "Subject: =?UTF-8?B?UmVjaG51bmcgZsO8ciBEZXplbWJlcg==?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=FC=DFe aus der Buchhaltung\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "<html><head><style>body{background:url(http://127.0.0.1:9/bg.png)}</style></head><body>\r\n"
    "<p>Gr=C3=BC=C3=9Fe aus der <b>Buchhaltung</b></p><img src=3D\"http://127.0.0.1:9/logo.png\" =\r\n"
    "alt=3D\"Logo\"><script>alert(1)</script><a href=3D\"http://127.0.0.1:9/\">Portal</a>\r\n"
    "<table background=3D\"http://127.0.0.1:9/t.png\"><tr><td colspan=3D\"2\">Summe</td></tr></table>\r\n"
    "</body></html>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename=\"=?UTF-8?Q?Beleg_M=C3=A4rz.pdf?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer--\r\n";

// A mail file becomes an HTML page of its headers, its decoded body and its attachments' names;
// nothing in it points outside.
TEST_F(ConvertTest, MailFilesBecomeHtmlWithTheirPartsDecoded)
{
    const QString eml = dir.write(QStringLiteral("mail.eml"), MultipartMail);
    const QString page = dir.file(QStringLiteral("mail.html"));
    ASSERT_EQ(imagingkit::mailToHtml(eml, page), 0);
    const QString html = QString::fromUtf8(test::contentOf(page));
    // The HTML rendition is preferred to the plain one, as its paragraph and bold tags show.
    // Header values are escaped, and their encoded words are decoded first. An image is replaced
    // by its alternative text in brackets, a link keeps its text but loses its target, and
    // harmless attributes such as colspan stay.
    for (const QString &expected :
         {QStringLiteral("J\u00fcrgen M\u00fcller &lt;jm@example.test&gt;"),
          QStringLiteral("Desk &lt;desk@example.test&gt;"), QStringLiteral("2026-12-01 09:30:00 +0100"),
          QStringLiteral("Rechnung f\u00fcr Dezember"),
          QStringLiteral("<p>Gr\u00fc\u00dfe aus der <b>Buchhaltung</b></p>"), QStringLiteral("[Logo]"),
          QStringLiteral("<a>Portal</a>"), QStringLiteral("<td colspan=\"2\">Summe</td>"),
          QStringLiteral("Beleg M\u00e4rz.pdf")})
        EXPECT_TRUE(html.contains(expected)) << expected.toStdString() << "\n" << html.toStdString();
    // These cover the ways in which the page could load or run something: style rules, background
    // attributes, images and scripts. Looking for alert as well shows that the content of the
    // script is dropped along with its tags.
    for (const char *absent : {"127.0.0.1", "<script", "alert", "<img", "url(", "background"})
        EXPECT_FALSE(html.contains(QLatin1String(absent))) << absent;
    // Without an HTML rendition the plain text is shown, line by line.
    const QString plain =
        dir.write(QStringLiteral("plain.eml"),
                  "From: a@example.test\r\nSubject: Kurz\r\nContent-Type: text/plain; "
                  "charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                  "Zeile 1 <ok> & =E4\r\nZeile 2\r\n");
    // The same output file is used again, so the earlier page must be replaced. The text is
    // decoded from its transfer encoding and charset, then escaped, so that <ok> appears as text
    // and not as a tag, and each line break becomes a br tag.
    ASSERT_EQ(imagingkit::mailToHtml(plain, page), 0);
    EXPECT_TRUE(QString::fromUtf8(test::contentOf(page))
                    .contains(QStringLiteral("Zeile 1 &lt;ok&gt; &amp; \u00e4<br>\nZeile 2")));
}

// ---- Office documents: each conversion starts the converter, so one per kind of document ----

class OfficeTest : public ConvertTest
{
protected:
    // gtest runs this before the body of each test in the fixture, so the need for the converter
    // is stated once here and not in each test.
    void SetUp() override
    {
        ZQ_REQUIRE_PEER(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(),
                        "soffice (libreoffice-writer-nogui, libreoffice-calc-nogui)");
    }
};

// A mail converts with its parts decoded, not as the raw text of the file.
TEST_F(OfficeTest, MailFilesConvertWithTheirPartsDecoded)
{
    const QString eml = dir.write(QStringLiteral("mail.eml"), MultipartMail);
    const QString target = dir.file(QStringLiteral("mail.pdf"));
    ASSERT_TRUE(TzqImaging::ConvertOfficeToPDF(eml, target));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(target, false), 0);
    // PdfDocument counts its pages from 1, unlike TiffReader, which starts at 0.
    const QString text = pdf.pageText(1);
    EXPECT_TRUE(text.contains(QStringLiteral("Rechnung f\u00fcr Dezember"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Gr\u00fc\u00dfe aus der Buchhaltung"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Beleg M\u00e4rz.pdf"))) << text.toStdString();
    // This header name stands in the raw mail only. Finding it in the PDF would mean that the file
    // had been converted as plain text, without decoding its parts.
    EXPECT_FALSE(text.contains(QStringLiteral("Content-Transfer-Encoding"))) << text.toStdString();
}

TEST_F(OfficeTest, TextDocumentsBecomePdfsWithTheirNameAsTitle)
{
    const QString rtf =
        dir.write(QStringLiteral("letter.rtf"), "{\\rtf1\\ansi {\\fs48 Hello converted world}\\par}");
    const QString target = dir.file(QStringLiteral("pdf/letter.pdf"));
    ASSERT_TRUE(TzqImaging::ConvertOfficeToPDF(rtf, target));
    imagingkit::PdfDocument pdf;
    ASSERT_EQ(pdf.loadFromFile(target, false), 0);
    EXPECT_EQ(pdf.pageCount(), 1);
    EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("Hello converted world")));
    // The full text of an office document comes through the same conversion.
    rtl::TStringList words;
    ASSERT_TRUE(TzqImaging::GetFullText(rtf, words));
    // The text comes as one word per line, and the list joins its lines with CR LF, including one
    // after the last word.
    EXPECT_EQ(words.Text(), QStringLiteral("Hello\r\nconverted\r\nworld\r\n"));
    EXPECT_TRUE(leftovers(dir.file(QStringLiteral("pdf"))).isEmpty());
}

TEST_F(OfficeTest, SpreadsheetsBecomeTiffPages)
{
    // An HTML table opened as a document; a spreadsheet file needs the same converter.
    const QString html =
        dir.write(QStringLiteral("table.html"),
                  "<html><body><table><tr><td>Net</td><td>100</td></tr></table></body></html>");
    const QString target = dir.file(QStringLiteral("table.tif"));
    ASSERT_TRUE(TzqImaging::ConvertOfficeToTIFF(html, target));
    TzqTIFFInfo info;
    ASSERT_TRUE(TzqTIFF::ReadTIFFInfo(target, info));
    EXPECT_EQ(info.Images, 1);
    // The call takes no resolution, so 200 dpi is what ConvertOfficeToTIFF chooses itself.
    EXPECT_EQ(info.XRes, 200);
}

TEST_F(OfficeTest, FailedConversionsAreNotSuccesses)
{
    // Not a word processor file at all: the converter writes nothing.
    const QString broken = dir.write(QStringLiteral("broken.docx"), "PK\x03\x04 not really a document");
    const QString target = dir.file(QStringLiteral("broken.pdf"));
    // The file begins like a zip archive, as a real docx does, but holds no document. The failure
    // has to come back as False, because the caller gets no other sign that there is no PDF.
    EXPECT_FALSE(TzqImaging::ConvertOfficeToPDF(broken, target));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(TzqImaging::ConvertOfficeToPDF(dir.file(QStringLiteral("missing.docx")), target));
    // The file exists, but its type is not one that can be converted, which also gives False.
    EXPECT_FALSE(TzqImaging::ConvertOfficeToPDF(dir.write(QStringLiteral("a.zip"), "PK"), target));
    rtl::TStringList files;
    // False here, unlike the zip file in the web image test, which gave True with an empty list: a
    // docx is expected to have pages, so their absence is a failure.
    EXPECT_FALSE(TzqImaging::GenerateWebImages(broken, dir.file(QStringLiteral("web/")), &files, 80, 50));
    EXPECT_EQ(files.Count(), 0);
}

// A form as an office document: the flat form of an OpenDocument text, which the converter
// recognises by its content, with a filled and an empty half-inch box one inch from the top.
constexpr char OfficeForm[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:page-layout style:name="page"><style:page-layout-properties fo:page-width="8.5in"
   fo:page-height="11in" fo:margin-top="0.5in" fo:margin-bottom="0.5in" fo:margin-left="0.5in"
   fo:margin-right="0.5in"/></style:page-layout>
  <style:style style:name="filled" style:family="graphic"><style:graphic-properties draw:stroke="solid"
   svg:stroke-color="#000000" svg:stroke-width="0.03in" draw:fill="solid" draw:fill-color="#000000"
   style:wrap="run-through"/></style:style>
  <style:style style:name="empty" style:family="graphic"><style:graphic-properties draw:stroke="solid"
   svg:stroke-color="#000000" svg:stroke-width="0.03in" draw:fill="none" style:wrap="run-through"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="page"/></office:master-styles>
 <office:body><office:text>
  <draw:rect draw:style-name="filled" text:anchor-type="page" text:anchor-page-number="1" svg:x="1in"
   svg:y="1in" svg:width="0.5in" svg:height="0.5in"/>
  <draw:rect draw:style-name="empty" text:anchor-type="page" text:anchor-page-number="1" svg:x="2in"
   svg:y="1in" svg:width="0.5in" svg:height="0.5in"/>
  <text:p>Please mark one box.</text:p>
 </office:text></office:body>
</office:document>
)";

TEST_F(OfficeTest, MarksAreReadFromOfficeDocumentsThroughATemporaryTiff)
{
    const QString form = dir.write(QStringLiteral("form.odt"), OfficeForm);
    TzqOMRZones zones;
    // Left edge and page of the three zones: the filled box, the empty box, and the place of the
    // filled box on a second page that the form does not have.
    for (const auto &[left, page] : {std::pair{1440, 1}, std::pair{2880, 1}, std::pair{1440, 2}}) {
        TzqOMRZone zone;
        zone.Id = qint32(zones.size());
        // Zones are measured in 1/1440 inch. 1440 is one inch from the left or top edge and 720 is
        // half an inch, so the first zone covers exactly the filled box, and the one at 2880 the
        // empty box two inches from the left.
        zone.Zone = TRect{left, 1440, left + 720, 2160};
        zone.Page = page;
        // With True as the default, the False expected for the empty box can only come from
        // reading the page, while the zone on the missing page has to return True.
        zone.Default = true;
        zones.append(zone);
    }
    // The temporary directory is shared with other tests and programs, so its state is noted first
    // and compared afterwards and is not expected to be empty.
    const QString temp = TzqTalvo::GetTempPath(true, false);
    const QStringList before = leftovers(temp);
    const TzqOMRResults results = TzqImaging::ReadOMR(form, zones);
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].Value);
    EXPECT_FALSE(results[1].Value);
    // The exact confidence depends on how the converter renders the box and its outline, so only a
    // lower limit is checked. The default for the missing page is reported with the full 100.
    EXPECT_GE(results[1].Confidence, 50);
    // The document has one page: a zone on the second gets its default.
    EXPECT_TRUE(results[2].Value);
    EXPECT_EQ(results[2].Confidence, 100);
    EXPECT_EQ(leftovers(temp), before);

    // A document the converter cannot read raises, and leaves nothing behind either.
    const QString broken = dir.write(QStringLiteral("broken.docx"), "PK\x03\x04 not really a document");
    // ConvertOfficeToPDF answers False for the same content. ReadOMR raises, since an empty or
    // default result could be mistaken for marks that were really read.
    EXPECT_EQ(raised([&] { TzqImaging::ReadOMR(broken, zones); }),
              QStringLiteral("office conversion exception"));
    EXPECT_EQ(leftovers(temp), before);
}

TEST_F(OfficeTest, PlainTextGetsWebImages)
{
    const QString text = dir.write(QStringLiteral("note.txt"), "A short note\n");
    rtl::TStringList files;
    ASSERT_TRUE(TzqImaging::GenerateWebImages(text, dir.file(QStringLiteral("web/")), &files, 80, 50));
    // Plain text has no pages of its own, so it goes through the converter first, which is why
    // this test belongs to OfficeTest. The target ends in a slash, so the prefix is again the name
    // of the source.
    EXPECT_EQ(test::fileNamesOf(files), QStringList{QStringLiteral("note_00000.jpg")});
}

} // namespace
} // namespace zq
