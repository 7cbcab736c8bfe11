/*
 * Reads pages on the thread pool and shows the newest one asked for. RequestPage numbers each
 * request and has LoadPage read the file on a worker; the answer is queued to the GUI thread,
 * where it goes to ShowPage or showFailure, and both end in display. The page as read (shown) is
 * kept apart from the picture on view (picture), which may be inverted or carry zones. Each new
 * picture replaces the previous one in the kit's image table. The time-out, closing and
 * destruction raise the request number too, which makes answers still under way stale.
 */
#include "main/zqDocumentViewer.h"

#include "main/Logging.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/imagingkit/KitStatus.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QTransform>

namespace zq {

namespace {

// Gives a null image when there is nothing to convert or the pixels cannot be read; LoadPage turns
// that into an error text.
QImage toQImage(const imagingkit::Image &image)
{
    QByteArray rgb;
    if (image.isNull() ||
        image.pixelBytesRgb(0, 0, image.width(), image.height(), rgb) != imagingkit::Status::Ok)
        return {};
    // This image only wraps the buffer, and the conversion below copies out of it before the
    // buffer goes. The row length is passed because QImage otherwise expects rows padded to four
    // bytes: at width 5 a row here has 15 bytes, not 16.
    const QImage out(reinterpret_cast<const uchar *>(rgb.constData()), image.width(), image.height(),
                     image.width() * 3, QImage::Format_RGB888);
    return out.convertToFormat(QImage::Format_RGB32); // owns its pixels
}

QString statusText(const char *what, int status)
{
    return QString::fromLatin1(what) + QStringLiteral(" (status ") + QString::number(status) + u')';
}

} // namespace

// Touches no viewer, so it can run on a worker. The extension picks the reader, and failures come
// back in Error. PageCount may be filled in even then, because it is set before the page itself is
// read.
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
        // The page is forced into the file's range: of 3 pages, 0 gives 1 and 7 gives 3. The inner
        // qMax keeps the upper bound from falling below the lower one when the count is 0.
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
        // The same range as for PDF, less one, because the TIFF reader counts from 0: page 3 is
        // index 2.
        status = tiff.readPage(qBound(1, Page, qMax(1, result.PageCount)) - 1, page);
        if (status != imagingkit::Status::Ok) {
            result.Error = statusText("TIFF page not read", status);
            return result;
        }
        result.Image = toQImage(page);
        // A missing resolution is replaced by 96 for each axis on its own.
        result.XRes = page.horizontalResolution() > 0 ? page.horizontalResolution() : 96;
        result.YRes = page.verticalResolution() > 0 ? page.verticalResolution() : 96;
    } else {
        QImageReader reader(FileName);
        result.PageCount = 1;
        // Qt's reader goes first, and the kit gets the formats Qt cannot read. If both fail, the
        // text reported is Qt's.
        if (!reader.read(&result.Image)) {
            imagingkit::Image kit;
            const int status = kit.loadFromFile(FileName);
            if (status != imagingkit::Status::Ok) {
                result.Error = QStringLiteral("picture not readable: ") + reader.errorString();
                return result;
            }
            result.Image = toQImage(kit);
        }
        // Dots per metre become dots per inch: 11811 * 0.0254 is about 300. Without a value the
        // defaults of TzqPageImage stay.
        if (result.Image.dotsPerMeterX() > 0) {
            result.XRes = result.Image.dotsPerMeterX() * 0.0254;
            result.YRes = result.Image.dotsPerMeterY() * 0.0254;
        }
    }
    // Catches a conversion that gave no pixels though the reader reported success, so that an
    // empty Error does mean a usable image.
    if (result.Image.isNull() && result.Error.isEmpty())
        result.Error = QStringLiteral("page ") + QString::number(Page) + QStringLiteral(" not readable");
    // Converted here, off the GUI thread: the page table and the viewer take this format as it is.
    if (!result.Image.isNull() && result.Image.format() != QImage::Format_RGB32 &&
        result.Image.format() != QImage::Format_ARGB32)
        result.Image.convertTo(QImage::Format_RGB32);
    return result;
}

