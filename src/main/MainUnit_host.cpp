/*
 * Answers the core's requests for dialogs and views on behalf of the main window. Dialog requests
 * go to the inner host, m_inner; while there is none, each gets a neutral result such as false,
 * null, -1 or an empty list, so a caller cannot tell a missing host from a cancelled dialog by the
 * result. Requests about pages, lists, the desktop and the status bar go to the window, m_form,
 * and its private data. Work lists are looked up in one place, listView, which the row and page
 * requests share.
 */
#include "client/zqDovraHelper.h"
#include "client/zqDovraList.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/MainUnit_p.h"
#include "main/zqDocumentViewer.h"
#include "main/zqWorkList.h"
#include "platform/imagingkit/KitViewer.h"
#include "ui/Shader.h"
#include "ui/zqImageList.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QToolBar>

using namespace zq::dovra;

namespace zq {

using namespace mainwin_p;

// ---- Dialogs: the host the window stands in front of ----

TzqModalResult TMainForm::WindowHost::MessageBox(const TzqMessageBox &Box)
{
    if (m_inner)
        return m_inner->MessageBox(Box);
    // With nobody to ask, the text goes to the log, so the message is not lost, and mrNone says
    // that no button was pressed.
    qCInfo(lcMain) << "message box without a host:" << Box.Caption << Box.Text;
    return mrNone;
}

bool TMainForm::WindowHost::LogOn(const TzqLogonRequest &Request, TzqLogonResult &Result)
{
    // Without an inner host the logon counts as refused and Result stays as the caller passed it.
    return m_inner && m_inner->LogOn(Request, Result);
}

std::unique_ptr<TzqWaitWindow> TMainForm::WindowHost::CreateWaitWindow()
{
    // The caller owns the window and must expect null when no inner host is set.
    return m_inner ? m_inner->CreateWaitWindow() : nullptr;
}

void TMainForm::WindowHost::ProcessMessages()
{
    if (m_inner)
        m_inner->ProcessMessages();
}

bool TMainForm::WindowHost::ChooseFromHistory(TzqHistoryChoice &Choice)
{
    return m_inner && m_inner->ChooseFromHistory(Choice);
}

qint32 TMainForm::WindowHost::ChooseAlternative(const TzqAlternativesChoice &Choice)
{
    return m_inner ? m_inner->ChooseAlternative(Choice) : -1;
}

bool TMainForm::WindowHost::AskText(TzqTextRequest &Request)
{
    return m_inner && m_inner->AskText(Request);
}

bool TMainForm::WindowHost::EditNote(TzqNoteRequest &Request)
{
    return m_inner && m_inner->EditNote(Request);
}

QStringList TMainForm::WindowHost::AskOpenFileNames(const TzqFileRequest &Request)
{
    return m_inner ? m_inner->AskOpenFileNames(Request) : QStringList();
}

QString TMainForm::WindowHost::AskSaveFileName(const TzqFileRequest &Request)
{
    return m_inner ? m_inner->AskSaveFileName(Request) : QString();
}

void TMainForm::WindowHost::RepaintWindow(bool Now)
{
    if (m_inner)
        m_inner->RepaintWindow(Now);
}

// ---- The window's views ----

void TMainForm::WindowHost::ShowPage(const TIdType &)
{
    // A script's ShowTack opened the binding and focused its first page: the page is shown on the
    // bindings page.
    const bool turned = m_form.ActivePage() != PageName(tpBindings);
    // Turning to the page already shows the focused binding. If the page was active before,
    // nothing turns, so the current row is viewed directly below; turned keeps the two ways from
    // both running.
    if (turned)
        m_form.ActivatePage(PageName(tpBindings)); // shows the focused page
    // A negative row means the list has no current one, and the viewer is left as it is.
    if (const qint32 row = m_form.d->bindingsList->CurrentRow(); row >= 0 && !turned)
        m_form.ViewBlobItem(m_form.d->bindingsList, row, false);
}

void TMainForm::WindowHost::ClosePage()
{
    m_form.CloseBlob();
}

void TMainForm::WindowHost::RepaintPage(const TIdType &BlobId)
{
    m_form.BlobRepaintCallBack(BlobId);
}

void TMainForm::WindowHost::ShowZone(qint32 Page, const TRelRect &Zone, bool ExactSize)
{
    m_form.ShowZoneCallBack(Page, Zone, ExactSize);
}

void TMainForm::WindowHost::ShowPreview(const QString &FileName, qint32 PageNum)
{
    m_form.DisplayImagePreview(FileName, PageNum);
}

void TMainForm::WindowHost::RefreshStates()
{
    m_form.SetTabStates();
    m_form.SetButtonStates();
}

void TMainForm::WindowHost::DisableDesktop()
{
    m_form.DisableDesktop();
}

void TMainForm::WindowHost::EnableDesktop()
{
    // The window's own EnableDesktop switches whole panels on without working out single buttons
    // or tabs, so both states are set after it.
    m_form.EnableDesktop();
    m_form.SetButtonStates();
    m_form.SetTabStates();
}

void TMainForm::WindowHost::OverrideCursor(Qt::CursorShape Shape)
{
    // Qt keeps override cursors on a stack: each call here needs its own RestoreCursor, or the
    // shape stays on the whole application.
    QApplication::setOverrideCursor(Shape);
}

void TMainForm::WindowHost::RestoreCursor()
{
    QApplication::restoreOverrideCursor();
}

void TMainForm::WindowHost::PrepareScanView(bool HideBlobPanel)
{
    m_form.PrepareScanView(HideBlobPanel);
}

void TMainForm::WindowHost::RestoreScanView()
{
    m_form.d->scanStrip->hide();
    m_form.d->viewer->show();
    // The panel is shown again whether or not PrepareScanView was asked to hide it.
    m_form.d->blobPanel->show();
}

TzqWorkList *TMainForm::WindowHost::listView(TzqWorkStack List) const
{
    switch (List) {
    case TzqWorkStack::zqWS_Stack:
        return m_form.d->stackList;
    case TzqWorkStack::zqWS_Reserve:
        return m_form.d->reserveList;
    case TzqWorkStack::zqWS_Tacks:
        return m_form.d->bindingsList;
    case TzqWorkStack::zqWS_None:
        // No list belongs to this value, so the result is null and callers that use the list
        // themselves must check it.
        break;
    }
    return nullptr;
}

void TMainForm::WindowHost::ShowListPage(TzqWorkStack List, qint32 Row)
{
    m_form.ViewBlobItem(listView(List), Row, false);
}

void TMainForm::WindowHost::RepaintStack()
{
    m_form.d->stackList->viewport()->update();
}

std::optional<QPoint> TMainForm::WindowHost::ListRowPosition(TzqWorkStack List, qint32 Row)
{
    TzqWorkList *list = listView(List);
    // Rows count from 0: with 5 rows, 4 is the last valid one and 5 gives no position.
    if (!list || Row < 0 || Row >= list->RowCount())
        return std::nullopt;
    // Scrolling comes first because visualRect depends on the scroll position; measured earlier,
    // the point would be where the row used to be.
    list->ScrollToRow(Row);
    return list->viewport()->mapToGlobal(list->visualRect(list->Items()->index(Row, 0)).topLeft());
}

void TMainForm::WindowHost::RefreshBindings()
{
    m_form.RefreshTackButtonClick();
}

void TMainForm::WindowHost::ShowHeldZones()
{
    m_form.ShowHeldZones();
}

void TMainForm::WindowHost::HideHeldZones()
{
    m_form.HideHeldZones();
}

QWidget *TMainForm::WindowHost::DropTarget()
{
    return m_form.d->stackList;
}

// ---- The mask's parts and the status bar ----

QWidget *TMainForm::WindowHost::MaskCanvas()
{
    return m_form.d->indexBox;
}

void TMainForm::WindowHost::FocusMaskPanel()
{
    // A panel on a face that is not shown counts as invisible, so the focus stays where it is.
    if (QWidget *panel = m_form.d->indexPanel; panel && panel->isVisible())
        panel->setFocus();
}

// The tool bar takes ownership of the button; where there is no bar, the button is not added and
// its ownership does not change.
void TMainForm::WindowHost::AddAddinButton(TzqWorkStack Bar, QWidget *Button)
{
    // The add-in buttons go into the tool bars themselves; their captioned groups show with them.
    if (QToolBar *bar = m_form.d->toolBars[size_t(AddinBarOf(Bar))])
        bar->addWidget(Button);
}

QPixmap TMainForm::WindowHost::SmallImage(qint32 Index)
{
    return m_form.d->smallImages ? m_form.d->smallImages->Image(Index) : QPixmap();
}

void TMainForm::WindowHost::ShowStatusItem(qint32 Column, const TzqStatusItem &Item)
{
    // An item that arrives before the adapter exists is dropped, not kept for later.
    if (!m_form.d->statusAdapter)
        return;
    m_form.d->statusAdapter->SetItem(Column, Item);
    m_form.d->statusAdapter->Repaint();
}

} // namespace zq
