// The compiler thread: its body, the blob cycle, the tack loop and the files beside each page.

#include "client/zqDovraThreads.h"

#include "client/Logging.h"
#include "client/zqDovraHelper_p.h"
#include "client/zqDovraThreads_p.h"

#include "imaging/zqImaging.h"
#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "script/zqScriptLibraries.h"
#include "services/zqDevLog.h"
#include "system/zqBase64.h"
#include "system/zqConfigTools.h"
#include "system/zqGraphics.h"
#include "system/zqRegistry.h"
#include "system/zqToolsAvu2.h"
#include "text/zqTypes.h"
#include "yonx/zqClientEngineManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSaveFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

// ---- Unit settings ----

namespace {

// An empty Variant means the value does not exist, which lets readSettings tell a missing setting
// from a stored one.
Variant machineSetting(const char *name)
{
    const QString n = QString::fromLatin1(name);
    if (!TzqRegistry::ValueExists(registry::HKEY_LOCAL_MACHINE, kSettingsKey, n))
        return Variant();
    return TzqRegistry::GetValue(registry::HKEY_LOCAL_MACHINE, kSettingsKey, n, Variant(QString()));
}

TzqCompilerSettings readSettings()
{
    TzqCompilerSettings s;
    // Clamped as a 64-bit number before it is narrowed, so an oversized entry cannot wrap: 25000
    // becomes 10000 and -5 becomes 0.
    s.SCOPageLimit = qint32(std::clamp<qint64>(
        settingNumber(machineSetting("SCOPageLimit"), 10, QStringLiteral("SCOPageLimit")), 0, 10000));
    const Variant useImgUtil = machineSetting("UseImgUtil");
    s.UseImgUtil = !useImgUtil.isEmpty() && settingNumber(useImgUtil, 0, QStringLiteral("UseImgUtil")) != 0;
    // Without an application object the folder stays empty, and the default below is then the bare
    // program name.
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + u'/' : QString();
    const Variant path = machineSetting("ImgUtilPath");
    s.ImgUtilPath = path.isEmpty() ? program + QStringLiteral("zqimgutil") : path.toString();
    // The limit follows the pointer size of the build: 3600 MB for a 64-bit process, 1600 MB
    // otherwise. memoryGuard compares the process with it.
    s.MemoryLimitMB = sizeof(void *) == 8 ? 3600 : 1600;
    return s;
}

// The entry name used in both result files, the one of zoneRecognition and the one of
// formRecognition.
const QString kZone = QStringLiteral("Zone");

// False covers a file that cannot be opened as well as one that cannot be parsed. The root name is
// read and dropped, so callers do not learn which kind of file it was. Options such as
// AllowMultiParams have to be set on Cfg beforehand.
bool loadConfig(const QString &FileName, TzqConfigTools &Cfg)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString root;
    return Cfg.ParseConfigString(file.readAll(), root, false);
}

// A recognised zone as the viewer uses it: 3 pixels larger on every side than the engine found it.
// Both the fresh and the stored zones pass through here.
TzqSCOZone grownZone(TzqSCOZone Zone)
{
    // Works on a copy, so the caller's zone keeps the engine's rectangle. 10,10,50,20 becomes
    // 7,7,53,23; nothing is cut off at the page edge, so a Left of 1 becomes -2.
    Zone.Rect.Left -= 3;
    Zone.Rect.Top -= 3;
    Zone.Rect.Right += 3;
    Zone.Rect.Bottom += 3;
    return Zone;
}

} // namespace

// Read from the registry at the first call and kept until the process ends; later changes there
// have no effect on a running program.
const TzqCompilerSettings &CompilerSettings()
{
    static const TzqCompilerSettings settings = readSettings();
    return settings;
}

// A shared, changeable object. Execute copies it once at its start, while memoryGuard and the
// report steps read it afresh, so a later change reaches just some of the waits.
TzqCompilerTiming &CompilerTiming()
{
    static TzqCompilerTiming timing;
    return timing;
}

bool EngineLibraryMatches(const QString &Path, const QByteArray &Hash)
{
    // A blank hash counts as a mismatch, so an engine configured without one is not loaded.
    if (Hash.trimmed().isEmpty() || !QFileInfo(Path).isFile())
        return false;
    return TzqMD5::GetMD5FromFile(Path).compare(Hash.trimmed(), Qt::CaseInsensitive) == 0;
}

// The first character of the trimmed id in upper case: "a1b2" is kept under "A". An empty id gives
// an empty name. Changing this rule would orphan the files already in the cache.
QString CacheSubFolder(const TIdType &Id)
{
    return Id.toString().trimmed().left(1).toUpper();
}

