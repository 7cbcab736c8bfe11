#pragma once

// Every command of the main window, declared once: its id, and one row with its control name, its
// place (tool bar, drop-down, file-face list), caption, picture, the rule that shows and enables
// it, its key, and the handler its trigger runs. The window makes its actions and tool bars from the
// rows, binds each key as its action's shortcut, connects every trigger to its row's handler in one
// place and applies the rules by id; TzqCommandStates computes the rules and where the keys act. A
// command the window has no control or handler for is found by walking the rows.
//
// The control name of a command is its id's name; no other file spells it. The handlers are named
// member functions of the window (or of the bindings' commands) in the files of their topic; only the rows
// name them, so no handler acts without its row.

#include "main/zqCommandStates.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/Qt>
#include <QtGui/QKeySequence>
#include <QtWidgets/QStyle>

#include <optional>
#include <type_traits>

namespace zq {

class TMainForm;

// The tool-bar pages in the pager's order; the pager's first tab opens the file face.
enum TzqToolBarPage {
    tpFile,
    tpStack,
    tpReserve,
    tpBindings,
    tpDocument,
    tpView,
    tpApplication,
    tpAddins,
    tpDev,
    tpCount
};

// What the selection commands do to a list's rows.
enum TzqRowSelection : int { slAll, slNone, slInvert };

// clang-format off
#define ZQ_MAIN_COMMANDS(X)                                                                                  \
    /* File face */                                                                                          \
    X(OpenApplicationItem) X(CloseApplicationItem) X(StatisticsItem) X(ScannerItem) X(CommonOptionsItem)     \
    X(AboutItem) X(FileFrameCloseItem) X(BehaviourPanel) X(ViewOptionsPanel) X(NewProfileButton)             \
    X(DeleteProfileButton)                                                                                   \
    /* Stack page */                                                                                         \
    X(ImportToolBar) X(ImportBlobButton) X(ImportFromFileSystemMItem) X(StartAutoImportMItem) X(ScanButton)  \
    X(InsertScanMItem) X(ReplaceScanMItem) X(ScanProfilesMItem) X(ScanProfilesManageMItem)                   \
    X(WorkToolBar) X(CreateTackButton) X(TackWithMItem) X(TackWithoutMItem) X(TackSelectedMItem)             \
    X(TackAllMItem) X(AutoIndexButton) X(StackRecognitionMItem) X(SinglePageRecoMItem)                       \
    X(ResetRecognitionResultsMItem) X(ExportButton2)                                                         \
    X(ManageBlobsToolbar) X(SendToReserveButton) X(DeleteBlobButton) X(DeleteStackBlob)                      \
    X(ExportBlobsToFileSystem)                                                                               \
    X(SelectionStackToolBar) X(SelectAllStackButton) X(UnSelectAllStackButton) X(InvertSelectionStackButton) \
    X(NavigateStackToolBar) X(FirstStackButton) X(PriorStackButton) X(NextStackButton) X(LastStackButton)    \
    X(FieldsToolBar) X(JumbToWarnStackButton) X(InitFieldsButton) X(CopyValuesButton)                        \
    X(StackAddinsToolBar)                                                                                    \
    /* Reserve page */                                                                                       \
    X(ManageReserveToolbar) X(BackReserveButton) X(DeleteReserveBlobButton) X(DeleteReserveBlob)             \
    X(SelectionReserveToolBar) X(SelectAllReserveButton) X(UnSelectAllReserveButton)                         \
    X(InvertSelectionReserveButton)                                                                          \
    X(NavigateReserveToolBar) X(FirstReserveButton) X(PriorReserveButton) X(NextReserveButton)               \
    X(LastReserveButton)                                                                                     \
    X(ReserveAddinsToolBar)                                                                                  \
    /* Bindings page */                                                                                      \
    X(WorkTackToolBar) X(SaveTackButton) X(OkayButton) X(ExportButton1)                                      \
    X(RefreshTacksToolBar) X(RefreshTackButton)                                                              \
    X(ModifyTackToolBar) X(CancelTackButton) X(CancelAllTacksMItem) X(DeleteTackButton)                      \
    X(DeleteAllTacksMItem) X(DeleteTackBlobButton)                                                           \
    X(NavigateTackToolBar) X(FirstTackButton) X(PriorTackButton) X(NextTackButton) X(LastTackButton)         \
    X(SearchTackButton) X(JumbToWarnTacksButton)                                                             \
    X(BindingsNoteToolBar) X(EditNoteButton) X(DeleteNoteButton)                                             \
    X(FileTackToolBar) X(ImportTacksButton) X(ExportToDiskButton) X(ExportBindingToFileSystem)               \
    X(SaveTackBlobsAs)                                                                                       \
    X(TrainingToolBar) X(TrainingButton) X(RemoveTrainingMenuItem)                                           \
    X(TacksAddinsToolBar)                                                                                    \
    /* The lists' context menu */                                                                            \
    X(BindingScanMItem) X(AppendScanPagesMItem) X(InsertScanPageMItem) X(ReplaceScanPageMItem)                \
    /* Document page */                                                                                      \
    X(DocActionToolBar) X(PrintButton) X(eMailButton)                                                        \
    X(RotateToolBar) X(RotateLeftButton) X(RotateRightButton)                                                \
    /* View page */                                                                                          \
    X(ZoomToolBar) X(ZoomInButton) X(ZoomOutButton) X(FitToSizeButton) X(FitToWidthButton) X(ZoomLockButton) \
    X(ZonesToolBar) X(ShowZonesButton) X(ZoomToZonesButton) X(ZoneZoom10) X(ZoneZoom20) X(ZoneZoom30)        \
    X(ZoneZoom40) X(ZoneZoom50) X(ZoneZoom60) X(ZoneZoom70) X(ZoneZoom80) X(ZoneZoom90) X(ZoneZoom100)       \
    X(ViewToolBar) X(InvertedButton) X(ExtraViewButton) X(Borderless) X(StayOnTop) X(ThumbSizeButton)        \
    /* Application page */                                                                                   \
    X(ApplicationToolBar) X(OpenApplicationButton) X(CloseApplicationButton) X(FavoritesButton)              \
    X(FavoriteOptionsMItem) X(AddToFavoritesMItem) X(CreateDesktopShortcutMItem) X(ClearFavoritesMItem)      \
    X(RemoveSelectedFavoritesMItem)                                                                          \
    /* Add-ins and development pages */                                                                      \
    X(AddinsToolBar) X(DevToolBar) X(ExecuteDevScriptButton) X(TestButton)
// clang-format on

enum class TzqCommand : qint16 {
#define ZQ_COMMAND_ID(Name) Name,
    ZQ_MAIN_COMMANDS(ZQ_COMMAND_ID)
#undef ZQ_COMMAND_ID
        Count,
    None = -1
};

// What a row makes.
enum class TzqCommandKind : quint8 {
    Bar,       // a tool bar of a tool-bar page (Page)
    Button,    // a button of the tool bar Parent
    MenuItem,  // an item of Parent's drop-down (of a button, or of another item's sub-menu)
    PagerItem, // an entry of the file face's list
    Panel,     // a group of controls that the rules enable
    Control,   // a button that its own editor makes and handles
    Key        // a command of the keyboard alone
};

// What acts when the command is triggered.
enum class TzqCommandHandler : quint8 {
    Bound, // the row's handler
    Menu,  // opens its drop-down, no handler of its own
    None   // no trigger (bars, panels) or handled by the control's own owner
};

// A command's handler: the window, and the row's argument where several commands share one handler
// (the factor of a zone-zoom step, the key of a list's move, a scan's task); 0 where it takes none.
using TzqCommandFn = void (*)(TMainForm &Window, qint32 Arg);

// What the row's trigger runs: its handler with its argument, or no handler of its own (Menu, None).
// A row names a handler in its place, so that no command is declared without it.
struct TzqCommandRun
{
    constexpr TzqCommandRun(TzqCommandHandler Without = TzqCommandHandler::None) : Kind(Without) {}
    constexpr TzqCommandRun(TzqCommandFn Handler) : Fn(Handler) {}
    template <typename A>
    requires std::is_integral_v<A> || std::is_enum_v<A>
    constexpr TzqCommandRun(TzqCommandFn Handler, A Argument) : Fn(Handler), Arg(qint32(Argument)) {}
    TzqCommandHandler Kind = TzqCommandHandler::Bound;
    TzqCommandFn Fn = nullptr;
    qint32 Arg = 0;
};

// A command's keys: the key sequences (portable text, "; " between several) bound as its action's
// shortcut in Context. They act while the command is enabled and shown and Where holds (none:
// wherever the window has the focus); a focused control's own use of such a key gives way, but for
// a text field's editing keys in a text field (Ctrl+A selects the field's text). Shown:
// a key text for the tool tip alone, of keys that act through other commands.
struct TzqCommandKey
{
    const char *Sequences = nullptr;
    TzqCommandTest Where = nullptr;
    Qt::ShortcutContext Context = Qt::WindowShortcut;
    const char *Shown = nullptr;
};

struct TzqCommandRow
{
    TzqCommand Id = TzqCommand::None;
    TzqCommandKind Kind = TzqCommandKind::Button;
    TzqCommand Parent = TzqCommand::None; // the bar of a button, the holder of a menu item
    qint32 Page = -1;                     // the tool-bar page of a bar
    const char *Caption = "";
    // The picture: its name in the icon theme (scalable, sharp at any scale); none or one the theme
    // lacks: the style's Icon (SP_CustomBase: none).
    const char *IconName = nullptr;
    QStyle::StandardPixmap Icon = QStyle::SP_CustomBase;
    bool Checkable = false;
    TzqCommandRun Handler;
    TzqCommandTest Enabled = nullptr; // none: always
    TzqCommandTest Visible = nullptr; // none: always
    TzqCommandKey Key;
};

class TzqCommandTable
{
public:
    TzqCommandTable() = delete;
    // Every row, in the order of the ids.
    static const QList<TzqCommandRow> &Rows();
    static const TzqCommandRow &Row(TzqCommand Id);
    // The control name of a command.
    static QString Name(TzqCommand Id);
    // The command of a control name; none for a name no row declares.
    static std::optional<TzqCommand> Find(const QString &Name);
    // The rows placed in Parent, in order.
    static QList<TzqCommand> Children(TzqCommand Parent);
    // The key sequences of a command; none without keys.
    static const QList<QKeySequence> &Keys(TzqCommand Id);
    // Its keys as its tool tip names them ("Ctrl+Del", "F5, Shift+F5"); empty without.
    static QString KeyText(TzqCommand Id);

private:
    static QList<TzqCommandRow> makeRows();
    // The handler of a row: a member function of the window, given the row's argument when it
    // takes one; or of the bindings' commands, after which the buttons' states follow.
    template <auto Handler> static void run(TMainForm &Window, qint32 Arg);
};

} // namespace zq
