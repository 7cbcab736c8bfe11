// Files imported as pages and as documents, the release (export) of tacks, the deletion and change
// of selected pages, and the user exits of index fields.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraList.h"

#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTime>
#include <QtGui/QImageReader>

#include <optional>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

namespace {

void traceImport(TzqDevLog &Log, const QString &Line)
{
    Log.Add(Variant(Line), zqLog_Trace);
}

// One slot for each hour of the day. The clamp keeps the index inside 0 to 23 even for an invalid
// time, whose hour is -1.
TzqStatistic &thisHour(TzqStatistics &Statistics)
{
    return Statistics[std::clamp(QTime::currentTime().hour(), 0, 23)];
}

// The batch operation's flag while it lives.
class BatchScope
{
public:
    // The destructor takes the flag back and closes the wait form on every way out, exceptions
    // included. Scopes must not be nested: the end of an inner one would clear the flag while the
    // outer operation is still running.
    explicit BatchScope(TzqDovraTools &Core) : m_core(Core) { m_core.BatchOperationActive = true; }
    ~BatchScope()
    {
        m_core.BatchOperationActive = false;
        m_core.CloseWaitForm();
    }
    BatchScope(const BatchScope &) = delete;
    BatchScope &operator=(const BatchScope &) = delete;

private:
    TzqDovraTools &m_core;
};

double percent(qint32 Done, qint32 Count)
{
    // With a count of 0 the work counts as done, which also avoids the division. The cast keeps
    // the fraction: 3 of 8 gives 37.5, not 0.
    return Count > 0 ? Done / double(Count) * 100 : 100;
}

// Why the viewer could not show a page file; empty when it can. Every page of a TIFF is decoded, as
// only the imaging kit reads them; other pictures by the readers the viewer tries.
QString unreadablePage(const QString &Path)
{
    // The loop stops at the first page that fails and its status becomes the message, so a TIFF
    // with five pages of which the third is damaged is refused as a whole.
    if (TzqImaging::IsTIFF(Path)) {
        imagingkit::TiffReader reader;
        int status = reader.open(Path);
        for (int page = 0; status == imagingkit::Status::Ok && page < reader.pageCount(); ++page) {
            imagingkit::Image image;
            status = reader.readPage(page, image);
        }
        return status == imagingkit::Status::Ok ? QString() : TzqImaging::GetGdPictureErrorMessage(status);
    }
    if (TzqImaging::IsPDF(Path) || !IsViewableFile(Path))
        return {}; // shown as a document, not decoded as a picture
    QImageReader reader(Path);
    if (!reader.read().isNull())
        return {};
    // The imaging kit is the second try for pictures Qt cannot decode. When both fail, the message
    // is the one of the Qt reader.
    imagingkit::Image image;
    const int status = image.loadFromFile(Path);
    return status == imagingkit::Status::Ok ? QString() : reader.errorString();
}

} // namespace

// ---- Pages from files ----

void TzqDovraTools::ImportBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource)
{
    if (!ActiveApplication.Active || BlobList.isEmpty())
        return;
    // The progress is kept in d and not in importBlobs because WithSession may run that method a
    // second time, which must find the pages, the position and the names collected so far. The
    // guard below clears it once the whole import has ended, also by an exception.
    d->import = Private::ImportProgress();
    struct Reset
    {
        Private &p;
        ~Reset() { p.import = Private::ImportProgress(); }
    } reset{*d};
    // Logged on again: on from the page that failed; the pages before it are on the server.
    WithSession([&] { importBlobs(ListView, BlobList, DeleteSource); });
}