bool ReadRecognitionFile(const QString &FileName, TzqKeyValueList &Results)
{
    // Cleared first, so after a failure the caller holds an empty list and not the results of an
    // earlier page.
    Results.clear();
    // Files are replaced by renaming, never rewritten in place; a failed read is a file that was
    // being replaced or removed at that moment.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The pause comes before the second and third attempts, so a file that stays unreadable
        // costs about 40 ms before false is returned.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TzqConfigTools cfg;
        cfg.AllowMultiParams = true;
        if (!loadConfig(FileName, cfg))
            continue;
        for (qint32 i = 0; i < cfg.ConfigList.size(); ++i) {
            const TzqConfigPart &part = cfg.ConfigList.at(i);
            if (!part.Active)
                continue;
            Results.append(
                TzqKeyValue{cfg.GetAttribute(i, QStringLiteral("Id"), Variant(QString()), true).toString(),
                            part.Value.toString()});
        }
        // A readable file without active entries is a success with an empty list.
        return true;
    }
    qCWarning(lcClient) << "recognition file" << FileName << "cannot be read";
    return false;
}

// ---- The thread ----

// ---- What the threads share ----

namespace detail {

// Asks for the stop before waiting; in the other order the wait would last until the body ended by
// itself.
WorkerThread::~WorkerThread()
{
    terminate();
    waitFor();
}

void WorkerThread::start(std::function<void()> Body)
{
    if (started())
        return;
    // Cleared before the thread exists. Done afterwards, it could overwrite the true of a body
    // that had already returned, and waitFor would then wait for an end that never shows.
    m_ended = false;
    m_thread = std::jthread([this, body = std::move(Body)](std::stop_token) {
        body();
        m_ended = true;
    });
}

void WorkerThread::terminate()
{
    if (!m_thread.joinable())
        return;
    {
        // doze holds the same lock while it tests for a stop, so the request cannot fall between
        // its test and its sleep.
        std::lock_guard lock(m_wakeLock);
        m_thread.request_stop();
    }
    m_wake.notify_all();
}

bool WorkerThread::terminated() const
{
    // Before start there is no stop state to ask, and the answer is false.
    return m_thread.get_stop_token().stop_requested();
}

void WorkerThread::waitFor()
{
    // A thread cannot join itself, so a call from the worker's own code returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        // A recognition script on the thread may be waiting for its box on the GUI thread.
        WaitForScriptThreads([this] { return m_ended.load(); });
        // m_ended is set while the thread is still running its last lines, so the join is needed
        // even after the wait above.
        m_thread.join();
    }
}

void WorkerThread::doze(quint32 Ms)
{
    std::unique_lock lock(m_wakeLock);
    // The predicate stays false, so a spurious wake-up does not shorten the pause: it ends when
    // the time is up or a stop is requested. With a stop already requested it returns immediately,
    // which is why loops test terminated() after dozing.
    m_wake.wait_for(lock, m_thread.get_stop_token(), std::chrono::milliseconds(Ms), [] { return false; });
}

void WorkerThread::begin(qint32 Priority, qint32 ThreadNum)
{
    // The kernel's thread id, which on Linux setpriority accepts in place of a process id, so the
    // nice value applies to this thread alone. For that reason begin has to run on the worker
    // thread itself.
    m_osId = quint32(::gettid());
    // Indexed by the clamped priority: 0 gives nice 19, 1 gives 15, 2 gives 10, and 3 or more
    // gives 0. A refusal by the system is logged and the thread goes on.
    static constexpr int kNice[] = {19, 15, 10, 0, 0, 0, 0};
    if (::setpriority(PRIO_PROCESS, id_t(m_osId.load()), kNice[std::clamp(Priority, 0, 6)]) != 0)
        qCInfo(lcClient) << "worker thread" << ThreadNum << "keeps its priority";
}

void writeFileAtomically(const QString &FileName, const QByteArray &Data)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so a reader finds the old
    // content or the complete new one. If a step fails, the throw leaves before commit has
    // succeeded and the target stays as it was.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.commit())
        throw Exception(QStringLiteral("cannot write ") + FileName + QStringLiteral(" (") +
                        file.errorString() + u')');
}

void saveConfigAtomically(TzqConfigTools &Cfg, const QString &Root, const QString &FileName)
{
    writeFileAtomically(FileName, Cfg.BuiltConfigString(Root, false, false, false));
}

