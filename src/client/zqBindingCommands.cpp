/*
 * Carries out the button commands of the bindings page on the core's shared state: Tacks under
 * TackLock, Blobs under BlobLock, and the open document in ActiveApplication. The navigation and
 * search commands look for an active slot and hand it to showTack, which toggles the list, closes
 * the old page, places the focus and moves the list. The note commands both end in storeNote,
 * which changes memory first and takes the change back when the server refuses. The file commands
 * ask for a name, copy what they need under a lock and do the slow file work after releasing it.
 * Slots are positions that can go stale once a lock is released, so ids are used to find a binding
 * again.
 */
#include "client/zqBindingCommands.h"

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraList.h"

#include "platform/rtl/MREWSync.h"
#include "queue/zqQueueManager.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "text/zqStrings.h"

#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <set>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

TzqBindingCommands::TzqBindingCommands(TzqDovraTools &Core) : m_core(Core) {}

// Copies slot, id and subject under one read lock so that the three belong together. With no
// binding on view Slot stays negative and Id and Subject keep their defaults, so callers test Slot
// before using the rest.
TzqBindingCommands::Viewed TzqBindingCommands::viewed() const
{
    Viewed v;
    ReadLock lock(m_core.TackLock);
    v.Slot = m_core.GetTackIntId(m_core.ActiveApplication.View.TackId);
    if (v.Slot >= 0) {
        const TzqTack &t = m_core.Tacks.at(v.Slot);
        v.Id = t.Id;
        v.Subject = t.Subject;
    }
    return v;
}

// Slot may come from a search that has already released the lock, so its range and Active flag are
// tested again here; a slot that no longer fits is ignored without a message. From then on only
// the id is used, because ToggleTack may wait for an answer from the operator.
void TzqBindingCommands::showTack(qint32 Slot, bool AlignToTop, bool FocusFirst)
{
    TIdType id;
    {
        ReadLock lock(m_core.TackLock);
        if (Slot < 0 || Slot >= m_core.Tacks.size() || !m_core.Tacks.at(Slot).Active)
            return;
        id = m_core.Tacks.at(Slot).Id;
    }
    TzqDovraList *list = m_core.ComponentPool.BindingsListView;
    // Cancel on the question to save the open binding keeps it, its page and its row on view: the
    // page closes only once the move is decided.
    if (m_core.ToggleTack(list, id, true, AlignToTop) == 2)
        return;
    if (m_core.WindowHost)
        m_core.WindowHost->ClosePage();
    // While the application is loading the focus is left alone. Otherwise the first header field
    // gets it only when FocusFirst is true and the option FocusFirstWarnField is off; the other
    // combinations go to a field with a warning. The -1 starts the search before field 0.
    if (!m_core.ActiveApplication.Loading) {
        if (!FocusFirst || m_core.ActiveApplication.Options.FocusFirstWarnField)
            m_core.IndexMask.JumpToWarningField();
        else
            m_core.IndexMask.JumpToNextHeaderIndexField(-1);
    }
    // The row is looked up after the toggle, by id. The row below the shown binding becomes the
    // current one: for a binding in row 3 of 5 that is row 4, while for row 4 the sum 5 is no row
    // and the list stays as ToggleTack left it.
    qint32 row = -1;
    {
        ReadLock lock(m_core.TackLock);
        row = TzqDovraTools::GetTackListViewItem(id, list);
    }
    if (row >= 0 && row + 1 < ListItemCount(list)) {
        list->SetCurrentOnly(row + 1);
        if (m_core.WindowHost)
            m_core.WindowHost->ShowListPage(TzqWorkStack::zqWS_Tacks, row + 1);
    }
}

// ---- Moving between bindings ----

qint32 TzqBindingCommands::activeSlot(qint32 From, qint32 Step) const
{
    // A start outside the list ends the loop at once with -1, so callers can pass v - 1 or v + 1
    // without testing for the ends. In an empty list the last slot works out as -1 and gives -1
    // too.
    ReadLock lock(m_core.TackLock);
    for (qint32 j = From; j >= 0 && j < m_core.Tacks.size(); j += Step)
        if (m_core.Tacks.at(j).Active)
            return j;
    return -1;
}

void TzqBindingCommands::ShowFirstTack()
{
    const qint32 first = activeSlot(0, 1);
    if (first >= 0 && first != m_core.GetSelectedTackIntId())
        showTack(first, true, true);
}

