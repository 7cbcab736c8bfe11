#pragma once

// Not interface: the scan engine's own state, shared by its files.

#include "client/zqDovraScanEngine.h"
#include "platform/rtl/MREWSync.h"
#include "platform/scanner/ScanDriver.h"
#include "services/zqDevLog.h"

#include <QtCore/QObject>

#include <exception>
#include <vector>

namespace zq::scanner {
class Acquisition;
} // namespace zq::scanner

namespace zq::dovra::detail {

// Texts of the translation tags the engine shows, and their English defaults.
struct ScanTag
{
    const char *Tag;
    const char *Default;
};
inline constexpr ScanTag kStatusLoadingDeviceInfos{"STATUS_LOADINGDEVICEINFOS",
                                                   "Loading device information..."};
inline constexpr ScanTag kStatusWaitScanBgProcess{"STATUS_WAITSCANBGPROCESS",
                                                  "Waiting for background processing (%d pages left)..."};
inline constexpr ScanTag kStatusInitializing{"STATUS_INITIALIZING", "Initializing..."};
inline constexpr ScanTag kStatusScanning{"STATUS_SCANNING", "Scanning"};
inline constexpr ScanTag kStatusAcquireImages{"STATUS_ACQUIREIMAGES", "Acquiring images..."};
inline constexpr ScanTag kStatusImportDocuments{"STATUS_IMPORTDOCUMENTS", "Importing documents..."};

// The tag's translation, or its default without a translation.
QString TagText(const TzqScanEngine::TzqTranslate &Translation, const ScanTag &Tag);
// The technology's word, as messages name it.
QString TechnologyWord(TzqScannerTechnology Technology);
// Moves a page file into Folder (made private when it is made) under a name not taken yet; its
// new path, or empty when it cannot.
QString KeepPage(const QString &File, const QString &Folder);
// Rounds halves to the even neighbour.
// A profile's capabilities as option values, typed by the device's entry of the same id; those
// the device does not list are left out.
QList<scanner::OptionValue> TwainCapValues(const TzqTWAINCaps &Profile, const TzqTWAINCaps &Device);

} // namespace zq::dovra::detail

namespace zq::dovra {

struct TzqScanEngine::Private
{
    rtl::MREWSync BlobLock;
    std::vector<std::unique_ptr<TzqScanImportThread>> CompilerThreads;
    TzqDevLog DevLog;
    // Calls queued from workers run here, on the engine's thread.
    QObject Context;
    bool Scanning = false;
    scanner::Acquisition *Running = nullptr;
    std::exception_ptr PageError;
    qint32 SimulationCount = 0;
    bool Simulation = false;
    // The device whose capabilities DeviceCapabilities holds: a profile saved with another device
    // under the same name loads them again.
    TzqScannerTechnology CapabilitiesTechnology = TzqScannerTechnology::zqST_TWAIN;
    QString CapabilitiesDevice;

    void Trace(const QString &Line, TzqLogInfoType Type = zqLog_Trace);
};

} // namespace zq::dovra
