// Rectangle texts and conversions, twips and the antialiasing filter.

#include "system/zqGraphics.h"

#include "platform/rtl/RtlMath.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>

using namespace zq::rtl;

namespace zq {

QString TzqGraphics::Rect2Str(const TRect &Rect)
{
    return QString::fromLatin1(TzqTypes::RectToStr(Rect));
}

bool TzqGraphics::Str2Rect(const QByteArray &Size, TRect &Rect)
{
    const QString text = QString::fromLatin1(Size);
    Rect = TzqTypes::StrToRect(text);
    // The values are read above; here only whether each of the first four parts was an integer.
    const QStringList parts = text.split(QLatin1Char(','));
    qint32 unused;
    return std::all_of(parts.begin(), parts.begin() + std::min<qsizetype>(parts.size(), 4),
                       [&unused](const QString &part) { return TryStrToInt(part, unused); });
}

TAdvRect TzqGraphics::RectToAdvRect(const TRect &Rect)
{
    return TzqTypes::AdvRect(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

TAdvRect TzqGraphics::FloatRectToAdvRect(const TRelRect &Rect)
{
    const auto round = [](double v) { return qint32(DelphiRound(v)); };
    const qint32 left = round(Rect.Left);
    const qint32 top = round(Rect.Top);
    // 32-bit edges wrap, as the stored integer rectangles always did.
    const qint32 right = qint32(qint64(left) + round(Rect.Width) - 1);
    const qint32 bottom = qint32(qint64(top) + round(Rect.Height) - 1);
    return TzqTypes::AdvRect(left, top, right, bottom);
}

qint32 TzqGraphics::TwipsOrPixel(qint32 coordinate, qint32 resolution, bool twips)
{
    if (!twips)
        return coordinate;
    // Multiplied first, so a result that is exactly half-way stays exact for the rounding.
    return qint32(DelphiRound(double(coordinate) * 1440.0 / double(resolution)));
}

bool TzqGraphics::AntialiasBitmap(QImage &Bitmap, const TRect &Rect, qint32 Percent)
{
    // Percent -50 would divide by zero.
    if (Bitmap.isNull() || Percent == -50)
        return false;
    if (Bitmap.format() != QImage::Format_RGB888)
        Bitmap.convertTo(QImage::Format_RGB888);
    // The rows outside the bitmap do not exist: the rectangle is clipped to it.
    const qint32 left = std::max(Rect.Left, 0);
    const qint32 top = std::max(Rect.Top, 0);
    const qint32 right = std::min(Rect.Right, Bitmap.width());
    const qint32 bottom = std::min(Rect.Bottom, Bitmap.height());
    const qint64 divisor = qint64(Percent) + 50;
    const auto pixel = [&Bitmap](qint32 x, qint32 y) { return Bitmap.scanLine(y) + 3 * qsizetype(x); };
    const auto pull = [&](const uchar *p, qint32 x, qint32 y) {
        if (x < left || x >= right || y < top || y >= bottom)
            return;
        uchar *n = pixel(x, y);
        if (n[0] == p[0] && n[1] == p[1] && n[2] == p[2])
            return;
        for (int c = 0; c < 3; ++c)
            n[c] = uchar((p[c] + (qint64(n[c]) - p[c]) * 50 / divisor) & 0xFF);
    };
    for (qint32 y = top; y < bottom; ++y) {
        for (qint32 x = left; x < right; ++x) {
            const uchar *p = pixel(x, y);
            pull(p, x - 1, y);
            pull(p, x + 1, y);
            pull(p, x, y - 1);
            pull(p, x, y + 1);
        }
    }
    return true;
}

} // namespace zq
