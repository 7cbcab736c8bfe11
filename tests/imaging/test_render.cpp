// Rendering PDF pages into page files and into one multi-page TIFF.
#include "imaging/zqImaging.h"
#include "imaging/zqTIFF.h"

#include "ImagingFixtures.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "support/Raised.h"
#include "support/TempDir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace zq {
namespace {

// Gives textPdf one inner list for each page, numbered from 1: a count of 2 becomes {"Page 1"} and
// {"Page 2"}, a count of 0 an empty list.
QList<QStringList> numberedPages(int count)
{
    QList<QStringList> pages;
    for (int i = 1; i <= count; ++i)
        pages << QStringList{QStringLiteral("Page %1").arg(i)};
    return pages;
}

using test::fileNamesOf;
using test::raised;

// A refused header is an EXPECT failure here, because ASSERT cannot leave a function that returns
// a value. The caller still gets the record and goes on with its own comparisons.
TzqTIFFInfo tiffInfo(const QString &path)
{
    TzqTIFFInfo info;
    EXPECT_TRUE(TzqTIFF::ReadTIFFInfo(path, info)) << path.toStdString();
    return info;
}

class RenderTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    // Members are initialised in the order of their declaration, so dir has to stand before out.
    // The closing slash lets the tests append a file name directly.
    QString out = dir.file(QStringLiteral("out/"));
};

// With a folder as the target, the page itself decides the format: colour pages become .jpg, a
// 1-bit scan a .tif with compression 4. The names are made of the source's base name and a page
// number of three digits.
TEST_F(RenderTest, ColourPagesBecomeJpegsAndBilevelScansTiffs)
{
    const QString text = dir.write(QStringLiteral("doc.pdf"), test::textPdf(numberedPages(2)));
    rtl::TStringList files;
    // The leftover entry shows that a call replaces the list's contents. The scan below reuses the
    // list for the same reason: its one name must not follow the two doc names.
    files.Add(QStringLiteral("stale"));
    ASSERT_TRUE(TzqImaging::ConvertPDFtoImages(text, out, 30, 80, &files));
    EXPECT_EQ(test::fileNamesOf(files),
              (QStringList{QStringLiteral("doc-001.jpg"), QStringLiteral("doc-002.jpg")}));
    EXPECT_TRUE(QFile::exists(files.Strings(1)));

    imagingkit::Image bilevel = test::textPageImage({QStringLiteral("Scan")}, 50);
    ASSERT_EQ(bilevel.convertTo1Bpp(imagingkit::Binarization::Threshold, 0), 0);
    const QString scan = dir.write(QStringLiteral("scan.pdf"), test::scannedPdf({&bilevel}));
    ASSERT_TRUE(TzqImaging::ConvertPDFtoImages(scan, out, 50, 80, &files));
    EXPECT_EQ(test::fileNamesOf(files), QStringList{QStringLiteral("scan-001.tif")});
    EXPECT_EQ(tiffInfo(files.Strings(0)).CompType, 4);
}

// Twelve pages against a limit of 10 give ten files, and reaching the limit still counts as
// success. A name is prefix, source name, page number and the target's extension, so sco_.tif and
// name.pdf give sco_name-001.tif; the target's own base name is not used.
TEST_F(RenderTest, ZoneRecognitionFilesStopAtThePageLimit)
{
    const QString pdf = dir.write(QStringLiteral("name.pdf"), test::textPdf(numberedPages(12)));
    rtl::TStringList files;
    ASSERT_TRUE(TzqImaging::ConvertPDFtoImages(pdf, out + QStringLiteral("sco_.tif"), &files, 20, 90, false,
                                               false, 10, zqBM_Default, QStringLiteral("sco_")));
    // Ends the test on a wrong count, since index 9 below needs ten entries.
    ASSERT_EQ(files.Count(), 10);
    EXPECT_EQ(test::fileNamesOf(files).first(), u"sco_name-001.tif");
    EXPECT_EQ(test::fileNamesOf(files).last(), u"sco_name-010.tif");
    EXPECT_EQ(tiffInfo(files.Strings(9)).CompType, 5); // colour pages: LZW
}

TEST_F(RenderTest, TargetExtensionChoosesTheFormatAndTheSourceTheName)
{
    const QString pdf = dir.write(QStringLiteral("src.pdf"), test::textPdf(numberedPages(2)));
    rtl::TStringList files;
    // Both flags are set and the method is Otsu, so the colour source must come out with 1 bit per
    // pixel. The limit of 0 means no limit: both pages are written.
    ASSERT_TRUE(TzqImaging::ConvertPDFtoImages(pdf, out + QStringLiteral("out.png"), &files, 20, 90, true,
                                               true, 0, zqBM_Otsu, QString()));
    EXPECT_EQ(test::fileNamesOf(files),
              (QStringList{QStringLiteral("src-001.png"), QStringLiteral("src-002.png")}));
    imagingkit::Image page;
    ASSERT_EQ(page.loadFromFile(files.Strings(0)), 0);
    EXPECT_EQ(page.bitDepth(), 1);

    // Page limit 1 keeps each format to a single file, and the list is refilled on every round, so
    // entry 0 is the file just written.
    for (const char16_t *ext : {u".bmp", u".gif", u".jp2", u".tga", u".jpg"}) {
        ASSERT_TRUE(TzqImaging::ConvertPDFtoImages(pdf, out + QStringLiteral("x") + QString::fromUtf16(ext),
                                                   &files, 20, 90, false, false, 1, zqBM_Default, QString()));
        EXPECT_GT(QFileInfo(files.Strings(0)).size(), 0) << QString::fromUtf16(ext).toStdString();
    }

    // The message names the first page file, src-001.pdf, and not the x.pdf that was passed in:
    // the type is refused under the name already built for page 1.
    const QString firstFile = out + QStringLiteral("src-001.pdf");
    EXPECT_EQ(raised([&] {
                  TzqImaging::ConvertPDFtoImages(pdf, out + QStringLiteral("x.pdf"), &files, 20, 90, false,
                                                 false, 0, zqBM_Default, QString());
              }),
              QStringLiteral("unsupported target file type (") + firstFile + u')');
}

