/*
 * Runs a second window with a page viewer of its own, whose mouse callbacks the constructor routes
 * to the GdViewerViewer methods. A mouse move looks up the zones at the pointer, fills the hint
 * and leaves ZoneId and ZoneCount in the shared view. The mouse release reads these back, together
 * with the hint's rows, to write a field value or train a field, so it works on what the last move
 * found. Placement is stored on closing and read again at the next showing. While DovraTools is
 * null, the field work is skipped.
 */
#include "main/ExtraViewUnit.h"

#include "main/Logging.h"
#include "main/zqZoneHint.h"

#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/rtl/Variant.h"
#include "system/zqRegistry.h"
#include "ui/QuvHintX.h"
#include "ui/zqGUI.h"
#include "ui/zqStyler.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

#include <cmath>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

namespace {

const QString kExtraViewKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Appearance");

// Percent of the page per numeric-pad digit: left, top, right, bottom.
constexpr int kExtraViewRegions[10][4] = {
    {0, 0, 0, 0},     {0, 75, 60, 100},  {20, 75, 80, 100}, {40, 75, 100, 100}, {0, 25, 30, 75},
    {20, 25, 80, 75}, {70, 25, 100, 75}, {0, 0, 60, 25},    {20, 0, 80, 25},    {40, 0, 100, 25}};

} // namespace

TExtraViewForm::TExtraViewForm(QWidget *Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName(QStringLiteral("ExtraViewForm"));
    setWindowTitle(QStringLiteral("Extra view"));
    resize(497, 516);
    // Tahoma at 11 pixels, whatever the screen's resolution (the machine's fallback where the
    // family is missing).
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    MainPanel = new QWidget(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    MainPanel->setAutoFillBackground(true);
    MainPanel->setPalette(white);
    GdViewer = new imagingkit::TGdPNetViewer(MainPanel);
    GdViewer->setObjectName(QStringLiteral("GdViewer"));
    DocBackgroundPanel = new QWidget(MainPanel);
    DocBackgroundPanel->setObjectName(QStringLiteral("DocBackgroundPanel"));
    DocBackgroundPanel->setAutoFillBackground(true);
    DocBackgroundPanel->setPalette(white);
    DocBackgroundImage = new QLabel(DocBackgroundPanel);
    DocBackgroundImage->setObjectName(QStringLiteral("DocBackgroundImage"));
    DocBackgroundImage->setAlignment(Qt::AlignCenter);

    // An empty value leaves the window where the placement parser puts it.
    (void)TzqGUI::SetWindowSizeString(this,
                                      TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kExtraViewKey,
                                                            PlacementValue(), Variant(QString()))
                                          .toString(),
                                      0);

    SCOHint = zones::MakeZoneHint(MainPanel, zones::HintStyle::ExtraView);
    GdImaging = std::make_unique<imagingkit::TGdPNetImaging>();

    // The page in the middle, whole, moved with the mouse; the wheel zooms around the mouse; no menu
    // of the viewer's own; a green selection rectangle.
    using Viewer = imagingkit::TGdPNetViewer;
    GdViewer->SetBackColor(Qt::white);
    GdViewer->SetDocumentPosition(Viewer::DocumentCentred);
    GdViewer->SetDocumentAlignment(Viewer::DocumentCentred);
    GdViewer->SetMouseMode(Viewer::MouseModePan); // rectangles only while Ctrl is held
    GdViewer->SetZoomMode(Viewer::ZoomModeFitToViewer);
    GdViewer->SetMouseWheelMode(Viewer::MouseWheelModeZoom);
    GdViewer->SetZoomCenterAtMousePosition(true);
    GdViewer->SetScrollBars(true);
    GdViewer->SetEnableMouseWheel(true);
    GdViewer->SetEnableMenu(false);
    GdViewer->SetRectBorderColor(QColor(0, 255, 0, 255));
    GdViewer->SetRectBorderSize(2);
    // The callbacks may hold a plain this, since the viewer is a descendant of the window and goes
    // when it goes.
    GdViewer->OnMouseDown = [this](Qt::MouseButton B, Qt::KeyboardModifiers M) {
        GdViewerViewerMouseDown(B, M);
    };
    GdViewer->OnMouseUp = [this](Qt::MouseButton B, Qt::KeyboardModifiers M) { GdViewerViewerMouseUp(B, M); };
    GdViewer->OnMouseMove = [this] { GdViewerViewerMouseMove(); };
    GdViewer->OnDoubleClick = [this](Qt::MouseButton B) { GdViewerViewerDoubleClick(B); };
}

