/*
 * Holds the main window's commands as data: one row each, indexed by command id, with its handler,
 * rules and keys. The small predicates at the top are pure functions of TzqCommandInputs and serve
 * the rows as enable rule, show rule or place of a key; run turns a member function into a plain
 * one that a row can store. Rows() builds and checks the table on first use, and Row, Keys,
 * KeyText and Children read from it, while Name and Find use the parallel name array. Rows, names
 * and ids must keep one order, as lookups go by position.
 */
#include "main/zqCommandTable.h"

#include "client/zqBindingCommands.h"
#include "main/MainUnit.h"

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
using B = dovra::TzqBindingCommands;
using dovra::TzqScanTask;

// ---- The rules, shared by the commands that act alike ----

bool stack(const In &i)
{
    // Counts rows only and ignores the focus: with 3 rows and Fs at -1 the selection buttons are
    // enabled. Rules that need a focused row add their own test of Fs.
    return i.StackRows > 0;
}
// The reserve page's counterpart of stack(). The two counts are independent, so an empty stack
// does not disable the reserve page's buttons.
bool reserve(const In &i)
{
    // ReserveRows starts at 0, so inputs that were never filled leave the reserve commands
    // disabled.
    return i.ReserveRows > 0;
}
// Serves in two roles: as the enable rule of the view switches, and as the place where the keys
// for rotating and zooming act.
bool open(const In &i)
{
    // As a key's place this comes on top of the row's enable rule: Ctrl+L needs Doc from the rule
    // and Open from here, whichever list is active.
    return i.Open;
}
// For commands that work on the page on display, such as rotating and zooming. An open application
// alone is not enough, since its viewer may be empty.
bool doc(const In &i)
{
    return i.Doc;
}
// Used by the add-in tool bars of the stack, reserve and bindings pages. It is their enable rule
// and they have no show rule, so in training mode they stay in place but disabled.
bool notTraining(const In &i)
{
    return !i.Train;
}
// Shared by the scan button, its insert and replace items and the scan entries of the lists'
// context menu, so that no way to scan is open when another is closed.
bool scanEnabled(const In &i)
{
    // The right is tested here as well as in scanVisible, so the enable rule holds by itself. With
    // the right but 0 profiles the button is shown disabled; with 1 profile it can be pressed.
    return i.ScannerProfiles > 0 && i.Rights.Documents_Scan;
}
// Leaves out the number of profiles on purpose of the split: a user who may scan still sees the
// command when no profile exists yet, only disabled.
bool scanVisible(const In &i)
{
    return i.Rights.Documents_Scan;
}
// Shared by the import button, the file system item and the auto import, which all add pages to
// the open application.
bool importEnabled(const In &i)
{
    // Open is needed because the pages have to go into an application. With the right but nothing
    // open, the commands are visible and disabled.
    return i.Open && i.Rights.Documents_Import;
}
// Depends on the right alone, so opening or closing an application does not make the import button
// come and go.
bool importVisible(const In &i)
{
    return i.Rights.Documents_Import;
}
// The drop-down of "Tack" creates bindings as the button does: the same right.
bool tackItem(const In &i)
{
    // The rows that use this have no show rule, so without the right their items remain in the
    // drop-down, disabled. F3 and F4 follow, as a key acts only when its row is enabled.
    return stack(i) && i.Rights.Bindings_Create;
}
// For both First and Prev: when there is no row above the focused one, neither has anywhere to go.
bool stackBack(const In &i)
{
    // Fs counts from 0, and -1 means no focus, so both 0 and -1 give false. With 5 rows, Fs at 1
    // is the first position that enables the two buttons.
    return stack(i) && i.Fs > 0;
}
// For both Next and Last, the mirror of stackBack.
bool stackForward(const In &i)
{
    // The last row is StackRows - 1: with 5 rows, Fs at 3 gives 3 < 4 and is enabled, Fs at 4 is
    // not. Without a focus, -1 < 4 holds, so Next and Last can be used to enter the list.
    return stack(i) && i.Fs < i.StackRows - 1;
}
// The counterpart of stackBack for the reserve list, reading Fr and never the stack's focus, as
// the two lists keep separate positions.
bool reserveBack(const In &i)
{
    // The row count is tested first, so an empty list disables the buttons whatever Fr holds.
    return reserve(i) && i.Fr > 0;
}
// The counterpart of stackForward for the reserve list.
bool reserveForward(const In &i)
{
    // With a single row, Fr at 0 gives 0 < 0 and disables Next and Last, while Fr at -1 gives -1 <
    // 0 and leaves them enabled.
    return reserve(i) && i.Fr < i.ReserveRows - 1;
}
// For First, Last and Search, which do not start from the viewed binding. This is why Bnd is not
// asked for here, in contrast to tackStep.
bool tacksBrowse(const In &i)
{
    // Training mode blocks leaving the binding through these commands, including the keys
    // Ctrl+Home and Ctrl+End.
    return i.Tacks && !i.Train;
}
// For Prev and Next, which move relative to the binding on view and so need one.
bool tackStep(const In &i)
{
    // Tacks without Bnd is a valid state: the application has bindings but none is viewed. Then
    // First and Last are enabled, and Prev and Next are not.
    return i.Tacks && i.Bnd && !i.Train;
}
// Shared by the delete commands for a single page and for the reserve and bindings pages. It
// matters for the rows without a button too, since a key acts only if its row counts as visible.
bool deleteVisible(const In &i)
{
    // Only the right is read here. Whether there is something to delete is left to each row's
    // enable rule, which repeats the right.
    return i.Rights.Documents_Delete;
}
// Shared by Cancel and its drop-down item, which dissolves every binding.
bool releaseVisible(const In &i)
{
    // The enable rules of those two rows do not look at Dov, so this is where the application's
    // type counts. Because KeyActs asks for visible as well as enabled, Ctrl+F5 is also off in an
    // application of another type.
    return i.Dov && i.Rights.Bindings_Release;
}
// Shared by the export buttons of the stack page and the bindings page, so that they appear and
// vanish together.
bool exportVisible(const In &i)
{
    // Ctrl+E depends on this as well: in an application where Dov is false the key does nothing,
    // even if exportCommon holds.
    return i.Dov && i.Rights.Bindings_Export;
}
// The whole enable rule of the bindings page's export button, and the first half of the rule of
// the stack page's one.
bool exportCommon(const In &i)
{
    // Training mode and a configured SAP export each block it outright. Otherwise there are two
    // ways in: Bindings_Export with any bindings present, or Bindings_ExportToFilesystem with a
    // binding on view. With Tacks set and Bnd not set, a user who holds only the second right gets
    // false.
    return !i.Train && !i.Sap &&
           ((i.Tacks && i.Rights.Bindings_Export) || (i.Bnd && i.Rights.Bindings_ExportToFilesystem));
}
bool statisticsVisible(const In &i)
{
    // The statistics item has this show rule and no enable rule, so State reports it as enabled in
    // any case and only its visibility changes.
    return i.Rights.Statistics_Show;
}
// Shared by the favorites button, its options submenu and the two items that remove favorites.
// Opening the options and clearing the list thus hang on the same right.
bool favoritesEnabled(const In &i)
{
    // No open application is needed, so the favorites can be used and tidied right after the
    // start.
    return i.Rights.Application_ManageFavorites;
}
// A favorite of the open application, or its desktop shortcut, opens it again: not for a queue
// that works in stacks, whose stack would be lost.
bool favoriteOfOpen(const In &i)
{
    // Both conditions must hold: with nothing open there is no application to remember, and
    // StackProcessing rules it out for the reason above. StackProcessing starts as false, so a
    // common application passes as soon as Open is set.
    return i.Open && !i.StackProcessing;
}
// The window's own commands and the developer's (whose page shows only in developer mode).
bool always(const In &)
{
    // Naming this rule differs from naming none. Both make State return enabled and shown, but
    // only with a rule does HasRule return true, and so Compute lists the command and the window
    // applies the state. Without one, the state would be left to the window's own steps.
    return true;
}
// Deleting the page on view alone needs the delete button's rule and a focused row.
bool focusedStackPage(const In &i)
{
    // Row 0 is a valid focus here, so the test is Fs >= 0 and not Fs > 0 as in stackBack. With
    // rows present but no focus at -1, the delete button may be enabled while this key is not.
    return stack(i) && i.Fs >= 0 && i.Rights.Documents_Delete;
}
// The reserve list's form of focusedStackPage, for Ctrl+Shift+Del on that page.
bool focusedReservePage(const In &i)
{
    // The count guards against a focus left over from a list that has since been emptied: with
    // ReserveRows at 0 the result is false even if Fr is 2.
    return reserve(i) && i.Fr >= 0 && i.Rights.Documents_Delete;
}

