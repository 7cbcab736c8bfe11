#pragma once

// The client's scanning engine: one scan at a time acquires pages through a scanner technology,
// stores each page as a file in the scan folder, records it in the scan-blob table and lets
// the import threads correct, cache and upload the pages while scanning goes on; then it waits,
// showing progress, until every page is processed and reports failed pages in one message.
//
// TWAIN's part is played by SANE; the folder simulation reads files from a folder. ISIS and
// the third kit have no counterpart here: they are reported as unsupported technologies.
//
// Thread rule: every operation runs on the GUI thread. Pages are acquired on a worker thread
// and recorded on the GUI thread; while it waits, the engine runs a local event loop, so queued
// calls and window events go on. The import threads reach the table only through
// GetBlobJob and SetBlobJob. Failure rule: failures of single pages are collected and shown
// once; acquisition and set-up failures are shown through OnShowMessage; the rest raises.

#include "client/zqDovraZQT.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QWidget;

namespace zq::scanner {
class ScanDriver;
struct ScanSettings;
} // namespace zq::scanner

namespace zq::dovra {

// An import thread as the scan engine drives it; the client core installs the factory.
class TzqScanImportThread
{
public:
    virtual ~TzqScanImportThread() = default;
    virtual void Start() = 0;
    // Asks the thread to end after its current job.
    virtual void Terminate() = 0;
    virtual void WaitFor() = 0;
};

// What an import thread is given before it starts.
struct TzqScanImportThreadSettings
{
    qint32 ThreadNum = 0;
    bool Fallback = false; // the last thread: exempt from the memory guard
    TGetScanBlobJobCallBackProc GetBlobJobCallBackProc;
    TSetScanBlobJobCallBackProc SetBlobJobCallBackProc;
    // Called by the thread when it ends (any thread).
    std::function<void(qint32 ThreadNum)> OnTerminate;
    QString YonxSessionId;
    QString YonxServerUrl;
    QString YonxQueueName;
    QString YonxUserName;
    bool AllowPlainHttp = false;
    QString CachePath;
    // Where a page goes whose upload keeps failing; empty: it stays in the scan folder.
    QString FailedPath;
    // The blob a single-page scan replaces: its page is uploaded as the blob's new content.
    TIdType ReplaceBlobId;
    TzqScannerProfile ScanProfile;
    TzqScannerDeviceCapabilities DeviceCapabilities;
};

class TzqScanEngine
{
public:
    // Status, Progress (0 to 100, -1 for none), Operation, BigStatus.
    using TzqOnSetWaitFormText =
        std::function<void(const QString &Status, qint32 Progress, const QString &Operation, bool BigStatus)>;
    // MessageText, MessageDetails; the engine's messages are all errors with an OK button.
    using TzqOnShowMessage = std::function<void(const QString &MessageText, const QString &MessageDetails)>;
    // The text of a translation tag, or the default when there is none.
    using TzqTranslate = std::function<QString(const QString &Tag, const QString &Default)>;
    using TzqImportThreadFactory =
        std::function<std::unique_ptr<TzqScanImportThread>(const TzqScanImportThreadSettings &Settings)>;

    TzqScanEngine();
    ~TzqScanEngine();
    TzqScanEngine(const TzqScanEngine &) = delete;
    TzqScanEngine &operator=(const TzqScanEngine &) = delete;

    void SetScanProfile(const TzqScannerProfile &MyScanProfile);
    // One scan. Raises for an empty scan folder, a busy engine, failed set-up or an unsupported
    // technology; page failures are collected, acquisition failures shown.
    void Scan(quint32 MaxSortId, bool iBatchScanning, const TIdType &iBlobId, const TIdType &iTackId);

    // "name=TWAIN" per SANE device; nothing for the other technologies. Never raises.
    void GetDevices(TzqScannerTechnology Technology, rtl::TStrings &Devices);
    // Raises "Error loading device capabilities (...)!".
    void GetDeviceCapabilities(TzqScannerTechnology Technology, const QString &Device,
                               TzqScannerDeviceCapabilities &Capabilities);
    // The device's set-up dialog (built from its options, shown through the scanner layer's
    // prompter); the confirmed settings are kept in ConfigString. Failures are shown.
    void ConfigDevice(TzqScannerTechnology Technology, const QString &Device, QString &ConfigString,
                      TzqTWAINCaps &TWAINCaps, TzqScannerDeviceCapabilities &DeviceCapabilities);
    // The third kit cannot be created here: False.
    bool KOFAX_Installed();
    QString GetISISDriverPath();