// Defined here, where KitImaging.h is included: the header only forward-declares TGdPNetImaging,
// and unique_ptr needs the complete type to delete it.
TExtraViewForm::~TExtraViewForm() = default;

void TExtraViewForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // Once per showing: the last placement, or the default one.
    if (m_activated)
        return;
    // closeEvent clears this flag. A further show event without a close in between, as after
    // minimising, therefore keeps the position the user has chosen, while reopening reads the
    // stored one again.
    m_activated = true;
    QString placement = TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kExtraViewKey, PlacementValue(),
                                              Variant(DefaultPlacement()))
                            .toString();
    // The registry default covers a missing value; a stored but blank one is replaced here, and
    // one that SetWindowSizeString refuses gives way to the default below.
    if (placement.trimmed().isEmpty())
        placement = DefaultPlacement();
    if (!TzqGUI::SetWindowSizeString(this, placement, 0))
        (void)TzqGUI::SetWindowSizeString(this, DefaultPlacement(), 0);
}

void TExtraViewForm::closeEvent(QCloseEvent *Event)
{
    // Stored before the base class handles the event, while the window still has the geometry to
    // remember. A failed write is only logged, and closing goes on.
    if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kExtraViewKey, PlacementValue(),
                               Variant(TzqGUI::GetWindowSizeString(this))))
        qCWarning(lcMain) << "the extra view's placement was not stored";
    m_activated = false;
    QWidget::closeEvent(Event);
}

void TExtraViewForm::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange)
        fitToWorkArea();
}

void TExtraViewForm::fitToWorkArea()
{
    QScreen *own = screen();
    if (!own || !isMaximized())
        return;
    const QRect work = own->availableGeometry();
    const QRect frame = frameGeometry();
    // Also ends the recursion: setGeometry below can raise another resizeEvent, which calls this
    // method again and stops here once the frame fits.
    if (work.contains(frame))
        return;
    // The frame around the client area stays inside the work area too.
    const QRect client = geometry();
    // setGeometry takes the client area, so the frame's margins come off the work area: with
    // 8-pixel borders and a 31-pixel title bar the offsets are 8, 31, -8 and -8.
    setGeometry(work.adjusted(client.left() - frame.left(), client.top() - frame.top(),
                              client.right() - frame.right(), client.bottom() - frame.bottom()));
}

void TExtraViewForm::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // Comes before the children are sized, because it may change the window's size; they then take
    // the final rect().
    fitToWorkArea();
    MainPanel->setGeometry(rect());
    GdViewer->setGeometry(0, 0, MainPanel->width(), MainPanel->height());
    DocBackgroundPanel->setGeometry(MainPanel->rect());
    DocBackgroundImage->setGeometry(DocBackgroundPanel->rect());
}

void TExtraViewForm::keyPressEvent(QKeyEvent *Event)
{
    if (!FormKeyDown(Event->key(), Event->modifiers()))
        QWidget::keyPressEvent(Event);
}

// Edges are rounded separately and the size is their difference, so regions that share a
// percentage share the pixel too. Digit 5 on a page of 1000 by 2000 gives left 200, top 500, right
// 800 and bottom 1500, hence a rectangle 600 wide and 1000 high. The zero row of digit 0 yields no
// width or height, and a digit out of range gives a null rectangle.
QRect TExtraViewForm::RegionOf(int Digit, int PageWidth, int PageHeight)
{
    if (Digit < 0 || Digit > 9)
        return QRect();
    const auto *r = kExtraViewRegions[Digit];
    const double w = PageWidth / 100.0;
    const double h = PageHeight / 100.0;
    const int left = int(std::nearbyint(r[0] * w));
    const int top = int(std::nearbyint(r[1] * h));
    const int right = int(std::nearbyint(r[2] * w));
    const int bottom = int(std::nearbyint(r[3] * h));
    return QRect(left, top, right - left, bottom - top);
}

// The keypad flag is masked out before the comparison, so Ctrl together with Shift or Alt is
// refused; the second test then asks for the flag itself, so the digits above the letters are
// refused too.
bool TExtraViewForm::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers)
{
    // Exactly Ctrl, and a digit of the numeric pad.
    if ((Modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier || !(Modifiers & Qt::KeypadModifier) ||
        Key < Qt::Key_0 || Key > Qt::Key_9)
        return false;
    // With no page loaded both stay 0, which makes the region empty; the key still counts as
    // taken.
    int width = 0;
    int height = 0;
    if (DovraTools && DovraTools->ActiveApplication.View.DocImgId != 0) {
        imagingkit::TGdPNetImaging kit;
        width = kit.GetWidth(DovraTools->ActiveApplication.View.DocImgId);
        height = kit.GetHeight(DovraTools->ActiveApplication.View.DocImgId);
    }
    const QRect area = RegionOf(Key - Qt::Key_0, width, height);
    GdViewer->ZoomArea(area.left(), area.top(), area.width(), area.height());
    return true;
}

void TExtraViewForm::GdViewerViewerMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers)
{
    LastMouseButton = Button;
}

