// The blob and tack store: slots, loading from the queue server, lookups, selection, sort ids and
// the items of the stack, reserve and bindings lists.

#include "client/zqBlobStore.h"
#include "client/Logging.h"
#include "client/zqCoreHelpers.h"
#include "client/zqPaths.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TickClock.h"
#include "platform/xml/XmlDocument.h"
#include "queue/zqQueueManager.h"
#include "services/zqDevLog.h"
#include "system/zqFiles.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRegularExpression>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

// Keeps the pages and tacks of the open application as records in two slot arrays and shows them
// through list models. Loading parses the server's XML lists and hands each page to AddBlobOnce,
// which picks a slot by id; tacks are written into their slots directly. Filling lists, selecting
// and numbering then find the records again by id, since list rows carry ids and not slot numbers.
// Slot numbers are short-lived: the sorting methods at the end move records between slots, so a
// number counts only under the lock it was looked up in.
const QString kBlobKind = QStringLiteral("B");
// The bindings list mixes tack rows with page rows; the kind stored with each row tells them apart
// when a selection or an order is read back.
const QString kTackKind = QStringLiteral("T");

// An id read from a list or given as argument: at most 32 characters.
TIdType idOf(const QString &text)
{
    return TIdType(text);
}

// Line ends of a note as the program writes them: CR LF, also where the server sent LF alone.
QString crLfLines(QString text)
{
    // Folding CR LF to LF first keeps the second step from doubling a CR: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc". A single replace of LF would give "\r\r\n" for the first
    // line end.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// The array twice as long, the added records as Zeroed; the index of the first of them.
template <typename Records> qint32 doubled(Records &List, const typename Records::value_type &Zeroed)
{
    // The old size is also the index of the first added record: 5000 slots become 10000 and 5000
    // is returned. An empty array grows to one record and gives 0, which is why the size is raised
    // to at least 1.
    const qint32 old = qint32(List.size());
    List.resize(std::max(old * 2, 1), Zeroed);
    return old;
}

// One entry of the server's list, held apart from the slots. The whole answer is parsed into these
// before the first slot is touched, so the loader knows the total for its progress text and needs
// no lock while parsing.
struct ListedBlob
{
    TIdType Id;
    TIdType TackId;
    qint32 SortId = 0;
    QString Name;
    QString Extension;
    QString MimeType;
    qint32 Size = 0;
    TDateTime Date;
    TzqQueueState State = zqQS_Idle;
};

// The blobs of a blob-list answer in order; entries without an id are left out (they would find
// no slot of their own and could never be found again).
QList<ListedBlob> listedBlobs(const QByteArray &xmlText)
{
    xml::XmlDocument doc;
    doc.loadFromXml(xmlText);
    QList<ListedBlob> blobs;
    for (const xml::XmlNode &n : doc.documentElement().childNodes()) {
        if (!n.isElement(u"Blob"))
            continue;
        ListedBlob b;
        b.Id = idOf(n.attribute(u"Id"));
        if (blankId(b.Id)) {
            qCWarning(lcClient) << "blob list entry without an id left out:" << n.text();
            continue;
        }
        b.TackId = idOf(n.attribute(u"TackId"));
        b.SortId = StrToInt(n.attribute(u"SortId"));
        b.Name = n.text();
        b.Extension = n.attribute(u"Extension");
        b.MimeType = n.attribute(u"MimeType");
        b.Size = StrToInt(n.attribute(u"Size"));
        b.Date = TzqDateTime::TimeStampStrToDateTime(n.attribute(u"Date"));
        b.State = GetQueueState(n.attribute(u"State"), zqQS_Idle);
        blobs << b;
    }
    return blobs;
}

} // namespace

// All five arguments are kept as references, so they must outlive the store. Changes to the
// options, the queue name or the developer mode take effect at the next call, with nothing to pass
// on.
TzqBlobStore::TzqBlobStore(TzqSessionHost &Session, TzqStatusHost &Status, const TzqApplication &App,
                           const TzqPaths &Paths, const bool &DevMode)
    : m_session(Session), m_status(Status), m_app(App), m_paths(Paths), m_devMode(DevMode)
{}

void TzqBlobStore::progressText(const QString &Text)
{
    if (m_app.Options.ShowBatchWindow || m_app.Loading)
        m_status.SetWaitFormText(Text);
    else
        m_status.SetStatusbarText(6, Text, -1, -1);
}

