// The tack life cycle: creating a tack from the selected stack pages, showing, loading and saving
// it, closing it in the bindings list, page changes, releasing, cancelling and deleting tacks.

#include "client/zqTackLifeCycle.h"
#include "client/Logging.h"
#include "client/zqBlobStore.h"
#include "client/zqCoreHelpers.h"
#include "client/zqDovraList.h"
#include "client/zqIndexMask.h"
#include "client/zqIndexMask_p.h"
#include "client/zqPaths.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "queue/zqQueueManager.h"
#include "services/zqDevLog.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// The kind of the rows that stand for a tack's pages in the bindings list; removePageItems stops
// at the first row of another kind.
const QString kPageItemKind = QStringLiteral("B");

void traceTack(TzqDevLog &Log, const QString &Line)
{
    Log.Add(Variant(Line), zqLog_Trace);
}

// A Count of zero counts as finished and gives 100 instead of a division by zero; 3 of 12 gives
// 25.
double percent(qint32 Done, qint32 Count)
{
    return Count > 0 ? Done / double(Count) * 100 : 100;
}

// The page items directly below a tack's row go.
void removePageItems(TzqDovraList *ListView, qint32 Row)
{
    // A tack without a row comes in as -1. Without this check Row + 1 would be 0, and page rows at
    // the top of the list would go.
    if (Row < 0)
        return;
    // The rows below move up with each removal, so the same index is tested again until another
    // kind or the end of the list comes.
    while (Row + 1 < ListItemCount(ListView) && ListItemKind(ListView, Row + 1) == kPageItemKind)
        RemoveListItem(ListView, Row + 1);
}

void scrollToTop(TzqDovraList *ListView, qint32 Row)
{
    if (ListView)
        ListView->RequestScroll(Row, true); // a row outside the list is passed over
}

// The page id a server's blob record names.
TIdType pageIdOf(const zq::TzqBlob &Blob)
{
    // The reference id wins, and the record's own Id stands in when there is none. createTack
    // writes the same id into both.
    return TIdType(Blob.BlobRefId.isEmpty() ? Blob.Id : Blob.BlobRefId);
}

} // namespace

// ---- Creating ----

bool TzqTackLifeCycle::CreateTack(TIdType &TackId, TDocumentQueueRecord &Document)
{
    // Logged on again: a fresh document.
    TDocumentQueueRecord fresh;
    // The first run fills the caller's Document. The second gets an untouched one, so values left
    // by the failed run cannot mix with the new ones.
    return m_session.WithSession([&](bool Again) { return createTack(TackId, Again ? fresh : Document); });
}

bool TzqTackLifeCycle::CreateTack(TIdType &TackId)
{
    TDocumentQueueRecord document;
    return CreateTack(TackId, document);
}

bool TzqTackLifeCycle::createTack(TIdType &TackId, TDocumentQueueRecord &Document)
{
    // The order matters: script, mask check, document, pages, server, and last the local tack and
    // page records. A failure before the server has answered leaves those records as they were,
    // apart from a page that takenPageText drops.
    TzqApplication &app = m_app;
    // Cleared first, so that after false or an exception the caller holds no id of an earlier
    // tack.
    TackId = TIdType();
    traceTack(m_status.TraceLog(), QStringLiteral("creating tack..."));
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnSave"), {});
    if (!m_mask.CheckIndexMask(false, true, true, -1))
        return false;

    (void)InitQueueRecord(Document); // always succeeds
    // A new document never takes the id of the tack that happens to be shown.
    const TIdType newId = Document.Id;
    m_host.GetDocumentFromIndexMask(Document);
    Document.Id = newId;
    Document.UserName = m_userName;
    Document.State = zqQS_Idle;
    Document.Task = TzqQueueTask::zqQT_Export;
    Document.StackId = TIdType(app.StackId.left(32));
    m_host.SaveFieldHistory();

    // Only pages of the stack go into a document: active, untacked, idle. Their records change
    // only once the server holds the tack.
    QList<qint32> pages;
    // Slot and id are kept side by side because BlobLock is not held during the upload. The slot
    // finds the record again, the id tells whether it still holds the same page.
    QList<TIdType> pageIds;
    Document.Blobs.clear();
    {
        ReadLock lock(m_store.BlobLock);
        for (qint32 i = 0; i < m_store.Blobs.size(); ++i) {
            const TzqBlob &b = m_store.Blobs.at(i);
            if (!b.Active || !b.Selected || b.Tacked || b.State != zqQS_Idle)
                continue;
            // Positions count the pages taken, not the slots: if slots 0, 3 and 7 qualify, they
            // get SortId 0, 1 and 2, and the local records get the same numbers after the upload.
            const qint32 n = qint32(pages.size());
            traceTack(m_status.TraceLog(), QStringLiteral("blobid ") + QString::number(i) +
                                               QStringLiteral(" is ") + b.Id.toString());
            zq::TzqBlob page;
            page.Id = b.Id.toByteArray();
            page.BlobRefId = b.Id.toByteArray();
            page.BlobName = b.Name;
            page.Extension = b.Extension;
            page.MimeType = b.MimeType;
            page.BlobSize = b.Size;
            page.SortId = n;
            Document.Blobs.append(page);
            pages << i;
            pageIds << b.Id;
        }
    }
    // An empty selection raises, while a failed mask check returns false. The exception passes
    // through WithSession, which throws it on when CheckLogin finds no expired session.
    if (pages.isEmpty())
        throw Exception(QStringLiteral("Create tack exception - a document must contain at least one blob"));

    traceTack(m_status.TraceLog(), QStringLiteral("uploading tack"));
    TIdType created;
    try {
        m_session.SessionClient().CreateTack(app.YonxQueue, Document, m_paths.GetDocCachePath(), true,
                                             created);
    } catch (const Exception &e) {
        // takenPageText looks at the response code of the request that just failed, so no other
        // request may come between. An empty text means some other failure, and the first
        // exception goes on unchanged.
        const QString text = takenPageText(e.Message);
        if (text.isEmpty())
            throw;
        throw Exception(text);
    }
    // From here on the id the server returned counts, not the one the new record had before the
    // upload.
    Document.Id = created;
    traceTack(m_status.TraceLog(),
              QStringLiteral("tack with id ") + created.toString() + QStringLiteral(" successfully created"));

    {
        WriteLock lock(m_store.TackLock);
        // The reference points into m_store.Tacks and is good only while the lock keeps the list
        // from changing.
        TzqTack &t = m_store.Tacks[m_store.GetFreeTackSlot(QByteArray(), true)];
        t.Id = created;
        t.Index = 0;
        t.ListIndex = -1;
        t.CreationDate = Document.CreationDate;
        t.Subject = Document.Subject;
        t.Messages.clear();
        t.BlobCount = qint32(pages.size());
        t.ThreadId = 0;
        t.Cached = QFileInfo::exists(m_paths.GetDocCacheFilePath(created));
        t.Selected = false;
        t.State = app.Options.OpenBindingsAuto ? TzqTackState::zqTS_Opened : TzqTackState::zqTS_Closed;
        t.Active = true;
        for (zq::TzqBlob &page : Document.Blobs)
            page.TackId = created.toByteArray();
        // Takes TackLock once more on the same thread, so this code relies on the lock being
        // recursive. The new tack gets its number here; the 0 set above is a placeholder.
        RefreshTacksIndex();
    }
    {
        WriteLock lock(m_store.BlobLock);
        for (qint32 n = 0; n < pages.size(); ++n) {
            TzqBlob &b = m_store.Blobs[pages.at(n)];
            if (!b.Active || b.Id != pageIds.at(n))
                continue; // freed meanwhile
            b.SortId = n;
            b.TackId = created;
            b.Tacked = true;
            b.Selected = false;
        }
    }
    TackId = created;
    // Runs with the locks of this method released and both stores up to date, so the script finds
    // the tack and its pages as they now are.
    m_host.ExecuteFieldScripts(QStringLiteral("EventAfterSave"), {Variant(created.toString())});
    traceTack(m_status.TraceLog(), QStringLiteral("internal tack created"));
    return true;
}

