#pragma once

// The verification workstation's one main window. Its two faces: the file face (application
// list, options, about) and the work face (page lists, viewer, index mask). Above them the tool-bar
// pager, whose pages carry the commands; every command is a QAction named after its control and
// enabled and shown by the rules of TzqCommandStates. The window installs its window host on the
// client core, lends it the mask's table grid (the component pool) and draws what the core reports.
//
// Threads: the GUI thread. Commands catch what the core raises and show it; no exception leaves a
// slot.

#include "client/zqDovraZQT.h"

#include <QtCore/QString>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QKeyEvent;
class QTreeWidget;

namespace zq {

class TzqDocumentViewer;
class TzqFavoritesMenu;
class TzqHandOver;
class TzqScanProfileEditor;
class TzqListView;
class TzqWorkList;
namespace imagingkit {
class TGdPNetViewer;
}
class TzqTranslationManager;
enum class TzqCommand : qint16;
struct TzqCommandInputs;
namespace zqTranslation {
class TzqTranslation;
}
namespace dovra {
class TzqBindingCommands;
class TzqDovraList;
class TzqDovraTools;
} // namespace dovra
enum TzqRowSelection : int;
struct TzqRowContext;

class TMainForm : public QMainWindow
{
    // Its rows name the commands' handlers below.
    friend class TzqCommandTable;

public:
    // Builds the window and hands the core its parts (FormCreate). The core and the translations
    // are not owned and outlive the window.
    TMainForm(dovra::TzqDovraTools *Core, TzqTranslationManager *TransMan,
              zqTranslation::TzqTranslation *Translation, QWidget *Parent = nullptr);
    ~TMainForm() override;

    // False when the creation failed (the failure was logged and shown).
    bool Created() const;
    bool StartUpInProgress() const;
    // What the lists' rows are painted with beside their records (the page words among it).
    const TzqRowContext &RowContext() const;

    // ---- Options ----
    void LoadCommonOptions();
    void UpdateCommonOptions();
    void SaveCommonOptions();

    // ---- Faces and applications ----
    // Fills the statistics page of the file face (with WithServer also the server's status); nothing
    // before the first show.
    void ShowStatistics(bool WithServer);
    void ShowWorkFrame();
    void ShowFileFrame();
    bool FileFrameVisible() const;
    void SelectApplication();
    void FileMenuPanelClick();
    // False when the user cancelled the question to save the open binding: nothing was closed.
    bool CloseApplication(bool ApplicationChange);
    // Offers the open binding's changed index data for saving; false when the user cancels (or
    // the save failed, which was shown), so the caller keeps everything as it is.
    bool AskSaveOpenBinding();
    void ClearDesktop();
    void CloseDesktop();
    void DisableDesktop();
    // Opens the application (its queue name, or a path of names) with a stack id or none.
    void LoadApplication(const QString &AppName, const QString &StackId);
    void EnableDesktop();
    void ClearClientCache();
    void MainToolBarPagerTabChanged(qint32 NewPage);
    // The application tree of the file face; a click on a node shows its details.
    QTreeWidget *AppTreeView() const;
    void AppTreeViewClick();
    // Opens a leaf: its queue or stack, or a new stack of its queue.
    void AppTreeViewDblClick();
    // A new stack's id for the queue (id or name): the server's when it issues them, else the one
    // the user enters that fits the server's expression; empty when there is none (no such queue, a
    // queue without stacks, cancelled, refused). The server's refusal raises.
    QString NewStackId(const QString &QueueId);
    // The input window: false when cancelled; Value comes in as the proposal. The window's own
    // dialogs are virtual so that a test answers them.
    virtual bool InputQuery(const QString &Caption, const QString &Prompt, QString &Value);

    // ---- Command states ----
    void SetButtonStates();
    void SetTabStates();
    // The command with that control name; null for an unknown name.
    QAction *Action(const QString &Name) const;
    QAction *Action(TzqCommand Id) const;
    // A tool bar or other control by name; null for an unknown name.
    QWidget *Control(const QString &Name) const;
    QWidget *Control(TzqCommand Id) const;
    // Whether the command's trigger runs the handler its row names (see connectCommands).
    bool HandlerBound(TzqCommand Id) const;
    // Runs the command when it is enabled; false when it is not.
    bool triggerCommand(TzqCommand Id);
    // The caption of a tool-bar page ("Stack", "Reserve", "Bindings" ...).
    QString PageCaption(const QString &Page) const;
    // The active tool-bar page's name.
    QString ActivePage() const;
    void ActivatePage(const QString &Page);

    // ---- Bindings, stack and reserve ----
    void CreateTack(bool ChangeSelection, bool IncludeFocused);
    void RefreshTacks();
    void ShowFirstTack();
    void ShowNextPossibleTack(qint32 Slot);