// ---- Where the keys act: the active page's list; the table deletes its rows itself ----

bool onStack(const In &i)
{
    // List names one page at a time, which lets several commands share a key. F5, for example,
    // puts pages on hold here, releases them on the reserve page and refreshes on the bindings
    // page.
    return i.List == TzqActiveList::Stack;
}
// Keeps the reserve page's F5, Ctrl+A and Ctrl+U apart from the stack page's commands on the same
// keys.
bool onReserve(const In &i)
{
    // While no list is active, List is None and this is false, as are onStack and onBindings.
    return i.List == TzqActiveList::Reserve;
}
// The place of the keys for the bindings page. F2 saves here and tacks on the stack; F4 releases
// here and tacks with the viewed binding on the stack.
bool onBindings(const In &i)
{
    // A key that is used on more than one page needs places that exclude each other. A new row
    // with F2, F4 or F5 must keep to that, or two commands would act on one press.
    return i.List == TzqActiveList::Bindings;
}
// The place of Ctrl+E for the stack page's export button. The other export button has the same key
// on the bindings page.
bool offBindings(const In &i)
{
    // Written as the exact opposite of onBindings, so at most one of the two export commands can
    // take Ctrl+E. It is wider than onStack: the key also reaches the stack page's button from the
    // reserve page and when List is None.
    return !onBindings(i);
}
// For both delete keys of the stack page, Ctrl+Del and Ctrl+Shift+Del.
bool stackOutsideTable(const In &i)
{
    // With InTable set, the keys are left to the index mask's table, which deletes its own row.
    // Without this test, a press meant for a table row would delete pages.
    return onStack(i) && !i.InTable;
}
// The same split for the reserve page, where the two delete keys would otherwise collide with the
// table in the same way.
bool reserveOutsideTable(const In &i)
{
    // InTable tells what was entered last in the mask, so going from the table to a header field
    // gives the keys back to the page list.
    return onReserve(i) && !i.InTable;
}
// For Ctrl+Del on the bindings page, which deletes the page on view from its binding.
bool bindingsOutsideTable(const In &i)
{
    // The other keys of the bindings page use plain onBindings and keep working from within the
    // table: F2 saves a binding while a table cell is being edited.
    return onBindings(i) && !i.InTable;
}

// The class a handler is a member of, and the arguments it takes.
template <typename> struct HandlerOf;
// Takes a pointer to member function apart into its class and its parameter types. The primary
// template is only declared, so anything else, a free function for instance, fails to compile. A
// const or noexcept member function does not match this form either and would need a
// specialization of its own. The parameter C hides the alias C for the command ids within this
// template.
template <typename R, typename C, typename... A> struct HandlerOf<R (C::*)(A...)>
{
    using Class = C;
    using Args = std::tuple<A...>;
};

} // namespace

// Makes one plain function per handler, all with the same signature, so that a row can hold a
// function pointer while the handlers differ in class, parameter and return type. The handler is a
// template argument and thus fixed at compile time; only the window and the row's argument come in
// at the call. Arg may go unused, as handlers without a parameter ignore it.
template <auto Handler> void TzqCommandTable::run(TMainForm &Window, [[maybe_unused]] qint32 Arg)
{
    using Of = HandlerOf<decltype(Handler)>;
    using Class = typename Of::Class;
    // Known at compile time, so the branches below that do not fit the handler are discarded and
    // need not compile for it.
    constexpr size_t arity = std::tuple_size_v<typename Of::Args>;
    // The branch for the binding commands passes the handler on without Arg. A handler of that
    // class with a parameter is therefore refused here and cannot lose its argument unnoticed.
    static_assert(arity == 0 || std::is_same_v<Class, TMainForm>,
                  "only the window's handlers take the argument");
    // A row carries a single number, so there is nothing to fill a second parameter with.
    static_assert(arity <= 1, "a handler takes at most the row's argument");
    // The class comes from the type of the pointer. For a method that TMainForm merely inherits,
    // that type names the base class, so such a handler does not take this branch and ends at the
    // assertion below.
    if constexpr (std::is_same_v<Class, TMainForm>) {
        // With a parameter, the number is cast to the type the handler declares. The row for
        // Cancel gives true, which arrives as 1 and becomes true again for a bool; the zone zoom
        // rows give 10 to 100. The cast to void drops a return value, so handlers may return one.
        if constexpr (arity == 0)
            (void)(Window.*Handler)();
        else
            (void)(Window.*Handler)(static_cast<std::tuple_element_t<0, typename Of::Args>>(Arg));
    } else {
        // Stands in the last branch so that a handler of a third class stops the build with a
        // clear message. To support such a class, add a branch for it before this one.
        static_assert(std::is_same_v<Class, dovra::TzqBindingCommands>, "a handler of an unknown class");
        // The window is handed the member pointer and not an object, since run knows only the
        // window. It is the window that brings the handler together with the object it belongs to.
        Window.runTackCommand(Handler);
    }
}

