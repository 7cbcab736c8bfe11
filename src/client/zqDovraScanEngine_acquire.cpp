#include "client/Logging.h"
#include "client/zqDovraScanEngine.h"
#include "client/zqDovraScanEngine_p.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/rtl/RtlMath.h"
#include "platform/scanner/Acquisition.h"
#include "platform/scanner/FolderSimulation.h"
#include "platform/scanner/OptionsDialog.h"
#include "platform/scanner/SaneDriver.h"
#include "system/zqFiles.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zq::dovra {

using namespace rtl;
using namespace detail;

namespace {

constexpr int kSaveAttempts = 10;

// Shows the hourglass while it lives, where there is a cursor to show.
struct BusyCursor
{
    BusyCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            shown = true;
        }
    }
    ~BusyCursor()
    {
        if (shown)
            QGuiApplication::restoreOverrideCursor();
    }
    bool shown = false;
};

void Pause(int Milliseconds)
{
    // Runs on the acquisition's worker thread, never on the GUI thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Writes a scanned image into the scan folder: 1 bit as a Group 4 TIFF, the rest as JPEG.
// Runs on the worker thread; a failed save is tried again with growing pauses.
QString StorePage(const QImage &Image, const QString &BasePath, qint32 JpegQuality)
{
    const bool bilevel = Image.depth() == 1;
    imagingkit::Image page = imagingkit::Image::fromQImage(Image, bilevel);
    if (page.isNull())
        throw Exception(QStringLiteral("the scanned image cannot be taken over"));
    if (Image.format() == QImage::Format_Grayscale8 && page.grayscale() != imagingkit::Status::Ok)
        qCWarning(lcClient) << "scanned grey page is kept in colour";
    const double dpi = Image.dotsPerMeterX() * 0.0254;
    if (dpi > 0)
        page.setResolution(dpi, Image.dotsPerMeterY() * 0.0254);
    const QString path = BasePath + (bilevel ? QStringLiteral(".tif") : QStringLiteral(".jpg"));
    int status = imagingkit::Status::Ok;
    for (int attempt = 1; attempt <= kSaveAttempts; ++attempt) {
        status = bilevel ? page.saveAsTiff(path, imagingkit::TiffCompression::CcittG4)
                         : page.saveAsJpeg(path, JpegQuality);
        if (status == imagingkit::Status::Ok)
            return path;
        if (attempt < kSaveAttempts)
            Pause(50 * attempt);
    }
    throw Exception((bilevel ? QStringLiteral("saving tiff exception (%1)!")
                             : QStringLiteral("saving jpeg exception (%1)!"))
                        .arg(status));
}

scanner::ColorMode ModeOf(TzqPixelType PixelType)
{
    switch (PixelType) {
    case zqPT_Gray:
        return scanner::ColorMode::Gray;
    case zqPT_Color:
        return scanner::ColorMode::Color;
    default:
        return scanner::ColorMode::BlackWhite;
    }
}

} // namespace

