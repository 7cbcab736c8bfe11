// The batch operations on pages: files imported as pages and as documents, the deletion and change
// of selected pages.

#include "client/zqBatchOperations.h"
#include "client/Logging.h"
#include "client/zqBlobStore.h"
#include "client/zqCoreHelpers.h"
#include "client/zqDovraList.h"
#include "client/zqPaths.h"
#include "client/zqSessionHost.h"
#include "client/zqStatusHost.h"

#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqDevLog.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"
#include "yonx/zqYonxClientTools.h"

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

TzqStatistic &thisHour(TzqStatistics &Statistics)
{
    return Statistics[std::clamp(QTime::currentTime().hour(), 0, 23)];
}

// The batch operation's flag while it lives.
class BatchScope
{
public:
    BatchScope(bool &Active, TzqStatusHost &Status) : m_active(Active), m_outer(Active), m_status(Status)
    {
        m_active = true;
    }
    // A run inside another (a script's import during a scan) hands the flag back to the outer one.
    ~BatchScope()
    {
        m_active = m_outer;
        m_status.CloseWaitForm();
    }
    BatchScope(const BatchScope &) = delete;
    BatchScope &operator=(const BatchScope &) = delete;

private:
    bool &m_active;
    const bool m_outer;
    TzqStatusHost &m_status;
};

double percent(qint32 Done, qint32 Count)
{
    return Count > 0 ? Done / double(Count) * 100 : 100;
}

// Why the viewer could not show a page file; empty when it can. Every page of a TIFF is decoded, as
// only the imaging kit reads them; other pictures by the readers the viewer tries.
QString unreadablePage(const QString &Path)
{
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
    imagingkit::Image image;
    const int status = image.loadFromFile(Path);
    return status == imagingkit::Status::Ok ? QString() : reader.errorString();
}

} // namespace

// ---- Pages from files ----

void TzqBatchOperations::ImportBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource)
{
    if (!m_app.Active || BlobList.isEmpty())
        return;
    m_import = ImportProgress();
    struct Reset
    {
        ImportProgress &p;
        ~Reset()
        {
            // The pages made from the sources go with their folders, also after a failure.
            for (const QString &folder : std::as_const(p.folders))
                if (!QDir(folder).removeRecursively())
                    qCWarning(lcClient) << "import folder" << folder << "stays: it cannot be removed";
            p = ImportProgress();
        }
    } reset{m_import};
    // Logged on again: on from the page that failed; the pages before it are on the server.
    m_session.WithSession([&] { importBlobs(ListView, BlobList, DeleteSource); });
}

