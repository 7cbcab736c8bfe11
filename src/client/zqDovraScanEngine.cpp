/*
 * Runs a scan from folder preparation to the final failure message, with Scan calling the steps in
 * a fixed order. The blob table is where the GUI thread and the import threads meet: AddBlob fills
 * a slot, GetBlobJob hands a copy of it to a thread, SetBlobJob writes the result back, and
 * WaitForImportThreads counts the slots still open. While import threads run, the table is
 * accessed under d->BlobLock; Scan reads it without the lock once StopImportThreads has joined
 * them. Device capabilities must be loaded before the threads start, because each thread gets its
 * own settings at creation.
 */
#include "client/zqDovraScanEngine.h"

#include "client/Logging.h"
#include "client/zqDovraScanEngine_p.h"
#include "platform/rtl/RtlMath.h"
#include "platform/rtl/TickClock.h"
#include "services/zqTalvo.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

namespace zq::dovra {

using namespace rtl;

namespace detail {

QString TechnologyWord(TzqScannerTechnology Technology)
{
    switch (Technology) {
    case TzqScannerTechnology::zqST_ISIS:
        return QStringLiteral("ISIS");
    case TzqScannerTechnology::zqST_TWAIN:
        return QStringLiteral("TWAIN");
    case TzqScannerTechnology::zqST_Simulation:
        return QStringLiteral("SIMULATION");
    case TzqScannerTechnology::zqST_KOFAX:
        return QStringLiteral("KOFAX");
    }
    // A value outside the cases above comes out as its number, so an error message can still name
    // it.
    return QString::number(int(Technology));
}

// An empty Translation handler yields the tag's built-in default, so status texts work without a
// translation source.
QString TagText(const TzqScanEngine::TzqTranslate &Translation, const ScanTag &Tag)
{
    const QString fallback = QString::fromLatin1(Tag.Default);
    return Translation ? Translation(QString::fromLatin1(Tag.Tag), fallback) : fallback;
}

// Moves File into Folder and returns its new path, or an empty string when Folder is empty, cannot
// be made or the move fails. File then stays where it was, and the caller has to report it.
QString KeepPage(const QString &File, const QString &Folder)
{
    if (Folder.isEmpty() || !QDir().mkpath(Folder))
        return QString();
    QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo info(File);
    QString target = QDir(Folder).filePath(info.fileName());
    // Counts up until the name is free, so a page kept earlier is not replaced: with "p.tif" and
    // "p_1.tif" present, the result is "p_2.tif".
    for (int n = 1; QFileInfo::exists(target); ++n)
        target =
            QDir(Folder).filePath(info.completeBaseName() + QStringLiteral("_%1.").arg(n) + info.suffix());
    return QFile::rename(File, target) ? target : QString();
}

} // namespace detail

using namespace detail;

namespace {

const QString &DovraKey()
{
    static const QString key = QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");
    return key;
}

// Default serves twice: it is passed to the registry lookup, and it is returned when the value
// found cannot be read as a boolean. A badly typed value thus costs a warning, not the
// construction of the engine.
bool RegistryFlag(const QString &Name, bool Default)
{
    const Variant value =
        TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, DovraKey(), Name, Variant(Default));
    try {
        return value.toBoolean();
    } catch (const Exception &e) {
        qCWarning(lcClient) << "registry value" << Name << "is not a flag, taking" << Default << ":"
                            << e.Message;
        return Default;
    }
}

} // namespace

