// Colour arithmetic, gradients and the window shadow.

#include "system/zqGraphics.h"
#include "system/zqGraphics_p.h"

#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QWindow>

#include <algorithm>
#include <cmath>

using namespace zq::rtl;
using namespace zq::system_p;

namespace zq {

namespace {

struct Rgb
{
    qint32 r, g, b;
};

Rgb rgbOfRaw(TColor color)
{
    const quint32 v = quint32(color);
    return Rgb{qint32(v & 0xFF), qint32((v >> 8) & 0xFF), qint32((v >> 16) & 0xFF)};
}

// The system colours of the stored settings by their index, taken from the
// application's palette (the toolkit's default palette without an application).
QColor systemColor(quint32 index)
{
    struct Role
    {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    using P = QPalette;
    static constexpr Role roles[] = {
        {P::Active, P::Button},            // scroll bar
        {P::Active, P::Window},            // desktop
        {P::Active, P::Highlight},         // active caption
        {P::Inactive, P::Highlight},       // inactive caption
        {P::Active, P::Window},            // menu
        {P::Active, P::Base},              // window
        {P::Active, P::Shadow},            // window frame
        {P::Active, P::WindowText},        // menu text
        {P::Active, P::Text},              // window text
        {P::Active, P::HighlightedText},   // caption text
        {P::Active, P::Window},            // active border
        {P::Active, P::Window},            // inactive border
        {P::Active, P::Dark},              // application workspace
        {P::Active, P::Highlight},         // highlight
        {P::Active, P::HighlightedText},   // highlight text
        {P::Active, P::Button},            // button face
        {P::Active, P::Dark},              // button shadow
        {P::Disabled, P::Text},            // grey text
        {P::Active, P::ButtonText},        // button text
        {P::Inactive, P::HighlightedText}, // inactive caption text
        {P::Active, P::Light},             // button highlight
        {P::Active, P::Shadow},            // 3-D dark shadow
        {P::Active, P::Midlight},          // 3-D light
        {P::Active, P::ToolTipText},       // info text
        {P::Active, P::ToolTipBase},       // info background
        {P::Active, P::Window},            // (unused index)
        {P::Active, P::Link},              // hot light
        {P::Active, P::Highlight},         // gradient active caption
        {P::Inactive, P::Highlight},       // gradient inactive caption
        {P::Active, P::Highlight},         // menu highlight
        {P::Active, P::Window},            // menu bar
    };
    if (index >= std::size(roles))
        return QColor(Qt::black); // unknown indices read black, as they always did
    const QPalette palette;
    return palette.color(roles[index].group, roles[index].role);
}

// The RGB value of a colour: system colours (negative values) resolved.
Rgb rgbOf(TColor color)
{
    if (color >= 0)
        return rgbOfRaw(color);
    const QColor c = systemColor(quint32(color) & 0xFF);
    return Rgb{c.red(), c.green(), c.blue()};
}

// A line that ends before its end point; gradient lines are axis-parallel.
// Coordinates are 64-bit so that rectangles at the ends of the 32-bit range
// cannot overflow; what lies outside the device is clipped anyway.
void drawLineBeforeEnd(QPainter &canvas, qint64 x1, qint64 y1, qint64 x2, qint64 y2, const QColor &color)
{
    const auto clip = [](qint64 v) { return int(std::clamp<qint64>(v, -(1 << 30), 1 << 30)); };
    if (x1 == x2 && y2 > y1)
        canvas.fillRect(QRect(QPoint(clip(x1), clip(y1)), QPoint(clip(x1), clip(y2 - 1))), color);
    else if (y1 == y2 && x2 > x1)
        canvas.fillRect(QRect(QPoint(clip(x1), clip(y1)), QPoint(clip(x2 - 1), clip(y1))), color);
}

// start + (end - start) * step / steps, rounded half to even; multiplied first
// so exact halves stay exact.
qint32 blendChannel(qint32 start, qint32 end, double step, double steps)
{
    return qint32(DelphiRound(start + double(end - start) * step / steps));
}

QColor blend(const Rgb &start, const Rgb &end, double step, double steps)
{
    return QColor(blendChannel(start.r, end.r, step, steps), blendChannel(start.g, end.g, step, steps),
                  blendChannel(start.b, end.b, step, steps));
}

// from + ceiling((to - from) * i / n), kept to its low 8 bits.
qint32 lineChannel(qint32 from, qint32 to, qint64 i, qint64 n)
{
    return qint32((Ceil(double(to - from) * double(i) / double(n)) + from) & 0xFF);
}

void gradLines(QPainter &canvas, const TRect &rect, TColor fromColor, TColor toColor, bool columns)
{
    const Rgb from = rgbOfRaw(fromColor);
    const Rgb to = rgbOfRaw(toColor);
    const qint64 first = columns ? rect.Left : rect.Top;
    const qint64 n = columns ? qint64(rect.Right) - rect.Left : qint64(rect.Bottom) - rect.Top;
    for (qint64 i = 0; i < n; ++i) {
        const QColor pen(lineChannel(from.r, to.r, i, n), lineChannel(from.g, to.g, i, n),
                         lineChannel(from.b, to.b, i, n));
        if (columns)
            drawLineBeforeEnd(canvas, first + i, rect.Top, first + i, rect.Bottom, pen);
        else
            drawLineBeforeEnd(canvas, rect.Left, first + i, rect.Right, first + i, pen);
    }
}

} // namespace

TColor TzqGraphics::DarkerColor(TColor AColor, quint8 n)
{
    const Rgb c = rgbOf(AColor);
    return GraphicsColorFrom(std::max(c.r - n, 0), std::max(c.g - n, 0), std::max(c.b - n, 0));
}

TColor TzqGraphics::LighterColor(TColor AColor, quint8 n)
{
    const Rgb c = rgbOf(AColor);
    return GraphicsColorFrom(std::min(c.r + n, 255), std::min(c.g + n, 255), std::min(c.b + n, 255));
}

quint8 TzqGraphics::GetLightness(TColor AColor)
{
    const Rgb c = rgbOf(AColor);
    const qint32 sum = std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b});
    return quint8(DelphiRound((sum * 240.0 + 255.0) / 510.0));
}