    // ---- Stack files, recognition and scanning ----
    // Imports chosen files: .xml documents as bindings, the others as stack pages.
    void ImportBlobButtonClick();
    void StartAutoImportMItemClick();
    // The recognised values of the page on view into the mask (waits for the compiler threads).
    void SinglePageRecoMItemClick();
    void ResetRecognitionResultsMItemClick();
    // Copies the selected stack pages, or the viewed binding's pages, to numbered files beside the
    // chosen name; the number of pages it tried.
    qint32 ExportBlobsToFileSystemClick();
    // Loads the workstation's scanner profiles (a failure is logged), rebuilds their menu and fills
    // the editor's list.
    void LoadScannerProfiles();
    // "Manage": the scanner page of the file face.
    void ScanProfilesManageMItemClick();
    TzqScanProfileEditor *ScanProfileEditor() const;
    // A scanned page at the front of the scan strip, captioned "Scan " and its number.
    void DisplayImagePreview(const QString &FileName, qint32 PageNum);
    // One scan into the stack (TackId empty) or into a binding; ReplaceBlobId: the page's slot or -1.
    void Scan(dovra::TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId);
    // The file dialogs of the import and the export; empty: cancelled.
    virtual QStringList ChooseImportFiles();
    virtual QString ChooseExportName();

    // ---- Lists and viewer ----
    // "StackListView", "ReserveListView" or "BindingsListView".
    TzqWorkList *ListView(const QString &Name) const;
    TzqDocumentViewer *Viewer() const;
    // Shows the page (by id; PageId <= 0 with PageNum >= 1 turns to that page of the shown file).
    void ViewBlob(const TIdType &BlobId, qint32 PageId, qint32 PageNum, qint32 PageCount, bool Repaint);
    // Shows the list's page row; no row closes the shown page, a binding row is passed over.
    void ViewBlobItem(TzqWorkList *List, qint32 Row, bool Repaint);
    // The full form: after the page arrives the view zooms to ZoneZoom (twips; grown by a fifth of
    // its shorter side unless ExactZoom) while "Zone zoom" is down.
    void ViewBlob(const TIdType &BlobId, qint32 PageId, qint32 PageNum, qint32 PageCount, bool Repaint,
                  const TRelRect &ZoneZoom, bool ExactZoom);
    void ViewerSelectPage(qint32 Page);
    // Pages of the shown file and the one on view (1 for a file of one page); the zero-based page
    // that recognised zones name.
    qint32 ViewerGetPageCount() const;
    qint32 ViewerGetCurrentPage() const;
    qint32 ViewerGetSCOPage() const;
    // Zone zoom 3 (page width) while "Fit to width" is down, else 2 (whole page), in both viewers.
    void SetZoomMode();
    // Paints the recognised zones of PageInFile and the field zones of binding page PageNum (both
    // from 0) onto the shown page, each once per display, while "Show zones" is down.
    void LoadAndDrawZones(qint32 PageNum, qint32 PageInFile);
    // Zooms the active viewer to a zone (page pixels) with the margin of the zone-zoom factor.
    void ZoomToZone(const QRect &Zone);
    // The core's request to show a field's zone (Page from 0 within the open binding).
    void ShowZoneCallBack(qint32 Page, const TRelRect &Zone, bool ExactSize);
    // Held Ctrl: the zones drawn and the viewer in zone selection; released: back to normal use.
    void ShowHeldZones();
    void HideHeldZones();
    // The next thumbnail size of the lists.
    void ThumbSizeButtonClick();
    void ShowThumbSize();
    // The main viewer's mouse.
    void WorkFrameGdViewerViewerMouseDown(Qt::MouseButton Button);
    void WorkFrameGdViewerViewerDoubleClick(Qt::MouseButton Button);
    void WorkFrameGdViewerViewerMouseMove();
    void WorkFrameGdViewerViewerMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers);
    // The zone hint of the main viewer.
    QWidget *ZoneHint() const;
    void ClearViewer();
    // Progress of loading the client's texts, shown in the wait window.
    void LoadLangDbCallBack(qint32 Progress);
    // A drop of a list's own rows; a drop from elsewhere or on a selected row does nothing. Stack
    // and reserve: the selected rows go before the target row (at the end for -1) and the pages
    // take the new order. Bindings: the selected pages go into the binding of the target row (before
    // it, or after the pages of a target header) and are sent to the server; a binding left without
    // pages is deleted. A row of no kind raises "invalid drop target".
    void ListViewDragDrop(TzqWorkList *List, TzqWorkList *Source, qint32 TargetRow);
    // The context menu of the stack and bindings lists opens on List: its "Scan" entry is enabled
    // for a focused page row and the scan right.
    void DocContextPopupMenuPopup(TzqWorkList *List);
    void CloseBlob();