// ---- Slots ----

void TzqBlobStore::InitBlob(qint32 i)
{
    // A negative index, such as the -1 of a failed lookup, is ignored silently; an index past the
    // end is logged below, under the lock, because the array may have grown or shrunk until then.
    if (i < 0)
        return;
    WriteLock lock(BlobLock);
    if (i >= Blobs.size()) {
        qCWarning(lcClient) << "InitBlob: no slot" << i;
        return;
    }
    TzqBlob &b = Blobs[i];
    // Only part of the record is reset. Name, TackId, SortId and the recognition data stay until
    // AddBlobOnce overwrites them, so code that walks the array must test Active (or Tacked)
    // before it reads them.
    b.Active = false;
    b.Selected = false;
    b.Cached = false;
    b.Tacked = false;
    b.State = zqQS_Idle;
    b.Id = TIdType();
    b.BitDepth = 24;
    b.PageCount = 0;
    b.CompilerStatus = TzqBlobCompilerStatus();
    b.Changes.Image = false;
    b.Changes.SortId = false;
    b.Changes.Ticks = GetTickCount();
}

void TzqBlobStore::InitTack(qint32 i)
{
    if (i < 0)
        return;
    WriteLock lock(TackLock);
    if (i >= Tacks.size()) {
        qCWarning(lcClient) << "InitTack: no slot" << i;
        return;
    }
    // Clearing Id matters as much as clearing Active: GetFreeTackSlot matches ids in inactive
    // slots too and would otherwise hand this slot out again for the old id.
    TzqTack &t = Tacks[i];
    t.Active = false;
    t.Selected = false;
    t.State = TzqTackState::zqTS_Closed;
    t.Index = -1;
    t.ListIndex = -1;
    t.Subject.clear();
    t.Messages.clear();
    t.Id = TIdType();
    t.BlobCount = 0;
    t.CreationDate = TDateTime();
    t.Cached = false;
    t.ThreadId = 0;
}

void TzqBlobStore::InitBlobs()
{
    // InitBlob takes the same lock again, which the lock allows its holder. Holding it around the
    // loop keeps readers from seeing an array that is only partly reset. Slots beyond 5000 from
    // earlier growth are dropped.
    WriteLock lock(BlobLock);
    Blobs.resize(5000);
    for (qint32 i = 0; i < Blobs.size(); ++i)
        InitBlob(i);
}

void TzqBlobStore::InitTacks()
{
    WriteLock lock(TackLock);
    Tacks.resize(1000);
    for (qint32 i = 0; i < Tacks.size(); ++i)
        InitTack(i);
}

// Looks for the id and for a free slot in one pass. A slot that already has the id wins, even if a
// free one came earlier or the slot is inactive, so adding a blob twice updates one record.
// Otherwise the first inactive slot is taken, and with none left the array doubles. An empty Id
// skips the search and goes straight to growing. The slot isn't reserved: the caller must set Id
// and Active before it lets go of the lock.
qint32 TzqBlobStore::GetFreeBlobSlot(const QByteArray &Id)
{
    const TIdType id(Id);
    if (!id.isEmpty()) {
        qint32 firstFree = -1;
        for (qint32 i = 0; i < Blobs.size(); ++i) {
            const TzqBlob &b = Blobs.at(i);
            if (b.Id == id)
                return i;
            if (firstFree < 0 && !b.Active)
                firstFree = i;
        }
        if (firstFree >= 0)
            return firstFree;
    }
    // Growing may move the array in memory, so references and pointers into Blobs taken before
    // this call must not be used after it.
    TzqBlob zeroed;
    zeroed.BitDepth = 0;
    zeroed.ListIndex = 0;
    zeroed.State = TzqQueueState(0);
    return doubled(Blobs, zeroed);
}