void TzqDovraTools::importBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource)
{
    HourGlass hourGlass(WindowHost);
    // Belongs to a single run: when an exception leaves for WithSession, the flag is already off
    // and the wait form closed, and the next run sets the flag again.
    BatchScope batch(*this);
    Private::ImportProgress &run = d->import;
    const QString temp = GetTempPath();
    // Splitting and converting happen once per import. A run after a new log-on finds the list
    // complete and continues with the pages.
    if (!run.prepared) {
        // Taken once, before any page is added. With 7 as the highest sort id the base is 8, and
        // the third page gets 10. If it were computed again in a second run, the pages already
        // added would raise it, and the rest would be numbered too high.
        run.base = GetMaxBlobSortId() + 1;
        const TzqOptions &options = ActiveApplication.Options;
        for (qint32 i = 0; i < BlobList.size(); ++i) {
            const QString &path = BlobList.at(i);
            // With both options off no file has to be looked into; each one is a page as it is.
            if (!options.SplitMultiPageTiffs && !options.ConvertPDFsToImages) {
                run.pages << path;
                continue;
            }
            const QString name = QFileInfo(path).fileName();
            SetWaitFormText(name, percent(i + 1, qint32(BlobList.size())),
                            GetFormattedTag(QStringLiteral("STATUS_CHECKDOCS")));
            const QString extension = QFileInfo(path).suffix().toLower();
            TStringList produced;
            bool split = false;
            // Only a TIFF with several pages is split. One with a single page goes on unchanged
            // like any other file.
            if ((extension == u"tif" || extension == u"tiff") && options.SplitMultiPageTiffs &&
                TzqImaging::IsMultiPageTIFF(path)) {
                SetWaitFormText(name, -1, GetFormattedTag(QStringLiteral("STATUS_SPLITDOCS")));
                if (!TzqImaging::SplitTIFF(path, temp, &produced, 0, false, QString(), zqBM_Default))
                    throw Exception(QStringLiteral("splitting ") + path + QStringLiteral(" failed"));
                split = true;
            } else if (extension == u"pdf" && options.ConvertPDFsToImages) {
                SetWaitFormText(name, -1, GetFormattedTag(QStringLiteral("STATUS_SPLITDOCS")));
                const TzqYonxServerInfo &server = YonxClient->ServerInfo;
                // When the server settings allow it and the PDF consists of images, those are
                // taken out as they are. Otherwise each page is rendered with the resolution and
                // quality the server prescribes.
                const bool ok = server.PDFImageExtraction && TzqImaging::IsImagePDF(path, false)
                                    ? TzqImaging::ExtractPDFImages(path, temp, &produced)
                                    : TzqImaging::ConvertPDFtoImages(path, temp, server.PDFRenderDPI,
                                                                     server.PDFRenderJpegQuality, &produced);
                if (!ok)
                    throw Exception(QStringLiteral("converting ") + path + QStringLiteral(" failed"));
                split = true;
            }
            if (!split) {
                run.pages << path;
                continue;
            }
            // The produced pages take the place of their source in the list, so the order of the
            // files chosen by the user also becomes the order of the sort ids.
            for (qint32 k = 0; k < produced.Count(); ++k)
                run.pages << produced.Strings(k);
            run.sources << path;
        }
        run.prepared = true;
    }

    const qint32 n = qint32(run.pages.size());
    // The position moves on only when a page is finished or left out. An exception leaves it on
    // the current page, and that is where the next run starts.
    for (; run.next < n; ++run.next) {
        const qint32 i = run.next;
        const QString source = run.pages.at(i);
        SetWaitFormText(QFileInfo(source).fileName(), percent(i + 1, n),
                        GetFormattedTag(QStringLiteral("STATUS_IMPORTDOCUMENTS")));
        const QString extension =
            QFileInfo(source).suffix().isEmpty() ? QString() : u'.' + QFileInfo(source).suffix().toLower();
        // A page nobody can look at is no page: the file stays where it is and is named afterwards.
        if (const QString why = unreadablePage(source); !why.isEmpty()) {
            qCWarning(lcClient) << "import leaves out" << source << "-" << why;
            run.unreadable << QFileInfo(source).fileName() + QStringLiteral(": ") + why;
            if (source.startsWith(temp) && !TzqFiles::ForceDeleteFile(source))
                qCWarning(lcClient) << "page file" << source << "stays: it cannot be removed";
            // The page's number is not given to another one, since sort ids come from the index:
            // leaving out the second of three pages gives base and base + 2.
            continue;
        }
        // Tested before the extension becomes part of the cache file's name and of the record sent
        // to the server.
        if (!isSafeExtension(extension))
            throw Exception(QStringLiteral("invalid extension \"") + extension + QStringLiteral("\" of ") +
                            source);
        // A page that is tried a second time gets a new id and a new cache copy, as both are made
        // inside the loop.
        const TIdType id = TzqTools::CreateId();
        // The cache name is built from the trimmed id. GetRecognitionResults forms the name of its
        // result file in the same way, so both have to change together.
        const QString cacheFile = GetBlobCachePath(id) + id.toString().trimmed() + extension;
        QDir().mkpath(QFileInfo(cacheFile).absolutePath());
        if (!TzqFiles::CopyFile32(source, cacheFile, quint32(0)))
            throw Exception(QStringLiteral("Error copying ") + source + QStringLiteral(" to cache file ") +
                            cacheFile);
        // One time stamp serves the cache file and the page record, so the two agree. The size
        // passed below is capped at the largest 32-bit value, as a bigger file would otherwise
        // wrap to a wrong number.
        const TDateTime now = Now();
        // The cache's clean-up goes by the last write; a creation time cannot be set here.
        if (!TzqFiles::SetFileLastWriteDate(cacheFile, now))
            qCInfo(lcClient) << "cache file" << cacheFile << "keeps the write time of its source";
        // The page's own upload; an expired session ends the import here and it goes on from
        // this page after the new log-on.
        BlobStore.AddBlobOnce(
            id, TIdType(), run.base + i, TzqFiles::ExtractPureFileName(source), extension,
            TzqFiles::GetMIMEType(cacheFile, QStringLiteral("application/octet-stream")),
            qint32(std::min<qint64>(TzqFiles::GetSizeOfFile(cacheFile), std::numeric_limits<qint32>::max())),
            now, zqQS_Idle, true);
        (void)AddBlobItemToListView(ListView, id); // appended
        // Comes after the upload on purpose: if AddBlobOnce throws, the source is still there for
        // the next run to read.
        if (DeleteSource || source.startsWith(temp))
            if (!TzqFiles::ForceDeleteFile(source))
                qCWarning(lcClient) << "imported file" << source << "stays: it cannot be removed";
        ++thisHour(Statistics).BlobImports;
        if (WindowHost)
            WindowHost->ProcessMessages();
    }
    if (DeleteSource)
        for (const QString &source : std::as_const(run.sources))
            if (!TzqFiles::ForceDeleteFile(source))
                qCWarning(lcClient) << "imported file" << source << "stays: it cannot be removed";
    // One message for all pages left out, shown after the loop so that it does not stop the
    // import. The names are part of the kept progress, so those from a run before a new log-on are
    // included.
    if (!run.unreadable.isEmpty())
        (void)zqShowMessage(QStringLiteral("These files cannot be read and were not imported."),
                            run.unreadable.join(u'\n'), mtError, TzqMsgDlgButtons{mbOK});
}

