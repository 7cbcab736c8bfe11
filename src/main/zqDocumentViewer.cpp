#include "main/zqDocumentViewer.h"

#include "main/Logging.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/imagingkit/KitStatus.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsPixmapItem>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

namespace zq {

namespace {

QImage toQImage(const imagingkit::Image &image)
{
    QByteArray rgb;
    if (image.isNull() ||
        image.pixelBytesRgb(0, 0, image.width(), image.height(), rgb) != imagingkit::Status::Ok)
        return {};
    QImage out(reinterpret_cast<const uchar *>(rgb.constData()), image.width(), image.height(),
               image.width() * 3, QImage::Format_RGB888);
    return out.copy(); // owns its pixels
}

QString statusText(const char *what, int status)
{
    return QString::fromLatin1(what) + QStringLiteral(" (status ") + QString::number(status) + u')';
}

} // namespace

TzqPageImage TzqDocumentViewer::LoadPage(const QString &FileName, qint32 Page, double Dpi)
{
    TzqPageImage result;
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (!QFileInfo::exists(FileName)) {
        result.Error = QStringLiteral("cache file ") + FileName + QStringLiteral(" not found");
        return result;
    }
    if (suffix == u"pdf") {
        imagingkit::PdfDocument pdf;
        int status = pdf.loadFromFile(FileName, true);
        if (status != imagingkit::Status::Ok) {
            result.Error = statusText("PDF not readable", status);
            return result;
        }
        result.PageCount = pdf.pageCount();
        imagingkit::Image page;
        status = pdf.renderPage(qBound(1, Page, qMax(1, result.PageCount)), Dpi, true, page);
        if (status != imagingkit::Status::Ok) {
            result.Error = statusText("PDF page not rendered", status);
            return result;
        }
        result.Image = toQImage(page);
        result.XRes = result.YRes = Dpi;
    } else if (suffix == u"tif" || suffix == u"tiff") {
        imagingkit::TiffReader tiff;
        int status = tiff.open(FileName);
        if (status != imagingkit::Status::Ok) {
            result.Error = statusText("TIFF not readable", status);
            return result;
        }
        result.PageCount = tiff.pageCount();
        imagingkit::Image page;
        status = tiff.readPage(qBound(1, Page, qMax(1, result.PageCount)) - 1, page);
        if (status != imagingkit::Status::Ok) {
            result.Error = statusText("TIFF page not read", status);
            return result;
        }
        result.Image = toQImage(page);
        result.XRes = page.horizontalResolution() > 0 ? page.horizontalResolution() : 96;
        result.YRes = page.verticalResolution() > 0 ? page.verticalResolution() : 96;
    } else {
        QImageReader reader(FileName);
        result.PageCount = 1;
        if (!reader.read(&result.Image)) {
            imagingkit::Image kit;
            const int status = kit.loadFromFile(FileName);
            if (status != imagingkit::Status::Ok) {
                result.Error = QStringLiteral("picture not readable: ") + reader.errorString();
                return result;
            }
            result.Image = toQImage(kit);
        }
        if (result.Image.dotsPerMeterX() > 0) {
            result.XRes = result.Image.dotsPerMeterX() * 0.0254;
            result.YRes = result.Image.dotsPerMeterY() * 0.0254;
        }
    }
    if (result.Image.isNull() && result.Error.isEmpty())
        result.Error = QStringLiteral("page ") + QString::number(Page) + QStringLiteral(" not readable");
    return result;
}

struct TzqDocumentViewer::Private
{
    QGraphicsScene scene;
    QGraphicsPixmapItem *page = nullptr;
    QList<QGraphicsItem *> zones;
    TzqPageImage shown;
    QString fileName;
    QString shownFileName;
    qint32 currentPage = 0;
    TzqZoomMode zoomMode = zmWholePage;
    bool manualZoom = false;
    // Every request gets the next number; an answer for an older number is dropped.
    quint64 request = 0;
    bool loading = false;
    QTimer timeout;
};

TzqDocumentViewer::TzqDocumentViewer(QWidget *Parent) : QGraphicsView(Parent), d(std::make_unique<Private>())
{
    setScene(&d->scene);
    setBackgroundBrush(Qt::white);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    d->page = d->scene.addPixmap(QPixmap());
    d->page->setTransformationMode(Qt::SmoothTransformation);
    d->timeout.setSingleShot(true);
    connect(&d->timeout, &QTimer::timeout, this, [this] {
        if (!d->loading)
            return;
        d->loading = false;
        ++d->request; // the late answer is dropped
        TzqPageImage failed;
        failed.Error = QStringLiteral("page of ") + d->fileName + QStringLiteral(" did not arrive in time");
        qCWarning(lcMain) << failed.Error;
        if (Loaded)
            Loaded(failed);
    });
}

TzqDocumentViewer::~TzqDocumentViewer()
{
    ++d->request;
}

void TzqDocumentViewer::RequestPage(const QString &FileName, qint32 Page, qint32 TimeoutMs)
{
    const quint64 request = ++d->request;
    d->loading = true;
    d->fileName = FileName;
    d->timeout.start(TimeoutMs);
    QPointer<TzqDocumentViewer> self(this);
    QThreadPool::globalInstance()->start([self, request, FileName, Page] {
        TzqPageImage page = LoadPage(FileName, Page);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, Page, page = std::move(page)] {
                if (!self || request != self->d->request)
                    return; // a newer request or a closed viewer
                self->d->loading = false;
                self->d->timeout.stop();
                if (page.Error.isEmpty()) {
                    self->d->currentPage = Page;
                    self->d->shownFileName = self->d->fileName;
                    self->ShowPage(page);
                } else {
                    qCWarning(lcMain) << "page not shown:" << page.Error;
                }
                if (self->Loaded)
                    self->Loaded(page);
            },
            Qt::QueuedConnection);
    });
}

