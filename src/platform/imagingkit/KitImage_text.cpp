/*
 * Measures text and draws it onto an image with Qt's fonts. drawText copies the pixels to a
 * QImage, paints there and turns the canvas back into a PIX the image takes over; until then the
 * image is unchanged. textWidth sizes its font by the same formula, so both agree when it is given
 * the image's vertical resolution.
 */
#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>

namespace zq::imagingkit {

using namespace detail;

namespace detail {

bool fontsAvailable()
{
    // Qt's font database exists only in a GUI application.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return true;
    qCWarning(lcImagingKit) << "cannot draw text: fonts need a GUI application";
    return false;
}

QFont stampFont(const QString &family, bool bold, double pixelSize)
{
    QFont font(family);
    font.setBold(bold);
    // Qt refuses pixel sizes of zero or less, so tiny sizes become 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

QImage qimageOf(PIX *pix)
{
    PIX *rgb = pixConvertTo32(pix);
    if (!rgb)
        return {};
    const int w = pixGetWidth(rgb), h = pixGetHeight(rgb);
    QImage image(w, h, QImage::Format_RGB32);
    if (!image.isNull())
        for (int y = 0; y < h; ++y) {
            const l_uint32 *in = pixGetData(rgb) + qsizetype(y) * pixGetWpl(rgb);
            auto *out = reinterpret_cast<quint32 *>(image.scanLine(y));
            // Leptonica keeps red in the top byte and Qt's RGB32 keeps it in the second:
            // 0x11223300 becomes 0xff112233.
            for (int x = 0; x < w; ++x)
                out[x] = 0xff000000u | (in[x] >> 8);
        }
    pixDestroy(&rgb);
    return image;
}

} // namespace detail

namespace {

double dpiOr72(double dpi)
{
    // Sizes are in points, 72 to the inch: size 12 at 300 dpi is 50 pixels. With an unknown
    // resolution one point is one pixel.
    return dpi > 0 ? dpi : 72.0;
}

} // namespace

double Image::textWidth(const QString &text, const QString &fontFamily, bool bold, double size, double dpi)
{
    if (!fontsAvailable())
        return 0;
    return QFontMetricsF(stampFont(fontFamily, bold, size * dpiOr72(dpi) / 72.0)).horizontalAdvance(text);
}

int Image::drawText(const TextStamp &stamp)
{
    if (!m_data->pix)
        return Status::WrongState;
    if (!fontsAvailable())
        return Status::WrongState;
    const bool bilevel = pixGetDepth(m_data->pix) == 1;
    QImage canvas = qimageOf(m_data->pix);
    if (canvas.isNull())
        return Status::OutOfMemory;
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing, !bilevel);
        painter.setFont(stampFont(stamp.fontFamily, stamp.bold, stamp.size * dpiOr72(m_data->yres) / 72.0));
        painter.setPen(QColor(stamp.red, stamp.green, stamp.blue, stamp.alpha));
        // Moving the origin first makes the text turn about the start of its baseline. Qt turns
        // clockwise for positive angles, so the minus sign makes stamp.angle counter-clockwise.
        painter.translate(stamp.x, stamp.y);
        painter.rotate(-stamp.angle);
        painter.drawText(QPointF(0, 0), stamp.text);
    }
    const double xres = m_data->xres, yres = m_data->yres;
    Image drawn = fromQImage(canvas, bilevel);
    if (drawn.isNull())
        return Status::OutOfMemory;
    // Taking the pointer out of drawn keeps its destructor from freeing the buffer the image now
    // owns.
    m_data->replace(std::exchange(drawn.m_data->pix, nullptr));
    setResolution(xres, yres);
    return Status::Ok;
}

} // namespace zq::imagingkit