// ---- Showing and loading ----

qint32 TzqTackLifeCycle::ToggleTack(TzqDovraList *ListView, const TIdType &TackId, bool ForceShow,
                                    bool AlignToTop)
{
    // Returns 0 for an unknown tack, 1 when the tack was shown or closed, and 2 when the operator
    // cancelled the question about unsaved edits and the binding shown stays as it is.
    HourGlass hourGlass(m_status.Window());
    qint32 t = -1;
    qint32 v = -1;
    bool opened = false;
    {
        WriteLock lock(m_store.TackLock);
        t = m_store.GetTackIntId(TackId);
        v = m_store.GetTackIntId(m_app.View.TackId);
        if (t >= 0) {
            // Counts the pages anew from the blob records. This takes BlobLock inside TackLock,
            // the same order as in releaseTackRecords; taking them the other way round somewhere
            // could deadlock.
            m_store.Tacks[t].BlobCount = GetTackBlobCount(TackId);
            opened = m_store.Tacks.at(t).State == TzqTackState::zqTS_Opened;
        }
    }
    if (t < 0)
        return 0;
    // Asks when edits are unsaved and either another tack is wanted or the shown one is about to
    // be closed or loaded again. It comes before the close and the load, which would lose the
    // edits, and outside the lock, as it may wait for the operator and the server.
    if (m_app.View.IndexChanged && v >= 0 && (t != v || opened) &&
        AskUpdateTack(m_app.View.TackId) == mrCancel)
        return 2;
    // Toggling an open tack closes it, and with ForceShow it is loaded again instead.
    if (!ForceShow && opened) {
        (void)CloseTack(TackId, ListView, true); // its row is of no further use here
        return 1;
    }
    // Selecting comes before loading: View.TackId then already names this tack, which is how
    // notLoaded recognises it if the load fails.
    const qint32 item = SelectTack(TackId);
    if (item >= 0) {
        if (AlignToTop)
            scrollToTop(ListView, item);
        // A tack that was open has its page rows below its own row already, so only one that was
        // closed gets them listed now.
        if (!opened)
            m_store.LoadBlobListView(ListView, zqQS_Idle, false, true, item + 1, TackId.toByteArray());
        // The list has grown by the page rows, so the tack's row is asked to the top once more.
        if (AlignToTop)
            scrollToTop(ListView, item);
        LoadTack(TackId);
        if (ListView)
            ListView->AllRowsChanged(); // the shown binding's picture moved to this one
    } else {
        // SelectTack gives -1 for an unknown tack and for one without a row. Nothing is loaded
        // then, and the mask is prepared anew.
        m_mask.PrepareIndexMask(false);
    }
    return 1;
}

qint32 TzqTackLifeCycle::SelectTack(const TIdType &TackId)
{
    // Held to the end, so slot i stays valid from the lookup to the last write; that is why
    // CloseTack is told below not to lock.
    WriteLock lock(m_store.TackLock);
    const qint32 i = m_store.GetTackIntId(TackId);
    if (i < 0)
        return -1;
    TzqDovraList *list = m_pool.BindingsListView;
    // Walks a copy of the list, because CloseTack changes the records in m_store.Tacks.
    if (m_app.Options.ShowOnlyOneOpenBinding)
        for (const TzqTack &other : QList<TzqTack>(m_store.Tacks))
            if (other.Active && other.Id != TackId && other.State == TzqTackState::zqTS_Opened)
                (void)CloseTack(other.Id, list, false); // the caller shows TackId's row
    // Looked up only after the other tacks are closed, since their page rows are gone by then and
    // the number has changed. A tack at row 5 below an open one with 3 pages is now at row 2.
    const qint32 item = GetTackListViewItem(TackId, list);
    TzqTack &t = m_store.Tacks[i];
    t.Selected = true;
    t.ListIndex = item;
    t.State = TzqTackState::zqTS_Opened;
    m_app.View.TackId = TackId;
    return item;
}

void TzqTackLifeCycle::LoadTack(const TIdType &TackId, bool FromServer)
{
    // The binding shown is the one the server holds now (the cache may keep an older copy), and
    // it is held for this operator while shown.
    TDocumentQueueRecord document;
    try {
        // The wording lies outside the session handling, so it sees only a failure that a renewed
        // log-on did not cure.
        worded(TackId, [&] {
            m_session.WithSession([&] {
                m_host.InitFieldTraining();
                const QString cacheFile = m_paths.GetDocCacheFilePath(TackId);
                document = FromServer ? m_session.SessionClient().OpenTackDocument(TackId, cacheFile)
                                      : m_session.SessionClient().LoadTackDocument(TackId, cacheFile, true);
            });
        });
    } catch (const Exception &) {
        // Runs before the exception goes on, so that a caller handling the error no longer finds
        // the binding open in the list and the mask.
        notLoaded(TackId);
        throw;
    }
    // Reached only when the request succeeded; until then the result stays in the local document.
    m_app.Document = document;
    m_app.View.TackId = TackId;
    ViewDocumentData(document);
    // The script comes after the mask is filled, so it works on the values of this document and
    // not on those of the one before.
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnLoadDocument"), {});
}