// The scan folder: made private; every file in it goes, folders and what links
// point at stay. Pages an earlier scan left behind are offered first and, when kept, moved to the
// folder of failed pages.
void TzqScanEngine::PrepareScanFolder(const QString &Path)
{
    QDir dir(Path);
    if (!dir.exists() && !QDir().mkpath(Path))
        throw Exception(QStringLiteral("unable to create scan folder (%1)").arg(Path));
    // Private also when someone else made it: scanned pages are the operator's documents.
    if (!QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qCWarning(lcClient) << "scan folder" << Path << "cannot be made private";
    // The list is taken once, before anything is moved or deleted. Hidden and system files are
    // included, since they would otherwise survive the clearing.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList leftovers;
    for (const QFileInfo &entry : entries)
        leftovers.append(entry.absoluteFilePath());
    // The operator is asked only when there are leftovers and a FailedPath to move them to. With
    // FailedPath empty the leftovers are deleted without a question.
    bool keep = !leftovers.isEmpty() && !FailedPath.isEmpty();
    if (keep && OnKeepLeftoverPages)
        keep = OnKeepLeftoverPages(leftovers);
    for (const QString &file : std::as_const(leftovers)) {
        if (keep) {
            // A page that was to be kept but cannot be moved is left in place rather than deleted,
            // and the scan goes on.
            if (!KeepPage(file, FailedPath).isEmpty())
                d->Trace(QStringLiteral("page of an earlier scan kept (%1)").arg(file), zqLog_Warning);
            else
                qCWarning(lcClient) << "page of an earlier scan" << file << "stays in the scan folder:"
                                    << "it cannot be moved to" << FailedPath;
            continue;
        }
        if (!QFile::remove(file))
            qCWarning(lcClient) << "scan folder keeps" << file << "which cannot be deleted";
    }
}

void TzqScanEngine::Private::Trace(const QString &Line, TzqLogInfoType Type)
{
    DevLog.Add(Variant(Line), Type);
}

TzqScanEngine::TzqScanEngine() : d(std::make_unique<Private>())
{
    Version = QStringLiteral("1.8.0");
    RemoteSession = TzqTools::IsRemoteSession();
    BatchScanning = true;
    NumberOfProcessors = std::max(1, TzqTools::GetNumberOfProcessors());
    // One thread more than there are processors, so 4 processors give 5 threads;
    // StartImportThreads marks the last one as the fallback.
    MaxThreads = NumberOfProcessors + 1;
    ThreadProcCount = 0;
    Debug = TzqTalvo::IsDevModeActive();
    DIBProcessing = RegistryFlag(QStringLiteral("DIBProcessing"), true);
    DisableTwainCaps = RegistryFlag(QStringLiteral("DisableTwainCaps"), false);
    SimulationPath = TzqTypes::VarToStr(
        TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, DovraKey(), QStringLiteral("SimulationPath"),
                              Variant(TzqTalvo::GetDataPath() + QStringLiteral("simulation/"))));
    d->DevLog.ThreadId = 0;
    d->DevLog.InstantLog = true;
    d->DevLog.LogPrefix = QStringLiteral("zqdvscan");
}

// The import threads' callbacks hold this engine's pointer, so the threads must have ended before
// its members go.
TzqScanEngine::~TzqScanEngine()
{
    StopImportThreads();
}

// Loads no device capabilities itself; Scan notices that SelectedScanProfile differs from
// ActiveScanProfile and loads them then.
void TzqScanEngine::SetScanProfile(const TzqScannerProfile &MyScanProfile)
{
    ScanProfile = MyScanProfile;
    SelectedScanProfile = MyScanProfile.Name;
    ScanProfileChanged = false;
}

// Drops the previous scan's records and starts with 1000 free slots, so AddBlob seldom has to grow
// the table.
void TzqScanEngine::InitBlobs()
{
    WriteLock lock(d->BlobLock);
    Blobs = TzqScanBlobs(1000);
}

// Takes no lock itself: the caller must hold the write lock, as AddBlob does.
void TzqScanEngine::ClearBlobSlot(qsizetype Index)
{
    Blobs[Index] = TzqScanBlob{};
}

void TzqScanEngine::AddBlob(const TIdType &BlobId, const TIdType &TackId, const QString &Path,
                            const QString &Name)
{
    d->Trace(QStringLiteral("adding blob with id %1 (%2) and tackid %3")
                 .arg(BlobId.toString(), Path, TackId.toString()));
    const QFileInfo info(Path);
    // Checked before the table is touched, so a missing file uses up neither a slot nor a sort
    // number.
    if (!info.exists())
        throw Exception(QStringLiteral("file does not exists (%1)").arg(Path));
    WriteLock lock(d->BlobLock);
    // The first free slot is taken. A disabled slot does not count as free, even when it is
    // inactive.
    qsizetype index = -1;
    for (qsizetype i = 0; i < Blobs.size(); ++i) {
        if (!Blobs[i].Active && !Blobs[i].Disabled) {
            index = i;
            break;
        }
    }
    // No free slot: the table doubles and the first new slot is used. A full table of 1000 grows
    // to 2000 and index becomes 1000; an empty one grows to 1.
    if (index < 0) {
        index = Blobs.size();
        Blobs.resize(std::max<qsizetype>(Blobs.size() * 2, 1));
        for (qsizetype i = index; i < Blobs.size(); ++i)
            ClearBlobSlot(i);
    }
    // Scan sets SortId to MaxSortId, so the first page gets MaxSortId + 1 and later pages follow
    // in the order they are recorded.
    ++SortId;
    TzqScanBlob &blob = Blobs[index];
    blob.Active = true;
    blob.Disabled = false;
    blob.Id = BlobId;
    blob.TackId = TackId;
    blob.Path = Path;
    blob.Name = Name;
    blob.TimeStamp = rtl::Now();
    // Lower case with its dot: "Page.TIF" gives ".tif", a name without a suffix an empty string.
    blob.Extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix().toLower();
    blob.Size = quint32(info.size());
    blob.SortId = SortId;
    // Not compiled and ThreadId 0 is what GetBlobJob looks for. The write lock is still held, so
    // no thread can claim the record half filled.
    blob.Compiled = false;
    blob.Error = false;
    blob.ThreadId = 0;
    blob.WorkTicks = 0;
    blob.Message.clear();
}

