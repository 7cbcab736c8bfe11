// The user's options: read from the registry into the open application's options, shown on the
// client-options page, applied to the window and written back from that page.

#include "client/zqDovraHelper.h"
#include "client/zqDovraMaskGrid.h"
#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "system/zqRegistry.h"

#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSplitter>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace mainwin_p {

// One table drives loading, showing and saving of the yes/no options: a row ties a registry value
// name and its default to a check box name and a member of TzqOptions. A new row therefore joins
// all three loops without further code, while the wheel mode, the zone zoom and the extra view's
// settings are handled by hand beside them. The registry sits between the page and the running
// options: saving writes the check boxes there, and the fields follow when LoadCommonOptions next
// reads it.
const QList<TzqOptionDef> &BooleanOptions()
{
    using O = TzqOptions;
    // Built on the first call and kept, so callers may hold the reference. The value name can
    // differ from the field, as ContrastyImageBackground does from ContrastyImageBG; renaming the
    // first column would cut users off from what they have stored.
    static const QList<TzqOptionDef> table = {
        {"MoveToRecycleBin", false, "MoveToRecycleBinCheckBox", &O::MoveToRecycleBin},
        {"DeletionConfirmation", true, "DeleteConfCheckBox", &O::DeletionConfirmation},
        {"SplitMultiPageTiffs", true, "SplitMPTiffCheckBox", &O::SplitMultiPageTiffs},
        {"ConvertPDFsToImages", false, "ConvertPDFCheckBox", &O::ConvertPDFsToImages},
        {"ShowNavToolBars", true, "ShowNavToolBarsCheckBox", &O::ShowNavToolBars},
        {"ShowNoteToolBars", true, "ShowNoteToolBarsCheckBox", &O::ShowNoteToolBars},
        {"ShowSelectionToolBars", true, "ShowSelectionToolbarsCheckBox", &O::ShowSelectionToolBars},
        {"ShowFieldsToolBars", true, "ShowFieldsToolbarsCheckBox", &O::ShowFieldsToolBars},
        {"ShowFieldFocus", true, "ShowFieldFocusCheckBox", &O::ShowFieldFocus},
        {"ShowPageCount", false, "ShowPageCountCheckBox", &O::ShowPageCount},
        {"ShowViewerScrollBars", false, "ShowViewScrollbarsCheckBox", &O::ShowViewerScrollBars},
        {"ShowBatchWindow", false, "ShowBatchWindowCheckBox", &O::ShowBatchWindow},
        {"ShowDetailedAppList", true, "ShowDetailedAppListCheckBox", &O::ShowDetailedAppList},
        {"ContrastyImageBackground", false, "ContrastyImageBGCheckBox", &O::ContrastyImageBG},
        {"OpenBindingsAuto", true, "OpenBindingsAutoCheckBox", &O::OpenBindingsAuto},
        {"ShowOnlyOneOpenBinding", false, "ShowOnlyOneOpenBindingCheckBox", &O::ShowOnlyOneOpenBinding},
        {"AutoSaveBindingChanges", false, "AutoSaveBindingChgCheckBox", &O::AutoSaveBindingChanges},
        {"FocusFirstWarnField", true, "FocusFirstWarnFieldCheckBox", &O::FocusFirstWarnField},
        {"HighlightBindingBlobs", true, "HighlightBindingBlobsCheckBox", &O::HighlightBindingBlobs},
        {"NewDocumentNotification", true, "NewDocNotifyCheckBox", &O::NewDocumentNotification},
        {"ShowTackSubject", true, "ShowTackSubjectCheckBox", &O::ShowTackSubject},
        {"ShowNoteText", true, "ShowNoteTextCheckBox", &O::ShowNoteText},
        {"ShowTackTimeStamp", true, "ShowTackTimeCheckBox", &O::ShowTackTimeStamp},
        {"ShowBlobDetails", true, "ShowBlobInfoCheckBox", &O::ShowBlobDetails},
        {"SwitchWorkPanels", false, "SwitchWorkPanelsCheckBox", &O::SwitchWorkPanels},
        {"CellAdvanceOnEnter", true, "CellAdvanceOnEnterCheckBox", &O::CellAdvanceOnEnter},
    };
    return table;
}

// Anything but 1 becomes 0, so a stray 2 or -1 still gives a usable mode and combo box index.
qint32 WheelModeOf(qint32 Stored)
{
    return Stored == 1 ? 1 : 0;
}

// A factor outside the listed steps falls back to 70, which is why 70 has no case of its own: 60
// stays 60, but 75 and 0 both give 70.
qint32 ZoneZoomItemOf(qint32 Factor)
{
    switch (Factor) {
    case 10:
    case 20:
    case 30:
    case 40:
    case 50:
    case 60:
    case 80:
    case 90:
    case 100:
        return Factor;
    default:
        return 70;
    }
}

// Shared by the main viewer and the extra view, so both follow the same options.
void ApplyViewerOptions(imagingkit::TGdPNetViewer &Viewer, const TzqOptions &Options)
{
    Viewer.SetScrollBars(Options.ShowViewerScrollBars);
    Viewer.SetMouseWheelMode(Options.MouseWheelMode == 1
                                 ? imagingkit::TGdPNetViewer::MouseWheelModeVerticalScroll
                                 : imagingkit::TGdPNetViewer::MouseWheelModeZoom);
    // The wheel is on in both modes; the option only chooses between scrolling and zooming.
    Viewer.SetEnableMouseWheel(true);
    Viewer.SetZoomCenterAtMousePosition(true);
    Viewer.SetBackColor(Options.ContrastyImageBG ? QColor(239, 239, 239) : QColor(Qt::white));
}