QString TzqTackLifeCycle::bindingName(const TIdType &TackId)
{
    ReadLock lock(m_store.TackLock);
    const qint32 i = m_store.GetTackIntId(TackId);
    const QString subject = i >= 0 ? m_store.Tacks.at(i).Subject.trimmed() : QString();
    // An unknown tack or one with a blank subject is named by its id, so a message still says
    // which binding it means.
    return subject.isEmpty() ? TackId.toString() : subject;
}

QString TzqTackLifeCycle::refusalText(const TIdType &TackId, const QString &Name)
{
    // Reads the code of the last response, so it has to run before the next request. An empty
    // result means the failure is none of the refusals named here. The 404 case does more than
    // choose a text: it also takes the tack out of the window.
    const qint32 code = m_session.SessionClient().HTTPResponseCode;
    const QString reason = m_session.SessionClient().GetLastHTTPErrorMessage();
    QString tag;
    switch (code) {
    case 423:
        tag = QStringLiteral("BINDINGHELDBYOTHER");
        break;
    case 404:
        // Only edits of the binding shown in the mask go with it; moving to a binding it never
        // held loses nothing.
        tag = m_app.View.IndexChanged && m_app.View.TackId == TackId ? QStringLiteral("BINDINGGONEUNSAVED")
                                                                     : QStringLiteral("BINDINGGONE");
        // Must follow the choice of the tag, since closing the tack clears the View.TackId that
        // the choice compares. The record with the subject goes as well, which is why Name comes
        // in from the caller.
        dropGoneTack(TackId);
        break;
    case 409:
        tag = QStringLiteral("BINDINGCHANGEDBYOTHER");
        break;
    default:
        return {};
    }
    qCInfo(lcClient) << "binding" << TackId.toString() << "refused by the server:" << reason;
    return m_status.GetFormattedTag(tag, {Variant(Name)});
}

QString TzqTackLifeCycle::takenPageText(const QString &Message)
{
    // The server refuses the whole tack when one of its pages is no longer a loose page of the
    // queue: another operator took it into a binding (or it left the queue otherwise).
    if (m_session.SessionClient().HTTPResponseCode != 400)
        return {};
    // The page id is captured from the server's wording: "blob A1B2 is no loose blob of queue"
    // gives A1B2. Built once and kept for later calls.
    static const QRegularExpression taken(
        QStringLiteral("blob ([0-9A-Za-z]{1,32}) is no loose blob of queue"));
    // The exception's own text is searched first, then the client's last error message.
    QRegularExpressionMatch match = taken.match(Message);
    if (!match.hasMatch())
        match = taken.match(m_session.SessionClient().GetLastHTTPErrorMessage());
    if (!match.hasMatch())
        return {};
    const TIdType pageId(match.captured(1));
    const qint32 i = m_store.GetBlobIntId(pageId);
    if (i < 0)
        return {};
    QString name;
    {
        ReadLock lock(m_store.BlobLock);
        const TzqBlob &b = m_store.Blobs.at(i);
        // Only a page that this window still holds as loose and idle is dropped. For others the
        // empty result makes createTack throw the server's exception on.
        if (b.Tacked || b.State != zqQS_Idle)
            return {};
        // Copied before InitBlob resets the record, as the message below still needs the name.
        name = b.Name.trimmed().isEmpty() ? pageId.toString() : b.Name.trimmed();
    }
    m_store.InitBlob(i);
    qCInfo(lcClient) << "page" << pageId.toString() << "was taken into a binding elsewhere:" << Message;
    RemoveListItem(m_pool.StackListView,
                   TzqBlobStore::GetBlobListIndexFromListView(pageId, m_pool.StackListView));
    return m_status.GetFormattedTag(QStringLiteral("PAGETAKENBYOTHER"), {Variant(name)});
}

void TzqTackLifeCycle::notLoaded(const TIdType &TackId)
{
    // A blank id counts as shown, because dropGoneTack has cleared it already when the server no
    // longer knows the binding. If another binding is shown, its mask and document are left alone.
    const bool shown = m_app.View.TackId == TackId || m_app.View.TackId.toString().trimmed().isEmpty();
    if (!shown)
        return;
    (void)CloseTack(TackId, m_pool.BindingsListView, true); // its row stays, closed
    // CloseTack returns early for a tack without a record and then leaves the id, so it is cleared
    // here in either case.
    m_app.View.TackId = TIdType();
    m_app.Document = TDocumentQueueRecord();
    // LoadTack is about to throw the load's own exception on. An error in the mask is logged here
    // so that it does not replace that one.
    try {
        m_mask.PrepareIndexMask(false);
    } catch (const Exception &e) {
        qCWarning(lcClient) << "the mask was not made anew after a binding failed to load:" << e.Message;
    }
    // The edits went with the old mask; with the flag still set, a later ToggleTack could ask
    // about changes that no longer exist.
    m_app.View.IndexChanged = false;
}

void TzqTackLifeCycle::dropGoneTack(const TIdType &TackId)
{
    TzqDovraList *list = m_pool.BindingsListView;
    qint32 row = -1;
    {
        // Lookup and closing share one lock. A tack that has no record any more ends the method,
        // so a second call for the same id changes nothing.
        WriteLock lock(m_store.TackLock);
        if (m_store.GetTackIntId(TackId) < 0)
            return;
        row = CloseTack(TackId, list, false);
    }
    // The row number from CloseTack still fits, because the page rows it removed lie below the
    // tack's own row.
    RemoveListItem(list, row);
    releaseTackRecords({TackId.toString()});
}