// A row names only what differs from the defaults: what it leaves out keeps the member's default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// One row per command, in the order of the ids.
QList<TzqCommandRow> TzqCommandTable::makeRows()
{
    // The position of a row is its id, so a new command goes in at the place its id has in the
    // enum, not at the end of its page's group by taste. Designated initializers must follow the
    // order in which the members are declared, or the row does not compile. A rule left out means
    // enabled or shown, and a row with neither rule is not touched by Compute. Parent ties a
    // button to its bar and a menu item to its button or submenu, which is what Children reads
    // back.
    QList<TzqCommandRow> rows = {
        // ---- File face: its list, the option panels, the scanner page's buttons ----
        {.Id = C::OpenApplicationItem,
         .Kind = K::PagerItem,
         .Caption = "Open",
         .Handler = run<&W::SelectApplication>,
         .Visible = [](const In &i) { return i.Rights.Application_Select; }},
        {.Id = C::CloseApplicationItem,
         .Kind = K::PagerItem,
         .Caption = "Close application",
         .Handler = run<&W::CloseApplicationItemClick>,
         .Visible = [](const In &i) { return i.Rights.Application_Close; }},
        {.Id = C::StatisticsItem,
         .Kind = K::PagerItem,
         .Caption = "Statistics",
         .Handler = run<&W::StatisticsItemClick>,
         .Visible = statisticsVisible},
        {.Id = C::ScannerItem,
         .Kind = K::PagerItem,
         .Caption = "Scanner",
         .Handler = run<&W::ScannerItemClick>,
         .Visible = [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {.Id = C::CommonOptionsItem,
         .Kind = K::PagerItem,
         .Caption = "Client",
         .Handler = run<&W::CommonOptionsItemClick>,
         .Visible = [](const In &i) { return i.Rights.Configuration_Common; }},
        {.Id = C::AboutItem,
         .Kind = K::PagerItem,
         .Caption = "About",
         .Handler = run<&W::AboutItemClick>,
         .Enabled = always},
        {.Id = C::FileFrameCloseItem,
         .Kind = K::PagerItem,
         .Caption = "Exit",
         .Handler = run<&W::FileFrameCloseItemClick>,
         .Enabled = always},
        {.Id = C::BehaviourPanel,
         .Kind = K::Panel,
         .Caption = "Behaviour",
         .Enabled = [](const In &i) { return i.Rights.Configuration_Behaviour; }},
        {.Id = C::ViewOptionsPanel,
         .Kind = K::Panel,
         .Caption = "View",
         .Enabled = [](const In &i) { return i.Rights.Configuration_View; }},
        {.Id = C::NewProfileButton,
         .Kind = K::Control,
         .Caption = "New",
         .Enabled = [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {.Id = C::DeleteProfileButton,
         .Kind = K::Control,
         .Caption = "Delete",
         .Enabled = [](const In &i) { return i.Rights.ScanProfiles_Delete; }},

        // ---- Stack page ----
        {.Id = C::ImportToolBar,
         .Kind = K::Bar,
         .Page = tpStack,
         .Caption = "Import",
         .Visible = [](const In &i) { return i.Rights.Documents_Scan || i.Rights.Documents_Import; }},
        {.Id = C::ImportBlobButton,
         .Parent = C::ImportToolBar,
         .Caption = "Import",
         .IconName = "document-import",
         .Icon = S::SP_DialogOpenButton,
         .Handler = run<&W::ImportBlobButtonClick>,
         .Enabled = importEnabled,
         .Visible = importVisible},
        {.Id = C::ImportFromFileSystemMItem,
         .Kind = K::MenuItem,
         .Parent = C::ImportBlobButton,
         .Caption = "Import from file system",
         .Handler = run<&W::ImportBlobButtonClick>,
         .Enabled = importEnabled,
         .Visible = importVisible,
         .Key = {.Sequences = "Ctrl+I", .Where = onStack}},
        // The auto import uploads pages like the import from the file system.
        {.Id = C::StartAutoImportMItem,
         .Kind = K::MenuItem,
         .Parent = C::ImportBlobButton,
         .Caption = "Start auto import",
         .Handler = run<&W::StartAutoImportMItemClick>,
         .Enabled = importEnabled,
         .Visible = importVisible},
        // A hidden button must not scan through its key or its drop-down either.
        {.Id = C::ScanButton,
         .Parent = C::ImportToolBar,
         .Caption = "Scan",
         .IconName = "document-scan",
         .Icon = S::SP_DriveDVDIcon,
         .Handler = {run<&W::ScanClick>, TzqScanTask::zqST_Default},
         .Enabled = scanEnabled,
         .Visible = scanVisible,
         .Key = {.Sequences = "Ctrl+S", .Where = onStack}},
        {.Id = C::InsertScanMItem,
         .Kind = K::MenuItem,
         .Parent = C::ScanButton,
         .Caption = "Insert",
         .Handler = {run<&W::ScanClick>, TzqScanTask::zqST_Insert},
         .Enabled = scanEnabled,
         .Visible = scanVisible},
        {.Id = C::ReplaceScanMItem,
         .Kind = K::MenuItem,
         .Parent = C::ScanButton,
         .Caption = "Replace",
         .Handler = {run<&W::ScanClick>, TzqScanTask::zqST_Replace},
         .Enabled = scanEnabled,
         .Visible = scanVisible},
        {.Id = C::ScanProfilesMItem,
         .Kind = K::MenuItem,
         .Parent = C::ScanButton,
         .Caption = "Profiles",
         .Handler = H::Menu,
         .Enabled = [](const In &i) { return i.Rights.ScanProfiles_Select; },
         .Key = {.Shown = "Alt+1 ... Alt+0"}},
        {.Id = C::ScanProfilesManageMItem,
         .Kind = K::MenuItem,
         .Parent = C::ScanButton,
         .Caption = "Manage",
         .Handler = run<&W::ScanProfilesManageMItemClick>,
         .Enabled = [](const In &i) { return i.Rights.ScanProfiles_Edit; }},
        {.Id = C::WorkToolBar,
         .Kind = K::Bar,
         .Page = tpStack,
         .Caption = "Indexing",
         .Visible =
             [](const In &i) {
                 // One right is enough, since the bar carries the buttons for three kinds of work.
                 // A user with only Documents_StackRecognition sees the bar with the recognition
                 // button, the tack button disabled for want of its right, and no export button.
                 return i.Rights.Documents_StackRecognition || i.Rights.Bindings_Export ||
                        i.Rights.Bindings_Create;
             }},
        {.Id = C::CreateTackButton,
         .Parent = C::WorkToolBar,
         .Caption = "Tack",
         .IconName = "document-new",
         .Icon = S::SP_FileDialogNewFolder,
         .Handler = run<&W::CreateTackButtonClick>,
         .Enabled = [](const In &i) { return stack(i) && !i.Err && i.Rights.Bindings_Create; },
         .Key = {.Sequences = "F2", .Where = onStack}},
        {.Id = C::TackWithMItem,
         .Kind = K::MenuItem,
         .Parent = C::CreateTackButton,
         .Caption = "Tack with viewed",
         .Handler = run<&W::TackWithMItemClick>,
         .Enabled = tackItem,
         .Key = {.Sequences = "F4", .Where = onStack}},
        {.Id = C::TackWithoutMItem,
         .Kind = K::MenuItem,
         .Parent = C::CreateTackButton,
         .Caption = "Tack without viewed",
         .Handler = run<&W::TackWithoutMItemClick>,
         .Enabled = tackItem,
         .Key = {.Sequences = "F3", .Where = onStack}},
        {.Id = C::TackSelectedMItem,
         .Kind = K::MenuItem,
         .Parent = C::CreateTackButton,
         .Caption = "Tack selected",
         .Handler = run<&W::CreateTackButtonClick>,
         .Enabled = tackItem},
        {.Id = C::TackAllMItem,
         .Kind = K::MenuItem,
         .Parent = C::CreateTackButton,
         .Caption = "Tack all",
         .Handler = run<&W::TackAllMItemClick>,
         .Enabled = tackItem},
        {.Id = C::AutoIndexButton,
         .Parent = C::WorkToolBar,
         .Caption = "Recognition",
         .IconName = "tools-wizard",
         .Icon = S::SP_FileDialogContentsView,
         .Handler = run<&W::StackRecognitionMItemClick>,
         .Enabled =
             [](const In &i) {
                 // The button asks for RecognitionScheme and its menu item for RecognitionScript,
                 // though both run the same handler. Each can therefore be enabled while the other
                 // is not. The right is repeated from the show rule so that enabled never holds
                 // without it.
                 return stack(i) && i.RecognitionScheme && i.Rights.Documents_StackRecognition;
             },
         .Visible = [](const In &i) { return i.Rights.Documents_StackRecognition; }},
        // The menu item runs the same recognition as the button.
        {.Id = C::StackRecognitionMItem,
         .Kind = K::MenuItem,
         .Parent = C::AutoIndexButton,
         .Caption = "Stack recognition",
         .Handler = run<&W::StackRecognitionMItemClick>,
         .Enabled =
             [](const In &i) {
                 // Ctrl+F9 belongs to this row and not to the button's, so it is RecognitionScript
                 // that decides whether the key acts.
                 return stack(i) && i.RecognitionScript && i.Rights.Documents_StackRecognition;
             },
         .Key = {.Sequences = "Ctrl+F9", .Where = onStack}},
        {.Id = C::SinglePageRecoMItem,
         .Kind = K::MenuItem,
         .Parent = C::AutoIndexButton,
         .Caption = "Single page",
         .Handler = run<&W::SinglePageRecoMItemClick>,
         .Enabled = doc,
         .Key = {.Sequences = "F9; Shift+F9", .Where = onStack}},
        {.Id = C::ResetRecognitionResultsMItem,
         .Kind = K::MenuItem,
         .Parent = C::AutoIndexButton,
         .Caption = "Reset recognition results",
         .Handler = run<&W::ResetRecognitionResultsMItemClick>,
         .Enabled = open},
        {.Id = C::ExportButton2,
         .Parent = C::WorkToolBar,
         .Caption = "Export",
         .IconName = "document-export",
         .Icon = S::SP_DialogApplyButton,
         .Handler = run<&W::ExportButton2Click>,
         .Enabled =
             [](const In &i) {
                 // Adds a second way to the common rule: pages in the stack with the right to
                 // write them to the file system. Train and Sap are tested again because this half
                 // does not pass through exportCommon. With no bindings, 4 stack rows and
                 // Documents_ExportToFileSystem, the first half is false and the second true, so
                 // the command is enabled; whether it is shown is still up to exportVisible.
                 return exportCommon(i) ||
                        (!i.Train && !i.Sap && stack(i) && i.Rights.Documents_ExportToFileSystem);
             },
         .Visible = exportVisible,
         .Key = {.Sequences = "Ctrl+E", .Where = offBindings}},
        {.Id = C::ManageBlobsToolbar,
         .Kind = K::Bar,
         .Page = tpStack,
         .Caption = "Documents",
         .Visible = [](const In &i) { return i.Rights.Documents_Reserve || i.Rights.Documents_Delete; }},
        {.Id = C::SendToReserveButton,
         .Parent = C::ManageBlobsToolbar,
         .Caption = "On hold",
         .IconName = "media-playback-pause",
         .Icon = S::SP_MediaPause,
         .Handler = run<&W::SendToReserveButtonClick>,
         .Enabled = [](const In &i) { return stack(i) && i.Rights.Documents_Reserve; },
         .Key = {.Sequences = "F5", .Where = onStack}},
        {.Id = C::DeleteBlobButton,
         .Parent = C::ManageBlobsToolbar,
         .Caption = "Delete",
         .IconName = "edit-delete",
         .Icon = S::SP_TrashIcon,
         .Handler = run<&W::DeleteBlobButtonClick>,
         .Enabled = [](const In &i) { return stack(i) && i.Rights.Documents_Delete; },
         .Key = {.Sequences = "Ctrl+Del", .Where = stackOutsideTable}},
        // The page on view alone: Shift with the delete key.
        {.Id = C::DeleteStackBlob,
         .Kind = K::Key,
         .Handler = run<&W::DeleteStackBlob>,
         .Enabled = focusedStackPage,
         .Visible = deleteVisible,
         .Key = {.Sequences = "Ctrl+Shift+Del", .Where = stackOutsideTable}},
        {.Id = C::ExportBlobsToFileSystem,
         .Parent = C::ManageBlobsToolbar,
         .Caption = "Save pages",
         .IconName = "document-save-as",
         .Icon = S::SP_DialogSaveButton,
         .Handler = run<&W::ExportBlobsToFileSystemClick>,
         .Enabled = [](const In &i) { return stack(i) && i.Rights.Documents_ExportToFileSystem; }},
        {.Id = C::SelectionStackToolBar, .Kind = K::Bar, .Page = tpStack, .Caption = "Selection"},
        {.Id = C::SelectAllStackButton,
         .Parent = C::SelectionStackToolBar,
         .Caption = "Select all",
         .IconName = "edit-select-all",
         .Icon = S::SP_DialogYesButton,
         .Handler = {run<&W::SelectInStack>, slAll},
         .Enabled = stack,
         .Key = {.Sequences = "Ctrl+A", .Where = onStack}},
        {.Id = C::UnSelectAllStackButton,
         .Parent = C::SelectionStackToolBar,
         .Caption = "Unselect all",
         .IconName = "edit-select-none",
         .Icon = S::SP_DialogNoButton,
         .Handler = {run<&W::SelectInStack>, slNone},
         .Enabled = stack,
         .Key = {.Sequences = "Ctrl+U", .Where = onStack}},
        {.Id = C::InvertSelectionStackButton,
         .Parent = C::SelectionStackToolBar,
         .Caption = "Invert",
         .IconName = "edit-select-invert",
         .Icon = S::SP_BrowserReload,
         .Handler = {run<&W::SelectInStack>, slInvert},
         .Enabled = stack},
        {.Id = C::NavigateStackToolBar, .Kind = K::Bar, .Page = tpStack, .Caption = "Navigation"},
        {.Id = C::FirstStackButton,
         .Parent = C::NavigateStackToolBar,
         .Caption = "First",
         .IconName = "go-first",
         .Icon = S::SP_MediaSkipBackward,
         .Handler = {run<&W::MoveInStack>, Qt::Key_Home},
         .Enabled = stackBack},
        {.Id = C::PriorStackButton,
         .Parent = C::NavigateStackToolBar,
         .Caption = "Prev",
         .IconName = "go-previous",
         .Icon = S::SP_MediaSeekBackward,
         .Handler = {run<&W::MoveInStack>, Qt::Key_Up},
         .Enabled = stackBack},
        {.Id = C::NextStackButton,
         .Parent = C::NavigateStackToolBar,
         .Caption = "Next",
         .IconName = "go-next",
         .Icon = S::SP_MediaSeekForward,
         .Handler = {run<&W::MoveInStack>, Qt::Key_Down},
         .Enabled = stackForward},
        {.Id = C::LastStackButton,
         .Parent = C::NavigateStackToolBar,
         .Caption = "Last",
         .IconName = "go-last",
         .Icon = S::SP_MediaSkipForward,
         .Handler = {run<&W::MoveInStack>, Qt::Key_End},
         .Enabled = stackForward},
        {.Id = C::FieldsToolBar, .Kind = K::Bar, .Page = tpStack, .Caption = "Fields"},
        {.Id = C::JumbToWarnStackButton,
         .Parent = C::FieldsToolBar,
         .Caption = "Jump",
         .IconName = "go-jump",
         .Icon = S::SP_MessageBoxWarning,
         .Handler = run<&W::JumbToWarnStackButtonClick>,
         .Enabled = stack},
        {.Id = C::InitFieldsButton,
         .Parent = C::FieldsToolBar,
         .Caption = "Init",
         .IconName = "edit-clear",
         .Icon = S::SP_FileIcon,
         .Handler = run<&W::InitFieldsButtonClick>,
         .Enabled = open},
        // Repeating the last values changes the mask only; the key reaches it too, so the right
        // that shows the button also enables it.
        {.Id = C::CopyValuesButton,
         .Parent = C::FieldsToolBar,
         .Caption = "Repeat",
         .IconName = "media-playlist-repeat",
         .Icon = S::SP_BrowserReload,
         .Handler = run<&W::CopyValuesButtonClick>,
         .Enabled = [](const In &i) { return i.Open && i.Rights.Fields_Repeat; },
         .Visible = [](const In &i) { return i.Rights.Fields_Repeat; }},
        {.Id = C::StackAddinsToolBar,
         .Kind = K::Bar,
         .Page = tpStack,
         .Caption = "Add-ins",
         .Enabled = notTraining},

        // ---- Reserve page ----
        {.Id = C::ManageReserveToolbar,
         .Kind = K::Bar,
         .Page = tpReserve,
         .Caption = "Documents",
         .Visible =
             [](const In &i) { return i.Rights.Documents_ReleaseReserve || i.Rights.Documents_Delete; }},
        {.Id = C::BackReserveButton,
         .Parent = C::ManageReserveToolbar,
         .Caption = "Release",
         .IconName = "media-playback-start",
         .Icon = S::SP_MediaPlay,
         .Handler = run<&W::BackReserveButtonClick>,
         .Enabled = [](const In &i) { return reserve(i) && i.Rights.Documents_ReleaseReserve; },
         .Visible = [](const In &i) { return i.Rights.Documents_ReleaseReserve; },
         .Key = {.Sequences = "F5", .Where = onReserve}},
        {.Id = C::DeleteReserveBlobButton,
         .Parent = C::ManageReserveToolbar,
         .Caption = "Delete",
         .IconName = "edit-delete",
         .Icon = S::SP_TrashIcon,
         .Handler = run<&W::DeleteReserveBlobButtonClick>,
         .Enabled = [](const In &i) { return reserve(i) && i.Rights.Documents_Delete; },
         .Visible = deleteVisible,
         .Key = {.Sequences = "Ctrl+Del", .Where = reserveOutsideTable}},
        {.Id = C::DeleteReserveBlob,
         .Kind = K::Key,
         .Handler = run<&W::DeleteReserveBlob>,
         .Enabled = focusedReservePage,
         .Visible = deleteVisible,
         .Key = {.Sequences = "Ctrl+Shift+Del", .Where = reserveOutsideTable}},
        {.Id = C::SelectionReserveToolBar, .Kind = K::Bar, .Page = tpReserve, .Caption = "Selection"},
        {.Id = C::SelectAllReserveButton,
         .Parent = C::SelectionReserveToolBar,
         .Caption = "Select all",
         .IconName = "edit-select-all",
         .Icon = S::SP_DialogYesButton,
         .Handler = {run<&W::SelectInReserve>, slAll},
         .Enabled = reserve,
         .Key = {.Sequences = "Ctrl+A", .Where = onReserve}},
        {.Id = C::UnSelectAllReserveButton,
         .Parent = C::SelectionReserveToolBar,
         .Caption = "Unselect all",
         .IconName = "edit-select-none",
         .Icon = S::SP_DialogNoButton,
         .Handler = {run<&W::SelectInReserve>, slNone},
         .Enabled = reserve,
         .Key = {.Sequences = "Ctrl+U", .Where = onReserve}},
        {.Id = C::InvertSelectionReserveButton,
         .Parent = C::SelectionReserveToolBar,
         .Caption = "Invert",
         .IconName = "edit-select-invert",
         .Icon = S::SP_BrowserReload,
         .Handler = {run<&W::SelectInReserve>, slInvert},
         .Enabled = reserve},
        {.Id = C::NavigateReserveToolBar, .Kind = K::Bar, .Page = tpReserve, .Caption = "Navigation"},
        {.Id = C::FirstReserveButton,
         .Parent = C::NavigateReserveToolBar,
         .Caption = "First",
         .IconName = "go-first",
         .Icon = S::SP_MediaSkipBackward,
         .Handler = {run<&W::MoveInReserve>, Qt::Key_Home},
         .Enabled = reserveBack},
        {.Id = C::PriorReserveButton,
         .Parent = C::NavigateReserveToolBar,
         .Caption = "Prev",
         .IconName = "go-previous",
         .Icon = S::SP_MediaSeekBackward,
         .Handler = {run<&W::MoveInReserve>, Qt::Key_Up},
         .Enabled = reserveBack},
        {.Id = C::NextReserveButton,
         .Parent = C::NavigateReserveToolBar,
         .Caption = "Next",
         .IconName = "go-next",
         .Icon = S::SP_MediaSeekForward,
         .Handler = {run<&W::MoveInReserve>, Qt::Key_Down},
         .Enabled = reserveForward},
        {.Id = C::LastReserveButton,
         .Parent = C::NavigateReserveToolBar,
         .Caption = "Last",
         .IconName = "go-last",
         .Icon = S::SP_MediaSkipForward,
         .Handler = {run<&W::MoveInReserve>, Qt::Key_End},
         .Enabled = reserveForward},
        {.Id = C::ReserveAddinsToolBar,
         .Kind = K::Bar,
         .Page = tpReserve,
         .Caption = "Add-ins",
         .Enabled = notTraining},

        // ---- Bindings page ----
        {.Id = C::WorkTackToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "Indexing",
         .Visible =
             [](const In &i) {
                 // The three rights are those of the bar's buttons, in their order: Save, Release
                 // and Export. A button added to this bar with another right needs that right here
                 // too, or a user who holds only that one would not see the bar.
                 return i.Rights.Bindings_Save || i.Rights.Bindings_SingleExport || i.Rights.Bindings_Export;
             }},
        {.Id = C::SaveTackButton,
         .Parent = C::WorkTackToolBar,
         .Caption = "Save",
         .IconName = "document-save",
         .Icon = S::SP_DialogSaveButton,
         .Handler = run<&W::SaveTackButtonClick>,
         .Enabled = [](const In &i) { return i.IndexChanged && i.Bnd && !i.Train && i.Rights.Bindings_Save; },
         .Visible = [](const In &i) { return i.Rights.Bindings_Save; },
         .Key = {.Sequences = "F2", .Where = onBindings}},
        {.Id = C::OkayButton,
         .Parent = C::WorkTackToolBar,
         .Caption = "Release",
         .IconName = "dialog-ok-apply",
         .Icon = S::SP_DialogApplyButton,
         .Handler = run<&W::OkayButtonClick>,
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_SingleExport && !i.Sap; },
         .Visible = [](const In &i) { return i.Rights.Bindings_SingleExport; },
         .Key = {.Sequences = "F4", .Where = onBindings}},
        {.Id = C::ExportButton1,
         .Parent = C::WorkTackToolBar,
         .Caption = "Export",
         .IconName = "document-export",
         .Icon = S::SP_ArrowRight,
         .Handler = run<&W::ExportButton1Click>,
         .Enabled = exportCommon,
         .Visible = exportVisible,
         .Key = {.Sequences = "Ctrl+E", .Where = onBindings}},
        {.Id = C::RefreshTacksToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "Refresh",
         .Visible = [](const In &i) { return i.Rights.Bindings_Refresh; }},
        {.Id = C::RefreshTackButton,
         .Parent = C::RefreshTacksToolBar,
         .Caption = "Refresh",
         .IconName = "view-refresh",
         .Icon = S::SP_BrowserReload,
         .Handler = run<&W::RefreshTackButtonClick>,
         .Enabled = [](const In &i) { return !i.Train && i.Rights.Bindings_Refresh; },
         .Key = {.Sequences = "F5; Shift+F5", .Where = onBindings}},
        {.Id = C::ModifyTackToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "Modify",
         .Visible =
             [](const In &i) {
                 // Each right stands for one button: Bindings_Release for Cancel, Bindings_Delete
                 // for Delete and Documents_Delete for the single page. Bindings_DeleteAll is not
                 // among them, since its item hangs in the drop-down of Delete and cannot be
                 // reached without that button.
                 return i.Rights.Bindings_Release || i.Rights.Bindings_Delete || i.Rights.Documents_Delete;
             }},
        {.Id = C::CancelTackButton,
         .Parent = C::ModifyTackToolBar,
         .Caption = "Cancel",
         .IconName = "dialog-cancel",
         .Icon = S::SP_DialogCancelButton,
         .Handler = {run<&W::DeleteTackButtonClick>, true},
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_Release; },
         .Visible = releaseVisible,
         .Key = {.Sequences = "Ctrl+F5", .Where = onBindings}},
        // Dissolving every binding is the "Cancel" of each one.
        {.Id = C::CancelAllTacksMItem,
         .Kind = K::MenuItem,
         .Parent = C::CancelTackButton,
         .Caption = "Cancel all bindings",
         .Handler = {run<&W::DeleteAllTacksMItemClick>, true},
         .Enabled = [](const In &i) { return i.Tacks && !i.Train && i.Rights.Bindings_Release; },
         .Visible = releaseVisible},
        {.Id = C::DeleteTackButton,
         .Parent = C::ModifyTackToolBar,
         .Caption = "Delete",
         .IconName = "edit-delete",
         .Icon = S::SP_TrashIcon,
         .Handler = {run<&W::DeleteTackButtonClick>, false},
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_Delete; },
         .Visible = [](const In &i) { return i.Rights.Bindings_Delete; }},
        {.Id = C::DeleteAllTacksMItem,
         .Kind = K::MenuItem,
         .Parent = C::DeleteTackButton,
         .Caption = "Delete all bindings",
         .Handler = {run<&W::DeleteAllTacksMItemClick>, false},
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Bindings_DeleteAll; }},
        {.Id = C::DeleteTackBlobButton,
         .Parent = C::ModifyTackToolBar,
         .Caption = "Delete page",
         .IconName = "edit-delete-remove",
         .Icon = S::SP_DialogDiscardButton,
         .Handler = run<&W::DeleteTackBlobButtonClick>,
         .Enabled =
             [](const In &i) { return i.Bnd && !i.Train && i.ViewBlobId && i.Rights.Documents_Delete; },
         .Visible = deleteVisible,
         .Key = {.Sequences = "Ctrl+Del", .Where = bindingsOutsideTable}},
        {.Id = C::NavigateTackToolBar, .Kind = K::Bar, .Page = tpBindings, .Caption = "Navigation"},
        {.Id = C::FirstTackButton,
         .Parent = C::NavigateTackToolBar,
         .Caption = "First",
         .IconName = "go-first",
         .Icon = S::SP_MediaSkipBackward,
         .Handler = run<&B::FirstTackButtonClick>,
         .Enabled = tacksBrowse,
         .Key = {.Sequences = "Ctrl+Home", .Where = onBindings}},
        {.Id = C::PriorTackButton,
         .Parent = C::NavigateTackToolBar,
         .Caption = "Prev",
         .IconName = "go-previous",
         .Icon = S::SP_MediaSeekBackward,
         .Handler = run<&B::PriorTackButtonClick>,
         .Enabled = tackStep,
         .Key = {.Sequences = "Ctrl+PgUp; Ctrl+F11", .Where = onBindings}},
        {.Id = C::NextTackButton,
         .Parent = C::NavigateTackToolBar,
         .Caption = "Next",
         .IconName = "go-next",
         .Icon = S::SP_MediaSeekForward,
         .Handler = run<&B::NextTackButtonClick>,
         .Enabled = tackStep,
         .Key = {.Sequences = "Ctrl+PgDown; Ctrl+F12", .Where = onBindings}},
        {.Id = C::LastTackButton,
         .Parent = C::NavigateTackToolBar,
         .Caption = "Last",
         .IconName = "go-last",
         .Icon = S::SP_MediaSkipForward,
         .Handler = run<&B::LastTackButtonClick>,
         .Enabled = tacksBrowse,
         .Key = {.Sequences = "Ctrl+End", .Where = onBindings}},
        {.Id = C::SearchTackButton,
         .Parent = C::NavigateTackToolBar,
         .Caption = "Search",
         .IconName = "edit-find",
         .Icon = S::SP_FileDialogContentsView,
         .Handler = run<&B::SearchTackButtonClick>,
         .Enabled = tacksBrowse},
        {.Id = C::JumbToWarnTacksButton,
         .Parent = C::NavigateTackToolBar,
         .Caption = "Jump",
         .IconName = "go-jump",
         .Icon = S::SP_MessageBoxWarning,
         .Handler = run<&B::JumbToWarnTacksButtonClick>,
         .Enabled = [](const In &i) { return i.Bnd && !i.Train; }},
        {.Id = C::BindingsNoteToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "Note",
         .Visible =
             [](const In &i) {
                 // The switch ShowNoteToolBars must be on in addition to one of the two rights;
                 // neither part shows the bar alone. The rule is about the bar only: KeyActs reads
                 // the button's own row, so Ctrl+N follows the rules of the edit button and not
                 // this one.
                 return (i.Rights.Notes_Edit || i.Rights.Notes_Delete) && i.ShowNoteToolBars;
             }},
        {.Id = C::EditNoteButton,
         .Parent = C::BindingsNoteToolBar,
         .Caption = "Edit note",
         .IconName = "document-edit",
         .Icon = S::SP_FileDialogDetailedView,
         .Handler = run<&B::EditNoteButtonClick>,
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Notes_Edit; },
         .Visible = [](const In &i) { return i.Rights.Notes_Edit; },
         .Key = {.Sequences = "Ctrl+N", .Where = onBindings}},
        {.Id = C::DeleteNoteButton,
         .Parent = C::BindingsNoteToolBar,
         .Caption = "Delete note",
         .IconName = "edit-delete-shred",
         .Icon = S::SP_DialogDiscardButton,
         .Handler = run<&B::DeleteNoteButtonClick>,
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Notes_Delete; },
         .Visible = [](const In &i) { return i.Rights.Notes_Delete; }},
        {.Id = C::FileTackToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "File",
         .Visible =
             [](const In &i) {
                 // The two halves repeat the show rules of the buttons on the bar, Import and
                 // "Save as...", so the bar is shown exactly when at least one of them is. A
                 // change to either show rule has to be made here as well.
                 return i.Rights.Bindings_Import || (i.Kes && i.Rights.Documents_ExportToFileSystem);
             }},
        {.Id = C::ImportTacksButton,
         .Parent = C::FileTackToolBar,
         .Caption = "Import",
         .IconName = "document-import",
         .Icon = S::SP_DialogOpenButton,
         .Handler = run<&B::ImportTacksButtonClick>,
         .Enabled = [](const In &i) { return !i.Train && i.Rights.Bindings_Import; },
         .Visible = [](const In &i) { return i.Rights.Bindings_Import; },
         .Key = {.Sequences = "Ctrl+I", .Where = onBindings}},
        // "Save as..." itself writes the binding as its first item does.
        {.Id = C::ExportToDiskButton,
         .Parent = C::FileTackToolBar,
         .Caption = "Save as...",
         .IconName = "document-save-as",
         .Icon = S::SP_DialogSaveButton,
         .Handler = run<&B::ExportBindingToFileSystemClick>,
         .Enabled = [](const In &i) { return i.Bnd && !i.Train && i.Rights.Documents_ExportToFileSystem; },
         .Visible = [](const In &i) { return i.Kes && i.Rights.Documents_ExportToFileSystem; }},
        {.Id = C::ExportBindingToFileSystem,
         .Kind = K::MenuItem,
         .Parent = C::ExportToDiskButton,
         .Caption = "Export binding to file system",
         .Handler = run<&B::ExportBindingToFileSystemClick>,
         .Enabled = [](const In &i) { return i.Bnd && i.Rights.Bindings_ExportToFilesystem; }},
        {.Id = C::SaveTackBlobsAs,
         .Kind = K::MenuItem,
         .Parent = C::ExportToDiskButton,
         .Caption = "Save pages as",
         .Handler = run<&B::SaveTackBlobsAsClick>,
         .Enabled = [](const In &i) { return i.Bnd && i.Rights.Documents_ExportToFileSystem; }},
        {.Id = C::TrainingToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "Training",
         .Visible = [](const In &i) { return i.Kes && i.Rights.Documents_Train; }},
        {.Id = C::TrainingButton,
         .Parent = C::TrainingToolBar,
         .Caption = "Train",
         .IconName = "games-hint",
         .Icon = S::SP_FileDialogInfoView,
         .Checkable = true,
         .Handler = run<&W::TrainingButtonClick>,
         .Enabled =
             [](const In &i) { return i.TrainingAvailable && i.Bnd && i.Doc && i.Rights.Documents_Train; }},
        // Acts only while "Train" may: the same rule.
        {.Id = C::RemoveTrainingMenuItem,
         .Kind = K::MenuItem,
         .Parent = C::TrainingButton,
         .Caption = "Remove training",
         .Handler = run<&W::RemoveTrainingMenuItemClick>,
         .Enabled =
             [](const In &i) { return i.TrainingAvailable && i.Bnd && i.Doc && i.Rights.Documents_Train; }},
        {.Id = C::TacksAddinsToolBar,
         .Kind = K::Bar,
         .Page = tpBindings,
         .Caption = "Add-ins",
         .Enabled = notTraining},

        // ---- The lists' context menu: "Scan" at the focused page row ----
        {.Id = C::BindingScanMItem,
         .Kind = K::MenuItem,
         .Caption = "Scan",
         .Handler = H::Menu,
         .Enabled = scanEnabled,
         .Visible = scanVisible},
        {.Id = C::AppendScanPagesMItem,
         .Kind = K::MenuItem,
         .Parent = C::BindingScanMItem,
         .Caption = "Append",
         .Handler = {run<&W::ScanAtPopupRow>, TzqScanTask::zqST_Default},
         .Enabled = scanEnabled,
         .Visible = scanVisible},
        {.Id = C::InsertScanPageMItem,
         .Kind = K::MenuItem,
         .Parent = C::BindingScanMItem,
         .Caption = "Insert",
         .Handler = {run<&W::ScanAtPopupRow>, TzqScanTask::zqST_Insert},
         .Enabled = scanEnabled,
         .Visible = scanVisible},
        {.Id = C::ReplaceScanPageMItem,
         .Kind = K::MenuItem,
         .Parent = C::BindingScanMItem,
         .Caption = "Replace",
         .Handler = {run<&W::ScanAtPopupRow>, TzqScanTask::zqST_Replace},
         .Enabled = scanEnabled,
         .Visible = scanVisible},

        // ---- Document page ----
        {.Id = C::DocActionToolBar,
         .Kind = K::Bar,
         .Page = tpDocument,
         .Caption = "Actions",
         .Visible = [](const In &i) { return i.Rights.Documents_Print || i.Rights.Documents_EMail; }},
        {.Id = C::PrintButton,
         .Parent = C::DocActionToolBar,
         .Caption = "Print",
         .IconName = "document-print",
         .Icon = S::SP_FileIcon,
         .Handler = run<&W::PrintButtonClick>,
         .Enabled = [](const In &i) { return i.Doc && i.Rights.Documents_Print; }},
        {.Id = C::eMailButton,
         .Parent = C::DocActionToolBar,
         .Caption = "E-mail",
         .IconName = "mail-send",
         .Icon = S::SP_DirLinkIcon,
         .Handler = run<&W::eMailButtonClick>,
         .Enabled = [](const In &i) { return i.Doc && i.Rights.Documents_EMail; }},
        {.Id = C::RotateToolBar, .Kind = K::Bar, .Page = tpDocument, .Caption = "Rotate"},
        {.Id = C::RotateLeftButton,
         .Parent = C::RotateToolBar,
         .Caption = "Left",
         .IconName = "object-rotate-left",
         .Icon = S::SP_ArrowBack,
         .Handler = run<&W::RotateLeftButtonClick>,
         .Enabled = doc,
         .Key = {.Sequences = "Ctrl+L", .Where = open}},
        {.Id = C::RotateRightButton,
         .Parent = C::RotateToolBar,
         .Caption = "Right",
         .IconName = "object-rotate-right",
         .Icon = S::SP_ArrowForward,
         .Handler = run<&W::RotateRightButtonClick>,
         .Enabled = doc,
         .Key = {.Sequences = "Ctrl+R", .Where = open}},

        // ---- View page: the switches act on the open application's view ----
        {.Id = C::ZoomToolBar, .Kind = K::Bar, .Page = tpView, .Caption = "Zoom"},
        // The keys are the numeric pad's plus and minus: Qt's shortcuts match those as the plain keys
        // (the window system does not tell them apart).
        {.Id = C::ZoomInButton,
         .Parent = C::ZoomToolBar,
         .Caption = "Zoom in",
         .IconName = "zoom-in",
         .Icon = S::SP_ArrowUp,
         .Handler = run<&W::ZoomInButtonClick>,
         .Enabled = doc,
         .Key = {.Sequences = "Ctrl++", .Where = open}},
        {.Id = C::ZoomOutButton,
         .Parent = C::ZoomToolBar,
         .Caption = "Zoom out",
         .IconName = "zoom-out",
         .Icon = S::SP_ArrowDown,
         .Handler = run<&W::ZoomOutButtonClick>,
         .Enabled = doc,
         .Key = {.Sequences = "Ctrl+-", .Where = open}},
        {.Id = C::FitToSizeButton,
         .Parent = C::ZoomToolBar,
         .Caption = "Best fit",
         .IconName = "zoom-fit-best",
         .Icon = S::SP_TitleBarMaxButton,
         .Checkable = true,
         .Handler = run<&W::FitToSizeButtonClick>,
         .Enabled = doc},
        {.Id = C::FitToWidthButton,
         .Parent = C::ZoomToolBar,
         .Caption = "Fit to width",
         .IconName = "zoom-fit-width",
         .Icon = S::SP_TitleBarNormalButton,
         .Checkable = true,
         .Handler = run<&W::FitToWidthButtonClick>,
         .Enabled = doc},
        {.Id = C::ZoomLockButton,
         .Parent = C::ZoomToolBar,
         .Caption = "Zoom lock",
         .IconName = "object-locked",
         .Icon = S::SP_DialogResetButton,
         .Checkable = true,
         .Handler = run<&W::ZoomLockButtonClick>,
         .Enabled = open},
        {.Id = C::ZonesToolBar, .Kind = K::Bar, .Page = tpView, .Caption = "Zones"},
        // Drawn on every display while it is down: no handler of its own.
        {.Id = C::ShowZonesButton,
         .Parent = C::ZonesToolBar,
         .Caption = "Show zones",
         .IconName = "select-rectangular",
         .Icon = S::SP_FileDialogListView,
         .Checkable = true,
         .Enabled = open},
        {.Id = C::ZoomToZonesButton,
         .Parent = C::ZonesToolBar,
         .Caption = "Zone zoom",
         .IconName = "zoom-select",
         .Icon = S::SP_FileDialogContentsView,
         .Checkable = true,
         .Enabled = open},
        {.Id = C::ZoneZoom10,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "10%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 10},
         .Enabled = open},
        {.Id = C::ZoneZoom20,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "20%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 20},
         .Enabled = open},
        {.Id = C::ZoneZoom30,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "30%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 30},
         .Enabled = open},
        {.Id = C::ZoneZoom40,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "40%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 40},
         .Enabled = open},
        {.Id = C::ZoneZoom50,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "50%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 50},
         .Enabled = open},
        {.Id = C::ZoneZoom60,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "60%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 60},
         .Enabled = open},
        {.Id = C::ZoneZoom70,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "70%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 70},
         .Enabled = open},
        {.Id = C::ZoneZoom80,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "80%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 80},
         .Enabled = open},
        {.Id = C::ZoneZoom90,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "90%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 90},
         .Enabled = open},
        {.Id = C::ZoneZoom100,
         .Kind = K::MenuItem,
         .Parent = C::ZoomToZonesButton,
         .Caption = "100%",
         .Checkable = true,
         .Handler = {run<&W::ZoneZoomClick>, 100},
         .Enabled = open},
        {.Id = C::ViewToolBar, .Kind = K::Bar, .Page = tpView, .Caption = "View"},
        {.Id = C::InvertedButton,
         .Parent = C::ViewToolBar,
         .Caption = "Inverted",
         .IconName = "invertimage",
         .Icon = S::SP_DesktopIcon,
         .Checkable = true,
         .Handler = run<&W::InvertedButtonClick>,
         .Enabled = open},
        {.Id = C::ExtraViewButton,
         .Parent = C::ViewToolBar,
         .Caption = "Extra view",
         .IconName = "window-new",
         .Icon = S::SP_TitleBarNormalButton,
         .Checkable = true,
         .Handler = run<&W::ExtraViewButtonClick>,
         .Enabled = open},
        {.Id = C::Borderless,
         .Kind = K::MenuItem,
         .Parent = C::ExtraViewButton,
         .Caption = "Borderless",
         .Checkable = true,
         .Handler = run<&W::BorderlessClick>,
         .Enabled = open},
        {.Id = C::StayOnTop,
         .Kind = K::MenuItem,
         .Parent = C::ExtraViewButton,
         .Caption = "Stay on top",
         .Checkable = true,
         .Handler = run<&W::StayOnTopClick>,
         .Enabled = open},
        {.Id = C::ThumbSizeButton,
         .Parent = C::ViewToolBar,
         .Caption = "Size",
         .Icon = S::SP_FileDialogDetailedView,
         .Handler = run<&W::ThumbSizeButtonClick>,
         .Enabled = open},

        // ---- Application page ----
        {.Id = C::ApplicationToolBar, .Kind = K::Bar, .Page = tpApplication, .Caption = "Application"},
        {.Id = C::OpenApplicationButton,
         .Parent = C::ApplicationToolBar,
         .Caption = "Open",
         .IconName = "document-open",
         .Icon = S::SP_DirOpenIcon,
         .Handler = run<&W::OpenApplicationButtonClick>,
         .Enabled = [](const In &i) { return i.Rights.Application_Select; },
         .Key = {.Sequences = "Ctrl+O"}},
        {.Id = C::CloseApplicationButton,
         .Parent = C::ApplicationToolBar,
         .Caption = "Close",
         .IconName = "document-close",
         .Icon = S::SP_DirClosedIcon,
         .Handler = run<&W::CloseApplicationButtonClick>,
         .Enabled = [](const In &i) { return i.Open && i.Rights.Application_Close; }},
        {.Id = C::FavoritesButton,
         .Parent = C::ApplicationToolBar,
         .Caption = "Favorites",
         .IconName = "bookmarks",
         .Icon = S::SP_DirHomeIcon,
         .Handler = H::Menu,
         .Enabled = favoritesEnabled},
        {.Id = C::FavoriteOptionsMItem,
         .Kind = K::MenuItem,
         .Parent = C::FavoritesButton,
         .Caption = "Options",
         .Handler = H::Menu,
         .Enabled = favoritesEnabled},
        // Adding and the shortcut wait for an application; the window enables them when one opens.
        {.Id = C::AddToFavoritesMItem,
         .Kind = K::MenuItem,
         .Parent = C::FavoriteOptionsMItem,
         .Caption = "Add to favorites",
         .Handler = run<&W::AddToFavoritesMItemClick>,
         .Enabled = favoriteOfOpen},
        {.Id = C::CreateDesktopShortcutMItem,
         .Kind = K::MenuItem,
         .Parent = C::FavoriteOptionsMItem,
         .Caption = "Create desktop shortcut",
         .Handler = run<&W::CreateDesktopShortcutMItemClick>,
         .Enabled = favoriteOfOpen},
        {.Id = C::ClearFavoritesMItem,
         .Kind = K::MenuItem,
         .Parent = C::FavoriteOptionsMItem,
         .Caption = "Clear favorites",
         .Handler = run<&W::ClearFavoritesMItemClick>,
         .Enabled = favoritesEnabled},
        {.Id = C::RemoveSelectedFavoritesMItem,
         .Kind = K::MenuItem,
         .Parent = C::FavoriteOptionsMItem,
         .Caption = "Remove selected favorites",
         .Handler = run<&W::RemoveSelectedFavoritesMItemClick>,
         .Enabled = favoritesEnabled},

        // ---- Add-ins page (filled by the application) and development page ----
        {.Id = C::AddinsToolBar, .Kind = K::Bar, .Page = tpAddins, .Caption = "Add-ins"},
        {.Id = C::DevToolBar, .Kind = K::Bar, .Page = tpDev, .Caption = "Development"},
        {.Id = C::ExecuteDevScriptButton,
         .Parent = C::DevToolBar,
         .Caption = "Execute",
         .IconName = "system-run",
         .Icon = S::SP_MediaPlay,
         .Handler = run<&W::ExecuteDevScriptButtonClick>,
         .Enabled = always},
        {.Id = C::TestButton,
         .Parent = C::DevToolBar,
         .Caption = "Test",
         .IconName = "debug-run",
         .Icon = S::SP_FileDialogInfoView,
         .Handler = run<&W::TestButtonClick>,
         .Enabled = always},
    };
    // Builds a fresh list at each call. Rows() calls it once and keeps the result, so that
    // references to rows stay valid.
    return rows;
}