quint8 TzqGraphics::GetSaturation(TColor AColor)
{
    const Rgb c = rgbOf(AColor);
    const qint32 max = std::max({c.r, c.g, c.b});
    const qint32 min = std::min({c.r, c.g, c.b});
    if (max == min)
        return 0;
    const double lightness = ((max + min) * 240.0 + 255.0) / 510.0;
    const double range = max - min;
    const double base = lightness <= 120 ? double(max + min) : double(510 - max - min);
    return quint8(DelphiRound((range * 240.0 + base / 2.0) / base));
}

QString TzqGraphics::TColorToHex(TColor Color)
{
    const Rgb c = rgbOfRaw(Color);
    return IntToHex(c.r, 2) + IntToHex(c.g, 2) + IntToHex(c.b, 2);
}

TColor TzqGraphics::HexToTColor(const QString &sColor)
{
    const auto part = [&sColor](qint32 from) { return StrToInt(QLatin1Char('$') + sColor.mid(from, 2)); };
    return GraphicsColorFrom(quint32(part(0)), quint32(part(2)), quint32(part(4)));
}

void TzqGraphics::PaintGradient(QPainter &GradCanvas, const TRect &GradRect, TColor CStart, TColor CEnd,
                                TGradientOrientation Orientation, bool Flip)
{
    Rgb start = rgbOfRaw(CStart);
    Rgb end = rgbOfRaw(CEnd);
    if (Flip)
        std::swap(start, end);
    const TRect &r = GradRect;
    switch (Orientation) {
    case goLeft2Right: {
        const qint64 n = qint64(r.Right) - r.Left;
        for (qint64 i = 0; n > 0 && i <= n; ++i)
            drawLineBeforeEnd(GradCanvas, r.Left + i, r.Top, r.Left + i, r.Bottom,
                              blend(start, end, double(i), double(n)));
        break;
    }
    case goTop2Bottom: {
        const qint64 n = qint64(r.Bottom) - r.Top;
        for (qint64 i = 0; n > 0 && i <= n; ++i)
            drawLineBeforeEnd(GradCanvas, r.Left, r.Top + i, r.Right, r.Top + i,
                              blend(start, end, double(i), double(n)));
        break;
    }
    case goRadInner2Outer: {
        const qint64 radius = std::min(qint64(r.Right) - r.Left, qint64(r.Bottom) - r.Top) / 2;
        if (radius <= 0)
            break;
        // Only the circle's bounding square can hold pixels nearer than the radius.
        const qint64 cx = r.Left + radius;
        const qint64 cy = r.Top + radius;
        for (qint64 y = cy - radius + 1; y < cy + radius; ++y) {
            for (qint64 x = cx - radius + 1; x < cx + radius; ++x) {
                const double d = std::hypot(double(x - cx), double(y - cy));
                if (d < double(radius))
                    GradCanvas.fillRect(QRect(int(x), int(y), 1, 1), blend(start, end, d, double(radius)));
            }
        }
        break;
    }
    }
}

void TzqGraphics::DrawGradRow(QPainter &GradCanvas, const TRect &GradRect, const TGradRow &Colors,
                              TGradientOrientation Orientation, bool Flip)
{
    if (Orientation == goRadInner2Outer || Colors.size() < 2)
        return;
    TGradRow colors = Colors;
    if (Flip)
        std::reverse(colors.begin(), colors.end());
    const bool across = Orientation == goLeft2Right;
    const qint64 extent =
        across ? qint64(GradRect.Right) - GradRect.Left : qint64(GradRect.Bottom) - GradRect.Top;
    const qint64 segment = extent / (colors.size() - 1);
    for (qsizetype i = 0; i + 1 < colors.size(); ++i) {
        TRect part = GradRect;
        if (across) {
            part.Left = qint32(GradRect.Left + i * segment);
            part.Right = qint32(part.Left + segment);
        } else {
            part.Top = qint32(GradRect.Top + i * segment);
            part.Bottom = qint32(part.Top + segment);
        }
        PaintGradient(GradCanvas, part, colors[i], colors[i + 1], Orientation, false);
    }
}

void TzqGraphics::GradHorizontal(QPainter &Canvas, const TRect &Rect, TColor FromColor, TColor ToColor)
{
    gradLines(Canvas, Rect, FromColor, ToColor, true);
}

void TzqGraphics::GradVertical(QPainter &Canvas, const TRect &Rect, TColor FromColor, TColor ToColor)
{
    gradLines(Canvas, Rect, FromColor, ToColor, false);
}

bool TzqGraphics::DropShadow(QWindow *Handle)
{
    if (!Handle)
        return false;
    Handle->setFlag(Qt::NoDropShadowWindowHint, false);
    return !Handle->flags().testFlag(Qt::NoDropShadowWindowHint);
}

} // namespace zq