void TzqBatchOperations::importBlobs(TzqDovraList *ListView, const QStringList &BlobList, bool DeleteSource)
{
    HourGlass hourGlass(m_status.Window());
    BatchScope batch(m_batchActive, m_status);
    ImportProgress &run = m_import;
    const QString temp = m_paths.GetTempPath();
    if (!run.prepared) {
        run.base = m_store.GetMaxBlobSortId() + 1;
        const TzqOptions &options = m_app.Options;
        for (qint32 i = 0; i < BlobList.size(); ++i) {
            const QString &path = BlobList.at(i);
            if (!options.SplitMultiPageTiffs && !options.ConvertPDFsToImages) {
                run.pages << path;
                run.pageSource << -1;
                continue;
            }
            const QString name = QFileInfo(path).fileName();
            m_status.SetWaitFormText(name, percent(i + 1, qint32(BlobList.size())),
                                     m_status.GetFormattedTag(QStringLiteral("STATUS_CHECKDOCS")));
            const QString extension = QFileInfo(path).suffix().toLower();
            TStringList produced;
            bool split = false;
            // The pages of each source in a folder of their own: sources of one name do not meet.
            const QString folder = temp + QStringLiteral("import-") + TzqTools::CreateId().toString() + u'/';
            const auto ownFolder = [&run, &folder] {
                if (!QDir().mkpath(folder))
                    throw Exception(QStringLiteral("unable to create import folder (") + folder + u')');
                run.folders << folder;
                return folder;
            };
            if ((extension == u"tif" || extension == u"tiff") && options.SplitMultiPageTiffs &&
                TzqImaging::IsMultiPageTIFF(path)) {
                m_status.SetWaitFormText(name, -1,
                                         m_status.GetFormattedTag(QStringLiteral("STATUS_SPLITDOCS")));
                if (!TzqImaging::SplitTIFF(path, ownFolder(), &produced, 0, false, QString(), zqBM_Default))
                    throw Exception(QStringLiteral("splitting ") + path + QStringLiteral(" failed"));
                split = true;
            } else if (extension == u"pdf" && options.ConvertPDFsToImages) {
                m_status.SetWaitFormText(name, -1,
                                         m_status.GetFormattedTag(QStringLiteral("STATUS_SPLITDOCS")));
                const TzqYonxServerInfo &server = m_session.SessionClient().ServerInfo;
                const bool ok = server.PDFImageExtraction && TzqImaging::IsImagePDF(path, false)
                                    ? TzqImaging::ExtractPDFImages(path, ownFolder(), &produced)
                                    : TzqImaging::ConvertPDFtoImages(path, ownFolder(), server.PDFRenderDPI,
                                                                     server.PDFRenderJpegQuality, &produced);
                if (!ok)
                    throw Exception(QStringLiteral("converting ") + path + QStringLiteral(" failed"));
                split = true;
            }
            if (!split) {
                run.pages << path;
                run.pageSource << -1;
                continue;
            }
            for (qint32 k = 0; k < produced.Count(); ++k) {
                run.pages << produced.Strings(k);
                run.pageSource << qint32(run.sources.size());
            }
            run.sources << path;
        }
        run.prepared = true;
    }

    const qint32 n = qint32(run.pages.size());
    for (; run.next < n; ++run.next) {
        const qint32 i = run.next;
        const QString source = run.pages.at(i);
        m_status.SetWaitFormText(QFileInfo(source).fileName(), percent(i + 1, n),
                                 m_status.GetFormattedTag(QStringLiteral("STATUS_IMPORTDOCUMENTS")));
        const QString extension =
            QFileInfo(source).suffix().isEmpty() ? QString() : u'.' + QFileInfo(source).suffix().toLower();
        // A page nobody can look at is no page: the file stays where it is and is named afterwards.
        if (const QString why = unreadablePage(source); !why.isEmpty()) {
            qCWarning(lcClient) << "import leaves out" << source << "-" << why;
            run.unreadable << QFileInfo(source).fileName() + QStringLiteral(": ") + why;
            if (run.pageSource.at(i) >= 0)
                run.incomplete.insert(run.pageSource.at(i));
            if (source.startsWith(temp) && !TzqFiles::ForceDeleteFile(source))
                qCWarning(lcClient) << "page file" << source << "stays: it cannot be removed";
            continue;
        }
        if (!isSafeExtension(extension))
            throw Exception(QStringLiteral("invalid extension \"") + extension + QStringLiteral("\" of ") +
                            source);
        const TIdType id = TzqTools::CreateId();
        const QString cacheFile = m_paths.GetBlobCachePath(id) + id.toString().trimmed() + extension;
        QDir().mkpath(QFileInfo(cacheFile).absolutePath());
        if (!TzqFiles::CopyFile32(source, cacheFile, quint32(0)))
            throw Exception(QStringLiteral("Error copying ") + source + QStringLiteral(" to cache file ") +
                            cacheFile);
        const TDateTime now = Now();
        // The cache's clean-up goes by the last write; a creation time cannot be set here.
        if (!TzqFiles::SetFileLastWriteDate(cacheFile, now))
            qCInfo(lcClient) << "cache file" << cacheFile << "keeps the write time of its source";
        // The page's own upload; an expired session ends the import here and it goes on from
        // this page after the new log-on.
        m_store.AddBlobOnce(
            id, TIdType(), run.base + i, TzqFiles::ExtractPureFileName(source), extension,
            TzqFiles::GetMIMEType(cacheFile, QStringLiteral("application/octet-stream")),
            qint32(std::min<qint64>(TzqFiles::GetSizeOfFile(cacheFile), std::numeric_limits<qint32>::max())),
            now, zqQS_Idle, true);
        (void)m_store.AddBlobItemToListView(ListView, id); // appended
        if (DeleteSource || source.startsWith(temp))
            if (!TzqFiles::ForceDeleteFile(source))
                qCWarning(lcClient) << "imported file" << source << "stays: it cannot be removed";
        ++thisHour(m_statistics).BlobImports;
        if (TzqWindowHost *window = m_status.Window())
            window->ProcessMessages();
    }
    // A source is gone only when every page of it arrived.
    if (DeleteSource) {
        for (qint32 k = 0; k < run.sources.size(); ++k) {
            if (run.incomplete.contains(k))
                qCInfo(lcClient) << "imported file" << run.sources.at(k)
                                 << "stays: a page of it was left out";
            else if (!TzqFiles::ForceDeleteFile(run.sources.at(k)))
                qCWarning(lcClient) << "imported file" << run.sources.at(k) << "stays: it cannot be removed";
        }
    }
    if (!run.unreadable.isEmpty())
        (void)m_status.zqShowMessage(QStringLiteral("These files cannot be read and were not imported."),
                                     run.unreadable.join(u'\n'), mtError, TzqMsgDlgButtons{mbOK});
}