// Claims the first open page for a thread and hands out a copy, so the thread can work without
// holding the lock. ThreadId must not be 0, since 0 marks a slot as unclaimed.
void TzqScanEngine::GetBlobJob(quint32 ThreadId, TzqScanBlob &Blob)
{
    // Stays false when no page is open; this is how the caller learns that there is no job.
    Blob.Active = false;
    WriteLock lock(d->BlobLock);
    for (TzqScanBlob &slot : Blobs) {
        if (slot.Active && !slot.Disabled && !slot.Compiled && slot.ThreadId == 0) {
            // Search and claim happen under one write lock, otherwise two threads could take the
            // same page.
            slot.ThreadId = ThreadId;
            slot.WorkTicks = TickClock::GetTickCount();
            Blob = slot;
            return;
        }
    }
}

// The slot is found by blob id, not by thread. The whole record is copied back, which is how Error
// and Message reach the summary at the end of Scan.
void TzqScanEngine::SetBlobJob(quint32 ThreadId, TzqScanBlob &Blob)
{
    Q_UNUSED(ThreadId)
    WriteLock lock(d->BlobLock);
    ++ThreadProcCount;
    for (TzqScanBlob &slot : Blobs) {
        if (slot.Active && slot.Id == Blob.Id) {
            slot = Blob;
            // Set for failed pages too, whatever the thread's copy says: WaitForImportThreads
            // counts uncompiled pages and would never finish otherwise.
            slot.Compiled = true;
            slot.WorkTicks = 0;
            slot.ThreadId = 0;
        }
    }
}

void TzqScanEngine::StartImportThreads()
{
    d->Trace(QStringLiteral("starting %1 compiler threads").arg(MaxThreads));
    if (!ImportThreadFactory)
        throw Exception(QStringLiteral("no import threads are installed"));
    // At least one thread is made, even if MaxThreads was set to 0 or less.
    d->CompilerThreads.resize(size_t(std::max(MaxThreads, 1)));
    for (size_t i = 0; i < d->CompilerThreads.size(); ++i) {
        d->Trace(QStringLiteral("starting compiler thread %1").arg(i));
        auto &slot = d->CompilerThreads[i];
        if (!slot) {
            d->Trace(QStringLiteral("creating compiler thread %1").arg(i));
            TzqScanImportThreadSettings settings;
            settings.ThreadNum = qint32(i);
            // With 5 threads this is index 4; a single thread is itself the fallback.
            settings.Fallback = i + 1 == d->CompilerThreads.size();
            settings.GetBlobJobCallBackProc = [this](quint32 Id, TzqScanBlob &Blob) { GetBlobJob(Id, Blob); };
            settings.SetBlobJobCallBackProc = [this](quint32 Id, TzqScanBlob &Blob) { SetBlobJob(Id, Blob); };
            // Runs on the ending thread, so the call is queued to d->Context. It must not block:
            // StopImportThreads may be waiting for that same thread in WaitFor.
            settings.OnTerminate = [this](qint32 ThreadNum) {
                QMetaObject::invokeMethod(
                    &d->Context, [this, ThreadNum] { ImportThreadDone(ThreadNum); }, Qt::QueuedConnection);
            };
            settings.YonxSessionId = YonxSessionId.left(32);
            settings.YonxServerUrl = YonxServerUrl;
            settings.YonxQueueName = YonxQueue;
            settings.YonxUserName = UserName;
            settings.AllowPlainHttp = AllowPlainHttp;
            settings.CachePath = BlobCachePath;
            settings.FailedPath = FailedPath;
            // In a batch scan the id keeps its default, so pages are not taken as a replacement
            // for TargetBlobId.
            if (!BatchScanning)
                settings.ReplaceBlobId = TargetBlobId;
            settings.ScanProfile = ScanProfile;
            settings.DeviceCapabilities = DeviceCapabilities;
            try {
                slot = ImportThreadFactory(settings);
            } catch (...) {
                // Threads created in earlier rounds are already running; they are stopped and
                // joined before the error goes on to the caller.
                StopImportThreads();
                throw;
            }
        }
        slot->Start();
    }
    d->Trace(QStringLiteral("threads started"));
}

