// The page viewer's side of the window: the page display when a page arrives, zones painted onto
// the page, zone zoom, the zone hint and the viewer's mouse, the held-Ctrl zone display and the
// commands of the View page.

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "client/zqMessageHook.h"
#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "main/zqZoneHint.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "ui/QuvHintX.h"
#include "ui/WorkFrameUnit.h"

#include <QtCore/QTime>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>

#include <cmath>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// The fill of a recognised zone, and of a field zone by its confidence against the warning quote.
const QColor kRecognisedZone(0, 30, 255, 30);

// With a warning quote of 80, a confidence below 60 is red, from 60 to below 80 yellow, and from
// 80 on green. With a quote of 0 every confidence from 0 up is green.
QColor fieldZoneColour(double Confidence, qint32 QuoteWarn)
{
    if (Confidence < 0.75 * QuoteWarn)
        return QColor(255, 0, 0, 50);
    if (Confidence < QuoteWarn)
        return QColor(255, 255, 0, 50);
    return QColor(0, 255, 0, 50);
}

TExtraViewForm *extraViewOf(const QObject *Window)
{
    // Looked up by type among the window's children at each call; null while there is no extra
    // view, so the callers test the result.
    return Window->findChild<TExtraViewForm *>();
}

// The size after this one: Small, Medium, Large, UltraSmall, ExtraSmall and Small again.
TzqThumbSize nextThumbSize(TzqThumbSize Size)
{
    switch (Size) {
    case TzqThumbSize::zqTS_Small:
        return TzqThumbSize::zqTS_Medium;
    case TzqThumbSize::zqTS_Medium:
        return TzqThumbSize::zqTS_Large;
    case TzqThumbSize::zqTS_Large:
        return TzqThumbSize::zqTS_UltraSmall;
    case TzqThumbSize::zqTS_UltraSmall:
        return TzqThumbSize::zqTS_ExtraSmall;
    // ExtraSmall comes here, and so would a value outside the enumeration: both start again at
    // Small.
    default:
        return TzqThumbSize::zqTS_Small;
    }
}

// The extra view without a border, and above other windows, as the options say.
void styleExtraView(TExtraViewForm *Extra, const TzqOptions &Options)
{
    const Qt::WindowFlags wanted =
        (Options.BorderlessExtraView ? Qt::FramelessWindowHint : Qt::WindowFlags()) |
        (Options.StayOnTopExtraView ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
    const Qt::WindowFlags style = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // Compares just the two flags handled here. When they already fit, the window is left alone,
    // as setting flags would hide it and show it again.
    if ((Extra->windowFlags() & style) == wanted)
        return;
    // Read before the flags are set, since setting them hides the window.
    const bool visible = Extra->isVisible();
    // The two flags are replaced and all other window flags are kept.
    Extra->setWindowFlags((Extra->windowFlags() & ~style) | wanted);
    if (visible)
        Extra->show(); // a change of flags hides the window
}

} // namespace

// ---- Building ----

void TMainForm::buildViewer()
{
    d->viewer = new TzqDocumentViewer(d->imagePanel);
    d->viewer->setObjectName(QStringLiteral("GdViewer"));
    // A click gives it the keys; Tab passes it by, as it shows no focus.
    d->viewer->setFocusPolicy(Qt::ClickFocus);
    d->workFrame->SetViewer(d->viewer);
    d->viewer->hide();
    // Whole page in the middle, moving the page with the mouse, no menu of the viewer's own, a green
    // selection rectangle. A new page shows from its top left corner (the next page of a document
    // begins where it is read), unless "Zoom lock" keeps the part in view.
    d->viewer->SetDocumentAlignment(imagingkit::TGdPNetViewer::DocumentCentred);
    d->viewer->SetZoomMode(imagingkit::TGdPNetViewer::ZoomModeFitToViewer);
    d->viewer->SetMouseMode(imagingkit::TGdPNetViewer::MouseModePan);
    d->viewer->SetEnableMenu(false);
    d->viewer->SetRectBorderColor(QColor(0, 255, 0, 255));
    d->viewer->SetRectBorderSize(2);
    // Called at the end of a load, failed or not. A failed one shows its message and leaves the
    // page display out; the page text and the buttons are brought up to date in both cases.
    d->viewer->Loaded = [this](const TzqPageImage &Page) {
        if (!Page.Error.isEmpty())
            (void)d->core->zqShowMessage(QStringLiteral("Document viewing exception!"), Page.Error, mtError,
                                         TzqMsgDlgButtons{mbOK});
        else
            displayPage();
        showPageText();
        SetButtonStates();
    };
    d->viewer->OnMouseDown = [this](Qt::MouseButton B, Qt::KeyboardModifiers) {
        WorkFrameGdViewerViewerMouseDown(B);
    };
    d->viewer->OnDoubleClick = [this](Qt::MouseButton B) { WorkFrameGdViewerViewerDoubleClick(B); };
    d->viewer->OnMouseMove = [this] { WorkFrameGdViewerViewerMouseMove(); };
    d->viewer->OnMouseUp = [this](Qt::MouseButton B, Qt::KeyboardModifiers M) {
        WorkFrameGdViewerViewerMouseUp(B, M);
    };
    d->controls.insert(QStringLiteral("GdViewer"), d->viewer);
    // A child of the image panel, so its place is reckoned in the panel's coordinates when the
    // mouse moves.
    auto *hint = zones::MakeZoneHint(d->imagePanel, zones::HintStyle::MainWindow);
    hint->setObjectName(QStringLiteral("SCOHint"));
    d->scoHint = hint;
}

