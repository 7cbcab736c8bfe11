// The window's keyboard: the commands' keys, bound as their actions' shortcuts where they act now;
// the keys the form sees before its focused control (paging the active list without its focus,
// zoom to page regions, page switching, the pager's height, scan-profile shortcuts); the lists' own
// paging; and the message hook of the client core.

#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "client/zqDovraMaskGrid.h"
#include "client/zqMessageHook.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "main/zqScanProfileEditor.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/imagingkit/KitViewer.h"
#include "platform/rtl/Exceptions.h"
#include "ui/zqKeys.h"
#include "ui/zqMessageFilter.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>

#include <cmath>
#include <utility>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// Ctrl with a key means exactly Ctrl (the numeric pad's flag aside); Alt and none likewise.
Qt::KeyboardModifiers shiftOf(Qt::KeyboardModifiers Shift)
{
    return Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

bool isPagingKey(quint16 Key)
{
    return Key == vk::Prior || Key == vk::Next || Key == vk::End || Key == vk::Home || Key == vk::F1 + 10 ||
           Key == vk::F1 + 11;
}

bool isNumpad(Qt::KeyboardModifiers Shift)
{
    return Shift.testFlag(Qt::KeypadModifier);
}

// The page regions of Ctrl+numeric pad 1 ... 9 in percent of the page: x from, x to, y from, y to.
constexpr qint32 kZoomRegions[9][4] = {{0, 60, 75, 100}, {20, 80, 75, 100}, {40, 100, 75, 100},
                                       {0, 30, 25, 75},  {20, 80, 25, 75},  {70, 100, 25, 75},
                                       {0, 60, 0, 25},   {20, 80, 0, 25},   {40, 100, 0, 25}};

// While the desktop is disabled, a key pressed at the main window does nothing: the press (and the
// shortcut it would trigger) is taken before the hook, the form or a command sees it. Releases
// pass, so a held Ctrl lets go of the zones it shows; during a batch every key goes on to the hook,
// which takes Escape alone.
class BusyKeys : public QObject
{
public:
    BusyKeys(QWidget *Window, std::function<bool()> Busy)
        : QObject(Window), m_window(Window), m_busy(std::move(Busy))
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        const QEvent::Type type = Event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        const auto *widget = qobject_cast<QWidget *>(Watched);
        if (!widget || widget->window() != m_window || !m_busy())
            return false;
        Event->accept(); // as a control that wants the key: no shortcut acts on it
        return true;
    }

private:
    QWidget *m_window;
    std::function<bool()> m_busy;
};

} // namespace

void TMainForm::installKeyboard()
{
    TzqDovraTools &core = *d->core;
    // The form's keys come after the hook's: the hook is installed last and so sees a key first.
    auto *keys = new TzqMessageFilter(this);
    keys->Window = this;
    keys->OnShortcutKey = [this](const QKeyEvent &Event) { return takesShortcutKey(Event); };
    const auto form = [this](const QKeyEvent &Event, bool Down) {
        return KeyTaken(&Event, [this, &Event, Down](quint16 &Key) {
            try {
                Down ? FormKeyDown(Key, Event.modifiers()) : FormKeyUp(Key, Event.modifiers());
            } catch (const Exception &e) {
                qCWarning(lcMain) << "key" << Key << "failed:" << e.Message;
            }
        });
    };
    // A character typed with Alt that no key of the form took is not typed into a field either.
    keys->OnKeyDown = [this, form](const QKeyEvent &Event) {
        return form(Event, true) || AltCharacterForField(KeyReceiver(this), Event);
    };
    keys->OnKeyUp = [form](const QKeyEvent &Event) { return form(Event, false); };
    keys->Install();
    d->hook = new TzqMessageHook(core, this);
    d->hook->Install();
    // Installed last, so it sees a key first.
    QCoreApplication::instance()->installEventFilter(
        new BusyKeys(this, [this] { return d->desktopDisabled && !d->core->BatchOperationActive; }));

    // The scan button's profiles: Alt+digit loads one.
    if (QAction *holder = Action(TzqCommand::ScanProfilesMItem)) {
        auto *profiles = new QMenu(this);
        holder->setMenu(profiles);
        d->scanProfiles = std::make_unique<TzqScanProfilesMenu>(core, profiles);
        d->scanProfiles->BuildScannerProfilesMenu();
    }
}

TzqWorkList *TMainForm::activeList() const
{
    switch (d->core->ActiveApplication.View.ActiveWorkStack) {
    case TzqWorkStack::zqWS_Stack:
        return d->stackList;
    case TzqWorkStack::zqWS_Reserve:
        return d->reserveList;
    case TzqWorkStack::zqWS_Tacks:
        return d->bindingsList;
    default:
        return nullptr;
    }
}