void TzqTackLifeCycle::ViewDocumentData(const TDocumentQueueRecord &Document)
{
    // The stored document shown is no change of the binding; its cells run no change events.
    const TzqIndexMask::Filling loading(m_mask);
    m_mask.ClearIndexMask();
    TzqApplication &app = m_app;
    // Scheme entry i describes header field i. The loop ends with the shorter list, so neither is
    // read past its end.
    for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!field.Active)
            continue;
        TzqHeaderIndexField &f = app.HeaderFields[i];
        bool shown = false;
        // The first record with the field's technical name that can be shown wins. If showing it
        // raises, the error is logged and the search goes on to a later record of the same name.
        for (const TzqMetaField &m : Document.MetaData) {
            if (m.IntField != field.TechnicalName)
                continue;
            try {
                const TColor color = !m.Alternatives.isEmpty() && app.AppType == zqAT_Kestrov
                                         ? rgbColor(0xD9ECFB)
                                         : field.FieldColor;
                m_mask.ShowDocumentValue(f, field, m, color);
                f.Zone = m.Zone;
                f.ZonePage = m.Page;
                f.Confidence = m.Confidence;
                shown = true;
                break;
            } catch (const Exception &e) {
                traceTack(m_status.TraceLog(), QStringLiteral("set header field value to ") +
                                                   field.TechnicalName + QStringLiteral(" failed (") +
                                                   e.Message + u')');
            }
        }
        // Either no record carries the field's name or none of them could be shown.
        if (!shown)
            m_mask.PrepareHeaderField(i, false);
    }

    TzqIndexMaskTable &target = m_mask.Table;
    const TzqMetaTableData &table = Document.MetaTableData;
    for (qint32 r = 0; r < table.Rows.size(); ++r) {
        const TzqMetaTableDataRow &row = table.Rows.at(r);
        // Document row r goes to grid row r + 1, so the grid needs r + 2 rows first: r = 0 makes
        // two rows and fills row 1, and row 0 receives no value.
        target.SetRowCount(r + 2);
        target.FocusCell(1, 1);
        for (qint32 c = 0; c < app.TableFieldScheme.size() && c < app.TableFields.Fields.size(); ++c) {
            const TzqSchemeField &field = app.TableFieldScheme.at(c);
            if (!field.Active)
                continue;
            // Columns are matched by name, so the document may hold them in another order than the
            // scheme. If the name is third in the header, h is 2 and the value is
            // row.Columns.at(2). A missing column or a row that is too short leaves the cell as it
            // is.
            qint32 h = -1;
            for (qint32 k = 0; k < table.Header.size(); ++k)
                if (table.Header.at(k).Name == field.TechnicalName) {
                    h = k;
                    break;
                }
            if (h < 0 || h >= row.Columns.size())
                continue;
            // The grid column comes from the field's ColumnId; c is the position in the scheme and
            // may differ.
            const qint32 column = app.TableFields.Fields.at(c).ColumnId;
            const TzqMetaTableDataColumnField &cell = row.Columns.at(h);
            try {
                // Set before the value is converted, so zone, page and confidence are kept even
                // when the value raises below.
                if (TzqTableIndexField *shown = target.Cell(column, r + 1)) {
                    shown->Zone = cell.Zone;
                    shown->ZonePage = cell.Page;
                    shown->Confidence = cell.Confidence;
                }
                const Variant &value = cell.Value;
                switch (field.FieldType) {
                case zqSFT_Checkbox: {
                    // A boolean field takes a real boolean or its text. With another data type the
                    // value is compared with the field's own texts for checked and unchecked.
                    const bool checked = field.DataType == zqFDT_Boolean
                                             ? (VarIsStr(value) ? TzqConversion::StrToBool(value.toString())
                                                                : value.toBoolean())
                                             : TzqConversion::StrToBoolExt(
                                                   VarToStr(value), field.CheckboxTrue, field.CheckboxFalse);
                    // A row that was there before may have its check box already; then only the
                    // state changes.
                    if (target.HasCheckBox(column, r + 1))
                        target.SetCheckBoxState(column, r + 1, checked);
                    else
                        target.AddCheckBox(column, r + 1, checked);
                    break;
                }
                case zqSFT_Combobox:
                    // A read-only box shows the display text for the stored value, an editable one
                    // the stored value itself.
                    target.SetCellText(column, r + 1,
                                       field.ReadOnly ? m_mask.GetComboBoxDisplayText(
                                                            field, VarToStr(value), TzqWorkSpace::zqWS_Table)
                                                      : VarToStr(value));
                    break;
                default:
                    // Leaves only the switch: the cell gets no text, and the loop goes on with the
                    // next column.
                    if (value.isEmpty() || value.isNull())
                        break;
                    if (field.FieldType == zqSFT_Datebox || field.DataType == zqFDT_Date) {
                        const TDateTime date =
                            VarIsStr(value) ? m_mask.MaskTextToDate(value.toString()) : value.toDateTime();
                        // The whole part of a TDateTime is the day. A value of 0.5 is noon without
                        // a day, so it counts as no date and the cell is emptied.
                        target.SetCellText(column, r + 1,
                                           std::trunc(double(date)) != 0
                                               ? FormatDateTime(TzqIndexMask::MaskDateFormat(), date)
                                               : QString());
                    } else if (field.DataType == zqFDT_Float || field.DataType == zqFDT_Currency) {
                        target.SetCellText(column, r + 1,
                                           TzqIndexMask::MaskFloatText(numberOf(value), field.Decimals));
                    } else {
                        target.SetCellText(column, r + 1, VarToStr(value));
                    }
                }
            } catch (const Exception &e) {
                // One value that cannot be shown costs only its own cell; the rest of the table is
                // still filled.
                traceTack(m_status.TraceLog(), QStringLiteral("set cell field value to ") +
                                                   field.TechnicalName + QStringLiteral(" (row ") +
                                                   QString::number(r) + QStringLiteral(") failed (") +
                                                   e.Message + u')');
            }
        }
        if (TzqTableIndexRows *shown = target.Row(r + 1)) {
            shown->Confidence = row.Confidence;
            shown->Zone = row.Zone;
            shown->Page = row.Page;
        }
    }
    // What the mask holds now is what was loaded, so there is nothing to save, and ToggleTack asks
    // no question until something is edited.
    app.View.IndexChanged = false;
    (void)m_mask.CheckIndexMask(false, true, true,
                                -1); // colours the fields; the shown document stays as it is
}

// ---- Saving ----

bool TzqTackLifeCycle::UpdateTack(const TIdType &TackId, bool GetIndexMaskData)
{
    // Refused, the mask keeps its edits and they count as unsaved.
    return worded(TackId, [&] { return updateTack(TackId, GetIndexMaskData); });
}

