/*
 * Compares colour arithmetic, gradient painting, rectangle conversion and smoothing with values
 * worked out by hand. Most tests run a table of cases through one or two TzqGraphics functions.
 * Gradients are painted into an image filled with a marker colour, so single pixels show both the
 * computed colour and where painting stops. Rounding is the thread through the file: most
 * functions take halves to the even number, while the two line gradients round up.
 */
#include "system/zqGraphics.h"

#include "platform/rtl/Exceptions.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zq::rtl;

namespace zq {
namespace {

// Red sits in the lowest byte and blue in the third, the reverse of QRgb: rgb(255, 128, 0) is 255
// + 128 * 256 = 33023. Values above 255 would spill into the next channel, as nothing is masked.
constexpr TColor rgb(quint32 r, quint32 g, quint32 b)
{
    return TColor(r | g << 8 | b << 16);
}

// Button face as the stored settings name it: a system colour, index 15.
constexpr TColor kButtonFace = TColor(0xFF00000Fu);

// --- Colours ------------------------------------------------------------------------

TEST(GraphicsColors, DarkerAndLighterStopAtTheChannelEnds)
{
    // Each channel moves by n on its own and stops at 0 or 255. With n = 10, 250 becomes 255 and
    // not 260, which would wrap to 4 in a byte, and 5 becomes 0.
    struct Case
    {
        TColor color;
        quint8 n;
        TColor darker, lighter;
    } cases[] = {
        {rgb(10, 250, 128), 10, rgb(0, 240, 118), rgb(20, 255, 138)},
        {rgb(5, 0, 255), 10, rgb(0, 0, 245), rgb(15, 10, 255)},
        {rgb(1, 2, 3), 0, rgb(1, 2, 3), rgb(1, 2, 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TzqGraphics::DarkerColor(c.color, c.n), c.darker) << c.color;
        EXPECT_EQ(TzqGraphics::LighterColor(c.color, c.n), c.lighter) << c.color;
    }
}

TEST(GraphicsColors, LightnessAndSaturationOnTheScaleTo240)
{
    // With max and min the largest and smallest channel, the expected lightness fits (max + min) *
    // 240 / 510 + 0.5, then rounded with halves to even. Grey 128 gives 120.47 + 0.5 and so 121,
    // where plain rounding would give 120. Saturation divides max - min by max + min in the dark
    // half and by 510 minus that sum in the light half: for (128, 128, 255) that is 127 / 127, the
    // full 240.
    struct Case
    {
        TColor color;
        quint8 lightness, saturation;
    } cases[] = {
        {rgb(255, 255, 255), 240, 0}, // 240.5 rounds to even
        {rgb(0, 0, 0), 0, 0},         {rgb(128, 128, 128), 121, 0},   {rgb(255, 0, 0), 120, 240},
        {rgb(255, 128, 0), 120, 240}, {rgb(128, 128, 255), 181, 240}, // the light half
        {rgb(100, 50, 50), 71, 80},                                   // saturation 80.5 rounds to even
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TzqGraphics::GetLightness(c.color), c.lightness) << c.color;
        EXPECT_EQ(TzqGraphics::GetSaturation(c.color), c.saturation) << c.color;
    }
}

TEST(GraphicsColors, SystemColoursResolveThroughThePaletteWhereStated)
{
    const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    // A step of 0 changes no channel, so what remains is the colour that the system index resolves
    // to.
    EXPECT_EQ(TzqGraphics::DarkerColor(kButtonFace, 0), rgb(face.red(), face.green(), face.blue()));
    // The hexadecimal text takes the raw bytes instead.
    EXPECT_EQ(TzqGraphics::TColorToHex(kButtonFace), QStringLiteral("0F0000"));
}

TEST(GraphicsColors, HexTextsInRedGreenBlueOrder)
{
    EXPECT_EQ(TzqGraphics::TColorToHex(rgb(0xFF, 0x80, 0x00)), QStringLiteral("FF8000"));
    const struct
    {
        const char16_t *text;
        TColor color;
    } good[] = {
        {u"FF8000", rgb(0xFF, 0x80, 0)}, {u"0a0b0c", rgb(10, 11, 12)}, {u"123456789", rgb(0x12, 0x34, 0x56)}};
    // Text beyond six digits is ignored, so "123456789" reads as "123456", and small letters are
    // accepted.
    for (const auto &c : good)
        EXPECT_EQ(TzqGraphics::HexToTColor(QString::fromUtf16(c.text)), c.color);
    EXPECT_EQ(TzqGraphics::HexToTColor(TzqGraphics::TColorToHex(rgb(1, 200, 99))), rgb(1, 200, 99));
    // A wrong digit, too few digits, no text and a blank inside all throw; none of them falls back
    // to black.
    for (const char16_t *bad : {u"GG0000", u"FF80", u"", u"FF 000"})
        EXPECT_THROW(TzqGraphics::HexToTColor(QString::fromUtf16(bad)), EConvertError)
            << QString::fromUtf16(bad).toStdString();
}

// --- Gradients ----------------------------------------------------------------------

constexpr QRgb kUntouched = 0xFF123456;

// One painting job and the pixels to look at afterwards. The pixels just outside the expected area
// matter as much as those inside, because they pin which edge is included.
struct PixelCase
{
    const char *name;
    std::function<void(QPainter &)> paint;
    // (x, y, expected colour); kUntouched for pixels that must keep the background
    std::vector<std::tuple<int, int, QRgb>> pixels;
};

QRgb opaque(quint32 r, quint32 g, quint32 b)
{
    // qRgb sets the alpha byte to 0xFF, which is also what pixel() returns for a Format_RGB32
    // image, so the values can be compared directly.
    return qRgb(int(r), int(g), int(b));
}

TEST(GraphicsGradients, PaintTheStatedPixels)
{
    const TColor black = rgb(0, 0, 0), white = rgb(255, 255, 255), red = rgb(255, 0, 0),
                 blue = rgb(0, 0, 255);
    const PixelCase cases[] = {
        {"left to right: columns Left..Right, rows Top..Bottom-1",
         [&](QPainter &p) {
             // The colour runs over Right - Left = 10 steps, so column 5 is half way and column 10
             // reaches the end colour. The edge along the gradient is included, the one across it
             // is not.
             TzqGraphics::PaintGradient(p, {0, 0, 10, 4}, black, white, goLeft2Right, false);
         },
         {{0, 0, opaque(0, 0, 0)},
          {5, 3, opaque(128, 128, 128)}, // 127.5 rounds to even
          {10, 0, opaque(255, 255, 255)},
          {0, 4, kUntouched},
          {11, 0, kUntouched}}},
        {"flip swaps the colours",
         [&](QPainter &p) {
             TzqGraphics::PaintGradient(p, {0, 0, 10, 4}, black, white, goLeft2Right, true);
         },
         {{0, 0, opaque(255, 255, 255)}, {10, 3, opaque(0, 0, 0)}}},
        {"top to bottom: rows Top..Bottom, columns Left..Right-1",
         [&](QPainter &p) {
             // Four steps lead from row 1 to row 5. Row 3 is the middle, and the area starts away
             // from the origin to show that steps count from Top.
             TzqGraphics::PaintGradient(p, {2, 1, 6, 5}, red, blue, goTop2Bottom, false);
         },
         {{2, 1, opaque(255, 0, 0)},
          {5, 3, opaque(128, 0, 128)}, // 127.5 either way: 128 is even
          {2, 5, opaque(0, 0, 255)},
          {6, 5, kUntouched},
          {2, 6, kUntouched}}},
        {"a line gradient of no extent paints nothing",
         [&](QPainter &p) {
             // Left equals Right here. The step count would be 0, so this also guards against a
             // division by zero.
             TzqGraphics::PaintGradient(p, {3, 0, 3, 8}, black, white, goLeft2Right, false);
         },
         {{3, 0, kUntouched}, {3, 4, kUntouched}}},
        {"radial: pixels nearer than the radius to (Left + r, Top + r)",
         [&](QPainter &p) {
             // The radius is 5, half the width of 10, and the height of 12 does not stretch the
             // circle. At distance 4 the colour is 255 * 4 / 5 = 204; at 3 sqrt 2 it is 216.37, so
             // 216.
             TzqGraphics::PaintGradient(p, {0, 0, 10, 12}, black, white, goRadInner2Outer, false);
         },
         {{5, 5, opaque(0, 0, 0)},
          {5, 1, opaque(204, 204, 204)}, // d = 4 of r = 5
          {8, 8, opaque(216, 216, 216)}, // d = 3 sqrt 2
          {5, 0, kUntouched},            // d = r
          {0, 0, kUntouched},
          {5, 11, kUntouched}}},
        {"row of colours: equal segments, each a two-colour gradient",
         [&](QPainter &p) {
             // Three colours make two segments of 5 columns. Column 5 belongs to the join and has
             // to be pure black from either side.
             TzqGraphics::DrawGradRow(p, {0, 0, 10, 2}, {red, black, blue}, goLeft2Right, false);
         },
         {{0, 0, opaque(255, 0, 0)},
          {5, 1, opaque(0, 0, 0)},
          {10, 0, opaque(0, 0, 255)},
          {0, 2, kUntouched}}},
        {"row of colours flipped runs backwards",
         [&](QPainter &p) {
             TzqGraphics::DrawGradRow(p, {0, 0, 10, 2}, {red, black, blue}, goLeft2Right, true);
         },
         {{0, 0, opaque(0, 0, 255)}, {10, 0, opaque(255, 0, 0)}}},
        {"row of colours needs two colours and a linear orientation",
         [&](QPainter &p) {
             // Both calls must leave the image alone: one colour gives no segment, and the radial
             // orientation is not supported for rows of colours.
             TzqGraphics::DrawGradRow(p, {0, 0, 10, 10}, {red}, goLeft2Right, false);
             TzqGraphics::DrawGradRow(p, {0, 0, 10, 10}, {red, blue}, goRadInner2Outer, false);
         },
         {{0, 0, kUntouched}, {5, 5, kUntouched}}},
        {"horizontal lines gradient: x = 100 is FromColor, x = 199 the last column",
         [&](QPainter &p) {
             // Unlike PaintGradient, this one leaves out the right column, so the end colour is
             // never quite reached: column 199 is 99 of 100 steps and red stops at 253.
             TzqGraphics::GradHorizontal(p, {100, 0, 200, 2}, black, rgb(255, 10, 0));
         },
         {{100, 0, opaque(0, 0, 0)},
          {101, 1, opaque(3, 1, 0)},    // ceilings of 2.55 and 0.1
          {199, 0, opaque(253, 10, 0)}, // ceiling of 252.45
          {200, 0, kUntouched},
          {100, 2, kUntouched}}},
        {"vertical lines gradient, falling channel",
         [&](QPainter &p) {
             // Rounding up applies to falling channels too: 255 - 2.55 = 252.45 gives 253 in row
             // 1, and the last row ends at 3 instead of 0.
             TzqGraphics::GradVertical(p, {0, 0, 3, 100}, white, black);
         },
         {{0, 0, opaque(255, 255, 255)},
          {2, 1, opaque(253, 253, 253)},
          {0, 99, opaque(3, 3, 3)},
          {3, 0, kUntouched}}},
    };
    for (const PixelCase &c : cases) {
        // Large enough to hold pixels just beyond the widest and the tallest case, x = 200 and y =
        // 100.
        QImage image(210, 110, QImage::Format_RGB32);
        // The marker needs its alpha of 0xFF, since this format reads back as opaque and the
        // comparison would fail otherwise.
        image.fill(kUntouched);
        {
            // The block ends the painter before the pixels are read, so the painting is finished
            // by then.
            QPainter painter(&image);
            c.paint(painter);
        }
        for (const auto &[x, y, expected] : c.pixels)
            EXPECT_EQ(image.pixel(x, y), expected) << c.name << " at " << x << "," << y;
    }
}

TEST(GraphicsGradients, DropShadowClearsTheWindowsNoShadowHint)
{
    EXPECT_FALSE(TzqGraphics::DropShadow(nullptr));
    QWindow window;
    // The hint is set first; on a new window the last check would hold even if DropShadow did
    // nothing.
    window.setFlag(Qt::NoDropShadowWindowHint);
    EXPECT_TRUE(TzqGraphics::DropShadow(&window));
    EXPECT_FALSE(window.flags().testFlag(Qt::NoDropShadowWindowHint));
}

// --- Rectangles and units -----------------------------------------------------------

TEST(GraphicsRects, RectTextsReadUpToFourIntegers)
{
    // A part that is no number becomes -1 and makes the result false, but the parts after it are
    // still read. Missing parts become 0 without an error, so "1,2,3" succeeds. Empty text counts
    // as one unreadable part, hence -1 followed by zeros.
    struct Case
    {
        const char *text;
        TRect rect;
        bool ok;
    } cases[] = {
        {"1,2,3", {1, 2, 3, 0}, true},     {"1,x,3,4", {1, -1, 3, 4}, false},
        {"1,2,3,4,x", {1, 2, 3, 4}, true}, // further parts are ignored
        {"-5,0,7,8", {-5, 0, 7, 8}, true}, {"", {-1, 0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        // Starting from 9 shows that all four fields are overwritten, also when the call returns
        // false.
        TRect rect{9, 9, 9, 9};
        EXPECT_EQ(TzqGraphics::Str2Rect(QByteArray(c.text), rect), c.ok) << c.text;
        EXPECT_EQ(TzqGraphics::Rect2Str(rect), TzqGraphics::Rect2Str(c.rect)) << c.text;
    }
    EXPECT_EQ(TzqGraphics::Rect2Str({-5, 0, 7, 8}), QStringLiteral("-5,0,7,8"));
}

TEST(GraphicsRects, AdvancedRectanglesCountBothEdges)
{
    // Right and Bottom belong to the rectangle, so the width is 19 - 10 + 1 = 10, and equal top
    // and bottom still make a height of 1.
    const TAdvRect a = TzqGraphics::RectToAdvRect({10, 20, 19, 20});
    EXPECT_EQ(std::tie(a.Left, a.Top, a.Right, a.Bottom, a.Width, a.Height),
              std::tuple(10, 20, 19, 20, 10, 1));

    TRelRect r;
    // Position and size are rounded first and the far edge is derived from them: Left 0 and Width
    // 2 give Right = 0 + 2 - 1 = 1. Rounding 0.5 + 2.5 as a sum would give another edge.
    r.Left = 0.5;
    r.Top = 1.5;
    r.Width = 2.5;
    r.Height = 0;
    const TAdvRect f = TzqGraphics::FloatRectToAdvRect(r);
    // Halves round to even; a height of 0 ends one row above the top.
    EXPECT_EQ(std::tie(f.Left, f.Top, f.Right, f.Bottom, f.Width, f.Height), std::tuple(0, 2, 1, 1, 2, 0));
}

TEST(GraphicsRects, TwipsAtTheResolution)
{
    // The result is coordinate * 1440 / resolution: 3 at 192 is 22.5 and goes to 22, while -1 at
    // 300 is -4.8 and goes to -5. Without twips the coordinate comes back as it is and a
    // resolution of 0 does no harm.
    struct Case
    {
        qint32 coordinate, resolution;
        bool twips;
        qint32 result;
    } cases[] = {
        {96, 96, true, 1440}, {1, 96, true, 15},    {1, 192, true, 8}, // exactly 7.5: to even
        {3, 192, true, 22},                                            // exactly 22.5
        {-1, 300, true, -5},  {123, 0, false, 123},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqGraphics::TwipsOrPixel(c.coordinate, c.resolution, c.twips), c.result)
            << c.coordinate << "/" << c.resolution;
    // With twips asked for, a resolution of 0 would be a division by zero and is reported as
    // EInvalidOp.
    EXPECT_THROW(TzqGraphics::TwipsOrPixel(1, 0, true), EInvalidOp);
}

// --- Antialiasing -------------------------------------------------------------------

QImage greyRow(std::initializer_list<int> values)
{
    QImage image(int(values.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (int v : values)
        image.setPixel(x++, 0, qRgb(v, v, v));
    return image;
}

std::vector<int> greysOf(const QImage &image)
{
    std::vector<int> values;
    // Only red is read, which is enough because greyRow sets the three channels alike.
    for (int x = 0; x < image.width(); ++x)
        values.push_back(qRed(image.pixel(x, 0)));
    return values;
}

TEST(GraphicsAntialias, PullsDifferingNeighboursInPlace)
{
    // The rectangle excludes Right and Bottom, so {1, 0, 3, 1} covers columns 1 and 2. The result
    // tells whether the request was accepted, not whether pixels changed: Percent 0 returns true
    // with the same greys, Percent -50 returns false.
    struct Case
    {
        const char *name;
        QImage image;
        TRect rect;
        qint32 percent;
        bool result;
        std::vector<int> greys;
    } cases[] = {
        // Later pixels see the changes of earlier ones: 0|255|0 -> 127 -> 64, 64 -> 95.
        {"in place, left to right", greyRow({0, 255, 0}), {0, 0, 3, 1}, 50, true, {64, 95, 64}},
        {"pixels outside the rectangle stay",
         greyRow({0, 255, 0, 255}),
         {1, 0, 3, 1},
         50,
         true,
         {0, 191, 128, 255}},
        {"Percent 0 leaves every pixel", greyRow({0, 255, 0}), {0, 0, 3, 1}, 0, true, {0, 255, 0}},
        {"a rectangle beyond the bitmap is clipped",
         greyRow({0, 255}),
         {-4, -4, 40, 40},
         50,
         true,
         {64, 127}},
        {"Percent -50 changes nothing", greyRow({0, 255, 0}), {0, 0, 3, 1}, -50, false, {0, 255, 0}},
    };
    // The cases are not const because the function changes the image it is given.
    for (Case &c : cases) {
        EXPECT_EQ(TzqGraphics::AntialiasBitmap(c.image, c.rect, c.percent), c.result) << c.name;
        EXPECT_EQ(greysOf(c.image), c.greys) << c.name;
        if (c.result) {
            // An accepted call leaves the bitmap in 24-bit format even if it came in as
            // Format_RGB32, so callers must not rely on the old pixel layout.
            EXPECT_EQ(c.image.format(), QImage::Format_RGB888) << c.name;
        }
    }
    // A null image has no pixels to work on and is turned down by the result, not by an exception.
    QImage none;
    EXPECT_FALSE(TzqGraphics::AntialiasBitmap(none, {0, 0, 1, 1}, 10));
}

} // namespace
} // namespace zq