bool TMainForm::takesShortcutKey(const QKeyEvent &Event)
{
    bindKeys(commandInputs());
    // Ctrl+A in a field selects its text, not the stack's pages: a field keeps its editing keys.
    if (TextFieldKeepsKey(KeyReceiver(this), Event))
        return false;
    // The numeric pad's keys also match a key bound without it, as Qt's shortcuts do.
    const QKeyCombination pressed = Event.keyCombination();
    const QKeySequence exact(pressed);
    const QKeySequence plain(
        QKeyCombination(pressed.keyboardModifiers() & ~Qt::KeypadModifier, pressed.key()));
    for (const QAction *a : actions())
        if (a->isEnabled())
            for (const QKeySequence &bound : a->shortcuts())
                if (bound == exact || bound == plain)
                    return true;
    return false;
}

void TMainForm::bindKeys(const TzqCommandInputs &Inputs)
{
    for (const TzqCommandRow &row : TzqCommandTable::Rows()) {
        QAction *a = row.Key.Sequences ? Action(row.Id) : nullptr;
        if (!a)
            continue;
        const QList<QKeySequence> keys =
            TzqCommandStates::KeyActs(row.Id, Inputs) ? TzqCommandTable::Keys(row.Id) : QList<QKeySequence>();
        if (a->shortcuts() != keys)
            a->setShortcuts(keys);
    }
}

void TMainForm::giveFocusBack()
{
    const QPointer<QWidget> before = std::exchange(d->focusBeforeBusy, nullptr);
    QWidget *now = focusWidget();
    const auto inMask = [this](const QWidget *W) {
        return W && (W == d->indexPanel || d->indexPanel->isAncestorOf(W) || d->tablePanel->isAncestorOf(W));
    };
    const bool lost = !now || !now->isVisible() || !now->isEnabled();
    // Entering the field runs its scripts; called as a command ends, nothing may leave here.
    try {
        if ((inMask(before) && (lost || inMask(now))) || now == d->indexPanel) {
            if (focusMarkedField())
                return;
        }
        if (lost && before && before->isVisible() && before->isEnabled())
            before->setFocus();
    } catch (const Exception &e) {
        qCWarning(lcMain) << "the focus was not given back:" << e.Message;
    }
}

bool TMainForm::focusMarkedField()
{
    const TzqApplication &app = d->core->ActiveApplication;
    if (!app.Active || FileFrameVisible())
        return false;
    if (app.View.ActiveWorkSpace == TzqWorkSpace::zqWS_Table) {
        if (!d->tableGrid || !d->tableGrid->isVisible() || !d->tableGrid->isEnabled())
            return false;
        d->tableGrid->setFocus();
        return true;
    }
    return d->core->IndexMask.SetFieldFocus(app.View.FieldFocus);
}

void TMainForm::DeleteStackBlob()
{
    deleteViewedPage(d->stackList);
}

void TMainForm::DeleteReserveBlob()
{
    deleteViewedPage(d->reserveList);
}

void TMainForm::deleteViewedPage(TzqWorkList *List)
{
    const qint32 row = List->CurrentRow();
    if (row < 0 || List->SelectedRowCount() == 0)
        return;
    // The focused row, which the viewer shows, is the one deleted; the other rows keep their
    // selection.
    QSet<QString> selected;
    for (qint32 r = 0; r < List->RowCount(); ++r)
        if (List->RowSelected(r))
            selected.insert(ListItemId(List, r));
    // Given back also after "No" or a failure, which keep the page.
    const auto restore = qScopeGuard([List, &selected] {
        for (qint32 r = 0; r < List->RowCount(); ++r)
            List->SetRowSelected(r, selected.contains(ListItemId(List, r)));
    });
    List->clearSelection();
    List->SetRowSelected(row, true);
    deleteBlobs(List);
}

void TMainForm::FormKeyDown(quint16 &Key, Qt::KeyboardModifiers Shift)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    if (core.BatchOperationActive)
        return; // the hook stops the batch on Escape; nothing else counts meanwhile
    const Qt::KeyboardModifiers s = shiftOf(Shift);
    const bool ctrl = s == Qt::ControlModifier;
    const bool alt = s == Qt::AltModifier;
    const bool numpad = isNumpad(Shift);
    if (app.Active) {
        TzqWorkList *list = activeList();
        // Paging the active list while another control has the focus.
        if (!s.testFlag(Qt::AltModifier) && list && !list->hasFocus() && isPagingKey(Key)) {
            (void)ListViewKeyDown(list, Key, Shift); // a key the list does not page with is left
            if (Key != vk::End && Key != vk::Home)
                Key = 0;
            return;
        }
        if (ctrl && numpad && Key >= vk::Numpad0 && Key <= vk::Numpad0 + 9 && !app.View.BlobId.isEmpty()) {
            ZoomToRegion(Key - vk::Numpad0);
            Key = 0;
            return;
        }
        if (alt && numpad && Key >= vk::Numpad0 + 1 && Key <= vk::Numpad0 + 3) {
            static const char *const pages[] = {"Stack", "Reserve", "Bindings"};
            ActivatePage(QString::fromLatin1(pages[Key - vk::Numpad0 - 1]));
            Key = 0;
            return;
        }
    }
    if (ctrl && Key == u'H' && !FileFrameVisible()) {
        // Tabs only, or tabs with their tool bars.
        d->pagerPages->setVisible(!d->pagerPages->isVisible());
        Key = 0;
        return;
    }
    if (alt && !numpad && Key >= u'0' && Key <= u'9' && app.Active &&
        core.HasRight(&TzqYonxPermissions::ScanProfiles_Select) && d->scanProfiles) {
        d->scanProfiles->LoadShortcutScanProfile(Key == u'0' ? 10 : Key - u'0');
        Key = 0;
        return;
    }
}

