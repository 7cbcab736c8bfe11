#include "platform/imagingkit/KitViewer.h"

#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace zq::imagingkit {

namespace {
// Zooming in and then out by this factor returns to the same zoom, unless a limit below was
// reached.
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 64;

// For each place of the page in the view: the share of the room to spare that lies left of the
// page and above it.
constexpr double kPlaceShares[9][2] = {{0, 0}, {0.5, 0},   {1, 0},   {0, 0.5}, {1, 0.5},
                                       {0, 1}, {0.5, 0.5}, {0.5, 1}, {1, 1}};

// Whether Place is one of the places of the page; any other is logged.
bool validPlace(int Place)
{
    // The accepted values 0 to 8 are exactly the rows of kPlaceShares. Both setters check here, so
    // the stored places can index the table directly.
    if (Place >= TGdPNetViewer::DocumentTopLeft && Place <= TGdPNetViewer::DocumentBottomRight)
        return true;
    qCWarning(lcImagingKit) << "no such place of the page in the viewer:" << Place;
    return false;
}
} // namespace

TGdPNetViewer::TGdPNetViewer(QWidget *Parent) : QAbstractScrollArea(Parent)
{
    // With tracking on, move events arrive with no button held too, so the document position and
    // OnMouseMove follow the pointer all the time.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// ---- Documents ----

int TGdPNetViewer::DisplayFromGdPictureImage(int ImageID)
{
    TGdPNetImaging kit;
    QImage image = kit.GetHBitmapFromGdPictureImageI(ImageID);
    // The status is read right after the image is fetched, before the resolution calls below use
    // the same kit object.
    if (kit.GetStat() != Status::Ok)
        return kit.GetStat();
    const double x = kit.GetHorizontalResolution(ImageID);
    const double y = kit.GetVerticalResolution(ImageID);
    display(std::move(image), x, y);
    return Status::Ok;
}

int TGdPNetViewer::DisplayFromString(const QByteArray &Data)
{
    QImage image = QImage::fromData(Data);
    if (image.isNull())
        return Status::UnknownImageFormat;
    // QImage stores dots per metre, and an inch is 0.0254 m: 11811 dots per metre gives about 300
    // dpi. Both values are read before the image is moved into display, as a moved-from image can
    // no longer supply them.
    const double x = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96;
    const double y = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : x;
    display(std::move(image), x, y);
    return Status::Ok;
}

void TGdPNetViewer::display(QImage Image, double XRes, double YRes)
{
    const bool keep = m_keepPosition && !m_image.isNull();
    // The scroll values are saved before fitToMode, which may shrink the ranges and so change
    // them. They are viewport pixels, so the same part of the page stays in view only if the new
    // page has a similar size and zoom.
    const QPoint at(horizontalScrollBar()->value(), verticalScrollBar()->value());
    m_image = std::move(Image);
    m_xres = XRes > 0 ? XRes : 96;
    m_yres = YRes > 0 ? YRes : m_xres;
    // A selection being drawn stops here, but the rectangle itself stays and is painted over the
    // new page.
    m_drawing = false;
    fitToMode();
    if (keep) {
        horizontalScrollBar()->setValue(at.x());
        verticalScrollBar()->setValue(at.y());
    } else {
        const double *share = kPlaceShares[m_docPosition];
        // The share is applied to the scroll range just set by fitToMode: with a maximum of 400, a
        // share of 0.5 scrolls to 200. If the page fits the view the maximum is 0 and the
        // alignment alone places it.
        horizontalScrollBar()->setValue(int(std::lround(share[0] * horizontalScrollBar()->maximum())));
        verticalScrollBar()->setValue(int(std::lround(share[1] * verticalScrollBar()->maximum())));
    }
    viewport()->update();
}

void TGdPNetViewer::SetDocumentPosition(int Place)
{
    if (!validPlace(Place))
        return;
    // Nothing is repainted, since this place is used only when display shows the next page without
    // keeping the position.
    m_docPosition = Place;
}

void TGdPNetViewer::SetDocumentAlignment(int Place)
{
    if (!validPlace(Place))
        return;
    m_docAlignment = Place;
    viewport()->update();
}

void TGdPNetViewer::CloseDocument()
{
    m_image = QImage();
    m_rect = QRectF();
    m_drawing = false;
    // With the image gone this sets both scroll ranges to 0. The zoom mode is kept, so the next
    // page is fitted by it again; in custom mode it starts at zoom 1.
    applyZoom(1);
    viewport()->update();
}

int TGdPNetViewer::Rotate(int Rotation)
{
    if (Rotation < 1 || Rotation > 3 || m_image.isNull())
        return Status::InvalidParameter;
    m_image = m_image.transformed(QTransform().rotate(90 * Rotation));
    // A quarter turn either way exchanges width and height, so the resolutions change places with
    // them; a half turn leaves them as they are.
    if (Rotation != 2)
        std::swap(m_xres, m_yres);
    fitToMode();
    viewport()->update();
    return Status::Ok;
}

void TGdPNetViewer::Redraw()
{
    viewport()->repaint();
}

void TGdPNetViewer::LockControl(bool Locked)
{
    viewport()->setUpdatesEnabled(!Locked);
    // Updates asked for while locked are dropped, so unlocking asks for one that shows all changes
    // made meanwhile.
    if (!Locked)
        viewport()->update();
}

// ---- Zoom ----

void TGdPNetViewer::SetZoomMode(int Mode)
{
    m_zoomMode = Mode;
    fitToMode();
}

// Works out the zoom again from the mode and the present view size. It runs whenever the mode, the
// image or the view changes.
void TGdPNetViewer::fitToMode()
{
    if (m_image.isNull())
        return;
    const QSize view = viewport()->size();
    switch (m_zoomMode) {
    case ZoomMode100:
        applyZoom(1);
        break;
    case ZoomModeFitToViewer:
        // The smaller ratio shows the whole page: a page of 2000 x 3000 in a view of 800 x 600
        // gets min(0.4, 0.2) = 0.2. Small pages are enlarged in the same way.
        applyZoom(std::min(double(view.width()) / m_image.width(), double(view.height()) / m_image.height()));
        break;
    case ZoomModeWidthViewer:
        applyZoom(double(view.width()) / m_image.width());
        break;
    default:
        // Custom and unknown modes keep the zoom, but applyZoom must still run because the scroll
        // ranges depend on the view and image sizes.
        applyZoom(m_zoom);
        break;
    }
}

void TGdPNetViewer::applyZoom(double Zoom)
{
    m_zoom = std::clamp(Zoom, kMinZoom, kMaxZoom);
    const QSize view = viewport()->size();
    // Rounding up keeps the last part of a pixel reachable: 1001 pixels at zoom 0.5 take 501, and
    // in a view 400 wide the scroll maximum is 101.
    const int width = m_image.isNull() ? 0 : int(std::ceil(m_image.width() * m_zoom));
    const int height = m_image.isNull() ? 0 : int(std::ceil(m_image.height() * m_zoom));
    horizontalScrollBar()->setRange(0, std::max(0, width - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, height - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    viewport()->update();
}

void TGdPNetViewer::ZoomIN()
{
    // Custom mode is set so that the next resize does not fit the page again and undo this zoom.
    m_zoomMode = ZoomModeCustom;
    applyZoom(m_zoom * kZoomStep);
}

void TGdPNetViewer::ZoomOUT()
{
    m_zoomMode = ZoomModeCustom;
    applyZoom(m_zoom / kZoomStep);
}

void TGdPNetViewer::ZoomArea(int Left, int Top, int Width, int Height)
{
    if (m_image.isNull() || Width <= 0 || Height <= 0)
        return;
    const QSize view = viewport()->size();
    m_zoomMode = ZoomModeCustom;
    // In a view of 800 x 600, an area of 400 x 200 gets min(2, 3) = 2. With Left at 100 its middle
    // lies at 300 * 2 = 600, so the scroll value is 600 - 400 = 200. The scroll values use m_zoom,
    // not the ratio, because applyZoom may have clamped it.
    applyZoom(std::min(double(view.width()) / Width, double(view.height()) / Height));
    horizontalScrollBar()->setValue(int(std::lround((Left + Width / 2.0) * m_zoom - view.width() / 2.0)));
    verticalScrollBar()->setValue(int(std::lround((Top + Height / 2.0) * m_zoom - view.height() / 2.0)));
}

QPointF TGdPNetViewer::origin() const
{
    const QSize view = viewport()->size();
    const double width = m_image.width() * m_zoom;
    const double height = m_image.height() * m_zoom;
    const double *share = kPlaceShares[m_docAlignment];
    // Each axis is decided alone. A page 600 wide in a view of 800 leaves 200 to spare, and
    // centred it starts at 100; a page wider than the view starts at minus the scroll value.
    return {width < view.width() ? (view.width() - width) * share[0] : -horizontalScrollBar()->value(),
            height < view.height() ? (view.height() - height) * share[1] : -verticalScrollBar()->value()};
}

QPointF TGdPNetViewer::toDocument(const QPointF &ViewportPoint) const
{
    return (ViewportPoint - origin()) / m_zoom;
}

void TGdPNetViewer::GetDisplayedArea(int &Left, int &Top, int &Width, int &Height) const
{
    Left = Top = Width = Height = 0;
    if (m_image.isNull())
        return;
    const QRectF view(toDocument(QPointF(0, 0)),
                      toDocument(QPointF(viewport()->width(), viewport()->height())));
    // The view can reach past a small page, so it is cut to the page: the result never covers the
    // background.
    const QRectF shown = view.intersected(QRectF(0, 0, m_image.width(), m_image.height()));
    Left = int(std::lround(shown.left()));
    Top = int(std::lround(shown.top()));
    Width = int(std::lround(shown.width()));
    Height = int(std::lround(shown.height()));
}

// ---- Scroll bars, wheel and background ----

bool TGdPNetViewer::ScrollBars() const
{
    return verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void TGdPNetViewer::SetScrollBars(bool Shown)
{
    const Qt::ScrollBarPolicy policy = Shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

void TGdPNetViewer::SetBackColor(const QColor &Color)
{
    m_backColor = Color;
    viewport()->update();
}

// ---- The selection rectangle ----

void TGdPNetViewer::GetRectCoordinatesOnDocument(int &Left, int &Top, int &Width, int &Height) const
{
    // A rectangle drawn up or to the left has a negative size until it is normalized: from (100,
    // 80) to (40, 20) gives left 40, top 20, width 60 and height 60.
    const QRect r = m_rect.normalized().toRect();
    Left = r.left();
    Top = r.top();
    Width = r.width();
    Height = r.height();
}

void TGdPNetViewer::SetRectCoordinatesOnDocument(int Left, int Top, int Width, int Height)
{
    m_rect = QRectF(Left, Top, Width, Height);
    viewport()->update();
}

void TGdPNetViewer::ClearRect()
{
    m_rect = QRectF();
    m_drawing = false;
    viewport()->update();
}

void TGdPNetViewer::SetRectBorderColor(const QColor &Color)
{
    m_rectColor = Color;
    viewport()->update();
}

void TGdPNetViewer::SetRectBorderSize(int Size)
{
    // A pen of width 0 would still draw a thin line in Qt, so sizes below 1 count as 1.
    m_rectBorder = std::max(Size, 1);
    viewport()->update();
}

// ---- Painting and events ----

void TGdPNetViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(),
                     m_backColor.isValid() ? m_backColor : palette().color(QPalette::Dark));
    if (m_image.isNull())
        return;
    const QPointF at = origin();
    // Smoothing is used only when the page is shrunk; enlarged pages keep sharp pixel edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1);
    painter.drawImage(QRectF(at, QSizeF(m_image.width() * m_zoom, m_image.height() * m_zoom)), m_image);
    // A rectangle with no width and no height is null, so a click without a drag leaves no visible
    // selection.
    if (!m_rect.isNull()) {
        const QRectF r = m_rect.normalized();
        painter.setPen(QPen(m_rectColor, m_rectBorder));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is scaled here rather than through the painter, so the border keeps its
        // width in viewport pixels at every zoom.
        painter.drawRect(QRectF(at + r.topLeft() * m_zoom, r.size() * m_zoom));
    }
}

void TGdPNetViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // In the fitted modes the page grows or shrinks with the view; in custom mode only the scroll
    // ranges change.
    fitToMode();
}

void TGdPNetViewer::mousePressEvent(QMouseEvent *event)
{
    m_mouse = toDocument(event->position());
    if (event->button() == Qt::LeftButton && !m_image.isNull()) {
        if (m_mouseMode == MouseModeAreaSelection) {
            m_drawing = true;
            m_anchor = m_mouse;
            m_rect = QRectF(m_anchor, m_anchor);
        } else {
            // The start of a pan is kept in viewport pixels, because panning moves the page and
            // with it the document position under the mouse.
            m_panFrom = event->position().toPoint();
        }
    }
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers());
}

void TGdPNetViewer::mouseMoveEvent(QMouseEvent *event)
{
    m_mouse = toDocument(event->position());
    if (event->buttons() & Qt::LeftButton) {
        if (m_drawing) {
            m_rect = QRectF(m_anchor, m_mouse);
            viewport()->update();
        } else if (m_mouseMode == MouseModePan) {
            const QPoint delta = event->position().toPoint() - m_panFrom;
            // The start moves along, so each event scrolls only by the step since the last one.
            // The delta is subtracted because dragging right must reveal what lies to the left.
            m_panFrom = event->position().toPoint();
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
            verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        }
    }
    if (OnMouseMove)
        OnMouseMove();
}

void TGdPNetViewer::mouseReleaseEvent(QMouseEvent *event)
{
    m_mouse = toDocument(event->position());
    if (event->button() == Qt::LeftButton && m_drawing) {
        m_rect = QRectF(m_anchor, m_mouse);
        // The rectangle is complete and drawing is off before OnMouseUp runs, so the hook can read
        // the final selection.
        m_drawing = false;
        viewport()->update();
    }
    if (OnMouseUp)
        OnMouseUp(event->button(), event->modifiers());
}

void TGdPNetViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click here and not to mousePressEvent, so it starts
    // no new selection rectangle.
    m_mouse = toDocument(event->position());
    if (OnDoubleClick)
        OnDoubleClick(event->button());
}