// Two passes: all threads are first asked to end, then each is waited for, so they finish their
// current jobs side by side instead of one after another. With no threads it returns at once, so
// the destructor may call it after a finished scan.
void TzqScanEngine::StopImportThreads()
{
    if (d->CompilerThreads.empty())
        return;
    d->Trace(QStringLiteral("stopping compiler threads"));
    for (auto &thread : d->CompilerThreads) {
        if (thread)
            thread->Terminate();
    }
    for (size_t i = 0; i < d->CompilerThreads.size(); ++i) {
        auto &thread = d->CompilerThreads[i];
        d->Trace(QStringLiteral("stopping thread %1").arg(i));
        // A slot is empty when the factory raised before filling it.
        if (!thread)
            continue;
        d->Trace(QStringLiteral("waiting for thread %1").arg(i));
        thread->WaitFor();
        thread.reset();
    }
    d->CompilerThreads.clear();
    d->Trace(QStringLiteral("threads stopped"));
}

// Touches no thread object, because this queued call may arrive after StopImportThreads has
// destroyed the thread.
void TzqScanEngine::ImportThreadDone(qint32 ThreadNum)
{
    d->Trace(QStringLiteral("thread %1 done").arg(ThreadNum));
}

void TzqScanEngine::DoSetWaitFormText(const QString &Status, qint32 Progress, const QString &Operation,
                                      bool BigStatus)
{
    if (FOnSetWaitFormText)
        FOnSetWaitFormText(Status, Progress, Operation, BigStatus);
}

// The log line is written even when no handler is installed, so the message is not lost.
void TzqScanEngine::DoShowMessage(const QString &MessageText, const QString &MessageDetails)
{
    qCWarning(lcClient) << "scan engine:" << MessageText << MessageDetails;
    if (FOnShowMessage)
        FOnShowMessage(MessageText, MessageDetails);
}

void TzqScanEngine::WaitForImportThreads()
{
    d->Trace(QStringLiteral("waiting for thread and blob processing..."));
    // No count equals -1, so the first pass reports a status in any case.
    qint64 lastShown = -1;
    const QString waitText = TagText(Translation, kStatusWaitScanBgProcess);
    // One look at the table: counts the open pages, shows the count if it changed, and returns
    // true when none is left.
    auto pass = [&]() -> bool {
        qsizetype count = 0;
        qsizetype length = 0;
        {
            // The lock ends with this block, before the status handler runs; a slow handler would
            // otherwise keep threads from returning their jobs.
            ReadLock lock(d->BlobLock);
            length = Blobs.size();
            for (const TzqScanBlob &blob : std::as_const(Blobs)) {
                if (blob.Active && !blob.Disabled && !blob.Compiled)
                    ++count;
            }
        }
        if (count != lastShown) {
            lastShown = count;
            QString text = waitText;
            text.replace(QStringLiteral("%d"), QString::number(count));
            // With 8 slots and 2 pages open this shows 75. An empty table gives -1, no progress,
            // and avoids a division by zero.
            DoSetWaitFormText(
                text, length == 0 ? -1 : qint32(DelphiRound(double(length - count) / double(length) * 100.0)),
                QString(), false);
        }
        return count == 0;
    };
    if (!pass()) {
        // A local loop: the import threads' queued calls and window events go on meanwhile.
        QEventLoop loop;
        QTimer timer;
        // An exception must not pass through Qt's event loop, so it is stored here, the loop is
        // ended, and it is raised again after exec returns.
        std::exception_ptr failure;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            try {
                if (pass())
                    loop.quit();
            } catch (...) {
                failure = std::current_exception();
                loop.quit();
            }
        });
        timer.start(10);
        loop.exec();
        if (failure)
            std::rethrow_exception(failure);
    }
    d->Trace(QStringLiteral("wait done"));
}