// ---- Documents from files ----

void TzqBatchOperations::ImportTacks(const QStringList &DocList, bool DeleteSource)
{
    if (!m_app.Active || DocList.isEmpty())
        return;
    m_nextDocument = 0;
    // Logged on again: on from the file that failed; the ones before it are on the server.
    m_session.WithSession([&] { importTacks(DocList, DeleteSource); });
}

void TzqBatchOperations::importTacks(const QStringList &DocList, bool DeleteSource)
{
    HourGlass hourGlass(m_status.Window());
    BatchScope batch(m_batchActive, m_status);
    const qint32 n = qint32(DocList.size());
    for (; m_nextDocument < n; ++m_nextDocument) {
        const QString &file = DocList.at(m_nextDocument);
        traceImport(m_status.TraceLog(), QStringLiteral("uploading document ") + file);
        m_status.SetWaitFormText(QFileInfo(file).fileName(), percent(m_nextDocument + 1, n),
                                 m_status.GetFormattedTag(QStringLiteral("STATUS_IMPORTDOCUMENTS")));
        m_session.SessionClient().UploadTack(file, m_app.YonxQueue, TzqTools::CreateId().toString(),
                                             m_app.StackId, false);
        ++thisHour(m_statistics).DocImports;
        if (DeleteSource && !TzqFiles::ForceDeleteFile(file))
            qCWarning(lcClient) << "imported document" << file << "stays: it cannot be removed";
    }
}

// ---- Deleting and changing selected pages ----

void TzqBatchOperations::DeleteSelectedBlobs()
{
    if (!m_app.Active)
        return;
    m_session.WithSession([this] { deleteSelectedBlobs(); }); // a second run takes the pages still selected
}

void TzqBatchOperations::deleteSelectedBlobs()
{
    HourGlass hourGlass(m_status.Window());
    BatchScope batch(m_batchActive, m_status);
    const qint32 s = m_store.GetBlobSelectionCount();
    struct Entry
    {
        qint32 slot;
        TzqYonxBlob blob;
    };
    QList<Entry> entries;
    {
        ReadLock lock(m_store.BlobLock);
        for (qint32 i = 0; i < m_store.Blobs.size(); ++i) {
            const TzqBlob &b = m_store.Blobs.at(i);
            if (b.Active && b.Selected)
                entries.append(Entry{i, TzqYonxBlob{b.Id, b.TackId, b.SortId, b.State}});
        }
    }
    // The server first, in batches of at most 100; a page goes locally only once the server took
    // its batch, so a failed request leaves the pages where they are on both sides.
    for (qint32 first = 0; first < entries.size(); first += 100) {
        const qint32 last = std::min<qint32>(first + 100, qint32(entries.size()));
        TzqYonxBlobs request;
        for (qint32 k = first; k < last; ++k) {
            QString name;
            {
                ReadLock lock(m_store.BlobLock);
                name = m_store.Blobs.value(entries.at(k).slot).Name;
            }
            if (s > 3)
                m_status.SetWaitFormText(name, percent(k + 1, s),
                                         m_status.GetFormattedTag(QStringLiteral("STATUS_DELETEDOCS")));
            traceImport(m_status.TraceLog(),
                        QStringLiteral("deleting blob with id ") + entries.at(k).blob.Id.toString());
            request.append(entries.at(k).blob);
        }
        m_session.SessionClient().DeleteBlob(request);
        for (qint32 k = first; k < last; ++k) {
            const Entry &e = entries.at(k);
            {
                ReadLock lock(m_store.BlobLock);
                if (e.slot >= m_store.Blobs.size() || !m_store.Blobs.at(e.slot).Active ||
                    m_store.Blobs.at(e.slot).Id != e.blob.Id)
                    continue;
            }
            m_store.DeleteTempBlob(e.slot, true);
            m_store.InitBlob(e.slot);
        }
    }
}

