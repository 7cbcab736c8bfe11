/*
 * Paints a widget whose background is a colour gradient, with an optional single-line caption on
 * top. The setters store a field and request a repaint, so a change shows at the next paintEvent.
 * That method looks at the two start colours to choose between no background, one gradient over
 * the whole widget, or one gradient for each half, and gradientBands draws each area.
 * SetComponentStyle replaces all four colours from a table, so colours set earlier are lost unless
 * the style is tsCustom.
 */
#include "ui/Shader.h"

#include "ui/zqColors.h"
#include "ui/zqComponents.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <cmath>

namespace zq {

namespace {

constexpr TColor kButtonFace = TColor(0xFF00000F); // the system's button face

// Splits the area into 128 bands, each 1/128 further from the first colour towards the second. The
// last band stops one step short of the end colour: a channel running from 0 to 255 ends at 127 *
// 255 / 128, rounded to 253.
void gradientBands(QPainter &p, const QRect &area, bool horizontal, TColor from, TColor to)
{
    const QColor a = ToQColor(from);
    const QColor b = ToQColor(to);
    const qint32 extent = horizontal ? area.width() : area.height();
    // Band starts are rounded, so the distance between them varies by a pixel; the extra pixel of
    // thickness closes the gaps, and the next band paints over any overlap. An extent of 300 gives
    // 3-pixel bands starting at 0, 2, 5, 7.
    const qint32 thick = extent / 128 + 1;
    for (int k = 0; k < 128; ++k) {
        const auto channel = [k](int x, int y) { return x + int(std::nearbyint(k * (y - x) / 128.0)); };
        const QColor c(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
        const qint32 start = qint32(std::nearbyint(k * extent / 128.0));
        const qint32 size = qMin(thick, extent - start);
        // Cutting at the far edge can leave nothing: with an extent of 50, band 127 starts at
        // 49.6, rounded to 50.
        if (size <= 0)
            continue;
        const QRect band = horizontal ? QRect(area.left() + start, area.top(), size, area.height())
                                      : QRect(area.left(), area.top() + start, area.width(), size);
        p.fillRect(band, c);
    }
}

} // namespace

// With both mirror colours at clNone a new shader paints one gradient, not two halves.
TShader::TShader(QWidget *Parent) : QWidget(Parent), FFromColorMirror(clNone), FToColorMirror(clNone)
{
    setProperty(kComponentClassProperty, QStringLiteral("TShader"));
}

void TShader::setColor(TColor &field, TColor value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TShader::SetSteps(quint16 Value)
{
    if (FSteps != Value) {
        FSteps = Value;
        update();
    }
}

void TShader::SetDirection(bool Value)
{
    if (FDirection != Value) {
        FDirection = Value;
        update();
    }
}

void TShader::SetCaption(const QString &Value)
{
    FCaption = Value;
    update();
}

void TShader::SetCaptionAlignment(Qt::Alignment Value)
{
    FAlignment = Value;
    update();
}

QString TShader::Version()
{
    const quint32 v = GetVersionNr();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

void TShader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A start colour of clNone leaves the background undrawn whatever the other three colours are;
    // the caption is still painted.
    if (FFromColor != clNone) {
        const QRect all = rect();
        if (FFromColorMirror == clNone) {
            gradientBands(p, all, FDirection, FFromColor, FToColor);
        } else {
            // The second half takes the odd pixel: a width of 101 splits into 50 and 51.
            const qint32 half = (FDirection ? all.width() : all.height()) / 2;
            const QRect first = FDirection ? QRect(0, 0, half, all.height()) : QRect(0, 0, all.width(), half);
            const QRect second = FDirection ? QRect(half, 0, all.width() - half, all.height())
                                            : QRect(0, half, all.width(), all.height() - half);
            gradientBands(p, first, FDirection, FFromColor, FToColor);
            gradientBands(p, second, FDirection, FFromColorMirror, FToColorMirror);
        }
    }
    if (!FCaption.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), int(FAlignment | Qt::AlignVCenter) | Qt::TextSingleLine, FCaption);
    }
}

// Styles with mirror colours begin the second half with the colour the first half runs towards, so
// the halves meet without a visible step. Equal start and end colours give a flat fill.
void TShader::SetComponentStyle(TTMSStyle AStyle)
{
    struct Row
    {
        TColor from, to, fromMirror, toMirror;
    };
    Row r{};
    switch (AStyle) {
    case tsOffice2003Blue:
        r = {16640730, 14986888, clNone, clNone};
        break;
    case tsOffice2003Silver:
        r = {15524577, 11769496, clNone, clNone};
        break;
    case tsOffice2003Olive:
        r = {13627626, 9224369, clNone, clNone};
        break;
    case tsOffice2003Classic:
    case tsWhidbey:
        r = {16777215, 14938354, clNone, clNone};
        break;
    case tsOffice2007Luna:
        r = {16445929, 15587527, 15587527, 16773863};
        break;
    case tsOffice2007Obsidian:
        r = {13616833, 12958644, 12958644, 15527141};
        break;
    case tsWindowsXP:
    case tsTerminal:
        r = {kButtonFace, kButtonFace, clNone, clNone};
        break;
    case tsOffice2007Silver:
        r = {16381427, 15195349, 15195349, 16513776};
        break;
    case tsWindowsVista:
        r = {16644337, 16576469, clNone, clNone};
        break;
    case tsWindows7:
        r = {16575452, 16571329, clNone, clNone};
        break;
    case tsOffice2010Blue:
        r = {16643823, 15784647, clNone, clNone};
        break;
    case tsOffice2010Silver:
        r = {16777215, 15590880, clNone, clNone};
        break;
    case tsOffice2010Black:
        r = {12566463, 9539985, clNone, clNone};
        break;
    case tsWindows8:
    case tsWindows10:
        r = {16250613, 16250613, clNone, clNone};
        break;
    case tsOffice2013White:
        r = {15658734, 15658734, clNone, clNone};
        break;
    case tsOffice2013LightGray:
        r = {16185078, 16185078, clNone, clNone};
        break;
    case tsOffice2013Gray:
        r = {15066597, 15066597, clNone, clNone};
        break;
    case tsOffice2016White:
        r = {16777215, 16777215, clNone, clNone};
        break;
    case tsOffice2016Gray:
        r = {11711154, 11711154, clNone, clNone};
        break;
    case tsOffice2016Black:
        r = {3552822, 3552822, clNone, clNone};
        break;
    case tsCustom:
        // Reading the current fields into the row makes the assignments below leave them
        // unchanged.
        r = {FFromColor, FToColor, FFromColorMirror, FToColorMirror};
        break;
    }
    FFromColor = r.from;
    FToColor = r.to;
    FFromColorMirror = r.fromMirror;
    FToColorMirror = r.toMirror;
    update();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->update();
}

} // namespace zq