// A slot with the same id comes first, as for blobs. After that GetLastAvail decides: with slots
// 0, 1 and 5 active, true gives 6, behind the last active tack, and false gives 2, the first gap.
// Since array order is the order of the tacks, true places a new tack at the end.
qint32 TzqBlobStore::GetFreeTackSlot(const QByteArray &Id, bool GetLastAvail)
{
    const TIdType id(Id);
    if (!id.isEmpty()) {
        for (qint32 i = 0; i < Tacks.size(); ++i)
            if (Tacks.at(i).Id == id)
                return i;
    }
    qint32 found = -1;
    if (GetLastAvail) {
        qint32 last = qint32(Tacks.size()) - 1;
        while (last >= 0 && !Tacks.at(last).Active)
            --last;
        // If the very last slot is active, found stays -1 and the array grows, even when there are
        // gaps further up; filling a gap would break the order asked for. With no active slot,
        // last ends at -1 and slot 0 is taken.
        if (last < qint32(Tacks.size()) - 1)
            found = last + 1;
    } else {
        for (qint32 i = 0; i < Tacks.size() && found < 0; ++i)
            if (!Tacks.at(i).Active)
                found = i;
    }
    if (found >= 0)
        return found;
    TzqTack zeroed;
    zeroed.Index = 0;
    zeroed.ListIndex = 0;
    zeroed.State = TzqTackState(0);
    return doubled(Tacks, zeroed);
}

// ---- Adding and loading ----

void TzqBlobStore::AddBlob(const TIdType &BlobId, const TIdType &TackId, qint32 SortId, const QString &Name,
                           const QString &Extension, const QString &MimeType, qint32 Size, TDateTime Date,
                           TzqQueueState State, bool Upload)
{
    // The work may run a second time after a renewal. That makes no second record, because
    // AddBlobOnce finds the slot by its id.
    m_session.WithSession(
        [&] { AddBlobOnce(BlobId, TackId, SortId, Name, Extension, MimeType, Size, Date, State, Upload); });
}

void TzqBlobStore::AddBlobOnce(const TIdType &BlobId, const TIdType &TackId, qint32 SortId,
                               const QString &Name, const QString &Extension, const QString &MimeType,
                               qint32 Size, TDateTime Date, TzqQueueState State, bool Upload)
{
    m_status.TraceLog().Add(Variant(QStringLiteral("adding blob with id ") + BlobId.toString() +
                                    QStringLiteral(" (tackid ") + TackId.toString() +
                                    QStringLiteral(") and name ") + Name),
                            zqLog_Trace);
    // Both checks come before anything is sent or stored. A blank id would have no slot of its
    // own, and the extension becomes part of a file name in the cache.
    if (blankId(BlobId))
        throw Exception(QStringLiteral("blob without id (") + Name + u')');
    const QString extension = AnsiLowerCase(Extension);
    if (!isSafeExtension(extension))
        throw Exception(QStringLiteral("invalid extension \"") + Extension + QStringLiteral("\" of blob ") +
                        BlobId.toString());
    const QString cacheFile = m_paths.GetBlobCachePath(BlobId) + BlobId.toString().trimmed() + extension;
    const QFileInfo info(cacheFile);
    const bool cached = info.exists();
    // A size of 0 counts as unknown and is read from the cached file. The field has 32 bits, so a
    // larger file is recorded as 2147483647 instead of wrapping to a negative number.
    if (Size == 0 && cached)
        Size = qint32(std::min<qint64>(info.size(), std::numeric_limits<qint32>::max()));
    // The upload runs before the lock is taken: a slow transfer doesn't block readers, and an
    // upload that throws leaves the array as it was.
    if (Upload) {
        if (!cached)
            throw Exception(QStringLiteral("file not found for yonx upload (") + cacheFile + u')');
        m_status.TraceLog().Add(Variant(QStringLiteral("uploading blob")), zqLog_Trace);
        m_session.SessionClient().UploadBlob(cacheFile, Name, m_app.YonxQueue, TackId, BlobId, SortId, false,
                                             false);
    }
    WriteLock lock(BlobLock);
    // The reference is taken after GetFreeBlobSlot has done any growing and is used only under
    // this lock. Selected, PageCount and Changes aren't written here, so a blob that is added
    // again keeps them.
    TzqBlob &b = Blobs[GetFreeBlobSlot(BlobId.toByteArray())];
    b.CompilerStatus = TzqBlobCompilerStatus();
    b.Cached = cached;
    b.Id = BlobId;
    b.SortId = SortId;
    b.ListIndex = -1;
    b.Extension = extension;
    b.MimeType = MimeType;
    b.Size = Size;
    b.Date = Date;
    b.Name = Name;
    b.TackId = TackId;
    // Tacked is derived from TackId and must change with it: ListedBlobs and
    // GetBlobSelectionFromTack test both.
    b.Tacked = !blankId(TackId);
    b.State = State;
    b.ThumbData.clear();
    b.SCOZones.clear();
    b.RecoResults.clear();
    b.ThreadId = 0;
    b.WorkTicks = 0;
    b.BitDepth = 24;
    // Active is set last, when the record is complete; GetTackIntId's counterpart for blobs and
    // the lists pass over the slot without it.
    b.Active = true;
}