// Writes the PageCount parameter that blobJob reads back from the page's _info.xml.
void writePageCountFile(const QString &FileName, qint32 PageCount)
{
    TzqConfigTools cfg;
    cfg.AddConfigParam(QStringLiteral("PageCount"), Variant(PageCount), false, true);
    saveConfigAtomically(cfg, QStringLiteral("zqBlobInfo"), FileName);
}

QString exceptionLine(const char *Prefix, const std::exception &Error, const char *Suffix)
{
    // The program's own exceptions carry a class name and a Unicode message; others are shown as
    // std::exception with what() read in the local encoding.
    const auto *rtlError = dynamic_cast<const Exception *>(&Error);
    const QString cls = rtlError ? rtlError->ClassName() : QStringLiteral("std::exception");
    const QString text = rtlError ? rtlError->Message : QString::fromLocal8Bit(Error.what());
    return QString::fromLatin1(Prefix) + cls + QStringLiteral(" - ") + text + QString::fromLatin1(Suffix);
}

// True means the memory was too high and the thread has already dozed, so the caller should start
// its round again instead of taking a job. Exempt threads get false without being measured.
bool memoryGuard(bool Exempt, TzqDevLog &Log, WorkerThread &Thread)
{
    if (Exempt)
        return false;
    const double mb = TzqTools::GetProcessMemoryUsage(quint32(::getpid())) / 1048576.0;
    // Reaching the limit already counts as too much: with 3600 set, 3599.9 passes and 3600.0
    // dozes.
    if (mb < CompilerSettings().MemoryLimitMB)
        return false;
    Log.Add(Variant(QStringLiteral("current process memory usage (") + QString::number(mb, 'f', 2) +
                    QStringLiteral(" mbyte) is too high - dozing 500ms")),
            zqLog_Info);
    Thread.doze(CompilerTiming().MemoryDoze);
    return true;
}

} // namespace detail

// ---- The thread ----

TCompilerThread::TCompilerThread() : m_thread(std::make_unique<detail::WorkerThread>()) {}

// Execute uses this object's members until it returns, so the thread must have ended before they
// are destroyed.
TCompilerThread::~TCompilerThread()
{
    Terminate();
    WaitFor();
}

void TCompilerThread::Start()
{
    m_thread->start([this] { Execute(); });
}

bool TCompilerThread::Started() const
{
    return m_thread->started();
}

void TCompilerThread::Terminate()
{
    m_thread->terminate();
}

bool TCompilerThread::Terminated() const
{
    return m_thread->terminated();
}

bool TCompilerThread::Running() const
{
    return m_thread->running();
}

void TCompilerThread::WaitFor()
{
    m_thread->waitFor();
}

// May be called from another thread. The id is just parked here, and the compiler thread takes it
// over before its next job; of two renewals in between, the later one wins.
void TCompilerThread::RenewSession(const TIdType &SessionId)
{
    std::lock_guard lock(m_renewLock);
    m_renewedSession = SessionId;
}

void TCompilerThread::adoptRenewedSession()
{
    std::optional<TIdType> renewed;
    {
        std::lock_guard lock(m_renewLock);
        // The swap empties the shared slot under the lock, so a renewal is applied once, and the
        // client is changed outside the lock by the thread that uses it.
        renewed.swap(m_renewedSession);
    }
    if (renewed && m_client)
        m_client->SessionId = *renewed;
}

quint32 TCompilerThread::ThreadID() const
{
    return m_thread->osId();
}