// ---- Documents from files ----

void TzqDovraTools::ImportTacks(const QStringList &DocList, bool DeleteSource)
{
    if (!ActiveApplication.Active || DocList.isEmpty())
        return;
    // The position is a member for the same reason as the progress in ImportBlobs: a second run of
    // the lambda has to find it. It is set back here, before WithSession, and not in importTacks,
    // which would otherwise start from the first file again.
    d->nextDocument = 0;
    // Logged on again: on from the file that failed; the ones before it are on the server.
    WithSession([&] { importTacks(DocList, DeleteSource); });
}

void TzqDovraTools::importTacks(const QStringList &DocList, bool DeleteSource)
{
    HourGlass hourGlass(WindowHost);
    BatchScope batch(*this);
    const qint32 n = qint32(DocList.size());
    for (; d->nextDocument < n; ++d->nextDocument) {
        const QString &file = DocList.at(d->nextDocument);
        traceImport(*DevLog, QStringLiteral("uploading document ") + file);
        SetWaitFormText(QFileInfo(file).fileName(), percent(d->nextDocument + 1, n),
                        GetFormattedTag(QStringLiteral("STATUS_IMPORTDOCUMENTS")));
        // Every file becomes a document with an id of its own. If the upload throws, neither the
        // counter nor the statistics move and the file is not deleted.
        YonxClient->UploadTack(file, ActiveApplication.YonxQueue, TzqTools::CreateId().toString(),
                               ActiveApplication.StackId, false);
        ++thisHour(Statistics).DocImports;
        if (DeleteSource && !TzqFiles::ForceDeleteFile(file))
            qCWarning(lcClient) << "imported document" << file << "stays: it cannot be removed";
    }
}