QWidget *TMainForm::ZoneHint() const
{
    return d->scoHint;
}

bool TMainForm::down(TzqCommand Button) const
{
    // A command without an action counts as not pressed.
    const QAction *a = Action(Button);
    return a && a->isChecked();
}

bool TMainForm::extraViewActive() const
{
    // The pressed button alone is not enough: without the form the main viewer stays the active
    // one.
    return down(TzqCommand::ExtraViewButton) && extraViewOf(this);
}

// The viewer that the operator sees, on which zooming to a zone, the selection rectangle and the
// mouse mode work. The main viewer loads the page and paints its zones in either case; the extra
// view is handed the finished picture.
imagingkit::TGdPNetViewer *TMainForm::activeViewer() const
{
    if (extraViewActive())
        return extraViewOf(this)->GdViewer;
    return d->viewer;
}

void TMainForm::ClearViewer()
{
    // Null until buildViewer has run.
    if (d->viewer)
        d->viewer->CloseDocument();
    // The extra view is emptied whether or not it is the active one, so no old page stays in it;
    // its background panel covers the empty viewer.
    if (TExtraViewForm *extra = extraViewOf(this)) {
        extra->GdViewer->CloseDocument();
        extra->setWindowTitle(QString());
        extra->DocBackgroundPanel->show();
    }
}

// ---- Pages and zones ----

qint32 TMainForm::ViewerGetPageCount() const
{
    // 1 also stands for no viewer and no document, so a result above 1 means a file with several
    // pages of its own.
    return d->viewer && d->viewer->PageCount() > 1 ? d->viewer->PageCount() : 1;
}

qint32 TMainForm::ViewerGetCurrentPage() const
{
    // Counts from 1. The lower bound covers a requested page of 0, the value before a page has
    // been asked for.
    return ViewerGetPageCount() > 1 ? qMax(1, d->requestedPage) : 1;
}

qint32 TMainForm::ViewerGetSCOPage() const
{
    // Counts from 0. On page 3 of a file with several pages this is 2; for a single-page file that
    // is page 4 of its binding it is 3, taken from PageId.
    return ViewerGetPageCount() > 1 ? ViewerGetCurrentPage() - 1 : d->core->ActiveApplication.View.PageId - 1;
}

