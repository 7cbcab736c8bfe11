// The binding commands and the page commands of the stack and the reserve.

#include "client/zqBindingCommands.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "client/zqDovraScriptEngine.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "platform/rtl/Exceptions.h"
#include "ui/WorkFrameUnit.h"
#include "ui/zqPanel.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStackedWidget>

using namespace zq::rtl;
using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

namespace {

// The viewed binding: its slot, id and subject, copied under the read lock.
struct ViewedTack
{
    // Stays -1 when the viewed id names no binding; Id and Subject are then empty, so callers test
    // Slot before they use either.
    qint32 Slot = -1;
    TIdType Id;
    QString Subject;
};

// The result is a copy, so a command can still name the binding, or move on from its slot, after
// the binding has been deleted or released.
ViewedTack viewedTack(TzqDovraTools &core)
{
    ViewedTack v;
    // One lock spans the lookup and the copy: the slot is an index into Tacks and holds only while
    // the list cannot change.
    ReadLock lock(core.TackLock);
    v.Slot = core.GetTackIntId(core.ActiveApplication.View.TackId);
    if (v.Slot >= 0) {
        const dovra::TzqTack &t = core.Tacks.at(v.Slot);
        v.Id = t.Id;
        v.Subject = t.Subject;
    }
    return v;
}

// True at once when the user has switched deletion questions off. Otherwise just mrYes counts, so
// any other way out of the dialog stops the command.
bool confirmed(TzqDovraTools &core, const char *tag, const Variant &argument)
{
    if (!core.ActiveApplication.Options.DeletionConfirmation)
        return true;
    return core.zqShowMessage(QString::fromLatin1(tag), {argument}, mtConfirmation,
                              TzqMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

qint32 rowOf(TzqWorkList *list)
{
    return list ? list->CurrentRow() : -1;
}

// Removes the selected rows (of the kind, or every kind) from the list.
void removeSelectedRows(TzqWorkList *list, const QString &kind = QString())
{
    // Goes from the last row up, so a removal does not shift rows still to be visited. With rows 1
    // and 2 selected, 2 goes first and 1 keeps its number; going down, row 2 would slide to 1 and
    // be skipped.
    for (qint32 row = list->RowCount() - 1; row >= 0; --row)
        if (list->RowSelected(row) && (kind.isEmpty() || ListItemKind(list, row) == kind))
            RemoveListItem(list->Items(), row);
}

// Runs the closing steps of a command when it leaves, also by an exception; what they raise is
// logged, the command's own exception goes on.
class Closing
{
public:
    // What is kept as a bare pointer, so it must outlive the guard; string literals do. The same
    // holds for whatever Steps captures by reference.
    Closing(const char *What, std::function<void()> Steps) : m_what(What), m_steps(std::move(Steps)) {}
    // Destructors are noexcept by default, so an Exception leaving here would end the program,
    // even with no other one under way. Hence it is logged and goes no further.
    ~Closing()
    {
        try {
            m_steps();
        } catch (const Exception &e) {
            qCWarning(lcMain) << m_what << e.Message;
        }
    }
    Closing(const Closing &) = delete;
    Closing &operator=(const Closing &) = delete;

private:
    const char *m_what;
    std::function<void()> m_steps;
};

} // namespace

// For showing a binding after a command has done its work: a failure becomes a warning box instead
// of an exception, so the finished command does not look failed and an error already on its way is
// not replaced.
void mainwin_p::ShowToldBinding(TzqDovraTools &Core, const std::function<void()> &Show)
{
    try {
        Show();
    } catch (const Exception &e) {
        qCInfo(lcMain) << "binding not shown:" << e.Message;
        (void)Core.zqShowMessage(e.Message, QString(), mtWarning, TzqMsgDlgButtons{mbOK});
    }
}

// The busy frame of a command that changes data: the desktop is given back, the buttons and the
// page captions brought up to date, on every path.
struct TMainForm::BusyFrame
{
    // With Disable false the desktop stays usable during the command; the destructor calls
    // EnableDesktop in either case. A Closing declared after the frame runs before the frame's
    // destructor, so its steps still happen under the wait cursor.
    explicit BusyFrame(TMainForm *Form, bool Disable = true) : form(Form)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (Disable)
            form->DisableDesktop();
    }
    ~BusyFrame()
    {
        // The states are settled before the desktop is given back, so the user does not meet
        // buttons that still show the state before the command.
        form->SetButtonStates();
        form->SetTabStates();
        form->EnableDesktop();
        QApplication::restoreOverrideCursor();
    }
    // Qt keeps override cursors on a stack; a copied frame would take off one more than was put
    // on.
    BusyFrame(const BusyFrame &) = delete;
    BusyFrame &operator=(const BusyFrame &) = delete;
    TMainForm *form;
};

// ---- Showing bindings ----

void TMainForm::ShowFirstTack()
{
    d->bindingCommands->ShowFirstTack();
}

void TMainForm::ShowNextPossibleTack(qint32 Slot)
{
    d->bindingCommands->ShowNextPossibleTack(Slot);
}

void TMainForm::BindingsListViewClick()
{
    TzqDovraTools &core = *d->core;
    TzqWorkList *list = d->bindingsList;
    const qint32 row = rowOf(list);
    if (row < 0)
        return;
    // The list mixes two kinds of rows: "T" is a binding's header, "B" one of its pages below it.
    const bool header = ListItemKind(list, row) == u"T";
    qint32 headerRow = row;
    // Walks up to the header that owns the clicked row. With a header at row 4 and its pages at 5
    // to 7, a click on 6 tries 6, 5 and stops at 4; a click on the header stops at once.
    while (headerRow >= 0 && ListItemKind(list, headerRow) != u"T")
        --headerRow;
    if (headerRow < 0)
        return;
    const TIdType tackId(ListItemId(list, headerRow));
    // Within the open binding a click on a page just turns to that page, with no save question; a
    // click on its header changes nothing.
    if (tackId == core.ActiveApplication.View.TackId) {
        if (!header)
            ViewBlobItem(list, row, false);
        return;
    }
    // Result 1 means the move took place. 2 means it was cancelled, so the list has to go back to
    // the page still on view; other results leave everything as it is.
    if (const qint32 toggled = core.ToggleTack(list->Items(), tackId, true, false); toggled != 1) {
        if (toggled == 2)
            showViewedRow();
        return;
    }
    CloseBlob();
    if (header) {
        TzqDovraTools::UnSelectAllListViewItems(list->Items());
        // The header is looked up again because ToggleTack was given the list's rows and may have
        // changed them. The row after it is the binding's first page when its pages are listed.
        const qint32 at = GetTackRow(tackId);
        if (at >= 0 && at + 1 < list->RowCount())
            ViewBlobItem(list, at + 1, false);
    } else {
        ViewBlobItem(list, row, false);
    }
    SetButtonStates();
}

void TMainForm::showViewedRow()
{
    // The list's focus goes back to the page on view (else its binding's row), the one selected row.
    const TIdType tackId = d->core->ActiveApplication.View.TackId;
    const qint32 header = tackId.isEmpty() ? -1 : GetTackRow(tackId);
    if (header < 0)
        return;
    TzqWorkList *list = d->bindingsList;
    // The page has a row only while its binding's pages are listed; otherwise the lookup gives a
    // negative row and the header is used.
    const qint32 page =
        FindListItem(list->Items(), d->core->ActiveApplication.View.BlobId.toString(), QStringLiteral("B"));
    const qint32 row = page >= 0 ? page : header;
    list->Items()->SetCurrentOnly(row);
    list->ScrollToRow(row);
}

void TMainForm::BindingsListViewDblClick()
{
    TzqDovraTools &core = *d->core;
    TzqWorkList *list = d->bindingsList;
    const qint32 row = rowOf(list);
    // Page rows are passed over here: a double click acts on headers alone.
    if (row < 0 || ListItemKind(list, row) != u"T")
        return;
    const TIdType tackId(ListItemId(list, row));
    if (core.ToggleTack(list->Items(), tackId, false, false) == 2) {
        showViewedRow();
        return;
    }
    CloseBlob();
    const qint32 at = GetTackRow(tackId);
    // The kind is checked as well as the range: with no pages listed, the next row is the header
    // of another binding.
    if (at >= 0 && at + 1 < list->RowCount() && ListItemKind(list, at + 1) == u"B")
        ViewBlobItem(list, at + 1, false);
    SetButtonStates();
}

// ---- Creating, saving and releasing ----

void TMainForm::CreateTack(bool ChangeSelection, bool IncludeFocused)
{
    TzqDovraTools &core = *d->core;
    TzqWorkList *stack = d->stackList;
    if (stack->RowCount() == 0)
        return;
    const qint32 focused = stack->CurrentRow();
    // The focused page is put in or taken out first. With rows 0 to 2 selected and row 3 focused,
    // "with" makes a binding of four pages; with row 2 focused, "without" leaves rows 0 and 1.
    if (ChangeSelection && focused >= 0)
        stack->SetRowSelected(focused, IncludeFocused);
    // With nothing selected, the focused page alone becomes the binding.
    if (!ChangeSelection && stack->SelectedRowCount() == 0 && focused >= 0)
        stack->SetRowSelected(focused, true);
    // Reached, for example, when "without" took out the one selected page.
    if (stack->SelectedRowCount() == 0)
        return;
    bool created = false;
    {
        BusyFrame busy(this);
        // CreateTack is not told which rows to take, so the core first gets the selection and the
        // order of the rows as the user sees them.
        core.GetBlobSelectionFromListView(stack->Items());
        core.SyncBlobsAndListViewSortOrder(stack->Items());
        TIdType tackId;
        TDocumentQueueRecord document;
        created = core.CreateTack(tackId, document);
        if (created) {
            // Rows leave the stack after the core has made the binding; a refusal leaves the stack
            // list as it was.
            removeSelectedRows(stack);
            core.AddTackItemToListView(d->bindingsList->Items(), tackId);
            if (core.ActiveApplication.Options.OpenBindingsAuto)
                for (const TIdType &blob : core.ListedBlobs(zqQS_Idle, tackId))
                    (void)core.AddBlobItemToListView(d->bindingsList->Items(), blob);
            if (stack->CurrentRow() >= 0) {
                stack->ScrollToRow(stack->CurrentRow());
                ViewBlobItem(stack, rowOf(stack), false);
            } else {
                CloseBlob();
            }
            core.PrepareIndexMask(false);
        }
    }
    // The busy frame has ended by now, so the desktop is enabled again and a field can take the
    // focus. A new binding starts at its first header field, a failed one at the field with the
    // warning.
    if (created)
        core.IndexMask.JumpToNextHeaderIndexField(-1);
    else
        core.IndexMask.JumpToWarningField();
}

void TMainForm::SaveTackButtonClick()
{
    TzqDovraTools &core = *d->core;
    const ViewedTack v = viewedTack(core);
    // Needs an open binding that also has a row in the list.
    if (v.Slot < 0 || GetTackRow(v.Id) < 0)
        return;
    // Done by hand instead of with BusyFrame, because the jump to a faulty field has to come
    // between enabling the desktop and restoring the cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DisableDesktop();
    bool ok = false;
    try {
        ok = core.IndexMask.CheckIndexMask(false, true, true, -1);
        (void)core.UpdateTack(v.Id, true); // saved also with errors: only the release needs none
        d->bindingsList->viewport()->update();
        SetButtonStates();
    } catch (...) {
        // Gives back desktop and cursor before the error goes on; without this the window would
        // stay locked under the wait cursor.
        EnableDesktop();
        QApplication::restoreOverrideCursor();
        throw;
    }
    EnableDesktop();
    if (!ok)
        core.IndexMask.JumpToWarningField(); // saved with its errors: the first one gets the focus
    QApplication::restoreOverrideCursor();
}

void TMainForm::OkayButtonClick()
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    const ViewedTack v = viewedTack(core);
    if (v.Slot < 0)
        return;
    // Carries the wish to refresh out of the block, so that the refresh, which may ask a question
    // and disables the desktop itself, begins after the busy frame has ended.
    bool refresh = false;
    {
        BusyFrame busy(this);
        bool ok = core.IndexMask.CheckIndexMask(false, true, true, -1);
        auto *scripts = core.ApplScriptingHandler.get();
        // Reset before each release, so that a permission a script gave for an earlier binding
        // does not carry over to this one.
        if (scripts)
            scripts->AllowErrorRelease = false;
        core.ExecuteFieldScripts(QStringLiteral("EventOnRelease"));
        // A release script may let a binding with errors go (no scripts: none does).
        if (!ok)
            ok = scripts && scripts->AllowErrorRelease;
        if (!ok) {
            // The frame would enable the desktop too, but later: the field can take the focus only
            // once it is enabled.
            EnableDesktop();
            core.IndexMask.JumpToWarningField();
            return;
        }
        // The order is index data, then page changes, then export, so what is exported includes
        // the latest edits. A failed save ends the release here.
        if (app.View.IndexChanged && !core.UpdateTack(v.Id, true))
            return;
        core.SetWaitFormText(core.GetFormattedTag(QStringLiteral("STATUS_SAVEDOCCHANGES")));
        core.SaveBlobChanges();
        if (!core.ExportOneTack(v.Id, true))
            return;
        // Training follows the successful export, so a binding that was not released is not
        // trained.
        trainOnRelease(v.Id);
        EnableDesktop();
        if (app.YonxApplication.SingleDocValidation) {
            refresh = true;
        } else {
            // Moves on from the slot the released binding had, taken from the copy made at the
            // start.
            ShowToldBinding(core, [this, &v] { ShowNextPossibleTack(v.Slot); });
            if (core.GetTackCount() == 0) {
                core.PrepareIndexMask(false);
                if (app.AppType == zqAT_Dovra)
                    ActivatePage(QStringLiteral("Stack"));
            }
        }
    }
    core.CloseWaitForm();
    if (refresh)
        RefreshTackButtonClick();
    qCDebug(lcMain) << "release done, the window takes input again";
}