void TzqScanEngine::Scan(quint32 MaxSortId, bool iBatchScanning, const TIdType &iBlobId,
                         const TIdType &iTackId)
{
    // The waits below run event loops: a second scan must not start from inside them.
    if (d->Scanning)
        throw Exception(QStringLiteral("a scan is already running"));
    d->Scanning = true;
    // Placed after the busy check, so a refused second call does not clear the running scan's
    // flag; from here on any exit clears it.
    const auto notScanning = qScopeGuard([this] { d->Scanning = false; });

    d->Trace(QStringLiteral("start scanning..."));
    BatchScanning = iBatchScanning;
    TargetBlobId = iBlobId;
    TargetTackId = iTackId;
    InitBlobs();
    SortId = MaxSortId;
    if (TempPath.isEmpty())
        throw Exception(QStringLiteral("invalid import path - path is empty"));
    if (!TempPath.endsWith(u'/'))
        TempPath += u'/';
    PrepareScanFolder(TempPath);

    // Technology and device are compared as well as the name, since a profile can keep its name
    // while its device changes.
    if (SelectedScanProfile != ActiveScanProfile || ScanProfile.Technology != d->CapabilitiesTechnology ||
        ScanProfile.Device != d->CapabilitiesDevice) {
        DoSetWaitFormText(TagText(Translation, kStatusLoadingDeviceInfos), -1, QString(), false);
        GetDeviceCapabilities(ScanProfile.Technology, ScanProfile.Device, DeviceCapabilities);
        // Recorded only after loading succeeded; if GetDeviceCapabilities raises, the next scan
        // tries again.
        ActiveScanProfile = SelectedScanProfile;
        d->CapabilitiesTechnology = ScanProfile.Technology;
        d->CapabilitiesDevice = ScanProfile.Device;
    }

    DoSetWaitFormText(QStringLiteral("Starting background processors"), -1, QString(), false);
    // Started before the first page arrives, so pages are processed while the scanner is still
    // working.
    StartImportThreads();

    try {
        switch (ScanProfile.Technology) {
        case TzqScannerTechnology::zqST_TWAIN:
            ScanTWAIN();
            break;
        case TzqScannerTechnology::zqST_Simulation:
            ScanSimulation();
            break;
        default:
            throw Exception(QStringLiteral("unsupported scanner technology (%1)!")
                                .arg(TechnologyWord(ScanProfile.Technology)));
        }
        {
            // Nothing follows the last recorded page.
            WriteLock lock(d->BlobLock);
            // Cuts the unused tail so that the progress is a share of real pages: 3 pages in slots
            // 0 to 2 leave a table of 3, not 1000. Without any page, last ends at -1 and the table
            // becomes empty.
            qsizetype last = Blobs.size() - 1;
            while (last >= 0 && !(Blobs[last].Active && !Blobs[last].Disabled))
                --last;
            Blobs.resize(last + 1);
        }
        WaitForImportThreads();
    } catch (...) {
        // The threads are joined on failure too, and the status is set to 100 so the wait display
        // does not stay at an earlier step.
        StopImportThreads();
        DoSetWaitFormText(QStringLiteral("Finishing..."), 100, QString(), false);
        throw;
    }
    // From here on no import thread can reach the table, so the loop below reads it without the
    // lock.
    StopImportThreads();

    QString failures;
    for (const TzqScanBlob &blob : std::as_const(Blobs)) {
        if (blob.Active && !blob.Disabled && blob.Error) {
            failures +=
                blob.Path + QStringLiteral("\r\n>> Msg: ") + blob.Message + QStringLiteral("\r\n\r\n");
            d->Trace(QStringLiteral("blob exception on %1 (%2)").arg(blob.Id.toString(), blob.Message),
                     zqLog_Error);
        }
    }
    // Failed pages do not make the scan raise; they are shown together in one message, without the
    // trailing blank lines.
    if (!failures.isEmpty())
        DoShowMessage(failures.trimmed(), QString());
    DoSetWaitFormText(QStringLiteral("Finishing..."), 100, QString(), false);
    d->Trace(QStringLiteral("scanning finished"));
}

} // namespace zq::dovra
