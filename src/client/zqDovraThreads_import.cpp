// The import threads of a scan: corrections, thumbnail and page count, the move into the blob
// cache and the upload of each scanned page.

#include "client/Logging.h"
#include "client/zqDovraHelper.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraScanEngine_p.h"
#include "client/zqDovraThreads.h"
#include "client/zqDovraThreads_p.h"

#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImaging.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqDevLog.h"
#include "services/zqTalvo.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <chrono>
#include <thread>

using namespace zq::rtl;

namespace zq::dovra {

using imagingkit::TGdPNetImaging;

using namespace detail;

namespace {

// With waits of 50 ms times the attempt, six saves spend at most 50+100+150+200+250 = 750 ms
// waiting, and ten moves at most 2250 ms.
constexpr int kImportSaveAttempts = 6;
constexpr int kMoveAttempts = 10;
constexpr int kUploadAttempts = 6;

// Sleeps the full time even when the thread is asked to end, unlike WorkerThread::doze; so it
// serves only the short waits between file attempts.
void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A kit status other than 0 is the step's own error.
void check(int Status, const char *Step)
{
    if (Status != 0)
        throw Exception(QString::fromLatin1(Step) + QStringLiteral(" failed (") +
                        TzqImaging::GetGdPictureErrorMessage(Status) + u')');
}

// The image of one scanned file in the kit's table, released when it goes.
class KitImage
{
public:
    explicit KitImage(TGdPNetImaging &Kit) : m_kit(Kit) {}
    ~KitImage() { reset(0); }
    KitImage(const KitImage &) = delete;
    KitImage &operator=(const KitImage &) = delete;
    [[nodiscard]] int id() const { return m_id; }
    // Takes over Id and releases the image held before; 0 means none. A new image made from the
    // old one must therefore exist before this call.
    void reset(int Id)
    {
        if (m_id != 0)
            (void)m_kit.ReleaseGdPictureImage(m_id); // its status says nothing about the page
        m_id = Id;
    }

private:
    // Only a reference: the kit must be declared before its KitImage objects, since their
    // destructors still call it.
    TGdPNetImaging &m_kit;
    int m_id = 0;
};

} // namespace

struct TImportCompilerThread::Private
{
    TzqScanImportThreadSettings Settings;
    // Log and Client stay null until Execute creates them on the thread, so trace and upload may
    // run only from there.
    std::unique_ptr<TzqDevLog> Log;
    std::unique_ptr<TzqYonxClientTools> Client;
    WorkerThread Thread; // last: it ends before the rest goes