// Brings the loaded page on view: takes over its picture, paints the zones, hands it to the extra
// view if that is active, then zooms and runs the scripts. What to zoom to was left in d->display
// when the page was asked for.
void TMainForm::displayPage()
{
    TzqDovraTools &core = *d->core;
    TzqView &view = core.ActiveApplication.View;
    // A copy, so that the whole display follows one request even if another one changes d->display
    // meanwhile.
    const Private::PageDisplay shown = d->display;
    // Both marks belong to the page before. LoadAndDrawZones skips what is marked as done, so they
    // have to be cleared before it runs.
    view.SCODisplayed = false;
    view.ZonesDisplayed = false;
    // Set before the zones are painted, because LoadAndDrawZones does nothing while the image id
    // is 0.
    view.DocImgId = d->viewer->PageImageId();
    // The zone hint draws from the viewer's own picture, not from a copy read out of the table.
    view.Bitmap = d->viewer->ShownPicture();
    LoadAndDrawZones(shown.PageNum, shown.PageInFile);
    qCDebug(lcMain).noquote() << "page shown:" << view.BlobId.toString() << view.PageId << "of"
                              << view.PageCount;
    imagingkit::TGdPNetViewer *viewer = activeViewer();
    // The page is on view in one window only.
    d->viewer->SetPageHidden(viewer != d->viewer);
    // Comes after the painting, so the extra view gets the picture with its zones.
    if (TExtraViewForm *extra = extraViewOf(this); extra && viewer == extra->GdViewer) {
        (void)extra->GdViewer->DisplayFromGdPictureImage(view.DocImgId);
        extra->DocBackgroundPanel->hide();
        // Shown beside the main window, which keeps the focus.
        styleExtraView(extra, core.ActiveApplication.Options);
        extra->setAttribute(Qt::WA_ShowWithoutActivating);
        extra->show();
    }
    // A zone asked for goes before the saved zoom. A width of 0 means that no zone was given.
    if (shown.Zone.Width > 0) {
        applyZoneZoom(shown.Zone, shown.Exact, shown.Select);
    } else if (shown.First && view.ZoomLock && view.ZoomArea.Right - view.ZoomArea.Left > 0) {
        // The first page after opening returns to the saved zoom.
        viewer->ZoomArea(view.ZoomArea.Left, view.ZoomArea.Top, view.ZoomArea.Right - view.ZoomArea.Left,
                         view.ZoomArea.Bottom - view.ZoomArea.Top);
    }
    // Last, so the scripts find the page, its zones and the zoom in place.
    core.ExecuteFieldScripts(QStringLiteral("EventOnChangeBlob"));
}

void TMainForm::applyZoneZoom(const TRelRect &Zone, bool Exact, bool Select)
{
    imagingkit::TGdPNetViewer *viewer = activeViewer();
    // Twips are 1/1440 inch: at 300 dots per inch a width of 720 twips becomes 150 pixels.
    QRect zone = zones::TwipsToPixels(Zone, viewer->HorizontalResolution(), viewer->VerticalResolution());
    if (!Exact)
        zone = zones::GrownZone(zone);
    // Zooming depends on the button; the selection rectangle below is drawn without it, when the
    // caller asked for one.
    if (down(TzqCommand::ZoomToZonesButton))
        ZoomToZone(zone);
    if (Select)
        viewer->SetRectCoordinatesOnDocument(zone.left(), zone.top(), zone.width(), zone.height());
}

// Paints the recognised zones and the header fields' zones onto the page and renews the picture
// held by the view. The two kinds count pages differently: PageInFile picks the recognised zones
// and PageNum the field zones, both from 0. Each kind is done once per page, until displayPage
// clears its mark.
void TMainForm::LoadAndDrawZones(qint32 PageNum, qint32 PageInFile)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    TzqView &view = app.View;
    dovra::TzqBlob blob;
    // No zones during a batch run, without a page image or for a page that the core does not know.
    if (core.BatchOperationActive || view.DocImgId == 0 || !core.GetBlobInfoStructure(view.BlobId, blob))
        return;
    const bool show = down(TzqCommand::ShowZonesButton);
    QList<TzqDocumentViewer::Zone> painted;
    if (app.SCOEngine.Available && !view.SCODisplayed) {
        // The recognised zones go to the view even when zones are not shown, as the hint and the
        // click on a zone read them there. SCODisplayed therefore means loaded, not necessarily
        // painted.
        view.SCOZones = blob.SCOZones;
        if (!view.SCOZones.isEmpty()) {
            view.SCODisplayed = true;
            if (show)
                for (const TzqSCOZone &z : std::as_const(view.SCOZones))
                    if (z.Page == PageInFile)
                        painted.append({zones::RectOf(z.Rect), kRecognisedZone, 0});
        }
    }
    // Marked when painting is switched on and there are header fields; with the button up the mark
    // stays clear, and the field zones can still be painted later.
    if (show && !view.ZonesDisplayed && !app.HeaderFields.isEmpty()) {
        view.ZonesDisplayed = true;
        imagingkit::TGdPNetImaging kit;
        const double xres = kit.GetHorizontalResolution(view.DocImgId);
        const double yres = kit.GetVerticalResolution(view.DocImgId);
        for (qsizetype i = 0; i < app.HeaderFields.size(); ++i) {
            const TzqHeaderIndexField &f = app.HeaderFields.at(i);
            // Skips fields without a zone and those whose zone lies on another page.
            if (f.Zone.Width <= 0 || f.ZonePage != PageNum)
                continue;
            // The scheme may be shorter than the list of fields; a field beyond its end gets a
            // quote of 0.
            const qint32 quote = i < app.HeaderFieldScheme.size() ? app.HeaderFieldScheme.at(i).QuoteWarn : 0;
            painted.append({zones::FieldOverlay(zones::TwipsToPixels(f.Zone, xres, yres)),
                            fieldZoneColour(f.Confidence, quote), 15});
        }
    }
    if (painted.isEmpty())
        return;
    d->viewer->PaintZones(painted);
    // Painting can give the page a new image, so the id and the picture are read again; the zoom
    // and the hint would otherwise work with the old ones.
    view.DocImgId = d->viewer->PageImageId();
    view.Bitmap = d->viewer->ShownPicture();
    // The extra view has a display of its own and has to be given the newly painted picture.
    if (TExtraViewForm *extra = extraViewOf(this); extra && activeViewer() == extra->GdViewer)
        (void)extra->GdViewer->DisplayFromGdPictureImage(view.DocImgId);
}