#pragma GCC diagnostic pop

namespace {

// The macro turns each entry of the command list into its own text, so an entry ScanButton gives
// the string "ScanButton". The array is thus in the order of the list, and position i holds the
// name of the command with id i. These names are the control names by which Compute and Find
// address the commands, so renaming an entry changes the name outside too.
const char *const kNames[] = {
#define ZQ_COMMAND_NAME(Name) #Name,
    ZQ_MAIN_COMMANDS(ZQ_COMMAND_NAME)
#undef ZQ_COMMAND_NAME
};
// Stops the build when the number of names and the number of ids differ. Without it, the loop in
// Find could read past the end of the array. It compares the count alone and says nothing about
// the order.
static_assert(std::size(kNames) == size_t(TzqCommand::Count));

} // namespace

// The one access to the table for all the methods below and for TzqCommandStates. The list is
// built on the first call and is const from then on, so references to it or to its rows may be
// kept until the program ends.
const QList<TzqCommandRow> &TzqCommandTable::Rows()
{
    // A static local is initialized once, even if several threads arrive at the same time. Being
    // inside the function, it is also ready for a caller that runs during the setup of other
    // static objects.
    static const QList<TzqCommandRow> rows = [] {
        // The checks run on the local list before anyone can see it. They must not call Row or
        // Rows, which would enter the initialization of the same static again.
        QList<TzqCommandRow> made = makeRows();
        // A row out of place would give one command another's caption and rule.
        for (qsizetype i = 0; i < made.size(); ++i) {
            // The message is the name that belongs at position i, which points to the first place
            // where the order breaks: if one row is missing, it names the missing command.
            // Q_ASSERT_X is compiled out when QT_NO_DEBUG is defined, so run a debug build after
            // changing the table.
            Q_ASSERT_X(made.at(i).Id == TzqCommand(i), "TzqCommandTable", kNames[i]);
            // A bound command names its handler; a drop-down or a control has none of its own.
            Q_ASSERT_X((made.at(i).Handler.Kind == TzqCommandHandler::Bound) ==
                           (made.at(i).Handler.Fn != nullptr),
                       "TzqCommandTable", kNames[i]);
        }
        // Becomes the static list itself; there is no second copy of the table that could differ
        // from the checked one.
        return made;
    }();
    // Returned by reference, as this is called for every single lookup and at every key press.
    return rows;
}