void TzqBlobStore::LoadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                                       const QByteArray &TackId)
{
    // One retry covers the whole load, which is why the loader calls AddBlobOnce and not AddBlob.
    // A repeated load starts again from the first entry and lands in the same slots by id.
    m_session.WithSession([&] { loadApplicationData(BlobScopes, LoadBlobs, LoadTacks, TackId); });
}

void TzqBlobStore::loadApplicationData(TzqBlobScopes BlobScopes, bool LoadBlobs, bool LoadTacks,
                                       const QByteArray &TackId)
{
    HourGlass hourGlass(m_status.Window());
    m_status.TraceLog().Add(Variant(QStringLiteral("loading application data")), zqLog_Trace);
    const QString queue = m_app.YonxQueue;
    auto processMessages = [this] {
        if (TzqWindowHost *window = m_status.Window())
            window->ProcessMessages();
    };
    auto addListed = [this](const ListedBlob &b, TzqQueueState state) {
        AddBlobOnce(b.Id, b.TackId, b.SortId, b.Name, b.Extension, b.MimeType, b.Size, b.Date, state, false);
    };

    // With zqBS_All one request brings every blob and each keeps the state the server gave.
    // Otherwise there is one request for each scope asked for, and the state used as its filter is
    // also the one stored.
    if (LoadBlobs && BlobScopes.contains(zqBS_All)) {
        m_status.TraceLog().Add(Variant(QStringLiteral("loading application data blobs")), zqLog_Trace);
        const QString status = m_status.GetFormattedTag(QStringLiteral("STATUS_APPDATASTACK"));
        progressText(status);
        const QList<ListedBlob> blobs = listedBlobs(m_session.SessionClient().GetBlobListXML(queue));
        for (qint32 i = 0; i < blobs.size(); ++i) {
            // Every hundredth entry updates the text and lets the window handle its messages: with
            // 250 blobs that is at 100 and 200. No store lock is held here, so handlers that run
            // meanwhile can take one.
            if (i > 0 && i % 100 == 0) {
                progressText(status + QStringLiteral(" (") + QString::number(i) + QStringLiteral(" / ") +
                             QString::number(blobs.size()) + u')');
                processMessages();
            }
            addListed(blobs.at(i), blobs.at(i).State);
        }
    } else if (LoadBlobs) {
        struct Pass
        {
            TzqBlobScope scope;
            const char *trace;
            const char *tag;
            TzqQueueState state;
            bool tacked;
        };
        // The stack and the tacks are both idle and differ only in the tacked flag; the reserve is
        // what is on hold. A new scope needs a row here.
        const Pass passes[] = {
            {zqBS_Stack, "loading application data stack blobs", "STATUS_APPDATASTACK", zqQS_Idle, false},
            {zqBS_Tacks, "loading application data tacks blobs", "STATUS_APPDATATACKS", zqQS_Idle, true},
            {zqBS_Reserve, "loading application data reserve blobs", "STATUS_APPDATARESERVE", zqQS_OnHold,
             false},
        };
        for (const Pass &pass : passes) {
            if (!BlobScopes.contains(pass.scope))
                continue;
            m_status.TraceLog().Add(Variant(QString::fromLatin1(pass.trace)), zqLog_Trace);
            progressText(m_status.GetFormattedTag(QString::fromLatin1(pass.tag)));
            const QList<ListedBlob> blobs =
                listedBlobs(m_session.SessionClient().GetBlobListXML(queue, pass.state, pass.tacked, TackId));
            for (qint32 i = 0; i < blobs.size(); ++i) {
                if (i % 100 == 0)
                    processMessages();
                addListed(blobs.at(i), pass.state);
            }
        }
    }

    if (LoadTacks) {
        m_status.TraceLog().Add(Variant(QStringLiteral("loading application data tacks")), zqLog_Trace);
        const QString status = m_status.GetFormattedTag(QStringLiteral("STATUS_APPDATATACKS"));
        progressText(status);
        xml::XmlDocument doc;
        doc.loadFromXml(m_session.SessionClient().GetTackListXML(queue));
        const QList<xml::XmlNode> documents = doc.documentElement().childNodes();
        qint32 i = 0;
        for (const xml::XmlNode &n : documents) {
            if (!n.isElement(u"Document"))
                continue;
            // Here i counts only the tacks taken over, while the total shown counts all child
            // nodes, so the text may end below its total.
            if (i > 0 && i % 100 == 0) {
                progressText(status + QStringLiteral(" (") + QString::number(i) + QStringLiteral(" / ") +
                             QString::number(documents.size()) + u')');
                processMessages();
            }
            const TIdType id = idOf(n.attribute(u"Id"));
            if (blankId(id)) {
                qCWarning(lcClient) << "document list entry without an id left out";
                continue;
            }
            // The lock is taken anew for each tack and released at the end of the pass, so it is
            // never held while processMessages runs.
            WriteLock lock(TackLock);
            TzqTack &t = Tacks[GetFreeTackSlot(id.toByteArray(), false)];
            t.Id = id;
            // Index is the tack's place in the server's list counted from 1, not its slot: the
            // first tack has 1 even if it lands in slot 7.
            t.Index = i + 1;
            t.ListIndex = -1;
            t.Selected = false;
            t.State = TzqTackState::zqTS_Closed;
            t.CreationDate = TzqDateTime::TimeStampStrToDateTime(n.attribute(u"Date"));
            t.BlobCount = qint32(TzqConversion::StrToInt(n.attribute(u"Blobs"), 0));
            t.Subject = n.findChild(u"Subject").text();
            t.Messages = crLfLines(n.findChild(u"Messages").text());
            t.Active = true;
            ++i;
        }
    }
}