bool TzqTackLifeCycle::updateTack(const TIdType &TackId, bool GetIndexMaskData)
{
    return m_session.WithSession([&] {
        TzqApplication &app = m_app;
        // Without a right to save bindings the server stores a document's note and nothing else of
        // it: the mask's values would seem saved, and cached, while the binding keeps its old ones.
        // They stay in the mask, marked, and the document keeps what the server holds.
        const TzqYonxPermissions &rights = m_session.SessionClient().Permissions;
        // One of the three rights is enough. The check comes before the mask is read into
        // app.Document and before the request, so neither the document nor the cache takes values
        // the server would not keep.
        if (GetIndexMaskData && !rights.Bindings_Save && !rights.Bindings_SingleExport &&
            !rights.Bindings_Export)
            throw Exception(QStringLiteral("The values of the binding were not saved: your user has no "
                                           "right to save bindings."));
        // Without GetIndexMaskData the document goes out as it stands in m_app, and edits in the
        // mask are not part of it.
        if (GetIndexMaskData)
            m_host.GetDocumentFromIndexMask(app.Document);
        m_session.SessionClient().UpdateTackDocument(TackId, app.Document,
                                                     m_paths.GetDocCacheFilePath(TackId), true);
        // Tells whether the tack still has a record here. It is no sign of a failed save, because
        // a refusal by the server leaves the method as an exception.
        bool found = false;
        {
            WriteLock lock(m_store.TackLock);
            const qint32 i = m_store.GetTackIntId(TackId);
            if (i >= 0) {
                m_store.Tacks[i].Subject = app.Document.Subject;
                found = true;
            }
        }
        // Only a document the server took counts as saved, and the mask's edits only when they
        // went with it: a note stored alone leaves them to be saved or asked about.
        if (GetIndexMaskData)
            app.View.IndexChanged = false;
        return found;
    });
}

qint32 TzqTackLifeCycle::AskUpdateTack(const TIdType &TackId)
{
    // With automatic saving the answer is yes without a question.
    qint32 answer = mrYes;
    if (!m_app.Options.AutoSaveBindingChanges) {
        // The ordinary pointer for the question, whatever the caller shows.
        HourGlass arrow(m_status.Window(), Qt::ArrowCursor);
        answer = m_status.zqShowMessage(m_status.GetFormattedTag(QStringLiteral("SAVEBINDINGCHANGES")),
                                        QString(), mtConfirmation, {mbYes, mbNo, mbCancel});
    }
    // A save that fails raises, so a caller about to close or leave the binding does not get that
    // far. On mrNo nothing is sent, and the caller goes on without the edits.
    if (answer == mrYes && UpdateTack(TackId, true)) {
        ReadLock lock(m_store.TackLock);
        const qint32 i = m_store.GetTackIntId(TackId);
        TzqDovraList *list = m_pool.BindingsListView;
        // The save may have changed the subject, so the row is drawn again.
        if (i >= 0 && list)
            list->RowChanged(GetTackListViewItem(TackId, list));
    }
    return answer;
}

// ---- Closing ----

qint32 TzqTackLifeCycle::CloseTack(const TIdType &TackId, TzqDovraList *ListView, bool Lock)
{
    // Stays empty when Lock is false, for callers that hold TackLock already; otherwise it holds
    // the lock until the method returns.
    std::optional<WriteLock> lock;
    if (Lock)
        lock.emplace(m_store.TackLock);
    const qint32 i = m_store.GetTackIntId(TackId);
    if (i < 0)
        return -1;
    // Closing another binding (one emptied, moved or deleted) leaves the open one open.
    if (m_app.View.TackId == TackId)
        m_app.View.TackId = TIdType();
    TzqTack &t = m_store.Tacks[i];
    t.State = TzqTackState::zqTS_Closed;
    t.Selected = false;
    t.ListIndex = -1;
    // The tack's row lies above its page rows, so its number stays right after they are removed.
    // The caller can pass it straight to RemoveListItem; it is negative when the tack has no row.
    const qint32 item = GetTackListViewItem(TackId, ListView);
    removePageItems(ListView, item);
    return item;
}

void TzqTackLifeCycle::CloseSelectedTack(TzqDovraList *ListView)
{
    qint32 row = -1;
    {
        WriteLock lock(m_store.TackLock);
        const qint32 i = m_store.GetSelectedTackIntId();
        // Cleared before the check, so that no binding counts as shown even when no tack was
        // selected.
        m_app.View.TackId = TIdType();
        if (i < 0)
            return;
        // The row is found while the record is still at hand; its page rows go after the lock is
        // released.
        row = GetTackListViewItem(m_store.Tacks.at(i).Id, ListView);
        m_store.Tacks[i].Selected = false;
        m_store.Tacks[i].ListIndex = -1;
    }
    removePageItems(ListView, row);
}

void TzqTackLifeCycle::UnSelectAllTacks()
{
    m_app.View.TackId = TIdType();
    WriteLock lock(m_store.TackLock);
    // Only the selection and the remembered row are reset; State and the other values of each tack
    // stay.
    for (TzqTack &t : m_store.Tacks) {
        t.Selected = false;
        t.ListIndex = -1;
    }
}

qint32 TzqTackLifeCycle::GetTackListViewItem(const TIdType &TackId, TzqDovraList *ListView)
{
    // Rows are searched by id because their numbers shift whenever page rows come or go. Callers
    // take a negative result as no row.
    return FindListItem(ListView, TackId.toString());
}

// ---- Refreshing and numbering ----

void TzqTackLifeCycle::RefreshTacks()
{
    TzqApplication &app = m_app;
    LoadingScope loading(app);
    if (TzqWindowHost *window = m_status.Window())
        window->ClosePage();
    // The shown binding is given up before its records go, so nothing points to a tack that the
    // new read may not bring back.
    app.View.TackId = TIdType();
    UnSelectAllTacks();
    // A read the server does not answer leaves the bindings the window had, listed again.
    TzqTacks kept;
    {
        // The copy is made after the selection was cleared. Tacks put back after a failed read are
        // therefore unselected, which fits the empty View.TackId.
        WriteLock lock(m_store.TackLock);
        kept = m_store.Tacks;
        m_store.InitTacks();
    }
    try {
        readTacks();
    } catch (const Exception &) {
        {
            // The old records must be back in the store before the list is filled from it. The
            // exception then goes on, so the caller still learns that the read failed.
            WriteLock lock(m_store.TackLock);
            m_store.Tacks = kept;
        }
        m_store.LoadTackListView(m_pool.BindingsListView);
        throw;
    }
    m_store.LoadTackListView(m_pool.BindingsListView);
}

void TzqTackLifeCycle::readTacks()
{
    TzqApplication &app = m_app;
    // With single document validation the second call names just the first active tack, so it has
    // to wait until the first call has filled the store. Without an active tack it is left out.
    if (app.YonxApplication.SingleDocValidation) {
        m_store.LoadApplicationData({zqBS_Tacks}, false, true, QByteArray());
        TIdType first;
        {
            ReadLock lock(m_store.TackLock);
            for (const TzqTack &t : std::as_const(m_store.Tacks))
                if (t.Active) {
                    first = t.Id;
                    break;
                }
        }
        if (!blankId(first))
            m_store.LoadApplicationData({zqBS_Tacks}, true, false, first.toByteArray());
    } else {
        m_store.LoadApplicationData({zqBS_Tacks}, true, true, QByteArray());
    }
}