// The whole life of the thread: a delayed start, client and engines, then cycles until a stop is
// requested. An error inside a cycle is logged and followed by a pause; an error in the
// preparation ends the thread. Both ways lead through the same release of the engines and the
// client.
void TCompilerThread::Execute()
{
    m_thread->begin(Priority, ThreadNum);
    // Below zero means no engine loaded. loadEngines replaces it for libraries that pass the hash
    // test, and the recognition steps look at it before they call the engine manager.
    SCOEngine.Id = -1;
    for (TzqRecognitionSchemeZone &zone : RecognitionScheme.Zones)
        zone.Engine.Id = -1;
    m_log = std::make_unique<TzqDevLog>();
    m_log->LogPrefix = QStringLiteral("zqdvprocessthread");
    m_log->ThreadId = ThreadNum;
    m_log->InstantLog = true;
    const TzqCompilerTiming timing = CompilerTiming();
    // Waits the start delay plus a random part below it, so threads started together do not all
    // begin at the same moment: 1000 gives 1000 to 1999 ms. The max keeps the random bound above
    // zero when the delay is 0.
    m_thread->doze(timing.StartDelay +
                   QRandomGenerator::global()->bounded(std::max<quint32>(timing.StartDelay, 1)));
    try {
        m_client = std::make_unique<TzqYonxClientTools>(YonxServerUrl);
        m_client->SessionId = YonxSessionId;
        m_client->UserName = YonxUserName;
        m_client->AllowPlainHttp = AllowPlainHttp;
        m_engines = std::make_unique<TzqClientEngineManager>();
        m_engines->ThreadId = qint32(ThreadID());
        // Needs m_engines, and runs on this thread, the same one that later executes and finalizes
        // the engines.
        loadEngines();
        while (!Terminated()) {
            try {
                // A thread with the tack job does nothing else: its other job flags are not looked
                // at, because blobCycle is not called.
                if (ThreadJob.contains(zqTJ_CacheTacks))
                    tackLoop();
                else
                    blobCycle();
            } catch (const std::exception &e) {
                m_log->Add(Variant(exceptionLine("document processing exception (", e, ") - dozing 2000ms")),
                           zqLog_Error);
                m_thread->doze(timing.ErrorDoze);
            }
            m_thread->doze(timing.CyclePause);
        }
    } catch (const std::exception &e) {
        m_log->Add(Variant(exceptionLine("thread processing exception (", e, ")")), zqLog_Error);
    }
    // Also reached after a failed start, when the manager may not have been created. The engines
    // are finalized before the manager is destroyed, and its Message is still needed for the log
    // line.
    if (m_engines && !m_engines->FinalizeEngines())
        qCInfo(lcClient) << "compiler thread" << ThreadNum << "engines:" << m_engines->Message;
    m_engines.reset();
    m_client.reset();
    // Runs on the compiler thread as its last step, after client and engines are gone. The handler
    // must not count on being on the GUI thread, and Running() need not have changed yet.
    if (OnTerminate)
        OnTerminate(this);
}

void TCompilerThread::loadEngines()
{
    // Only a library whose bytes carry the hash the application names is loaded: the cache
    // folder is the user's, and a changed library would run as this program.
    auto verified = [this](const QString &path, const QByteArray &hash) {
        // A missing path or file is passed over without a log entry; it simply leaves the engine's
        // Id at -1. Just a file that is there with other bytes is logged as an error.
        if (path.isEmpty() || !QFile::exists(path))
            return false;
        if (!EngineLibraryMatches(path, hash)) {
            m_log->Add(
                Variant(QStringLiteral("engine hash mismatch - ") + path + QStringLiteral(" not loaded")),
                zqLog_Error);
            return false;
        }
        return true;
    };
    auto load = [this](const QString &name, const QString &path, const QString &config,
                       const QByteArray &script, bool wide) {
        // Registering gives the id under which the later recognition calls find the engine;
        // initializing is a second step with that id.
        const qint32 id = m_engines->RegisterEngine(name, path, config, script, wide, zqET_RecognitionEngine);
        if (!m_engines->InitializeEngine(id))
            m_log->Add(Variant(QStringLiteral("engine init exception - ") + m_engines->Message), zqLog_Error);
        return id;
    };
    if (verified(SCOEngine.Path, SCOEngine.Hash))
        SCOEngine.Id = load(QStringLiteral("SCO"), SCOEngine.Path, SCOEngine.Config, SCOEngine.Script,
                            SCOEngine.UCSupport);
    for (TzqRecognitionSchemeZone &zone : RecognitionScheme.Zones)
        if (verified(zone.Engine.Path, zone.Engine.Hash))
            zone.Engine.Id = load(zone.Engine.Name, zone.Engine.Path, zone.Engine.Config, zone.Engine.Script,
                                  zone.Engine.UCSupport);
}

// Takes jobs one after another until none is left or a stop is requested, then goes back to
// Execute for the cycle pause.
void TCompilerThread::blobCycle()
{
    bool requested = false;
    bool hadJob = false;
    do {
        if (memoryGuard(Fallback, *m_log, *m_thread)) {
            // With high memory before the first request the cycle is given up. Later, continue
            // jumps to the loop condition, where hadJob still holds the true of the last job, so
            // the thread keeps dozing and measuring until memory falls.
            if (!requested)
                return;
            continue;
        }
        hadJob = blobJob();
        requested = true;
    } while (!Terminated() && hadJob);
}

