/*
 * Checks that file types turn into icons, icon bytes and JPEG thumbnails, and that image bytes and
 * files convert between formats. The icon tests share a fixture that points Qt's process-wide icon
 * theme at a small theme on disk, where colour tells which size was picked: red for 32 pixels,
 * blue for 16. The image tests need no theme and build their input with solid and encoded. Results
 * are judged by decoding them again and probing single pixels.
 */
#include "system/zqGraphics.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqFiles.h"

#include "support/TempDir.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::test;

namespace zq {
namespace {

// Puts red in the lowest byte, the reverse of QRgb: iconRgb(255, 0, 0) is 0x0000FF, while
// qRgb(255, 0, 0) is 0xFFFF0000. Nothing is masked, so a part above 255 would spill into its
// neighbour.
constexpr TColor iconRgb(quint32 r, quint32 g, quint32 b)
{
    return TColor(r | g << 8 | b << 16);
}

// JPEG is lossy: colours are compared with a margin.
bool near(QRgb actual, QRgb expected)
{
    // The bound is inclusive and applies to each channel by itself, so pure red still matches at
    // (231, 24, 24) but not at (230, 0, 0). Alpha is ignored.
    return std::abs(qRed(actual) - qRed(expected)) <= 24 &&
           std::abs(qGreen(actual) - qGreen(expected)) <= 24 &&
           std::abs(qBlue(actual) - qBlue(expected)) <= 24;
}

QImage solid(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// An icon theme of its own, so the tests do not depend on the desktop's: plain
// text is red at 32 pixels and blue at 16; nothing else.
class GraphicsIcons : public ::testing::Test
{
protected:
    // QIcon's theme settings are shared by the whole process, so they are read before anything is
    // changed, and TearDown puts them back. A failed assert here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedPaths = QIcon::themeSearchPaths();
        m_savedFallbackPaths = QIcon::fallbackSearchPaths();
        m_savedTheme = QIcon::themeName();
        m_savedFallbackTheme = QIcon::fallbackThemeName();
        const QString theme = m_dir.file(QStringLiteral("icons/zqtest/"));
        ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("16x16/mimetypes")));
        ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("32x32/mimetypes")));
        // Qt finds the icon folders through this index. Both are Type=Fixed and hold a single
        // size, so the blue and red squares cannot stand in for each other unnoticed.
        m_dir.write(QStringLiteral("icons/zqtest/index.theme"),
                    "[Icon Theme]\nName=zqtest\nDirectories=16x16/mimetypes,32x32/mimetypes\n\n"
                    "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[32x32/mimetypes]\nSize=32\nType=Fixed\n");
        ASSERT_TRUE(solid(16, 16, kBlue).save(theme + QStringLiteral("16x16/mimetypes/text-plain.png")));
        ASSERT_TRUE(solid(32, 32, kRed).save(theme + QStringLiteral("32x32/mimetypes/text-plain.png")));
        QIcon::setThemeSearchPaths({m_dir.file(QStringLiteral("icons"))});
        // With no loose fallback folders, a name the theme lacks is not met by a desktop icon,
        // which the plain page case relies on.
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QStringLiteral("zqtest"));
        QIcon::setThemeName(QStringLiteral("zqtest"));
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setFallbackSearchPaths(m_savedFallbackPaths);
        QIcon::setFallbackThemeName(m_savedFallbackTheme);
        QIcon::setThemeName(m_savedTheme);
    }

    // Uses the first size the icon lists, at device pixel ratio 1.0, so pixel coordinates match
    // that size on a high-density screen too. An icon without sizes gives a null image.
    static QImage imageOf(const QIcon &icon)
    {
        const QList<QSize> sizes = icon.availableSizes();
        return sizes.isEmpty() ? QImage() : icon.pixmap(sizes.first(), 1.0).toImage();
    }

    TempDir m_dir;

private:
    QStringList m_savedPaths, m_savedFallbackPaths;
    QString m_savedTheme, m_savedFallbackTheme;
};

TEST_F(GraphicsIcons, FileTypeIconsComeFromTheThemeOrThePlainPage)
{
    const QString notes = m_dir.write(QStringLiteral("notes"), "plain words\n");
    struct Case
    {
        const char *name;
        QString file;
        // 0 asks for the large icon and 1 for the small one, 32 and 16 pixels here.
        qint32 sizeFlag;
        int size;
        QRgb centre;
    } cases[] = {
        {"a missing file is known by its name", m_dir.file(QStringLiteral("missing.txt")), 0, 32, kRed},
        {"the small icon", m_dir.file(QStringLiteral("missing.txt")), 1, 16, kBlue},
        {"an existing file is known by its content", notes, 0, 32, kRed},
        {"a type the theme lacks gets the plain page", m_dir.file(QStringLiteral("x.zq-unknown")), 0, 32,
         qRgb(255, 255, 255)},
    };
    for (const Case &c : cases) {
        QIcon icon;
        ASSERT_TRUE(TzqGraphics::GetIconFromFile(c.file, icon, c.sizeFlag)) << c.name;
        EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(c.size, c.size)}) << c.name;
        const QImage image = imageOf(icon);
        EXPECT_EQ(image.pixel(c.size / 2, c.size / 2), c.centre) << c.name;
    }
    // No placeholder file was left behind for the missing ones.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("notes")});
}

