#pragma once

// What the client core asks of whoever shows it. The core knows no window: the main window (and a
// test) installs these at run time. Every member is called on the GUI thread. The window host
// (TzqWindowHost) is where the core asks the operator and has the window redrawn.

#include "client/zqDovraZQT.h"

#include "platform/rtl/EnumSet.h"
#include "platform/rtl/Variant.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/Qt>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The window's widgets stay opaque to the core: it only hands them back to the window.
class QWidget;

namespace zq::dovra {

// ---- Message boxes ----

enum TzqMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TzqMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TzqMsgDlgButtons = rtl::EnumSet<TzqMsgDlgBtn, 12>;

// The button a message box was closed with.
enum TzqModalResult : qint32 {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9
};

enum class TzqMessageIcon { Warning, Error, Question, Information };
enum class TzqMessageButtons { OK, OKCancel, YesNoCancel, YesNo, RetryCancel, OKHelp };

// One message box as the system shows it. Text and caption are plain text, never markup: they
// carry what servers and scripts said.
struct TzqMessageBox
{
    QString Caption;
    QString Text; // lines end with CR LF
    TzqMessageIcon Icon = TzqMessageIcon::Information;
    TzqMessageButtons Buttons = TzqMessageButtons::OK;
    QWidget *Owner = nullptr; // the main window, when it is there
};

// ---- Log-on ----

// What the log-on window starts with.
struct TzqLogonRequest
{
    QString ServerUrl;
    QString UserName;
    // From standard input, a private file or the environment (never the command line); empty when
    // none was given.
    QString Password;
    QImage Picture;       // the branding's log-on picture; null: the window's own
    bool Renewal = false; // the session expired during work
};

// What a successful log-on leaves for the core.
struct TzqLogonResult
{
    TIdType SessionId;
    TIdType InstanceToken;
    QString ServerUrl;
    QString UserName;
    QString Password;
};

// ---- The wait window ----

// The stay-on-top window of long operations.
class TzqWaitWindow
{
public:
    virtual ~TzqWaitWindow() = default;
    virtual void SetStayOnTop() = 0;
    virtual void SetOperation(const QString &Text) = 0;
    // The main progress bar, 0 to 100.
    virtual qint32 Position() const = 0;
    virtual void SetPosition(qint32 Value) = 0;
    virtual void SetWaitText(const QString &Text) = 0;
    virtual void SetStatus(const QString &Text) = 0;
    virtual void SetBigStatus(const QString &Text) = 0;
    // The percent label and the traffic bar of a transfer.
    virtual void ShowTransfer(const QString &Text, qint32 Position) = 0;
    virtual void HideTransfer() = 0;
    virtual void Show() = 0;
    virtual bool IsVisible() const = 0;
    virtual void Close() = 0;
};

// ---- The window host: what the core needs of the window it runs in ----

// The field history window: the values of a header field, latest next to the field.
struct TzqHistoryChoice
{
    QWidget *Owner = nullptr;    // the main window, when it is there
    QRect Geometry;              // where it opens, in screen coordinates
    QStringList Values;          // in the order shown; after the window: as the operator left them
    qint32 Current = -1;         // the row selected at first; -1 none
    bool OptionsEnabled = false; // the operator may manage (delete) entries
    QString Value;               // the value taken
    bool Changed = false;        // the operator changed Values
};

// The window of a field's alternative readings.
struct TzqAlternativesChoice
{
    QWidget *Owner = nullptr;
    QRect Geometry;
    TzqAlternativeValues Alternatives;
    // Per alternative: 0 high, 1 medium, 2 low confidence.
    QList<qint32> ConfidenceImages;
    // Shows an alternative's zone on its page while it is selected.
    TShowZoneCallBack ShowZone;
};

// A text the operator types (the search of the bindings list).
struct TzqTextRequest
{
    QWidget *Owner = nullptr;
    QString Caption;
    QString Label;
    QString Text; // after the window: what was typed
};

// The note of a binding, edited by the operator.
struct TzqNoteRequest
{
    QWidget *Owner = nullptr;
    std::optional<QPoint> At; // the window's top right corner near this point; none: where it opens
    QString Note;             // after the window: the edited note
};

// A file dialog: Filter as "Text|*.a;*.b|Text|*.c", Proposed the name offered for saving.
struct TzqFileRequest
{
    QWidget *Owner = nullptr;
    QString Filter;
    QString Proposed;
};

// One item of the main status bar.
struct TzqStatusItem
{
    bool Visible = false;
    QString Text;
    qint32 ImageIndex = -1;
    bool ImageVisible = false;
    qint32 Progress = 0;
    bool ProgressVisible = false;
};

// The core asks the operator, shows, and redraws through this; the main window implements it and
// installs it on the core (TzqDovraTools::WindowHost), tests fake it. Every member is called on the
// GUI thread; windows are modal.
class TzqWindowHost
{
public:
    virtual ~TzqWindowHost() = default;
    // The button chosen.
    virtual TzqModalResult MessageBox(const TzqMessageBox &Box) = 0;
    // The log-on window. True with Result filled once logged on; false when cancelled.
    virtual bool LogOn(const TzqLogonRequest &Request, TzqLogonResult &Result) = 0;
    // A new wait window, not shown yet.
    virtual std::unique_ptr<TzqWaitWindow> CreateWaitWindow() = 0;
    // Pending window messages, once.
    virtual void ProcessMessages() = 0;
    // The field history window; true when a value was taken. Choice.Changed tells whether the
    // operator changed the list either way.
    virtual bool ChooseFromHistory(TzqHistoryChoice &Choice) = 0;
    // The alternatives window; the index of the alternative taken, -1 when none was.
    virtual qint32 ChooseAlternative(const TzqAlternativesChoice &Choice) = 0;
    // True with Request.Text when the operator confirmed; false when cancelled.
    virtual bool AskText(TzqTextRequest &Request) = 0;
    // True with Request.Note when the operator confirmed; false when cancelled.
    virtual bool EditNote(TzqNoteRequest &Request) = 0;
    // File names the operator picks; empty when cancelled.
    virtual QStringList AskOpenFileNames(const TzqFileRequest &Request) = 0;
    virtual QString AskSaveFileName(const TzqFileRequest &Request) = 0;
    // The window redrawn: at once (Now), else at the event loop's next turn.
    virtual void RepaintWindow(bool Now) = 0;