// ---- Deleting and changing selected pages ----

void TzqDovraTools::DeleteSelectedBlobs()
{
    if (!ActiveApplication.Active)
        return;
    WithSession([this] { deleteSelectedBlobs(); }); // a second run takes the pages still selected
}

void TzqDovraTools::deleteSelectedBlobs()
{
    HourGlass hourGlass(WindowHost);
    BatchScope batch(*this);
    // Used only for the progress display, which appears for more than three pages. The pages to
    // delete are gathered separately below.
    const qint32 s = GetBlobSelectionCount();
    // A copy of what the server needs, together with the slot it came from. It lets the requests
    // run without holding BlobLock; in return the slot has to be checked again before it is
    // cleared.
    struct Entry
    {
        qint32 slot;
        TzqYonxBlob blob;
    };
    QList<Entry> entries;
    {
        ReadLock lock(BlobLock);
        for (qint32 i = 0; i < Blobs.size(); ++i) {
            const TzqBlob &b = Blobs.at(i);
            if (b.Active && b.Selected)
                entries.append(Entry{i, TzqYonxBlob{b.Id, b.TackId, b.SortId, b.State}});
        }
    }
    // The server first, in batches of at most 100; a page goes locally only once the server took
    // its batch, so a failed request leaves the pages where they are on both sides.
    for (qint32 first = 0; first < entries.size(); first += 100) {
        // The end is exclusive. With 250 pages the batches are 0 to 99, 100 to 199 and 200 to 249.
        const qint32 last = std::min<qint32>(first + 100, qint32(entries.size()));
        TzqYonxBlobs request;
        for (qint32 k = first; k < last; ++k) {
            QString name;
            {
                ReadLock lock(BlobLock);
                // value() gives an empty record when the slot no longer exists, where at() would
                // be out of range. The name is only for display.
                name = Blobs.value(entries.at(k).slot).Name;
            }
            if (s > 3)
                SetWaitFormText(name, percent(k + 1, s),
                                GetFormattedTag(QStringLiteral("STATUS_DELETEDOCS")));
            traceImport(*DevLog, QStringLiteral("deleting blob with id ") + entries.at(k).blob.Id.toString());
            request.append(entries.at(k).blob);
        }
        YonxClient->DeleteBlob(request);
        for (qint32 k = first; k < last; ++k) {
            const Entry &e = entries.at(k);
            {
                ReadLock lock(BlobLock);
                // While the request ran, the slot may have been emptied or given to another page.
                // Only if it still holds the same id is it cleared; otherwise that other page
                // would be lost.
                if (e.slot >= Blobs.size() || !Blobs.at(e.slot).Active || Blobs.at(e.slot).Id != e.blob.Id)
                    continue;
            }
            DeleteTempBlob(e.slot, true);
            InitBlob(e.slot);
        }
    }
}

// Deletes the page shown in the view, whatever is selected in the list. The id is read inside the
// lambda, so a repeated run takes the page shown at that time. A page without a slot ends the call
// before the server is asked.
void TzqDovraTools::DeleteSelectedBlob()
{
    if (!ActiveApplication.Active)
        return;
    WithSession([this] {
        HourGlass hourGlass(WindowHost);
        BatchScope batch(*this);
        const TIdType shown = ActiveApplication.View.BlobId;
        const qint32 i = GetBlobIntId(shown);
        if (i < 0)
            return;
        traceImport(*DevLog, QStringLiteral("deleting blob with id ") + shown.toString());
        YonxClient->DeleteBlob(shown);
        DeleteTempBlob(i, true);
        InitBlob(i);
    });
}

void TzqDovraTools::ChangeSelectedBlobs(TzqQueueState State, const QByteArray &TackId)
{
    if (!ActiveApplication.Active)
        return;
    // Logged on again, the records carry the new values already.
    WithSession([&](bool Again) { changeSelectedBlobs(State, Again ? QByteArray() : TackId); });
}