TEST_F(GraphicsIcons, IconDataIsAnIconFileThatReadsBack)
{
    struct Case
    {
        // The width asked for, against the size delivered: 10 gives 16 and 48 gives 32, so these
        // requests land on one of the two icon sizes.
        qint32 width;
        int size;
        QRgb color;
    } cases[] = {{16, 16, kBlue}, {10, 16, kBlue}, {48, 32, kRed}};
    for (const Case &c : cases) {
        // The third argument, 999 each time, fits neither size and must not sway the result.
        const QByteArray data = TzqGraphics::GetIconDataFromFile(QStringLiteral("a.txt"), c.width, 999);
        // An icon file starts with a 6-byte header and has 16 bytes per image entry, so 22 is the
        // least that holds one entry. The assert comes first because the checks below read by raw
        // offset.
        ASSERT_GE(data.size(), 22) << c.width;
        // Header: reserved 0, type 1 (icon), at least one image; the first entry's width.
        EXPECT_EQ(qFromLittleEndian<quint16>(data.constData() + 2), 1);
        EXPECT_GE(qFromLittleEndian<quint16>(data.constData() + 4), 1);
        EXPECT_EQ(quint8(data[6]), c.size) << c.width;

        const std::optional<QIcon> icon = TzqGraphics::StringToIcon(data);
        ASSERT_TRUE(icon && !icon->isNull()) << c.width;
        EXPECT_EQ(imageOf(*icon).pixel(c.size / 2, c.size / 2), c.color) << c.width;
    }
}

TEST_F(GraphicsIcons, IconFilesGiveTheirOneIconAndProgramsNone)
{
    const QString ico = m_dir.write(QStringLiteral("app.ico"),
                                    TzqGraphics::GetIconDataFromFile(QStringLiteral("a.txt"), 16, 16));
    QIcon icon;
    ASSERT_TRUE(TzqGraphics::GetIconFromExecutable(ico, icon, 0));
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)}); // the large icon
    // Blue shows that the file's own 16-pixel picture was enlarged; red would mean the theme had
    // been asked again.
    EXPECT_EQ(imageOf(icon).pixel(16, 16), kBlue);
    EXPECT_FALSE(TzqGraphics::GetIconFromExecutable(ico, icon, 1));
    EXPECT_FALSE(TzqGraphics::GetIconFromExecutable(QCoreApplication::applicationFilePath(), icon, 0));
    EXPECT_FALSE(TzqGraphics::GetIconFromExecutable(m_dir.file(QStringLiteral("missing.ico")), icon, 0));
}

TEST_F(GraphicsIcons, JpegThumbnailsFrameAndPlaceTheIcon)
{
    // JPEG blurs a one-pixel line: the frame is black on white and checked as dark.
    const QRgb frame = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    struct Case
    {
        const char *name;
        bool frame, centered;
        // Each entry is x, y and the expected colour. Centred, the 32-pixel icon covers x 16 to 47
        // and y 8 to 39, so (22, 14) and (41, 33) fall inside it and (8, 24) and (56, 24) beside
        // it. Stretched, it must reach (1, 1) and (62, 46).
        std::vector<std::tuple<int, int, QRgb>> pixels;
    } cases[] = {
        {"framed and centred: the icon at ((64 - 32) / 2, (48 - 32) / 2)",
         true,
         true,
         {{0, 0, frame},
          {63, 47, frame},
          {63, 20, frame},
          {30, 47, frame}, // the frame along every edge
          {4, 4, white},
          {22, 14, kRed},
          {41, 33, kRed},
          {8, 24, white},
          {56, 24, white}}},
        {"stretched over the whole picture", false, false, {{1, 1, kRed}, {62, 46, kRed}, {32, 24, kRed}}},
        {"without a frame the edge is background",
         false,
         true,
         {{0, 0, white}, {63, 47, white}, {32, 24, kRed}}},
    };
    for (const Case &c : cases) {
        const QString target = m_dir.file(QStringLiteral("thumb.jpg"));
        // The source does not exist, so its name alone picks the red text icon. The target is the
        // same for each case, so later calls have to replace the earlier picture.
        ASSERT_TRUE(TzqGraphics::GetJpegIconFromFile(m_dir.file(QStringLiteral("gone.txt")), target, c.frame,
                                                     iconRgb(0, 0, 0), iconRgb(255, 255, 255), 64, 48,
                                                     c.centered))
            << c.name;
        QImage image;
        ASSERT_TRUE(image.load(target, "JPEG")) << c.name;
        EXPECT_EQ(image.size(), QSize(64, 48)) << c.name;
        for (const auto &[x, y, expected] : c.pixels) {
            const QRgb actual = image.pixel(x, y);
            // A blurred black line may come out lighter than near's margin of 24 allows, so frame
            // pixels only have to be darker than mid grey.
            EXPECT_TRUE(expected == frame ? qGray(actual) < 128 : near(actual, expected))
                << c.name << " at " << x << "," << y << ": " << std::hex << actual;
        }
    }
    EXPECT_THROW(TzqGraphics::GetJpegIconFromFile(QStringLiteral("a.txt"),
                                                  m_dir.file(QStringLiteral("no/such/t.jpg")), false, 0, 0,
                                                  64, 48, true),
                 EFCreateError);
}