    // ---- The window's views the core drives (nothing to do where there is no window) ----

    // The page shown in the viewer (a script's ShowTack focused a binding's page), and closed.
    virtual void ShowPage(const TIdType &BlobId) = 0;
    virtual void ClosePage() = 0;
    // A page's thumbnail or state changed (the compiler threads finished a job on it).
    virtual void RepaintPage(const TIdType &BlobId) = 0;
    // A field's zone marked on its page; ExactSize zooms to the zone.
    virtual void ShowZone(qint32 Page, const TRelRect &Zone, bool ExactSize) = 0;
    // A scanned page's file while the scan goes on.
    virtual void ShowPreview(const QString &FileName, qint32 PageNum) = 0;
    // The commands' and pages' states after the core changed what they depend on.
    virtual void RefreshStates() = 0;
    // The desktop locked while no application is open or an import of files runs; unlocked again
    // with the commands' and pages' states refreshed.
    virtual void DisableDesktop() = 0;
    virtual void EnableDesktop() = 0;
    // The pointer over the whole program until RestoreCursor; calls nest.
    virtual void OverrideCursor(Qt::CursorShape Shape) = 0;
    virtual void RestoreCursor() = 0;
    // Before a scan: the thumbnail strip in the viewer's place, the shown page closed, the strip
    // emptied; HideBlobPanel (a preview scan) hides the page panel too. After it: the viewer back.
    virtual void PrepareScanView(bool HideBlobPanel) = 0;
    virtual void RestoreScanView() = 0;
    // The page of a row of the stack (zqWS_Stack) or bindings (zqWS_Tacks) list shown in the viewer:
    // the row a scan or a drop added, the first page of a binding moved to.
    virtual void ShowListPage(TzqWorkStack List, qint32 Row) = 0;
    // The stack redrawn (a scan added to it).
    virtual void RepaintStack() = 0;
    // Where a row of a list shows on the screen once the list is scrolled to it: the global position
    // of its top left; none when the list has no such row.
    virtual std::optional<QPoint> ListRowPosition(TzqWorkStack List, qint32 Row) = 0;
    // The bindings read again from the server (the bindings' Refresh command; nothing while the
    // desktop is locked).
    virtual void RefreshBindings() = 0;
    // The zone display while Ctrl is held: the page's zones drawn and the viewer selecting zones;
    // hidden again, the viewer back to normal use.
    virtual void ShowHeldZones() = 0;
    virtual void HideHeldZones() = 0;
    // The view of the stack list, on which dropped files become stack pages; null where there is
    // none. Asked once, when the message hook is installed.
    virtual QWidget *DropTarget() = 0;
    // The window that owns the dialogs the core asks for and the scanner driver's own windows; null
    // where there is none (before the main window is up, and in fakes).
    virtual QWidget *DialogOwner() = 0;