// Slot i itself is passed over and need not be inactive yet. With i = 3 and slot 2 inactive, slot
// 1 is shown; if nothing before 3 is active, the search goes on upwards from 4.
void TzqBindingCommands::ShowNextPossibleTack(qint32 i)
{
    qint32 next = -1;
    if (i >= 0 && i < m_core.Tacks.size()) {
        next = activeSlot(i - 1, -1);
        if (next < 0)
            next = activeSlot(i + 1, 1);
    }
    // Without a neighbour, or with i outside the list, the search starts again from slot 0.
    if (next >= 0)
        showTack(next, false, false);
    else
        ShowFirstTack();
}

void TzqBindingCommands::FirstTackButtonClick()
{
    ShowFirstTack();
}

// With no binding selected this acts like the first button. At the first active binding activeSlot
// gives -1 and the view stays as it is; there is no wrap to the end.
void TzqBindingCommands::PriorTackButtonClick()
{
    const qint32 v = m_core.GetSelectedTackIntId();
    if (v < 0)
        ShowFirstTack();
    else if (const qint32 prior = activeSlot(v - 1, -1); prior >= 0)
        showTack(prior, true, false);
}

void TzqBindingCommands::NextTackButtonClick()
{
    const qint32 v = m_core.GetSelectedTackIntId();
    if (v < 0)
        ShowFirstTack();
    else if (const qint32 next = activeSlot(v + 1, 1); next >= 0)
        showTack(next, true, false);
}

// The comparison with the selected slot keeps the binding already on view from being toggled
// again.
void TzqBindingCommands::LastTackButtonClick()
{
    const qint32 last = activeSlot(m_core.Tacks.size() - 1, -1);
    if (last >= 0 && last != m_core.GetSelectedTackIntId())
        showTack(last, true, false);
}

void TzqBindingCommands::JumbToWarnTacksButtonClick()
{
    m_core.IndexMask.JumpToNextWarningField();
}

// ---- Search ----

void TzqBindingCommands::SearchTackButtonClick()
{
    TzqTextRequest input;
    input.Owner = m_core.MainWindowHandle();
    input.Caption = QStringLiteral("Search");
    input.Label = QStringLiteral("Text");
    if (!m_core.WindowHost || !m_core.WindowHost->AskText(input))
        return;
    // Keys that arrive during this pause are dropped by the clearing that follows it.
    QThread::msleep(250);
    (void)TzqTools::ClearKeyboardBuffer(); // keys typed meanwhile are not meant for the binding
    // Text without an asterisk is searched for anywhere: INV becomes *INV*. Text with one is used
    // as typed, so INV* keeps its open end only.
    QString pattern = input.Text;
    if (!pattern.contains(u'*'))
        pattern = u'*' + pattern + u'*';

    qint32 found = -1;
    // The search starts at slot 0 each time, so repeating it finds the same first match, not the
    // next one. The size is read again in each round because the list can change while messages
    // are processed, and the binding is copied so that no lock is held during the waits and the
    // matching.
    for (qint32 i = 0; found < 0; ++i) {
        TzqTack tack;
        {
            ReadLock lock(m_core.TackLock);
            if (i >= m_core.Tacks.size())
                break;
            tack = m_core.Tacks.at(i);
        }
        if (!tack.Active)
            continue;
        // The binding's document comes with the compiler threads; the search waits a while for it.
        for (qint32 step = 0; !tack.Cached && step < SearchCacheSteps; ++step) {
            // The wait counts anew for each binding: 10001 steps of 10 ms are about 100 seconds at
            // most. A binding still not cached by then is matched with what it holds.
            QThread::msleep(10);
            if (m_core.WindowHost)
                m_core.WindowHost->ProcessMessages();
            ReadLock lock(m_core.TackLock);
            // This leaves only the wait. The last copy is still matched, and showTack tests the
            // slot's range again should it be the hit.
            if (i >= m_core.Tacks.size())
                break;
            tack = m_core.Tacks.at(i);
        }
        auto matches = [&pattern](const QString &Text) {
            return TzqStrings::EqualsExW(Text, pattern, true, true, true, true);
        };
        // The subject and the metadata values are compared, one match being enough; once hit is
        // true the remaining values are no longer matched.
        bool hit = matches(tack.Subject);
        for (const TzqKeyValue &kv : std::as_const(tack.MetaData))
            hit = hit || matches(kv.Value);
        if (hit)
            found = i;
    }
    if (found < 0) {
        m_core.ShowMessage(pattern + QStringLiteral(" not found!"), QString(), mtInformation, {mbOK});
        return;
    }
    showTack(found, true, false);
}

