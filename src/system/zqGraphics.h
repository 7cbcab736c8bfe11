#pragma once

// Colour arithmetic, gradients, file-type icons and thumbnails, image
// conversions, rectangle texts and a simple antialiasing filter.
//
// Colours are TColor values: red in the low byte, then green, then blue. A
// negative value is a system colour (its low byte the index, as the stored
// settings have it); where an operation resolves system colours, it takes them
// from the application's palette.
//
// Canvas lines end before their end point, as the stored layouts assume: a line
// from (x, Top) to (x, Bottom) covers the rows Top to Bottom - 1.
//
// File-type icons come from the desktop's icon theme by the file's MIME type,
// with a plain page icon of our own when the theme has none. Icons and
// thumbnails need a QGuiApplication: without one they fail (False, empty).
// Everything else needs no application and may run on any thread.

#include "text/zqTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <optional>

class QPainter;
class QWindow;

namespace zq {

enum TGradientOrientation { goLeft2Right, goTop2Bottom, goRadInner2Outer };
using TGradRow = QList<TColor>;

class TzqGraphics
{
public:
    TzqGraphics() = delete;

    // ---- Colours ----

    // Each channel of the resolved colour minus n, at least 0.
    static TColor DarkerColor(TColor AColor, quint8 n);
    // Each channel of the resolved colour plus n, at most 255.
    static TColor LighterColor(TColor AColor, quint8 n);
    // Lightness and saturation of the resolved colour on the scale 0 to 240.
    static quint8 GetLightness(TColor AColor);
    static quint8 GetSaturation(TColor AColor);
    // "RRGGBB" in upper-case hexadecimal from the raw low bytes.
    static QString TColorToHex(TColor Color);
    // Characters 1-2, 3-4 and 5-6 as red, green and blue; raises EConvertError
    // for a part that is not hexadecimal (a text shorter than six characters too).
    static TColor HexToTColor(const QString &sColor);

    // ---- Gradients ----

    // A two-colour gradient between the low three bytes of CStart and CEnd (Flip
    // swaps them): lines across the rectangle for the linear orientations, the
    // pixels of a circle for goRadInner2Outer.
    static void PaintGradient(QPainter &GradCanvas, const TRect &GradRect, TColor CStart, TColor CEnd,
                              TGradientOrientation Orientation, bool Flip);
    // Consecutive two-colour gradients over equal segments; linear orientations
    // and at least two colours only.
    static void DrawGradRow(QPainter &GradCanvas, const TRect &GradRect, const TGradRow &Colors,
                            TGradientOrientation Orientation, bool Flip);
    // Columns Left to Right - 1 (rows Top to Bottom - 1 for GradVertical) going
    // from FromColor towards ToColor; colours taken as given.
    static void GradHorizontal(QPainter &Canvas, const TRect &Rect, TColor FromColor, TColor ToColor);
    static void GradVertical(QPainter &Canvas, const TRect &Rect, TColor FromColor, TColor ToColor);

    // Lets the window system draw a shadow under the window (clears
    // Qt::NoDropShadowWindowHint). True when the window now allows one; False
    // for no window.
    static bool DropShadow(QWindow *Handle);

    // ---- Icons and thumbnails ----

    // Large icons are 32 x 32 pixels, small ones 16 x 16.

    // The large icon number Index of an icon file (index 0: its one icon).
    // Programs on this system carry no icons: False for them.
    static bool GetIconFromExecutable(const QString &FileName, QIcon &Icon, qint32 Index);
    // The icon of the file's type, small for SizeFlag 1, else large. The file
    // need not exist: its name decides then.
    static bool GetIconFromFile(const QString &FileName, QIcon &Icon, qint32 SizeFlag);
    // That icon (small when Width is 16 or less) in the icon file format; empty
    // when there is none. Height takes no part.
    static QByteArray GetIconDataFromFile(const QString &FileName, qint32 Width, qint32 Height);
    // Writes a Width x Height JPEG of the file's icon to Destination: on BGColor,
    // with Frame outlined in FrameColor along the picture's edge; Centered draws
    // the icon unscaled in the middle (at (0, 0) when it is not narrower than
    // Width), else stretched over the picture. False when there is no icon;
    // raises EFCreateError when the file cannot be written.
    static bool GetJpegIconFromFile(const QString &FileName, const QString &Destination, bool Frame,
                                    TColor FrameColor, TColor BGColor, qint32 Width, qint32 Height,
                                    bool Centered);
    // Nothing for empty data; an empty (null) icon or image for bytes that are
    // not an icon file or a JPEG.
    static std::optional<QIcon> StringToIcon(const QByteArray &IconData);
    static std::optional<QImage> StringToJpegImage(const QByteArray &ImageData);

    // ---- JPEG to bitmap ----

    // Saves the JPEG as a BMP file, with convertTo8Bit in 8 bits per pixel with
    // a palette (else 24). False on any error.
    static bool JPGToBMP(const QString &sourcePath, const QString &destinationPath, bool convertTo8Bit);
    // JPGToBMP into a new file "zqtocr" + id + "~~~.bmp" in the temporary
    // folder; that name, also when the conversion failed.
    static QString JPGToBMPInTemp(const QString &sourcePath, bool convertTo8Bit);

    // ---- Rectangles and units ----

    // "Left,Top,Right,Bottom"
    static QString Rect2Str(const TRect &Rect);
    // Up to four comma-separated integers; missing ones 0, further ones ignored;
    // a part that is no integer reads -1 and makes the result False.
    static bool Str2Rect(const QByteArray &Size, TRect &Rect);
    // Width = Right - Left + 1, Height = Bottom - Top + 1.
    static TAdvRect RectToAdvRect(const TRect &Rect);
    // Left, Top, Width, Height rounded (halves to even); Right = Left + Width - 1,
    // Bottom = Top + Height - 1.
    static TAdvRect FloatRectToAdvRect(const TRelRect &Rect);
    // With twips: coordinate / resolution (dots per inch) x 1440, rounded; raises
    // EInvalidOp for resolution 0. Else coordinate unchanged.
    static qint32 TwipsOrPixel(qint32 coordinate, qint32 resolution, bool twips);

    // Converts the bitmap to 24 bits per pixel and softens the edges inside the
    // rectangle (clipped to the bitmap): each pixel pulls its differing
    // neighbours towards itself by Percent / (Percent + 50). False, changing
    // nothing, for a null bitmap or Percent -50.
    static bool AntialiasBitmap(QImage &Bitmap, const TRect &Rect, qint32 Percent);
};

} // namespace zq
