#include "main/zqCommandStates.h"

#include <functional>
#include <vector>

namespace zq {

namespace {

using In = TzqCommandInputs;
using Test = std::function<bool(const In &)>;

struct Rule
{
    QStringList Names;
    Test Enabled; // none: always
    Test Visible; // none: always
};

bool stack(const In &i)
{
    return i.StackRows > 0;
}
bool reserve(const In &i)
{
    return i.ReserveRows > 0;
}

const std::vector<Rule> &rules()
{
    static const std::vector<Rule> table = {
        // File frame and application.
        {{QStringLiteral("CloseApplicationItem")},
         {},
         [](const In &i) { return i.Rights.Application_Close; }},
        {{QStringLiteral("OpenApplicationItem")},
         {},
         [](const In &i) { return i.Rights.Application_Select; }},
        {{QStringLiteral("ApplicationItem")},
         {},
         [](const In &i) { return i.Rights.Application_Select || i.Rights.Application_Close; }},
        {{QStringLiteral("DocActionToolBar")},
         {},
         [](const In &i) { return i.Rights.Documents_Print || i.Rights.Documents_EMail; }},
        {{QStringLiteral("FavoriteOptionsMItem"), QStringLiteral("FavoritesButton")},
         [](const In &i) { return i.Rights.Application_ManageFavorites; },
         {}},
        {{QStringLiteral("CloseApplicationButton")},
         [](const In &i) { return i.Open && i.Rights.Application_Close; },
         {}},
        {{QStringLiteral("OpenApplicationButton")},
         [](const In &i) { return i.Rights.Application_Select; },
         {}},
        // Document.
        {{QStringLiteral("PrintButton")}, [](const In &i) { return i.Doc && i.Rights.Documents_Print; }, {}},
        {{QStringLiteral("eMailButton")}, [](const In &i) { return i.Doc && i.Rights.Documents_EMail; }, {}},
        {{QStringLiteral("ZoomInButton"), QStringLiteral("ZoomOutButton"),
          QStringLiteral("RotateRightButton"), QStringLiteral("RotateLeftButton")},
         [](const In &i) { return i.Doc; },
         {}},
        {{QStringLiteral("FitToSizeButton"), QStringLiteral("FitToWidthButton")},
         [](const In &i) { return i.Doc; },
         {}},
        // The view's switches act on the open application's view.
        {{QStringLiteral("ZoomLockButton"), QStringLiteral("ShowZonesButton"),
          QStringLiteral("ZoomToZonesButton"), QStringLiteral("InvertedButton"),
          QStringLiteral("ExtraViewButton"), QStringLiteral("ThumbSizeButton"), QStringLiteral("Borderless"),
          QStringLiteral("StayOnTop"), QStringLiteral("ZoneZoom10"), QStringLiteral("ZoneZoom20"),
          QStringLiteral("ZoneZoom30"), QStringLiteral("ZoneZoom40"), QStringLiteral("ZoneZoom50"),
          QStringLiteral("ZoneZoom60"), QStringLiteral("ZoneZoom70"), QStringLiteral("ZoneZoom80"),
          QStringLiteral("ZoneZoom90"), QStringLiteral("ZoneZoom100")},
         [](const In &i) { return i.Open; },
         {}},
        // Scanner and options pages.
        {{QStringLiteral("ScannerItem")}, {}, [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {{QStringLiteral("NewProfileButton")}, [](const In &i) { return i.Rights.ScanProfiles_Edit; }, {}},
        {{QStringLiteral("DeleteProfileButton")},
         [](const In &i) { return i.Rights.ScanProfiles_Delete; },
         {}},
        {{QStringLiteral("ScanProfilesManageMItem")},
         [](const In &i) { return i.Rights.ScanProfiles_Edit; },
         {}},
        {{QStringLiteral("ScanProfilesMItem")}, [](const In &i) { return i.Rights.ScanProfiles_Select; }, {}},
        {{QStringLiteral("CommonOptionsItem")},
         {},
         [](const In &i) { return i.Rights.Configuration_Common; }},
        {{QStringLiteral("StatisticsItem"), QStringLiteral("OverviewItem")},
         {},
         [](const In &i) { return i.Rights.Statistics_Show; }},
        {{QStringLiteral("BehaviourPanel")},
         [](const In &i) { return i.Rights.Configuration_Behaviour; },
         {}},
        {{QStringLiteral("ViewOptionsPanel")}, [](const In &i) { return i.Rights.Configuration_View; }, {}},
        // Bindings page.
        {{QStringLiteral("TacksAddinsToolBar")}, [](const In &i) { return !i.Train; }, {}},
        {{QStringLiteral("FileTackToolBar")},
         {},
         [](const In &i) {
             return i.Rights.Bindings_Import || (i.Kes && i.Rights.Documents_ExportToFileSystem);
         }},
        {{QStringLiteral("ExportToDiskButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Documents_ExportToFileSystem; },
         [](const In &i) { return i.Kes && i.Rights.Documents_ExportToFileSystem; }},
        {{QStringLiteral("TrainingToolBar")},
         {},
         [](const In &i) { return i.Kes && i.Rights.Documents_Train; }},
        // Repeating the last values changes the mask only; the key reaches it too, so the right
        // that shows the button also enables it.
        {{QStringLiteral("CopyValuesButton")},
         [](const In &i) { return i.Open && i.Rights.Fields_Repeat; },
         [](const In &i) { return i.Rights.Fields_Repeat; }},
        {{QStringLiteral("ExportButton1")},
         [](const In &i) {
             return !i.Train && !i.Sap &&
                    ((i.Tacks && i.Rights.Bindings_Export) ||
                     (i.Bnd && i.Rights.Bindings_ExportToFilesystem));
         },
         [](const In &i) { return i.Dov && i.Rights.Bindings_Export; }},
        {{QStringLiteral("ExportButton2")},
         [](const In &i) {
             return !i.Train && !i.Sap &&
                    ((i.Tacks && i.Rights.Bindings_Export) ||
                     (i.Bnd && i.Rights.Bindings_ExportToFilesystem) ||
                     (stack(i) && i.Rights.Documents_ExportToFileSystem));
         },
         [](const In &i) { return i.Dov && i.Rights.Bindings_Export; }},
        {{QStringLiteral("ImportTacksButton")},
         [](const In &i) { return !i.Train && i.Rights.Bindings_Import; },
         [](const In &i) { return i.Rights.Bindings_Import; }},
        {{QStringLiteral("RefreshTackButton")},
         [](const In &i) { return !i.Train && i.Rights.Bindings_Refresh; },
         {}},
        {{QStringLiteral("RefreshTacksToolBar")}, {}, [](const In &i) { return i.Rights.Bindings_Refresh; }},
        {{QStringLiteral("FirstTackButton"), QStringLiteral("LastTackButton"),
          QStringLiteral("SearchTackButton")},
         [](const In &i) { return i.Tacks && !i.Train; },
         {}},
        {{QStringLiteral("PriorTackButton"), QStringLiteral("NextTackButton")},
         [](const In &i) { return i.Tacks && i.Bnd && !i.Train; },
         {}},
        {{QStringLiteral("CancelTackButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_Release; },
         [](const In &i) { return i.Dov && i.Rights.Bindings_Release; }},
        // Dissolving every binding is the "Cancel" of each one.
        {{QStringLiteral("CancelAllTacksMItem")},
         [](const In &i) { return i.Tacks && !i.Train && i.Rights.Bindings_Release; },
         [](const In &i) { return i.Dov && i.Rights.Bindings_Release; }},
        {{QStringLiteral("DeleteTackButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_Delete; },
         [](const In &i) { return i.Rights.Bindings_Delete; }},
        {{QStringLiteral("DeleteAllTacksMItem")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_DeleteAll; },
         {}},
        {{QStringLiteral("DeleteTackBlobButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.ViewBlobId && i.Rights.Documents_Delete; },
         [](const In &i) { return i.Rights.Documents_Delete; }},
        {{QStringLiteral("ModifyTackToolBar")},
         {},
         [](const In &i) {
             return i.Rights.Bindings_Release || i.Rights.Bindings_Delete || i.Rights.Documents_Delete;
         }},
        {{QStringLiteral("EditNoteButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Notes_Edit; },
         [](const In &i) { return i.Rights.Notes_Edit; }},
        {{QStringLiteral("DeleteNoteButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Notes_Delete; },
         [](const In &i) { return i.Rights.Notes_Delete; }},
        {{QStringLiteral("BindingsNoteToolBar")},
         {},
         [](const In &i) { return (i.Rights.Notes_Edit || i.Rights.Notes_Delete) && i.ShowNoteToolBars; }},
        {{QStringLiteral("JumbToWarnTacksButton")}, [](const In &i) { return i.Bnd && !i.Train; }, {}},
        {{QStringLiteral("SaveTackButton")},
         [](const In &i) { return i.IndexChanged && i.Bnd && !i.Train && i.Rights.Bindings_Save; },
         [](const In &i) { return i.Rights.Bindings_Save; }},
        {{QStringLiteral("OkayButton")},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_SingleExport && !i.Sap; },
         [](const In &i) { return i.Rights.Bindings_SingleExport; }},
        {{QStringLiteral("WorkTackToolBar")},
         {},
         [](const In &i) {
             return i.Rights.Bindings_Save || i.Rights.Bindings_SingleExport || i.Rights.Bindings_Export;
         }},
        {{QStringLiteral("TrainingButton")},
         [](const In &i) { return i.TrainingAvailable && i.Bnd && i.Doc && i.Rights.Documents_Train; },
         {}},
        {{QStringLiteral("ExportBindingToFileSystem")},
         [](const In &i) { return i.Bnd && i.Rights.Bindings_ExportToFilesystem; },
         {}},
        {{QStringLiteral("SaveTackBlobsAs")},
         [](const In &i) { return i.Bnd && i.Rights.Documents_ExportToFileSystem; },
         {}},
        // Stack page.
        {{QStringLiteral("StackAddinsToolBar"), QStringLiteral("ReserveAddinsToolBar")},
         [](const In &i) { return !i.Train; },
         {}},
        {{QStringLiteral("CreateTackButton")},
         [](const In &i) { return stack(i) && !i.Err && i.Rights.Bindings_Create; },
         {}},
        // The drop-down of "Tack" creates bindings as the button does: the same right.
        {{QStringLiteral("TackWithMItem"), QStringLiteral("TackWithoutMItem"),
          QStringLiteral("TackSelectedMItem"), QStringLiteral("TackAllMItem")},
         [](const In &i) { return stack(i) && i.Rights.Bindings_Create; },
         {}},
        {{QStringLiteral("AutoIndexButton")},
         [](const In &i) { return stack(i) && i.RecognitionScheme && i.Rights.Documents_StackRecognition; },
         [](const In &i) { return i.Rights.Documents_StackRecognition; }},
        // The menu item runs the same recognition as the button.
        {{QStringLiteral("StackRecognitionMItem")},
         [](const In &i) { return stack(i) && i.RecognitionScript && i.Rights.Documents_StackRecognition; },
         {}},
        {{QStringLiteral("SinglePageRecoMItem")}, [](const In &i) { return i.Doc; }, {}},
        {{QStringLiteral("ResetRecognitionResultsMItem"), QStringLiteral("InitFieldsButton")},
         [](const In &i) { return i.Open; },
         {}},
        {{QStringLiteral("WorkToolBar")},
         {},
         [](const In &i) {
             return i.Rights.Documents_StackRecognition || i.Rights.Bindings_Export ||
                    i.Rights.Bindings_Create;
         }},
        {{QStringLiteral("SendToReserveButton")},
         [](const In &i) { return stack(i) && i.Rights.Documents_Reserve; },
         {}},
        {{QStringLiteral("DeleteBlobButton")},
         [](const In &i) { return stack(i) && i.Rights.Documents_Delete; },
         {}},
        {{QStringLiteral("ManageBlobsToolbar")},
         {},
         [](const In &i) { return i.Rights.Documents_Reserve || i.Rights.Documents_Delete; }},
        {{QStringLiteral("SelectAllStackButton"), QStringLiteral("InvertSelectionStackButton"),
          QStringLiteral("UnSelectAllStackButton"), QStringLiteral("JumbToWarnStackButton")},
         stack,
         {}},
        {{QStringLiteral("FirstStackButton"), QStringLiteral("PriorStackButton")},
         [](const In &i) { return stack(i) && i.Fs > 0; },
         {}},
        {{QStringLiteral("NextStackButton"), QStringLiteral("LastStackButton")},
         [](const In &i) { return stack(i) && i.Fs < i.StackRows - 1; },
         {}},
        // A hidden button must not scan through its key or its drop-down either.
        {{QStringLiteral("ScanButton"), QStringLiteral("InsertScanMItem"), QStringLiteral("ReplaceScanMItem"),
          QStringLiteral("BindingScanMItem")},
         [](const In &i) { return i.ScannerProfiles > 0 && i.Rights.Documents_Scan; },
         [](const In &i) { return i.Rights.Documents_Scan; }},
        {{QStringLiteral("ImportBlobButton"), QStringLiteral("ImportFromFileSystemMItem")},
         [](const In &i) { return i.Open && i.Rights.Documents_Import; },
         [](const In &i) { return i.Rights.Documents_Import; }},
        // The auto import uploads pages like the import from the file system.
        {{QStringLiteral("StartAutoImportMItem")},
         [](const In &i) { return i.Open && i.Rights.Documents_Import; },
         [](const In &i) { return i.Rights.Documents_Import; }},
        {{QStringLiteral("ImportToolBar")},
         {},
         [](const In &i) { return i.Rights.Documents_Scan || i.Rights.Documents_Import; }},
        {{QStringLiteral("ExportBlobsToFileSystem")},
         [](const In &i) { return stack(i) && i.Rights.Documents_ExportToFileSystem; },
         {}},
        // Reserve page.
        {{QStringLiteral("BackReserveButton")},
         [](const In &i) { return reserve(i) && i.Rights.Documents_ReleaseReserve; },
         [](const In &i) { return i.Rights.Documents_ReleaseReserve; }},
        {{QStringLiteral("DeleteReserveBlobButton")},
         [](const In &i) { return reserve(i) && i.Rights.Documents_Delete; },
         [](const In &i) { return i.Rights.Documents_Delete; }},
        {{QStringLiteral("ManageReserveToolbar")},
         {},
         [](const In &i) { return i.Rights.Documents_ReleaseReserve || i.Rights.Documents_Delete; }},
        {{QStringLiteral("SelectAllReserveButton"), QStringLiteral("InvertSelectionReserveButton"),
          QStringLiteral("UnSelectAllReserveButton")},
         reserve,
         {}},
        {{QStringLiteral("FirstReserveButton"), QStringLiteral("PriorReserveButton")},
         [](const In &i) { return reserve(i) && i.Fr > 0; },
         {}},
        {{QStringLiteral("NextReserveButton"), QStringLiteral("LastReserveButton")},
         [](const In &i) { return reserve(i) && i.Fr < i.ReserveRows - 1; },
         {}},
    };
    return table;
}

} // namespace

QHash<QString, TzqCommandState> TzqCommandStates::Compute(const TzqCommandInputs &Inputs)
{
    QHash<QString, TzqCommandState> states;
    for (const Rule &rule : rules()) {
        const TzqCommandState state{!rule.Enabled || rule.Enabled(Inputs),
                                    !rule.Visible || rule.Visible(Inputs)};
        for (const QString &name : rule.Names)
            states.insert(name, state);
    }
    return states;
}

QStringList TzqCommandStates::Names()
{
    QStringList names;
    for (const Rule &rule : rules())
        names += rule.Names;
    return names;
}

} // namespace zq