    void trace(const QString &Line, TzqLogInfoType Type = zqLog_Trace) { Log->Add(Variant(Line), Type); }
    void importCycle();
    void importJob(TzqScanBlob &Blob);
    // The profile's corrections on the file; true when it changed. Discard: nothing of it stays.
    bool correct(TzqScanBlob &Blob, bool &Discard);
    void upload(const TzqScanBlob &Blob, const QString &CacheFile);
};

TImportCompilerThread::TImportCompilerThread(TzqScanImportThreadSettings Settings)
    : d(std::make_unique<Private>())
{
    d->Settings = std::move(Settings);
}

TImportCompilerThread::~TImportCompilerThread()
{
    // The loop in Execute ends only on this request; without it WaitFor would not return.
    Terminate();
    WaitFor();
}

void TImportCompilerThread::Start()
{
    // The body works on this object through the captured pointer, so the object has to outlive the
    // thread; the destructor's wait sees to that.
    d->Thread.start([this] { Execute(); });
}

void TImportCompilerThread::Terminate()
{
    d->Thread.terminate();
}

void TImportCompilerThread::WaitFor()
{
    d->Thread.waitFor();
}

bool TImportCompilerThread::Terminated() const
{
    return d->Thread.terminated();
}

quint32 TImportCompilerThread::ThreadID() const
{
    return d->Thread.osId();
}

// Two levels of try: the inner one logs a failed cycle and lets the loop go on, the outer one ends
// the thread's work, for instance when the client cannot be created. Both paths reach the client's
// release and OnTerminate.
void TImportCompilerThread::Execute()
{
    const TzqScanImportThreadSettings &s = d->Settings;
    constexpr qint32 kLower = 2;
    // Comes first because it records the id that importCycle and importJob hand to the callbacks.
    // Priority 2 is one step under normal.
    d->Thread.begin(kLower, s.ThreadNum);
    d->Log = std::make_unique<TzqDevLog>();
    d->Log->LogPrefix = QStringLiteral("zqdvimportthread");
    d->Log->ThreadId = s.ThreadNum;
    d->Log->InstantLog = true;
    const TzqCompilerTiming timing = CompilerTiming();
    // With the default 500 the wait is 500 to 999 ms, which spreads threads that start together.
    // The max keeps the random range from being empty when a test sets the delay to 0.
    d->Thread.doze(timing.StartDelay +
                   QRandomGenerator::global()->bounded(std::max<quint32>(timing.StartDelay, 1)));
    const TzqScannerProfile &p = s.ScanProfile;
    d->trace(QStringLiteral("corrections: despeckle %1, remove borders %2, remove blank pages %3, deskew %4, "
                            "soft dual stream %5, auto rotate %6, dilate %7, rotation %8")
                 .arg(p.Despeckle)
                 .arg(p.RemoveBorders)
                 .arg(p.RemoveBlankPages)
                 .arg(p.Deskew)
                 .arg(p.SoftDualStream)
                 .arg(p.AutoRotate)
                 .arg(p.Dilate)
                 .arg(p.Rotation));
    try {
        d->Client = std::make_unique<TzqYonxClientTools>(s.YonxServerUrl);
        d->Client->AllowPlainHttp = s.AllowPlainHttp;
        while (!Terminated()) {
            try {
                d->Client->SessionId = TIdType(s.YonxSessionId);
                d->Client->UserName = s.YonxUserName;
                d->importCycle();
            } catch (const std::exception &e) {
                d->trace(exceptionLine("processing exception (", e, ")"), zqLog_Error);
            }
            // Also reached after a failed cycle, so a lasting error does not spin the loop. A
            // request to end cuts the doze short.
            d->Thread.doze(timing.CyclePause);
        }
    } catch (const std::exception &e) {
        d->trace(exceptionLine("thread processing exception (", e, ")"), zqLog_Error);
    }
    d->Client.reset();
    if (s.OnTerminate)
        s.OnTerminate(s.ThreadNum);
}

// Takes jobs without a pause between them until the callback hands out one that is not Active;
// Execute then dozes and asks again.
void TImportCompilerThread::Private::importCycle()
{
    while (!Thread.terminated()) {
        // Asked before a job is fetched, so no page waits in this thread's hands while memory is
        // short. The guard has already dozed when it returns true.
        if (memoryGuard(Settings.Fallback, *Log, Thread))
            continue;
        TzqScanBlob blob;
        Settings.GetBlobJobCallBackProc(Thread.osId(), blob);
        if (!blob.Active)
            return;
        importJob(blob);
    }
}

// Carries one page through correction, thumbnail, move and upload. Success and a caught exception
// both lead to the callback at the end, so the engine learns the outcome of a job it gave out.
void TImportCompilerThread::Private::importJob(TzqScanBlob &Blob)
{
    // Declared outside the try because the catch needs it: a page already judged blank is not put
    // among the failed pages.
    bool discard = false;
    try {
        // Id and extension become parts of a path under CachePath, so both are checked before a
        // path is built from them.
        const QString id = Blob.Id.toString().trimmed();
        if (!TzqPaths::IsValidId(id) || !isSafeExtension(Blob.Extension))
            throw Exception(QStringLiteral("scanned page ") + Blob.Path +
                            QStringLiteral(" names no cache file"));
        const TzqScannerProfile &p = Settings.ScanProfile;
        // The file is loaded only when the profile asks for a correction; a changed one was saved.
        if (p.Despeckle || p.RemoveBorders || p.RemoveBlankPages || p.Deskew || p.SoftDualStream ||
            p.AutoRotate || p.Dilate || p.Rotation > 0)
            (void)correct(Blob, discard);
        if (discard) {
            trace(QStringLiteral("blob discarded"));
            if (!QFile::remove(Blob.Path))
                qCWarning(lcClient) << "discarded page" << Blob.Path << "cannot be deleted";
        } else {
            // An id that starts with "a" and the extension ".tif" give "A/<id>.tif", with
            // "_thumb.jpg" and "_info.xml" on the same base. This must follow correct, which may
            // change Blob.Path and Blob.Extension.
            const QString base = Settings.CachePath + CacheSubFolder(Blob.Id) + u'/' + id;
            const QString cacheFile = base + Blob.Extension;
            if (!QDir().mkpath(QFileInfo(base).path()))
                throw Exception(QStringLiteral("unable to create cache folder (") + QFileInfo(base).path() +
                                u')');
            // A temporary record that only carries the page count from ThumbnailBuilder to the
            // info file; the count stays 0 where the builder sets none.
            TzqBlob record;
            record.Active = true;
            record.PageCount = 0;
            record.Id = Blob.Id;
            // Runs while the page is still in the scan folder: if it raises, Blob.Path exists and
            // the catch below can keep the page.
            ThumbnailBuilder(Blob.Path, base + QStringLiteral("_thumb.jpg"), record, Log.get());
            writePageCountFile(base + QStringLiteral("_info.xml"), record.PageCount);
            // A replaced blob's old file goes first: rename does not replace on every file system.
            QFile::remove(cacheFile);
            for (int attempt = 1;; ++attempt) {
                if (QFile::rename(Blob.Path, cacheFile))
                    break;
                if (attempt == kMoveAttempts)
                    throw Exception(QStringLiteral("unable to move blob to cache path (") + cacheFile + u')');
                pause(50 * attempt);
            }
            upload(Blob, cacheFile);
        }
        Blob.Error = false;
        Blob.Message.clear();
        // A discarded blank page is no error: it is reported as Disabled with Error false.
        Blob.Disabled = discard;
    } catch (const std::exception &e) {
        const auto *rtlError = dynamic_cast<const Exception *>(&e);
        Blob.Error = true;
        Blob.Message = rtlError ? rtlError->Message : QString::fromLocal8Bit(e.what());
        Blob.Disabled = discard;
        trace(exceptionLine("blob processing exception (", e, ")!"), zqLog_Error);
        // The page stays out of the scan folder, which the next scan empties.
        if (!discard && QFile::exists(Blob.Path)) {
            // Once the page has moved to the cache, Blob.Path is gone, so a failed upload gets
            // here only if upload renamed the page back.
            const QString kept = KeepPage(Blob.Path, Settings.FailedPath);
            if (!kept.isEmpty())
                Blob.Message += QStringLiteral(" - page kept in ") + kept;
        }
    }
    Settings.SetBlobJobCallBackProc(Thread.osId(), Blob);
}

void TImportCompilerThread::Private::upload(const TzqScanBlob &Blob, const QString &CacheFile)
{
    // True only for the page that carries the id of the blob to be replaced; with a blank
    // ReplaceBlobId no page is an update.
    const bool update = !blankId(Settings.ReplaceBlobId) && Blob.Id == Settings.ReplaceBlobId;
    for (int attempt = 1;; ++attempt) {
        try {
            Client->UploadBlob(CacheFile, Blob.Name, Settings.YonxQueueName, Blob.TackId, Blob.Id,
                               qint32(Blob.SortId), false, update);
            return;
        } catch (const Exception &e) {
            trace(QStringLiteral("blob upload exception (") + e.Message + u')', zqLog_Error);
            if (attempt < kUploadAttempts) {
                // By default the waits are 250, 500, 750, 1000 and 1250 ms, 3.75 s in all. When
                // the thread is asked to end they shrink, but the remaining attempts are still
                // made.
                Thread.doze(CompilerTiming().UploadRetryPause * quint32(attempt));
                continue;
            }
            // The page reached no server: it is kept where the operator finds it, never deleted.
            QString kept = KeepPage(CacheFile, Settings.FailedPath);
            if (kept.isEmpty() && QFile::rename(CacheFile, Blob.Path))
                kept = Blob.Path;
            // CacheFile was built as base plus Blob.Extension, so cutting that length gives the
            // base back. Thumbnail and info file go because the upload of their page has failed
            // for good.
            const QString base = CacheFile.left(CacheFile.size() - Blob.Extension.size());
            QFile::remove(base + QStringLiteral("_thumb.jpg"));
            QFile::remove(base + QStringLiteral("_info.xml"));
            throw Exception(
                QStringLiteral("blob upload exception (") + e.Message +
                (kept.isEmpty() ? QStringLiteral(")") : QStringLiteral(") - page kept in ") + kept));
        }
    }
}

// Corrects the pages in memory and writes the file once at the end, only if something changed.
// Path, extension and size in Blob change only after a successful save; a failing step raises
// before that.
bool TImportCompilerThread::Private::correct(TzqScanBlob &Blob, bool &Discard)
{
    const TzqScannerProfile &p = Settings.ScanProfile;
    const TzqScannerDeviceCapabilities &caps = Settings.DeviceCapabilities;
    const bool tiff = TzqImaging::IsTIFF(Blob.Path);
    if (!tiff && (TzqImaging::IsPDF(Blob.Path) || !IsViewableFile(Blob.Path))) {
        // A document from the simulation is no page image: it is taken as it came.
        trace(QStringLiteral("no image corrections for ") + Blob.Path);
        return false;
    }
    TGdPNetImaging kit;
    KitImage image(kit);
    image.reset(tiff ? kit.TiffCreateMultiPageFromFile(Blob.Path)
                     : kit.CreateGdPictureImageFromFile(Blob.Path));
    check(kit.GetStat(), "load image");
    int pageCount = tiff ? std::max(1, kit.TiffGetPageCount(image.id())) : 1;
    // Gates despeckle, border removal, deskew and auto rotation, which also need the device to
    // lack the feature. Blank-page removal, fixed rotation and dilation do not look at it.
    const bool software = !p.OverwriteHWCaps;
    bool changed = false;
    bool dualStream = false;
    for (int page = 1; page <= pageCount;) {
        if (tiff)
            check(kit.TiffSelectPage(image.id(), page), "select page");
        if (p.Despeckle && software && !caps.Despeckle) {
            check(kit.FxDespeckle(image.id()), "despeckle");
            changed = true;
        }
        if (p.RemoveBorders && software && !caps.BorderDetect) {
            check(kit.CropBlackBorders(image.id()), "crop black borders");
            changed = true;
        }
        if (p.RemoveBlankPages && !caps.BlankPages && tiff) {
            // Despeckle and border cropping have already run on this page, so the test sees their
            // result. IsBlank returns only yes or no; a failure shows in GetStat alone.
            const bool blank = kit.IsBlank(image.id(), p.BlankWhiteness);
            check(kit.GetStat(), "blank page test");
            if (blank) {
                changed = true;
                trace(QStringLiteral("blank page %1 removed").arg(page));
                // Only the blank page goes, whatever the file's extension; the next page moves up.
                if (pageCount == 1) {
                    // Also reached when every page is blank: of two blank pages the first is
                    // deleted, the count drops to 1, and the second discards the file.
                    Discard = true;
                    return changed;
                }
                check(kit.TiffDeletePage(image.id(), page), "delete page");
                // If page 2 of 3 is blank, the count becomes 2 and page stays 2, which is now the
                // former page 3. Counting page up here would skip it.
                --pageCount;
                continue;
            }
        }
        if (p.Rotation > 0 && !p.AutoRotate) {
            // 90, 180 and 270 become 1, 2 and 3 quarter turns. Other values, such as 45, give 0
            // and go to RotateAngle as degrees.
            const int quarter = p.Rotation % 90 == 0 && p.Rotation < 360 ? p.Rotation / 90 : 0;
            check(quarter > 0 ? kit.Rotate(image.id(), quarter) : kit.RotateAngle(image.id(), p.Rotation),
                  "rotation");
            changed = true;
        }
        if (p.Deskew && software && !caps.Deskew) {
            check(kit.AutoDeskew(image.id()), "deskew");
            changed = true;
        }
        if (p.AutoRotate && software && !caps.AutoRotate) {
            imagingkit::TGdPNetOCR ocr;
            ocr.SetResourceFolder(TzqTalvo::GetOCRDataPath(zqOCR_Tesseract));
            check(ocr.SetImage(image.id()), "orientation");
            const int orientation = ocr.GetOrientation();
            check(ocr.GetStat(), "orientation");
            // Turns the page through the rest of the circle: orientation 90 needs 3 quarter turns,
            // since 90 + 270 = 360. An orientation of 0 leaves the page alone.
            const int turn = orientation == 90 ? 3 : orientation == 180 ? 2 : orientation == 270 ? 1 : 0;
            if (turn > 0) {
                check(kit.Rotate(image.id(), turn), "rotation");
                changed = true;
            }
        }
        // With SoftDualStream the page itself is not dilated; the step below dilates its 1-bit
        // copy instead.
        if (p.Dilate && p.PixelType == zqPT_Monochrome && !p.SoftDualStream &&
            kit.GetBitDepth(image.id()) == 1) {
            check(kit.FxDilate(image.id()), "dilate");
            changed = true;
        }
        // Appends a 1-bit copy behind the original page. pageCount stays 1, so the loop ends
        // without correcting the copy again.
        if (pageCount == 1 && p.SoftDualStream &&
            (p.PixelType == zqPT_Gray || p.PixelType == zqPT_Color ||
             p.Technology == TzqScannerTechnology::zqST_Simulation)) {
            KitImage copy(kit);
            copy.reset(kit.CreateClonedGdPictureImage(image.id()));
            check(kit.GetStat(), "copy page");
            check(kit.ConvertTo1Bpp(copy.id()), "convert to 1 bit");
            if (p.Dilate)
                check(kit.FxDilate(copy.id()), "dilate");
            if (!tiff) {
                // Made from the image still held; reset releases that one only after the check has
                // passed.
                const int multiPage = kit.TiffCreateMultiPageFromGdPictureImage(image.id());
                check(kit.GetStat(), "multi-page image");
                image.reset(multiPage);
            }
            if (const int status = kit.TiffAppendPageFromGdPictureImage(image.id(), copy.id()))
                throw Exception(QStringLiteral("tiff append page exception (") +
                                TzqImaging::GetGdPictureErrorMessage(status) + u')');
            dualStream = true;
            changed = true;
        }
        ++page;
    }
    if (!changed)
        return false;

    QString target = Blob.Path;
    // Group 4 for bi-level pages; a grey or colour page, which Group 4 cannot hold, goes LZW.
    int compression = imagingkit::TiffCompression::Auto;
    if (dualStream) {
        // "p7.jpg" becomes "p7.tif" in the same folder, as the two pages need a TIFF. A page
        // already named ".tif" keeps its path, and the removal below is skipped.
        target = QFileInfo(Blob.Path).path() + u'/' + QFileInfo(Blob.Path).completeBaseName() +
                 QStringLiteral(".tif");
        compression = imagingkit::TiffCompression::Jpeg;
    }
    for (int attempt = 1;; ++attempt) {
        int status = 0;
        if (dualStream || tiff)
            status = kit.TiffSaveMultiPageToFile(image.id(), target, compression, p.JpegQuality);
        else
            status = kit.SaveAsJPEG(image.id(), target, p.JpegQuality);
        if (status == 0)
            break;
        if (attempt == kImportSaveAttempts)
            (void)TzqImaging::CheckGdPictureResult(status, true); // raises with the kit's text
        pause(50 * attempt);
    }
    if (target != Blob.Path) {
        // The scanned page is the TIFF's first page now; a copy left behind would look like a page
        // an earlier scan lost.
        if (!QFile::remove(Blob.Path))
            qCWarning(lcClient) << "scanned page" << Blob.Path << "stays beside its dual-stream file";
        Blob.Path = target;
        Blob.Extension = QStringLiteral(".tif");
    }
    Blob.Size = quint32(QFileInfo(target).size());
    return true;
}

} // namespace zq::dovra