// ---- Local files and recognition results ----

void TzqBlobStore::DeleteTempBlob(qint32 i, bool UserAction)
{
    TIdType id;
    QString extension;
    {
        // Id and extension are copied so that the lock is gone before the slower file work starts.
        // The record itself isn't changed; freeing the slot is left to the caller.
        ReadLock lock(BlobLock);
        if (i < 0 || i >= Blobs.size())
            return;
        id = Blobs.at(i).Id;
        extension = Blobs.at(i).Extension;
    }
    // Both parts go into the paths that are deleted below, so nothing is removed unless both pass.
    if (!TzqPaths::IsValidId(id.toString().trimmed()) || !isSafeExtension(extension)) {
        qCWarning(lcClient) << "blob slot" << i << "names no local files";
        return;
    }
    const QString base = m_paths.GetBlobCachePath(id) + id.toString().trimmed();
    const QString page = base + extension;
    if (QFile::exists(page)) {
        const bool done = UserAction && m_app.Options.MoveToRecycleBin ? TzqFiles::MoveFileToRecycleBin(page)
                                                                       : QFile::remove(page);
        if (!done)
            qCInfo(lcClient) << "blob file" << page << "stays: it cannot be removed";
    }
    // These companion files are removed outright; only the page itself can go to the recycle bin.
    // A file that can't be removed is logged and doesn't stop the others.
    for (const char *suffix : {"_thumb.jpg", "_sco.xml", "_reco.xml", "_info.xml"}) {
        const QString file = base + QLatin1String(suffix);
        if (QFile::exists(file) && !QFile::remove(file))
            qCInfo(lcClient) << "blob file" << file << "stays: it cannot be removed";
    }
}

void TzqBlobStore::ResetRecognitionResults()
{
    WaitFormCloser closeAtEnd(m_status);
    const QString root = m_paths.GetBlobCachePath(TIdType());
    TStringList files;
    // The cache has one folder for each hexadecimal digit, 0 to F, so digit 10 searches "A". The
    // progress runs from 6.25 for the first folder to 100 for the last.
    for (qint32 digit = 0; digit < 16; ++digit) {
        m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_COMPILEFILELIST")),
                                 (digit + 1) / 16.0 * 100,
                                 m_status.GetFormattedTag(QStringLiteral("STATUS_RESETRECORESULTS")));
        TzqFiles::GetFileListByFileAgeInMinutes(root + QString::number(digit, 16).toUpper() +
                                                    QStringLiteral("/*_reco.xml"),
                                                0, files, faOlder, faAnyFile, 0);
    }
    for (qint32 n = 0; n < files.Count(); ++n) {
        // The text changes at every tenth file. The cast to double keeps the fraction: for n = 10
        // of 250 files the value is 4.4, where whole numbers would give 0.
        if (n % 10 == 0)
            m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_REMOVERESULTS")),
                                     (n + 1) / double(files.Count()) * 100,
                                     m_status.GetFormattedTag(QStringLiteral("STATUS_RESETRECORESULTS")));
        if (!QFile::remove(files.Strings(n)))
            qCInfo(lcClient) << "recognition file" << files.Strings(n) << "stays: it cannot be removed";
    }
    m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_FINISHING")), 100,
                             m_status.GetFormattedTag(QStringLiteral("STATUS_RESETRECORESULTS")));
    // The files go first and without the lock; only the short reset of the records in memory holds
    // it.
    WriteLock lock(BlobLock);
    for (TzqBlob &b : Blobs) {
        if (!b.Active)
            continue;
        b.RecoResults.clear();
        b.CompilerStatus.FormRecognition = false;
        b.CompilerStatus.Errors = 0;
    }
}

