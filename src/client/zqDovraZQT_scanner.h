#pragma once

// The scanner part of the client types (zqDovraZQT.h holds the same definitions): technologies,
// pixel types and paper sources, one scanned file on its way through the import threads, TWAIN
// capabilities, scanner profiles and what a device can do, and the callbacks between the scan
// engine, its import threads and the main window.

#if __has_include("client/zqDovraZQT.h")
#include "client/zqDovraZQT.h"
#else

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqTypes.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zq::dovra {

// zqST_ is also the prefix of the script types and the scan tasks.
enum class TzqScannerTechnology { zqST_ISIS, zqST_TWAIN, zqST_Simulation, zqST_KOFAX };
enum TzqPixelType { zqPT_Monochrome, zqPT_Gray, zqPT_Color };
enum TzqScanSource { zqSS_Flatbed, zqSS_Feeder };

// One scanned file waiting for, held by or done by an import thread.
struct TzqScanBlob
{
    bool Active = false;
    bool Disabled = false; // discarded: no blob
    TIdType Id;
    TIdType TackId;
    QString Path;
    QString Name;
    rtl::TDateTime TimeStamp;
    QString Extension; // lower case, with the dot
    quint32 Size = 0;
    quint32 SortId = 0;
    bool Compiled = false;
    bool Error = false;
    quint32 ThreadId = 0;
    quint32 WorkTicks = 0;
    QString Message;
};
using TzqScanBlobs = QList<TzqScanBlob>;

// One TWAIN capability of a profile or a device. Devices reached through SANE list their
// options here: Id is the option's number, Name its name.
struct TzqTWAINCap
{
    bool Active = false;
    bool Visible = false;
    qint32 Id = 0;
    QString Name;
    rtl::Variant Value;
    QList<rtl::Variant> Values;
    qint32 ItemType = 0;
};
using TzqTWAINCaps = QList<TzqTWAINCap>;

struct TzqScannerProfile
{
    bool Active = false;
    QString Name;
    bool Default = false;
    qint32 ShortcutId = 0;
    TzqScannerTechnology Technology = TzqScannerTechnology::zqST_ISIS;
    QString Device;
    qint32 Resolution = 0;
    TzqPixelType PixelType = zqPT_Monochrome;
    qint32 JpegQuality = 0;
    TzqScanSource ScanSource = zqSS_Flatbed;
    bool Preview = false;
    bool Duplex = false;
    bool RemoveBlankPages = false;
    bool Deskew = false;
    bool Despeckle = false;
    bool AutoRotate = false;
    qint32 Rotation = 0;
    bool RemoveBorders = false;
    bool AutoBrightness = false;
    bool AutoContrast = false;
    bool AutoPageSize = false;
    QString PageSize;
    qint32 Brightness = 0;
    qint32 Contrast = 0;
    bool OverwriteHWCaps = false;
    QString ConfigString; // the device driver's settings
    bool UseDriverCfgOnly = false;
    bool ScanAhead = false;
    bool DualStream = false;
    bool SoftDualStream = false;
    bool Dilate = false;
    bool EnhancedTWAINCaps = false;
    bool ShowTWAINUI = false;
    TzqTWAINCaps TWAINCaps;
    double BlankWhiteness = 0;
};
using TzqScannerProfiles = QList<TzqScannerProfile>;

struct TzqScannerDeviceCapabilities
{
    std::shared_ptr<rtl::TStringList> XResolutions = std::make_shared<rtl::TStringList>();
    std::shared_ptr<rtl::TStringList> YResolutions = std::make_shared<rtl::TStringList>();
    std::shared_ptr<rtl::TStringList> PageSizes = std::make_shared<rtl::TStringList>();
    bool ScanMonochrome = false;
    bool ScanGray = false;
    bool ScanColor = false;
    bool HasFeeder = false;
    bool HasFlatbed = false;
    bool Duplex = false;
    bool BorderDetect = false;
    bool Deskew = false;
    bool Despeckle = false;
    bool BlankPages = false;
    bool AutoRotate = false;
    bool AutoBrightness = false;
    bool AutoContrast = false;
    bool AutoPageSize = false;
    TzqTWAINCaps TWAINCaps;
};

// An import thread asks the scan engine for its next file (Blob.Active False: none) ...
using TGetScanBlobJobCallBackProc = std::function<void(quint32 ThreadId, TzqScanBlob &Blob)>;
// ... and hands it back processed.
using TSetScanBlobJobCallBackProc = std::function<void(quint32 ThreadId, TzqScanBlob &Blob)>;
// The main window shows a scanned image as a preview.
using TDisplayImageFileCallBack = std::function<void(const QString &FileName, qint32 PageNum)>;

} // namespace zq::dovra

#endif
