#include "main/zqCommandTable.h"

#include "client/zqDovraBindings.h"
#include "main/MainUnit_p.h"
#include "main/zqMainExtras.h"

#include <QtCore/QHash>

#include <tuple>

namespace zq {

namespace {

using In = TzqCommandInputs;
using C = TzqCommand;
using K = TzqCommandKind;
using H = TzqCommandHandler;
using S = QStyle;
using W = TMainForm;
using X = TzqMainExtras;
using B = dovra::TzqBindingCommands;
using dovra::TzqScanTask;
using namespace mainwin_p;

// ---- The rules, shared by the commands that act alike ----

bool stack(const In &i)
{
    return i.StackRows > 0;
}
bool reserve(const In &i)
{
    return i.ReserveRows > 0;
}
bool open(const In &i)
{
    return i.Open;
}
bool doc(const In &i)
{
    return i.Doc;
}
bool notTraining(const In &i)
{
    return !i.Train;
}
bool scanEnabled(const In &i)
{
    return i.ScannerProfiles > 0 && i.Rights.Documents_Scan;
}
bool scanVisible(const In &i)
{
    return i.Rights.Documents_Scan;
}
bool importEnabled(const In &i)
{
    return i.Open && i.Rights.Documents_Import;
}
bool importVisible(const In &i)
{
    return i.Rights.Documents_Import;
}
// The drop-down of "Tack" creates bindings as the button does: the same right.
bool tackItem(const In &i)
{
    return stack(i) && i.Rights.Bindings_Create;
}
bool stackBack(const In &i)
{
    return stack(i) && i.Fs > 0;
}
bool stackForward(const In &i)
{
    return stack(i) && i.Fs < i.StackRows - 1;
}
bool reserveBack(const In &i)
{
    return reserve(i) && i.Fr > 0;
}
bool reserveForward(const In &i)
{
    return reserve(i) && i.Fr < i.ReserveRows - 1;
}
bool tacksBrowse(const In &i)
{
    return i.Tacks && !i.Train;
}
bool tackStep(const In &i)
{
    return i.Tacks && i.Bnd && !i.Train;
}
bool deleteVisible(const In &i)
{
    return i.Rights.Documents_Delete;
}
bool releaseVisible(const In &i)
{
    return i.Dov && i.Rights.Bindings_Release;
}
bool exportVisible(const In &i)
{
    return i.Dov && i.Rights.Bindings_Export;
}
bool exportCommon(const In &i)
{
    return !i.Train && !i.Sap &&
           ((i.Tacks && i.Rights.Bindings_Export) || (i.Bnd && i.Rights.Bindings_ExportToFilesystem));
}
bool statisticsVisible(const In &i)
{
    return i.Rights.Statistics_Show;
}
bool favoritesEnabled(const In &i)
{
    return i.Rights.Application_ManageFavorites;
}

// The class a handler is a member of, and the arguments it takes.
template <typename> struct HandlerOf;
template <typename R, typename C, typename... A> struct HandlerOf<R (C::*)(A...)>
{
    using Class = C;
    using Args = std::tuple<A...>;
};

} // namespace

template <auto Handler> void TzqCommandTable::run(TMainForm &Window, [[maybe_unused]] qint32 Arg)
{
    using Of = HandlerOf<decltype(Handler)>;
    using Class = typename Of::Class;
    constexpr size_t arity = std::tuple_size_v<typename Of::Args>;
    static_assert(arity == 0 || std::is_same_v<Class, TMainForm>,
                  "only the window's handlers take the argument");
    static_assert(arity <= 1, "a handler takes at most the row's argument");
    if constexpr (std::is_same_v<Class, TMainForm>) {
        if constexpr (arity == 0)
            (void)(Window.*Handler)();
        else
            (void)(Window.*Handler)(static_cast<std::tuple_element_t<0, typename Of::Args>>(Arg));
    } else if constexpr (std::is_same_v<Class, TzqMainExtras>) {
        if (TzqMainExtras *extras = Window.d->extras)
            (extras->*Handler)();
    } else {
        static_assert(std::is_same_v<Class, dovra::TzqBindingCommands>, "a handler of an unknown class");
        Window.runTackCommand(Handler);
    }
}

// One row per command, in the order of the ids.
QList<TzqCommandRow> TzqCommandTable::makeRows()
{
    QList<TzqCommandRow> rows = {
        // ---- File face: its list, the option panels, the scanner page's buttons ----
        {C::OpenApplicationItem, K::PagerItem, C::None, -1, "Open", S::SP_CustomBase, false,
         run<&W::SelectApplication>, nullptr, [](const In &i) { return i.Rights.Application_Select; }},
        {C::CloseApplicationItem, K::PagerItem, C::None, -1, "Close", S::SP_CustomBase, false,
         run<&W::CloseApplicationItemClick>, nullptr, [](const In &i) { return i.Rights.Application_Close; }},
        {C::StatisticsItem, K::PagerItem, C::None, -1, "Statistics", S::SP_CustomBase, false,
         run<&W::StatisticsItemClick>, nullptr, statisticsVisible},
        {C::ScannerItem, K::PagerItem, C::None, -1, "Scanner", S::SP_CustomBase, false,
         run<&W::ScannerItemClick>, nullptr, [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {C::CommonOptionsItem, K::PagerItem, C::None, -1, "Client", S::SP_CustomBase, false,
         run<&W::CommonOptionsItemClick>, nullptr, [](const In &i) { return i.Rights.Configuration_Common; }},
        {C::AboutItem, K::PagerItem, C::None, -1, "About", S::SP_CustomBase, false, run<&W::AboutItemClick>},
        {C::FileFrameCloseItem, K::PagerItem, C::None, -1, "Exit", S::SP_CustomBase, false,
         run<&W::FileFrameCloseItemClick>},
        {C::BehaviourPanel, K::Panel, C::None, -1, "Behaviour", S::SP_CustomBase, false, H::None,
         [](const In &i) { return i.Rights.Configuration_Behaviour; }},
        {C::ViewOptionsPanel, K::Panel, C::None, -1, "View", S::SP_CustomBase, false, H::None,
         [](const In &i) { return i.Rights.Configuration_View; }},
        {C::NewProfileButton, K::Control, C::None, -1, "New", S::SP_CustomBase, false, H::None,
         [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {C::DeleteProfileButton, K::Control, C::None, -1, "Delete", S::SP_CustomBase, false, H::None,
         [](const In &i) { return i.Rights.ScanProfiles_Delete; }},

        // ---- Stack page ----
        {C::ImportToolBar, K::Bar, C::None, tpStack, "Import", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) { return i.Rights.Documents_Scan || i.Rights.Documents_Import; }},
        {C::ImportBlobButton, K::Button, C::ImportToolBar, -1, "Import", S::SP_DialogOpenButton, false,
         run<&W::ImportBlobButtonClick>, importEnabled, importVisible},
        {C::ImportFromFileSystemMItem, K::MenuItem, C::ImportBlobButton, -1, "Import from file system",
         S::SP_CustomBase, false, run<&W::ImportBlobButtonClick>, importEnabled, importVisible, "Ctrl+I"},
        // The auto import uploads pages like the import from the file system.
        {C::StartAutoImportMItem, K::MenuItem, C::ImportBlobButton, -1, "Start auto import", S::SP_CustomBase,
         false, run<&W::StartAutoImportMItemClick>, importEnabled, importVisible},
        // A hidden button must not scan through its key or its drop-down either.
        {C::ScanButton, K::Button, C::ImportToolBar, -1, "Scan", S::SP_DriveDVDIcon, false,
         {run<&W::ScanClick>, TzqScanTask::zqST_Default}, scanEnabled, scanVisible, "Ctrl+S"},
        {C::InsertScanMItem, K::MenuItem, C::ScanButton, -1, "Insert", S::SP_CustomBase, false,
         {run<&W::ScanClick>, TzqScanTask::zqST_Insert}, scanEnabled, scanVisible},
        {C::ReplaceScanMItem, K::MenuItem, C::ScanButton, -1, "Replace", S::SP_CustomBase, false,
         {run<&W::ScanClick>, TzqScanTask::zqST_Replace}, scanEnabled, scanVisible},
        {C::ScanProfilesMItem, K::MenuItem, C::ScanButton, -1, "Profiles", S::SP_CustomBase, false, H::Menu,
         [](const In &i) { return i.Rights.ScanProfiles_Select; }, nullptr, "Alt+1 ... Alt+0"},
        {C::ScanProfilesManageMItem, K::MenuItem, C::ScanButton, -1, "Manage", S::SP_CustomBase, false,
         run<&W::ScanProfilesManageMItemClick>, [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {C::WorkToolBar, K::Bar, C::None, tpStack, "Indexing", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) {
             return i.Rights.Documents_StackRecognition || i.Rights.Bindings_Export || i.Rights.Bindings_Create;
         }},
        {C::CreateTackButton, K::Button, C::WorkToolBar, -1, "Tack", S::SP_FileDialogNewFolder, false,
         run<&W::CreateTackButtonClick>,
         [](const In &i) { return stack(i) && !i.Err && i.Rights.Bindings_Create; }, nullptr, "F2"},
        {C::TackWithMItem, K::MenuItem, C::CreateTackButton, -1, "Tack with viewed", S::SP_CustomBase, false,
         run<&W::TackWithMItemClick>, tackItem, nullptr, "F4"},
        {C::TackWithoutMItem, K::MenuItem, C::CreateTackButton, -1, "Tack without viewed", S::SP_CustomBase,
         false, run<&W::TackWithoutMItemClick>, tackItem, nullptr, "F3"},
        {C::TackSelectedMItem, K::MenuItem, C::CreateTackButton, -1, "Tack selected", S::SP_CustomBase, false,
         run<&W::CreateTackButtonClick>, tackItem},
        {C::TackAllMItem, K::MenuItem, C::CreateTackButton, -1, "Tack all", S::SP_CustomBase, false,
         run<&W::TackAllMItemClick>, tackItem},
        {C::AutoIndexButton, K::Button, C::WorkToolBar, -1, "Recognition", S::SP_FileDialogContentsView,
         false, run<&W::StackRecognitionMItemClick>,
         [](const In &i) { return stack(i) && i.RecognitionScheme && i.Rights.Documents_StackRecognition; },
         [](const In &i) { return i.Rights.Documents_StackRecognition; }},
        // The menu item runs the same recognition as the button.
        {C::StackRecognitionMItem, K::MenuItem, C::AutoIndexButton, -1, "Stack recognition", S::SP_CustomBase,
         false, run<&W::StackRecognitionMItemClick>,
         [](const In &i) { return stack(i) && i.RecognitionScript && i.Rights.Documents_StackRecognition; },
         nullptr, "Ctrl+F9"},
        {C::SinglePageRecoMItem, K::MenuItem, C::AutoIndexButton, -1, "Single page", S::SP_CustomBase, false,
         run<&W::SinglePageRecoMItemClick>, doc, nullptr, "F9"},
        {C::ResetRecognitionResultsMItem, K::MenuItem, C::AutoIndexButton, -1, "Reset recognition results",
         S::SP_CustomBase, false, run<&W::ResetRecognitionResultsMItemClick>, open},
        {C::ExportButton2, K::Button, C::WorkToolBar, -1, "Export", S::SP_DialogApplyButton, false,
         run<&W::ExportButton2Click>,
         [](const In &i) {
             return exportCommon(i) || (!i.Train && !i.Sap && stack(i) && i.Rights.Documents_ExportToFileSystem);
         },
         exportVisible, "Ctrl+E"},
        {C::ManageBlobsToolbar, K::Bar, C::None, tpStack, "Documents", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) { return i.Rights.Documents_Reserve || i.Rights.Documents_Delete; }},
        {C::SendToReserveButton, K::Button, C::ManageBlobsToolbar, -1, "On hold", S::SP_MediaPause, false,
         run<&W::SendToReserveButtonClick>,
         [](const In &i) { return stack(i) && i.Rights.Documents_Reserve; }, nullptr, "F5"},
        {C::DeleteBlobButton, K::Button, C::ManageBlobsToolbar, -1, "Delete", S::SP_TrashIcon, false,
         run<&W::DeleteBlobButtonClick>, [](const In &i) { return stack(i) && i.Rights.Documents_Delete; },
         nullptr, "Ctrl+Del"},
        {C::ExportBlobsToFileSystem, K::Button, C::ManageBlobsToolbar, -1, "Save pages",
         S::SP_DialogSaveButton, false, run<&W::ExportBlobsToFileSystemClick>,
         [](const In &i) { return stack(i) && i.Rights.Documents_ExportToFileSystem; }},
        {C::SelectionStackToolBar, K::Bar, C::None, tpStack, "Selection", S::SP_CustomBase, false, H::None},
        {C::SelectAllStackButton, K::Button, C::SelectionStackToolBar, -1, "Select all",
         S::SP_DialogYesButton, false, {run<&W::SelectInStack>, slAll}, stack, nullptr, "Ctrl+A"},
        {C::UnSelectAllStackButton, K::Button, C::SelectionStackToolBar, -1, "Unselect all",
         S::SP_DialogNoButton, false, {run<&W::SelectInStack>, slNone}, stack, nullptr, "Ctrl+U"},
        {C::InvertSelectionStackButton, K::Button, C::SelectionStackToolBar, -1, "Invert",
         S::SP_BrowserReload, false, {run<&W::SelectInStack>, slInvert}, stack},
        {C::NavigateStackToolBar, K::Bar, C::None, tpStack, "Navigation", S::SP_CustomBase, false, H::None},
        {C::FirstStackButton, K::Button, C::NavigateStackToolBar, -1, "First", S::SP_MediaSkipBackward, false,
         {run<&W::MoveInStack>, Qt::Key_Home}, stackBack},
        {C::PriorStackButton, K::Button, C::NavigateStackToolBar, -1, "Prev", S::SP_MediaSeekBackward, false,
         {run<&W::MoveInStack>, Qt::Key_Up}, stackBack},
        {C::NextStackButton, K::Button, C::NavigateStackToolBar, -1, "Next", S::SP_MediaSeekForward, false,
         {run<&W::MoveInStack>, Qt::Key_Down}, stackForward},
        {C::LastStackButton, K::Button, C::NavigateStackToolBar, -1, "Last", S::SP_MediaSkipForward, false,
         {run<&W::MoveInStack>, Qt::Key_End}, stackForward},
        {C::FieldsToolBar, K::Bar, C::None, tpStack, "Fields", S::SP_CustomBase, false, H::None},
        {C::JumbToWarnStackButton, K::Button, C::FieldsToolBar, -1, "Jump", S::SP_MessageBoxWarning, false,
         run<&W::JumbToWarnStackButtonClick>, stack},
        {C::InitFieldsButton, K::Button, C::FieldsToolBar, -1, "Init", S::SP_FileIcon, false,
         run<&W::InitFieldsButtonClick>, open},
        // Repeating the last values changes the mask only; the key reaches it too, so the right
        // that shows the button also enables it.
        {C::CopyValuesButton, K::Button, C::FieldsToolBar, -1, "Repeat", S::SP_BrowserReload, false,
         run<&W::CopyValuesButtonClick>, [](const In &i) { return i.Open && i.Rights.Fields_Repeat; },
         [](const In &i) { return i.Rights.Fields_Repeat; }},
        {C::StackAddinsToolBar, K::Bar, C::None, tpStack, "Add-ins", S::SP_CustomBase, false, H::None,
         notTraining},

        // ---- Reserve page ----
        {C::ManageReserveToolbar, K::Bar, C::None, tpReserve, "Documents", S::SP_CustomBase, false, H::None,
         nullptr, [](const In &i) { return i.Rights.Documents_ReleaseReserve || i.Rights.Documents_Delete; }},
        {C::BackReserveButton, K::Button, C::ManageReserveToolbar, -1, "Release", S::SP_MediaPlay, false,
         run<&W::BackReserveButtonClick>,
         [](const In &i) { return reserve(i) && i.Rights.Documents_ReleaseReserve; },
         [](const In &i) { return i.Rights.Documents_ReleaseReserve; }, "F5"},
        {C::DeleteReserveBlobButton, K::Button, C::ManageReserveToolbar, -1, "Delete", S::SP_TrashIcon, false,
         run<&W::DeleteReserveBlobButtonClick>,
         [](const In &i) { return reserve(i) && i.Rights.Documents_Delete; }, deleteVisible, "Ctrl+Del"},
        {C::SelectionReserveToolBar, K::Bar, C::None, tpReserve, "Selection", S::SP_CustomBase, false, H::None},
        {C::SelectAllReserveButton, K::Button, C::SelectionReserveToolBar, -1, "Select all",
         S::SP_DialogYesButton, false, {run<&W::SelectInReserve>, slAll}, reserve, nullptr, "Ctrl+A"},
        {C::UnSelectAllReserveButton, K::Button, C::SelectionReserveToolBar, -1, "Unselect all",
         S::SP_DialogNoButton, false, {run<&W::SelectInReserve>, slNone}, reserve, nullptr, "Ctrl+U"},
        {C::InvertSelectionReserveButton, K::Button, C::SelectionReserveToolBar, -1, "Invert",
         S::SP_BrowserReload, false, {run<&W::SelectInReserve>, slInvert}, reserve},
        {C::NavigateReserveToolBar, K::Bar, C::None, tpReserve, "Navigation", S::SP_CustomBase, false, H::None},
        {C::FirstReserveButton, K::Button, C::NavigateReserveToolBar, -1, "First", S::SP_MediaSkipBackward,
         false, {run<&W::MoveInReserve>, Qt::Key_Home}, reserveBack},
        {C::PriorReserveButton, K::Button, C::NavigateReserveToolBar, -1, "Prev", S::SP_MediaSeekBackward,
         false, {run<&W::MoveInReserve>, Qt::Key_Up}, reserveBack},
        {C::NextReserveButton, K::Button, C::NavigateReserveToolBar, -1, "Next", S::SP_MediaSeekForward,
         false, {run<&W::MoveInReserve>, Qt::Key_Down}, reserveForward},
        {C::LastReserveButton, K::Button, C::NavigateReserveToolBar, -1, "Last", S::SP_MediaSkipForward,
         false, {run<&W::MoveInReserve>, Qt::Key_End}, reserveForward},
        {C::ReserveAddinsToolBar, K::Bar, C::None, tpReserve, "Add-ins", S::SP_CustomBase, false, H::None,
         notTraining},

        // ---- Bindings page ----
        {C::WorkTackToolBar, K::Bar, C::None, tpBindings, "Indexing", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) {
             return i.Rights.Bindings_Save || i.Rights.Bindings_SingleExport || i.Rights.Bindings_Export;
         }},
        {C::SaveTackButton, K::Button, C::WorkTackToolBar, -1, "Save", S::SP_DialogSaveButton, false,
         run<&W::SaveTackButtonClick>,
         [](const In &i) { return i.IndexChanged && i.Bnd && !i.Train && i.Rights.Bindings_Save; },
         [](const In &i) { return i.Rights.Bindings_Save; }, "F2"},
        {C::OkayButton, K::Button, C::WorkTackToolBar, -1, "Release", S::SP_DialogApplyButton, false,
         run<&W::OkayButtonClick>,
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_SingleExport && !i.Sap; },
         [](const In &i) { return i.Rights.Bindings_SingleExport; }, "F4"},
        {C::ExportButton1, K::Button, C::WorkTackToolBar, -1, "Export", S::SP_ArrowRight, false,
         run<&W::ExportButton1Click>, exportCommon, exportVisible, "Ctrl+E"},
        {C::RefreshTacksToolBar, K::Bar, C::None, tpBindings, "Refresh", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) { return i.Rights.Bindings_Refresh; }},
        {C::RefreshTackButton, K::Button, C::RefreshTacksToolBar, -1, "Refresh", S::SP_BrowserReload, false,
         run<&W::RefreshTackButtonClick>, [](const In &i) { return !i.Train && i.Rights.Bindings_Refresh; },
         nullptr, "F5"},
        {C::ModifyTackToolBar, K::Bar, C::None, tpBindings, "Modify", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) {
             return i.Rights.Bindings_Release || i.Rights.Bindings_Delete || i.Rights.Documents_Delete;
         }},
        {C::CancelTackButton, K::Button, C::ModifyTackToolBar, -1, "Cancel", S::SP_DialogCancelButton, false,
         {run<&W::DeleteTackButtonClick>, true},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_Release; }, releaseVisible,
         "Ctrl+F5"},
        // Dissolving every binding is the "Cancel" of each one.
        {C::CancelAllTacksMItem, K::MenuItem, C::CancelTackButton, -1, "Cancel all bindings",
         S::SP_CustomBase, false, {run<&W::DeleteAllTacksMItemClick>, true},
         [](const In &i) { return i.Tacks && !i.Train && i.Rights.Bindings_Release; }, releaseVisible},
        {C::DeleteTackButton, K::Button, C::ModifyTackToolBar, -1, "Delete", S::SP_TrashIcon, false,
         {run<&W::DeleteTackButtonClick>, false},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_Delete; },
         [](const In &i) { return i.Rights.Bindings_Delete; }},
        {C::DeleteAllTacksMItem, K::MenuItem, C::DeleteTackButton, -1, "Delete all bindings",
         S::SP_CustomBase, false, {run<&W::DeleteAllTacksMItemClick>, false},
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_DeleteAll; }},
        {C::DeleteTackBlobButton, K::Button, C::ModifyTackToolBar, -1, "Delete page",
         S::SP_DialogDiscardButton, false, run<&W::DeleteTackBlobButtonClick>,
         [](const In &i) { return i.Bnd && !i.Train && i.ViewBlobId && i.Rights.Documents_Delete; },
         deleteVisible, "Ctrl+Del"},
        {C::NavigateTackToolBar, K::Bar, C::None, tpBindings, "Navigation", S::SP_CustomBase, false, H::None},
        {C::FirstTackButton, K::Button, C::NavigateTackToolBar, -1, "First", S::SP_MediaSkipBackward, false,
         run<&B::FirstTackButtonClick>, tacksBrowse, nullptr, "Ctrl+Home"},
        {C::PriorTackButton, K::Button, C::NavigateTackToolBar, -1, "Prev", S::SP_MediaSeekBackward, false,
         run<&B::PriorTackButtonClick>, tackStep, nullptr, "Ctrl+PgUp"},
        {C::NextTackButton, K::Button, C::NavigateTackToolBar, -1, "Next", S::SP_MediaSeekForward, false,
         run<&B::NextTackButtonClick>, tackStep, nullptr, "Ctrl+PgDown"},
        {C::LastTackButton, K::Button, C::NavigateTackToolBar, -1, "Last", S::SP_MediaSkipForward, false,
         run<&B::LastTackButtonClick>, tacksBrowse, nullptr, "Ctrl+End"},
        {C::SearchTackButton, K::Button, C::NavigateTackToolBar, -1, "Search", S::SP_FileDialogContentsView,
         false, run<&B::SearchTackButtonClick>, tacksBrowse},
        {C::JumbToWarnTacksButton, K::Button, C::NavigateTackToolBar, -1, "Jump", S::SP_MessageBoxWarning,
         false, run<&B::JumbToWarnTacksButtonClick>, [](const In &i) { return i.Bnd && !i.Train; }},
        {C::BindingsNoteToolBar, K::Bar, C::None, tpBindings, "Note", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) { return (i.Rights.Notes_Edit || i.Rights.Notes_Delete) && i.ShowNoteToolBars; }},
        {C::EditNoteButton, K::Button, C::BindingsNoteToolBar, -1, "Edit note", S::SP_FileDialogDetailedView,
         false, run<&B::EditNoteButtonClick>,
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Notes_Edit; },
         [](const In &i) { return i.Rights.Notes_Edit; }, "Ctrl+N"},
        {C::DeleteNoteButton, K::Button, C::BindingsNoteToolBar, -1, "Delete note", S::SP_DialogDiscardButton,
         false, run<&B::DeleteNoteButtonClick>,
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Notes_Delete; },
         [](const In &i) { return i.Rights.Notes_Delete; }},
        {C::FileTackToolBar, K::Bar, C::None, tpBindings, "File", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) {
             return i.Rights.Bindings_Import || (i.Kes && i.Rights.Documents_ExportToFileSystem);
         }},
        {C::ImportTacksButton, K::Button, C::FileTackToolBar, -1, "Import", S::SP_DialogOpenButton, false,
         run<&B::ImportTacksButtonClick>, [](const In &i) { return !i.Train && i.Rights.Bindings_Import; },
         [](const In &i) { return i.Rights.Bindings_Import; }, "Ctrl+I"},
        // "Save as..." itself writes the binding as its first item does.
        {C::ExportToDiskButton, K::Button, C::FileTackToolBar, -1, "Save as...", S::SP_DialogSaveButton,
         false, run<&B::ExportBindingToFileSystemClick>,
         [](const In &i) { return i.Bnd && !i.Train && i.Rights.Documents_ExportToFileSystem; },
         [](const In &i) { return i.Kes && i.Rights.Documents_ExportToFileSystem; }},
        {C::ExportBindingToFileSystem, K::MenuItem, C::ExportToDiskButton, -1,
         "Export binding to file system", S::SP_CustomBase, false, run<&B::ExportBindingToFileSystemClick>,
         [](const In &i) { return i.Bnd && i.Rights.Bindings_ExportToFilesystem; }},
        {C::SaveTackBlobsAs, K::MenuItem, C::ExportToDiskButton, -1, "Save pages as", S::SP_CustomBase, false,
         run<&B::SaveTackBlobsAsClick>,
         [](const In &i) { return i.Bnd && i.Rights.Documents_ExportToFileSystem; }},
        {C::TrainingToolBar, K::Bar, C::None, tpBindings, "Training", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) { return i.Kes && i.Rights.Documents_Train; }},
        {C::TrainingButton, K::Button, C::TrainingToolBar, -1, "Train", S::SP_FileDialogInfoView, true,
         run<&X::TrainingButtonClick>,
         [](const In &i) { return i.TrainingAvailable && i.Bnd && i.Doc && i.Rights.Documents_Train; }},
        // Acts only while "Train" may: the same rule.
        {C::RemoveTrainingMenuItem, K::MenuItem, C::TrainingButton, -1, "Remove training", S::SP_CustomBase,
         false, run<&X::RemoveTrainingMenuItemClick>,
         [](const In &i) { return i.TrainingAvailable && i.Bnd && i.Doc && i.Rights.Documents_Train; }},
        {C::TacksAddinsToolBar, K::Bar, C::None, tpBindings, "Add-ins", S::SP_CustomBase, false, H::None,
         notTraining},

        // ---- The lists' context menu: "Scan" at the focused page row ----
        {C::BindingScanMItem, K::MenuItem, C::None, -1, "Scan", S::SP_CustomBase, false, H::Menu, scanEnabled,
         scanVisible},
        {C::AppendScanPagesMItem, K::MenuItem, C::BindingScanMItem, -1, "Append", S::SP_CustomBase, false,
         {run<&W::ScanAtPopupRow>, TzqScanTask::zqST_Default}},
        {C::InsertScanPageMItem, K::MenuItem, C::BindingScanMItem, -1, "Insert", S::SP_CustomBase, false,
         {run<&W::ScanAtPopupRow>, TzqScanTask::zqST_Insert}},
        {C::ReplaceScanPageMItem, K::MenuItem, C::BindingScanMItem, -1, "Replace", S::SP_CustomBase, false,
         {run<&W::ScanAtPopupRow>, TzqScanTask::zqST_Replace}},

        // ---- Document page ----
        {C::DocActionToolBar, K::Bar, C::None, tpDocument, "Actions", S::SP_CustomBase, false, H::None, nullptr,
         [](const In &i) { return i.Rights.Documents_Print || i.Rights.Documents_EMail; }},
        {C::PrintButton, K::Button, C::DocActionToolBar, -1, "Print", S::SP_FileIcon, false,
         run<&X::PrintButtonClick>, [](const In &i) { return i.Doc && i.Rights.Documents_Print; }},
        {C::eMailButton, K::Button, C::DocActionToolBar, -1, "E-mail", S::SP_DirLinkIcon, false,
         run<&X::eMailButtonClick>, [](const In &i) { return i.Doc && i.Rights.Documents_EMail; }},
        {C::RotateToolBar, K::Bar, C::None, tpDocument, "Rotate", S::SP_CustomBase, false, H::None},
        {C::RotateLeftButton, K::Button, C::RotateToolBar, -1, "Left", S::SP_ArrowBack, false,
         run<&X::RotateLeftButtonClick>, doc, nullptr, "Ctrl+L"},
        {C::RotateRightButton, K::Button, C::RotateToolBar, -1, "Right", S::SP_ArrowForward, false,
         run<&X::RotateRightButtonClick>, doc, nullptr, "Ctrl+R"},

        // ---- View page: the switches act on the open application's view ----
        {C::ZoomToolBar, K::Bar, C::None, tpView, "Zoom", S::SP_CustomBase, false, H::None},
        {C::ZoomInButton, K::Button, C::ZoomToolBar, -1, "Zoom in", S::SP_ArrowUp, false,
         run<&W::ZoomInButtonClick>, doc, nullptr, "Ctrl++"},
        {C::ZoomOutButton, K::Button, C::ZoomToolBar, -1, "Zoom out", S::SP_ArrowDown, false,
         run<&W::ZoomOutButtonClick>, doc, nullptr, "Ctrl+-"},
        {C::FitToSizeButton, K::Button, C::ZoomToolBar, -1, "Best fit", S::SP_TitleBarMaxButton, true,
         run<&W::FitToSizeButtonClick>, doc},
        {C::FitToWidthButton, K::Button, C::ZoomToolBar, -1, "Fit to width", S::SP_TitleBarNormalButton, true,
         run<&W::FitToWidthButtonClick>, doc},
        {C::ZoomLockButton, K::Button, C::ZoomToolBar, -1, "Zoom lock", S::SP_DialogResetButton, true,
         run<&W::ZoomLockButtonClick>, open},
        {C::ZonesToolBar, K::Bar, C::None, tpView, "Zones", S::SP_CustomBase, false, H::None},
        // Drawn on every display while it is down: no handler of its own.
        {C::ShowZonesButton, K::Button, C::ZonesToolBar, -1, "Show zones", S::SP_FileDialogListView, true, H::None,
         open},
        {C::ZoomToZonesButton, K::Button, C::ZonesToolBar, -1, "Zone zoom", S::SP_FileDialogContentsView, true,
         H::None, open},
        {C::ZoneZoom10, K::MenuItem, C::ZoomToZonesButton, -1, "10%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 10}, open},
        {C::ZoneZoom20, K::MenuItem, C::ZoomToZonesButton, -1, "20%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 20}, open},
        {C::ZoneZoom30, K::MenuItem, C::ZoomToZonesButton, -1, "30%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 30}, open},
        {C::ZoneZoom40, K::MenuItem, C::ZoomToZonesButton, -1, "40%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 40}, open},
        {C::ZoneZoom50, K::MenuItem, C::ZoomToZonesButton, -1, "50%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 50}, open},
        {C::ZoneZoom60, K::MenuItem, C::ZoomToZonesButton, -1, "60%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 60}, open},
        {C::ZoneZoom70, K::MenuItem, C::ZoomToZonesButton, -1, "70%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 70}, open},
        {C::ZoneZoom80, K::MenuItem, C::ZoomToZonesButton, -1, "80%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 80}, open},
        {C::ZoneZoom90, K::MenuItem, C::ZoomToZonesButton, -1, "90%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 90}, open},
        {C::ZoneZoom100, K::MenuItem, C::ZoomToZonesButton, -1, "100%", S::SP_CustomBase, true,
         {run<&W::ZoneZoomClick>, 100}, open},
        {C::ViewToolBar, K::Bar, C::None, tpView, "View", S::SP_CustomBase, false, H::None},
        {C::InvertedButton, K::Button, C::ViewToolBar, -1, "Inverted", S::SP_DesktopIcon, true,
         run<&W::InvertedButtonClick>, open},
        {C::ExtraViewButton, K::Button, C::ViewToolBar, -1, "Extra view", S::SP_TitleBarNormalButton, true,
         run<&W::ExtraViewButtonClick>, open},
        {C::Borderless, K::MenuItem, C::ExtraViewButton, -1, "Borderless", S::SP_CustomBase, true,
         run<&W::BorderlessClick>, open},
        {C::StayOnTop, K::MenuItem, C::ExtraViewButton, -1, "Stay on top", S::SP_CustomBase, true,
         run<&W::StayOnTopClick>, open},
        {C::ThumbSizeButton, K::Button, C::ViewToolBar, -1, "Size", S::SP_FileDialogDetailedView, false,
         run<&W::ThumbSizeButtonClick>, open},

        // ---- Application page ----
        {C::ApplicationToolBar, K::Bar, C::None, tpApplication, "Application", S::SP_CustomBase, false, H::None},
        {C::OpenApplicationButton, K::Button, C::ApplicationToolBar, -1, "Open", S::SP_DirOpenIcon, false,
         run<&W::OpenApplicationButtonClick>, [](const In &i) { return i.Rights.Application_Select; },
         nullptr, "Ctrl+O"},
        {C::CloseApplicationButton, K::Button, C::ApplicationToolBar, -1, "Close", S::SP_DirClosedIcon, false,
         run<&W::CloseApplicationButtonClick>,
         [](const In &i) { return i.Open && i.Rights.Application_Close; }},
        {C::FavoritesButton, K::Button, C::ApplicationToolBar, -1, "Favorites", S::SP_DirHomeIcon, false, H::Menu,
         favoritesEnabled},
        {C::FavoriteOptionsMItem, K::MenuItem, C::FavoritesButton, -1, "Options", S::SP_CustomBase, false, H::Menu,
         favoritesEnabled},
        // Adding and the shortcut wait for an application; the window enables them when one opens.
        {C::AddToFavoritesMItem, K::MenuItem, C::FavoriteOptionsMItem, -1, "Add to favorites",
         S::SP_CustomBase, false, run<&X::AddToFavoritesMItemClick>},
        {C::CreateDesktopShortcutMItem, K::MenuItem, C::FavoriteOptionsMItem, -1, "Create desktop shortcut",
         S::SP_CustomBase, false, run<&X::CreateDesktopShortcutMItemClick>},
        {C::ClearFavoritesMItem, K::MenuItem, C::FavoriteOptionsMItem, -1, "Clear favorites",
         S::SP_CustomBase, false, run<&X::ClearFavoritesMItemClick>},
        {C::RemoveSelectedFavoritesMItem, K::MenuItem, C::FavoriteOptionsMItem, -1,
         "Remove selected favorites", S::SP_CustomBase, false, run<&X::RemoveSelectedFavoritesMItemClick>},

        // ---- Add-ins page (filled by the application) and development page ----
        {C::AddinsToolBar, K::Bar, C::None, tpAddins, "Add-ins", S::SP_CustomBase, false, H::None},
        {C::DevToolBar, K::Bar, C::None, tpDev, "Development", S::SP_CustomBase, false, H::None},
        {C::ExecuteDevScriptButton, K::Button, C::DevToolBar, -1, "Execute", S::SP_MediaPlay, false,
         run<&X::ExecuteDevScriptButtonClick>},
        {C::TestButton, K::Button, C::DevToolBar, -1, "Test", S::SP_FileDialogInfoView, false,
         run<&X::TestButtonClick>},
    };
    // The buttons' pictures from the icon theme, drawn sharp at any scale.
    const std::pair<C, const char *> iconNames[] = {
        {C::ImportBlobButton, "document-import"},
        {C::ScanButton, "document-scan"},
        {C::CreateTackButton, "document-new"},
        {C::AutoIndexButton, "tools-wizard"},
        {C::ExportButton2, "document-export"},
        {C::SendToReserveButton, "media-playback-pause"},
        {C::DeleteBlobButton, "edit-delete"},
        {C::ExportBlobsToFileSystem, "document-save-as"},
        {C::SelectAllStackButton, "edit-select-all"},
        {C::UnSelectAllStackButton, "edit-select-none"},
        {C::InvertSelectionStackButton, "edit-select-invert"},
        {C::FirstStackButton, "go-first"},
        {C::PriorStackButton, "go-previous"},
        {C::NextStackButton, "go-next"},
        {C::LastStackButton, "go-last"},
        {C::JumbToWarnStackButton, "go-jump"},
        {C::InitFieldsButton, "edit-clear"},
        {C::CopyValuesButton, "media-playlist-repeat"},
        {C::BackReserveButton, "media-playback-start"},
        {C::DeleteReserveBlobButton, "edit-delete"},
        {C::SelectAllReserveButton, "edit-select-all"},
        {C::UnSelectAllReserveButton, "edit-select-none"},
        {C::InvertSelectionReserveButton, "edit-select-invert"},
        {C::FirstReserveButton, "go-first"},
        {C::PriorReserveButton, "go-previous"},
        {C::NextReserveButton, "go-next"},
        {C::LastReserveButton, "go-last"},
        {C::SaveTackButton, "document-save"},
        {C::OkayButton, "dialog-ok-apply"},
        {C::ExportButton1, "document-export"},
        {C::RefreshTackButton, "view-refresh"},
        {C::CancelTackButton, "dialog-cancel"},
        {C::DeleteTackButton, "edit-delete"},
        {C::DeleteTackBlobButton, "edit-delete-remove"},
        {C::FirstTackButton, "go-first"},
        {C::PriorTackButton, "go-previous"},
        {C::NextTackButton, "go-next"},
        {C::LastTackButton, "go-last"},
        {C::SearchTackButton, "edit-find"},
        {C::JumbToWarnTacksButton, "go-jump"},
        {C::EditNoteButton, "document-edit"},
        {C::DeleteNoteButton, "edit-delete-shred"},
        {C::ImportTacksButton, "document-import"},
        {C::ExportToDiskButton, "document-save-as"},
        {C::TrainingButton, "games-hint"},
        {C::PrintButton, "document-print"},
        {C::eMailButton, "mail-send"},
        {C::RotateLeftButton, "object-rotate-left"},
        {C::RotateRightButton, "object-rotate-right"},
        {C::ZoomInButton, "zoom-in"},
        {C::ZoomOutButton, "zoom-out"},
        {C::FitToSizeButton, "zoom-fit-best"},
        {C::FitToWidthButton, "zoom-fit-width"},
        {C::ZoomLockButton, "object-locked"},
        {C::ShowZonesButton, "select-rectangular"},
        {C::ZoomToZonesButton, "zoom-select"},
        {C::InvertedButton, "invertimage"},
        {C::ExtraViewButton, "window-new"},
        {C::OpenApplicationButton, "document-open"},
        {C::CloseApplicationButton, "document-close"},
        {C::FavoritesButton, "bookmarks"},
        {C::ExecuteDevScriptButton, "system-run"},
        {C::TestButton, "debug-run"},
    };
    for (const auto &[id, name] : iconNames)
        rows[qsizetype(id)].IconName = name;
    return rows;
}

namespace {

const char *const kNames[] = {
#define ZQ_COMMAND_NAME(Name) #Name,
    ZQ_MAIN_COMMANDS(ZQ_COMMAND_NAME)
#undef ZQ_COMMAND_NAME
};
static_assert(std::size(kNames) == size_t(TzqCommand::Count));

} // namespace

const QList<TzqCommandRow> &TzqCommandTable::Rows()
{
    static const QList<TzqCommandRow> rows = [] {
        QList<TzqCommandRow> made = makeRows();
        // A row out of place would give one command another's caption and rule.
        for (qsizetype i = 0; i < made.size(); ++i) {
            Q_ASSERT_X(made.at(i).Id == TzqCommand(i), "TzqCommandTable", kNames[i]);
            // A bound command names its handler; a drop-down or a control has none of its own.
            Q_ASSERT_X((made.at(i).Handler.Kind == TzqCommandHandler::Bound) ==
                           (made.at(i).Handler.Fn != nullptr),
                       "TzqCommandTable", kNames[i]);
        }
        return made;
    }();
    return rows;
}

const TzqCommandRow &TzqCommandTable::Row(TzqCommand Id)
{
    return Rows().at(qsizetype(Id));
}

QString TzqCommandTable::Name(TzqCommand Id)
{
    return Id == TzqCommand::None ? QString() : QString::fromLatin1(kNames[qsizetype(Id)]);
}

std::optional<TzqCommand> TzqCommandTable::Find(const QString &Name)
{
    static const QHash<QString, TzqCommand> byName = [] {
        QHash<QString, TzqCommand> all;
        for (qsizetype i = 0; i < qsizetype(TzqCommand::Count); ++i)
            all.insert(QString::fromLatin1(kNames[i]), TzqCommand(i));
        return all;
    }();
    const auto it = byName.constFind(Name);
    return it == byName.cend() ? std::nullopt : std::optional<TzqCommand>(*it);
}

QList<TzqCommand> TzqCommandTable::Children(TzqCommand Parent)
{
    QList<TzqCommand> children;
    for (const TzqCommandRow &row : Rows())
        if (row.Parent == Parent && Parent != TzqCommand::None)
            children.append(row.Id);
    return children;
}

} // namespace zq