// ---- List items ----

qint32 TzqBlobStore::AddBlobItemToListView(TzqDovraList *ListView, const TIdType &Id, qint32 AfterItem)
{
    // The id reaches the row as its own value in both cases, so lookups don't depend on the
    // caption.
    const QString caption = m_devMode ? QStringLiteral("BlobId: ") + Id.toString() : QString();
    return InsertListItem(ListView, AfterItem, caption, Id.toString(), kBlobKind);
}

void TzqBlobStore::InsertBlobItemToListView(TzqDovraList *ListView, const TIdType &Id, qint32 Index)
{
    (void)AddBlobItemToListView(ListView, Id, Index); // the row is Index
}

void TzqBlobStore::AddTackItemToListView(TzqDovraList *ListView, const TIdType &Id)
{
    (void)InsertListItem(ListView, -1, QString(), Id.toString(), kTackKind); // appended
}

QList<TIdType> TzqBlobStore::ListedBlobs(TzqQueueState State, const TIdType &TackId)
{
    ReadLock lock(BlobLock);
    const bool ofTack = !blankId(TackId);
    // The pointers lead into Blobs and are good only while the read lock is held, so the ids are
    // copied out before returning. Sorting pointers avoids moving whole records.
    QList<const TzqBlob *> listed;
    for (const TzqBlob &b : std::as_const(Blobs))
        if (b.Active && b.State == State && (ofTack ? b.Tacked && b.TackId == TackId : !b.Tacked))
            listed << &b;
    std::stable_sort(listed.begin(), listed.end(),
                     [](const TzqBlob *a, const TzqBlob *b) { return a->SortId < b->SortId; });
    QList<TIdType> ids;
    ids.reserve(listed.size());
    for (const TzqBlob *b : std::as_const(listed))
        ids << b->Id;
    return ids;
}

void TzqBlobStore::LoadBlobListView(TzqDovraList *ListView, TzqQueueState State, bool Clear, bool Insert,
                                    qint32 InsertIndex, const QByteArray &TackId)
{
    if (!ListView)
        return;
    ReadLock lock(BlobLock);
    HourGlass hourGlass(m_status.Window());
    if (Clear)
        ClearListItems(ListView);
    // The row moves on by one with each insertion, which keeps the pages in order: three pages
    // inserted at 3 go to rows 3, 4 and 5. With -1 each page is appended and the row stays -1.
    qint32 row = Insert && InsertIndex >= 0 ? InsertIndex : -1;
    for (const TIdType &id : ListedBlobs(State, TIdType(TackId))) {
        const qint32 at = AddBlobItemToListView(ListView, id, row);
        if (row >= 0)
            row = at + 1;
    }
}

void TzqBlobStore::LoadTackListView(TzqDovraList *ListView)
{
    if (!ListView)
        return;
    // A write lock, since opened tacks get a new State. ListedBlobs takes BlobLock inside it,
    // which is the order the thread rule asks for.
    WriteLock lock(TackLock);
    HourGlass hourGlass(m_status.Window());
    ClearListItems(ListView);
    for (TzqTack &t : Tacks) {
        if (!t.Active)
            continue;
        AddTackItemToListView(ListView, t.Id);
        if (!m_app.Options.OpenBindingsAuto)
            continue;
        t.State = TzqTackState::zqTS_Opened;
        for (const TIdType &page : ListedBlobs(zqQS_Idle, t.Id))
            (void)AddBlobItemToListView(ListView, page); // appended below its tack
    }
    // The rows of tacks that stayed may picture other states now: the views lay them out again.
    ListView->AllRowsChanged();
}