void TMainForm::FormKeyUp(quint16 &Key, Qt::KeyboardModifiers Shift)
{
    (void)Shift;
    TzqDovraTools &core = *d->core;
    if (core.BatchOperationActive || !core.ActiveApplication.Active || d->desktopDisabled)
        return;
    TzqWorkList *list = activeList();
    if (!list || list->hasFocus() || !isPagingKey(Key))
        return;
    showFocusedRow(list);
    if (list != d->bindingsList || (Key != vk::End && Key != vk::Home))
        Key = 0;
}

void TMainForm::showFocusedRow(TzqWorkList *List)
{
    if (List == d->bindingsList)
        BindingsListViewClick();
    else
        ViewBlobItem(List, List->CurrentRow(), false);
}

bool TMainForm::ListViewKeyDown(TzqWorkList *List, quint16 Key, Qt::KeyboardModifiers Shift)
{
    if (!List)
        return false;
    const Qt::KeyboardModifiers s = shiftOf(Shift);
    const bool ctrl = s.testFlag(Qt::ControlModifier);
    const qint32 rows = List->RowCount();
    const qint32 row = List->CurrentRow();
    const bool focused = row >= 0;
    const bool back = Key == vk::Prior || Key == vk::F1 + 10;
    const bool forward = Key == vk::Next || Key == vk::F1 + 11;
    const auto moveTo = [List](qint32 Row) {
        List->SetRowSelected(Row, true);
        List->SetCurrentRow(Row);
        List->ScrollToRow(Row);
    };
    // Within a multi-page document PageUp and PageDown turn its pages first.
    const qint32 page = d->requestedPage;
    const qint32 pages = d->viewer && d->viewer->HasDocument() ? d->viewer->PageCount() : 0;
    const auto turnPage = [&](qint32 To) { ViewBlob(TIdType(), -1, To, -1, false); };

    if (List == d->bindingsList) {
        // With Ctrl the bindings' moving commands have these keys; acting or not, they are taken.
        if (ctrl)
            return back || forward || Key == vk::Home || Key == vk::End;
        if (!back && !forward)
            return false;
        if (focused)
            List->SetRowSelected(row, true);
        if (forward && Key == vk::Next && pages > 1 && page < pages)
            turnPage(page + 1);
        else if (back && Key == vk::Prior && page > 1)
            turnPage(page - 1);
        else if (const qint32 to = row + (forward ? 1 : -1);
                 row >= 0 && to >= 0 && to < rows && ListItemKind(List, to) == u"B")
            moveTo(to);
        return true;
    }

    if (ctrl && (Key == vk::End || Key == vk::Home)) {
        if (rows == 0)
            return true;
        if (focused)
            List->SetRowSelected(row, false);
        moveTo(Key == vk::End ? rows - 1 : 0);
        return true;
    }
    if (ctrl || (!back && !forward))
        return false;
    if (forward) {
        // Paging forward collects the viewed pages into the selection.
        if (focused)
            List->SetRowSelected(row, true);
        if (Key == vk::Next && pages > 1 && page < pages)
            turnPage(page + 1);
        else if (row + 1 < rows)
            moveTo(row + 1);
        return true;
    }
    if (focused && (List != d->stackList || row > 0))
        List->SetRowSelected(row, s == Qt::ShiftModifier);
    if (Key == vk::Prior && page > 1)
        turnPage(page - 1);
    else if (row > 0)
        moveTo(row - 1);
    return true;
}

void TMainForm::ZoomToRegion(qint32 Digit)
{
    // The active viewer: the extra view's while "Extra view" is down.
    imagingkit::TGdPNetViewer *viewer = activeViewer();
    if (!viewer->HasDocument())
        return;
    if (Digit == 0) {
        viewer->SetZoomMode(imagingkit::TGdPNetViewer::ZoomModeFitToViewer);
        return;
    }
    if (Digit < 1 || Digit > 9)
        return;
    const qint32 *r = kZoomRegions[Digit - 1];
    imagingkit::TGdPNetImaging kit;
    const qint32 docImg = d->core->ActiveApplication.View.DocImgId;
    const QSize size = docImg != 0 ? QSize(kit.GetWidth(docImg), kit.GetHeight(docImg)) : QSize();
    const auto px = [](qint32 Extent, qint32 Percent) { return int(std::lround(Extent * Percent / 100.0)); };
    const int x0 = px(size.width(), r[0]);
    const int y0 = px(size.height(), r[2]);
    viewer->ZoomArea(x0, y0, px(size.width(), r[1]) - x0, px(size.height(), r[3]) - y0);
}

} // namespace zq