// ---- Notes ----

void TzqBindingCommands::EditNoteButtonClick()
{
    const Viewed v = viewed();
    TzqDovraList *list = m_core.ComponentPool.BindingsListView;
    // A binding without a row in the list cannot be edited, since the editor is placed at that
    // row.
    const qint32 row = v.Slot < 0 ? -1 : TzqDovraTools::GetTackListViewItem(v.Id, list);
    if (row < 0 || !m_core.WindowHost)
        return;
    QString note;
    {
        ReadLock lock(m_core.TackLock);
        note = m_core.Tacks.at(v.Slot).Messages;
    }
    TzqNoteRequest request;
    request.Owner = m_core.MainWindowHandle();
    request.At = m_core.WindowHost->ListRowPosition(TzqWorkStack::zqWS_Tacks, row);
    request.Note = note;
    if (!m_core.WindowHost->EditNote(request))
        return;
    // A refusal leaves storeNote as an exception, so the row is redrawn only after the note was
    // stored. The row is looked up again because it may have moved while the editor was open.
    storeNote(v.Id, request.Note);
    list->RowChanged(TzqDovraTools::GetTackListViewItem(v.Id, list));
    (void)TzqTools::ClearKeyboardBuffer();
}

// An empty note returns early and costs no server request. The read lock ends with the block,
// before storeNote takes the write lock on the same TackLock.
void TzqBindingCommands::DeleteNoteButtonClick()
{
    TIdType id;
    {
        ReadLock lock(m_core.TackLock);
        const qint32 i = m_core.GetTackIntId(m_core.ActiveApplication.View.TackId);
        if (i < 0 || m_core.Tacks.at(i).Messages.isEmpty())
            return;
        id = m_core.Tacks.at(i).Id;
    }
    storeNote(id, QString());
    TzqDovraList *list = m_core.ComponentPool.BindingsListView;
    if (list)
        list->RowChanged(TzqDovraTools::GetTackListViewItem(id, list));
}

void TzqBindingCommands::storeNote(const TIdType &TackId, const QString &Note)
{
    // The binding and its loaded document hold the new note only once the server took it: a refusal
    // leaves both with the note the server keeps, so that no later save of the binding stores (or
    // drops) a note the operator was told had not been stored.
    const auto setNote = [this, &TackId](const QString &Text) {
        // The slot is looked up by id on each call, because the lock is free during the server
        // request and the list may change in between. A binding that is gone is skipped and yields
        // an empty text.
        WriteLock lock(m_core.TackLock);
        const qint32 i = m_core.GetTackIntId(TackId);
        return i >= 0 ? std::exchange(m_core.Tacks[i].Messages, Text) : QString();
    };
    // Both copies take the new note before UpdateTack runs, and their old texts are kept for the
    // way back. If A is replaced by B and the server refuses, both hold A again when the exception
    // goes on to the caller.
    const QString kept = setNote(Note);
    const QString loaded = std::exchange(m_core.ActiveApplication.Document.Messages, Note);
    try {
        (void)m_core.UpdateTack(TackId, false); // raises when the server refuses
    } catch (const Exception &e) {
        qCInfo(lcClient) << "note of binding" << TackId.toString() << "not stored:" << e.Message;
        (void)setNote(kept);
        m_core.ActiveApplication.Document.Messages = loaded;
        throw;
    }
}

// ---- Files ----