    static QString GetTWAINCapName(qint32 CapId);
    static qint32 GetTwainPaperSize(const QString &PaperSize);
    // Width and height in millimetres of a TWAIN paper-size code; empty for none or unknown.
    static QSizeF GetTwainPaperSizeMm(qint32 PaperSize);
    // The 58 paper-size names in table order.
    static QStringList TwainPaperSizeNames();

    // Import-thread jobs (any thread).
    void GetBlobJob(quint32 ThreadId, TzqScanBlob &Blob);
    void SetBlobJob(quint32 ThreadId, TzqScanBlob &Blob);

    const TzqOnSetWaitFormText &OnSetWaitFormText() const { return FOnSetWaitFormText; }
    void SetOnSetWaitFormText(TzqOnSetWaitFormText Handler) { FOnSetWaitFormText = std::move(Handler); }
    const TzqOnShowMessage &OnShowMessage() const { return FOnShowMessage; }
    void SetOnShowMessage(TzqOnShowMessage Handler) { FOnShowMessage = std::move(Handler); }

    bool RemoteSession = false;
    qint32 NumberOfProcessors = 1;
    qint32 MaxThreads = 2;
    quint32 SortId = 0;
    bool Debug = false;
    bool DIBProcessing = true;
    bool DisableTwainCaps = false;
    bool BatchScanning = true;
    TIdType TargetBlobId;
    TIdType TargetTackId;
    quint32 ThreadProcCount = 0;
    QString Version;
    QString TempPath; // the scan folder
    // The parent of the driver's dialogs (the main window); the core fills it.
    std::function<QWidget *()> FormHandle;
    TzqScannerProfile ScanProfile;
    TzqScannerDeviceCapabilities DeviceCapabilities;
    TzqScannerDeviceCapabilities UIDeviceCapabilities;
    // The scan-blob table; read it only while no scan runs.
    TzqScanBlobs Blobs;
    QString ActiveScanProfile;
    QString SelectedScanProfile;
    bool ScanProfileChanged = false;
    TzqTranslate Translation;
    QString YonxSessionId;
    QString YonxServerUrl;
    QString YonxQueue;
    QString UserName;
    QString BlobCachePath;
    bool AllowPlainHttp = false; // as the core's own client
    // The folder of failed pages: pages whose upload keeps failing, and pages an earlier scan left
    // in the scan folder when the operator keeps them. Empty: nothing is kept.
    QString FailedPath;
    // Asked before the scan folder is emptied, with the pages an earlier scan left there: true
    // keeps them in FailedPath. Without it they are kept.
    std::function<bool(const QStringList &Files)> OnKeepLeftoverPages;
    TDisplayImageFileCallBack PreviewCallBack;
    // Makes the import threads; without it a scan cannot start.
    TzqImportThreadFactory ImportThreadFactory;
    // The simulation reads only below this folder, except in developer mode (Debug).
    QString SimulationPath;

private:
    void InitBlobs();
    void PrepareScanFolder(const QString &Path);
    void ClearBlobSlot(qsizetype Index);
    void AddBlob(const TIdType &BlobId, const TIdType &TackId, const QString &Path, const QString &Name);
    void StartImportThreads();
    void StopImportThreads();
    void ImportThreadDone(qint32 ThreadNum);
    void DoSetWaitFormText(const QString &Status, qint32 Progress, const QString &Operation, bool BigStatus);
    void DoShowMessage(const QString &MessageText, const QString &MessageDetails);
    void ScanTWAIN();
    void ScanSimulation();
    // Acquires on a worker thread and waits for it; pages are recorded here as they arrive.
    void RunAcquisition(std::shared_ptr<scanner::ScanDriver> Driver, const scanner::ScanSettings &Settings);
    void PageArrived(const TIdType &Id, const QString &Path, const QString &Name, qint32 PageNumber,
                     const QString &Source);
    void WaitForImportThreads();

    TzqOnSetWaitFormText FOnSetWaitFormText;
    TzqOnShowMessage FOnShowMessage;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq::dovra
