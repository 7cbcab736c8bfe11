// File-type icons, thumbnails and the image conversions.

#include "system/zqGraphics.h"
#include "system/zqGraphics_p.h"

#include "platform/rtl/Exceptions.h"
#include "system/Logging.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <mutex>

using namespace zq::rtl;
using namespace zq::system_p;

namespace zq {

namespace {

constexpr int kLargeIconSize = 32;
constexpr int kSmallIconSize = 16;

// Pixmaps and theme icons exist only beside a QGuiApplication.
bool haveGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The icon loader and its caches are not made for several threads at once.
std::mutex &iconLoaderLock()
{
    static std::mutex lock;
    return lock;
}

// The icon at exactly size x size pixels, as a theme may lack that size.
QImage imageOfIcon(const QIcon &icon, int size)
{
    QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    if (!image.isNull() && image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A plain page with a folded corner, for types the icon theme has nothing for.
QImage plainPageImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const int left = size / 8, right = size - 1 - size / 8, top = 0, bottom = size - 1;
    const int fold = size / 4;
    const QPoint page[] = {
        {left, top}, {right - fold, top}, {right, top + fold}, {right, bottom}, {left, bottom}};
    painter.setPen(QColor(96, 96, 96));
    painter.setBrush(Qt::white);
    painter.drawPolygon(page, int(std::size(page)));
    painter.drawPolyline(QPolygon({{right - fold, top}, {right - fold, top + fold}, {right, top + fold}}));
    return image;
}

// The MIME type of a file; a file that does not exist is known by its name alone.
QMimeType mimeTypeOfFile(const QString &fileName)
{
    const QMimeDatabase mimes;
    return QFileInfo::exists(fileName) ? mimes.mimeTypeForFile(fileName)
                                       : mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
}

// The icon of the file's type at size x size pixels: the theme's icon of its MIME
// type, else of its generic type, else of unknown data, else the plain page. Null
// without a QGuiApplication.
QImage fileTypeIcon(const QString &fileName, int size)
{
    if (!haveGuiApplication()) {
        qCWarning(lcSystem) << "no icon for" << fileName << "without a GUI application";
        return QImage();
    }
    const QMimeType type = mimeTypeOfFile(fileName);
    const QMimeType unknown = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
    const std::lock_guard guard(iconLoaderLock());
    for (const QString &name : {type.iconName(), type.genericIconName(), unknown.iconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return imageOfIcon(QIcon::fromTheme(name), size);
    }
    return plainPageImage(size);
}

QIcon iconOfImage(const QImage &image)
{
    return QIcon(QPixmap::fromImage(image));
}

// Every image of an icon file's bytes, read by the icon format alone.
QIcon readIconFile(QIODevice &device)
{
    QImageReader reader(&device, "ico");
    reader.setAutoDetectImageFormat(false);
    QIcon icon;
    const int count = reader.imageCount();
    for (int i = 0; i < count && reader.jumpToImage(i); ++i) {
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull())
        qCWarning(lcSystem) << "no icon in the data:" << reader.errorString();
    return icon;
}

// Reads an image by one format only, whatever the data claims to be.
QImage readImageAs(QImageReader &reader, const char *format)
{
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        qCWarning(lcSystem) << "cannot read the image:" << reader.errorString();
    return image;
}

} // namespace

bool TzqGraphics::GetIconFromExecutable(const QString &FileName, QIcon &Icon, qint32 Index)
{
    if (Index != 0 || !haveGuiApplication())
        return false;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QIcon all = readIconFile(file);
    if (all.isNull())
        return false;
    Icon = iconOfImage(imageOfIcon(all, kLargeIconSize));
    return true;
}

bool TzqGraphics::GetIconFromFile(const QString &FileName, QIcon &Icon, qint32 SizeFlag)
{
    const QImage image = fileTypeIcon(FileName, SizeFlag == 1 ? kSmallIconSize : kLargeIconSize);
    if (image.isNull())
        return false;
    Icon = iconOfImage(image);
    return true;
}

QByteArray TzqGraphics::GetIconDataFromFile(const QString &FileName, qint32 Width, qint32 Height)
{
    Q_UNUSED(Height);
    const QImage image = fileTypeIcon(FileName, Width <= 16 ? kSmallIconSize : kLargeIconSize);
    if (image.isNull())
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    if (!writer.write(image)) {
        qCWarning(lcSystem) << "cannot write the icon of" << FileName << ":" << writer.errorString();
        return QByteArray();
    }
    return buffer.data();
}

bool TzqGraphics::GetJpegIconFromFile(const QString &FileName, const QString &Destination, bool Frame,
                                      TColor FrameColor, TColor BGColor, qint32 Width, qint32 Height,
                                      bool Centered)
{
    const QImage icon = fileTypeIcon(FileName, Width <= 16 ? kSmallIconSize : kLargeIconSize);
    if (icon.isNull())
        return false;
    QImage picture(Width, Height, QImage::Format_RGB32);
    if (!picture.isNull()) {
        picture.fill(GraphicsColorOf(Frame ? FrameColor : BGColor));
        QPainter painter(&picture);
        if (Frame)
            painter.fillRect(QRect(1, 1, Width - 2, Height - 2), GraphicsColorOf(BGColor));
        if (!Centered)
            painter.drawImage(QRect(0, 0, Width, Height), icon);
        else if (icon.width() < Width)
            painter.drawImage(QPoint((Width - icon.width()) / 2, (Height - icon.height()) / 2), icon);
        else
            painter.drawImage(QPoint(0, 0), icon);
    }
    QImageWriter writer(Destination, "jpeg");
    if (!writer.write(picture))
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(Destination, writer.errorString()));
    return true;
}

std::optional<QIcon> TzqGraphics::StringToIcon(const QByteArray &IconData)
{
    if (IconData.isEmpty())
        return std::nullopt;
    if (!haveGuiApplication())
        return QIcon();
    QBuffer buffer;
    buffer.setData(IconData);
    buffer.open(QIODevice::ReadOnly);
    return readIconFile(buffer);
}

std::optional<QImage> TzqGraphics::StringToJpegImage(const QByteArray &ImageData)
{
    if (ImageData.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(ImageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readImageAs(reader, "jpeg");
}

bool TzqGraphics::JPGToBMP(const QString &sourcePath, const QString &destinationPath, bool convertTo8Bit)
{
    QImageReader reader(sourcePath);
    reader.setQuality(100);
    QImage image = readImageAs(reader, "jpeg");
    if (image.isNull())
        return false;
    image.convertTo(convertTo8Bit ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    // The writer stores few colours in 4 or 1 bits per pixel; a full palette keeps 8.
    if (convertTo8Bit) {
        QList<QRgb> palette = image.colorTable();
        palette.resize(256, qRgb(0, 0, 0));
        image.setColorTable(palette);
    }
    QImageWriter writer(destinationPath, "bmp");
    if (!writer.write(image)) {
        qCWarning(lcSystem) << "cannot write" << destinationPath << ":" << writer.errorString();
        return false;
    }
    return true;
}

QString TzqGraphics::JPGToBMPInTemp(const QString &sourcePath, bool convertTo8Bit)
{
    const QString target = TzqFiles::GetTempPath() + QStringLiteral("zqtocr") +
                           TzqTools::CreateId().toString() + QStringLiteral("~~~.bmp");
    JPGToBMP(sourcePath, target, convertTo8Bit);
    return target;
}

} // namespace zq
