#pragma once

// The verification workstation's one main window. Its two faces: the file face (application
// list, options, about) and the work face (page lists, viewer, index mask). Above them the tool-bar
// pager, whose pages carry the commands; every command is a QAction named after its control and
// enabled and shown by the rules of TzqCommandStates. The window hands the client core its
// callbacks and controls at creation and draws what the core reports.
//
// Threads: the GUI thread. Commands catch what the core raises and show it; no exception leaves a
// slot.

#include "client/zqDovraZQT.h"

#include <QtCore/QString>
#include <QtWidgets/QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QTreeWidget;

namespace zq {

class TzqDocumentViewer;
class TzqTranslationManager;
namespace zqTranslation {
class TzqTranslation;
}
namespace dovra {
class TzqDovraTools;
}

class TMainForm : public QMainWindow
{
public:
    // Builds the window and hands the core its parts (FormCreate). The core and the translations
    // are not owned and outlive the window.
    TMainForm(dovra::TzqDovraTools *Core, TzqTranslationManager *TransMan,
              zqTranslation::TzqTranslation *Translation, QWidget *Parent = nullptr);
    ~TMainForm() override;

    // False when the creation failed (the failure was logged and shown).
    bool Created() const;
    bool StartUpInProgress() const;

    // ---- Options ----
    void LoadCommonOptions();
    void UpdateCommonOptions();
    void SaveCommonOptions();

    // ---- Faces and applications ----
    void ShowWorkFrame();
    void ShowFileFrame();
    bool FileFrameVisible() const;
    void SelectApplication();
    void FileMenuPanelClick();
    void CloseApplication(bool ApplicationChange);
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
    void AppTreeViewDblClick();

    // ---- Command states ----
    void SetButtonStates();
    void SetTabStates();
    // The command with that control name; null for an unknown name.
    QAction *Action(const QString &Name) const;
    // A tool bar or other control by name; null for an unknown name.
    QWidget *Control(const QString &Name) const;
    // Runs Handler when the command is triggered while its action is enabled (hidden counts as
    // not enabled); the one check every command goes through. An error is shown.
    void bindCommand(const char *Name, std::function<void()> Handler);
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
    // One scan into the stack (TackId empty) or into a binding; ReplaceBlobId: the page's slot or -1.
    void Scan(dovra::TzqScanTask ScanTask, qint32 ReplaceBlobId, const QByteArray &TackId);
    // The file dialogs of the import and the export; empty: cancelled.
    std::function<QStringList()> ChooseImportFiles;
    std::function<QString()> ChooseExportName;

    // ---- Lists and viewer ----
    // "StackListView", "ReserveListView" or "BindingsListView".
    QTreeWidget *ListView(const QString &Name) const;
    TzqDocumentViewer *Viewer() const;
    // Shows the page (by id; PageId <= 0 with PageNum >= 1 turns to that page of the shown file).
    void ViewBlob(const TIdType &BlobId, qint32 PageId, qint32 PageNum, qint32 PageCount, bool Repaint);
    // Shows the list's page row; no row closes the shown page, a binding row is passed over.
    void ViewBlobItem(QTreeWidget *List, qint32 Row, bool Repaint);
    void ViewerSelectPage(qint32 Page);
    // A drop of the stack's or the reserve's own rows: the selected rows go before the target row
    // (at the end for -1) and the pages take the new order; a drop from elsewhere or on a selected
    // row does nothing.
    void ListViewDragDrop(QTreeWidget *List, QTreeWidget *Source, qint32 TargetRow);
    void CloseBlob();

    // ---- Keyboard ----
    // The keys the form sees before its focused control; Key becomes 0 when one was taken.
    void FormKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift);
    void FormKeyUp(quint16 &Key, Qt::KeyboardModifiers Shift);
    // A list's paging keys (Home, End, Page Up/Down, F11, F12); true when the key was taken.
    bool ListViewKeyDown(QTreeWidget *List, quint16 Key, Qt::KeyboardModifiers Shift);
    // Ctrl+numeric pad: 0 fits the page, 1 to 9 show a region of it (bottom row to top row).
    void ZoomToRegion(qint32 Digit);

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
    void buildWorkFrame();
    void bindCommands();
    void loadTranslation();
    void setOptionControlsFromRegistry();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void BlobRepaintCallBack(const TIdType &BlobId);
    QTreeWidget *makeList(const QString &Name, bool Drags);
    void buildLists();
    void finishLoading(bool Failed);
    void ListSelectItem(QTreeWidget *List);
    void BindingsListViewClick();
    void BindingsListViewDblClick();
    struct BusyFrame;
    void bindWorkCommands();
    void bindStackCommands();
    void SaveTackButtonClick();
    void OkayButtonClick();
    void reloadTacks();
    bool exportAllowed() const;
    void ExportButton1Click();
    void ExportButton2Click();
    void RefreshTackButtonClick();
    void DeleteTackButtonClick(bool Cancel);
    void DeleteAllTacksMItemClick(bool Cancel);
    void DeleteTackBlobButtonClick();
    void DeleteBlobButtonClick(QTreeWidget *List);
    void MoveSelectedBlobs(QTreeWidget *From, QTreeWidget *To, TzqQueueState State);
    // How: 0 select all, 1 none, 2 invert.
    void SelectRows(QTreeWidget *List, qint32 How);
    void MoveInList(QTreeWidget *List, int Key);
    qint32 GetTackRow(const TIdType &TackId) const;
    void showPageText();
    void MainToolBarPagerHelpClick();
    void installKeyboard();
    QTreeWidget *activeList() const;
    // Runs the command when it is enabled; false when it is not or there is none.
    bool triggerCommand(const QString &Name);
    bool listKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift);
    void showFocusedRow(QTreeWidget *List);
    bool documentShown() const;
    void listCounts(qint32 &StackRows, qint32 &Fs, qint32 &ReserveRows, qint32 &Fr) const;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
