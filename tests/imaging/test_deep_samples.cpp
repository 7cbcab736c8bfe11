// Pages with 16-bit samples and alpha, as picture programs write them by default: every raster
// path reads them as 8-bit pages, a transparent area as white.
#include "imaging/zqImaging.h"

#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "support/DeepTiff.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace zq {
namespace {

using imagingkit::Image;
using imagingkit::Status::Ok;

// The colour of pixel (x, y) as red, green and blue.
QList<int> rgbAt(const Image &image, int x, int y)
{
    QByteArray rgb;
    // A failed read or any size other than three bytes gives an empty list. It matches no expected
    // colour, so the comparison fails and the indexing below never runs past the end.
    if (image.pixelBytesRgb(x, y, 1, 1, rgb) != Ok || rgb.size() != 3)
        return {};
    return {uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2])};
}

TEST(DeepSamples, SixteenBitAndAlphaPagesReadAsEightBitOnWhiteOnEveryPath)
{
    test::TempDir dir;
    constexpr quint32 w = 40, h = 30;
    // The left half is transparent; the right half opaque, half-tone grey or red.
    struct Case
    {
        const char *name;
        int colours;
        bool alpha;
        // The colour expected after reduction to 8 bits: a sample of 0x8000 must come out as 128
        // and 0xFFFF as 255.
        QList<int> right;
        bool grey;
    } cases[] = {
        {"grey-alpha.tif", 1, true, {128, 128, 128}, true},
        {"grey.tif", 1, false, {128, 128, 128}, true},
        {"rgb-alpha.tif", 3, true, {255, 0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.write(QString::fromLatin1(c.name),
                                       test::deepTiff(w, h, c.colours, c.alpha, [&](quint32 x, quint32) {
                                           // With alpha, columns 0 to 19 get 0 and columns 20 to
                                           // 39 get 0xFFFF. Without alpha the whole page counts as
                                           // opaque.
                                           const quint16 opaque = x >= w / 2 || !c.alpha ? 0xFFFF : 0;
                                           if (c.colours == 1)
                                               return QList<quint16>{0x8000, opaque};
                                           // Transparent pixels carry full red too, so a reader
                                           // that merely dropped the alpha would show red on the
                                           // left instead of white.
                                           return QList<quint16>{0xFFFF, 0, 0, opaque};
                                       }));
        const QList<int> left = c.alpha ? QList<int>{255, 255, 255} : c.right;
        // An ASSERT in this lambda leaves only the lambda, so a null page on one path still lets
        // the other paths be tried.
        const auto check = [&](const Image &page, const char *path) {
            SCOPED_TRACE(path);
            ASSERT_FALSE(page.isNull());
            EXPECT_EQ(page.pixelFormat(),
                      c.grey ? imagingkit::PixelFormat::Gray8 : imagingkit::PixelFormat::Rgb24);
            EXPECT_EQ(rgbAt(page, 2, 2), left);
            // Column 38 lies well inside the right half and column 2 above well inside the left,
            // clear of the border at column 20.
            EXPECT_EQ(rgbAt(page, w - 2, h - 2), c.right);
        };
        Image image;
        ASSERT_EQ(image.loadFromFile(file), Ok);
        check(image, "file");
        std::vector<Image> pages;
        ASSERT_EQ(imagingkit::loadTiffPages(file, pages), Ok);
        ASSERT_EQ(pages.size(), 1u);
        check(pages.front(), "pages");
        imagingkit::TiffReader reader;
        ASSERT_EQ(reader.open(file), Ok);
        Image page;
        ASSERT_EQ(reader.readPage(0, page), Ok);
        check(page, "reader");

        // The thumbnail and the conversion of the page.
        qint32 count = 0;
        const QString thumb = dir.file(QStringLiteral("thumb.jpg"));
        TzqImaging::CreatePagesThumbnail(file, thumb, 100, 90, count);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(image.loadFromFile(thumb), Ok);
        // JPEG is lossy, so red may be off by 12. On a failed read, value(0) answers 0, which is
        // far from both 255 and 128 and fails the check.
        EXPECT_NEAR(rgbAt(image, 2, image.height() / 2).value(0), left.value(0), 12)
            << "white where transparent";
        const QString png = dir.file(QStringLiteral("page.png"));
        ASSERT_TRUE(TzqImaging::Convert(file, png, false, -1, 90, 200, false, false, -1, false, 9, 0, 0,
                                        zqBM_Default));
        ASSERT_EQ(image.loadFromFile(png), Ok);
        // PNG keeps samples exactly, so here the colours must match without tolerance.
        EXPECT_EQ(rgbAt(image, 2, 2), left);
        EXPECT_EQ(rgbAt(image, w - 2, h - 2), c.right);
    }
}

} // namespace
} // namespace zq