// The base of nearly every other lookup, here and in TzqCommandStates. The reference points into
// the static table and does not expire.
const TzqCommandRow &TzqCommandTable::Row(TzqCommand Id)
{
    // Takes the id as an index without a search, which is right only because Rows() holds the rows
    // in the order of the ids. The id must be that of a real command, from 0 to Count - 1: unlike
    // Name, this has no special case for None.
    return Rows().at(qsizetype(Id));
}

// The reverse of Find: for a real command, Find(Name(Id)) gives Id again.
QString TzqCommandTable::Name(TzqCommand Id)
{
    // None is answered with a null string before the array is read, as it has no name at a
    // position of its own. Latin-1 is enough, because the names are plain identifiers from the
    // command list.
    return Id == TzqCommand::None ? QString() : QString::fromLatin1(kNames[qsizetype(Id)]);
}

// For callers that hold a control name as text. The comparison is exact, including upper and lower
// case.
std::optional<TzqCommand> TzqCommandTable::Find(const QString &Name)
{
    // Built on the first lookup and kept, so that later ones cost a hash access and not a walk
    // through all names.
    static const QHash<QString, TzqCommand> byName = [] {
        // Filled as a local and then handed over whole, which lets the static be const.
        QHash<QString, TzqCommand> all;
        // Walks the name array and not the rows, so looking up a name does not need the table. The
        // bound is the one the assertion on kNames guarantees.
        for (qsizetype i = 0; i < qsizetype(TzqCommand::Count); ++i)
            all.insert(QString::fromLatin1(kNames[i]), TzqCommand(i));
        // Becomes the static map, which stays unchanged for the rest of the run.
        return all;
    }();
    // One search serves both the test and the value below. A plain value lookup would return a
    // default id for an unknown name, which could not be told from a real command.
    const auto it = byName.constFind(Name);
    // An unknown or empty name gives nullopt, so callers have to check before they use the id. The
    // branch needs the explicit optional type, since nullopt and a bare command have no common
    // type.
    return it == byName.cend() ? std::nullopt : std::optional<TzqCommand>(*it);
}