void TMainForm::trainOnRelease(const TIdType &TackId)
{
    TzqDovraTools &core = *d->core;
    const TzqApplication &app = core.ActiveApplication;
    // All conditions must hold: a client is there, the server trains automatically, the user has
    // the right, the application offers training and the fields are trained. Otherwise the release
    // goes on in silence.
    if (!core.YonxClient || !core.YonxClient->ServerInfo.AutoTraining || !core.Permissions.Documents_Train ||
        !app.YonxApplication.TrainingAvailable || !core.FieldsTrained())
        return;
    try {
        if (core.LoadTraining(false) && !core.SaveTraining(TackId))
            qCInfo(lcMain) << "released binding not trained: a key field is empty";
    } catch (const Exception &e) {
        // The release stands.
        QApplication::restoreOverrideCursor();
        // The wait cursor is lifted while the user reads the message and then set again, because
        // the caller's busy frame will take one off.
        core.ShowMessage(QStringLiteral("Training exception!"), e.Message, mtError, TzqMsgDlgButtons{mbOK});
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void TMainForm::reloadTacks()
{
    TzqDovraTools &core = *d->core;
    // Opens the wait window and leaves it open; both export commands close it when they are done.
    core.SetWaitFormText(QStringLiteral("..."), 0, core.GetFormattedTag(QStringLiteral("STATUS_REFRESHING")));
    core.UnSelectAllTacks();
    core.LoadApplicationData(TzqBlobScopes{zqBS_Tacks}, true, true, QByteArray());
    core.LoadTackListView(d->bindingsList->Items());
}

bool TMainForm::exportAllowed() const
{
    const TzqDovraTools &core = *d->core;
    // GetTackCount is not a const method, hence the cast.
    return core.Permissions.Bindings_Export && core.ActiveApplication.AppType == zqAT_Dovra &&
           const_cast<TzqDovraTools &>(core).GetTackCount() > 0;
}

void TMainForm::ExportButton1Click()
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    if (!exportAllowed())
        return;
    {
        BusyFrame busy(this);
        // Declared after the frame, so these steps run first and on every way out, also when the
        // export raises.
        const Closing closing("after the export:", [this, &core] {
            struct CloseWait
            {
                TzqDovraTools &core;
                // A destructor, so that the wait window closes even when a step below raises.
                ~CloseWait() { core.CloseWaitForm(); }
            } closeWait{core};
            if (core.ActiveApplication.AppType == zqAT_Dovra && core.GetTackCount() == 0) {
                ActivatePage(QStringLiteral("Stack"));
                core.PrepareIndexMask(false);
            } else {
                ShowToldBinding(core, [this] { ShowFirstTack(); });
            }
        });
        (void)core.IndexMask.CheckIndexMask(false, true, true, -1); // refreshes the field indicators
        const ViewedTack v = viewedTack(core);
        // Just Cancel stops the export; after Yes or No it goes on.
        if (app.View.IndexChanged && v.Slot >= 0 && core.AskUpdateTack(app.View.TackId) == mrCancel)
            return;
        // The view lets go of its binding before the export, since that binding may be among those
        // that leave the list.
        app.View.TackId = TIdType();
        CloseBlob();
        core.IndexMask.ClearIndexMask();
        (void)core.ExportTacks();
        reloadTacks();
    }
}

void TMainForm::ExportButton2Click()
{
    TzqDovraTools &core = *d->core;
    if (!exportAllowed())
        return;
    {
        BusyFrame busy(this);
        (void)core.ExportTacks();
        reloadTacks();
    }
    core.CloseWaitForm();
}

void TMainForm::RefreshTackButtonClick()
{
    if (!d->pager->isEnabled())
        return;
    // The refresh shows the bindings as stored: unsaved edits of the open one are saved or dropped
    // first, as on every other move between bindings.
    const qint32 answer = askSaveOpenBinding();
    if (answer == mrCancel)
        return;
    // After No the edits are marked as dropped, so the refresh does not take them for unsaved
    // changes. Yes has already saved them, and mrNone means there was nothing to ask.
    if (answer == mrNo)
        d->core->ActiveApplication.View.IndexChanged = false;
    RefreshTacks();
}

void TMainForm::RefreshTacks()
{
    TzqDovraTools &core = *d->core;
    DisableDesktop();
    if (core.ActiveApplication.Options.ShowBatchWindow)
        core.SetWaitFormText(QStringLiteral("..."), 0,
                             core.GetFormattedTag(QStringLiteral("STATUS_REFRESHING")));
    else
        core.SetStatusbarText(6, core.GetFormattedTag(QStringLiteral("STATUS_REFRESHING")), -1, -1);
    // The bindings give way to the page panel's wait caption until the list is read anew.
    QWidget *bindingsPanel = d->workFrame->BindingsPanel;
    // isHidden tells whether the panel itself was hidden; isVisible would also be false when just
    // a parent is hidden, and the panel would then stay hidden after the refresh.
    const bool bindingsShown = !bindingsPanel->isHidden();
    bindingsPanel->hide();
    d->workFrame->BlobPanel->SetCaption(
        core.GetMetaTag(QStringLiteral("PLEASEWAIT"), QStringLiteral("Please wait...")));
    // Painted at once: an ordinary update waits for the event loop, which does not run while the
    // refresh keeps this thread busy.
    d->workFrame->BlobPanel->repaint();
    const Closing restore("after the refresh:", [this, &core, bindingsPanel, bindingsShown] {
        struct CloseWait
        {
            TzqDovraTools &core;
            ~CloseWait() { core.CloseWaitForm(); }
        } closeWait{core};
        // Panel and desktop come back before a binding is shown, so that the list is in place and
        // the mask can take the focus.
        bindingsPanel->setVisible(bindingsShown);
        EnableDesktop();
        SetButtonStates();
        SetTabStates();
        if (core.GetTackCount() > 0) {
            ShowToldBinding(core, [this] { ShowFirstTack(); });
        } else {
            CloseBlob();
            core.IndexMask.ClearIndexMask();
            core.PrepareIndexMask(false);
        }
    });
    core.RefreshTacks();
}

// ---- Removing bindings ----

void TMainForm::DeleteTackButtonClick(bool Cancel)
{
    TzqDovraTools &core = *d->core;
    TzqApplication &app = core.ActiveApplication;
    const ViewedTack v = viewedTack(core);
    if (v.Slot < 0 || GetTackRow(v.Id) < 0)
        return;
    // Cancelling a single binding asks nothing; deleting it asks with its subject.
    if (!Cancel && !confirmed(core, "DELTACKCONFIRMATION", Variant(v.Subject)))
        return;
    bool refresh = false;
    {
        BusyFrame busy(this, false);
        core.CloseSelectedTack(d->bindingsList->Items());
        CloseBlob();
        // The row goes before the core is asked, and the handler below lists it again on refusal.
        // It is looked up afresh because closing the binding may have changed the rows.
        RemoveListItem(d->bindingsList->Items(), GetTackRow(v.Id));
        try {
            if (Cancel)
                core.CancelTack(v.Id, false);
            else
                core.DeleteTack(v.Id, true, false);
        } catch (const Exception &e) {
            // Refused, the binding stays: its row comes back and it is shown again.
            qCInfo(lcMain) << "binding" << v.Id.toString() << (Cancel ? "not cancelled:" : "not deleted:")
                           << e.Message;
            core.LoadTackListView(d->bindingsList->Items());
            ShowToldBinding(core, [&core, &v] { core.ShowTack(v.Id); });
            // Rethrows the refusal itself: ShowToldBinding has dealt with its own errors, so the
            // caller gets the reason the binding was kept.
            throw;
        }
        core.RefreshTacksIndex();
        if (!Cancel && app.YonxApplication.SingleDocValidation)
            refresh = true;
        else if (core.GetTackCount() == 0)
            core.PrepareIndexMask(false);
        else
            ShowNextPossibleTack(v.Slot);
        d->bindingsList->viewport()->update();
        // The pages of a cancelled binding return to the stack, so its list is read again.
        if (Cancel)
            core.LoadBlobListView(d->stackList->Items(), zqQS_Idle, true, false, -1, QByteArray());
    }
    if (refresh)
        RefreshTackButtonClick();
}

void TMainForm::DeleteAllTacksMItemClick(bool Cancel)
{
    TzqDovraTools &core = *d->core;
    // Unlike the single cancel, this asks in both cases, with the number of bindings.
    if (!confirmed(core, Cancel ? "CANCELALLTACKSCONFIRMATION" : "DELALLTACKSCONFIRMATION",
                   Variant(QString::number(core.GetTackCount()))))
        return;
    BusyFrame busy(this);
    CloseBlob();
    ClearListItems(d->bindingsList->Items());
    core.UnSelectAllTacks();
    core.ActiveApplication.View.TackId = TIdType();
    core.PrepareIndexMask(false);
    SetButtonStates();
    try {
        if (Cancel)
            core.CancelAllTacks();
        else
            core.DeleteAllTacks(true);
    } catch (const Exception &e) {
        // The bindings the server kept are listed again.
        qCInfo(lcMain) << (Cancel ? "bindings not all cancelled:" : "bindings not all deleted:") << e.Message;
        // The lists were emptied before the core was asked, so after a partial failure they are
        // rebuilt from what is left; the error then goes on.
        core.LoadTackListView(d->bindingsList->Items());
        if (Cancel)
            core.LoadBlobListView(d->stackList->Items(), zqQS_Idle, true, false, -1, QByteArray());
        throw;
    }
    if (Cancel)
        core.LoadBlobListView(d->stackList->Items(), zqQS_Idle, true, false, -1, QByteArray());
}

void TMainForm::DeleteTackBlobButtonClick()
{
    TzqDovraTools &core = *d->core;
    TzqWorkList *list = d->bindingsList;
    const qint32 selected = list->SelectedRowCount();
    if (selected == 0 || !confirmed(core, "DELDOCCONFIRMATION", Variant(QString::number(selected))))
        return;
    BusyFrame busy(this);
    const Closing closing("after deleting pages of bindings:", [this, &core] {
        d->bindingsList->viewport()->update(); // also when a step below raises
        core.RefreshTacksIndex();
        // Three outcomes: no binding is left and the mask is cleared down; one is still open and
        // its focused page is shown; or none is open and the search for the next starts without a
        // slot (-1).
        if (core.GetTackCount() == 0) {
            core.PrepareIndexMask(false);
        } else if (!core.ActiveApplication.View.TackId.toString().trimmed().isEmpty()) {
            ViewBlobItem(d->bindingsList, rowOf(d->bindingsList), false);
        } else {
            EnableDesktop();
            ShowNextPossibleTack(-1);
        }
    });
    CloseBlob();
    core.GetBlobSelectionFromListView(list->Items());
    // The owners are noted before the deletion, while the pages still name them, each once: three
    // selected pages of two bindings give two entries.
    QList<TIdType> owners;
    {
        ReadLock lock(core.BlobLock);
        for (const dovra::TzqBlob &b : std::as_const(core.Blobs))
            if (b.Active && b.Tacked && b.Selected && !owners.contains(b.TackId))
                owners.append(b.TackId);
    }
    core.DeleteSelectedBlobs();
    core.UnSelectAllBlobs();
    // Just page rows go here, as headers can be selected too. A header leaves when its binding
    // does, which the next step decides.
    removeSelectedRows(list, QStringLiteral("B"));
    // A binding without pages goes; the others' page counts (the caption's) follow.
    core.TackLifeCycle.SettleTackPages(owners);
}

// ---- Stack and reserve ----

void TMainForm::DeleteBlobButtonClick()
{
    deleteBlobs(d->stackList);
}

void TMainForm::DeleteReserveBlobButtonClick()
{
    deleteBlobs(d->reserveList);
}

void TMainForm::deleteBlobs(TzqWorkList *List)
{
    TzqDovraTools &core = *d->core;
    const qint32 selected = List->SelectedRowCount();
    if (selected == 0 || !confirmed(core, "DELDOCCONFIRMATION", Variant(QString::number(selected))))
        return;
    BusyFrame busy(this);
    core.GetBlobSelectionFromListView(List->Items());
    core.DeleteSelectedBlobs();
    core.UnSelectAllBlobs();
    // The rows follow the core's deletion: if that raises, the list still shows every page.
    removeSelectedRows(List);
    const qint32 focused = rowOf(List);
    if (focused >= 0)
        ViewBlobItem(List, focused, false);
    else
        CloseBlob();
}

void TMainForm::MoveSelectedBlobs(TzqWorkList *From, TzqWorkList *To, TzqQueueState State)
{
    TzqDovraTools &core = *d->core;
    {
        BusyFrame busy(this);
        core.GetBlobSelectionFromListView(From->Items());
        // The pages go to the end of the other list: their sort ids follow every other page's, in
        // the order of their rows, and go to the server with their state, so that the next opening
        // lists them where they are shown now.
        QList<TIdType> moved;
        for (qint32 row = 0; row < From->RowCount(); ++row)
            if (From->RowSelected(row))
                moved << TIdType(ListItemId(From, row));
        // With 40 as the highest sort id, three moved pages get 41, 42 and 43 from top to bottom.
        qint32 sortId = core.GetMaxBlobSortId();
        QList<std::pair<TIdType, qint32>> before; // each page's sort id before the move
        {
            // The lock covers just the renumbering and is released before the core is asked to
            // change the pages.
            WriteLock lock(core.BlobLock);
            for (const TIdType &id : std::as_const(moved))
                if (const qint32 i = core.GetBlobIntId(id); i >= 0) {
                    before.append({id, core.Blobs.at(i).SortId});
                    core.Blobs[i].SortId = ++sortId;
                }
        }
        try {
            core.ChangeSelectedBlobs(State, QByteArray());
        } catch (const Exception &e) {
            // Refused, the pages stay where they are listed, in their order.
            qCInfo(lcMain) << "pages not moved:" << e.Message;
            // Puts back each noted sort id, looking the page up again by id because its index may
            // have changed since the lock was released.
            WriteLock lock(core.BlobLock);
            for (const auto &[id, was] : std::as_const(before))
                if (const qint32 i = core.GetBlobIntId(id); i >= 0)
                    core.Blobs[i].SortId = was;
            throw;
        }
        core.UnSelectAllBlobs();
        for (const TIdType &id : std::as_const(moved))
            (void)core.AddBlobItemToListView(To->Items(), id);
        removeSelectedRows(From);
        // An emptied reserve has no page to show, so the window turns to the Stack page; the
        // return still runs the busy frame's closing.
        if (From == d->reserveList && From->RowCount() == 0) {
            ActivatePage(QStringLiteral("Stack"));
            return;
        }
        const qint32 focused = rowOf(From);
        if (focused >= 0)
            ViewBlobItem(From, focused, false);
        else
            CloseBlob();
    }
}

void TMainForm::SendToReserveButtonClick()
{
    MoveSelectedBlobs(d->stackList, d->reserveList, zqQS_OnHold);
}

void TMainForm::BackReserveButtonClick()
{
    MoveSelectedBlobs(d->reserveList, d->stackList, zqQS_Idle);
}

void TMainForm::SelectRows(TzqWorkList *List, TzqRowSelection How)
{
    // Any value other than slAll and slNone inverts: with rows 0 and 2 of four selected, 1 and 3
    // are selected afterwards.
    for (qint32 row = 0; row < List->RowCount(); ++row)
        List->SetRowSelected(row, How == slAll ? true : How == slNone ? false : !List->RowSelected(row));
}

void TMainForm::SelectInStack(TzqRowSelection How)
{
    SelectRows(d->stackList, How);
}

void TMainForm::SelectInReserve(TzqRowSelection How)
{
    SelectRows(d->reserveList, How);
}

void TMainForm::MoveInList(TzqWorkList *List, int Key)
{
    // The list moves its focus as for the real key; the key up shows the page.
    QKeyEvent down(QEvent::KeyPress, Key, Qt::NoModifier);
    // Both events can live on the stack, because sendEvent returns after the list has handled
    // them.
    QKeyEvent up(QEvent::KeyRelease, Key, Qt::NoModifier);
    QCoreApplication::sendEvent(List, &down);
    QCoreApplication::sendEvent(List, &up);
}

void TMainForm::MoveInStack(int Key)
{
    MoveInList(d->stackList, Key);
}

void TMainForm::MoveInReserve(int Key)
{
    MoveInList(d->reserveList, Key);
}

void TMainForm::InitFieldsButtonClick()
{
    TzqDovraTools &core = *d->core;
    core.PrepareIndexMask(false);
    (void)core.IndexMask.CheckIndexMask(true, true, true, -1);
}

void TMainForm::CopyValuesButtonClick()
{
    TzqDovraTools &core = *d->core;
    // The script runs on the restored values, and the check comes last so that it judges what the
    // script left in the fields.
    core.IndexMask.RestoreIndexMask();
    core.ExecuteFieldScripts(QStringLiteral("EventOnRepeat"));
    (void)core.IndexMask.CheckIndexMask(true, true, true, -1);
}

void TMainForm::CreateTackButtonClick()
{
    CreateTack(false, false);
}

void TMainForm::TackWithMItemClick()
{
    CreateTack(true, true);
}

void TMainForm::TackWithoutMItemClick()
{
    CreateTack(true, false);
}

void TMainForm::TackAllMItemClick()
{
    // Selects the whole stack first, so CreateTack can take the selection as it stands.
    SelectRows(d->stackList, slAll);
    CreateTack(false, false);
}

void TMainForm::runTackCommand(void (TzqBindingCommands::*Command)())
{
    (d->bindingCommands.get()->*Command)();
    SetButtonStates();
}

void TMainForm::installWorkCommands()
{
    // Moving between bindings, search, note and files: the core's binding commands, which reach the
    // window through its host.
    d->bindingCommands = std::make_unique<TzqBindingCommands>(*d->core);
}

} // namespace zq