// The state behind the viewer, used on the GUI thread only; the worker merely carries a pointer to
// the widget and never reads through it.
struct TzqDocumentViewer::Private
{
    // The page without inversion or zones; Turn turns it along with the picture.
    TzqPageImage shown;
    QImage picture; // the shown page with its zones
    // The viewer's own entry in the kit's image table, 0 for none. It has to be released by hand.
    int imageId = 0;
    // Set when a page is requested, while shownFileName follows only when the page has arrived.
    // The two differ during loading.
    QString fileName;
    QString shownFileName;
    // Counts from 1; 0 means that no page is on view.
    qint32 currentPage = 0;
    // Every request gets the next number; an answer for an older number is dropped.
    quint64 request = 0;
    // The last failure logged (file, page and why): asked again, the same page is not logged again.
    QString lastFailure;
    bool loading = false;
    bool pageHidden = false;
    // Quarter turns of the shown page that its file does not have: zones are turned as painted.
    int screenTurns = 0;
    QSize fileSize; // the page as its file has it, for turning zones
    QTimer timeout;

    // May be called at any time: the id is set to 0 afterwards, so no entry is released twice. The
    // table does not belong to one kit object, which is why a local one can free what another
    // created.
    void releaseImage()
    {
        if (imageId == 0)
            return;
        imagingkit::TGdPNetImaging kit;
        if (kit.ReleaseGdPictureImage(imageId) != imagingkit::Status::Ok)
            qCWarning(lcMain) << "page image" << imageId << "was not in the image table";
        imageId = 0;
    }
};

TzqDocumentViewer::TzqDocumentViewer(QWidget *Parent)
    : imagingkit::TGdPNetViewer(Parent), d(std::make_unique<Private>())
{
    QPalette white = palette();
    white.setColor(QPalette::Dark, Qt::white);
    setPalette(white);
    setFrameShape(QFrame::NoFrame);
    d->timeout.setSingleShot(true);
    // Gives up on a page that takes too long. The state is settled before Loaded runs, so a
    // callback may ask for the next page at once without having its request overwritten here.
    connect(&d->timeout, &QTimer::timeout, this, [this] {
        if (!d->loading)
            return;
        d->loading = false;
        ++d->request; // the late answer is dropped
        TzqPageImage failed;
        failed.Error = QStringLiteral("page of ") + d->fileName + QStringLiteral(" did not arrive in time");
        showFailure(d->fileName, failed);
        if (Loaded)
            Loaded(failed);
    });
}

// Destroying the widget does not free the entry in the kit's table, so it is released here.
TzqDocumentViewer::~TzqDocumentViewer()
{
    ++d->request;
    d->releaseImage();
}

void TzqDocumentViewer::RequestPage(const QString &FileName, qint32 Page, qint32 TimeoutMs)
{
    const quint64 request = ++d->request;
    d->loading = true;
    d->fileName = FileName;
    // Starting a running timer restarts it, so the wait counts from the newest request. It
    // includes the time the job waits for a free pool thread.
    d->timeout.start(TimeoutMs);
    // The viewer may be deleted while the worker reads; the pointer then becomes null and the
    // answer is dropped.
    QPointer<TzqDocumentViewer> self(this);
    QThreadPool::globalInstance()->start([self, request, FileName, Page] {
        TzqPageImage page = LoadPage(FileName, Page);
        // Posted to the application object and not to the viewer, which may be gone by now.
        // Whether it still exists is tested on the GUI thread, where it is also destroyed, so it
        // cannot vanish after the test.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, Page, page = std::move(page)] {
                if (!self || request != self->d->request)
                    return; // a newer request or a closed viewer
                self->d->loading = false;
                self->d->timeout.stop();
                if (page.Error.isEmpty()) {
                    // Page number and file name are set before ShowPage, which would otherwise
                    // number the page 1, and whose display step names the shown file if it fails.
                    self->d->currentPage = Page;
                    self->d->shownFileName = self->d->fileName;
                    self->d->lastFailure.clear();
                    self->ShowPage(page);
                } else {
                    self->showFailure(self->d->fileName + u'#' + QString::number(Page), page);
                }
                // Runs last, for success and failure alike, when the viewer's state is already
                // final.
                if (self->Loaded)
                    self->Loaded(page);
            },
            Qt::QueuedConnection);
    });
}