void TzqBatchOperations::DeleteSelectedBlob()
{
    if (!m_app.Active)
        return;
    m_session.WithSession([this] {
        HourGlass hourGlass(m_status.Window());
        BatchScope batch(m_batchActive, m_status);
        const TIdType shown = m_app.View.BlobId;
        const qint32 i = m_store.GetBlobIntId(shown);
        if (i < 0)
            return;
        traceImport(m_status.TraceLog(), QStringLiteral("deleting blob with id ") + shown.toString());
        m_session.SessionClient().DeleteBlob(shown);
        m_store.DeleteTempBlob(i, true);
        m_store.InitBlob(i);
    });
}

void TzqBatchOperations::ChangeSelectedBlobs(TzqQueueState State, const QByteArray &TackId)
{
    if (!m_app.Active)
        return;
    // A refused change leaves the records as they were, so a second try after a new log-on sets the
    // same values again.
    m_session.WithSession([&] { changeSelectedBlobs(State, TackId); });
}

void TzqBatchOperations::changeSelectedBlobs(TzqQueueState State, const QByteArray &TackId)
{
    HourGlass hourGlass(m_status.Window());
    BatchScope batch(m_batchActive, m_status);
    const qint32 s = m_store.GetBlobSelectionCount();
    const TIdType tack(TackId);
    TzqYonxBlobs list;
    // What each page was, for a server that refuses the change.
    struct Was
    {
        TIdType Id;
        TzqQueueState State;
        TIdType TackId;
    };
    QList<Was> was;
    {
        WriteLock lock(m_store.BlobLock);
        qint32 k = 0;
        for (TzqBlob &b : m_store.Blobs) {
            if (!b.Active || !b.Selected)
                continue;
            ++k;
            if (s > 3)
                m_status.SetWaitFormText(b.Name, percent(k, s),
                                         m_status.GetFormattedTag(QStringLiteral("STATUS_UPDATEDOCS")));
            was.append(Was{b.Id, b.State, b.TackId});
            if (State != zqQS_Unknown)
                b.State = State;
            if (!blankId(tack))
                b.TackId = tack;
            list.append(TzqYonxBlob{b.Id, b.TackId, b.SortId, b.State});
        }
    }
    if (s > 3)
        m_status.SetWaitFormText(m_status.GetFormattedTag(QStringLiteral("STATUS_DOCPROPERTIES")), -1,
                                 m_status.GetFormattedTag(QStringLiteral("STATUS_SYNCHRONIZING")));
    try {
        m_session.SessionClient().ChangeBlobProperties(list);
    } catch (const Exception &) {
        // Refused, the pages keep the state and binding the server holds.
        WriteLock lock(m_store.BlobLock);
        for (const Was &w : std::as_const(was))
            if (const qint32 i = m_store.GetBlobIntId(w.Id); i >= 0) {
                m_store.Blobs[i].State = w.State;
                m_store.Blobs[i].TackId = w.TackId;
            }
        throw;
    }
    WriteLock lock(m_store.BlobLock);
    for (TzqBlob &b : m_store.Blobs)
        if (b.Active && b.Selected)
            b.Changes.SortId = false;
}

} // namespace zq::dovra
