// The TIFF header reader: byte orders, directory chains that loop or leave the file, tags.
#include "imaging/zqTIFF.h"

#include "ImagingFixtures.h"
#include "platform/rtl/Exceptions.h"
#include "support/TempDir.h"

#include <QtCore/QtEndian>
#include <gtest/gtest.h>

namespace zq {
namespace {

using test::TiffPage;

// The values are width, height, compression, then the X and the Y resolution as numerator and
// denominator: 600 over 2 gives a YRes of 300. The three pages differ in size, so values taken
// from a later page would be noticed.
const QList<TiffPage> ThreePages = {{2480, 3508, 4, 300, 1, 600, 2}, {100, 200, 5}, {10, 20, 1}};

class TiffInfoTest : public ::testing::Test
{
protected:
    bool read(const QByteArray &bytes, TzqTIFFInfo &info)
    {
        // Every call overwrites the same t.tif, so a test can read many variants in turn.
        return TzqTIFF::ReadTIFFInfo(dir.write(QStringLiteral("t.tif"), bytes), info);
    }
    test::TempDir dir;
};

// The record describes the first directory alone; the later ones only add to Images. A reader that
// kept the last page's values would report a width of 10 instead of 2480.
TEST_F(TiffInfoTest, ReadsFirstPageAndCountsPagesInBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        TzqTIFFInfo info;
        ASSERT_TRUE(read(test::tiffHeaderBytes(bigEndian, ThreePages), info)) << bigEndian;
        EXPECT_EQ(info.Images, 3);
        EXPECT_EQ(info.Width, 2480);
        EXPECT_EQ(info.Height, 3508);
        EXPECT_EQ(info.XRes, 300);
        EXPECT_EQ(info.YRes, 300);
        EXPECT_EQ(info.CompType, 4);
        EXPECT_EQ(info.CompStr, "CCITT Group 4");
    }
}

// A refused header gives false and leaves the caller's record as it was: the 77 set beforehand
// survives and Images stays 0.
TEST_F(TiffInfoTest, RefusesOtherMarksAndAZeroFirstOffsetLeavingTheRecord)
{
    QByteArray bigTiff = test::tiffHeaderBytes(false, ThreePages);
    // Bytes 2 and 3 hold the version, 42 in a classic TIFF and 43 in a BigTIFF.
    bigTiff[2] = 43;
    QByteArray zeroOffset = test::tiffHeaderBytes(false, ThreePages);
    zeroOffset.replace(4, 4, QByteArray(4, '\0'));
    // Big-endian contents under a little-endian mark: the version bytes 00 2A then read as 0x2A00,
    // which is 10752 and not 42.
    QByteArray mixedMark = test::tiffHeaderBytes(true, ThreePages);
    mixedMark[0] = 'I';
    mixedMark[1] = 'I';
    for (const QByteArray &bytes : {bigTiff, zeroOffset, mixedMark, QByteArray("II*"), QByteArray()}) {
        TzqTIFFInfo info;
        info.Width = 77;
        EXPECT_FALSE(read(bytes, info));
        EXPECT_EQ(info.Width, 77);
        EXPECT_EQ(info.Images, 0);
    }
}

// Each entry of links is the index of the directory that follows, and -1 ends the chain. With {1,
// 2, 1} the walk goes 0, 1, 2 and back to 1, which is already counted, so the result is 3.
TEST_F(TiffInfoTest, CountsEveryDirectoryOnceWhateverTheLinks)
{
    struct Case
    {
        const char *name;
        QList<int> links;
        qint32 images;
    };
    const Case cases[] = {
        {"last links back to the first", {1, 2, 0}, 3},
        {"last links back to the middle", {1, 2, 1}, 3},
        {"first links to itself", {0, -1, -1}, 1},
        {"plain chain", {1, 2, -1}, 3},
    };
    for (const Case &c : cases) {
        TzqTIFFInfo info;
        ASSERT_TRUE(read(test::tiffHeaderBytes(false, ThreePages, c.links), info)) << c.name;
        EXPECT_EQ(info.Images, c.images) << c.name;
    }
    // A link that points at the link field itself ends the chain.
    QByteArray selfLink = test::tiffHeaderBytes(false, ThreePages);
    // A directory is a count of 2 bytes, entries of 12 bytes and then the link to the next one.
    // Five entries put the second directory's link 2 + 60 bytes after its start.
    const quint32 linkField = test::tiffDirectoryOffset(ThreePages, 1) + 2 + 12 * 5;
    qToLittleEndian<quint32>(linkField, selfLink.data() + linkField);
    TzqTIFFInfo info;
    ASSERT_TRUE(read(selfLink, info));
    EXPECT_EQ(info.Images, 2);
}

TEST_F(TiffInfoTest, StaysInsideAFileCutShortOrPointingOutside)
{
    const QByteArray whole = test::tiffHeaderBytes(false, ThreePages);
    // The header is 8 bytes long, so even the shortest cut keeps a valid mark and a first offset
    // other than zero, and the read succeeds. How many directories survive depends on the cut,
    // hence only an upper bound.
    for (qsizetype size : {qsizetype(9), qsizetype(30), qsizetype(90), whole.size() - 1}) {
        TzqTIFFInfo info;
        EXPECT_TRUE(read(whole.left(size), info)) << size;
        EXPECT_LE(info.Images, 3) << size;
    }
    QByteArray outside = whole;
    // The first offset lies 16 bytes below 2^32, so adding a directory's length to it in 32 bits
    // would wrap round to the file's start. Unlike a zero offset this is no refusal: the read
    // gives true with no images.
    qToLittleEndian<quint32>(0xFFFFFFF0u, outside.data() + 4);
    TzqTIFFInfo info;
    EXPECT_TRUE(read(outside, info));
    EXPECT_EQ(info.Images, 0);
}

// An unknown compression is still stored in CompType and named by its value in eight hex digits.
// 0xABCD is above 32767, so the value must be read as unsigned.
TEST_F(TiffInfoTest, NamesCompressionsAndReducesResolutions)
{
    const std::pair<quint16, const char *> names[] = {{1, "No"},
                                                      {2, "CCITT 1D"},
                                                      {3, "CCITT Group 3"},
                                                      {5, "LZW"},
                                                      {6, "JPEG"},
                                                      {32771, "No"},
                                                      {32773, "PackBits"},
                                                      {7, "an Invalid (00000007) type of"},
                                                      {0xABCD, "an Invalid (0000ABCD) type of"}};
    for (auto [value, text] : names) {
        TzqTIFFInfo info;
        ASSERT_TRUE(read(test::tiffHeaderBytes(true, {{1, 1, value, 1199, 4, 0, 0}}), info));
        EXPECT_EQ(info.CompType, value);
        EXPECT_EQ(info.CompStr, text);
        EXPECT_EQ(info.XRes, 300); // 299.75
        EXPECT_EQ(info.YRes, 0);   // a zero denominator
    }
}

// A file that cannot be opened raises; false is kept for a header that was read and refused.
TEST_F(TiffInfoTest, RaisesWhenTheFileCannotBeOpened)
{
    TzqTIFFInfo info;
    EXPECT_THROW(TzqTIFF::ReadTIFFInfo(dir.file(QStringLiteral("missing.tif")), info), rtl::EFOpenError);
}

// Checks the reader against a file from the imaging kit's own writer, not from hand-made bytes.
// The writer is closed first, so that the finished file is read; the resolution of 20 is the one
// the page image was made with.
TEST_F(TiffInfoTest, CountsThePagesTheKitWrites)
{
    imagingkit::TiffWriter writer;
    const QString path = dir.file(QStringLiteral("kit.tif"));
    ASSERT_EQ(writer.open(path), 0);
    imagingkit::Image page = test::textPageImage({QStringLiteral("Page")}, 20);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(writer.addPage(page, imagingkit::TiffCompression::Lzw, 75), 0);
    ASSERT_EQ(writer.close(), 0);
    TzqTIFFInfo info;
    ASSERT_TRUE(TzqTIFF::ReadTIFFInfo(path, info));
    EXPECT_EQ(info.Images, 3);
    EXPECT_EQ(info.Width, page.width());
    EXPECT_EQ(info.XRes, 20);
    EXPECT_EQ(info.CompStr, "LZW");
}

} // namespace
} // namespace zq