void TzqScanEngine::ScanTWAIN()
{
    d->Trace(QStringLiteral("start twain scanning"));
    BusyCursor busy;
    const QString operation = TagText(Translation, kStatusScanning) + QStringLiteral(" (SANE)");
    DoSetWaitFormText(TagText(Translation, kStatusInitializing), 10, operation, false);
    try {
        const TzqScannerProfile &p = ScanProfile;
        const bool overwrite = p.OverwriteHWCaps;
        scanner::ScanSettings settings;
        settings.driverOptions = scanner::OptionValuesFromText(p.ConfigString);
        settings.driverOptionsOnly = p.UseDriverCfgOnly;
        if (p.ScanSource == zqSS_Feeder && !DeviceCapabilities.HasFeeder) {
            d->Trace(QStringLiteral("device has no feeder, scanning from the flatbed"));
            ScanProfile.ScanSource = zqSS_Flatbed;
        }
        const bool feeder = p.ScanSource == zqSS_Feeder;
        const bool duplex = feeder && p.Duplex && (DeviceCapabilities.Duplex || overwrite);
        settings.source = duplex ? scanner::PaperSource::Duplex
                                 : (feeder ? scanner::PaperSource::Feeder : scanner::PaperSource::Flatbed);
        settings.batch = BatchScanning;
        if (!p.UseDriverCfgOnly) {
            settings.mode = ModeOf(p.PixelType);
            settings.resolution = p.Resolution;
            settings.contrast = p.Contrast;
            if (!p.AutoBrightness)
                settings.brightness = p.Brightness;
            // Automatic size is a whole-area scan here; otherwise the paper size sets the area.
            const bool autoSize = (DeviceCapabilities.AutoPageSize || overwrite) && p.AutoPageSize;
            if (!autoSize)
                settings.pageSizeMm = GetTwainPaperSizeMm(GetTwainPaperSize(p.PageSize));
            // The devices' own corrections, where the device offers them or the profile insists.
            if (DeviceCapabilities.Deskew || overwrite)
                settings.extraOptions.append({QStringLiteral("swdeskew"), -1, p.Deskew});
            if (DeviceCapabilities.BorderDetect || overwrite)
                settings.extraOptions.append({QStringLiteral("swcrop"), -1, p.RemoveBorders});
            // Blank-page skipping takes the share of dark pixels below which a page is blank, from
            // the profile's whiteness; despeckling the size of the lone dots it removes. Zero is off.
            if (DeviceCapabilities.BlankPages || overwrite)
                settings.extraOptions.append(
                    {QStringLiteral("swskip"), -1,
                     p.RemoveBlankPages ? std::clamp(100.0 - p.BlankWhiteness, 0.1, 100.0) : 0.0});
            if (DeviceCapabilities.Despeckle || overwrite)
                settings.extraOptions.append({QStringLiteral("swdespeck"), -1, p.Despeckle ? 1 : 0});
        }
        if (p.EnhancedTWAINCaps)
            settings.extraOptions += TwainCapValues(p.TWAINCaps, DeviceCapabilities.TWAINCaps);
        // The device's settings shown before scanning, as they stand with the profile's: the
        // operator's answer is scanned with, a cancel scans nothing.
        if (p.ShowTWAINUI) {
            QObject *context = &d->Context;
            settings.review = [this, context](QList<scanner::OptionDescriptor> &options) {
                bool confirmed = false;
                QMetaObject::invokeMethod(
                    context,
                    [this, &options, &confirmed] {
                        // The operator answers with the ordinary cursor, not the scan's hourglass.
                        const bool busy = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
                        if (busy)
                            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
                        const auto cursorBack = qScopeGuard([busy] {
                            if (busy)
                                QGuiApplication::restoreOverrideCursor();
                        });
                        try {
                            confirmed = scanner::CurrentOptionsPrompter()->EditOptions(
                                FormHandle ? FormHandle() : nullptr, ScanProfile.Device, options);
                        } catch (const std::exception &e) {
                            qCWarning(lcClient) << "the device's settings cannot be shown:" << e.what();
                        }
                        if (!confirmed)
                            d->Trace(QStringLiteral("scan cancelled in the device's settings"));
                    },
                    Qt::BlockingQueuedConnection);
                return confirmed;
            };
        }
        // The operator is told that the profile asks for what the device cannot do; the scan
        // goes on with one image per sheet.
        if (p.DualStream) {
            d->Trace(QStringLiteral("dual stream asks for two images per sheet; this device delivers one"),
                     zqLog_Warning);
            DoShowMessage(QStringLiteral("Dual streaming is not available on this device: it delivers "
                                         "one image per sheet."),
                          QString());
        }

        DoSetWaitFormText(TagText(Translation, kStatusAcquireImages), 50, operation, false);
        d->Simulation = false;
        RunAcquisition(std::make_shared<scanner::SaneDriver>(), settings);
    } catch (const scanner::EScannerOpenError &e) {
        DoShowMessage(QStringLiteral("TWAIN scan processing exception!"),
                      QStringLiteral("Unable to open TWAIN source! (%1)").arg(e.Message));
    } catch (const Exception &e) {
        DoShowMessage(QStringLiteral("TWAIN scan processing exception!"), e.Message);
    } catch (const std::exception &e) {
        DoShowMessage(QStringLiteral("TWAIN scan processing exception!"), QString::fromLocal8Bit(e.what()));
    }
}

void TzqScanEngine::ScanSimulation()
{
    d->Trace(QStringLiteral("start simulation scanning"));
    const QString operation = TagText(Translation, kStatusScanning) + QStringLiteral(" (Simulation)");
    DoSetWaitFormText(TagText(Translation, kStatusImportDocuments), -1, operation, false);
    auto simulation = std::make_shared<scanner::FolderSimulation>(SimulationPath, Debug);
    const qsizetype files = simulation->matchingFiles(ScanProfile.Device).size();
    d->SimulationCount = qint32(BatchScanning ? files : std::min<qsizetype>(files, 1));
    d->Simulation = true;
    scanner::ScanSettings settings;
    settings.batch = BatchScanning;
    // A failure while pages are taken ends the acquisition, not the scan: the pages taken before
    // it are processed and handed on like those of a device that failed.
    try {
        RunAcquisition(simulation, settings);
    } catch (const Exception &e) {
        DoShowMessage(e.Message, QString());
    } catch (const std::exception &e) {
        DoShowMessage(QString::fromLocal8Bit(e.what()), QString());
    }
}