bool TCompilerThread::blobJob()
{
    // Done between jobs, so the session does not change in the middle of a page.
    adoptRenewedSession();
    TzqBlob blob;
    bool high = false;
    GetBlobJobCallBackProc(ThreadID(), ThreadJob.contains(zqTJ_CompileThumbnail),
                           ThreadJob.contains(zqTJ_CompileSCOZones),
                           ThreadJob.contains(zqTJ_CompileRecognitionForm),
                           ThreadJob.contains(zqTJ_UpdateServerBlob), blob, high);
    // False tells blobCycle that there was nothing to do; a page that was handled returns true,
    // also when it was cut short by a stop.
    if (!blob.Active || blob.Id.isEmpty())
        return false;
    const QString id = blob.Id.toString().trimmed();
    const QString base = CachePath + CacheSubFolder(blob.Id) + u'/' + id;
    const QString file = base + blob.Extension;
    // Hands the page back with true, while the calls for interim results pass false. A page that
    // is still not cached is followed by a pause, so a failing fetch is not repeated at full
    // speed.
    auto report = [&] {
        SetBlobJobCallBackProc(ThreadID(), true, blob);
        if (!blob.Cached && !Terminated()) {
            m_log->Add(Variant(QStringLiteral("blob not cached - sleeping 2000ms")), zqLog_Warning);
            m_thread->doze(CompilerTiming().ErrorDoze);
        }
    };
    try {
        // The id and extension became a file name in the core only after they were checked.
        if (!TzqPaths::IsValidId(id) || !isSafeExtension(blob.Extension))
            throw Exception(QStringLiteral("blob ") + id + QStringLiteral(" names no cache file"));
        // Fetch.
        if (ThreadJob.contains(zqTJ_CacheBlobs) || high) {
            // A file already in the cache is taken as it is, without asking the server.
            if (QFile::exists(file)) {
                blob.Cached = true;
            } else {
                QDir().mkpath(QFileInfo(file).path());
                try {
                    m_client->GetBlob(blob.Id, file);
                } catch (const Exception &e) {
                    if (m_client->HTTPResponseCode != 404) {
                        // Reported with the page (below), for a viewer waiting for it.
                        ++blob.FetchFailures;
                        blob.FetchError = e.Message;
                        throw;
                    }
                    // The server no longer holds the page (another operator released or removed it):
                    // the core drops it and it is not asked for again.
                    qCInfo(lcClient).noquote() << "page" << id << "is gone from the server:" << e.Message;
                    m_log->Add(
                        Variant(QStringLiteral("blob ") + id + QStringLiteral(" gone from the server")),
                        zqLog_Warning);
                    // Reported directly and not through report(), which would add the pause for an
                    // uncached page. True lets the cycle go straight on to the next job.
                    blob.Active = false;
                    SetBlobJobCallBackProc(ThreadID(), true, blob);
                    return true;
                }
                blob.Cached = true;
                blob.FetchError.clear();
                // For an urgent page the arrival of the file is reported at once, before the
                // slower thumbnail and recognition steps.
                if (high)
                    SetBlobJobCallBackProc(ThreadID(), false, blob);
            }
        }
        // A stop is honoured between the steps. The page is still handed back, with the flags of
        // the remaining steps unset.
        if (Terminated()) {
            report();
            return true;
        }
        // Thumbnail.
        if ((ThreadJob.contains(zqTJ_CompileThumbnail) || high) && !blob.CompilerStatus.Thumbnail &&
            blob.Cached) {
            const QString thumb = base + QStringLiteral("_thumb.jpg");
            try {
                // An existing thumbnail is reused unless the page's image has changed. Built or
                // reused, the bytes are then read from the file, so both cases share one path.
                if (!QFile::exists(thumb) || blob.Changes.Image)
                    ThumbnailBuilder(file, thumb, blob, m_log.get());
                QFile f(thumb);
                if (!f.open(QIODevice::ReadOnly))
                    throw Exception(QStringLiteral("read thumbnail file ") + thumb +
                                    QStringLiteral(" exception"));
                blob.ThumbData = f.readAll();
            } catch (const Exception &e) {
                // A page whose file cannot be read would be tried again at every cycle and every
                // paint of its row: it keeps the default picture until its image changes, and the
                // failure is named once.
                qCWarning(lcClient).noquote() << "no thumbnail of page" << id << ":" << e.Message;
                m_log->Add(Variant(QStringLiteral("thumbnail exception (") + e.Message + u')'), zqLog_Error);
                blob.ThumbData.clear();
            }
            blob.CompilerStatus.Thumbnail = true;
        }
        // Page count.
        const QString info = base + QStringLiteral("_info.xml");
        // A stored count takes precedence over the one in the job; the file is written just when
        // it is missing and a count is known, for instance from the thumbnail step. The clamp
        // precedes the 16-bit cast, so 70000 becomes 65535 and not 4464.
        if (QFile::exists(info)) {
            TzqConfigTools cfg;
            if (loadConfig(info, cfg))
                blob.PageCount = quint16(std::clamp<qint64>(
                    settingNumber(cfg.GetConfigParam(QStringLiteral("PageCount"), Variant(1)), 1,
                                  QStringLiteral("PageCount")),
                    0, 65535));
        } else if (blob.PageCount > 0) {
            writePageCountFile(info, blob.PageCount);
        }
        if (Terminated()) {
            report();
            return true;
        }
        // Recognition; every failure counts.
        try {
            // An urgent page gets recognition even from a thread without that job flag; work
            // already marked done is left out.
            if ((ThreadJob.contains(zqTJ_CompileSCOZones) || high) && !blob.CompilerStatus.SCOZones &&
                blob.Cached)
                zoneRecognition(blob, high, file, base + QStringLiteral("_sco.xml"));
            // A stop asked for meanwhile waits for no form recognition: the page goes back with
            // it still to do.
            if (!Terminated() && (ThreadJob.contains(zqTJ_CompileRecognitionForm) || high) &&
                !blob.CompilerStatus.FormRecognition && blob.Cached)
                formRecognition(blob, file, base + QStringLiteral("_reco.xml"));
        } catch (...) {
            // Stops at 255 instead of counting on. The recognition steps give up from 100, so a
            // count that wrapped to 0 would make them try again. The rethrow reaches the outer
            // handler, which reports the page with the raised count.
            if (blob.CompilerStatus.Errors < 255)
                ++blob.CompilerStatus.Errors;
            throw;
        }
    } catch (...) {
        report();
        throw;
    }
    report();
    return true;
}