    // ---- The window's parts the index mask builds into, and the status bar ----

    // Where the mask's controls go; null where there is no window.
    virtual QWidget *MaskCanvas() = 0;
    // The mask emptied: the focus leaves its fields for the mask's panel while that is shown.
    virtual void FocusMaskPanel() = 0;
    // An add-in's button goes onto the add-in bar of its work stack (zqWS_None: the Add-ins page's
    // bar), which takes it over; without a bar the button stays the mask's.
    virtual void AddAddinButton(TzqWorkStack Bar, QWidget *Button) = 0;
    // The window's small picture Index; null where there is none.
    virtual QPixmap SmallImage(qint32 Index) = 0;
    // One item of the main status bar, drawn at once.
    virtual void ShowStatusItem(qint32 Column, const TzqStatusItem &Item) = 0;
};

// ---- Parts of the main window the core draws into ----

enum class TzqTaskbarState { None, Normal };

// Progress on the program's taskbar button.
class TzqTaskbarView
{
public:
    virtual ~TzqTaskbarView() = default;
    virtual void SetProgressState(TzqTaskbarState State) = 0;
    virtual void SetProgressValue(qint32 Value, qint32 Max) = 0;
};

// The translation of visible texts.
class TzqClientTranslation
{
public:
    virtual ~TzqClientTranslation() = default;
    // The text of a tag, Default when the store has none.
    virtual QString GetMetaTag(const QString &Tag, const QString &Default) = 0;
    // The text of a tag formatted with the arguments.
    virtual QString GetFormattedTag(const QString &Tag, const QList<rtl::Variant> &Args) = 0;
};

// ---- The application tree ----

// One node of the application tree on the main window's file page.
struct TzqAppTreeNode
{
    QString Text;
    qint32 ImageIndex = -1;
    qint32 SelectedIndex = -1;
    bool Expanded = false;
    TzqAppNodeObject Data;
    TzqAppTreeNode *Parent = nullptr;
    std::vector<std::unique_ptr<TzqAppTreeNode>> Children;

    qint32 Level() const;
};

// The tree the core fills and the main window shows: nodes in their order and the selected one
// (the open application's node, whose details the window shows).
class TzqAppTree
{
public:
    void Clear();
    // A new last child of Parent (a new top node when Parent is null).
    TzqAppTreeNode *Add(TzqAppTreeNode *Parent, const QString &Text);
    void Delete(TzqAppTreeNode *Node);
    // Every node, depth first, in tree order.
    QList<TzqAppTreeNode *> Nodes() const;
    const std::vector<std::unique_ptr<TzqAppTreeNode>> &TopNodes() const { return m_top; }

    qint32 ItemHeight = 0;
    TzqAppTreeNode *Selected = nullptr;
    bool SelectedFocused = false;

private:
    std::vector<std::unique_ptr<TzqAppTreeNode>> m_top;
};

} // namespace zq::dovra
