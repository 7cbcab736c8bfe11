// The script objects "zqApplication" and "zqRecognition": what scripts do to pages, tacks, imports,
// exports and recognition of the open application.

#include "client/zqDovraScriptEngine.h"

#include "client/Logging.h"
#include "client/zqDovraList.h"

#include "platform/rtl/StringList.h"
#include "platform/scripter/Scripter.h"
#include "script/zqDocument.h"
#include "system/zqFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

using namespace zq::rtl;
using namespace zq::scripter;

namespace zq::dovra {

using Handler = TzqDovraTools::TzqDovraApplicationScriptingHandler;

// Turns calls from scripts into operations on the TzqDovraTools core that both handlers share
// through DovraTools. Ids and arrays arrive as loose script values, are normalised first, and are
// then looked up in the core's page and tack records under BlobLock or TackLock. Most changes
// touch three places that have to stay in step: the local record, the server reached through
// YonxClient, and the visible list views. The page operations and the tack loop catch Exception,
// log it and report it as a false or uncounted result. Each Define describes its class to an
// engine and publishes the handler instance as a global object.
TIdType ScriptId(const Variant &Value)
{
    // Only the first 32 characters count as the id, so a 40 character text loses its last 8 and
    // still finds its record.
    return TIdType(VarToStr(Value).left(32));
}

// Lets a script pass one value where an array is expected: a scalar becomes a list of one, an
// empty or null value becomes an empty list. Callers can therefore loop over the result without
// testing what kind of value they were given.
QList<Variant> ScriptArrayElements(const Variant &Value)
{
    QList<Variant> items;
    if (!VarIsArray(Value)) {
        if (!Value.isEmpty() && !Value.isNull())
            items << Value;
        return items;
    }
    // Both bounds are inclusive and come from the array itself, so an array running from 1 to 3
    // gives three items just as one from 0 to 2 does.
    for (int i = VarArrayLowBound(Value, 1); i <= VarArrayHighBound(Value, 1); ++i)
        items << VarArrayGet(Value, {i});
    return items;
}

namespace {

const QString kScriptPageKind = QStringLiteral("B");

// A queue state of a script: on hold for 6, idle for anything else and always with a tack.
TzqQueueState scriptState(qint32 State, const QString &TackId)
{
    // A hold request counts only without a tack: state 6 with a blank TackId stays on hold, while
    // state 6 with a tack id becomes idle.
    return State == zqQS_OnHold && TackId.trimmed().isEmpty() ? zqQS_OnHold : zqQS_Idle;
}

// The first folder of a folder-and-mask path and the mask.
void splitMask(const QString &Mask, QString &Folder, QString &Pattern)
{
    const QString path = QDir::fromNativeSeparators(Mask);
    const qsizetype slash = path.lastIndexOf(u'/');
    Folder = slash < 0 ? QString() : path.left(slash + 1);
    Pattern = slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

// Finds the index of a page in Blobs by linear search, or -1 if no record has that id. It takes
// BlobLock for reading itself and releases it on return, so the callers here call it before they
// take the lock. A match can still be an inactive record, which is why most callers test Active
// afterwards.
qint32 Handler::blobSlot(const QString &BlobId) const
{
    const TIdType id = ScriptId(Variant(BlobId));
    ReadLock lock(DovraTools->BlobLock);
    for (qint32 i = 0; i < DovraTools->Blobs.size(); ++i)
        if (DovraTools->Blobs.at(i).Id == id)
            return i;
    return -1;
}

// Maps the script's stack number to a list view: 1 is the reserve, 2 the bindings, and any other
// number falls back to the stack.
TzqDovraList *Handler::listOf(qint32 WorkStack) const
{
    const TzqComponentPool &pool = DovraTools->ComponentPool;
    if (WorkStack == 1)
        return pool.ReserveListView;
    if (WorkStack == 2)
        return pool.BindingsListView;
    return pool.StackListView;
}

// Returns page ids in the row order of the chosen list, not in the order of Blobs. The rows supply
// the candidates, and the page records then decide whether each one really belongs to that work
// stack, so a row without a matching active record is dropped.
Variant Handler::GetBlobList(qint32 WorkStack, bool SelectedOnly, const QString &TackId)
{
    TzqDovraList *list = listOf(WorkStack);
    // The bindings list also holds tack rows, so only rows of the page kind are taken as
    // candidates.
    QStringList listed;
    for (qint32 r = 0; r < ListItemCount(list); ++r)
        if (ListItemKind(list, r) == kScriptPageKind)
            listed << ListItemId(list, r);
    DovraTools->SyncBlobsAndListViewSortOrder(list);
    // This carries the row selection over to the Selected flags of the records, so it has to run
    // before the loop below reads those flags for SelectedOnly.
    DovraTools->GetBlobSelectionFromListView(list);
    const TIdType tack = ScriptId(Variant(TackId));
    QList<Variant> ids;
    ReadLock lock(DovraTools->BlobLock);
    for (const QString &id : std::as_const(listed)) {
        for (const TzqBlob &b : std::as_const(DovraTools->Blobs)) {
            if (!b.Active || b.Id != TIdType(id) || (SelectedOnly && !b.Selected))
                continue;
            // The record must agree with the list: reserve pages are on hold and untacked, stack
            // pages idle and untacked. For the bindings a given tack id restricts the result to
            // that tack, while an empty one lets the pages of every tack through.
            bool fits = false;
            if (WorkStack == 1)
                fits = b.State == zqQS_OnHold && !b.Tacked;
            else if (WorkStack == 2)
                fits = b.State == zqQS_Idle && (b.TackId == tack || (tack.isEmpty() && b.Tacked));
            else
                fits = b.State == zqQS_Idle && !b.Tacked;
            if (fits)
                ids << Variant(b.Id.toString());
            // The record for this row has been found whether or not it fits, so the search moves
            // on to the next row.
            break;
        }
    }
    return VarArrayOf(ids);
}

Variant Handler::GetTackList(bool SelectedOnly)
{
    // With SelectedOnly the result is always an array of one element, the tack id of the current
    // view; the tack records are not consulted.
    if (SelectedOnly)
        return VarArrayOf({Variant(DovraTools->ActiveApplication.View.TackId.toString())});
    QList<Variant> ids;
    ReadLock lock(DovraTools->TackLock);
    for (const TzqTack &t : std::as_const(DovraTools->Tacks))
        if (t.Active)
            ids << Variant(t.Id.toString());
    return VarArrayOf(ids);
}

bool Handler::SelectBlob(const QString &BlobId, bool MakeVisible)
{
    DovraTools->SelectBlobInListView(DovraTools->ComponentPool.StackListView, ScriptId(Variant(BlobId)),
                                     MakeVisible);
    return true;
}

// The bindings list keeps its selection: number 2 does nothing and still reports true.
bool Handler::UnSelectAllBlobs(qint32 WorkStack)
{
    if (WorkStack != 2)
        TzqDovraTools::UnSelectAllListViewItems(listOf(WorkStack));
    return true;
}

// Binds the pages selected in the stack into a new tack and then updates both lists to match.
// TackId is written only on success, so a caller's variable keeps its value if nothing is selected
// or the core refuses.
bool Handler::CreateTack(QString &TackId)
{
    TzqDovraTools &core = *DovraTools;
    TzqDovraList *stack = core.ComponentPool.StackListView;
    // The core counts selected records rather than rows, so the selection has to be transferred
    // before GetBlobSelectionCount can answer.
    core.GetBlobSelectionFromListView(stack);
    if (core.GetBlobSelectionCount() == 0)
        return false;
    TIdType id;
    TDocumentQueueRecord document;
    if (!core.CreateTack(id, document))
        return false;
    // Rows are removed from the bottom up because each removal shifts the rows below it. With rows
    // 1 and 2 selected, removing 1 first would move 2 to index 1, and a rising loop would step
    // over it.
    for (qint32 r = ListItemCount(stack) - 1; r >= 0; --r)
        if (ListItemSelected(stack, r))
            RemoveListItem(stack, r);
    TzqDovraList *bindings = core.ComponentPool.BindingsListView;
    core.AddTackItemToListView(bindings, id);
    // Page rows are added under the new tack only if the application opens bindings automatically;
    // otherwise just the tack's own row appears.
    if (core.ActiveApplication.Options.OpenBindingsAuto)
        for (const TIdType &page : core.ListedBlobs(zqQS_Idle, id))
            (void)core.AddBlobItemToListView(bindings, page);
    TackId = id.toString();
    return true;
}

// Deletes an untacked page on the server first, then its temporary file, its row and finally its
// record. If the server call throws, none of the local steps run and the page stays visible.
// Unknown, inactive and tacked pages are refused with false.
bool Handler::DeleteBlob(const QString &BlobId)
{
    TzqDovraTools &core = *DovraTools;
    try {
        const qint32 i = blobSlot(BlobId);
        if (i < 0)
            return false;
        // A copy is taken so that the lock is not held during the server call, and so that the id
        // and state are still at hand for finding the row.
        const TzqBlob blob = [&] {
            ReadLock lock(core.BlobLock);
            return core.Blobs.at(i);
        }();
        if (!blob.Active || blob.Tacked)
            return false;
        core.WithSession([&] { core.YonxClient->DeleteBlob(blob.Id); });
        core.DeleteTempBlob(i, true);
        TzqDovraList *list =
            blob.State == zqQS_OnHold ? core.ComponentPool.ReserveListView : core.ComponentPool.StackListView;
        RemoveListItem(list, TzqDovraTools::GetBlobListIndexFromListView(blob.Id, list));
        // The slot is reset in place instead of being erased from Blobs, so the indexes of the
        // other pages do not shift.
        WriteLock lock(core.BlobLock);
        core.InitBlob(i);
        return true;
    } catch (const Exception &e) {
        qCWarning(lcClient) << "script could not delete page" << BlobId << ":" << e.Message;
        return false;
    }
}

// Brings the list views into line after a page has changed. A page that went into a tack only
// leaves its old list, a page whose state is unchanged keeps its row, and any other page moves
// between reserve and stack. From must be the state before the change, since it selects the list
// that still shows the row.
void Handler::moveItem(const TIdType &Id, TzqQueueState From, TzqQueueState To, bool Tacked)
{
    TzqComponentPool &pool = DovraTools->ComponentPool;
    TzqDovraList *from = From == zqQS_OnHold ? pool.ReserveListView : pool.StackListView;
    if (Tacked) {
        RemoveListItem(from, TzqDovraTools::GetBlobListIndexFromListView(Id, from));
        return;
    }
    if (From == To)
        return;
    RemoveListItem(from, TzqDovraTools::GetBlobListIndexFromListView(Id, from));
    (void)DovraTools->AddBlobItemToListView(To == zqQS_OnHold ? pool.ReserveListView : pool.StackListView,
                                            Id);
}

// Changes one page in three steps: the local record under the write lock, then the server, then
// the list views. An unknown or inactive page counts as done and returns true; false means that an
// Exception was caught on the way.
bool Handler::ChangeBlob(const QString &BlobId, qint32 State, const QString &TackId)
{
    TzqDovraTools &core = *DovraTools;
    try {
        const TzqQueueState state = scriptState(State, TackId);
        const TIdType tack = ScriptId(Variant(TackId.trimmed()));
        const qint32 i = blobSlot(BlobId);
        if (i < 0)
            return true;
        // These values are carried out of the locked block, because the server call and the list
        // update run after the lock has been released.
        TzqQueueState before;
        qint32 sortId;
        TIdType id;
        {
            WriteLock lock(core.BlobLock);
            TzqBlob &b = core.Blobs[i];
            if (!b.Active)
                return true;
            id = b.Id;
            before = b.State;
            // A page that really changes place goes to the end of the order: if GetMaxBlobSortId
            // gives 41, it gets 42. Repeating the same state and tack keeps the old number. The
            // comparison has to come before the assignments below, which would make both sides
            // equal.
            if (b.State != state || b.TackId != tack)
                b.SortId = core.GetMaxBlobSortId() + 1;
            b.State = state;
            // The local record follows the server: a page given to a tack is tacked here too.
            if (!tack.isEmpty()) {
                b.TackId = tack;
                b.Tacked = true;
            }
            sortId = b.SortId;
        }
        core.WithSession([&] { core.YonxClient->ChangeBlobProperties(id, sortId, tack, state); });
        moveItem(id, before, state, !tack.isEmpty());
        return true;
    } catch (const Exception &e) {
        qCWarning(lcClient) << "script could not change page" << BlobId << ":" << e.Message;
        return false;
    }
}

// Does the work of ChangeBlob for many pages but collects the server updates and sends them in one
// call. Rows therefore move page by page before the server hears of the changes. Unknown and
// inactive pages are skipped and do not make the result false.
bool Handler::ChangeBlobs(const Variant &BlobIds, qint32 State, const QString &TackId)
{
    TzqDovraTools &core = *DovraTools;
    TzqYonxBlobs changed;
    const TzqQueueState state = scriptState(State, TackId);
    const TIdType tack = ScriptId(Variant(TackId.trimmed()));
    // An empty collection opens no session, so a list made up only of unknown ids causes no server
    // call.
    auto send = [&] {
        if (!changed.isEmpty())
            core.WithSession([&] { core.YonxClient->ChangeBlobProperties(changed); });
    };
    try {
        try {
            for (const Variant &value : ScriptArrayElements(BlobIds)) {
                const qint32 i = blobSlot(VarToStr(value));
                if (i < 0)
                    continue;
                TzqQueueState before;
                TIdType id;
                {
                    WriteLock lock(core.BlobLock);
                    TzqBlob &b = core.Blobs[i];
                    if (!b.Active)
                        continue;
                    id = b.Id;
                    before = b.State;
                    // The highest number is read again for each page, so the pages keep the order
                    // in which the script passed them: starting from 10, three changed pages get
                    // 11, 12 and 13.
                    if (b.State != state || b.TackId != tack)
                        b.SortId = core.GetMaxBlobSortId() + 1;
                    b.State = state;
                    if (!tack.isEmpty()) {
                        b.TackId = tack;
                        b.Tacked = true;
                    }
                    // The update is recorded before the row is moved, so a failure in moveItem
                    // still leaves this page among those that are sent.
                    changed.append(TzqYonxBlob{b.Id, tack, b.SortId, state});
                }
                moveItem(id, before, state, !tack.isEmpty());
            }
        } catch (...) {
            send(); // what was changed before the failure still reaches the server
            // Rethrowing hands the failure to the outer handler, which logs it and makes the
            // result false even though the earlier changes were sent.
            throw;
        }
        send();
        return true;
    } catch (const Exception &e) {
        qCWarning(lcClient) << "script could not change pages:" << e.Message;
        return false;
    }
}

// An unknown or inactive page gives an empty string, the same answer as a page whose name is
// empty.
QString Handler::GetBlobName(const QString &BlobId)
{
    const qint32 i = blobSlot(BlobId);
    ReadLock lock(DovraTools->BlobLock);
    return i >= 0 && DovraTools->Blobs.at(i).Active ? DovraTools->Blobs.at(i).Name : QString();
}

// Builds the path in the page cache from folder, id and extension. The file is not looked for, so
// a path that comes back does not prove that the file is there; an unknown or inactive page gives
// an empty string.
QString Handler::GetBlobFileName(const QString &BlobId)
{
    const qint32 i = blobSlot(BlobId);
    if (i < 0)
        return {};
    const TzqBlob blob = [&] {
        ReadLock lock(DovraTools->BlobLock);
        return DovraTools->Blobs.at(i);
    }();
    return blob.Active ? DovraTools->GetBlobCachePath(blob.Id) + blob.Id.toString() + blob.Extension
                       : QString();
}

bool Handler::ShowStatus(const QString &Operation, const QString &Status, double Progress)
{
    DovraTools->SetWaitFormText(Status, Progress, Operation);
    return true;
}

bool Handler::CloseStatus()
{
    DovraTools->CloseWaitForm();
    return true;
}

bool Handler::PrepareIndexMask()
{
    DovraTools->PrepareIndexMask(false);
    return true;
}

bool Handler::PrepareTableRow(qint32 Row)
{
    // Scripts count table rows from 0 and the core from 1, so script row 0 is passed on as 1.
    DovraTools->PrepareTableRow(Row + 1);
    return true;
}

bool Handler::ExecuteUserExit(qint32 FId)
{
    return DovraTools->ExecuteUserexit(FId, TzqWorkSpace::zqWS_Header, -1);
}

// Expands a folder-and-mask path into the files that both import methods hand to the core. It
// searches either the one folder of the mask or, with Recursive, the folders that GetPathList
// supplies. MinAge is in minutes.
QStringList Handler::collect(const QString &Mask, qint32 MinAge, bool Recursive) const
{
    QString folder;
    QString pattern;
    splitMask(Mask, folder, pattern);
    TStringList folders;
    if (Recursive)
        (void)TzqFiles::GetPathList(folder, folders, true, true);
    else
        folders.Add(folder);
    QStringList files;
    for (qint32 k = 0; k < folders.Count(); ++k) {
        // A negative age is raised to 0 before the conversion to unsigned; -1 would otherwise
        // become 4294967295 minutes and practically no file would be old enough.
        TStringList found;
        (void)TzqFiles::GetFileListByFileAgeInMinutes(
            folders.Strings(k) + pattern, quint32(std::max(MinAge, 0)), found, faOlder, faAnyFile, 0);
        for (qint32 i = 0; i < found.Count(); ++i)
            files << found.Strings(i);
    }
    return files;
}

// A stack number other than 0 imports nothing and still returns true, so the result does not tell
// a script whether files were taken in.
bool Handler::ImportBlobs(qint32 WorkStack, const QString &Mask, qint32 MinAge, bool Recursive,
                          bool DeleteSource)
{
    // The reserve takes no imports from scripts: pages arrive in the stack and move with ChangeBlob.
    if (WorkStack == 0)
        DovraTools->ImportBlobs(DovraTools->ComponentPool.StackListView, collect(Mask, MinAge, Recursive),
                                DeleteSource);
    return true;
}

bool Handler::ImportDocuments(const QString &Mask, qint32 MinAge, bool Recursive, bool DeleteSource)
{
    DovraTools->ImportTacks(collect(Mask, MinAge, Recursive), DeleteSource);
    return true;
}

// Copies the cached files of the given pages to numbered targets and returns how many copies
// succeeded. Target is a path prefix, not a folder: only its parent folder is created, and number
// and extension are appended to its last part.
qint32 Handler::ExportBlobs(const Variant &BlobIds, const QString &Target)
{
    const QString target = QDir::fromNativeSeparators(Target);
    (void)QDir().mkpath(QFileInfo(target).path());
    const QList<Variant> ids = ScriptArrayElements(BlobIds);
    qint32 copied = 0;
    for (qint32 k = 0; k < ids.size(); ++k) {
        const qint32 i = blobSlot(VarToStr(ids.at(k)));
        if (i < 0)
            continue;
        const TzqBlob blob = [&] {
            ReadLock lock(DovraTools->BlobLock);
            return DovraTools->Blobs.at(i);
        }();
        const QString source = DovraTools->GetBlobCachePath(blob.Id) + blob.Id.toString() + blob.Extension;
        // The number is the position in the script's array, not a count of copies. For target
        // "out/page" and three ids of which the second is unknown, the files are page-000000 and
        // page-000002, so a name can be traced back to its id.
        const QString name =
            target + u'-' + QStringLiteral("%1").arg(qint32(k), 6, 10, QChar(u'0')) + blob.Extension;
        if (TzqFiles::CopyFile32(source, name, quint32(0)))
            ++copied;
        else
            qCWarning(lcClient) << "page" << source << "not exported to" << name;
    }
    return copied;
}

// Writes one XML document per known tack with its pages added, and returns the number saved.
// Unknown tacks are skipped, but a document that cannot be loaded throws out of the method: the
// remaining tacks are not exported, the files saved so far stay, and the script gets no count.
qint32 Handler::ExportDocuments(const Variant &TackIds, const QString &Target)
{
    TzqDovraTools &core = *DovraTools;
    const QString target = QDir::fromNativeSeparators(Target);
    (void)QDir().mkpath(QFileInfo(target).path());
    const QList<Variant> ids = ScriptArrayElements(TackIds);
    qint32 saved = 0;
    for (qint32 k = 0; k < ids.size(); ++k) {
        const TIdType id = ScriptId(ids.at(k));
        {
            ReadLock lock(core.TackLock);
            if (core.GetTackIntId(id) < 0)
                continue;
        }
        const QString file = core.GetDocCacheFilePath(id);
        // The server is asked only when the cache has no document. The outcome of that call is
        // ignored because the check below tests for the file itself.
        if (!QFileInfo::exists(file))
            (void)core.WithSession([&] { return core.YonxClient->LoadTackDocument(id, file, true); });
        TzqDocument document;
        if (!QFileInfo::exists(file) || !document.LoadFromFile(file))
            throw Exception(QStringLiteral("cannot load tack with id ") + id.toString() +
                            QStringLiteral(" (see logs for more information)"));
        // The page records are copied under the lock so that adding their files to the document,
        // which may be slow, does not block other users of Blobs.
        QList<TzqBlob> pages;
        {
            ReadLock lock(core.BlobLock);
            for (const TzqBlob &b : std::as_const(core.Blobs))
                if (b.Active && b.Tacked && b.TackId == id)
                    pages << b;
        }
        for (const TzqBlob &b : std::as_const(pages))
            (void)document.AddBlob(core.GetBlobCachePath(b.Id) + b.Id.toString() + b.Extension, b.Name,
                                   QByteArray(), b.MimeType, b.Extension, false, QString(), QString(),
                                   b.Id.toByteArray(), b.Size, zqCM_None);
        // Tack number 3 of target "out/doc" is offered as "out/doc-000003.xml", and
        // GetFreeFileName settles the name that is finally used.
        const QString name = TzqFiles::GetFreeFileName(
            target + u'-' + QStringLiteral("%1").arg(qint32(k), 6, 10, QChar(u'0')) + QStringLiteral(".xml"),
            99999999, QStringLiteral("-"), false, false);
        if (document.SaveToFile(name, false))
            ++saved;
    }
    return saved;
}

// Runs Step for each tack and counts those that finished. An Exception is logged and affects only
// its own tack, so the loop goes on and the count can be lower than the number of ids. Verb serves
// only the log text.
qint32 Handler::forEachTack(const Variant &TackIds, const char *Verb,
                            const std::function<void(const TIdType &)> &Step)
{
    qint32 count = 0;
    for (const Variant &value : ScriptArrayElements(TackIds)) {
        const TIdType id = ScriptId(value);
        try {
            // A tack that is open in the window is closed before Step deletes or cancels it, so
            // the page is not left showing a tack that is gone.
            if (id == DovraTools->ActiveApplication.View.TackId && DovraTools->WindowHost)
                DovraTools->WindowHost->ClosePage();
            Step(id);
            ++count;
        } catch (const Exception &e) {
            qCWarning(lcClient) << "script could not" << Verb << "tack" << id.toString() << ":" << e.Message;
        }
    }
    // The window is refreshed once after the loop, also when some or all of the steps failed.
    if (DovraTools->WindowHost)
        DovraTools->WindowHost->RefreshStates();
    return count;
}

qint32 Handler::DeleteTacks(const Variant &TackIds)
{
    return forEachTack(TackIds, "delete",
                       [this](const TIdType &Id) { DovraTools->DeleteTack(Id, true, true); });
}

qint32 Handler::CancelTacks(const Variant &TackIds)
{
    return forEachTack(TackIds, "cancel", [this](const TIdType &Id) { DovraTools->CancelTack(Id, true); });
}

bool Handler::Scan()
{
    return DovraTools->Scan(TzqScanTask::zqST_Default, -1, QByteArray());
}

// Runs the recognition scheme's script over the stack in batch mode and hands its error text back
// through ErrorMessage. While it runs, the script property BatchMode reads true.
bool Handler::StackProcessing(QString &ErrorMessage)
{
    TzqDovraTools &core = *DovraTools;
    core.BatchOperationActive = true;
    QString error;
    // The clean-up sits in a destructor so that it runs on a normal return and on an exception
    // alike. It fires after the return expression has been evaluated, when the error text is
    // complete. The guard must stay declared after error, because locals are destroyed in reverse
    // order and it still reads that string.
    struct After
    {
        TzqDovraTools &core;
        QString &error;
        QString &message;
        ~After()
        {
            if (core.WindowHost)
                core.WindowHost->ClosePage();
            core.BatchOperationActive = false;
            message = error;
        }
    } after{core, error, ErrorMessage};
    TzqScriptResources &resources = core.ActiveApplication.RecognitionScheme.Resources;
    return core.ExecuteEventScript(core.RecoScripter.get(), QByteArray(), error, resources,
                                   QStringLiteral("0"), true, true);
}

// Without a tack id the core exports its tacks and supplies the count itself. With one, the result
// is 1 or 0, and an Exception is logged and turned into 0; the export without an id has no such
// handler.
qint32 Handler::ProcessExport(const Variant &TackId, bool HasTackId, bool ShowStatus)
{
    if (!HasTackId)
        return DovraTools->ExportTacks();
    try {
        return DovraTools->ExportOneTack(ScriptId(TackId), ShowStatus) ? 1 : 0;
    } catch (const Exception &e) {
        qCWarning(lcClient) << "script export of tack" << VarToStr(TackId) << "failed:" << e.Message;
        return 0;
    }
}

bool Handler::DisableDesktop()
{
    DovraTools->DisableDesktop();
    return true;
}

bool Handler::EnableDesktop()
{
    DovraTools->EnableDesktop();
    return true;
}

QString Handler::GetCurrentBlobId() const
{
    return DovraTools->ActiveApplication.View.BlobId.toString().trimmed();
}

qint32 Handler::GetCurrentPageNum() const
{
    // The view counts pages from 1 and scripts from 0, so the first page is reported as 0.
    return DovraTools->ActiveApplication.View.PageNum - 1;
}

QString Handler::GetCurrentTackId() const
{
    return DovraTools->ActiveApplication.View.TackId.toString().trimmed();
}

// Makes the handler known to a script engine. The class description is added only if these
// definitions do not have it yet, while the object itself is added on every call. The registered
// callbacks reach their handler through Self, so one description serves several handler instances.
void Handler::Define(Engine &Engine)
{
    Definer &d = Engine.Definitions();
    if (!d.FindClass(typeid(Handler))) {
        ClassDef &cls = d.DefineClass<Handler>(QStringLiteral("TzqDovraApplicationScriptingHandler"));
        // Shortens the registration of methods with a boolean result. Fn is a plain function
        // pointer copied into the stored callback, so the lambdas passed here must not capture
        // anything. The method description is returned so that a call can be extended, as with
        // ByRef.
        auto boolean = [&cls](const char *Name, int Args, bool (*Fn)(Handler &, Call &)) {
            return &cls.Method(
                QString::fromLatin1(Name), Args, [Fn](Call &c) { c.SetResult(Fn(*c.Self<Handler>(), c)); },
                ResultKind::Boolean);
        };
        cls.Method(QStringLiteral("GetBlobList"), 3, [](Call &c) {
            c.SetResult(c.Self<Handler>()->GetBlobList(c.ArgInt(0), c.ArgBool(1), c.ArgString(2)));
        });
        cls.Method(
               QStringLiteral("GetTackList"), 1,
               [](Call &c) { c.SetResult(c.Self<Handler>()->GetTackList(c.ArgCount() > 0 && c.ArgBool(0))); })
            .Optional(1);
        boolean("SelectBlob", 2,
                [](Handler &h, Call &c) { return h.SelectBlob(c.ArgString(0), c.ArgBool(1)); });
        boolean("UnSelectAllBlobs", 1, [](Handler &h, Call &c) { return h.UnSelectAllBlobs(c.ArgInt(0)); });
        // The argument is by reference and is written only when a tack was made, so a script's
        // variable survives a failed call unchanged.
        boolean("CreateTack", 1, [](Handler &h, Call &c) {
            QString id;
            const bool made = h.CreateTack(id);
            if (made)
                c.SetArg(0, Variant(id));
            return made;
        })->ByRef({0});
        boolean("DeleteBlob", 1, [](Handler &h, Call &c) { return h.DeleteBlob(c.ArgString(0)); });
        boolean("ChangeBlob", 3, [](Handler &h, Call &c) {
            return h.ChangeBlob(c.ArgString(0), c.ArgInt(1), c.ArgString(2));
        });
        boolean("ChangeBlobs", 3,
                [](Handler &h, Call &c) { return h.ChangeBlobs(c.Arg(0), c.ArgInt(1), c.ArgString(2)); });
        cls.Method(
            QStringLiteral("GetBlobName"), 1,
            [](Call &c) { c.SetResult(c.Self<Handler>()->GetBlobName(c.ArgString(0))); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("GetBlobFileName"), 1,
            [](Call &c) { c.SetResult(c.Self<Handler>()->GetBlobFileName(c.ArgString(0))); },
            ResultKind::WideText);
        cls.Method(
            QStringLiteral("GetBlobOrgFileName"), 1,
            [](Call &c) { c.SetResult(c.Self<Handler>()->GetBlobFileName(c.ArgString(0))); },
            ResultKind::WideText);
        boolean("ShowStatus", 3, [](Handler &h, Call &c) {
            return h.ShowStatus(c.ArgString(0), c.ArgString(1), c.ArgFloat(2));
        });
        boolean("CloseStatus", 0, [](Handler &h, Call &) { return h.CloseStatus(); });
        boolean("PrepareIndexMask", 0, [](Handler &h, Call &) { return h.PrepareIndexMask(); });
        boolean("PrepareTableRow", 1, [](Handler &h, Call &c) { return h.PrepareTableRow(c.ArgInt(0)); });
        boolean("ExecuteUserexit", 1, [](Handler &h, Call &c) { return h.ExecuteUserExit(c.ArgInt(0)); });
        boolean("ImportBlobs", 5, [](Handler &h, Call &c) {
            return h.ImportBlobs(c.ArgInt(0), c.ArgString(1), c.ArgInt(2), c.ArgBool(3), c.ArgBool(4));
        });
        cls.Method(
            QStringLiteral("ExportBlobs"), 2,
            [](Call &c) { c.SetResult(c.Self<Handler>()->ExportBlobs(c.Arg(0), c.ArgString(1))); },
            ResultKind::Integer);
        boolean("ImportDocuments", 4, [](Handler &h, Call &c) {
            return h.ImportDocuments(c.ArgString(0), c.ArgInt(1), c.ArgBool(2), c.ArgBool(3));
        });
        cls.Method(
            QStringLiteral("ExportDocuments"), 2,
            [](Call &c) { c.SetResult(c.Self<Handler>()->ExportDocuments(c.Arg(0), c.ArgString(1))); },
            ResultKind::Integer);
        cls.Method(
            QStringLiteral("DeleteTacks"), 1,
            [](Call &c) { c.SetResult(c.Self<Handler>()->DeleteTacks(c.Arg(0))); }, ResultKind::Integer);
        cls.Method(
            QStringLiteral("CancelTacks"), 1,
            [](Call &c) { c.SetResult(c.Self<Handler>()->CancelTacks(c.Arg(0))); }, ResultKind::Integer);
        boolean("Scan", 0, [](Handler &h, Call &) { return h.Scan(); });
        // Unlike CreateTack, this writes its by-reference argument in every case, so a text left
        // from an earlier run is replaced after a success too.
        boolean("StackProcessing", 1, [](Handler &h, Call &c) {
            QString error;
            const bool done = h.StackProcessing(error);
            c.SetArg(0, Variant(error));
            return done;
        })->ByRef({0});
        // Both arguments are optional. The number of arguments decides between exporting one tack
        // and all of them, and a missing second argument means that the status is shown.
        cls.Method(
               QStringLiteral("Export"), 2,
               [](Call &c) {
                   c.SetResult(c.Self<Handler>()->ProcessExport(c.Arg(0), c.ArgCount() > 0,
                                                                c.ArgCount() < 2 || c.ArgBool(1)));
               },
               ResultKind::Integer)
            .Optional(2);
        boolean("DisableDesktop", 0, [](Handler &h, Call &) { return h.DisableDesktop(); });
        boolean("EnableDesktop", 0, [](Handler &h, Call &) { return h.EnableDesktop(); });
        cls.Method(
            QStringLiteral("RefreshTacks"), 0, [](Call &c) { c.Self<Handler>()->DovraTools->RefreshTacks(); },
            ResultKind::None);
        cls.Method(
            QStringLiteral("SaveCurrentTack"), 0,
            [](Call &c) { (void)c.Self<Handler>()->DovraTools->SaveCurrentTack(); }, ResultKind::None);
        cls.Method(
            QStringLiteral("ShowTack"), 1,
            [](Call &c) { c.Self<Handler>()->DovraTools->ShowTack(ScriptId(c.Arg(0))); }, ResultKind::None);
        cls.Method(
            QStringLiteral("GetCurrentBlobId"), 0,
            [](Call &c) { c.SetResult(c.Self<Handler>()->GetCurrentBlobId()); }, ResultKind::Text);
        cls.Method(
            QStringLiteral("GetCurrentPageNum"), 0,
            [](Call &c) { c.SetResult(c.Self<Handler>()->GetCurrentPageNum()); }, ResultKind::Integer);
        cls.Method(
            QStringLiteral("GetCurrentTackId"), 0,
            [](Call &c) { c.SetResult(c.Self<Handler>()->GetCurrentTackId()); }, ResultKind::Text);
        cls.Property(QStringLiteral("Version"), ResultKind::Text,
                     [](Call &c) { c.SetResult(c.Self<Handler>()->DovraVersion); });
        cls.Property(QStringLiteral("Language"), ResultKind::Text,
                     [](Call &c) { c.SetResult(c.Self<Handler>()->Language); });
        cls.Property(QStringLiteral("Name"), ResultKind::WideText,
                     [](Call &c) { c.SetResult(c.Self<Handler>()->DovraTools->ActiveApplication.Name); });
        cls.Property(QStringLiteral("Id"), ResultKind::Text, [](Call &c) {
            c.SetResult(c.Self<Handler>()->DovraTools->ActiveApplication.YonxApplication.Id.toString());
        });
        cls.Property(QStringLiteral("AutoImportPath"), ResultKind::Text, [](Call &c) {
            c.SetResult(c.Self<Handler>()->DovraTools->ActiveApplication.YonxApplication.AutoImportPath);
        });
        cls.Property(QStringLiteral("BatchMode"), ResultKind::Boolean,
                     [](Call &c) { c.SetResult(c.Self<Handler>()->DovraTools->BatchOperationActive); });
        cls.Property(QStringLiteral("WorkStack"), ResultKind::Integer, [](Call &c) {
            c.SetResult(qint32(c.Self<Handler>()->DovraTools->ActiveApplication.View.ActiveWorkStack));
        });
        cls.Property(
            QStringLiteral("AllowExecuteUserexit"), ResultKind::Boolean,
            [](Call &c) { c.SetResult(c.Self<Handler>()->DovraTools->AllowExecuteUserexit); },
            [](Call &c) {
                // The value being assigned is the last argument of a setter call, hence the index
                // ArgCount minus one.
                c.Self<Handler>()->DovraTools->AllowExecuteUserexit = c.ArgBool(c.ArgCount() - 1);
            });
        cls.Property(
            QStringLiteral("AllowErrorRelease"), ResultKind::Boolean,
            [](Call &c) { c.SetResult(c.Self<Handler>()->AllowErrorRelease); },
            [](Call &c) { c.Self<Handler>()->AllowErrorRelease = c.ArgBool(c.ArgCount() - 1); });
    }
    Engine.AddObject(QStringLiteral("zqApplication"), this);
}

// ---- zqRecognition ----

Variant TzqDovraTools::TzqDovraRecognitionScriptingHandler::ExecuteRecognition(const Variant &BlobId)
{
    const TzqKeyValueList results =
        DovraTools->GetRecognitionResults(Variant(ScriptId(BlobId).toString()), true);
    Variant rows = VarArrayCreate({0, int(results.size()) - 1, 0, 1}, varVariant);
    for (qint32 i = 0; i < results.size(); ++i) {
        VarArrayPut(rows, Variant(results.at(i).Key), {i, 0});
        VarArrayPut(rows, Variant(results.at(i).Value), {i, 1});
    }
    return rows;
}

bool TzqDovraTools::TzqDovraRecognitionScriptingHandler::FillIndexMask(const Variant &Results)
{
    TzqKeyValueList list;
    // Anything but a two-dimensional array leaves the list empty, and the core is still called
    // with it.
    if (VarArrayDimCount(Results) == 2)
        for (int i = VarArrayLowBound(Results, 1); i <= VarArrayHighBound(Results, 1); ++i) {
            // The key is taken from the first column and the value from the one after it, wherever
            // the script's array starts, so columns 0 and 1 work as well as 1 and 2.
            const int low = VarArrayLowBound(Results, 2);
            list.append(TzqKeyValue{VarToStr(VarArrayGet(Results, {i, low})),
                                    VarToStr(VarArrayGet(Results, {i, low + 1}))});
        }
    DovraTools->FillIndexMaskWithRecognitionResults(list, true);
    return true;
}

// Only reports whether a stop has been requested; it does not request one. A long-running script
// can poll it under the name Stop and end its own loop.
bool TzqDovraTools::TzqDovraRecognitionScriptingHandler::StopRecognition() const
{
    return DovraTools->StopRecognition.load();
}

void TzqDovraTools::TzqDovraRecognitionScriptingHandler::Define(Engine &Engine)
{
    using H = TzqDovraRecognitionScriptingHandler;
    Definer &d = Engine.Definitions();
    // As with the application object, the class is described once per set of definitions and the
    // instance is added on each call.
    if (!d.FindClass(typeid(H))) {
        ClassDef &cls = d.DefineClass<H>(QStringLiteral("TzqDovraRecognitionScriptingHandler"));
        cls.Method(QStringLiteral("Execute"), 1,
                   [](Call &c) { c.SetResult(c.Self<H>()->ExecuteRecognition(c.Arg(0))); });
        cls.Method(
            QStringLiteral("FillIndexMask"), 1,
            [](Call &c) { c.SetResult(c.Self<H>()->FillIndexMask(c.Arg(0))); }, ResultKind::Boolean);
        cls.Method(
            QStringLiteral("Stop"), 0, [](Call &c) { c.SetResult(c.Self<H>()->StopRecognition()); },
            ResultKind::Boolean);
    }
    Engine.AddObject(QStringLiteral("zqRecognition"), this);
}

} // namespace zq::dovra