// The keys in the form Qt works with, parsed from the text in the row. The reference stays valid,
// as the lists are static like the table.
const QList<QKeySequence> &TzqCommandTable::Keys(TzqCommand Id)
{
    // Parsed once for all commands, as the keys are needed again and again while the texts never
    // change. Calling Rows() in here is fine: it completes its own static first and does not
    // depend on this one.
    static const QList<QList<QKeySequence>> keys = [] {
        // One inner list per row, at the same position as the row.
        QList<QList<QKeySequence>> all;
        // A row without keys still adds an empty list. Skipping it would shift all later entries,
        // and the following commands would get the keys of their neighbours. For a row with "F5;
        // Shift+F5" the entry holds two sequences, either of which triggers the command.
        for (const TzqCommandRow &row : Rows())
            all.append(row.Key.Sequences
                           ? QKeySequence::listFromString(QString::fromLatin1(row.Key.Sequences))
                           : QList<QKeySequence>());
        // Has as many entries as the table has rows, which is what the access by id below relies
        // on.
        return all;
    }();
    // The same precondition as in Row: the id of a real command, not None. A command without keys
    // gives an empty list, so callers can loop over the result without a test.
    return keys.at(qsizetype(Id));
}

// The keys as a text for display, for example beside a caption or in a hint. It is not meant to be
// parsed again; Keys has the sequences.
QString TzqCommandTable::KeyText(TzqCommand Id)
{
    // Shown and Sequences are independent: one is what the user reads, the other what acts.
    const TzqCommandKey &key = Row(Id).Key;
    // A given text takes precedence over the sequences. The scan profiles item has only this:
    // "Alt+1 ... Alt+0" is displayed for it, while KeyActs returns false, because its row has no
    // sequences.
    if (key.Shown)
        return QString::fromLatin1(key.Shown);
    // Stays empty for a command that has neither a text nor keys, and the join below then gives an
    // empty string.
    QStringList texts;
    // NativeText writes the keys as the platform does, translated where Qt has a translation,
    // whereas the row's text is in the portable form. The result can thus differ from the string
    // in the table.
    for (const QKeySequence &sequence : Keys(Id))
        texts.append(sequence.toString(QKeySequence::NativeText));
    // The row separates its sequences by semicolons, the display by commas: "F9; Shift+F9" reads
    // as "F9, Shift+F9" where the platform uses those names.
    return texts.join(QStringLiteral(", "));
}

// Gives the buttons of a bar or the items of a drop-down, one level deep. For FavoritesButton that
// is the options item alone; the four items below it come from a second call with
// FavoriteOptionsMItem.
QList<TzqCommand> TzqCommandTable::Children(TzqCommand Parent)
{
    // Stays empty for a command that no row names as its parent, so a caller can use that to tell
    // a plain button from one with a drop-down.
    QList<TzqCommand> children;
    // The walk goes in table order, so the order of the rows is also the order of the result:
    // moving a command means moving its id and its row together. None is ruled out because it
    // stands for having no parent; it gives an empty list and not all the rows at the top level.
    for (const TzqCommandRow &row : Rows())
        if (row.Parent == Parent && Parent != TzqCommand::None)
            children.append(row.Id);
    // A list of ids and not of rows; the caller gets each row through Row and may change the list
    // freely.
    return children;
}

} // namespace zq
