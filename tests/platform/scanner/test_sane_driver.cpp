/*
 * Drives SaneDriver against the SANE test device and checks devices, capabilities, page images,
 * option order, failures and stopping. Most scans go through the fixture's scan(), which fills in
 * a small default area and collects the pages while the driver runs. The last two tests put an
 * Acquisition around the driver, so pages are handled on a worker thread while the test's thread
 * waits for the end.
 */
#include "platform/scanner/Acquisition.h"
#include "platform/scanner/SaneDriver.h"
#include "support/SaneTestDevice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <latch>
#include <utility>

namespace zq {
namespace {

using scanner::ColorMode;
using scanner::PaperSource;

class SaneDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZQ_REQUIRE_PEER(test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
    }

    // Scans and keeps the pages; the settings of every case: 50 dpi on an A7-sized area.
    QList<QImage> scan(scanner::ScanSettings settings, std::stop_source stop = {})
    {
        // Only unset values are replaced, so a case can still choose its own resolution or page
        // size.
        if (settings.resolution == 0)
            settings.resolution = 50;
        // A default-constructed QSizeF is invalid and therefore counts as empty.
        if (settings.pageSizeMm.isEmpty())
            settings.pageSizeMm = QSizeF(74, 105);
        QList<QImage> pages;
        const int count = driver.scan(
            test::SaneTestDevice::deviceName(), settings,
            [&](scanner::ScannedPage &page) {
                // Page numbers start at 1 and have no gaps: the list holds n pages when page n + 1
                // arrives.
                EXPECT_EQ(page.number, pages.size() + 1);
                pages << page.image;
            },
            stop.get_token());
        // The driver's count must match the pages handed over, and the handler must have run for
        // them by the time scan() returns.
        EXPECT_EQ(count, pages.size());
        return pages;
    }

    // Declared before the driver, so the device is set up first and destroyed last.
    test::SaneTestDevice device;
    scanner::SaneDriver driver;
};

TEST_F(SaneDriverTest, ListsOnlyTheDevicesOfItsConfiguration)
{
    const QList<scanner::Device> devices = driver.listDevices();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.first().name, test::SaneTestDevice::deviceName());
}

TEST_F(SaneDriverTest, CapabilitiesOfTheTestDevice)
{
    const scanner::Capabilities caps = driver.capabilities(test::SaneTestDevice::deviceName());
    // Grey at 1 bit counts as line art; the feeder is the "Automatic Document Feeder" source.
    EXPECT_TRUE(caps.monochrome && caps.gray && caps.color);
    EXPECT_TRUE(caps.flatbed && caps.feeder);
    EXPECT_FALSE(caps.duplex);
    // A range of 1 to 1200 dpi offers the usual steps inside it.
    EXPECT_EQ(caps.resolutions, (QList<int>{50, 75, 100, 150, 200, 240, 300, 400, 600, 1200}));
    EXPECT_EQ(caps.maxWidthMm, 200);
    EXPECT_EQ(caps.maxHeightMm, 200);
    const auto mode = std::find_if(caps.options.begin(), caps.options.end(),
                                   [](const auto &o) { return o.name == QLatin1String("mode"); });
    // Guards the dereferences below against a missing "mode" option.
    ASSERT_NE(mode, caps.options.end());
    EXPECT_EQ(mode->value, QVariant(QStringLiteral("Gray")));
    EXPECT_EQ(mode->choices, (QVariantList{QStringLiteral("Gray"), QStringLiteral("Color")}));
}