void TMainForm::ZoomToZone(const QRect &Zone)
{
    const TzqView &view = d->core->ActiveApplication.View;
    imagingkit::TGdPNetViewer *viewer = activeViewer();
    // Without a document or an image there is no width to work out the area from.
    if (!viewer->HasDocument() || view.DocImgId == 0)
        return;
    imagingkit::TGdPNetImaging kit;
    const QRect target =
        zones::ZoneZoomArea(Zone, kit.GetWidth(view.DocImgId), viewer->HorizontalResolution(),
                            d->core->ActiveApplication.Options.ZoneZoomFactor);
    int left = 0, top = 0, width = 0, height = 0;
    viewer->GetRectCoordinatesOnDocument(left, top, width, height);
    // Nothing to do when the rectangle on the document already is the target area.
    if (target == QRect(left, top, width, height))
        return;
    viewer->ZoomArea(target.left(), target.top(), target.width(), target.height());
    viewer->Redraw();
}

void TMainForm::ShowZoneCallBack(qint32 Page, const TRelRect &Zone, bool ExactSize)
{
    TzqDovraTools &core = *d->core;
    const TzqView &view = core.ActiveApplication.View;
    if (!down(TzqCommand::ShowZonesButton))
        return;
    // Cleared before the size is tested, so a field without a zone also removes the rectangle of
    // the field before it.
    activeViewer()->ClearRect();
    if (Zone.Width <= 0 || Zone.Height <= 0)
        return;
    // In a single-page file Page means a page of the binding, which has to be looked up; otherwise
    // it is a page of the shown file.
    if (ViewerGetPageCount() <= 1) {
        // The page-th page of the open binding, in the core's order of pages.
        QList<TIdType> pages;
        {
            // Held while the ids are gathered and released before ViewBlob is called.
            ReadLock lock(core.BlobLock);
            for (const dovra::TzqBlob &b : std::as_const(core.Blobs))
                if (b.Active && b.Tacked && b.TackId == view.TackId)
                    pages.append(b.Id);
        }
        // A stored zone may name a page that the binding does not have now; the view then stays as
        // it is.
        if (Page < 0 || Page >= pages.size())
            return;
        // The binding's page count stands, so that the status text keeps counting its pages.
        ViewBlob(pages.at(Page), Page + 1, Page + 1, qint32(pages.size()), false, Zone, ExactSize);
    } else {
        // Zone pages count from 0 and this argument from 1: a zone on page 2 asks for page 3 of
        // the shown file.
        ViewBlob(TIdType(), -1, Page + 1, -1, false, Zone, ExactSize);
    }
    // While the page is loading, displayPage does the zooming later with the zone kept in
    // d->display. Done now, it would work on the page before.
    if (d->viewer->Loading()) {
        d->display.Select = true; // done when the page arrives
        return;
    }
    applyZoneZoom(Zone, ExactSize, true);
}

// ---- The held Ctrl key ----

void TMainForm::ShowHeldZones()
{
    TzqDovraTools &core = *d->core;
    TzqView &view = core.ActiveApplication.View;
    imagingkit::TGdPNetViewer *viewer = activeViewer();
    // When both kinds of zones are marked as done there is nothing left to paint, and just the
    // mouse mode changes.
    if (!(view.SCODisplayed && view.ZonesDisplayed) && down(TzqCommand::ShowZonesButton)) {
        dovra::TzqBlob blob;
        if (core.GetBlobInfoStructure(view.BlobId, blob) && IsViewableFile(view.FileName) &&
            !blob.SCOZones.isEmpty()) {
            int left = 0, top = 0, width = 0, height = 0;
            // The part on view is kept and set again after painting, so that pressing the key does
            // not move the page.
            viewer->GetDisplayedArea(left, top, width, height);
            // Locked until the old area is back, so that the steps between are not drawn; the
            // redraw comes after the release.
            viewer->LockControl(true);
            LoadAndDrawZones(ViewerGetCurrentPage() - 1, ViewerGetCurrentPage() - 1);
            viewer->ZoomArea(left, top, width, height);
            viewer->LockControl(false);
            viewer->Redraw();
        }
    }
    // The mouse-move handler shows the zone hint in this mode and hides it in any other.
    viewer->SetMouseMode(imagingkit::TGdPNetViewer::MouseModeAreaSelection);
    viewer->setCursor(Qt::CrossCursor);
    viewer->ClearRect();
}