// Two kinds of failure are kept apart: empty input gives no value at all, while bytes of the wrong
// format give a value that holds a null icon or image. A caller has to test has_value and then
// isNull.
TEST(GraphicsImages, BytesLoadOnlyAsTheirOwnFormat)
{
    EXPECT_FALSE(TzqGraphics::StringToIcon(QByteArray()).has_value());
    EXPECT_FALSE(TzqGraphics::StringToJpegImage(QByteArray()).has_value());

    const std::optional<QIcon> notAnIcon = TzqGraphics::StringToIcon("not an icon");
    ASSERT_TRUE(notAnIcon.has_value());
    EXPECT_TRUE(notAnIcon->isNull());

    const std::optional<QImage> jpeg = TzqGraphics::StringToJpegImage(encoded(solid(20, 10, kRed), "JPEG"));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->size(), QSize(20, 10));
    // A PNG is an image, but not a JPEG.
    const std::optional<QImage> png = TzqGraphics::StringToJpegImage(encoded(solid(20, 10, kRed), "PNG"));
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->isNull());
}

TEST(GraphicsImages, JpegsBecomeBitmapsOfTheAskedDepth)
{
    TempDir dir;
    const QString jpeg =
        dir.write(QStringLiteral("page.jpg"), encoded(solid(40, 30, qRgb(10, 200, 30)), "JPEG"));
    // The name claims JPEG but the bytes are PNG; the refusal expected below shows that content
    // decides.
    const QString png = dir.write(QStringLiteral("fake.jpg"), encoded(solid(40, 30, kRed), "PNG"));
    struct Case
    {
        QString source;
        bool to8Bit;
        bool ok;
        quint16 bitsPerPixel;
    } cases[] = {{jpeg, false, true, 24},
                 {jpeg, true, true, 8},
                 {png, false, false, 0},
                 {dir.file(QStringLiteral("none.jpg")), false, false, 0}};
    for (const Case &c : cases) {
        const QString target = dir.file(QStringLiteral("out.bmp"));
        // Clears the previous case's output, so that a file read below can only come from this
        // conversion.
        QFile::remove(target);
        ASSERT_EQ(TzqGraphics::JPGToBMP(c.source, target, c.to8Bit), c.ok) << c.source.toStdString();
        if (!c.ok)
            continue;
        QByteArray bmp;
        ASSERT_TRUE(TzqFiles::LoadFileToString(target, bmp));
        // Guards the two-byte read at offset 28, where a BMP keeps its bits per pixel: 14 bytes of
        // file header plus 14 into the info header.
        ASSERT_GT(bmp.size(), 30);
        EXPECT_TRUE(bmp.startsWith("BM"));
        EXPECT_EQ(qFromLittleEndian<quint16>(bmp.constData() + 28), c.bitsPerPixel);
        QImage image;
        ASSERT_TRUE(image.load(target, "BMP"));
        EXPECT_EQ(image.size(), QSize(40, 30));
        EXPECT_TRUE(near(image.pixel(20, 15), qRgb(10, 200, 30)));
    }
}

TEST(GraphicsImages, ConversionInTempNamesItsFileEvenOnFailure)
{
    TempDir dir;
    const QString jpeg = dir.write(QStringLiteral("page.jpg"), encoded(solid(8, 8, kRed), "JPEG"));
    const QRegularExpression name(QStringLiteral("^zqtocr[0-9A-F]{32}~~~\\.bmp$"));
    for (const auto &[source, written] :
         {std::pair{jpeg, true}, std::pair{dir.file(QStringLiteral("no.jpg")), false}}) {
        // A name comes back whether or not the conversion worked, so only the file's existence
        // tells success from failure.
        const QString target = TzqGraphics::JPGToBMPInTemp(source, false);
        const QFileInfo info(target);
        EXPECT_EQ(info.path() + QLatin1Char('/'), TzqFiles::GetTempPath());
        EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << target.toStdString();
        EXPECT_EQ(info.exists(), written);
        // The file lies in the shared temporary folder, outside the TempDir. In the failed case
        // there is nothing to remove and the call just returns false.
        QFile::remove(target);
    }
}

} // namespace
} // namespace zq