void TzqScanEngine::RunAcquisition(std::shared_ptr<scanner::ScanDriver> Driver,
                                   const scanner::ScanSettings &Settings)
{
    // The worker reads only these copies.
    const QString folder = TempPath;
    const bool newIds = BatchScanning || TargetBlobId.isEmpty();
    const TIdType target = TargetBlobId;
    const qint32 quality = ScanProfile.JpegQuality;
    QObject *context = &d->Context;
    // Simulated pages are moved into the scan folder by the simulation, which checks each file.
    const std::shared_ptr<const scanner::FolderSimulation> simulation =
        std::dynamic_pointer_cast<const scanner::FolderSimulation>(Driver);
    auto onPage = [this, folder, newIds, target, quality, context, simulation](scanner::ScannedPage &page) {
        const TIdType id = newIds ? TzqTools::CreateId() : target;
        const QString base = folder + id.toString();
        QString path;
        QString name;
        if (page.file.isEmpty()) {
            path = StorePage(page.image, base, quality);
            name = QStringLiteral("Scan_%1").arg(page.number, 4, 10, QLatin1Char('0'));
        } else if (simulation) {
            const QFileInfo info(page.file);
            path = base + (info.suffix().isEmpty() ? QString() : u'.' + info.suffix());
            // A page swapped or gone since the listing is left out (logged); the batch goes on.
            try {
                if (!simulation->takePage(page.file, path))
                    return;
            } catch (const Exception &e) {
                qCWarning(lcClient) << "simulated page" << page.file << "cannot be taken:" << e.Message;
                throw Exception(QStringLiteral("file copy exception (%1)").arg(page.file));
            }
            name = info.completeBaseName();
        } else {
            throw Exception(QStringLiteral("file copy exception (%1)").arg(page.file));
        }
        QMetaObject::invokeMethod(
            context,
            [this, id, path, name, number = page.number, source = page.file] {
                PageArrived(id, path, name, number, source);
            },
            Qt::QueuedConnection);
    };
    d->PageError = nullptr;
    scanner::Acquisition acquisition(std::move(Driver), ScanProfile.Device, Settings, onPage);
    d->Running = &acquisition;
    const auto notRunning = qScopeGuard([this] { d->Running = nullptr; });
    acquisition.start();
    acquisition.waitForFinished();
    if (d->PageError)
        std::rethrow_exception(d->PageError);
    if (acquisition.error())
        std::rethrow_exception(acquisition.error());
}

void TzqScanEngine::PageArrived(const TIdType &Id, const QString &Path, const QString &Name,
                                qint32 PageNumber, const QString &Source)
{
    // Runs as a queued call inside the acquisition's wait: nothing may leave it by exception.
    try {
        // Recorded before anything that lets events run: showing the progress processes the
        // window's messages, which runs the calls of the pages scanned meanwhile. Recorded after
        // it, a page would take its sort id and slot behind those of the pages after it.
        AddBlob(Id, TargetTackId, Path, Name);
        if (d->Simulation) {
            DoSetWaitFormText(TzqFiles::ShortPath(Source, 50),
                              d->SimulationCount > 0
                                  ? qint32(DelphiRound(double(PageNumber) / d->SimulationCount * 100.0))
                                  : -1,
                              TagText(Translation, kStatusScanning) + QStringLiteral(" (Simulation)"), false);
        } else {
            DoSetWaitFormText(TagText(Translation, kStatusAcquireImages) + u' ' +
                                  QStringLiteral("%1").arg(PageNumber, 5, 10, QLatin1Char('0')),
                              50, TagText(Translation, kStatusScanning) + QStringLiteral(" (SANE)"), false);
        }
        if (ScanProfile.Preview && PreviewCallBack)
            PreviewCallBack(Path, PageNumber);
    } catch (...) {
        qCWarning(lcClient) << "scanned page" << Path << "could not be recorded; the scan stops";
        if (!d->PageError)
            d->PageError = std::current_exception();
        if (d->Running)
            d->Running->cancel();
    }
}

} // namespace zq::dovra