void TCompilerThread::zoneRecognition(TzqBlob &Blob, bool High, const QString &File, const QString &ScoFile)
{
    // Marked as done although nothing was recognised: this ends the attempts on a page that has
    // failed 100 times.
    if (Blob.CompilerStatus.Errors >= 100) {
        Blob.CompilerStatus.SCOZones = true;
        m_log->Add(Variant(QStringLiteral("too many errors - sco prcoessing of this blob skipped")),
                   zqLog_Warning);
        return;
    }
    if (SCOEngine.Id < 0) {
        Blob.CompilerStatus.SCOZones = true;
        return;
    }
    // Stored results spare the engine run. The file holds the areas as the engine found them, so
    // they are grown here on reading.
    if (QFile::exists(ScoFile)) {
        TzqConfigTools cfg;
        cfg.AllowMultiParams = true;
        if (!loadConfig(ScoFile, cfg))
            throw Exception(QStringLiteral("sco file ") + ScoFile + QStringLiteral(" cannot be read"));
        Blob.SCOZones.clear();
        for (qint32 i = 0; i < cfg.ConfigList.size(); ++i) {
            if (!cfg.ConfigList.at(i).Active)
                continue;
            TzqSCOZone zone;
            zone.Rect = TzqTypes::StrToRect(
                cfg.GetAttribute(i, QStringLiteral("Area"), Variant(QStringLiteral("0,0,0,0")), false)
                    .toString());
            zone.Page = qint32(settingNumber(cfg.GetAttribute(i, QStringLiteral("Page"), Variant(0), false),
                                             0, QStringLiteral("Page")));
            zone.Text = cfg.ConfigList.at(i).Value.toString();
            Blob.SCOZones.append(grownZone(zone));
        }
        Blob.CompilerStatus.SCOZones = true;
        return;
    }

    // Page images in the temporary folder.
    TStringList pages;
    const qint32 limit = CompilerSettings().SCOPageLimit;
    try {
        if (TzqImaging::IsTIFF(File)) {
            (void)TzqImaging::SplitTIFF(File, TempPath, &pages, limit, false, QStringLiteral("sco_"),
                                        zqBM_Default);
        } else if (TzqImaging::IsPDF(File)) {
            (void)TzqImaging::ConvertPDFtoImages(File, TempPath + QStringLiteral("sco_.tif"), &pages, 200, 90,
                                                 false, false, limit, zqBM_Default, QStringLiteral("sco_"));
        } else {
            // A fresh id in the name keeps threads that share the temporary folder from
            // overwriting one another's image.
            const QString target =
                TempPath + QStringLiteral("sco_") + TzqTools::CreateId().toString() + QStringLiteral(".tif");
            if (TzqImaging::Convert(File, target, false, -1, 90, 300, false, false, 0, true, 9, 0, 0,
                                    zqBM_Default))
                pages.Add(target);
        }
    } catch (const Exception &e) {
        // A page file that cannot be made is a page less to recognise.
        m_log->Add(Variant(QStringLiteral("sco page conversion failed (") + e.Message + u')'), zqLog_Warning);
    }
    // Called on success and on failure alike, so the temporary images do not outlive this call.
    auto removePages = [&pages] {
        for (qint32 i = 0; i < pages.Count(); ++i)
            QFile::remove(pages.Strings(i));
    };
    try {
        TzqConfigTools cfg;
        cfg.AllowMultiParams = true;
        Blob.SCOZones.clear();
        for (qint32 page = 0; page < pages.Count(); ++page) {
            TzqSCOZones zones;
            if (!m_engines->ExecuteSCORecognition(SCOEngine.Id, pages.Strings(page), zones))
                throw Exception(QStringLiteral("sco recognition exception (") + m_engines->Message + u')');
            for (TzqSCOZone &zone : zones) {
                zone.Page = page;
                // The file gets the engine's own rectangle and the page gets the grown copy.
                // Storing the grown one would add the margin again at the next reading: Left 10
                // would become 7 now and 4 later.
                const qint32 entry = cfg.AddConfigParam(kZone, Variant(zone.Text), false, false);
                (void)cfg.AddAttribute(entry, QStringLiteral("Area"),
                                       Variant(QString::fromLatin1(TzqTypes::RectToStr(zone.Rect))));
                (void)cfg.AddAttribute(entry, QStringLiteral("Page"), Variant(page));
                Blob.SCOZones.append(grownZone(zone));
            }
            // An urgent page shows its zones page by page; others are reported once, by blobJob at
            // the end.
            if (High)
                SetBlobJobCallBackProc(ThreadID(), false, Blob);
        }
        // Written after the last page, so an engine failure on page 3 leaves no file behind and
        // the next attempt starts from the first page, not from half a result.
        saveConfigAtomically(cfg, QStringLiteral("zqSCOZones"), ScoFile);
    } catch (...) {
        removePages();
        throw;
    }
    removePages();
    Blob.CompilerStatus.SCOZones = true;
}