void TExtraViewForm::GdViewerViewerDoubleClick(Qt::MouseButton Button)
{
    if (Button == Qt::LeftButton) {
        // One and a half inches to each side of the mouse: at 200 dots per inch a is 300, and the
        // area is 600 pixels square. Any other button returns to the whole page.
        const int a = int(std::nearbyint(1.5 * GdViewer->HorizontalResolution()));
        GdViewer->ZoomArea(int(GdViewer->GetMouseLeftInDocument()) - a,
                           int(GdViewer->GetMouseTopInDocument()) - a, 2 * a, 2 * a);
    } else {
        GdViewer->SetZoomMode(imagingkit::TGdPNetViewer::ZoomModeFitToViewer);
    }
}

// Clearing both numbers matters as much as hiding: a Ctrl-click would otherwise still write the
// text of the last hint.
void TExtraViewForm::hideHint()
{
    SCOHint->hide();
    if (DovraTools) {
        DovraTools->ActiveApplication.View.ZoneId = -1;
        DovraTools->ActiveApplication.View.ZoneCount = -1;
    }
}

void TExtraViewForm::GdViewerViewerMouseMove()
{
    if (!DovraTools)
        return;
    TzqApplication &app = DovraTools->ActiveApplication;
    TzqView &view = app.View;
    // The hint needs a focused field and a document and, outside training, at least one zone. In
    // training mode a page without zones still gets it.
    if ((view.SCOZones.isEmpty() && !app.TrainingMode) || GdViewer->MouseMode() != 1 ||
        DovraTools->BatchOperationActive || view.BlobId.toString().trimmed().isEmpty() ||
        view.FieldFocus < 0) {
        hideHint();
        return;
    }
    QRect area;
    if (GdViewer->IsRectDrawing()) {
        int l = 0, t = 0, w = 0, h = 0;
        GdViewer->GetRectCoordinatesOnDocument(l, t, w, h);
        area = QRect(l, t, w, h);
    } else {
        area = QRect(int(GdViewer->GetMouseLeftInDocument()), int(GdViewer->GetMouseTopInDocument()), 1, 1);
    }
    // Every zone of the view, of every page of the file.
    QStringList rows;
    QRect picture;
    QString text;
    // Only one search runs: a rectangle being drawn collects the zones inside it, otherwise the
    // zone under the pointer is looked up. Two numbers tell the outcomes apart: a rectangle with 3
    // zones sets ZoneId -1 and ZoneCount 2, a single zone at index 4 sets 4 and 0, and nothing
    // found sets -1 and -1.
    const qint32 count = GdViewer->IsRectDrawing() ? zones::ZonesInside(view.SCOZones, area, -1, text) : 0;
    const qint32 first = GdViewer->IsRectDrawing() ? -1 : zones::ZoneAt(view.SCOZones, area.topLeft(), -1);
    if (count > 0) {
        view.ZoneId = -1;
        view.ZoneCount = count - 1;
        rows << text;
        picture = area;
    } else if (first >= 0) {
        view.ZoneId = first;
        view.ZoneCount = 0;
        rows << view.SCOZones.at(first).Text;
        picture = zones::RectOf(view.SCOZones.at(first).Rect);
    } else {
        view.ZoneId = -1;
        view.ZoneCount = -1;
        rows << QStringLiteral("Select a zone...");
    }
    SCOHint->HintCaption = zones::HintCaption(app, DovraTools->IndexMask.Table.CurrentField());
    SCOHint->Image = zones::HintPicture(view, picture, GdImaging.get());
    SCOHint->SetHintRows(rows);
    SCOHint->Calculate(MainPanel->mapFromGlobal(QCursor::pos()));
    SCOHint->show();
    SCOHint->raise();
}

