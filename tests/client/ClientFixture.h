#pragma once

// The client core under test: a private registry and data folder, the main view's parts as
// recording stand-ins, and (for the tests that need it) the local queue server.

#include "QueueServerFixture.h"

#include "client/zqDovraHelper.h"
#include "client/zqWindowHost.h"
#include "ui/zqPrompter.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <memory>

namespace zq::dovra::test {

// A wait window that keeps what it was told.
class FakeWaitWindow : public TzqWaitWindow
{
public:
    struct State
    {
        bool stayOnTop = false;
        bool visible = false;
        bool closed = false;
        QString operation, waitText, status, bigStatus, transfer;
        qint32 position = 0;
        qint32 transferPosition = 0;
        bool transferVisible = false;
    };
    explicit FakeWaitWindow(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void SetStayOnTop() override { m_state->stayOnTop = true; }
    void SetOperation(const QString &Text) override { m_state->operation = Text; }
    qint32 Position() const override { return m_state->position; }
    void SetPosition(qint32 Value) override { m_state->position = Value; }
    void SetWaitText(const QString &Text) override { m_state->waitText = Text; }
    void SetStatus(const QString &Text) override { m_state->status = Text; }
    void SetBigStatus(const QString &Text) override { m_state->bigStatus = Text; }
    void ShowTransfer(const QString &Text, qint32 Position) override
    {
        m_state->transfer = Text;
        m_state->transferPosition = Position;
        m_state->transferVisible = true;
    }
    void HideTransfer() override { m_state->transferVisible = false; }
    void Show() override { m_state->visible = true; }
    bool IsVisible() const override { return m_state->visible; }
    void Close() override
    {
        m_state->visible = false;
        m_state->closed = true;
    }

private:
    std::shared_ptr<State> m_state;
};

// Answers every dialog as the test says and keeps what was shown.
// The main status bar's items as the core last set them, and how often it drew them.
struct FakeStatusBar
{
    std::map<qint32, TzqStatusItem> items;
    int repaints = 0;
};

class FakeWindowHost : public TzqWindowHost
{
public:
    TzqModalResult MessageBox(const TzqMessageBox &Box) override
    {
        boxes.append(Box);
        return answer;
    }
    bool LogOn(const TzqLogonRequest &Request, TzqLogonResult &Result) override
    {
        requests.append(Request);
        return logOn ? logOn(Request, Result) : false;
    }
    std::unique_ptr<TzqWaitWindow> CreateWaitWindow() override
    {
        ++waitWindowsMade;
        wait = std::make_shared<FakeWaitWindow::State>();
        return std::make_unique<FakeWaitWindow>(wait);
    }
    void ProcessMessages() override { ++messagesProcessed; }
    // The core's windows are answered by the test's handlers (cancelled without one).
    bool ChooseFromHistory(TzqHistoryChoice &Choice) override
    {
        ++dialogsShown;
        return history ? history(Choice) : false;
    }
    qint32 ChooseAlternative(const TzqAlternativesChoice &Choice) override
    {
        ++dialogsShown;
        return alternative ? alternative(Choice) : -1;
    }
    bool AskText(TzqTextRequest &Request) override
    {
        ++dialogsShown;
        return text ? text(Request) : false;
    }
    bool EditNote(TzqNoteRequest &Request) override
    {
        ++dialogsShown;
        return note ? note(Request) : false;
    }
    // File names come from the file prompter the test installs.
    QStringList AskOpenFileNames(const TzqFileRequest &Request) override
    {
        return CurrentPrompter()->OpenFileNames(Request.Owner, Request.Filter);
    }
    QString AskSaveFileName(const TzqFileRequest &Request) override
    {
        return CurrentPrompter()->SaveFileNameAs(Request.Owner, Request.Filter, Request.Proposed);
    }
    void RepaintWindow(bool Now) override { ++(Now ? repaintsNow : repaintsLater); }
    // The window's views: kept where a test reads them, else nothing.
    void ShowPage(const TIdType &BlobId) override { shownPages << BlobId.toString(); }
    void ClosePage() override {}
    void RepaintPage(const TIdType &BlobId) override { repaintedPages << BlobId.toString(); }
    void ShowZone(qint32 Page, const TRelRect &, bool ExactSize) override { zones.append({Page, ExactSize}); }
    void ShowPreview(const QString &, qint32) override {}
    void RefreshStates() override
    {
        if (refresh)
            refresh();
    }
    void DisableDesktop() override { ++desktopDisabled; }
    void EnableDesktop() override { ++desktopEnabled; }
    void OverrideCursor(Qt::CursorShape) override {}
    void RestoreCursor() override {}
    void PrepareScanView(bool) override {}
    void RestoreScanView() override {}
    void ShowListPage(TzqWorkStack List, qint32 Row) override { listPages.append({List, Row}); }
    void RepaintStack() override {}
    std::optional<QPoint> ListRowPosition(TzqWorkStack, qint32) override { return std::nullopt; }
    void RefreshBindings() override
    {
        ++bindingsRefreshed;
        if (refreshBindings)
            refreshBindings();
    }
    void ShowHeldZones() override { ++heldZonesShown; }
    void HideHeldZones() override { ++heldZonesHidden; }
    QWidget *DropTarget() override { return dropTarget; }
    QWidget *DialogOwner() override { return dialogOwner; }
    // The mask's parts: the test's canvas and the add-in buttons by bar, kept; no pictures.
    QWidget *MaskCanvas() override { return canvas; }
    void FocusMaskPanel() override {}
    void AddAddinButton(TzqWorkStack Bar, QWidget *Button) override { addinButtons[Bar] << Button; }
    QPixmap SmallImage(qint32) override { return {}; }
    void ShowStatusItem(qint32 Column, const TzqStatusItem &Item) override
    {
        statusBar.items[Column] = Item;
        ++statusBar.repaints;
    }