// A failed write is only logged, so the options after it are still stored.
void StoreOption(const QString &Name, const Variant &Value)
{
    if (!TzqRegistry::SetValue(registry::HKEY_CURRENT_USER, kOptionsKey, Name, Value))
        qCWarning(lcMain) << "option not stored:" << Name;
}

} // namespace mainwin_p

namespace {

// Reads under the same key that StoreOption writes to, so a name must be spelled alike on both
// sides.
Variant option(const QString &name, const Variant &def)
{
    return TzqRegistry::GetValue(registry::HKEY_CURRENT_USER, kOptionsKey, name, def);
}

} // namespace

// Overwrites the options in memory, so a value changed only there is lost unless it was stored
// first.
void TMainForm::LoadCommonOptions()
{
    TzqOptions &o = d->core->ActiveApplication.Options;
    for (const TzqOptionDef &def : BooleanOptions())
        o.*def.Field = option(QString::fromLatin1(def.Value), Variant(def.Default)).toBoolean();
    o.ZoneZoomFactor = option(QStringLiteral("ZoneZoomFactor"), Variant(qint32(70))).toInteger();
    o.MouseWheelMode = WheelModeOf(option(QStringLiteral("MouseWheelMode"), Variant(qint32(0))).toInteger());
    o.BorderlessExtraView = option(QStringLiteral("BorderlessExtraView"), Variant(false)).toBoolean();
    o.StayOnTopExtraView = option(QStringLiteral("StayOnTopExtraView"), Variant(false)).toBoolean();
}

// Fills the page from the registry, not from the options in memory, and skips a control that does
// not exist.
void TMainForm::setOptionControlsFromRegistry()
{
    for (const TzqOptionDef &def : BooleanOptions())
        if (QCheckBox *box = d->optionBoxes.value(QString::fromLatin1(def.Control)))
            box->setChecked(option(QString::fromLatin1(def.Value), Variant(def.Default)).toBoolean());
    if (d->mouseWheelMode)
        d->mouseWheelMode->setCurrentIndex(
            WheelModeOf(option(QStringLiteral("MouseWheelMode"), Variant(qint32(0))).toInteger()));
}

// Reloads before applying, so this is the call that makes options just written by
// SaveCommonOptions take effect. Parts of the window that do not exist are passed over.
void TMainForm::UpdateCommonOptions()
{
    LoadCommonOptions();
    const TzqOptions &o = d->core->ActiveApplication.Options;
    const auto showBar = [this](TzqCommand Bar, bool visible) {
        if (QWidget *bar = Control(Bar))
            bar->setVisible(visible);
    };
    showBar(TzqCommand::NavigateStackToolBar, o.ShowNavToolBars);
    showBar(TzqCommand::NavigateReserveToolBar, o.ShowNavToolBars);
    showBar(TzqCommand::NavigateTackToolBar, o.ShowNavToolBars);
    showBar(TzqCommand::BindingsNoteToolBar, o.ShowNoteToolBars);
    showBar(TzqCommand::SelectionStackToolBar, o.ShowSelectionToolBars);
    showBar(TzqCommand::SelectionReserveToolBar, o.ShowSelectionToolBars);
    showBar(TzqCommand::FieldsToolBar, o.ShowFieldsToolBars);

    // The index panel left of the viewer, or right of it when switched; the lists on the other side.
    if (d->workSplitter && d->indexPanel && d->blobPanel) {
        const bool switched = o.SwitchWorkPanels;
        // Inserting a widget the splitter already holds moves it, so the order of the two calls
        // matters. From index, viewer, lists, switching first gives lists, index, viewer, then
        // lists, viewer, index. Repeating the calls with the same option changes nothing.
        d->workSplitter->insertWidget(0, switched ? d->blobPanel : d->indexPanel);
        d->workSplitter->insertWidget(2, switched ? d->indexPanel : d->blobPanel);
    }
    if (d->viewer)
        ApplyViewerOptions(*d->viewer, o);
    if (d->extraView)
        ApplyViewerOptions(*d->extraView->GdViewer, o);
    if (d->tableGrid)
        d->tableGrid->AdvanceOnEnter = o.CellAdvanceOnEnter;
    SetButtonStates();
}

// Leaves the boolean fields and the wheel mode in memory as they were. An option whose check box
// is missing keeps its stored value.
void TMainForm::SaveCommonOptions()
{
    for (const TzqOptionDef &def : BooleanOptions())
        if (QCheckBox *box = d->optionBoxes.value(QString::fromLatin1(def.Control)))
            StoreOption(QString::fromLatin1(def.Value), Variant(box->isChecked()));
    // With no entry selected the index is -1, which WheelModeOf reads back as 0.
    if (d->mouseWheelMode)
        StoreOption(QStringLiteral("MouseWheelMode"), Variant(qint32(d->mouseWheelMode->currentIndex())));
    // These three are written from memory rather than from a control, so the options must have
    // been loaded before saving, or the stored values are replaced by whatever the fields hold.
    const TzqOptions &o = d->core->ActiveApplication.Options;
    StoreOption(QStringLiteral("ZoneZoomFactor"), Variant(o.ZoneZoomFactor));
    StoreOption(QStringLiteral("BorderlessExtraView"), Variant(o.BorderlessExtraView));
    StoreOption(QStringLiteral("StayOnTopExtraView"), Variant(o.StayOnTopExtraView));
}

} // namespace zq