void TzqBindingCommands::ImportTacksButtonClick()
{
    if (!m_core.WindowHost)
        return;
    const QStringList files = m_core.WindowHost->AskOpenFileNames(
        {m_core.MainWindowHandle(),
         QStringLiteral(
             "All supported file types|*.xml;*.tdx|talvo Document XML's (*.xml;*.tdx)|*.xml;*.tdx"),
         QString()});
    if (files.isEmpty())
        return;
    TzqWindowHost &window = *m_core.WindowHost;
    window.DisableDesktop();
    // Each name once, in sorted order.
    std::set<QString> names(files.begin(), files.end());
    // The order is that of the characters, not of numbers: 2.xml, 10.xml, 2.xml becomes 10.xml,
    // 2.xml.
    QStringList list(names.begin(), names.end());
    // Has to run on both ways out, or the desktop would stay disabled after a failed import. The
    // refresh also follows a failure, since some files may have been imported before it.
    auto finish = [&window] {
        window.EnableDesktop();
        window.RefreshBindings();
    };
    try {
        m_core.ImportTacks(list, false);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TzqBindingCommands::ExportBindingToFileSystemClick()
{
    if (m_core.ActiveApplication.View.TackId.toString().trimmed().isEmpty())
        return;
    const Viewed v = viewed();
    if (v.Slot < 0)
        return;
    if (!m_core.WindowHost)
        return;
    QString file = m_core.WindowHost->AskSaveFileName(
        {m_core.MainWindowHandle(), QStringLiteral("talvo document xml (*.xml)|*.xml"),
         TzqFiles::ConvertToFileName(v.Subject) + QStringLiteral(".xml")});
    if (file.isEmpty())
        return;
    // The name always ends in ".xml": an extension is replaced, a name without one gets it.
    const QFileInfo info(file);
    // The last extension alone is replaced: Invoice 1.2.pdf becomes Invoice 1.2.xml, and Invoice
    // becomes Invoice.xml.
    if (info.suffix().isEmpty())
        file += QStringLiteral(".xml");
    else
        file = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".xml");
    HourGlass hourGlass(m_core.WindowHost);
    TzqQueueTools tools;
    TDocumentQueueRecord document;
    (void)InitQueueRecord(document);
    // The index data comes from the mask, not from the entry in Tacks. The page list is emptied
    // afterwards so that the document holds just the pages added below.
    m_core.GetDocumentFromIndexMask(document);
    document.Blobs.clear();
    QList<TzqBlob> pages;
    {
        // The pages are copied so that BlobLock is free again before any file is touched. Inactive
        // pages and those of other bindings are left out.
        ReadLock lock(m_core.BlobLock);
        for (const TzqBlob &b : std::as_const(m_core.Blobs))
            if (b.Active && b.Tacked && b.TackId == v.Id)
                pages << b;
    }
    for (const TzqBlob &b : std::as_const(pages))
        (void)SetQueueBlob(document, m_core.GetBlobCachePath(b.Id) + b.Id.toString() + b.Extension, b.Name,
                           QByteArray(), QString(), QString(), false, QString(), QString(), QByteArray(), -1,
                           0, zqCM_None);
    // SaveDocumentXML reports failure by its result, which is turned into an exception carrying
    // the reason from tools.Message.
    if (!tools.SaveDocumentXML(file, false, document, false))
        throw Exception(QStringLiteral("the binding could not be written to ") + file + QStringLiteral(" (") +
                        tools.Message + u')');
}

void TzqBindingCommands::SaveTackBlobsAsClick()
{
    if (m_core.ActiveApplication.View.TackId.toString().trimmed().isEmpty())
        return;
    const Viewed v = viewed();
    if (v.Slot < 0)
        return;
    if (!m_core.WindowHost)
        return;
    const QString file =
        m_core.WindowHost->AskSaveFileName({m_core.MainWindowHandle(), QStringLiteral("All files (*.*)|*.*"),
                                            TzqFiles::ConvertToFileName(v.Subject)});
    if (file.isEmpty())
        return;
    HourGlass hourGlass(m_core.WindowHost);
    QList<TzqBlob> pages;
    {
        ReadLock lock(m_core.BlobLock);
        for (const TzqBlob &b : std::as_const(m_core.Blobs))
            if (b.Active && b.Tacked && b.TackId == v.Id)
                pages << b;
    }
    // Pages are numbered from 1 in the order of Blobs. Each name is the chosen one, a hyphen, the
    // number and the page's own extension; an extension typed by the operator is not removed, so
    // scan.tif gives names starting with scan.tif-.
    qint32 n = 0;
    for (const TzqBlob &b : std::as_const(pages)) {
        ++n;
        const QString target =
            TzqFiles::GetFreeFileName(file + u'-' + TzqStrings::FillIntNullW(n, 6) + b.Extension, 9999999,
                                      QStringLiteral("-"), false, false);
        // The first page that cannot be copied ends the command. Pages written before it stay on
        // disk and later ones are not tried.
        if (!TzqFiles::CopyFile32(m_core.GetBlobCachePath(b.Id) + b.Id.toString() + b.Extension, target))
            throw Exception(QStringLiteral("the page ") + b.Name +
                            QStringLiteral(" could not be written to ") + target);
    }
}

} // namespace zq::dovra