void TzqDocumentViewer::showFailure(const QString &What, const TzqPageImage &Failed)
{
    // The page asked for is not the one on view: no page is shown rather than the one before.
    d->shown = TzqPageImage();
    d->shownFileName.clear();
    d->currentPage = 0;
    display(QImage());
    const QString failure = What + u' ' + Failed.Error;
    // The exchange stores the new text and returns the old one. The same page failing the same way
    // twice is logged once; a different error, or a success in between, gets it logged again.
    if (std::exchange(d->lastFailure, failure) != failure)
        qCWarning(lcMain) << "page not shown:" << Failed.Error;
}

// Also works for a page that did not come through RequestPage; it is then numbered 1 if none was
// on view.
void TzqDocumentViewer::ShowPage(const TzqPageImage &Page)
{
    d->shown = Page;
    d->screenTurns = 0;
    d->fileSize = Page.Image.size();
    QImage picture = Page.Image;
    // QImage shares pixels until they are written to, so inverting gives this copy its own and
    // leaves the page in shown as read.
    if (Inverted)
        picture.invertPixels();
    if (d->currentPage <= 0)
        d->currentPage = 1;
    display(picture);
}

// Every change of the view passes through here, which keeps the picture, the table entry and the
// kit's view in step. The old entry is released first, so an id obtained earlier from PageImageId
// is no longer valid.
void TzqDocumentViewer::display(const QImage &Picture)
{
    d->picture = Picture;
    d->releaseImage();
    if (Picture.isNull()) {
        // The base class is named on purpose: this class's own CloseDocument calls display with a
        // null image and would recurse without end.
        imagingkit::TGdPNetViewer::CloseDocument();
        return;
    }
    imagingkit::TGdPNetImaging kit;
    d->imageId = kit.CreateGdPictureImageFromDIB(Picture);
    if (d->imageId == 0) {
        qCWarning(lcMain) << "page of" << d->shownFileName << "not displayed, status" << kit.GetStat();
        imagingkit::TGdPNetViewer::CloseDocument();
        return;
    }
    (void)kit.SetHorizontalResolution(d->imageId, d->shown.XRes); // an image of the table: no failure
    (void)kit.SetVerticalResolution(d->imageId, d->shown.YRes);
    // The picture itself, not the table's image read back: one full copy fewer per page.
    imagingkit::TGdPNetViewer::display(Picture, d->shown.XRes, d->shown.YRes);
}

// Raising the number drops an answer still under way, and the stopped timer cannot report it
// either, so Loaded does not run for that request.
void TzqDocumentViewer::CloseDocument()
{
    ++d->request;
    d->loading = false;
    d->timeout.stop();
    d->shown = TzqPageImage();
    d->fileName.clear();
    d->shownFileName.clear();
    d->currentPage = 0;
    display(QImage());
}

int TzqDocumentViewer::PageImageId() const
{
    return d->imageId;
}

// Goes by the image and not by the file name, so it is false while a first page is still loading.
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

const QImage &TzqDocumentViewer::ShownPicture() const
{
    return d->picture;
}

void TzqDocumentViewer::ZoomIn()
{
    ZoomIN();
}

void TzqDocumentViewer::ZoomOut()
{
    ZoomOUT();
}