void TzqBlobStore::SelectBlobInListView(TzqDovraList *ListView, const TIdType &BlobId, bool MakeVisible)
{
    const QString id = BlobId.toString();
    for (qint32 row = 0; row < ListItemCount(ListView); ++row) {
        if (ListItemId(ListView, row) != id)
            continue;
        SelectListItem(ListView, row, MakeVisible);
        if (MakeVisible)
            ListView->RequestShow(row); // as a click on it
        return;
    }
}

void TzqBlobStore::UnSelectAllListViewItems(TzqDovraList *ListView)
{
    if (ListView)
        ListView->Selection()->clearSelection();
}

qint32 TzqBlobStore::GetBlobListIndexFromListView(const TIdType &BlobId, TzqDovraList *ListView)
{
    // The kind is part of the search, so a tack row with the same id isn't taken for the page.
    return FindListItem(ListView, BlobId.toString(), kBlobKind);
}

// ---- Lookups ----

qint32 TzqBlobStore::GetBlobIntId(const TIdType &BlobId)
{
    // A blank id is turned away at once. The index returned is no longer guarded unless the caller
    // already holds BlobLock.
    if (blankId(BlobId))
        return -1;
    ReadLock lock(BlobLock);
    for (qint32 i = 0; i < Blobs.size(); ++i)
        if (Blobs.at(i).Active && Blobs.at(i).Id == BlobId)
            return i;
    return -1;
}

qint32 TzqBlobStore::GetTackIntId(const TIdType &TackId) const
{
    if (blankId(TackId))
        return -1;
    for (qint32 i = 0; i < Tacks.size(); ++i)
        if (Tacks.at(i).Active && Tacks.at(i).Id == TackId)
            return i;
    return -1;
}

qint32 TzqBlobStore::GetSelectedTackIntId() const
{
    // Gives -1 when the shown tack has no active record, for instance when none is loaded under
    // that id.
    const TIdType shown = m_app.View.TackId;
    for (qint32 i = 0; i < Tacks.size(); ++i)
        if (Tacks.at(i).Active && Tacks.at(i).Id == shown)
            return i;
    return -1;
}

bool TzqBlobStore::GetBlobInfoStructure(const TIdType &BlobId, TzqBlob &Blob)
{
    // Held across the lookup and the copy, so no sort or reset can put another record at index i
    // in between. Blob is left untouched when false is returned.
    ReadLock lock(BlobLock);
    const qint32 i = GetBlobIntId(BlobId);
    if (i < 0)
        return false;
    Blob = Blobs.at(i);
    return true;
}

bool TzqBlobStore::GetTackInfoStructure(const TIdType &TackId, TzqTack &Tack)
{
    ReadLock lock(TackLock);
    const qint32 i = GetTackIntId(TackId);
    if (i < 0)
        return false;
    Tack = Tacks.at(i);
    return true;
}

// ---- Selection ----

void TzqBlobStore::SelectBlob(const TIdType &BlobId)
{
    const qint32 i = GetBlobIntId(BlobId);
    if (i < 0)
        return;
    WriteLock lock(BlobLock);
    Blobs[i].Selected = true;
}

void TzqBlobStore::UnSelectAllBlobs()
{
    WriteLock lock(BlobLock);
    for (TzqBlob &b : Blobs)
        b.Selected = false;
}

void TzqBlobStore::GetBlobSelectionFromListView(TzqDovraList *ListView)
{
    // The old selection is dropped first, so the result is exactly the selected page rows;
    // selected tack rows add nothing.
    UnSelectAllBlobs();
    for (qint32 row = 0; row < ListItemCount(ListView); ++row)
        if (ListItemKind(ListView, row) == kBlobKind && ListItemSelected(ListView, row))
            SelectBlob(idOf(ListItemId(ListView, row)));
}

void TzqBlobStore::GetBlobSelectionFromTack(const TIdType &TackId)
{
    UnSelectAllBlobs();
    WriteLock lock(BlobLock);
    for (TzqBlob &b : Blobs)
        if (b.Tacked && b.TackId == TackId)
            b.Selected = true;
}

qint32 TzqBlobStore::GetBlobSelectionCount()
{
    ReadLock lock(BlobLock);
    return qint32(
        std::count_if(Blobs.cbegin(), Blobs.cend(), [](const TzqBlob &b) { return b.Active && b.Selected; }));
}

// ---- Sort ids ----