TEST_F(SaneDriverTest, ScansFlatbedAndFeederInEveryMode)
{
    struct Case
    {
        PaperSource source;
        ColorMode mode;
        bool batch;
        int pages;
        QImage::Format format;
    };
    // Batch matters for the feeder: with it the ten sheets of the test device are scanned, without
    // it one. The flatbed gives a single page even when batch is set.
    const Case cases[] = {
        {PaperSource::Flatbed, ColorMode::Gray, true, 1, QImage::Format_Grayscale8},
        {PaperSource::Flatbed, ColorMode::Color, true, 1, QImage::Format_RGB888},
        {PaperSource::Flatbed, ColorMode::BlackWhite, true, 1, QImage::Format_Mono},
        {PaperSource::Feeder, ColorMode::Gray, true, 10, QImage::Format_Grayscale8},
        {PaperSource::Feeder, ColorMode::Color, false, 1, QImage::Format_RGB888},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << int(c.source) << " mode " << int(c.mode));
        scanner::ScanSettings settings;
        settings.source = c.source;
        settings.mode = c.mode;
        settings.batch = c.batch;
        const QList<QImage> pages = scan(settings);
        ASSERT_EQ(pages.size(), c.pages);
        const QImage &page = pages.first();
        EXPECT_EQ(page.format(), c.format);
        // 74 x 105 mm at 50 dpi.
        EXPECT_NEAR(page.width(), 146, 1);
        // 105 / 25.4 * 50 = 206.7, so 207 rows, with one row allowed for rounding.
        EXPECT_NEAR(page.height(), 207, 1);
        // The image stores whole dots per metre: 50 dpi is 1968.5, which as 1968 reads back as
        // 49.99 dpi, hence the tolerance.
        EXPECT_NEAR(page.dotsPerMeterX() * 0.0254, 50, 0.1);
    }
}