void TzqDocumentViewer::ZoomToArea(const QRectF &Area)
{
    // The kit takes whole pixels, so the edges are rounded to the nearest ones.
    const QRect r = Area.toRect();
    ZoomArea(r.left(), r.top(), r.width(), r.height());
}

QRectF TzqDocumentViewer::DisplayedArea() const
{
    int left = 0, top = 0, width = 0, height = 0;
    GetDisplayedArea(left, top, width, height);
    return QRectF(left, top, width, height);
}

// Paints onto the picture on view, so zones of several calls add up. The page in shown stays free
// of them, which is why showing it again removes them.
void TzqDocumentViewer::PaintZones(const QList<Zone> &Zones)
{
    if (d->picture.isNull() || Zones.isEmpty())
        return;
    QImage picture = d->picture.convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the picture is handed on; an image should not be
        // shared while a painter is active on it.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        for (const Zone &z : Zones) {
            p.setBrush(z.Fill);
            // Zones come in the coordinates of the page in its file, so they first follow the
            // turns made on screen alone.
            const QRect r = turned(z.Rect, d->fileSize, d->screenTurns);
            if (z.Radius > 0)
                p.drawRoundedRect(r, z.Radius, z.Radius);
            else
                p.drawRect(r);
        }
    }
    // The same page with its zones: it stays where it is in view.
    const bool keep = KeepDocumentPosition();
    SetKeepDocumentPosition(true);
    display(picture);
    SetKeepDocumentPosition(keep);
}

// Turns both the plain page and the picture on view, so inversion and zones already painted turn
// along without being painted again.
void TzqDocumentViewer::Turn(int Rotation, bool FileTurned)
{
    if ((Rotation != 1 && Rotation != 3) || d->picture.isNull())
        return;
    const QTransform turn = QTransform().rotate(90 * Rotation);
    d->shown.Image = d->shown.Image.transformed(turn);
    // After a quarter turn the horizontal axis is the former vertical one: a page of 200 by 100
    // dpi becomes 100 by 200.
    std::swap(d->shown.XRes, d->shown.YRes);
    // With the file turned too, later zones refer to the turned page, so its size becomes the
    // reference and no turns are left to apply.
    if (FileTurned) {
        d->fileSize = d->shown.Image.size();
        d->screenTurns = 0;
    } else {
        // Turns add up modulo 4: a left turn (3) and a right turn (1) make 4, hence 0, and zones
        // are painted unturned again.
        d->screenTurns = (d->screenTurns + Rotation) % 4;
    }
    display(d->picture.transformed(turn));
}

QRect TzqDocumentViewer::turned(const QRect &Rect, const QSize &Page, int Turns)
{
    // Each quarter turn clockwise takes the point (x, y) of a page of height h to (h - y, x).
    QRect r = Rect;
    QSize page = Page;
    for (int i = 0; i < Turns; ++i) {
        // The lower left corner becomes the upper left one. On a page 100 wide and 200 high, the
        // rectangle at (10, 20) sized 30 by 40 moves to (200 - 20 - 40, 10) = (140, 10), sized 40
        // by 30.
        r = QRect(page.height() - r.y() - r.height(), r.x(), r.height(), r.width());
        // The next turn needs the height of the page already turned, here 100 in place of 200.
        page.transpose();
    }
    return r;
}

// The page itself is kept and can still be replaced while hidden, so showing it again takes a
// repaint and no reading.
void TzqDocumentViewer::SetPageHidden(bool Hidden)
{
    if (d->pageHidden == Hidden)
        return;
    d->pageHidden = Hidden;
    setEnabled(!Hidden);
    viewport()->update();
}

bool TzqDocumentViewer::PageHidden() const
{
    return d->pageHidden;
}

void TzqDocumentViewer::paintEvent(QPaintEvent *Event)
{
    if (!d->pageHidden) {
        TGdPNetViewer::paintEvent(Event);
        return;
    }
    // A scroll area draws its content on the viewport, so the painter is opened on that and not on
    // the widget.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
}

} // namespace zq