    // ---- Keyboard ----
    // The keys the form sees before its focused control; Key becomes 0 when one was taken.
    void FormKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift);
    void FormKeyUp(quint16 &Key, Qt::KeyboardModifiers Shift);
    // A list's paging keys (Home, End, Page Up/Down, F11, F12); true when the key was taken.
    bool ListViewKeyDown(TzqWorkList *List, quint16 Key, Qt::KeyboardModifiers Shift);
    // Ctrl+numeric pad: 0 fits the page, 1 to 9 show a region of it (bottom row to top row).
    void ZoomToRegion(qint32 Digit);

    // The favorites' menu and tiles and the hand-over of calling processes; null before the first
    // show.
    TzqFavoritesMenu *Favorites() const;
    TzqHandOver *HandOver() const;

    // The state picture of the open application: a grab of this window (not of the screen) as
    // JPEG into the application's folder. Every error is logged and ignored.
    void CreateAppStateScreenshot();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void firstActivation();
    void FormClose();
    void buildFileFrame();
    // The application list built anew from the server's queues, the open application selected.
    void loadApplicationTree();
    void buildWorkFrame();
    // Connects every command's trigger to the handler of its row: it runs while the command's
    // action is enabled (hidden counts as not enabled), the one check every command goes through,
    // and an error it raises is shown. A bound row without an action is a fault of the window,
    // logged as critical and counted as unbound. Then the commands' helpers are installed.
    void connectCommands();
    void loadTranslation();
    // The tool-bar pages' captions on their tabs, and the keys in the tool tips of commands whose
    // hint has no translation.
    void showTranslatedCaptions();
    void setOptionControlsFromRegistry();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void BlobRepaintCallBack(const TIdType &BlobId);
    TzqWorkList *makeList(dovra::TzqDovraList *Items, TzqListView *&Slot);
    void buildLists();
    void finishLoading(bool Failed);
    // The save question of the open binding: mrYes, mrNo, mrCancel, or mrNone when none was asked.
    qint32 askSaveOpenBinding();
    // The question before the application or the window closes: false when cancelled. After No the
    // mask, and a state picture that showed the edits, hold the binding as stored.
    bool askSaveBeforeClosing();
    // The options page shown on the file face is left: what it shows is stored and applied.
    void leaveOptionsPage();
    // The state picture of the work face taken again, also while the file face is in front.
    void renewStatePicture();
    void ListSelectItem(TzqWorkList *List);
    void BindingsListViewDragDrop(TzqWorkList *Source, qint32 TargetRow);
    void buildDocContextMenu();
    // Scans at the focused page row of the list the context menu opened on.
    void ScanAtPopupRow(dovra::TzqScanTask Task);
    void StackRecognitionMItemClick();
    void BindingsListViewClick();
    void BindingsListViewDblClick();
    // After the move to another binding was cancelled: the list back on the open binding's page.
    void showViewedRow();
    struct BusyFrame;
    void installWorkCommands();

    // ---- The commands' handlers, named by the rows of the command table ----
    // File face and application.
    void CloseApplicationItemClick();
    void StatisticsItemClick();
    void ScannerItemClick();
    void CommonOptionsItemClick();
    void AboutItemClick();
    void FileFrameCloseItemClick();
    void OpenApplicationButtonClick();
    void CloseApplicationButtonClick();
    // Stack, reserve and fields.
    void JumbToWarnStackButtonClick();
    // A scan into the stack; zqST_Replace replaces the page on view.
    void ScanClick(dovra::TzqScanTask Task);
    void SelectInStack(TzqRowSelection How);
    void SelectInReserve(TzqRowSelection How);
    // Moves the list's focus as the key would.
    void MoveInStack(int Key);
    void MoveInReserve(int Key);
    void DeleteBlobButtonClick();
    void DeleteReserveBlobButtonClick();
    // The keys' deletion of the page on view alone.
    void DeleteStackBlob();
    void DeleteReserveBlob();
    void SendToReserveButtonClick();
    void BackReserveButtonClick();
    void InitFieldsButtonClick();
    void CopyValuesButtonClick();
    // Bindings.
    void CreateTackButtonClick();
    void TackWithMItemClick();
    void TackWithoutMItemClick();
    void TackAllMItemClick();
    // One of the bindings' moving, search, note and file commands, then the buttons' states.
    void runTackCommand(void (dovra::TzqBindingCommands::*Command)());
    // The document and extra commands (the extra view, the printer, training, favorites, the
    // developer's script and test), each guarded: a failure is logged and the buttons' states
    // follow. None runs before the window is first shown.
    void runGuarded(const std::function<void()> &Command);
    void RotateRightButtonClick();
    void RotateLeftButtonClick();
    void eMailButtonClick();
    void PrintButtonClick();
    // Not guarded: the button shows whether training is on after the click.
    void TrainingButtonClick();
    void RemoveTrainingMenuItemClick();
    void AddToFavoritesMItemClick();
    void CreateDesktopShortcutMItemClick();
    void ClearFavoritesMItemClick();
    void RemoveSelectedFavoritesMItemClick();
    void ExecuteDevScriptButtonClick();
    void TestButtonClick();
    // The parts these act on, the hand-over socket and the new-document notice, made at the first
    // show.
    void installExtras();
    // Viewer.
    void ZoomInButtonClick();
    void ZoomOutButtonClick();
    void FitToSizeButtonClick();
    void FitToWidthButtonClick();
    void ZoomLockButtonClick();
    void InvertedButtonClick();
    void ExtraViewButtonClick();
    void BorderlessClick();
    void StayOnTopClick();
    // The zone zoom's factor, 10 ... 100 %.
    void ZoneZoomClick(qint32 Factor);

    void SaveTackButtonClick();
    void OkayButtonClick();
    // Automatic training with the released binding's mask, when server, right and application
    // allow it; a failure is shown, the release stands.
    void trainOnRelease(const TIdType &TackId);
    void reloadTacks();
    bool exportAllowed() const;
    void ExportButton1Click();
    void ExportButton2Click();
    void RefreshTackButtonClick();
    void DeleteTackButtonClick(bool Cancel);
    void DeleteAllTacksMItemClick(bool Cancel);
    void DeleteTackBlobButtonClick();
    void deleteBlobs(TzqWorkList *List);
    void MoveSelectedBlobs(TzqWorkList *From, TzqWorkList *To, TzqQueueState State);
    void SelectRows(TzqWorkList *List, TzqRowSelection How);
    void MoveInList(TzqWorkList *List, int Key);
    qint32 GetTackRow(const TIdType &TackId) const;
    void showPageText();
    // The table panel shown (at its stored height) or hidden (its height kept).
    void showTablePanel(bool Show);
    // The viewer's side: the page display once a page arrived, the active viewer (the extra view's
    // while "Extra view" is down), its zone zoom, the viewer commands.
    void displayPage();
    imagingkit::TGdPNetViewer *activeViewer() const;
    bool extraViewActive() const;
    void applyZoneZoom(const TRelRect &Zone, bool Exact, bool Select);
    bool down(TzqCommand Button) const;
    void buildViewer();
    void installViewerCommands();
    // The extra view's item of Option: the option stored at once and the view restyled.
    void extraViewOptionClick(TzqCommand Item, bool dovra::TzqOptions::*Option);
    void MainToolBarPagerHelpClick();
    void installKeyboard();
    void installScanning();
    // The scan strip in the viewer's place, emptied, its cells spread over the panel.
    void PrepareScanView(bool HideBlobPanel);
    TzqWorkList *activeList() const;
    // The command's action, made once from its row with its drop-down.
    QAction *commandAction(TzqCommand Id);
    static bool isAddinBar(TzqCommand Id);
    void setIndexGradient(TColor From, TColor To);
    // The add-in bars and the Add-ins page shown for the add-ins of the open application.
    void showAddinBars();
    // A key press before the shortcuts match it: the keys bound as things are now; true for a bound
    // key, which the focused control then does not claim for itself, unless it is a text field's
    // own editing key in a text field.
    bool takesShortcutKey(const QKeyEvent &Event);
    // The list's focused page alone deleted, as its delete button would.
    void deleteViewedPage(TzqWorkList *List);
    // The desktop given back after a command: the focus where the mask marks the current field
    // when it was in the mask or went onto the mask's panel, which shows none; a control elsewhere
    // that lost it gets it back.
    void giveFocusBack();
    // The marked field or the table's current cell focused; false when the mask marks none.
    bool focusMarkedField();
    // What the command rules read, as things are now.
    TzqCommandInputs commandInputs() const;
    // Each command's keys bound as its action's shortcut while they act with Inputs, else unbound.
    void bindKeys(const TzqCommandInputs &Inputs);
    void showFocusedRow(TzqWorkList *List);
    bool documentShown() const;
    void listCounts(qint32 &StackRows, qint32 &Fs, qint32 &ReserveRows, qint32 &Fr) const;

    // The core's window host while the window lives: the window's views, the dialogs passed on to
    // the host it stands in front of.
    class WindowHost;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