// Scans the same picture once in colour and once in grey as references, then again with the device
// delivering its data in other ways. The driver has to hide those differences, so the results are
// compared as whole images.
TEST_F(SaneDriverTest, EveryFrameLayoutGivesTheSameImage)
{
    // A black and white grid: the same samples at every depth.
    scanner::ScanSettings settings;
    // The picture goes into the stored options, while the variants below use extraOptions, so
    // setting a variant does not replace the picture.
    settings.driverOptions = {{QStringLiteral("test-picture"), -1, QStringLiteral("Grid")}};
    settings.mode = ColorMode::Color;
    const QList<QImage> reference = scan(settings);
    ASSERT_EQ(reference.size(), 1);
    scanner::ScanSettings grey = settings;
    grey.mode = ColorMode::Gray;
    const QList<QImage> greyReference = scan(grey);
    ASSERT_EQ(greyReference.size(), 1);
    struct Case
    {
        const char *what;
        QList<scanner::OptionValue> options;
        bool colour;
    };
    // Addresses an option by name; the index stays at -1.
    const auto option = [](const char *name, const QVariant &value) {
        return scanner::OptionValue{QString::fromLatin1(name), -1, value};
    };
    const Case cases[] = {
        {"three frames", {option("three-pass", true)}, true},
        {"three frames, blue first",
         {option("three-pass", true), option("three-pass-order", QStringLiteral("BGR"))},
         true},
        {"16 bits per sample", {option("depth", 16)}, true},
        {"16-bit grey", {option("depth", 16)}, false},
        {"height unknown before the end", {option("hand-scanner", true)}, true},
        {"small reads", {option("read-limit", true), option("read-limit-size", 1000)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case, so the options of one variant do not carry over into the next.
        scanner::ScanSettings variant = c.colour ? settings : grey;
        variant.extraOptions = c.options;
        const QList<QImage> pages = scan(variant);
        ASSERT_EQ(pages.size(), 1);
        const QImage &expected = (c.colour ? reference : greyReference).first();
        if (QByteArray(c.what).startsWith("height")) {
            // A hand scanner is 11 cm wide; its rows are known once read.
            EXPECT_NEAR(pages.first().width(), 217, 1);
            EXPECT_GT(pages.first().height(), 0);
            // The hand scanner's page is wider than the 146-pixel reference, so only the top left
            // 100 x 100 pixels, which the reference covers, are compared.
            EXPECT_EQ(pages.first().copy(0, 0, 100, 100), expected.copy(0, 0, 100, 100));
            continue;
        }
        // QImage equality includes size and format, so 16-bit samples must arrive reduced to the
        // same 8-bit format as the reference.
        EXPECT_EQ(pages.first(), expected);
    }
}

TEST_F(SaneDriverTest, PageSizeIsKeptInsideTheScanArea)
{
    scanner::ScanSettings settings;
    settings.mode = ColorMode::Gray;
    settings.pageSizeMm = QSizeF(210, 297); // A4 on a 200 x 200 mm area
    const QList<QImage> pages = scan(settings);
    ASSERT_EQ(pages.size(), 1);
    // 200 / 25.4 * 50 = 393.7, so 394 pixels each way; the full A4 size would give about 413 x
    // 585.
    EXPECT_NEAR(pages.first().width(), 394, 1);
    EXPECT_NEAR(pages.first().height(), 394, 1);
}

// Options are applied in three layers: stored options, then the typed settings, then the extra
// options, and a later layer wins. The unknown stored option must be passed over without failing
// the scan.
TEST_F(SaneDriverTest, StoredOptionsComeFirstAndExtraOptionsLast)
{
    scanner::ScanSettings settings;
    // The stored mode is overruled by the typed mode; the extra resolution overrules the typed one.
    settings.driverOptions = {{QStringLiteral("mode"), -1, QStringLiteral("Color")},
                              {QStringLiteral("test-picture"), -1, QStringLiteral("Solid white")},
                              {QStringLiteral("no-such-option"), -1, 1}};
    settings.mode = ColorMode::Gray;
    settings.extraOptions = {{QStringLiteral("resolution"), -1, QStringLiteral("100")}};
    QList<QImage> pages = scan(settings);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().format(), QImage::Format_Grayscale8);
    // White shows that a stored option without a typed counterpart, here the picture, still takes
    // effect.
    EXPECT_EQ(pages.first().pixelColor(10, 10), QColor(Qt::white));
    // 74 / 25.4 * 100 = 291.3: the extra 100 dpi beat the 50 dpi that scan() fills in, which would
    // give 146.
    EXPECT_NEAR(pages.first().width(), 291, 1);

    // Only the stored options when the device's configuration is to be used alone.
    settings.driverOptionsOnly = true;
    settings.extraOptions.clear();
    pages = scan(settings);
    ASSERT_EQ(pages.size(), 1);
    // The typed mode is still Gray here, so a colour image shows that it was ignored in favour of
    // the stored one.
    EXPECT_EQ(pages.first().format(), QImage::Format_RGB888);
}

// Whether the call raises the scanner's error with the text.
bool raisesScannerError(const std::function<void()> &call, const char *text)
{
    // False both when nothing is raised and when the text differs. Exceptions of other types pass
    // through and fail the calling test.
    try {
        call();
    } catch (const scanner::EScannerError &e) {
        return e.Message.contains(QLatin1String(text));
    }
    return false;
}

// An unknown device, a read that reports an error and a read that takes too long must raise an
// EScannerError whose text names the cause. After each of them a plain scan has to succeed, which
// shows that the failed call left nothing open that blocks the next.
TEST_F(SaneDriverTest, FailuresRaise)
{
    EXPECT_TRUE(raisesScannerError([&] { (void)driver.capabilities(QStringLiteral("test:7")); }, "test:7"));
    // The driver is usable again after a failure.
    EXPECT_EQ(scan({}).size(), 1);

    scanner::ScanSettings jammed;
    jammed.driverOptions = {{QStringLiteral("read-return-value"), -1, QStringLiteral("SANE_STATUS_JAMMED")}};
    // Each read waits 200 ms for the device, far beyond the time it may take here.
    scanner::ScanSettings silent;
    silent.driverOptions = {{QStringLiteral("read-delay"), -1, true},
                            {QStringLiteral("read-delay-duration"), -1, 200000}};
    // 20 ms against a delay of 200000 microseconds, so the limit passes during the first wait.
    silent.answerTimeoutMs = 20;
    const auto noPages = [](scanner::ScannedPage &) {};
    const std::pair<scanner::ScanSettings, const char *> cases[] = {{jammed, "jammed"},
                                                                    {silent, "gave no answer"}};
    // The second member serves both as the trace label and as the text expected in the error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        // The recovery scan runs only if the expected error came first, and the lambda is true
        // only if both hold.
        test::expectInOwnProcess([&] {
            return raisesScannerError(
                       [&] { (void)driver.scan(test::SaneTestDevice::deviceName(), c.first, noPages, {}); },
                       c.second) &&
                   scan({}).size() == 1;
        });
    }
}

