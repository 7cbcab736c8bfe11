#pragma once

// Not interface: the main window's parts, shared by its implementation files and its tests.

#include "client/zqWindowHost.h"
#include "main/MainUnit.h"
#include "main/zqCommandTable.h"
#include "main/zqDocumentCommands.h"
#include "main/zqExtraCommands.h"
#include "main/zqFavoritesMenu.h"
#include "main/zqHandOver.h"
#include "main/zqListPainter.h"
#include "main/zqMainPrompter.h"
#include "main/zqNewDocumentNotice.h"
#include "main/zqStatisticsPage.h"
#include "main/zqStatusBarAdapter.h"
#include "main/zqTaskbarAdapter.h"
#include "main/zqTranslationAdapter.h"
#include "main/zqWorkList.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace zq {

class TExtraViewForm;
class TFileFrame;
class TShader;
class TWorkFrame;
class TzqAdvWinTaskbar;
class TzqImageList;
class TzqScanProfileEditor;
class TzqScanProfilesMenu;
namespace imagingkit {
class TGdPNetThumbnailEx;
class TGdPNetViewer;
} // namespace imagingkit
namespace dovra {
class TzqBindingCommands;
class TzqDovraTools;
class TzqMaskGrid;
class TzqMessageHook;
} // namespace dovra
class TzqStatusbar;

namespace mainwin_p {

QString PageName(qint32 Page);

// The index gradient without an application: grey 229 to grey 201.
constexpr TColor kGradientFrom = 15066597;
constexpr TColor kGradientTo = 13224393;

// Registry keys of the window's settings below HKCU.
inline const QString kAppearanceKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Appearance");
inline const QString kOptionsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Options");
inline const QString kApplicationsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\");
inline const QString kDovraKey = QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");

// The add-in bar of a work stack (zqWS_None: the Add-ins page's).
TzqCommand AddinBarOf(TzqWorkStack Position);

// One Boolean user option: its registry value, default, the file frame's check box that shows it,
// and the field of the options record it fills.
struct TzqOptionDef
{
    const char *Value;
    bool Default;
    const char *Control;
    bool dovra::TzqOptions::*Field;
};
const QList<TzqOptionDef> &BooleanOptions();

// The hourglass while it lives.
struct CursorGuard
{
    CursorGuard();
    ~CursorGuard();
    CursorGuard(const CursorGuard &) = delete;
    CursorGuard &operator=(const CursorGuard &) = delete;
};

// Applies a stored mouse-wheel mode: 0 zoom, 1 vertical scroll; anything else is 0.
qint32 WheelModeOf(qint32 Stored);
// The zone-zoom menu item that a factor checks: 10 ... 100 their own, every other 70.
qint32 ZoneZoomItemOf(qint32 Factor);
// The options both page viewers follow: scroll bars, what the wheel does, the background.
void ApplyViewerOptions(imagingkit::TGdPNetViewer &Viewer, const dovra::TzqOptions &Options);
// Stores one of the user's options at once; a failure is logged.
void StoreOption(const QString &Name, const rtl::Variant &Value);
// Shows a binding once the window's own work is done (the application opened, a binding released,
// the list read anew): a binding the server refuses then (another operator has it open, released or
// removed it) is told to the operator in the refusal's words, and the work done stands.
void ShowToldBinding(dovra::TzqDovraTools &Core, const std::function<void()> &Show);

} // namespace mainwin_p

class TMainForm::WindowHost : public dovra::TzqWindowHost
{
public:
    // Stands in front of Inner (none: dialogs are answered as cancelled).
    WindowHost(TMainForm &Form, dovra::TzqWindowHost *Inner) : m_form(Form), m_inner(Inner) {}
    dovra::TzqWindowHost *Inner() const { return m_inner; }

    dovra::TzqModalResult MessageBox(const dovra::TzqMessageBox &Box) override;
    bool LogOn(const dovra::TzqLogonRequest &Request, dovra::TzqLogonResult &Result) override;
    std::unique_ptr<dovra::TzqWaitWindow> CreateWaitWindow() override;
    void ProcessMessages() override;
    bool ChooseFromHistory(dovra::TzqHistoryChoice &Choice) override;
    qint32 ChooseAlternative(const dovra::TzqAlternativesChoice &Choice) override;
    bool AskText(dovra::TzqTextRequest &Request) override;
    bool EditNote(dovra::TzqNoteRequest &Request) override;
    QStringList AskOpenFileNames(const dovra::TzqFileRequest &Request) override;
    QString AskSaveFileName(const dovra::TzqFileRequest &Request) override;
    void RepaintWindow(bool Now) override;

    void ShowPage(const TIdType &BlobId) override;
    void ClosePage() override;
    void RepaintPage(const TIdType &BlobId) override;
    void ShowZone(qint32 Page, const TRelRect &Zone, bool ExactSize) override;
    void ShowPreview(const QString &FileName, qint32 PageNum) override;
    void RefreshStates() override;
    void DisableDesktop() override;
    void EnableDesktop() override;
    void OverrideCursor(Qt::CursorShape Shape) override;
    void RestoreCursor() override;
    void PrepareScanView(bool HideBlobPanel) override;
    void RestoreScanView() override;
    void ShowListPage(TzqWorkStack List, qint32 Row) override;
    void RepaintStack() override;
    std::optional<QPoint> ListRowPosition(TzqWorkStack List, qint32 Row) override;
    void RefreshBindings() override;
    void ShowHeldZones() override;
    void HideHeldZones() override;
    QWidget *DropTarget() override;
    QWidget *DialogOwner() override { return &m_form; }