// The records change first and the server is told afterwards, the reverse of the deletion. A
// repeated run can therefore do without the tack id: it sends what the records already hold.
void TzqDovraTools::changeSelectedBlobs(TzqQueueState State, const QByteArray &TackId)
{
    HourGlass hourGlass(WindowHost);
    BatchScope batch(*this);
    const qint32 s = GetBlobSelectionCount();
    const TIdType tack(TackId);
    TzqYonxBlobs list;
    {
        // A write lock because the loop changes the records. It ends with the block, so the
        // request below runs without it.
        WriteLock lock(BlobLock);
        qint32 k = 0;
        for (TzqBlob &b : Blobs) {
            if (!b.Active || !b.Selected)
                continue;
            ++k;
            if (s > 3)
                SetWaitFormText(b.Name, percent(k, s), GetFormattedTag(QStringLiteral("STATUS_UPDATEDOCS")));
            // zqQS_Unknown and a blank tack id both mean no change, which lets a caller set one of
            // the two alone. The entry added to the list still carries all current values of the
            // page.
            if (State != zqQS_Unknown)
                b.State = State;
            if (!blankId(tack))
                b.TackId = tack;
            list.append(TzqYonxBlob{b.Id, b.TackId, b.SortId, b.State});
        }
    }
    if (s > 3)
        SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_DOCPROPERTIES")), -1,
                        GetFormattedTag(QStringLiteral("STATUS_SYNCHRONIZING")));
    YonxClient->ChangeBlobProperties(list);
    // The list sent above included the sort ids, so the server has them now and they are no longer
    // pending. If the request throws, this is not reached and the marks stay.
    WriteLock lock(BlobLock);
    for (TzqBlob &b : Blobs)
        if (b.Active && b.Selected)
            b.Changes.SortId = false;
}

// ---- Release ----

void TzqDovraTools::releaseTackRecords(const QStringList &TackIds)
{
    // Both export methods call this while they hold TackLock for writing, so the lock has to allow
    // the same thread to take it again. TackLock is taken before BlobLock here; code that needs
    // both should keep that order, or two threads can block each other.
    WriteLock tackLock(TackLock);
    for (const QString &text : TackIds) {
        const TIdType id(text);
        // The slots are noted before any is cleared, because the search goes by the TackId that
        // the records still hold.
        QList<qint32> pages;
        {
            ReadLock lock(BlobLock);
            for (qint32 j = 0; j < Blobs.size(); ++j)
                if (Blobs.at(j).Active && Blobs.at(j).TackId == id)
                    pages << j;
        }
        {
            WriteLock blobLock(BlobLock);
            for (const qint32 j : std::as_const(pages)) {
                DeleteTempBlob(j, false);
                InitBlob(j);
            }
        }
        InitTack(GetTackIntId(id));
    }
}

qint32 TzqDovraTools::ExportTacks()
{
    return WithSession([this] { return exportTacks(); });
}

// Returns how many tacks were handed to the server, not how many there are: of five tacks with two
// refused by CheckTack, it returns 3. Without any tack it returns 0 before the export scripts run.
qint32 TzqDovraTools::exportTacks()
{
    traceImport(*DevLog, QStringLiteral("exporting tacks"));
    const qint32 n = GetTackCount();
    if (n == 0) {
        traceImport(*DevLog, QStringLiteral("no tacks to export"));
        return 0;
    }
    HourGlass hourGlass(WindowHost);
    // Called on success and on failure alike, so that the closing script, the saved state and the
    // wait form are taken care of before an exception goes on to the caller.
    auto after = [this] {
        ExecuteFieldScripts(QStringLiteral("EventAfterExport"));
        SaveCurrentYonxQueueState();
        CloseWaitForm();
    };
    QStringList list;
    try {
        ExecuteFieldScripts(QStringLiteral("EventOnExport"));
        SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_SAVEDOCCHANGES")));
        // Pending page changes are written before the tacks are checked and exported.
        SaveBlobChanges();
        // Declared inside the try block, so the lock is already released when after() runs its
        // scripts, in the catch block as well.
        WriteLock lock(TackLock);
        qint32 c = 0;
        // Goes through a copy of the list, so changes made to Tacks during CheckTack do not
        // disturb the loop.
        for (const TzqTack &t : QList<TzqTack>(Tacks)) {
            if (!t.Active)
                continue;
            // The display is renewed for every tenth tack only: at the 10th, the 20th and so on.
            if (++c % 10 == 0)
                SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_COMPILELIST")), percent(c, n),
                                GetFormattedTag(QStringLiteral("STATUS_EXPORTDOCS")));
            traceImport(*DevLog, QStringLiteral("tack id is ") + t.Id.toString());
            if (CheckTack(t.Id, true, true, true))
                list << t.Id.toString();
        }
        if (!list.isEmpty()) {
            SetWaitFormText(GetFormattedTag(QStringLiteral("STATUS_PROCESSLIST")), 100);
            traceImport(*DevLog, QStringLiteral("uploading tack list"));
            // The local records are released only once this call has returned. If it throws, all
            // tacks and pages stay as they were.
            YonxClient->ExportTacks(list);
            releaseTackRecords(list);
        }
    } catch (...) {
        after();
        throw;
    }
    after();
    return qint32(list.size());
}