void TMainForm::HideHeldZones()
{
    // The painted zones stay on the page; what goes back is the mouse mode, the cursor and the
    // hint of the viewer in use.
    imagingkit::TGdPNetViewer *viewer = activeViewer();
    viewer->SetMouseMode(imagingkit::TGdPNetViewer::MouseModePan);
    viewer->unsetCursor();
    if (TExtraViewForm *extra = extraViewOf(this); extra && viewer == extra->GdViewer)
        extra->SCOHint->hide();
    else if (d->scoHint)
        d->scoHint->hide();
}

// ---- The main viewer's mouse ----

void TMainForm::WorkFrameGdViewerViewerMouseDown(Qt::MouseButton Button)
{
    d->lastMouseButton = Button;
}

void TMainForm::WorkFrameGdViewerViewerDoubleClick(Qt::MouseButton Button)
{
    if (Button == Qt::LeftButton) {
        // Three inches around the mouse.
        const int a = int(std::lround(1.5 * d->viewer->HorizontalResolution()));
        // At 200 dots per inch half the side is 300 pixels, which makes an area of 600 x 600 with
        // the mouse in its middle.
        d->viewer->ZoomArea(int(d->viewer->GetMouseLeftInDocument()) - a,
                            int(d->viewer->GetMouseTopInDocument()) - a, 2 * a, 2 * a);
    } else {
        d->viewer->SetZoomMode(imagingkit::TGdPNetViewer::ZoomModeFitToViewer);
    }
}

void TMainForm::WorkFrameGdViewerViewerMouseMove()
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    TzqView &view = app.View;
    auto *hint = static_cast<TQuvHintX *>(d->scoHint.data());
    if (!hint)
        return;
    // The hint needs recognised zones or training mode, the area selection that goes with the held
    // Ctrl key, and no batch run.
    if ((view.SCOZones.isEmpty() && !app.TrainingMode) ||
        d->viewer->MouseMode() != imagingkit::TGdPNetViewer::MouseModeAreaSelection ||
        core.BatchOperationActive) {
        hint->hide();
        // -1 in both marks tells the mouse-up handler that there is no zone to take over.
        view.ZoneId = -1;
        view.ZoneCount = -1;
        return;
    }
    const qint32 page = ViewerGetSCOPage();
    int left = 0, top = 0, width = 0, height = 0;
    d->viewer->GetRectCoordinatesOnDocument(left, top, width, height);
    // A rectangle no larger than one pixel counts as a point, and the zone under the mouse is
    // looked for instead.
    if (d->viewer->IsRectDrawing() && (width > 1 || height > 1)) {
        const QRect area(left, top, width, height);
        QString text;
        const qint32 count = zones::ZonesInside(view.SCOZones, area, page, text);
        view.ZoneId = -1;
        // ZoneCount holds the number of zones less one: three zones give 2, one gives 0 and none
        // -1. From 0 up there is thus something to take over.
        if (count - 1 != view.ZoneCount) {
            view.ZoneCount = count - 1;
            hint->Image = zones::HintPicture(view, area);
            hint->SetHintRows({text});
        }
    } else {
        const QPoint at(int(d->viewer->GetMouseLeftInDocument()), int(d->viewer->GetMouseTopInDocument()));
        const qint32 zone = zones::ZoneAt(view.SCOZones, at, page);
        if (zone >= 0) {
            // Mouse moves come in quick succession, so the picture is made anew just when the
            // mouse has reached another zone.
            if (zone != view.ZoneId) {
                hint->Image = zones::HintPicture(view, zones::RectOf(view.SCOZones.at(zone).Rect));
                hint->SetHintRows({view.SCOZones.at(zone).Text});
            }
            view.ZoneId = zone;
            // One zone, by the same count less one.
            view.ZoneCount = 0;
        } else {
            hint->SetHintRows({QStringLiteral("Select a zone...")});
            hint->Image = QPixmap();
            view.ZoneId = -1;
            view.ZoneCount = -1;
        }
    }
    hint->HintCaption = zones::HintCaption(app, core.IndexMask.Table.CurrentField());
    // The mouse position is turned into the panel's coordinates, as the hint is a child of the
    // panel.
    hint->Calculate(d->imagePanel->mapFromGlobal(QCursor::pos()));
    hint->show();
    // Brought in front of the other children of the panel, such as the viewer.
    hint->raise();
}

void TMainForm::WorkFrameGdViewerViewerMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers)
{
    // The click itself is counted by the message hook, which sees every button release.
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    TzqView &view = app.View;
    auto *hint = static_cast<TQuvHintX *>(d->scoHint.data());
    const bool ctrl = Modifiers.testFlag(Qt::ControlModifier);
    const bool header = view.ActiveWorkSpace == TzqWorkSpace::zqWS_Header;
    const double xres = d->viewer->HorizontalResolution();
    const double yres = d->viewer->VerticalResolution();
    // The drawn rectangle, or the recognised zone under the mouse.
    const auto zoneOf = [&] {
        // The index dates from the last mouse move and the zones may have been replaced since, so
        // its range is tested again.
        if (view.ZoneId >= 0 && view.ZoneId < view.SCOZones.size())
            return zones::RectOf(view.SCOZones.at(view.ZoneId).Rect);
        int left = 0, top = 0, width = 0, height = 0;
        d->viewer->GetRectCoordinatesOnDocument(left, top, width, height);
        return QRect(left, top, width, height);
    };
    // Ctrl and a left click take the hint's text into the focused field. Without a hint, a focused
    // field or a zone found by the last mouse move nothing is taken over.
    if (Button == Qt::LeftButton && ctrl && hint && view.FieldFocus >= 0 &&
        (view.ZoneId >= 0 || view.ZoneCount >= 0)) {
        // The text comes from the hint, so the field gets what the operator saw there.
        QString value = hint->HintRows().join(QString()).trimmed();
        const qint32 field = view.FieldFocus;
        TzqIndexMaskTable &table = core.IndexMask.Table;
        const QPoint at = table.CurrentCell();
        const qint32 column = table.CurrentField(); // the record's field, not the grid column
        if (Modifiers.testFlag(Qt::ShiftModifier))
            value = zones::AppendedToFocusedValue(core, value);
        // Stored in twips, the zone holds good at any resolution of the page; LoadAndDrawZones
        // turns it back into pixels.
        const TRelRect twips = zones::PixelsToTwips(zoneOf(), xres, yres);
        QString error;
        // Both lists are tested because the scheme and the fields can differ in length. A
        // read-only field is left as it is.
        if (header && field < app.HeaderFieldScheme.size() && field < app.HeaderFields.size() &&
            !app.HeaderFieldScheme.at(field).ReadOnly) {
            core.IndexMask.SetHeaderFieldValue(field, value);
            TzqHeaderIndexField &f = app.HeaderFields[field];
            // The page and the zone are recorded after the value and before the script, which so
            // finds all three in place.
            f.ZonePage = ViewerGetSCOPage();
            f.Zone = twips;
            TzqSchemeField &scheme = app.HeaderFieldScheme[field];
            // A failing script showed its own message.
            (void)core.ExecuteEventScript(f.Scripter.get(), QByteArrayLiteral("EventOnSCO"), {}, error,
                                          scheme.ScriptResources, scheme.TechnicalName, true, true);
            (void)core.IndexMask.SetFieldFocus(field);
        } else if (!header && column >= 0 && column < app.TableFields.Fields.size() &&
                   !app.TableFields.Fields.at(column).Properties.ReadOnly &&
                   core.IndexMask.SetTableFieldValue(at.x(), at.y(), value)) {
            // Reached when the table took the value; a refused value leaves the cell's zone alone
            // and runs no script.
            if (TzqTableIndexField *cell = table.Cell(at.x(), at.y())) {
                cell->ZonePage = ViewerGetSCOPage();
                cell->Zone = twips;
            }
            TzqTableField &f = app.TableFields.Fields[column];
            (void)core.ExecuteEventScript(f.Scripter.get(), QByteArrayLiteral("EventOnSCO"), {}, error,
                                          f.Properties.ScriptResources, f.Properties.TechnicalName, true,
                                          true);
            // The click gave the viewer the keyboard focus; typing goes on in the table.
            if (d->tableGrid)
                d->tableGrid->setFocus();
        }
    }
    // Training does not need Ctrl. The focus is read from the view again, not from the copy above,
    // because the script may have moved it.
    if (Button == Qt::LeftButton && header && view.FieldFocus >= 0 &&
        view.FieldFocus < app.HeaderFieldScheme.size() && view.FieldFocus < app.HeaderFields.size() &&
        app.HeaderFieldScheme.at(view.FieldFocus).Trainable &&
        (app.TrainingMode || (core.YonxClient && core.YonxClient->ServerInfo.AutoTraining))) {
        const QRect zone = zoneOf();
        TzqTrainingField &t = app.HeaderFields[view.FieldFocus].Training;
        // A rectangle up to 5 pixels wide, such as a plain click leaves, marks the field as not
        // trained. Update is set in both cases.
        t.Trained = zone.width() > 5;
        t.Update = true;
        t.User = core.UserName;
        t.Date = Now();
        t.Page = ViewerGetCurrentPage() - 1;
        t.TwipsZone = zones::PixelsToTwips(zone, xres, yres);
        core.IndexMask.SetIndexMaskStatusIndicators();
    }
    if (Button == Qt::RightButton && ctrl)
        zones::JumpToNextField(core, hint);
}