void TzqTackLifeCycle::RefreshTacksIndex()
{
    WriteLock lock(m_store.TackLock);
    // Active tacks are numbered from 1 without gaps, in slot order. With slot 1 free, slots 0 and
    // 2 get 1 and 2, and the free slot keeps its old number.
    qint32 index = 0;
    for (TzqTack &t : m_store.Tacks)
        if (t.Active)
            t.Index = ++index;
}

// ---- Page changes ----

void TzqTackLifeCycle::SaveBlobChanges()
{
    // New positions are collected under the read lock and sent after its release, so the store is
    // not blocked during the request. If the request raises, the flags stay set and the next call
    // sends the positions again.
    TzqYonxBlobs changed;
    {
        ReadLock lock(m_store.BlobLock);
        for (const TzqBlob &b : std::as_const(m_store.Blobs))
            if (b.Active && b.Changes.SortId)
                changed.append(TzqYonxBlob{b.Id, b.TackId, b.SortId, b.State});
    }
    if (!changed.isEmpty())
        m_session.SessionClient().ChangeBlobProperties(changed);
    {
        // Reached only after the server took the positions or when there were none to send.
        WriteLock lock(m_store.BlobLock);
        for (TzqBlob &b : m_store.Blobs)
            if (b.Active)
                b.Changes.SortId = false;
    }
    // Uploads one after the other, each flag cleared once its page went.
    for (;;) {
        // A copy of the next changed page, so no lock is held while it is uploaded. The search
        // starts at the front on each pass, since the list may have changed meanwhile.
        TzqBlob page;
        {
            ReadLock lock(m_store.BlobLock);
            const auto it = std::find_if(m_store.Blobs.cbegin(), m_store.Blobs.cend(),
                                         [](const TzqBlob &b) { return b.Active && b.Changes.Image; });
            if (it == m_store.Blobs.cend())
                break;
            page = *it;
        }
        m_session.SessionClient().UploadBlob(
            m_paths.GetBlobCachePath(page.Id) + page.Id.toString().trimmed() + page.Extension, page.Name,
            m_app.YonxQueue, page.TackId, page.Id, page.SortId, false, true);
        // The page is found again by its id, not by its slot. Without clearing the flag the search
        // would pick the same page again and the loop would not end.
        WriteLock lock(m_store.BlobLock);
        for (TzqBlob &b : m_store.Blobs)
            if (b.Active && b.Id == page.Id)
                b.Changes.Image = false;
    }
}

// ---- Deleting and cancelling ----

void TzqTackLifeCycle::DeleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView)
{
    // A blank id names no tack, so no request is made for it.
    if (blankId(TackId))
        return;
    worded(TackId, [&] {
        // The run before the renewed log-on has already taken the rows out of the list, as
        // deleteTack does that before its request. The second run therefore leaves the list alone.
        m_session.WithSession(
            [&](bool Again) { deleteTack(TackId, UserAction, RemoveFromView && !Again, false); });
    });
}

void TzqTackLifeCycle::CancelTack(const TIdType &TackId, bool RemoveFromView)
{
    if (blankId(TackId))
        return;
    worded(TackId, [&] {
        // Takes the same path as a deletion but keeps the pages, which go back to the stack list.
        m_session.WithSession([&](bool Again) { deleteTack(TackId, false, RemoveFromView && !Again, true); });
    });
}

void TzqTackLifeCycle::deleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView, bool KeepBlobs)
{
    traceTack(m_status.TraceLog(), (KeepBlobs ? QStringLiteral("cancel tack with id ")
                                              : QStringLiteral("deleting tack with id ")) +
                                       TackId.toString());
    if (RemoveFromView) {
        TzqDovraList *list = m_pool.BindingsListView;
        // CloseTack removes the page rows and clears View.TackId if this tack is shown; then its
        // own row goes.
        const qint32 item = CloseTack(TackId, list, true);
        RemoveListItem(list, item);
    }
    // Filled by the request. The loop below follows the pages the server names, not the ones the
    // local records assign to the tack.
    zq::TzqBlobs pages;
    m_session.SessionClient().DeleteTack(TackId, KeepBlobs, pages);
    {
        // The record is reset only after the server accepted the request; an exception above
        // leaves it in the store.
        WriteLock lock(m_store.TackLock);
        m_store.InitTack(m_store.GetTackIntId(TackId));
    }
    if (!KeepBlobs) {
        const QString cacheFile = m_paths.GetDocCacheFilePath(TackId);
        // A cache file that cannot be removed is worth a warning only, since the server has
        // already deleted the tack.
        if (QFileInfo::exists(cacheFile) && !TzqFiles::ForceDeleteFile(cacheFile))
            qCWarning(lcClient) << "tack cache file" << cacheFile << "stays: it cannot be removed";
    }
    for (const zq::TzqBlob &page : std::as_const(pages)) {
        const qint32 j = m_store.GetBlobIntId(pageIdOf(page));
        if (j < 0)
            continue;
        if (!KeepBlobs) {
            // Comes before InitBlob, while the slot still names the page.
            m_store.DeleteTempBlob(j, UserAction);
            m_store.InitBlob(j);
            continue;
        }
        {
            // A kept page becomes loose again with the position the server gives it. It has to be
            // untacked before it is added to the stack list.
            WriteLock lock(m_store.BlobLock);
            TzqBlob &b = m_store.Blobs[j];
            b.SortId = page.SortId;
            b.TackId = TIdType();
            b.Tacked = false;
        }
        (void)m_store.AddBlobItemToListView(m_pool.StackListView, pageIdOf(page)); // appended
    }
}