bool TzqDovraTools::ExportOneTack(const TIdType &TackId, bool ShowStatus)
{
    return WithSession([&](bool Again) { return exportOneTack(TackId, ShowStatus || Again); });
}

bool TzqDovraTools::exportOneTack(const TIdType &TackId, bool ShowStatus)
{
    traceImport(*DevLog, QStringLiteral("exporting tack with id ") + TackId.toString());
    bool released = false;
    // Created before the first script, so it also covers an exit by exception.
    WaitFormCloser closeAtEnd(*this, ShowStatus);
    ExecuteFieldScripts(QStringLiteral("EventOnExport"));
    {
        // Held for this block only; the closing script and the saving of the state run without the
        // lock, as in exportTacks.
        WriteLock lock(TackLock);
        const qint32 i = GetTackIntId(TackId);
        traceImport(*DevLog, QStringLiteral("internal tack id is ") + QString::number(i));
        if (i >= 0) {
            const TzqTack tack = Tacks.at(i);
            if (ShowStatus)
                SetWaitFormText(tack.Subject, 10, GetFormattedTag(QStringLiteral("STATUS_EXPORTDOCS")));
            TzqDovraList *list = ComponentPool.BindingsListView;
            // Only a tack that has a row in the list is exported. If the tack or its row is not
            // found, the method returns false, though the scripts before and after the export have
            // run.
            const qint32 row = GetTackListViewItem(TackId, list);
            traceImport(*DevLog, QStringLiteral("internal list item id ") + QString::number(row));
            if (row >= 0) {
                // Everything local follows the server call: closing the tack, removing its row and
                // releasing its records. A failed request leaves them untouched.
                YonxClient->ExportTacks({TackId.toString()});
                released = true;
                (void)CloseTack(TackId, list, true); // the row is known
                if (WindowHost)
                    WindowHost->ClosePage();
                RemoveListItem(list, row);
                releaseTackRecords({TackId.toString()});
            }
        }
    }
    ExecuteFieldScripts(QStringLiteral("EventAfterExport"));
    SaveCurrentYonxQueueState();
    return released;
}

// ---- User exits ----

bool TzqDovraTools::ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row)
{
    // For callers that do not need the calling field's new value; it is received here and
    // discarded.
    QString dropped;
    return ExecuteUserexit(FId, WorkSpace, Row, dropped);
}