qint32 TzqBlobStore::GetMaxBlobSortId()
{
    ReadLock lock(BlobLock);
    // Starting at 0 makes 0 the answer when there is no active blob. Pages of the stack, the
    // reserve and the tacks all count.
    qint32 highest = 0;
    for (const TzqBlob &b : std::as_const(Blobs))
        if (b.Active)
            highest = std::max(highest, b.SortId);
    return highest;
}

qint32 TzqBlobStore::GetMaxTackBlobSortId(const TIdType &TackId)
{
    ReadLock lock(BlobLock);
    qint32 highest = 0;
    for (const TzqBlob &b : std::as_const(Blobs))
        if (b.Active && b.TackId == TackId)
            highest = std::max(highest, b.SortId);
    return highest;
}

void TzqBlobStore::UpdateBlobSortIdsFromListView(TzqDovraList *ListView, const TIdType &TackId,
                                                 bool SelectBlobs)
{
    // Walks the rows and changes only ids that don't rise. Starting at -1 lets a first id of 0
    // stand. Ids 1, 5, 3, 7 become 1, 5, 6, 7 with one change, while 4, 2, 5 become 4, 5, 6,
    // because the new 5 pushes the next one up.
    qint32 last = -1;
    const bool ofTack = !blankId(TackId);
    for (qint32 row = 0; row < ListItemCount(ListView); ++row) {
        const qint32 i = GetBlobIntId(idOf(ListItemId(ListView, row)));
        if (i < 0)
            continue;
        WriteLock lock(BlobLock);
        TzqBlob &b = Blobs[i];
        if (ofTack && b.TackId != TackId)
            continue;
        if (b.SortId > last) {
            last = b.SortId;
            continue;
        }
        b.SortId = ++last;
        // Marks the record as changed and when; ids that already rose stay unmarked.
        b.Changes.SortId = true;
        b.Changes.Ticks = GetTickCount();
        if (SelectBlobs)
            b.Selected = true;
    }
}

void TzqBlobStore::SyncBlobsAndListViewSortOrder(TzqDovraList *ListView)
{
    // First each listed blob gets its row as ListIndex, then the active records are put in that
    // order. A blob that isn't in this list keeps its former ListIndex; one just added has -1 and
    // sorts ahead of the rows.
    for (qint32 row = 0; row < ListItemCount(ListView); ++row) {
        if (ListItemKind(ListView, row) != kBlobKind)
            continue;
        const qint32 i = GetBlobIntId(idOf(ListItemId(ListView, row)));
        if (i < 0)
            continue;
        WriteLock lock(BlobLock);
        Blobs[i].ListIndex = row;
    }
    WriteLock lock(BlobLock);
    for (qint32 p = 0; p < Blobs.size(); ++p) {
        if (!Blobs.at(p).Active)
            continue;
        // A selection sort over the active slots; inactive ones stay where they are. ListIndex
        // values 2, 0, 1 become 0, 2, 1 after the first swap and 0, 1, 2 after the second. Records
        // change slots here, so indices looked up earlier no longer fit.
        qint32 best = -1;
        for (qint32 q = p + 1; q < Blobs.size(); ++q) {
            if (!Blobs.at(q).Active)
                continue;
            const qint32 bound = best < 0 ? Blobs.at(p).ListIndex : Blobs.at(best).ListIndex;
            if (Blobs.at(q).ListIndex < bound)
                best = q;
        }
        if (best >= 0)
            Blobs.swapItemsAt(p, best);
    }
}

void TzqBlobStore::SortTackBlobsListBySortOrder(const TIdType &TackId)
{
    WriteLock lock(BlobLock);
    // Remembers which slots the tack's pages occupy and sorts copies of the records. Written back
    // into the same slots, they leave all other pages in place: sort ids 30, 10, 20 in slots 2, 5,
    // 9 become 10, 20, 30 there. Pages with equal sort ids keep their order.
    QList<qint32> positions;
    TzqBlobs records;
    for (qint32 i = 0; i < Blobs.size(); ++i)
        if (Blobs.at(i).Active && Blobs.at(i).TackId == TackId) {
            positions << i;
            records << Blobs.at(i);
        }
    std::stable_sort(records.begin(), records.end(),
                     [](const TzqBlob &a, const TzqBlob &b) { return a.SortId < b.SortId; });
    for (qint32 k = 0; k < positions.size(); ++k)
        Blobs[positions.at(k)] = records.at(k);
}

} // namespace zq::dovra