void TzqTackLifeCycle::everyTack(const char *Operation, const std::function<void(const TIdType &Id)> &Step)
{
    // Counted once before the loop, because the steps remove tacks and a count taken later would
    // shrink and distort the progress.
    const qint32 n = GetTackCount();
    // Closes the wait window also when a step raises and the loop is left early.
    WaitFormCloser closeAtEnd(m_status);
    // Held over all the steps, requests to the server included; the steps take the same lock again
    // on this thread.
    WriteLock lock(m_store.TackLock);
    qint32 k = 0;
    // Goes by index and reads the size on each pass, as a step resets records of this very list.
    for (qint32 i = 0; i < m_store.Tacks.size(); ++i) {
        if (!m_store.Tacks.at(i).Active)
            continue;
        // A copy, because the step gets the id by reference and resets the record it came from.
        const TzqTack tack = m_store.Tacks.at(i);
        // The share is shown before the step runs: with 4 tacks the first shows 25 and the last
        // 100.
        m_status.SetWaitFormText(tack.Subject, ++k / double(std::max(n, 1)) * 100,
                                 m_status.GetFormattedTag(QString::fromLatin1(Operation)));
        Step(tack.Id);
    }
    // Numbered once after the last step; a step that raises skips this.
    RefreshTacksIndex();
}

void TzqTackLifeCycle::DeleteAllTacks(bool UserAction)
{
    // The step is told to leave the bindings list alone, so no rows are removed while the loop
    // runs. CancelAllTacks does the same.
    everyTack("STATUS_DELETEBINDINGS",
              [this, UserAction](const TIdType &Id) { DeleteTack(Id, UserAction, false); });
}

void TzqTackLifeCycle::CancelAllTacks()
{
    everyTack("STATUS_CANCELBINDINGS", [this](const TIdType &Id) { CancelTack(Id, false); });
}

// ---- Release ----

void TzqTackLifeCycle::releaseTackRecords(const QStringList &TackIds)
{
    // TackLock is the outer lock and BlobLock the inner one; code that needs both has to keep this
    // order.
    WriteLock tackLock(m_store.TackLock);
    for (const QString &text : TackIds) {
        const TIdType id(text);
        // The slots are gathered first, because resetting a page also ends its link to the tack by
        // which it is found.
        QList<qint32> pages;
        {
            ReadLock lock(m_store.BlobLock);
            for (qint32 j = 0; j < m_store.Blobs.size(); ++j)
                if (m_store.Blobs.at(j).Active && m_store.Blobs.at(j).TackId == id)
                    pages << j;
        }
        {
            WriteLock blobLock(m_store.BlobLock);
            for (const qint32 j : std::as_const(pages)) {
                m_store.DeleteTempBlob(j, false);
                m_store.InitBlob(j);
            }
        }
        // The tack's own record goes last, after its pages are released.
        m_store.InitTack(m_store.GetTackIntId(id));
    }
}

qint32 TzqTackLifeCycle::ExportTacks()
{
    // After a renewed log-on the whole export runs again, its scripts and the check of the tacks
    // included.
    return m_session.WithSession([this] { return exportTacks(); });
}

qint32 TzqTackLifeCycle::exportTacks()
{
    traceTack(m_status.TraceLog(), QStringLiteral("exporting tacks"));
    const qint32 n = GetTackCount();
    // Without tacks it ends before the scripts run, the wait window opens or a request is made.
    if (n == 0) {
        traceTack(m_status.TraceLog(), QStringLiteral("no tacks to export"));
        return 0;
    }
    HourGlass hourGlass(m_status.Window());
    // The closing steps in one place, since success and failure both need them: without them on
    // failure the wait window would stay open.
    auto after = [this] {
        m_host.ExecuteFieldScripts(QStringLiteral("EventAfterExport"), {});
        m_host.SaveCurrentYonxQueueState();
        m_status.CloseWaitForm();
    };
    QStringList list;
    QStringList waiting;
    try {
        m_host.ExecuteFieldScripts(QStringLiteral("EventOnExport"), {});
        m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_SAVEDOCCHANGES")));
        // Changed positions and images have to reach the server before it exports the tacks they
        // belong to.
        SaveBlobChanges();
        // Ends with the try block, so the closing steps and the message to the operator run
        // without it.
        WriteLock lock(m_store.TackLock);
        qint32 c = 0;
        // Walks a copy, so changes to the store made during CheckTack do not disturb the loop.
        for (const TzqTack &t : QList<TzqTack>(m_store.Tacks)) {
            if (!t.Active)
                continue;
            // The window is updated at each tenth tack only: with 25 tacks at 40 and 80 percent.
            if (++c % 10 == 0)
                m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_COMPILELIST")),
                                         percent(c, n),
                                         m_status.GetFormattedTag(QStringLiteral("STATUS_EXPORTDOCS")));
            traceTack(m_status.TraceLog(), QStringLiteral("tack id is ") + t.Id.toString());
            // A tack that fails the check is left out of the list and keeps its record here.
            if (m_host.CheckTack(t.Id, true, true, true))
                list << t.Id.toString();
        }
        if (!list.isEmpty()) {
            m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_PROCESSLIST")), 100);
            traceTack(m_status.TraceLog(), QStringLiteral("uploading tack list"));
            // The subjects are read from the tack records, so this must come before
            // releaseTackRecords resets them.
            waiting = waitingSubjects(m_session.SessionClient().ExportTacks(list));
            releaseTackRecords(list);
        }
    } catch (...) {
        // Catches everything, not just the library's exceptions, so the closing steps run for each
        // kind of failure before it goes on.
        after();
        throw;
    }
    after();
    // Shown after the wait window is closed, because the message waits for the operator.
    tellWaiting(waiting);
    // Counts the tacks handed to the server, including those that wait for a later run but not
    // those that failed the check.
    return qint32(list.size());
}

QStringList TzqTackLifeCycle::waitingSubjects(const QStringList &Waiting)
{
    QStringList subjects;
    for (const QString &id : Waiting) {
        ReadLock lock(m_store.TackLock);
        const qint32 i = m_store.GetTackIntId(TIdType(id));
        const QString subject = i >= 0 ? m_store.Tacks.at(i).Subject.trimmed() : QString();
        // Keeps the order and number of the ids; a tack without a record or with a blank subject
        // is listed by its id.
        subjects << (subject.isEmpty() ? id : subject);
    }
    if (!subjects.isEmpty())
        qCInfo(lcClient) << "released tacks wait for a later export run:" << Waiting;
    return subjects;
}

void TzqTackLifeCycle::tellWaiting(const QStringList &Subjects)
{
    if (Subjects.isEmpty())
        return;
    (void)m_status.zqShowMessage(m_status.GetFormattedTag(QStringLiteral("EXPORTWAITING"),
                                                          {Variant(Subjects.join(QStringLiteral(", ")))}),
                                 QString(), mtInformation, {mbOK}); // one button
}