TEST_F(RenderTest, MultiPageTiffKeepsThePageLimitAndCompression)
{
    const QString pdf = dir.write(QStringLiteral("long.pdf"), test::textPdf(numberedPages(7)));
    const QString target = dir.file(QStringLiteral("new/long.tif"));
    // Five of the seven pages are kept, and the bilevel setting gives compression 4.
    ASSERT_TRUE(TzqImaging::ConvertPDFtoTIFF(pdf, target, 30, true, true, 5, zqBM_Sauvola, 90));
    EXPECT_EQ(tiffInfo(target).Images, 5);
    EXPECT_EQ(tiffInfo(target).CompType, 4);
    // The same target is written again without a limit. Seven images show that the old file was
    // replaced; appending to it would give 5 + 7 = 12. Colour pages get compression 7 here,
    // whereas single .tif page files get 5.
    ASSERT_TRUE(TzqImaging::ConvertPDFtoTIFF(pdf, target, 30, false, false, 0, zqBM_Default, 70));
    EXPECT_EQ(tiffInfo(target).Images, 7);
    EXPECT_EQ(tiffInfo(target).CompType, 7);
    EXPECT_EQ(tiffInfo(target).XRes, 30);
}

// A missing source is an ordinary false from all three conversions, while a source that exists but
// cannot be used raises. Callers have to handle both ways of failing.
TEST_F(RenderTest, MissingSourcesGiveFalseAndOtherFilesRaise)
{
    const QString missing = dir.file(QStringLiteral("missing.pdf"));
    rtl::TStringList files;
    EXPECT_FALSE(TzqImaging::ConvertPDFtoImages(missing, out, 30, 80, &files));
    EXPECT_FALSE(
        TzqImaging::ConvertPDFtoImages(missing, out, &files, 30, 80, false, false, 0, zqBM_Default, {}));
    EXPECT_FALSE(TzqImaging::ConvertPDFtoTIFF(missing, out + QStringLiteral("t.tif"), 30, false, false, 0,
                                              zqBM_Default, 80));

    const QString docx = dir.write(QStringLiteral("letter.docx"), "PK");
    const QString expected = QStringLiteral("invalid file type (") + docx + u')';
    // A null list is accepted by both overloads, and the file type is refused with the same
    // message whichever is called.
    EXPECT_EQ(raised([&] { TzqImaging::ConvertPDFtoImages(docx, out, 30, 80, nullptr); }), expected);
    EXPECT_EQ(raised([&] {
                  TzqImaging::ConvertPDFtoImages(docx, out, nullptr, 30, 80, false, false, 0, zqBM_Default,
                                                 {});
              }),
              expected);
    // This name passes the type check that stops letter.docx, so the failure comes later, when the
    // PDF is opened, and has a message of its own.
    const QString broken = dir.write(QStringLiteral("broken.pdf"), "not a pdf at all");
    EXPECT_EQ(raised([&] {
                  TzqImaging::ConvertPDFtoTIFF(broken, out + QStringLiteral("b.tif"), 30, false, false, 0,
                                               zqBM_Default, 80);
              }),
              u"pdf cannot open file exception");
}

TEST_F(RenderTest, PdfWithoutPagesGivesNoPageFilesAndNoTiff)
{
    const QString empty = dir.write(QStringLiteral("empty.pdf"), test::emptyPdf());
    rtl::TStringList files;
    files.Add(QStringLiteral("older"));
    EXPECT_TRUE(TzqImaging::ConvertPDFtoImages(empty, out, 30, 80, &files));
    EXPECT_EQ(files.Count(), 0);
    // The first call emptied the list, so it needs an old entry again to show that the second
    // overload clears it too.
    files.Add(QStringLiteral("older"));
    EXPECT_TRUE(
        TzqImaging::ConvertPDFtoImages(empty, out, &files, 30, 80, false, false, 0, zqBM_Default, {}));
    EXPECT_EQ(files.Count(), 0);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    // One TIFF of no pages cannot be written: that is no finished conversion.
    const QString target = out + QStringLiteral("empty.tif");
    EXPECT_EQ(
        raised([&] { TzqImaging::ConvertPDFtoTIFF(empty, target, 30, false, false, 0, zqBM_Default, 80); }),
        QStringLiteral("pdf file ") + empty + QStringLiteral(" has no pages"));
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
} // namespace zq