void TGdPNetViewer::wheelEvent(QWheelEvent *event)
{
    // A hook takes the wheel over completely, even when the wheel is disabled for the viewer
    // itself.
    if (OnMouseWheel) {
        OnMouseWheel(event->angleDelta().y());
        return;
    }
    if (!m_wheelEnabled) {
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    if (m_wheelMode != MouseWheelModeZoom && !(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // The point of the page under the mouse stays under it, or the one in the middle of the view.
    const QPointF at =
        m_zoomAtMouse ? event->position() : QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
    // The page point is taken at the old zoom and scrolled back under the same place at the new
    // one. At zoom 2, scroll value 100 and mouse x 50 the point is 75; at zoom 2.5 the value
    // becomes 75 * 2.5 - 50 = 137.5, rounded to 138. On an axis where the page fits, the range is
    // 0 and the alignment places it.
    const QPointF page = toDocument(at);
    if (delta > 0)
        ZoomIN();
    else if (delta < 0)
        ZoomOUT();
    horizontalScrollBar()->setValue(int(std::lround(page.x() * m_zoom - at.x())));
    verticalScrollBar()->setValue(int(std::lround(page.y() * m_zoom - at.y())));
    event->accept();
}

void TGdPNetViewer::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menuEnabled || m_image.isNull()) {
        event->ignore();
        return;
    }
    // popup returns at once, so the menu must outlive this call: it lives on the heap and deletes
    // itself when closed.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Zoom in"), this, [this] { ZoomIN(); });
    menu->addAction(QStringLiteral("Zoom out"), this, [this] { ZoomOUT(); });
    menu->addAction(QStringLiteral("Whole page"), this, [this] { SetZoomMode(ZoomModeFitToViewer); });
    menu->addAction(QStringLiteral("Page width"), this, [this] { SetZoomMode(ZoomModeWidthViewer); });
    menu->addAction(QStringLiteral("Actual size"), this, [this] { SetZoomMode(ZoomMode100); });
    menu->popup(event->globalPos());
    event->accept();
}

void TGdPNetViewer::keyPressEvent(QKeyEvent *event)
{
    // With a hook set, the base class does not see the key, so its scrolling by arrow and page
    // keys stops.
    if (OnKeyDown)
        OnKeyDown(event->key(), event->modifiers());
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void TGdPNetViewer::keyReleaseEvent(QKeyEvent *event)
{
    if (OnKeyUp)
        OnKeyUp(event->key(), event->modifiers());
    else
        QAbstractScrollArea::keyReleaseEvent(event);
}

// ---- Thumbnails ----

TGdPNetThumbnailEx::TGdPNetThumbnailEx(QWidget *Parent) : QListWidget(Parent)
{
    setViewMode(QListView::IconMode);
    // Static items cannot be dragged about by the user, and Adjust below lays them out again when
    // the list is resized.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TGdPNetThumbnailEx::SetItemsSize(int Width, int Height)
{
    setIconSize(QSize(Width, Height));
}

bool TGdPNetThumbnailEx::InsertItemFromFile(int Index, const QString &FilePath)
{
    const QImage image(FilePath);
    if (image.isNull())
        return false;
    // Until a usable size is set, thumbnails fit into 128 x 128. The ratio is kept, so 2000 x 1000
    // becomes 128 x 64. Scaling happens once, here: a later SetItemsSize does not read the file
    // again, so set the size before inserting.
    const QSize size = iconSize().isValid() && !iconSize().isEmpty() ? iconSize() : QSize(128, 128);
    auto *item = new QListWidgetItem(
        QIcon(QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation))),
        QString());
    // A negative index or one past the end appends. The list owns the item from here on.
    insertItem(Index < 0 || Index > count() ? count() : Index, item);
    return true;
}

void TGdPNetThumbnailEx::SetItemText(int Index, const QString &Text)
{
    if (QListWidgetItem *i = item(Index))
        i->setText(Text);
}

void TGdPNetThumbnailEx::RemoveItem(int Index)
{
    // takeItem hands ownership back, so the item must be deleted here; for an index out of range
    // it returns null and the delete does nothing.
    delete takeItem(Index);
}

void TGdPNetThumbnailEx::EnsureVisibleItem(int Index)
{
    if (QListWidgetItem *i = item(Index))
        scrollToItem(i);
}

} // namespace zq::imagingkit