// CallingFieldResult is written only when the exit has returned an entry for the calling field. On
// every false result it keeps what the caller put in, so the caller should give it a defined value
// first.
bool TzqDovraTools::ExecuteUserexit(qint32 FId, TzqWorkSpace WorkSpace, qint32 Row,
                                    QString &CallingFieldResult)
{
    TzqApplication &app = ActiveApplication;
    const bool header = WorkSpace == TzqWorkSpace::zqWS_Header;
    TzqSchemeField *field = nullptr;
    TzqEventScripter *scripter = nullptr;
    qint32 engineId = -1;
    if (header) {
        // The index is checked against both lists, because values and scheme are read with it
        // separately.
        if (FId < 0 || FId >= app.HeaderFields.size() || FId >= app.HeaderFieldScheme.size())
            return false;
        field = &app.HeaderFieldScheme[FId];
        scripter = app.HeaderFields.at(FId).Scripter.get();
        engineId = app.HeaderFields.at(FId).UsrXEngineId;
    } else {
        if (FId < 0 || FId >= app.TableFields.Fields.size() || FId >= app.TableFieldScheme.size() ||
            Row < 0 || Row >= app.TableFields.Rows.size())
            return false;
        field = &app.TableFieldScheme[FId];
        scripter = app.TableFields.Fields.at(FId).Scripter.get();
        engineId = app.TableFields.Fields.at(FId).UsrXEngineId;
    }
    if (field->UserExits.isEmpty())
        return false;
    const QString name = field->TechnicalName;
    // The script can forbid the exit by clearing this flag. It is set before each call, since a
    // refusal from an earlier field would otherwise still hold.
    AllowExecuteUserexit = true;
    QString error;
    if (!ExecuteEventScript(scripter, QByteArrayLiteral("EventOnUserexit"), {}, error, field->ScriptResources,
                            name, true, true) ||
        !AllowExecuteUserexit)
        return false;

    traceImport(*DevLog, QStringLiteral("executing userexit on field ") + name);
    // Read after the script has run, so that values it changed in the mask reach the exit too.
    IndexMask.GetValuesFromIndexMask(false, true, -1, false);
    traceImport(*DevLog, QStringLiteral("pushing meta data to userexit"));
    // The order matters, because results are matched by position. For a table field the cells of
    // the row come first, then the header fields: three columns and four header fields give seven
    // entries, with the columns at 0 to 2. For a header field only the header fields are sent. In
    // both cases FId is the position of the calling field.
    TzqUserexitResultSet work;
    if (!header) {
        const TzqTableIndexRows &row = app.TableFields.Rows.at(Row);
        // A missing cell is sent as empty text and not left out, or the positions after it would
        // no longer match the columns.
        for (qint32 c = 0; c < app.TableFieldScheme.size(); ++c)
            work.append(
                TzqUserexitResult{true, app.TableFieldScheme.at(c).TechnicalName,
                                  c < row.Columns.size() ? row.Columns.at(c).CompiledValue : QString()});
    }
    for (qint32 i = 0; i < app.HeaderFieldScheme.size() && i < app.HeaderFields.size(); ++i)
        work.append(TzqUserexitResult{true, app.HeaderFieldScheme.at(i).TechnicalName,
                                      app.HeaderFields.at(i).CompiledValue});

    TzqClientEngineManager *engines = app.EngineManager.get();
    // A missing engine manager counts as a failed run and is reported with a text of its own, as
    // there is no Message to read.
    const bool ran = engines && engines->ExecuteUserexit(engineId, name, work);
    if (!ran) {
        const QString why = engines ? engines->Message : QStringLiteral("no engine manager");
        traceImport(*DevLog, QStringLiteral("userexit processing exception (") + why + u')');
        (void)zqShowMessage(QStringLiteral("Userexit execution exception!"), why, mtError,
                            {mbOK}); // one button
        return false;
    }
    bool result = false;
    if (!work.isEmpty()) {
        if (header) {
            for (qint32 i = 0; i < work.size() && i < app.HeaderFields.size(); ++i)
                IndexMask.SetHeaderFieldValue(i, work.at(i).Value);
        } else {
            // Stops after the columns, so the header fields that follow them in the set are not
            // written back. Rows are counted from 0 here but from 1 in the mask: Row 0 is the
            // mask's row 1.
            for (qint32 i = 0; i < work.size() && i < app.TableFields.Fields.size(); ++i)
                if (app.TableFieldScheme.at(i).Active)
                    (void)IndexMask.SetTableFieldValue(app.TableFields.Fields.at(i).ColumnId, Row + 1,
                                                       work.at(i).Value); // a column of this row
        }
        if (FId < work.size())
            CallingFieldResult = work.at(FId).Value;
        // Only a set with entries counts as a result. An exit that ran but left the set empty
        // changes nothing and gives false, while EventAfterUserexit still runs.
        result = true;
    }
    traceImport(*DevLog, QStringLiteral("userexit processing done"));
    (void)ExecuteEventScript(scripter, QByteArrayLiteral("EventAfterUserexit"), {}, error,
                             field->ScriptResources, name, false,
                             false);                        // a failing script showed its message
    (void)IndexMask.CheckIndexMask(false, true, false, -1); // colours the fields; the exit's result stands
    return result;
}

} // namespace zq::dovra