void TzqDocumentViewer::ShowPage(const TzqPageImage &Page)
{
    d->shown = Page;
    QImage image = Page.Image;
    if (Inverted)
        image.invertPixels();
    d->page->setPixmap(QPixmap::fromImage(image));
    d->scene.setSceneRect(QRectF(QPointF(0, 0), image.size()));
    if (d->currentPage <= 0)
        d->currentPage = 1;
    SetZones({});
    d->manualZoom = false;
    applyZoom();
}

void TzqDocumentViewer::CloseDocument()
{
    ++d->request;
    d->loading = false;
    d->timeout.stop();
    d->shown = TzqPageImage();
    d->fileName.clear();
    d->shownFileName.clear();
    d->currentPage = 0;
    d->page->setPixmap(QPixmap());
    SetZones({});
    d->scene.setSceneRect(QRectF());
}

bool TzqDocumentViewer::HasDocument() const
{
    return !d->shown.Image.isNull();
}

bool TzqDocumentViewer::Loading() const
{
    return d->loading;
}

qint32 TzqDocumentViewer::PageCount() const
{
    return d->shown.PageCount;
}

qint32 TzqDocumentViewer::CurrentPage() const
{
    return d->currentPage;
}

QString TzqDocumentViewer::FileName() const
{
    return d->fileName;
}

QString TzqDocumentViewer::ShownFileName() const
{
    return d->shownFileName;
}

const QImage &TzqDocumentViewer::PageImage() const
{
    return d->shown.Image;
}

TzqDocumentViewer::TzqZoomMode TzqDocumentViewer::ZoomMode() const
{
    return d->zoomMode;
}

void TzqDocumentViewer::SetZoomMode(TzqZoomMode Mode)
{
    d->zoomMode = Mode;
    d->manualZoom = false;
    applyZoom();
}

void TzqDocumentViewer::ZoomIn()
{
    d->manualZoom = true;
    scale(1.25, 1.25);
}

void TzqDocumentViewer::ZoomOut()
{
    d->manualZoom = true;
    scale(0.8, 0.8);
}

void TzqDocumentViewer::ZoomToArea(const QRectF &Area)
{
    if (Area.width() <= 0 || Area.height() <= 0)
        return;
    d->manualZoom = true;
    fitInView(Area, Qt::KeepAspectRatio);
}

QRectF TzqDocumentViewer::DisplayedArea() const
{
    return mapToScene(viewport()->rect()).boundingRect().intersected(d->scene.sceneRect());
}

void TzqDocumentViewer::SetZones(const QList<Zone> &Zones)
{
    for (QGraphicsItem *item : std::as_const(d->zones))
        delete item;
    d->zones.clear();
    for (const Zone &z : Zones) {
        QGraphicsItem *item = nullptr;
        if (z.Radius > 0) {
            QPainterPath path;
            path.addRoundedRect(z.Rect, z.Radius, z.Radius);
            item = d->scene.addPath(path, Qt::NoPen, z.Fill);
        } else {
            item = d->scene.addRect(z.Rect, Qt::NoPen, z.Fill);
        }
        d->zones.append(item);
    }
}

void TzqDocumentViewer::applyZoom()
{
    if (d->manualZoom || !HasDocument())
        return;
    const QRectF page = d->scene.sceneRect();
    resetTransform();
    if (d->zoomMode == zmPageWidth) {
        const qreal factor = (viewport()->width() - 2) / page.width();
        scale(factor, factor);
        centerOn(page.center().x(), 0);
    } else {
        fitInView(page, Qt::KeepAspectRatio);
    }
}

void TzqDocumentViewer::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    applyZoom();
}

void TzqDocumentViewer::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms (the option of the mouse-wheel mode scrolls instead, with Ctrl zooming).
    if (property("wheelScrolls").toBool() && !(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    if (event->angleDelta().y() > 0)
        ZoomIn();
    else if (event->angleDelta().y() < 0)
        ZoomOut();
    event->accept();
}

} // namespace zq