// Runs each scheme zone's engine on the page file itself and stores the texts under the zone
// names. The results are not put into the page: they stay in the file, in the form
// ReadRecognitionFile reads, with the name in Id and the text as the value.
void TCompilerThread::formRecognition(TzqBlob &Blob, const QString &File, const QString &RecoFile)
{
    if (Blob.CompilerStatus.Errors >= 100) {
        m_log->Add(
            Variant(QStringLiteral("too many errors - form recognition prcoessing of this blob skipped")),
            zqLog_Warning);
    } else if (!RecognitionScheme.Zones.isEmpty()) {
        if (QFile::exists(RecoFile)) {
            m_log->Add(Variant(QStringLiteral("recognition results already exists")), zqLog_Trace);
        } else {
            TzqConfigTools cfg;
            cfg.AllowMultiParams = true;
            for (const TzqRecognitionSchemeZone &zone : std::as_const(RecognitionScheme.Zones)) {
                // A zone whose engine was not loaded gets no entry, and the others are still
                // recognised.
                if (zone.Engine.Id < 0)
                    continue;
                QString text;
                if (!m_engines->ExecuteRecognition(zone.Engine.Id, File, zone.Zone,
                                                   RecognitionScheme.LengthUnit, QByteArray(), text))
                    throw Exception(QStringLiteral("recognition exception (") + m_engines->Message + u')');
                const qint32 entry = cfg.AddConfigParam(kZone, Variant(text), false, false);
                (void)cfg.AddAttribute(entry, QStringLiteral("Id"), Variant(zone.Name));
                (void)cfg.AddAttribute(entry, QStringLiteral("Area"),
                                       Variant(QString::fromLatin1(TzqTypes::RectToStr(zone.Zone))));
            }
            // Reached when no zone has failed; a throw above leaves no file, so existing results
            // are complete for the engines that were loaded.
            saveConfigAtomically(cfg, QStringLiteral("zqFormRecognition"), RecoFile);
        }
    }
    // Also set for an empty scheme, for existing results and after too many errors; a failed
    // recognition leaves by exception and does not get here.
    Blob.CompilerStatus.FormRecognition = true;
}