void TExtraViewForm::GdViewerViewerMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers)
{
    if (!DovraTools)
        return;
    TzqDovraTools &core = *DovraTools;
    // The click was counted by the program's message filter, as every click in its windows is.
    TzqApplication &app = core.ActiveApplication;
    TzqView &view = app.View;
    const bool ctrl = Modifiers & Qt::ControlModifier;
    // Either number at 0 or above means the hint holds real zone text. With both at -1 its row is
    // the prompt to select a zone, which must not end up in a field.
    if (Button == Qt::LeftButton && ctrl && view.FieldFocus >= 0 &&
        (view.ZoneId >= 0 || view.ZoneCount >= 0)) {
        QString value = SCOHint->HintRows().join(QString()).trimmed();
        const bool header = view.ActiveWorkSpace == TzqWorkSpace::zqWS_Header;
        if (Modifiers & Qt::ShiftModifier)
            value = zones::AppendedToFocusedValue(core, value);
        QString error;
        // HeaderFieldScheme and HeaderFields are read with the same index, so the two lists have
        // to stay parallel. The value is set first, and the field's EventOnSCO script runs after
        // it.
        if (header && view.FieldFocus < app.HeaderFieldScheme.size()) {
            core.IndexMask.SetHeaderFieldValue(view.FieldFocus, value);
            TzqSchemeField &scheme = app.HeaderFieldScheme[view.FieldFocus];
            (void)core.ExecuteEventScript(app.HeaderFields.at(view.FieldFocus).Scripter.get(),
                                          QByteArrayLiteral("EventOnSCO"), {}, error, scheme.ScriptResources,
                                          scheme.TechnicalName, true,
                                          true); // a failing script showed its message
        } else if (!header) {
            const TzqIndexMaskTable &table = core.IndexMask.Table;
            const QPoint cell = table.CurrentCell();
            (void)core.IndexMask.SetTableFieldValue(cell.x(), cell.y(), value);
            const qint32 column = table.CurrentField(); // the record's field, not the grid column
            if (column >= 0 && column < app.TableFields.Fields.size()) {
                TzqTableField &f = app.TableFields.Fields[column];
                (void)core.ExecuteEventScript(f.Scripter.get(), QByteArrayLiteral("EventOnSCO"), {}, error,
                                              f.Properties.ScriptResources, f.Properties.TechnicalName, true,
                                              true);
            }
        }
    }
    // Training is separate from the capture above: it needs no Ctrl and applies only to trainable
    // header fields, either in training mode or when the server has AutoTraining set.
    if (Button == Qt::LeftButton && view.ActiveWorkSpace == TzqWorkSpace::zqWS_Header &&
        view.FieldFocus >= 0 && view.FieldFocus < app.HeaderFieldScheme.size() &&
        app.HeaderFieldScheme.at(view.FieldFocus).Trainable &&
        (app.TrainingMode || (core.YonxClient && core.YonxClient->ServerInfo.AutoTraining))) {
        QRectF zone;
        // -1 stands for a drawn rectangle or for no zone, so the viewer's rectangle is used. An
        // index beyond the zone list leaves zone empty, and the field then counts as untrained.
        if (view.ZoneId == -1) {
            int l = 0, t = 0, w = 0, h = 0;
            GdViewer->GetRectCoordinatesOnDocument(l, t, w, h);
            zone = QRectF(l, t, w, h);
        } else if (view.ZoneId < view.SCOZones.size()) {
            const TRect &r = view.SCOZones.at(view.ZoneId).Rect;
            zone = QRectF(std::nearbyint(r.Left * 1.2), std::nearbyint(r.Top * 1.2),
                          std::nearbyint((r.Right - r.Left) * 1.2), std::nearbyint((r.Bottom - r.Top) * 1.2));
        }
        // Both are divisors below, so a viewer reporting 0 falls back to 96.
        const double xres = GdViewer->HorizontalResolution() > 0 ? GdViewer->HorizontalResolution() : 96;
        const double yres = GdViewer->VerticalResolution() > 0 ? GdViewer->VerticalResolution() : 96;
        TzqTrainingField &t = app.HeaderFields[view.FieldFocus].Training;
        // A zone 5 wide leaves the field untrained and one 6 wide trains it; the area is stored
        // either way.
        t.Trained = zone.width() > 5;
        t.Page = view.PageId - 1;
        // Pixels become twips, 1440 to the inch, so the stored zone does not depend on the page's
        // resolution: 150 pixels at 300 per inch give 720.
        t.TwipsZone.Left = zone.left() / xres * 1440;
        t.TwipsZone.Width = zone.width() / xres * 1440;
        t.TwipsZone.Top = zone.top() / yres * 1440;
        t.TwipsZone.Height = zone.height() / yres * 1440;
        t.TwipsZone.Right = t.TwipsZone.Left + t.TwipsZone.Width;
        t.TwipsZone.Bottom = t.TwipsZone.Top + t.TwipsZone.Height;
        core.IndexMask.SetIndexMaskStatusIndicators();
    }
    if (Button == Qt::RightButton && ctrl)
        zones::JumpToNextField(*DovraTools, SCOHint);
}

} // namespace zq