// ---- Commands of the View page ----

void TMainForm::SetZoomMode()
{
    // Both viewers get the mode, so switching to the extra view keeps it.
    const int mode = down(TzqCommand::FitToWidthButton) ? imagingkit::TGdPNetViewer::ZoomModeWidthViewer
                                                        : imagingkit::TGdPNetViewer::ZoomModeFitToViewer;
    d->viewer->SetZoomMode(mode);
    if (TExtraViewForm *extra = extraViewOf(this))
        extra->GdViewer->SetZoomMode(mode);
}

void TMainForm::ShowThumbSize()
{
    // A page outline as high as the size's rank: the larger the rows, the taller the picture.
    const qint32 rank[] = {2, 3, 4, 1, 0}; // by the size's ordinal
    // The rank 0 gives a height of 8 and the rank 4 one of 24, the full height of the picture.
    const qint32 h = 8 + 4 * rank[qint32(d->core->ThumbOptions.Size)];
    // Drawn at the screen's scale, so it stays sharp beside the theme's pictures.
    const qreal scale = devicePixelRatioF();
    // At a scale of 1.5 the picture has 36 x 36 pixels, while the drawing below goes on in units
    // of 24 x 24.
    QPixmap picture(QSize(24, 24) * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    // Centred on 12, 12 and three quarters as wide as high: a height of 24 starts at 3, 0 and is
    // 18 wide. The outline adds one to the height, hence h - 1.
    p.drawRect(QRect(12 - h * 3 / 8, 12 - h / 2, h * 3 / 4, h - 1));
    // The painter has to let go of the picture before the icon takes it.
    p.end();
    if (QAction *size = Action(TzqCommand::ThumbSizeButton))
        size->setIcon(QIcon(picture));
}

void TMainForm::ThumbSizeButtonClick()
{
    TzqDovraTools &core = *d->core;
    // The core is given the height of the next size; ShowThumbSize reads the size back from it and
    // so has to come after.
    core.SetThumbOptions(TzqDovraTools::GetThumbHeight(nextThumbSize(core.ThumbOptions.Size)));
    ShowThumbSize();
    for (TzqWorkList *list : {d->stackList, d->reserveList, d->bindingsList}) {
        if (!list || !list->isVisible())
            continue;
        // The rows take their new height.
        list->doItemsLayout();
        list->viewport()->update();
        // With other row heights the current row may have left the view.
        list->ScrollToRow(list->CurrentRow());
    }
}

namespace {

// The zone-zoom item of a factor of 10 ... 100.
TzqCommand zoneZoomCommand(qint32 Factor)
{
    // 70 gives the seventh item, six after ZoneZoom10. This needs the ten commands to stand one
    // after another in the enumeration, in rising order.
    return TzqCommand(qint32(TzqCommand::ZoneZoom10) + (qBound(10, Factor, 100) / 10 - 1));
}

} // namespace

void TMainForm::ZoomInButtonClick()
{
    d->viewer->ZoomIN();
}

void TMainForm::ZoomOutButtonClick()
{
    d->viewer->ZoomOUT();
}

// "Best fit" and "Fit to width" exclude each other.
void TMainForm::FitToSizeButtonClick()
{
    // The other button takes the opposite state, so one of the two is down after each click, also
    // when this one was released. SetZoomMode reads the buttons and has to follow.
    Action(TzqCommand::FitToWidthButton)->setChecked(!down(TzqCommand::FitToSizeButton));
    SetZoomMode();
}

void TMainForm::FitToWidthButtonClick()
{
    Action(TzqCommand::FitToSizeButton)->setChecked(!down(TzqCommand::FitToWidthButton));
    SetZoomMode();
}

void TMainForm::ZoomLockButtonClick()
{
    // Kept in two places: displayPage reads the view's mark for the first page, and the viewer
    // itself holds the position from page to page.
    d->core->ActiveApplication.View.ZoomLock = down(TzqCommand::ZoomLockButton);
    d->viewer->SetKeepDocumentPosition(d->core->ActiveApplication.View.ZoomLock);
}

void TMainForm::InvertedButtonClick()
{
    const TzqView &view = d->core->ActiveApplication.View;
    if (!view.BlobId.isEmpty())
        ViewBlob(view.BlobId, -1, 0, 0, true);
}

void TMainForm::ExtraViewButtonClick()
{
    // A copy, because the calls below can change the core's view, and the page on view before is
    // to be shown again at the end.
    const TzqView view = d->core->ActiveApplication.View;
    ClearViewer();
    // displayPage hides the page in the main viewer while the extra view has it; this undoes that.
    if (!down(TzqCommand::ExtraViewButton))
        d->viewer->SetPageHidden(false);
    if (TExtraViewForm *extra = extraViewOf(this)) {
        styleExtraView(extra, d->core->ActiveApplication.Options);
        if (down(TzqCommand::ExtraViewButton))
            extra->show();
        else
            extra->close();
    }
    // Asked for after the button and the window have their new state, by which displayPage picks
    // the viewer.
    if (!view.BlobId.isEmpty())
        ViewBlob(view.BlobId, view.PageId, view.PageId, view.PageCount, true);
}

// The extra view's menu: its border and its place above other windows, stored at once.
void TMainForm::extraViewOptionClick(TzqCommand Item, bool TzqOptions::*Option)
{
    QAction *a = Action(Item);
    d->core->ActiveApplication.Options.*Option = a->isChecked();
    // Saved and read back, so the menu item and the window show what was really stored.
    SaveCommonOptions();
    LoadCommonOptions();
    a->setChecked(d->core->ActiveApplication.Options.*Option);
    if (TExtraViewForm *extra = extraViewOf(this))
        styleExtraView(extra, d->core->ActiveApplication.Options);
}

void TMainForm::BorderlessClick()
{
    extraViewOptionClick(TzqCommand::Borderless, &TzqOptions::BorderlessExtraView);
}

void TMainForm::StayOnTopClick()
{
    extraViewOptionClick(TzqCommand::StayOnTop, &TzqOptions::StayOnTopExtraView);
}

void TMainForm::ZoneZoomClick(qint32 Factor)
{
    // Set in the record as well, so that the next zone zoom uses it without the options being read
    // again.
    d->core->ActiveApplication.Options.ZoneZoomFactor = Factor;
    // Stored at once: the options are read again whenever an application opens.
    StoreOption(QStringLiteral("ZoneZoomFactor"), Variant(Factor));
}

void TMainForm::installViewerCommands()
{
    // The extra view's items show the options in force when its menu opens.
    const std::pair<TzqCommand, bool TzqOptions::*> extraViewItems[] = {
        {TzqCommand::Borderless, &TzqOptions::BorderlessExtraView},
        {TzqCommand::StayOnTop, &TzqOptions::StayOnTopExtraView}};
    for (const auto &[id, option] : extraViewItems) {
        QAction *a = Action(id);
        // A plain copy for the lambda, as capturing a structured binding is not allowed before
        // C++20.
        bool TzqOptions::*const Option = option;
        connect(Action(TzqCommand::ExtraViewButton)->menu(), &QMenu::aboutToShow, a,
                [this, a, Option] { a->setChecked(d->core->ActiveApplication.Options.*Option); });
    }
    // The zone zoom's factors, one checked at a time.
    QMenu *factors = Action(TzqCommand::ZoomToZonesButton)->menu();
    // Belongs to the menu and goes with it. A new action group is exclusive, so checking one
    // factor clears the others.
    auto *group = new QActionGroup(factors);
    for (qint32 factor = 10; factor <= 100; factor += 10)
        Action(zoneZoomCommand(factor))->setActionGroup(group);
    // The options are read after the commands are made: the menu shows the factor in force.
    connect(factors, &QMenu::aboutToShow, this, [this] {
        // A stored factor without an item of its own checks the item for 70, so there is an action
        // for whatever was stored.
        const qint32 factor = ZoneZoomItemOf(d->core->ActiveApplication.Options.ZoneZoomFactor);
        Action(zoneZoomCommand(factor))->setChecked(true);
    });
}

} // namespace zq
