// The tack life cycle: creating a tack from the selected stack pages, showing, loading and saving
// it, closing it in the bindings list, page changes, cancelling and deleting tacks.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraList.h"
#include "client/zqIndexMask_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "queue/zqQueueManager.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"

#include <QtCore/QFileInfo>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <cmath>
#include <optional>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Kind that marks a page row in the bindings list. removePageItems relies on it to see where one
// tack's pages end and the next tack's row begins.
const QString kPageItemKind = QStringLiteral("B");

void traceTack(TzqDevLog &Log, const QString &Line)
{
    Log.Add(Variant(Line), zqLog_Trace);
}

// The page items directly below a tack's row go.
void removePageItems(TzqDovraList *ListView, qint32 Row)
{
    if (Row < 0)
        return;
    // Each removal pulls the following rows up, so the index stays at Row + 1. With a tack at row
    // 2, its pages at 3 and 4 and the next tack at 5, row 3 is removed twice; then row 3 is the
    // next tack and the loop stops.
    while (Row + 1 < ListItemCount(ListView) && ListItemKind(ListView, Row + 1) == kPageItemKind)
        RemoveListItem(ListView, Row + 1);
}

// The page id a server's blob record names.
TIdType pageIdOf(const zq::TzqBlob &Blob)
{
    // The reference id wins when the record has one. createTack sends the same page id in both
    // fields, so either form leads back to the local page.
    return TIdType(Blob.BlobRefId.isEmpty() ? Blob.Id : Blob.BlobRefId);
}

} // namespace

// ---- Creating ----

bool TzqDovraTools::CreateTack(TIdType &TackId, TDocumentQueueRecord &Document)
{
    // Logged on again: a fresh document.
    TDocumentQueueRecord fresh;
    // When the work is repeated after a new logon, the caller's Document is left as the first
    // attempt filled it, and the result comes back through TackId.
    return WithSession([&](bool Again) { return createTack(TackId, Again ? fresh : Document); });
}

bool TzqDovraTools::CreateTack(TIdType &TackId)
{
    TDocumentQueueRecord document;
    return CreateTack(TackId, document);
}

