// The kit's objects over process-wide image ids.

#include "ImagingFixtures.h"
#include "support/PrintServer.h"

#include "platform/imagingkit/KitImaging.h"
#include "support/TempDir.h"

#include <QtCore/QFile>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace zq {
namespace {

using namespace imagingkit;

// Puts a page 50 pixels high, white unless told otherwise, into the shared table and answers its
// id. The id stays in use until the caller releases it, beyond the life of the kit object.
int pageOfWidth(TGdPNetImaging &kit, int width, quint32 rgb = 0xFFFFFF)
{
    return kit.CreateGdPictureImageFromDIB([&] {
        QImage image(width, 50, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(rgb));
        return image;
    }());
}

TEST(KitImagingTest, IdsServeEveryObjectUntilReleasedAndAreNeverGivenTwice)
{
    test::TempDir dir;
    // The count covers the whole process, and other tests leave images behind, so the end is
    // compared with this start and not with zero.
    const int before = detail::kitImageCount();
    TGdPNetImaging kit;
    const int a = pageOfWidth(kit, 120);
    ASSERT_GT(a, 0);
    const int b = kit.CreateClonedGdPictureImage(a);
    ASSERT_GT(b, a);
    TGdPNetImaging other;
    // An id made by one object works in another, because the images belong to the table and not to
    // the object that created them.
    EXPECT_EQ(other.GetWidth(b), 120);
    EXPECT_EQ(other.GetStat(), Status::Ok);
    EXPECT_EQ(kit.ReleaseGdPictureImage(a), Status::Ok);
    // A released id answers width 0, and the status tells this apart from a real value.
    EXPECT_EQ(other.GetWidth(a), 0);
    EXPECT_EQ(other.GetStat(), Status::InvalidParameter);
    EXPECT_EQ(kit.ReleaseGdPictureImage(a), Status::InvalidParameter);
    EXPECT_EQ(kit.CreateGdPictureImageFromFile(dir.file(QStringLiteral("missing.png"))), 0);
    EXPECT_EQ(kit.GetStat(), Status::FileNotFound);
    const int c = pageOfWidth(kit, 10);
    // The number of the released image is not given out again, so a stale id cannot come to mean a
    // newer image.
    EXPECT_GT(c, b);
    // Ok is 0, so one sum checks both releases.
    EXPECT_EQ(kit.ReleaseGdPictureImage(b) + kit.ReleaseGdPictureImage(c), 0);
    EXPECT_EQ(detail::kitImageCount(), before);
}

TEST(KitImagingTest, MultiPageImagesShowTheSelectedPageAndAreWrittenPageByPage)
{
    test::TempDir dir;
    TGdPNetImaging kit;
    const int first = pageOfWidth(kit, 100);
    // The multi-page image has an id of its own, and the source stays a single page, which is why
    // appending to it is refused below.
    const int multi = kit.TiffCreateMultiPageFromGdPictureImage(first);
    for (int width : {200, 300})
        ASSERT_EQ(kit.TiffAppendPageFromGdPictureImage(multi, pageOfWidth(kit, width)), Status::Ok);
    EXPECT_EQ(kit.TiffAppendPageFromGdPictureImage(first, multi), Status::InvalidParameter);
    EXPECT_EQ(kit.TiffGetPageCount(multi), 3);
    // Pages count from 1, so page 2 is the one 200 wide and page 4 of three is refused.
    EXPECT_EQ(kit.TiffSelectPage(multi, 2), Status::Ok);
    EXPECT_EQ(kit.TiffGetCurrentPage(multi), 2);
    EXPECT_EQ(kit.GetWidth(multi), 200);
    EXPECT_EQ(kit.TiffSelectPage(multi, 4), Status::InvalidParameter);
    const QString three = dir.file(QStringLiteral("three.tif"));
    ASSERT_EQ(kit.TiffSaveMultiPageToFile(multi, three, TiffCompression::Lzw), Status::Ok);

    const int read = kit.TiffCreateMultiPageFromFile(three);
    EXPECT_EQ(kit.TiffGetPageCount(read), 3);
    EXPECT_EQ(kit.TiffDeletePage(read, 1), Status::Ok);
    EXPECT_EQ(kit.TiffGetPageCount(read), 2);
    // With the page 100 wide deleted, the image shows the next one, 200 wide.
    EXPECT_EQ(kit.GetWidth(read), 200);
    // A JBIG2 file is read as pages the same way.
    std::vector<Image> pages;
    ASSERT_EQ(loadTiffPages(three, pages), Status::Ok);
    const QString jbig2 = dir.file(QStringLiteral("three.jb2"));
    Jbig2Writer writer;
    ASSERT_EQ(writer.open(jbig2), Status::Ok);
    for (const Image &page : pages)
        ASSERT_EQ(writer.addPage(page), Status::Ok);
    ASSERT_EQ(writer.close(), Status::Ok);
    const int bilevel = kit.TiffCreateMultiPageFromFile(jbig2);
    EXPECT_EQ(kit.TiffGetPageCount(bilevel), 3);
    EXPECT_EQ(kit.TiffSelectPage(bilevel, 3), Status::Ok);
    EXPECT_EQ(kit.GetWidth(bilevel), 300);

    // Started with one page, two more added, complete once closed.
    const QString written = dir.file(QStringLiteral("written.tif"));
    // The id of the first page now also names the open file: the later add and close calls pass it
    // to say which file they mean.
    ASSERT_EQ(kit.TiffSaveAsMultiPageFile(first, written, 0), Status::Ok);
    EXPECT_EQ(kit.TiffAddToMultiPageFile(first, read), Status::Ok);
    // Only the page selected in the added image is written, here page 2 of three. The file
    // therefore ends with 1 + 1 + 1 pages, not 1 + 2 + 3.
    EXPECT_EQ(kit.TiffAddToMultiPageFile(first, multi), Status::Ok);
    EXPECT_EQ(kit.TiffCloseMultiPageFile(first), Status::Ok);
    // Closing ends the tie between id and file, so a second close finds nothing open.
    EXPECT_EQ(kit.TiffCloseMultiPageFile(first), Status::WrongState);
    const int back = kit.TiffCreateMultiPageFromFile(written);
    EXPECT_EQ(kit.TiffGetPageCount(back), 3);
    EXPECT_EQ(kit.TiffSelectPage(back, 3), Status::Ok);
    // The last page is 200 wide because page 2 was still selected in the image it came from; the
    // refused selection of page 4 had not moved it.
    EXPECT_EQ(kit.GetWidth(back), 200);
}

TEST(KitImagingTest, PdfPagesBecomeImagesAndImagesChange)
{
    test::TempDir dir;
    const QString pdfFile = dir.file(QStringLiteral("two.pdf"));
    QFile f(pdfFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(test::textPdf({{QStringLiteral("one")}, {QStringLiteral("two")}}));
    f.close();
    TGdPNetPDF pdf;
    // Rendering without a document answers id 0, and the status gives the reason.
    EXPECT_EQ(pdf.RenderPageToGdPictureImage(75, false), 0);
    EXPECT_EQ(pdf.GetStat(), Status::WrongState);
    ASSERT_EQ(pdf.LoadFromFile(pdfFile, false), Status::Ok);
    EXPECT_EQ(pdf.GetPageCount(), 2);
    EXPECT_EQ(pdf.SelectPage(3), Status::InvalidParameter);
    EXPECT_EQ(pdf.SelectPage(2), Status::Ok);
    EXPECT_EQ(pdf.GetCurrentPage(), 2);
    const int page = pdf.RenderPageToGdPictureImage(72, false);
    ASSERT_GT(page, 0);
    // The rendered page outlives its document: its id is used below and must be released
    // separately.
    pdf.CloseDocument();

    TGdPNetImaging kit;
    const int width = kit.GetWidth(page);
    const int height = kit.GetHeight(page);
    EXPECT_GT(height, width);
    EXPECT_EQ(kit.Rotate(page, 1), Status::Ok);
    // One quarter turn swaps the sides, so the new width is the old height. The page lies wider
    // than tall from here on.
    EXPECT_EQ(kit.GetWidth(page), height);
    EXPECT_EQ(kit.Rotate(page, 4), Status::InvalidParameter);
    EXPECT_FALSE(kit.IsBlank(page, 99.99)); // its one word
    const int white = pageOfWidth(kit, 200);
    EXPECT_TRUE(kit.IsBlank(white, 99.9));
    // The rectangle covers columns 0 to 99 of 200, so the pixel read at x = 10 is black and the
    // one at x = 150 still white.
    EXPECT_EQ(kit.DrawFilledRectangle(white, 0, 0, 100, 50, 0x000000), Status::Ok);
    EXPECT_FALSE(kit.IsBlank(white, 99.9));
    EXPECT_EQ(qGray(kit.GetHBitmapFromGdPictureImageI(white).pixel(10, 10)), 0);
    QImage bitmap = kit.GetHBitmapFromGdPictureImageI(white);
    EXPECT_EQ(qGray(bitmap.pixel(150, 10)), 255);
    kit.ReleaseHBitmapI(bitmap);
    // The release empties the caller's own variable.
    EXPECT_TRUE(bitmap.isNull());
    const int thumb = kit.CreateThumbnailHQ(page, 60, 60, 0xEFEFEF);
    // The page is not square, yet the thumbnail has exactly the size asked for, not one shrunk to
    // the page's proportions.
    EXPECT_EQ(kit.GetWidth(thumb), 60);
    EXPECT_EQ(kit.GetHeight(thumb), 60);
    QByteArray jpeg;
    ASSERT_EQ(kit.SaveAsString(thumb, jpeg, DocumentFormat::Jpeg, 80), Status::Ok);
    // FF D8 is the marker that starts every JPEG stream.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    EXPECT_EQ(kit.ConvertTo1Bpp(page), Status::Ok);
    EXPECT_EQ(kit.GetBitDepth(page), 1);
    for (int id : {page, white, thumb})
        EXPECT_EQ(kit.ReleaseGdPictureImage(id), Status::Ok);
}

TEST(KitImagingTest, ThreadsShareTheTableWithoutLosingOrDoublingIds)
{
    const int before = detail::kitImageCount();
    TGdPNetImaging setup;
    const int shared = pageOfWidth(setup, 40);
    std::mutex lock;
    std::set<int> ids;
    int duplicates = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread has its own kit object, so the table and the one shared image are all
            // that the threads contend for in the kit.
            TGdPNetImaging kit;
            for (int i = 0; i < 100; ++i) {
                const int id = kit.CreateClonedGdPictureImage(shared);
                (void)kit.Rotate(shared, 2); // one image, turns taken in turn
                {
                    // The lock guards only the test's own set and counter. The kit calls stay
                    // outside it, so that they really run side by side.
                    std::lock_guard guard(lock);
                    // An insert that finds the id already there means it was given out twice, even
                    // if the first holder has released it since.
                    duplicates += ids.insert(id).second ? 0 : 1;
                }
                (void)kit.ReleaseGdPictureImage(id);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(duplicates, 0);
    // Four threads times 100 clones, all with different ids.
    EXPECT_EQ(ids.size(), 400u);
    // 0 is the answer of a failed call, so it must not be among the ids.
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(setup.ReleaseGdPictureImage(shared), Status::Ok);
    EXPECT_EQ(detail::kitImageCount(), before);
}

TEST(KitImagingTest, OrientationOfAnImageById)
{
    Image page = test::textPageImage(test::sampleLines(), 150);
    ASSERT_EQ(page.rotateClockwise(90), Status::Ok);
    test::TempDir dir;
    ASSERT_EQ(page.saveAsPng(dir.file(QStringLiteral("turned.png"))), Status::Ok);
    TGdPNetImaging kit;
    const int id = kit.CreateGdPictureImageFromFile(dir.file(QStringLiteral("turned.png")));
    TGdPNetOCR ocr;
    // No image has this id, and the call must say so at once rather than leave it to the
    // recognition.
    EXPECT_EQ(ocr.SetImage(id + 1000), Status::InvalidParameter);
    ASSERT_EQ(ocr.SetImage(id), Status::Ok);
    // The answer is the clockwise turn the page has received.
    EXPECT_EQ(ocr.GetOrientation(), 90);
    EXPECT_EQ(ocr.GetStat(), Status::Ok);
    EXPECT_EQ(kit.ReleaseGdPictureImage(id), Status::Ok);
}

TEST(KitImagingTest, PrintsThePagesOfAnImageAndADocumentFittedToThePaper)
{
    test::PrintServer *server = test::PrintServer::instance();
    ZQ_REQUIRE_PEER(server->available(), server->error().toStdString());
    TGdPNetImaging kit;
    const int multi = kit.TiffCreateMultiPageFromGdPictureImage(pageOfWidth(kit, 300, 0x000000));
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(kit.TiffAppendPageFromGdPictureImage(multi, pageOfWidth(kit, 200)), Status::Ok);
    EXPECT_FALSE(kit.PrintSetActivePrinter(QStringLiteral("NoSuchPrinter")));
    // The refused name leaves no printer selected, so there is nothing to print to.
    EXPECT_EQ(kit.PrintFit(multi), Status::InvalidParameter);
    ASSERT_TRUE(kit.PrintSetActivePrinter(server->queue()));
    // An end of 0 stands for the last page: from page 2 of three, two pages are printed.
    kit.PrintSetFromToPage(2, 0);
    // Output of an earlier job is removed first, so that the pages counted are those of this one.
    QFile::remove(server->outputFile());
    ASSERT_EQ(kit.PrintFit(multi), Status::Ok);
    EXPECT_EQ(server->printedPages(2), 2);
    kit.PrintSetFromToPage(4, 5);
    // The range starts after the last of the three pages, so the call is refused rather than
    // counted as an empty success.
    EXPECT_EQ(kit.PrintFit(multi), Status::InvalidParameter);

    test::TempDir dir;
    const QString pdfFile = dir.file(QStringLiteral("three.pdf"));
    QFile f(pdfFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(test::textPdf({{QStringLiteral("one")}, {QStringLiteral("two")}, {QStringLiteral("three")}}));
    f.close();
    TGdPNetPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(pdfFile, false), Status::Ok);
    // The document object is given its printer and range itself; those set on the image object are
    // not relied on.
    ASSERT_TRUE(pdf.PrintSetActivePrinter(server->queue()));
    pdf.PrintSetFromToPage(1, 1);
    QFile::remove(server->outputFile());
    ASSERT_EQ(pdf.PrintFit(), Status::Ok);
    EXPECT_EQ(server->printedPages(1), 1);
}

} // namespace
} // namespace zq