// Calls the driver directly because the stop has to come from inside the page handler. The feeder
// holds more pages than three, so a count of 3 shows that the page in hand is still counted and no
// further one is delivered.
TEST_F(SaneDriverTest, StopEndsTheFeederBatchBetweenPages)
{
    std::stop_source stop;
    scanner::ScanSettings settings;
    settings.source = PaperSource::Feeder;
    int seen = 0;
    const int count = driver.scan(
        test::SaneTestDevice::deviceName(), settings,
        [&](scanner::ScannedPage &) {
            if (++seen == 3)
                stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(count, 3);
}

// Cancels from the GUI thread while the worker is inside the page handler. The latch fixes the
// order: the worker cannot go on to a second page until cancel() has been called. The queued call
// runs on the thread that owns the acquisition, which is the one inside waitForFinished(), so that
// wait has to process events or both threads would block for good.
TEST_F(SaneDriverTest, AcquisitionRunsOnAWorkerAndCanBeCancelled)
{
    auto sane = std::make_shared<scanner::SaneDriver>();
    scanner::ScanSettings settings;
    settings.source = PaperSource::Feeder;
    settings.resolution = 50;
    QThread *const gui = QThread::currentThread();
    // Atomic because the worker writes it and the test's thread reads it.
    std::atomic<bool> onWorker = true;
    std::latch cancelled(1);
    int delivered = 0;
    // Declared before it is filled so that the handler can refer to it; the handler does not run
    // until start(), when the pointer is set.
    std::unique_ptr<scanner::Acquisition> acquisition;
    acquisition = std::make_unique<scanner::Acquisition>(
        sane, test::SaneTestDevice::deviceName(), settings, [&](scanner::ScannedPage &page) {
            onWorker = onWorker && QThread::currentThread() != gui;
            // Only the first page posts the call, since the latch is made for a single count.
            if (page.number > 1)
                return;
            // The worker hands the first page to the GUI thread and goes on once that cancelled.
            QMetaObject::invokeMethod(
                acquisition.get(),
                [&] {
                    ++delivered;
                    // Must come before the count_down(), which lets the worker continue.
                    acquisition->cancel();
                    cancelled.count_down();
                },
                Qt::QueuedConnection);
            cancelled.wait();
        });
    acquisition->start();
    acquisition->waitForFinished();
    EXPECT_TRUE(acquisition->isFinished());
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(acquisition->cancelled());
    // Being cancelled is not reported as an error.
    EXPECT_EQ(acquisition->error(), nullptr);
    // The first page counts although the cancel came while it was being handled.
    EXPECT_EQ(acquisition->pageCount(), 1);
    // Every page the worker queued arrived before the end was reported.
    EXPECT_EQ(delivered, 1);
}

// An exception thrown by the page handler on the worker must not escape there. It is kept as an
// exception_ptr, and the waiting thread can rethrow it with its type and message intact.
TEST_F(SaneDriverTest, AcquisitionKeepsTheHandlersException)
{
    scanner::Acquisition acquisition(
        std::make_shared<scanner::SaneDriver>(), test::SaneTestDevice::deviceName(), {},
        [](scanner::ScannedPage &) { throw scanner::EScannerError(QStringLiteral("disk full")); });
    acquisition.start();
    acquisition.waitForFinished();
    // Rethrowing a null exception_ptr is undefined, so the test stops here if there is none.
    ASSERT_NE(acquisition.error(), nullptr);
    try {
        std::rethrow_exception(acquisition.error());
    } catch (const scanner::EScannerError &e) {
        EXPECT_EQ(e.Message, QStringLiteral("disk full"));
    }
    // A page whose handler threw is not counted.
    EXPECT_EQ(acquisition.pageCount(), 0);
}

} // namespace
} // namespace zq