    QList<TzqMessageBox> boxes;
    std::function<bool(TzqHistoryChoice &)> history;
    std::function<qint32(const TzqAlternativesChoice &)> alternative;
    std::function<bool(TzqTextRequest &)> text;
    std::function<bool(TzqNoteRequest &)> note;
    int dialogsShown = 0;
    int repaintsNow = 0;
    int repaintsLater = 0;
    TzqModalResult answer = mrOk;
    QList<TzqLogonRequest> requests;
    std::function<bool(const TzqLogonRequest &, TzqLogonResult &)> logOn;
    std::shared_ptr<FakeWaitWindow::State> wait; // of the last window made
    int waitWindowsMade = 0;
    int messagesProcessed = 0;
    QStringList shownPages;
    QStringList repaintedPages;
    QList<std::pair<qint32, bool>> zones; // page, exact size
    std::function<void()> refresh;
    int desktopDisabled = 0;
    int desktopEnabled = 0;
    QList<std::pair<TzqWorkStack, qint32>> listPages; // the list and row of each page shown from one
    std::function<void()> refreshBindings;
    int bindingsRefreshed = 0;
    int heldZonesShown = 0;
    int heldZonesHidden = 0;
    QWidget *canvas = nullptr;
    QWidget *dropTarget = nullptr;
    QPointer<QWidget> dialogOwner;
    QMap<TzqWorkStack, QList<QWidget *>> addinButtons;
    FakeStatusBar statusBar;
};

class FakeTaskbar : public TzqTaskbarView
{
public:
    void SetProgressState(TzqTaskbarState State) override { state = State; }
    void SetProgressValue(qint32 Value, qint32 Max) override
    {
        value = Value;
        max = Max;
    }
    TzqTaskbarState state = TzqTaskbarState::None;
    qint32 value = -1;
    qint32 max = 0;
};

// Formats "TAG|arg|arg" so a test sees which tag and arguments were asked for.
class FakeTranslation : public TzqClientTranslation
{
public:
    QString GetMetaTag(const QString &Tag, const QString &Default) override
    {
        return texts.contains(Tag) ? texts.value(Tag) : Default;
    }
    QString GetFormattedTag(const QString &Tag, const QList<rtl::Variant> &Args) override
    {
        QStringList parts{Tag};
        for (const rtl::Variant &a : Args)
            parts << a.toString();
        return parts.join(u'|');
    }
    QHash<QString, QString> texts;
};

// The core whose script engine a test stands in for while it sets a handler: the field events are
// heard (the mask read and checked around them though no field has a script), and every event of
// every holder is answered whether its script declares it or not.
class ScriptedCore : public TzqDovraTools
{
public:
    std::function<void(const QString &EventName)> FieldScriptsHandler;
    std::function<bool(const TzqEventScriptCall &Call, QString &ErrorMessage)> EventScriptHandler;

protected:
    bool hasFieldScripts() const override
    {
        return FieldScriptsHandler || EventScriptHandler || TzqDovraTools::hasFieldScripts();
    }
    bool declaresRoutine(TzqEventScripter *EventScripter, const QByteArray &SubRoutine) const override
    {
        return EventScriptHandler || TzqDovraTools::declaresRoutine(EventScripter, SubRoutine);
    }
    void fieldEventStarts(const QString &EventName) override
    {
        if (FieldScriptsHandler)
            FieldScriptsHandler(EventName);
    }
    bool runEventScript(const TzqEventScriptCall &Call, QString &ErrorMessage) override
    {
        return EventScriptHandler ? EventScriptHandler(Call, ErrorMessage)
                                  : TzqDovraTools::runEventScript(Call, ErrorMessage);
    }
};

// The core with a private registry, data folder and start arguments.
class ClientTest : public zq::test::QueueServerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A core made now (after the test set its registry values and start arguments).
    std::unique_ptr<ScriptedCore> makeCore();
    void setStartArguments(const QStringList &args);
    // A server on a prepared database with alice's rights; queues added before it are served.
    void serve(const QString &aliceRights = QStringLiteral("Application_Select,Stacks_Add"));
    // The fake log-on that opens a real session for the user.
    void logOnAs(const QString &user, const QString &password);
    // A core logged on as alice (or the given user) and initialised.
    std::unique_ptr<ScriptedCore> loggedOnCore(const QString &user = QStringLiteral("alice"),
                                               const QString &password = QStringLiteral("secret-a"));
    QString dataRoot() const;

    FakeWindowHost m_host;
    std::unique_ptr<zq::test::QueueServerProcess> m_server;
    QByteArray m_savedXdgDataHome;
};

inline const QString kAppId = QStringLiteral("0123456789abcdef0123456789ABCDEF");

// The n-th of a run of made-up ids: 32 upper-case hexadecimal digits.
inline QString idOf(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')).toUpper();
}

} // namespace zq::dovra::test