// Works in three stages: collect the field values and pages, have the server create the tack, then
// enter it in Tacks and mark its pages. False means the index mask did not pass its check; having
// no usable page throws instead. TackId stays blank until the local records are complete.
bool TzqDovraTools::createTack(TIdType &TackId, TDocumentQueueRecord &Document)
{
    TzqApplication &app = ActiveApplication;
    TackId = TIdType();
    traceTack(*DevLog, QStringLiteral("creating tack..."));
    // The script runs before the check and before the mask is read, so values it puts into the
    // fields are both checked and stored.
    ExecuteFieldScripts(QStringLiteral("EventOnSave"));
    if (!IndexMask.CheckIndexMask(false, true, true, -1))
        return false;

    (void)InitQueueRecord(Document); // always succeeds
    // A new document never takes the id of the tack that happens to be shown.
    const TIdType newId = Document.Id;
    GetDocumentFromIndexMask(Document);
    Document.Id = newId;
    Document.UserName = UserName;
    Document.State = zqQS_Idle;
    Document.Task = TzqQueueTask::zqQT_Export;
    Document.StackId = TIdType(app.StackId.left(32));
    SaveFieldHistory();

    // Only pages of the stack go into a document: active, untacked, idle. Their records change
    // only once the server holds the tack.
    QList<qint32> pages;
    // Runs parallel to pages: entry n holds the id found at slot pages[n]. The ids let the last
    // step recognise a slot whose page changed while no lock was held.
    QList<TIdType> pageIds;
    Document.Blobs.clear();
    {
        ReadLock lock(BlobLock);
        for (qint32 i = 0; i < Blobs.size(); ++i) {
            const TzqBlob &b = Blobs.at(i);
            if (!b.Active || !b.Selected || b.Tacked || b.State != zqQS_Idle)
                continue;
            // The position counts accepted pages, not slots. If slots 1, 4 and 5 qualify, they get
            // SortId 0, 1 and 2, and the same numbers are written to the local pages after the
            // upload.
            const qint32 n = qint32(pages.size());
            traceTack(*DevLog, QStringLiteral("blobid ") + QString::number(i) + QStringLiteral(" is ") +
                                   b.Id.toString());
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
    if (pages.isEmpty())
        throw Exception(QStringLiteral("Create tack exception - a document must contain at least one blob"));

    traceTack(*DevLog, QStringLiteral("uploading tack"));
    TIdType created;
    // BlobLock and TackLock are both free during this server call. If it throws, no local page has
    // been marked as tacked, so the stack is as it was.
    YonxClient->CreateTack(app.YonxQueue, Document, GetDocCachePath(), true, created);
    Document.Id = created;
    traceTack(*DevLog,
              QStringLiteral("tack with id ") + created.toString() + QStringLiteral(" successfully created"));

    {
        WriteLock lock(TackLock);
        // The slot is found and filled under one write lock, so nobody else can take it in
        // between. RefreshTacksIndex locks TackLock again further down, which works only because
        // the lock can be taken repeatedly by the thread that holds it.
        TzqTack &t = Tacks[GetFreeTackSlot(QByteArray(), true)];
        t.Id = created;
        // Only a placeholder: RefreshTacksIndex gives the tack its real number once Active is set.
        t.Index = 0;
        t.ListIndex = -1;
        t.CreationDate = Document.CreationDate;
        t.Subject = Document.Subject;
        t.Messages.clear();
        t.BlobCount = qint32(pages.size());
        t.ThreadId = 0;
        t.Cached = QFileInfo::exists(GetDocCacheFilePath(created));
        t.Selected = false;
        t.State = app.Options.OpenBindingsAuto ? TzqTackState::zqTS_Opened : TzqTackState::zqTS_Closed;
        t.Active = true;
        for (zq::TzqBlob &page : Document.Blobs)
            page.TackId = created.toByteArray();
        RefreshTacksIndex();
    }
    {
        WriteLock lock(BlobLock);
        for (qint32 n = 0; n < pages.size(); ++n) {
            TzqBlob &b = Blobs[pages.at(n)];
            // The slots were chosen under an earlier lock, so each is tested again. Without the id
            // test, a different page now in the slot would be attached to this tack.
            if (!b.Active || b.Id != pageIds.at(n))
                continue; // freed meanwhile
            b.SortId = n;
            b.TackId = created;
            b.Tacked = true;
            b.Selected = false;
        }
    }
    TackId = created;
    ExecuteFieldScripts(QStringLiteral("EventAfterSave"), {Variant(created.toString())});
    traceTack(*DevLog, QStringLiteral("internal tack created"));
    return true;
}

// ---- Showing and loading ----

qint32 TzqDovraTools::ToggleTack(TzqDovraList *ListView, const TIdType &TackId, bool ForceShow,
                                 bool AlignToTop)
{
    // Returns 0 for an unknown tack, 2 when the user cancels the question about unsaved changes,
    // and otherwise 1, whether the tack was shown or closed.
    HourGlass hourGlass(WindowHost);
    qint32 t = -1;
    qint32 v = -1;
    bool opened = false;
    {
        WriteLock lock(TackLock);
        t = GetTackIntId(TackId);
        v = GetTackIntId(ActiveApplication.View.TackId);
        if (t >= 0) {
            // Counted anew from the pages, so the stored number that GetTacksBlobCount adds up is
            // current for this tack.
            Tacks[t].BlobCount = GetTackBlobCount(TackId);
            opened = Tacks.at(t).State == TzqTackState::zqTS_Opened;
        }
    }
    if (t < 0)
        return 0;
    // The question comes up only if edits of a shown tack are at stake: when moving to another
    // tack, or when the requested one is already open and would be closed or loaded again. It
    // comes before any change to the list, so a cancel leaves the display alone.
    if (ActiveApplication.View.IndexChanged && v >= 0 && (t != v || opened) &&
        AskUpdateTack(ActiveApplication.View.TackId) == mrCancel)
        return 2;
    if (!ForceShow && opened) {
        (void)CloseTack(TackId, ListView, true); // its row is of no further use here
        return 1;
    }
    // From here on the index is not reused: the lock was released, so SelectTack looks the tack up
    // again and returns its current row, or a negative number if there is none to show.
    const qint32 item = SelectTack(TackId);
    if (item >= 0) {
        if (AlignToTop)
            ListViewSetTopItem(ListView, item);
        // A tack that was already open has its page rows in the list, so they are inserted,
        // directly below its row, only for one that was closed.
        if (!opened)
            LoadBlobListView(ListView, zqQS_Idle, false, true, item + 1, TackId.toByteArray());
        // Done a second time because the inserted page rows can shift what the list shows.
        if (AlignToTop)
            ListViewSetTopItem(ListView, item);
        LoadTack(TackId);
        if (ListView)
            ListView->AllRowsChanged(); // the shown binding's picture moved to this one
    } else {
        PrepareIndexMask(false);
    }
    return 1;
}

// Marks the tack as selected, opened and shown, and returns its row in the bindings list. It does
// not insert page rows or load the document; ToggleTack does both with the returned row.
qint32 TzqDovraTools::SelectTack(const TIdType &TackId)
{
    WriteLock lock(TackLock);
    const qint32 i = GetTackIntId(TackId);
    if (i < 0)
        return -1;
    TzqDovraList *list = ComponentPool.BindingsListView;
    // The loop runs over a copy because CloseTack changes entries of Tacks. It passes false for
    // Lock since TackLock is already held here.
    if (ActiveApplication.Options.ShowOnlyOneOpenBinding)
        for (const TzqTack &other : QList<TzqTack>(Tacks))
            if (other.Active && other.Id != TackId && other.State == TzqTackState::zqTS_Opened)
                (void)CloseTack(other.Id, list, false); // the caller shows TackId's row
    // Looked up only after the other tacks are closed, because their page rows may have been above
    // this one. If A is at row 0 with three pages and B at row 4, closing A moves B to row 1.
    const qint32 item = GetTackListViewItem(TackId, list);
    TzqTack &t = Tacks[i];
    t.Selected = true;
    t.ListIndex = item;
    t.State = TzqTackState::zqTS_Opened;
    // Set after the loop, as CloseTack clears this id when it closes the tack shown until now.
    ActiveApplication.View.TackId = TackId;
    return item;
}

// Fetches the tack's document and makes it the active one. UpdateTack later writes the field
// values into that same active document and sends it back, so the document and View.TackId have to
// change together.
void TzqDovraTools::LoadTack(const TIdType &TackId)
{
    WithSession([&] {
        InitFieldTraining();
        TDocumentQueueRecord document =
            YonxClient->LoadTackDocument(TackId, GetDocCacheFilePath(TackId), true);
        ActiveApplication.Document = document;
        ActiveApplication.View.TackId = TackId;
        ViewDocumentData(document);
        // Runs last, so the script finds the fields already filled from the document.
        ExecuteFieldScripts(QStringLiteral("EventOnLoadDocument"));
    });
}

// Fills the index mask from a document. Header values are matched by technical name and table
// cells by column name, so the order in the document need not match the field scheme. A value that
// cannot be shown is logged and skipped, and the rest still appear.
void TzqDovraTools::ViewDocumentData(const TDocumentQueueRecord &Document)
{
    IndexMask.ClearIndexMask();
    TzqApplication &app = ActiveApplication;
    // Scheme and fields belong together by position; the double bound keeps the index valid if one
    // list is shorter.
    for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i) {
        const TzqSchemeField &field = app.HeaderFieldScheme.at(i);
        if (!field.Active)
            continue;
        TzqHeaderIndexField &f = app.HeaderFields[i];
        bool shown = false;
        for (const TzqMetaField &m : Document.MetaData) {
            if (m.IntField != field.TechnicalName)
                continue;
            try {
                const TColor color = !m.Alternatives.isEmpty() && app.AppType == zqAT_Kestrov
                                         ? rgbColor(0xD9ECFB)
                                         : field.FieldColor;
                IndexMask.ShowDocumentValue(f, field, m, color);
                f.Zone = m.Zone;
                f.ZonePage = m.Page;
                f.Confidence = m.Confidence;
                shown = true;
                // The first value that can be shown wins. If showing it throws, the loop goes on
                // to a later entry with the same name, and a field left without any is prepared by
                // PrepareHeaderField.
                break;
            } catch (const Exception &e) {
                traceTack(*DevLog, QStringLiteral("set header field value to ") + field.TechnicalName +
                                       QStringLiteral(" failed (") + e.Message + u')');
            }
        }
        if (!shown)
            IndexMask.PrepareHeaderField(i, false);
    }

    TzqIndexMaskTable &target = IndexMask.Table;
    const TzqMetaTableData &table = Document.MetaTableData;
    for (qint32 r = 0; r < table.Rows.size(); ++r) {
        const TzqMetaTableDataRow &row = table.Rows.at(r);
        // Data row r goes to mask row r + 1, leaving row 0 out, hence r + 2 rows in total. Three
        // data rows end with a row count of 4. With no data rows the table stays as ClearIndexMask
        // left it.
        target.SetRowCount(r + 2);
        target.FocusCell(1, 1);
        for (qint32 c = 0; c < app.TableFieldScheme.size() && c < app.TableFields.Fields.size(); ++c) {
            const TzqSchemeField &field = app.TableFieldScheme.at(c);
            if (!field.Active)
                continue;
            qint32 h = -1;
            for (qint32 k = 0; k < table.Header.size(); ++k)
                if (table.Header.at(k).Name == field.TechnicalName) {
                    h = k;
                    break;
                }
            // Skips a column the document does not know, and also a row with fewer cells than the
            // header has names.
            if (h < 0 || h >= row.Columns.size())
                continue;
            const qint32 column = app.TableFields.Fields.at(c).ColumnId;
            const TzqMetaTableDataColumnField &cell = row.Columns.at(h);
            try {
                if (TzqTableIndexField *shown = target.Cell(column, r + 1)) {
                    shown->Zone = cell.Zone;
                    shown->ZonePage = cell.Page;
                    shown->Confidence = cell.Confidence;
                }
                const Variant &value = cell.Value;
                switch (field.FieldType) {
                case zqSFT_Checkbox: {
                    // A boolean field takes either a string or a real boolean. Other data types
                    // are compared as text with the field's own pair of checked and unchecked
                    // values.
                    const bool checked = field.DataType == zqFDT_Boolean
                                             ? (VarIsStr(value) ? TzqConversion::StrToBool(value.toString())
                                                                : value.toBoolean())
                                             : TzqConversion::StrToBoolExt(
                                                   VarToStr(value), field.CheckboxTrue, field.CheckboxFalse);
                    if (target.HasCheckBox(column, r + 1))
                        target.SetCheckBoxState(column, r + 1, checked);
                    else
                        target.AddCheckBox(column, r + 1, checked);
                    break;
                }
                case zqSFT_Combobox:
                    // A read-only combo box shows the display text for the stored value; an
                    // editable one shows the stored value itself.
                    target.SetCellText(column, r + 1,
                                       field.ReadOnly ? IndexMask.GetComboBoxDisplayText(
                                                            field, VarToStr(value), TzqWorkSpace::zqWS_Table)
                                                      : VarToStr(value));
                    break;
                default:
                    if (value.isEmpty() || value.isNull())
                        break;
                    if (field.FieldType == zqSFT_Datebox || field.DataType == zqFDT_Date) {
                        const TDateTime date =
                            VarIsStr(value) ? IndexMask.MaskTextToDate(value.toString()) : value.toDateTime();
                        // The whole part of the number is the day and the fraction the time. A
                        // value such as 0.75 has no day, truncates to 0 and gives an empty cell
                        // instead of the calendar's base date.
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
                traceTack(*DevLog, QStringLiteral("set cell field value to ") + field.TechnicalName +
                                       QStringLiteral(" (row ") + QString::number(r) +
                                       QStringLiteral(") failed (") + e.Message + u')');
            }
        }
        if (TzqTableIndexRows *shown = target.Row(r + 1)) {
            shown->Confidence = row.Confidence;
            shown->Zone = row.Zone;
            shown->Page = row.Page;
        }
    }
    // Cleared after filling, so loaded values do not count as user edits and ToggleTack does not
    // ask about them.
    app.View.IndexChanged = false;
    (void)IndexMask.CheckIndexMask(false, true, true,
                                   -1); // colours the fields; the shown document stays as it is
}

// ---- Saving ----

bool TzqDovraTools::UpdateTack(const TIdType &TackId, bool GetIndexMaskData)
{
    // Returns whether the tack is in the local array, not whether the server accepted the
    // document: a failed upload leaves by exception. With GetIndexMaskData false, the active
    // document is sent as it stands, without reading the fields.
    return WithSession([&] {
        TzqApplication &app = ActiveApplication;
        if (GetIndexMaskData)
            GetDocumentFromIndexMask(app.Document);
        YonxClient->UpdateTackDocument(TackId, app.Document, GetDocCacheFilePath(TackId), true);
        bool found = false;
        {
            WriteLock lock(TackLock);
            const qint32 i = GetTackIntId(TackId);
            if (i >= 0) {
                // Keeps the stored subject in step with the saved document; AskUpdateTack then
                // redraws the row.
                Tacks[i].Subject = app.Document.Subject;
                found = true;
            }
        }
        // Only a document the server took counts as saved.
        app.View.IndexChanged = false;
        return found;
    });
}

qint32 TzqDovraTools::AskUpdateTack(const TIdType &TackId)
{
    // Stays mrYes when automatic saving is on, so that path saves without a question. Callers have
    // to stop on mrCancel; mrNo lets them go on without saving.
    qint32 answer = mrYes;
    if (!ActiveApplication.Options.AutoSaveBindingChanges) {
        // The ordinary pointer for the question, whatever the caller shows.
        HourGlass arrow(WindowHost, Qt::ArrowCursor);
        answer = zqShowMessage(QStringLiteral("SAVEBINDINGCHANGES"), QList<Variant>(), mtConfirmation,
                               {mbYes, mbNo, mbCancel});
    }
    if (answer == mrYes && UpdateTack(TackId, true)) {
        ReadLock lock(TackLock);
        const qint32 i = GetTackIntId(TackId);
        TzqDovraList *list = ComponentPool.BindingsListView;
        if (i >= 0 && list)
            list->RowChanged(GetTackListViewItem(TackId, list));
    }
    return answer;
}

// ---- Closing ----

qint32 TzqDovraTools::CloseTack(const TIdType &TackId, TzqDovraList *ListView, bool Lock)
{
    // Held until the function returns when Lock is true. Callers that already hold TackLock, such
    // as SelectTack, pass false.
    std::optional<WriteLock> lock;
    if (Lock)
        lock.emplace(TackLock);
    const qint32 i = GetTackIntId(TackId);
    if (i < 0)
        return -1;
    // Closing another binding (one emptied, moved or deleted) leaves the open one open.
    if (ActiveApplication.View.TackId == TackId)
        ActiveApplication.View.TackId = TIdType();
    TzqTack &t = Tacks[i];
    t.State = TzqTackState::zqTS_Closed;
    t.Selected = false;
    t.ListIndex = -1;
    const qint32 item = GetTackListViewItem(TackId, ListView);
    // Only the page rows go. They are below the tack's own row, so the returned row number is
    // still right and deleteTack can use it to remove that row as well.
    removePageItems(ListView, item);
    return item;
}

void TzqDovraTools::CloseSelectedTack(TzqDovraList *ListView)
{
    qint32 row = -1;
    {
        WriteLock lock(TackLock);
        const qint32 i = GetSelectedTackIntId();
        // Cleared before the test, so no tack counts as shown even if none was selected.
        ActiveApplication.View.TackId = TIdType();
        if (i < 0)
            return;
        row = GetTackListViewItem(Tacks.at(i).Id, ListView);
        Tacks[i].Selected = false;
        Tacks[i].ListIndex = -1;
    }
    // The row was determined under the lock; the list itself is changed after the lock is
    // released.
    removePageItems(ListView, row);
}

// Resets only the shown id and the selection marks. States and list rows are untouched;
// RefreshTacks rebuilds those afterwards.
void TzqDovraTools::UnSelectAllTacks()
{
    ActiveApplication.View.TackId = TIdType();
    WriteLock lock(TackLock);
    for (TzqTack &t : Tacks) {
        t.Selected = false;
        t.ListIndex = -1;
    }
}

// Rows are found by the tack's id as text, not by a stored number, because row numbers shift
// whenever page rows come or go.
qint32 TzqDovraTools::GetTackListViewItem(const TIdType &TackId, TzqDovraList *ListView)
{
    return FindListItem(ListView, TackId.toString());
}

// ---- Refreshing and numbering ----

void TzqDovraTools::RefreshTacks()
{
    TzqApplication &app = ActiveApplication;
    LoadingScope loading(app);
    if (WindowHost)
        WindowHost->ClosePage();
    // The shown id and the selection are dropped before the array is emptied, so nothing points to
    // a tack that is about to vanish.
    app.View.TackId = TIdType();
    UnSelectAllTacks();
    {
        WriteLock lock(TackLock);
        InitTacks();
    }
    // In single document mode a first call runs without an id, and a second one is made for the
    // first active tack alone. Otherwise one call covers it all.
    if (app.YonxApplication.SingleDocValidation) {
        LoadApplicationData({zqBS_Tacks}, false, true, QByteArray());
        TIdType first;
        {
            ReadLock lock(TackLock);
            for (const TzqTack &t : std::as_const(Tacks))
                if (t.Active) {
                    first = t.Id;
                    break;
                }
        }
        if (!blankId(first))
            LoadApplicationData({zqBS_Tacks}, true, false, first.toByteArray());
    } else {
        LoadApplicationData({zqBS_Tacks}, true, true, QByteArray());
    }
    // Comes last because the list is built from the tacks just loaded.
    LoadTackListView(ComponentPool.BindingsListView);
}

// Numbers the active tacks from 1 in array order without gaps: active, free, active gives 1 and 2.
// Has to run after tacks are added or removed.
void TzqDovraTools::RefreshTacksIndex()
{
    WriteLock lock(TackLock);
    qint32 index = 0;
    for (TzqTack &t : Tacks)
        if (t.Active)
            t.Index = ++index;
}

// ---- Page changes ----

void TzqDovraTools::SaveBlobChanges()
{
    // Changed positions are gathered under a read lock and sent in one call after it is released.
    // Their flags are cleared only after that call, so if it throws, the changes are still marked
    // for the next attempt.
    TzqYonxBlobs changed;
    {
        ReadLock lock(BlobLock);
        for (const TzqBlob &b : std::as_const(Blobs))
            if (b.Active && b.Changes.SortId)
                changed.append(TzqYonxBlob{b.Id, b.TackId, b.SortId, b.State});
    }
    if (!changed.isEmpty())
        YonxClient->ChangeBlobProperties(changed);
    {
        WriteLock lock(BlobLock);
        for (TzqBlob &b : Blobs)
            if (b.Active)
                b.Changes.SortId = false;
    }
    // Uploads one after the other, each flag cleared once its page went.
    for (;;) {
        TzqBlob page;
        {
            ReadLock lock(BlobLock);
            const auto it = std::find_if(Blobs.cbegin(), Blobs.cend(),
                                         [](const TzqBlob &b) { return b.Active && b.Changes.Image; });
            if (it == Blobs.cend())
                break;
            // A copy, so the upload needs no lock. The search starts from the front each time,
            // since the array may have changed during the previous upload.
            page = *it;
        }
        YonxClient->UploadBlob(GetBlobCachePath(page.Id) + page.Id.toString().trimmed() + page.Extension,
                               page.Name, ActiveApplication.YonxQueue, page.TackId, page.Id, page.SortId,
                               false, true);
        WriteLock lock(BlobLock);
        for (TzqBlob &b : Blobs)
            if (b.Active && b.Id == page.Id)
                b.Changes.Image = false;
    }
}

// ---- Deleting and cancelling ----

void TzqDovraTools::DeleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView)
{
    if (blankId(TackId))
        return;
    // On a repeat after a new logon the rows are not removed again, because the first attempt did
    // that before it reached the server.
    WithSession([&](bool Again) { deleteTack(TackId, UserAction, RemoveFromView && !Again, false); });
}

void TzqDovraTools::CancelTack(const TIdType &TackId, bool RemoveFromView)
{
    if (blankId(TackId))
        return;
    WithSession([&](bool Again) { deleteTack(TackId, false, RemoveFromView && !Again, true); });
}

void TzqDovraTools::deleteTack(const TIdType &TackId, bool UserAction, bool RemoveFromView, bool KeepBlobs)
{
    traceTack(*DevLog, (KeepBlobs ? QStringLiteral("cancel tack with id ")
                                  : QStringLiteral("deleting tack with id ")) +
                           TackId.toString());
    // Must precede InitTack: CloseTack finds the tack through its entry in Tacks and would return
    // -1 once that is cleared.
    if (RemoveFromView) {
        TzqDovraList *list = ComponentPool.BindingsListView;
        const qint32 item = CloseTack(TackId, list, true);
        RemoveListItem(list, item);
    }
    zq::TzqBlobs pages;
    // Returns the tack's pages as the server knows them. The tack entry, cache file and page
    // records are changed only after this call, so an exception leaves them in place.
    YonxClient->DeleteTack(TackId, KeepBlobs, pages);
    {
        WriteLock lock(TackLock);
        InitTack(GetTackIntId(TackId));
    }
    if (!KeepBlobs) {
        const QString cacheFile = GetDocCacheFilePath(TackId);
        if (QFileInfo::exists(cacheFile) && !TzqFiles::ForceDeleteFile(cacheFile))
            qCWarning(lcClient) << "tack cache file" << cacheFile << "stays: it cannot be removed";
    }
    for (const zq::TzqBlob &page : std::as_const(pages)) {
        // Pages the server names but that are not held locally are passed over.
        const qint32 j = GetBlobIntId(pageIdOf(page));
        if (j < 0)
            continue;
        // A deleted tack takes its pages with it: the temporary copy is dealt with first, while
        // the slot still describes the page, and the slot is reset afterwards.
        if (!KeepBlobs) {
            DeleteTempBlob(j, UserAction);
            InitBlob(j);
            continue;
        }
        {
            WriteLock lock(BlobLock);
            TzqBlob &b = Blobs[j];
            // A cancelled tack gives its pages back to the stack. With Tacked false they count in
            // GetBlobCount again and createTack can pick them up for another document.
            b.SortId = page.SortId;
            b.TackId = TIdType();
            b.Tacked = false;
        }
        (void)AddBlobItemToListView(ComponentPool.StackListView, pageIdOf(page)); // appended
    }
}

namespace {

// Every active tack in array order under the tack lock, with its subject and the operation in the
// wait window; the numbers afterwards.
void everyTack(TzqDovraTools &Core, const char *Operation, const std::function<void(const TIdType &Id)> &Step)
{
    // Taken before the write lock, for the progress figure only.
    const qint32 n = Core.GetTackCount();
    WaitFormCloser closeAtEnd(Core);
    WriteLock lock(Core.TackLock);
    qint32 k = 0;
    // Goes by index because Step resets entries while the loop runs. TackLock stays held
    // throughout, and deleteTack locks it again within each step.
    for (qint32 i = 0; i < Core.Tacks.size(); ++i) {
        if (!Core.Tacks.at(i).Active)
            continue;
        // A copy, because Step clears the entry; a reference into the array would lose its id
        // halfway through the deletion.
        const TzqTack tack = Core.Tacks.at(i);
        // With four tacks the second one shows 2 / 4 * 100 = 50. The lower limit of 1 prevents a
        // division by zero should the count have been 0 before the lock was taken.
        Core.SetWaitFormText(tack.Subject, ++k / double(std::max(n, 1)) * 100,
                             Core.GetFormattedTag(QString::fromLatin1(Operation)));
        Step(tack.Id);
    }
    Core.RefreshTacksIndex();
}

} // namespace

void TzqDovraTools::DeleteAllTacks(bool UserAction)
{
    // Passing false for RemoveFromView leaves the rows of the bindings list to the caller.
    everyTack(*this, "STATUS_DELETEBINDINGS",
              [this, UserAction](const TIdType &Id) { DeleteTack(Id, UserAction, false); });
}

void TzqDovraTools::CancelAllTacks()
{
    // Unlike DeleteAllTacks, this keeps the pages, and each one is appended to the stack list
    // again.
    everyTack(*this, "STATUS_CANCELBINDINGS", [this](const TIdType &Id) { CancelTack(Id, false); });
}

// ---- Counts ----

qint32 TzqDovraTools::GetTackCount()
{
    ReadLock lock(TackLock);
    return qint32(std::count_if(Tacks.cbegin(), Tacks.cend(), [](const TzqTack &t) { return t.Active; }));
}

// Counts only pages outside any tack, which is to say those on the stack, in the given state.
qint32 TzqDovraTools::GetBlobCount(TzqQueueState State)
{
    ReadLock lock(BlobLock);
    return qint32(std::count_if(Blobs.cbegin(), Blobs.cend(), [State](const TzqBlob &b) {
        return b.Active && !b.Tacked && b.State == State;
    }));
}

// Adds up the stored counts of the tacks, whereas GetTackBlobCount goes through the pages
// themselves.
qint32 TzqDovraTools::GetTacksBlobCount()
{
    ReadLock lock(TackLock);
    qint32 sum = 0;
    for (const TzqTack &t : std::as_const(Tacks))
        if (t.Active)
            sum += t.BlobCount;
    return sum;
}

// Takes no lock of its own.
qint32 TzqDovraTools::GetTackBlobCount(const TIdType &TackId) const
{
    return qint32(std::count_if(Blobs.cbegin(), Blobs.cend(), [&TackId](const TzqBlob &b) {
        return b.Active && b.Tacked && b.TackId == TackId;
    }));
}

// ---- Tacks for the main window and scripts ----

void TzqDovraTools::ShowTack(const TIdType &TackId)
{
    TzqDovraList *list = ComponentPool.BindingsListView;
    (void)ToggleTack(list, TackId, true, true); // a refusal leaves the list as it was
    qint32 item = -1;
    {
        ReadLock lock(TackLock);
        item = GetTackListViewItem(TackId, list);
    }
    // The row below the tack's is its first page once the tack is open; it becomes the only
    // current row and its id selects the page to show.
    if (item >= 0 && item + 1 < ListItemCount(list)) {
        list->SetCurrentOnly(item + 1);
        list->RequestFocus();
        if (WindowHost)
            WindowHost->ShowPage(TIdType(ListItemId(list, item + 1)));
    }
    if (WindowHost)
        WindowHost->ProcessMessages();
    // Tested again because handling messages can run other code in between.
    if (WindowHost)
        WindowHost->RepaintWindow(false);
}

// Adds the tack's pages to the selection; pages selected elsewhere stay selected.
void TzqDovraTools::SelectAllTackBlobs(const TIdType &TackId)
{
    WriteLock lock(BlobLock);
    for (TzqBlob &blob : Blobs)
        if (blob.Active && blob.TackId == TackId)
            blob.Selected = true;
}

} // namespace zq::dovra