    QWidget *MaskCanvas() override;
    void FocusMaskPanel() override;
    void AddAddinButton(TzqWorkStack Bar, QWidget *Button) override;
    QPixmap SmallImage(qint32 Index) override;
    void ShowStatusItem(qint32 Column, const dovra::TzqStatusItem &Item) override;

private:
    // The window's view of a list of the core; null for none.
    TzqWorkList *listView(TzqWorkStack List) const;
    TMainForm &m_form;
    dovra::TzqWindowHost *m_inner;
};

struct TMainForm::Private
{
    dovra::TzqDovraTools *core = nullptr;
    TzqTranslationManager *transMan = nullptr;
    zqTranslation::TzqTranslation *translation = nullptr;
    std::unique_ptr<TzqTranslationAdapter> translationAdapter;

    bool created = false;
    bool startUp = false;
    bool shown = false;
    bool activated = false;
    bool closed = false;
    // The last state picture showed unsaved edits of the open binding.
    bool statePictureEdited = false;
    // The tool-bar pager's page shown and the one before it.
    struct
    {
        QPointer<QWidget> ActiveTab;
        QPointer<QWidget> PreviousTab;
    } tabHistory;
    qint32 activePage = -1;
    qint32 previousPage = -1;

    // Pager.
    QTabBar *pager = nullptr;
    QStackedWidget *pagerPages = nullptr;
    QHash<QString, QAction *> actions;
    QHash<QString, QPointer<QWidget>> controls;
    // The tool bars of the bar rows (the controls of those rows are their captioned groups), and
    // the commands whose trigger runs their row's handler.
    std::array<QToolBar *, size_t(TzqCommand::Count)> toolBars{};
    std::array<bool, size_t(TzqCommand::Count)> bound{};

    // Faces.
    QStackedWidget *faces = nullptr;
    TFileFrame *fileFrame = nullptr;
    TWorkFrame *workFrame = nullptr;
    dovra::TzqAppTree appTreeData;
    // The option page's controls by name.
    QHash<QString, QCheckBox *> optionBoxes;
    QComboBox *mouseWheelMode = nullptr;

    // Work face: the work frame's parts the window reaches most.
    QSplitter *workSplitter = nullptr;
    QWidget *indexPanel = nullptr;
    QWidget *imagePanel = nullptr;
    QWidget *placeholderPanel = nullptr;
    QWidget *blobPanel = nullptr;
    TzqWorkList *stackList = nullptr;
    TzqWorkList *reserveList = nullptr;
    TzqWorkList *bindingsList = nullptr;
    TzqRowContext rowContext;
    qint32 blobPanelWidth = 460;
    TzqDocumentViewer *viewer = nullptr;
    TShader *indexBox = nullptr; // the index gradient, on which the mask is built
    QWidget *appImagePanel = nullptr;
    QLabel *appImage = nullptr;
    // The index mask's table below the panels; its height as stored (shown or not).
    QSplitter *tableSplitter = nullptr;
    QWidget *tablePanel = nullptr;
    dovra::TzqMaskGrid *tableGrid = nullptr;
    qint32 tablePanelHeight = 128;
    // The page of the shown file last asked for.
    qint32 requestedPage = 0;
    // A page is being fetched for the viewer; a request meanwhile waits for its end.
    bool viewing = false;
    std::function<void()> pendingView;
    // What the page display does when the asked page arrives.
    struct PageDisplay
    {
        qint32 PageNum = -1;   // binding page of the field zones, from 0
        qint32 PageInFile = 0; // page of the recognised zones, from 0
        TRelRect Zone;         // twips; no width: no zone zoom
        bool Exact = true;
        bool Select = false; // the zone becomes the selection rectangle
        bool First = false;  // the first page since the application was opened
    } display;
    Qt::MouseButton lastMouseButton = Qt::NoButton;
    QPointer<QWidget> scoHint;

    // The focused control when the desktop was disabled, which gets the focus back after.
    QPointer<QWidget> focusBeforeBusy;
    // The desktop is disabled: a load, a save, a scan or a script works on it.
    bool desktopDisabled = false;
    // Keyboard: the core's message hook (a child of the window) and the scan profiles' menu.
    dovra::TzqMessageHook *hook = nullptr;
    std::unique_ptr<TzqScanProfilesMenu> scanProfiles;

    // The list the documents' context menu opened on last.
    QPointer<TzqWorkList> popupList;

    // Scanning: the scanner page's editor and the strip of scanned pages.
    TzqScanProfileEditor *scanEditor = nullptr;
    imagingkit::TGdPNetThumbnailEx *scanStrip = nullptr;

    // The bindings' moving, search, note and file commands.
    std::unique_ptr<dovra::TzqBindingCommands> bindingCommands;

    // Status bar and launcher.
    TzqStatusbar *statusBar = nullptr;
    std::unique_ptr<TzqImageList> smallImages;
    std::unique_ptr<TzqStatusBarAdapter> statusAdapter;
    std::unique_ptr<TzqAdvWinTaskbar> taskbar;
    std::unique_ptr<TzqTaskbarAdapter> taskbarAdapter;
    // Installed on the core once the window's parts exist; the core's own host goes back at the end.
    std::unique_ptr<WindowHost> host;

    // From the first show on (installExtras), freed first: the document and extra commands, the
    // extra view (a child of the window), the favorites, the statistics page, the hand-over socket
    // and the new-document notice.
    std::unique_ptr<TzqDocumentCommands> documents;
    std::unique_ptr<TzqExtraCommands> extraCommands;
    std::unique_ptr<TzqHandOver> handOver;
    std::unique_ptr<TzqFavoritesMenu> favorites;
    std::unique_ptr<TzqStatisticsPage> statistics;
    std::unique_ptr<TzqNewDocumentNotice> notice;
    TExtraViewForm *extraView = nullptr;
};

} // namespace zq