void TCompilerThread::tackLoop()
{
    // Only the header values are read here: the pages stay references to the server's blobs,
    // which are neither on this computer nor needed for the list.
    TzqQueueTools tools;
    while (!Terminated()) {
        // Unlike in blobCycle no thread is exempt here, and continue goes back to the stop test
        // before measuring again.
        if (memoryGuard(false, *m_log, *m_thread))
            continue;
        adoptRenewedSession();
        TzqTack tack;
        GetTackJobCallBackProc(ThreadID(), tack);
        // No tack waiting: back to Execute, whose cycle pause separates the questions.
        if (!tack.Active || tack.Id.isEmpty())
            return;
        auto report = [&] {
            SetTackJobCallBackProc(ThreadID(), tack);
            if (!tack.Cached && !Terminated()) {
                m_log->Add(Variant(QStringLiteral("tack not cached - sleeping 2000ms")), zqLog_Warning);
                m_thread->doze(CompilerTiming().ErrorDoze);
            }
        };
        try {
            const QString id = tack.Id.toString().trimmed();
            if (!TzqPaths::IsValidId(id))
                throw Exception(QStringLiteral("tack ") + id + QStringLiteral(" names no cache file"));
            const QString file = DocCachePath + id + QStringLiteral("_doc.xml");
            if (QFile::exists(file)) {
                // The header values are not read again from a cached file; tack.MetaData stays as
                // the callback delivered it.
                tack.Cached = true;
            } else {
                const QByteArray xml = m_client->GetTackXML(tack.Id);
                if (!xml.isEmpty()) {
                    TDocumentQueueRecord document;
                    // The parser works on a copy, so the file below receives the bytes exactly as
                    // the server sent them.
                    QByteArray text = xml;
                    if (!tools.LoadDocumentXML(document, text, false, false, false))
                        m_log->Add(Variant(QStringLiteral("tack document not read (") + tools.Message + u')'),
                                   zqLog_Warning);
                    tack.MetaData.clear();
                    for (const TzqMetaField &field : std::as_const(document.MetaData))
                        tack.MetaData.append(TzqKeyValue{field.IntField, field.Value});
                    try {
                        // Caught here and not passed on: the header values already read are still
                        // reported, with Cached left false, and report() then adds the pause.
                        writeFileAtomically(file, xml);
                        tack.Cached = true;
                    } catch (const Exception &e) {
                        m_log->Add(
                            Variant(QStringLiteral("saving xml stream exception (") + e.Message + u')'),
                            zqLog_Error);
                    }
                }
            }
        } catch (...) {
            report();
            // Goes to the handler in Execute, after the tack has been handed back.
            throw;
        }
        report();
    }
}

// ---- Thumbnails ----

void ThumbnailBuilder(const QString &Source, const QString &Target, TzqBlob &Blob, TzqDevLog *DevLog)
{
    const TzqCompilerSettings &settings = CompilerSettings();
    // The external program is used for PDF files when the setting asks for it. This way leaves
    // Blob.PageCount untouched, while the two below set it.
    if (settings.UseImgUtil && TzqImaging::IsPDF(Source)) {
        const QStringList args{QStringLiteral("--task=zqIUT_Thumbnail"),
                               QStringLiteral("--sourcefile=") + Source,
                               QStringLiteral("--targetfile=") + Target, QStringLiteral("--thumbsize=300")};
        // The arguments travel as one command line, so each is quoted to keep a path with spaces
        // together, as in "--targetfile=/my cache/x_thumb.jpg".
        QStringList quoted;
        for (const QString &arg : args)
            quoted << u'"' + arg + u'"';
        quint32 exitCode = 0;
        // Both a program that could not be run and an exit code other than 0 count as failure;
        // blobJob catches the exception and keeps the default picture.
        if (!TzqTools::ExecAndWait(settings.ImgUtilPath, quoted.join(u' '), 0, exitCode) || exitCode != 0)
            throw Exception(QStringLiteral("cannot create thumbnail with imgutil"));
        return;
    }
    if (IsViewableFile(Source)) {
        qint32 pages = 0;
        TzqImaging::CreatePagesThumbnail(Source, Target, 300, 70, pages);
        Blob.PageCount = quint16(std::clamp(pages, 0, 65535));
        return;
    }
    if (DevLog)
        DevLog->Add(
            Variant(QStringLiteral("unsupported thumbnail source - creating document icon thumbnail")),
            zqLog_Trace);
    // A file that cannot be drawn counts as one page and is shown by the icon of its type.
    Blob.PageCount = 1;
    if (!TzqGraphics::GetJpegIconFromFile(Source, Target, false, 0xFFFFFF, 0xFFFFFF, 300, 300, true))
        throw Exception(QStringLiteral("create thumbnail failed (icon of ") + Source + u')');
}

} // namespace zq::dovra