bool TzqTackLifeCycle::ExportOneTack(const TIdType &TackId, bool ShowStatus)
{
    return worded(TackId, [&] {
        // After a renewed log-on the second run shows its status even when the caller asked for
        // none.
        return m_session.WithSession([&](bool Again) { return exportOneTack(TackId, ShowStatus || Again); });
    });
}

bool TzqTackLifeCycle::exportOneTack(const TIdType &TackId, bool ShowStatus)
{
    traceTack(m_status.TraceLog(), QStringLiteral("exporting tack with id ") + TackId.toString());
    bool released = false;
    QStringList waiting;
    // Closes the wait window on leaving, by an exception too; ShowStatus tells it whether this run
    // uses one.
    WaitFormCloser closeAtEnd(m_status, ShowStatus);
    m_host.ExecuteFieldScripts(QStringLiteral("EventOnExport"), {});
    {
        WriteLock lock(m_store.TackLock);
        const qint32 i = m_store.GetTackIntId(TackId);
        traceTack(m_status.TraceLog(), QStringLiteral("internal tack id is ") + QString::number(i));
        if (i >= 0) {
            // A copy, as the record is reset further down.
            const TzqTack tack = m_store.Tacks.at(i);
            if (ShowStatus)
                m_status.SetWaitFormText(tack.Subject, 10,
                                         m_status.GetFormattedTag(QStringLiteral("STATUS_EXPORTDOCS")));
            TzqDovraList *list = m_pool.BindingsListView;
            const qint32 row = GetTackListViewItem(TackId, list);
            traceTack(m_status.TraceLog(), QStringLiteral("internal list item id ") + QString::number(row));
            // A tack that has no row is not exported: no request is made and the result is false.
            if (row >= 0) {
                // The order counts. Subjects are read while the record exists, CloseTack removes
                // the page rows below so that row still fits, then the tack's row goes, and the
                // records last. If the request raises, the list and the records are untouched.
                waiting = waitingSubjects(m_session.SessionClient().ExportTacks({TackId.toString()}));
                released = true;
                (void)CloseTack(TackId, list, true); // the row is known
                if (TzqWindowHost *window = m_status.Window())
                    window->ClosePage();
                RemoveListItem(list, row);
                releaseTackRecords({TackId.toString()});
            }
        }
    }
    // Also runs when nothing was released, but not after an exception, which leaves the method
    // before this point.
    m_host.ExecuteFieldScripts(QStringLiteral("EventAfterExport"), {});
    m_host.SaveCurrentYonxQueueState();
    tellWaiting(waiting);
    return released;
}

// ---- Counts ----

qint32 TzqTackLifeCycle::GetTackCount()
{
    ReadLock lock(m_store.TackLock);
    return qint32(std::count_if(m_store.Tacks.cbegin(), m_store.Tacks.cend(),
                                [](const TzqTack &t) { return t.Active; }));
}

qint32 TzqTackLifeCycle::GetBlobCount(TzqQueueState State)
{
    ReadLock lock(m_store.BlobLock);
    return qint32(std::count_if(m_store.Blobs.cbegin(), m_store.Blobs.cend(), [State](const TzqBlob &b) {
        // Counts loose pages only; those in a tack are left out whatever their state.
        return b.Active && !b.Tacked && b.State == State;
    }));
}

qint32 TzqTackLifeCycle::GetTacksBlobCount()
{
    ReadLock lock(m_store.TackLock);
    // Adds up the stored counts instead of counting pages. They are as current as the last
    // createTack, ToggleTack or SettleTackPages that set them.
    qint32 sum = 0;
    for (const TzqTack &t : std::as_const(m_store.Tacks))
        if (t.Active)
            sum += t.BlobCount;
    return sum;
}

qint32 TzqTackLifeCycle::GetTackBlobCount(const TIdType &TackId) const
{
    ReadLock lock(m_store.BlobLock);
    return qint32(std::count_if(m_store.Blobs.cbegin(), m_store.Blobs.cend(), [&TackId](const TzqBlob &b) {
        // Counts from the page records themselves, so it is right even before the tack's stored
        // BlobCount is brought up to date.
        return b.Active && b.Tacked && b.TackId == TackId;
    }));
}

void TzqTackLifeCycle::SettleTackPages(QList<TIdType> TackIds)
{
    // Sorts its own copy by id text, so the tacks are handled in the same order however the caller
    // lists them.
    std::sort(TackIds.begin(), TackIds.end(),
              [](const TIdType &a, const TIdType &b) { return a.toString() < b.toString(); });
    for (const TIdType &id : std::as_const(TackIds)) {
        const qint32 count = GetTackBlobCount(id);
        // A tack whose last page was moved or removed is deleted on the server and in the list,
        // since a document must hold at least one page.
        if (count < 1) {
            DeleteTack(id, true, true);
            continue;
        }
        // Taken after the deletion branch, so this method holds no lock during that request. The
        // tack is looked up again, as it may have no record.
        WriteLock lock(m_store.TackLock);
        if (const qint32 t = m_store.GetTackIntId(id); t >= 0)
            m_store.Tacks[t].BlobCount = count;
    }
}

// ---- Tacks for the main window and scripts ----

void TzqTackLifeCycle::ShowTack(const TIdType &TackId)
{
    TzqDovraList *list = m_pool.BindingsListView;
    if (ToggleTack(list, TackId, true, true) == 2)
        return; // the open binding stays, with its page and its row
    // Looked up after ToggleTack, which may have closed other tacks and so moved this one's row.
    qint32 item = -1;
    {
        ReadLock lock(m_store.TackLock);
        item = GetTackListViewItem(TackId, list);
    }
    // The tack's pages are listed right below its row, so item + 1 is the first page. If the tack
    // is the last row, there is no page to select or show.
    if (item >= 0 && item + 1 < ListItemCount(list)) {
        list->SetCurrentOnly(item + 1);
        list->RequestFocus();
        if (TzqWindowHost *window = m_status.Window())
            window->ShowPage(TIdType(ListItemId(list, item + 1)));
    }
    if (TzqWindowHost *window = m_status.Window())
        window->ProcessMessages();
    // The window is asked for again because handling messages may have closed it, and Window()
    // then gives null.
    if (TzqWindowHost *window = m_status.Window())
        window->RepaintWindow(false);
}

void TzqTackLifeCycle::SelectAllTackBlobs(const TIdType &TackId)
{
    WriteLock lock(m_store.BlobLock);
    // Adds to the selection: pages of other tacks and loose pages keep the mark they have.
    for (TzqBlob &blob : m_store.Blobs)
        if (blob.Active && blob.TackId == TackId)
            blob.Selected = true;
}

} // namespace zq::dovra
