#include "ScanEngineFixture.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/scanner/OptionsDialog.h"
#include "support/LogCapture.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QImage>

namespace zq {
namespace {

using namespace Qt::StringLiterals;
using namespace dovra;
using zq::test::ScanEngineTest;

class SaneScanTest : public ScanEngineTest
{
protected:
    void SetUp() override
    {
        ZQ_REQUIRE_PEER(zq::test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
        ScanEngineTest::SetUp();
    }
};

TEST_F(SaneScanTest, TwentyFeederPagesReachTheImportThreadsWithProgress)
{
    engine.SetScanProfile(SaneProfile(zqPT_Gray, zqSS_Feeder));
    // The test device's feeder holds ten sheets: the operator loads it twice.
    engine.Scan(0, true, TIdType(), TIdType());
    ASSERT_EQ(Recorded().size(), 10);
    engine.Scan(10, true, TIdType(), TIdType());
    const QList<TzqScanBlob> second = Recorded();
    ASSERT_EQ(second.size(), 10);

    EXPECT_EQ(imported, 20);
    EXPECT_EQ(QDir(engine.BlobCachePath).entryList(QDir::Files).size(), 20);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    for (qsizetype i = 0; i < second.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(second[i].Compiled);
        EXPECT_EQ(second[i].SortId, quint32(11 + i));
        EXPECT_EQ(second[i].Name, u"Scan_%1"_s.arg(i + 1, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(second[i].Extension, u".jpg"_s);
    }
    EXPECT_EQ(previews.size(), 20);
    // Every page is announced; the wait counts down to nothing at 100 %; the scan ends at 100 %.
    const QStringList statuses = WaitStatuses();
    EXPECT_EQ(statuses.count(u"Acquiring images... 00010"_s), 2);
    const auto waited = std::find_if(waitTexts.rbegin(), waitTexts.rend(), [](const zq::test::WaitText &w) {
        return w.Status.startsWith(u"Waiting for background processing"_s);
    });
    ASSERT_NE(waited, waitTexts.rend());
    EXPECT_EQ(waited->Status, u"Waiting for background processing (0 pages left)..."_s);
    EXPECT_EQ(waited->Progress, 100);
    EXPECT_EQ(waitTexts.last().Status, u"Finishing..."_s);
    EXPECT_EQ(waitTexts.last().Progress, 100);
}

TEST_F(SaneScanTest, PageFilesFollowThePixelType)
{
    struct Case
    {
        TzqPixelType pixelType;
        const char *extension;
    };
    const Case cases[] = {{zqPT_Monochrome, ".tif"}, {zqPT_Gray, ".jpg"}, {zqPT_Color, ".jpg"}};
    const TIdType tack("0123456789ABCDEF0123456789ABCDEF");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        failName = u"Scan_0001"_s; // keeps the file in the scan folder for a look
        messages.clear();
        engine.SetScanProfile(SaneProfile(c.pixelType, zqSS_Flatbed));
        engine.Scan(41, true, TIdType(), tack);
        const QList<TzqScanBlob> pages = Recorded();
        ASSERT_EQ(pages.size(), 1);
        const TzqScanBlob &page = pages.first();
        EXPECT_EQ(page.Extension, QLatin1String(c.extension));
        EXPECT_EQ(page.TackId, tack);
        EXPECT_EQ(page.SortId, 42u);
        EXPECT_EQ(page.Size, quint32(QFileInfo(page.Path).size()));
        EXPECT_EQ(QFileInfo(page.Path).absolutePath(), QDir(engine.TempPath).absolutePath());
        if (c.pixelType == zqPT_Monochrome) {
            imagingkit::TiffReader reader;
            ASSERT_EQ(reader.open(page.Path), 0);
            bool bilevel = false;
            int compression = 0;
            ASSERT_EQ(reader.pageFormat(0, bilevel, compression), 0);
            EXPECT_TRUE(bilevel);
            EXPECT_EQ(compression, imagingkit::TiffCompression::CcittG4);
        } else {
            const QImage image(page.Path);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.format() == QImage::Format_Grayscale8, c.pixelType == zqPT_Gray);
            EXPECT_NEAR(image.width(), 146, 1); // A7 at 50 dpi
        }
        // The failed page is named in the one message after the scan.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first(), page.Path + u"\r\n>> Msg: upload failed"_s);
    }
}

TEST_F(SaneScanTest, SinglePageScanKeepsTheTargetBlobsId)
{
    const TIdType target("FEDCBA9876543210FEDCBA9876543210");
    engine.SetScanProfile(SaneProfile(zqPT_Gray, zqSS_Feeder));
    engine.Scan(0, false, target, TIdType());
    const QList<TzqScanBlob> pages = Recorded();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().Id, target);
    EXPECT_TRUE(QFile::exists(engine.BlobCachePath + target.toString() + u".jpg"_s));
}

TEST_F(SaneScanTest, FeederProfileOnAFlatbedOnlyDeviceScansOnePage)
{
    const TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Feeder);
    engine.SetScanProfile(profile);
    engine.Scan(0, false, TIdType(), TIdType());
    // The same profile again keeps the capabilities: here those of a device without a feeder.
    engine.DeviceCapabilities.HasFeeder = false;
    engine.SetScanProfile(profile);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(Recorded().size(), 1);
    EXPECT_EQ(engine.ScanProfile.ScanSource, zqSS_Flatbed);
}

TEST_F(SaneScanTest, StoredDriverSettingsAndCapabilitiesReachTheDevice)
{
    TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Flatbed);
    // Only the driver's settings: colour at 100 dpi, whatever the profile's own fields say.
    profile.ConfigString = u"mode=Color\r\nresolution=100\r\n"_s;
    profile.UseDriverCfgOnly = true;
    // And one capability by its number: a white page.
    TzqScannerDeviceCapabilities caps;
    engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_TWAIN, profile.Device, caps);
    const auto picture = std::find_if(caps.TWAINCaps.begin(), caps.TWAINCaps.end(),
                                      [](const TzqTWAINCap &c) { return c.Name == u"test-picture"_s; });
    ASSERT_NE(picture, caps.TWAINCaps.end());
    TzqTWAINCap white;
    white.Active = true;
    white.Id = picture->Id;
    white.Value = rtl::Variant(u"Solid white"_s);
    profile.TWAINCaps = {white};
    profile.EnhancedTWAINCaps = true;
    failName = u"Scan_0001"_s;
    engine.SetScanProfile(profile);
    engine.Scan(0, true, TIdType(), TIdType());
    const QList<TzqScanBlob> pages = Recorded();
    ASSERT_EQ(pages.size(), 1);
    const QImage image(pages.first().Path);
    ASSERT_FALSE(image.isNull());
    EXPECT_NE(image.format(), QImage::Format_Grayscale8); // a colour JPEG, though white
    EXPECT_NEAR(image.width(), 315, 1);                   // the device's own area, 80 mm wide, at 100 dpi
    EXPECT_EQ(image.pixelColor(5, 5).lightness(), 255);
}

TEST_F(SaneScanTest, AcquisitionFailureIsShownAndTheScanEnds)
{
    struct Case
    {
        const char *what;
        QString config;
        bool previewFails;
        QString message;
    };
    const Case cases[] = {
        {"the device fails", u"read-return-value=SANE_STATUS_JAMMED\r\n"_s, false,
         u"TWAIN scan processing exception!|scanner read failed (Document feeder jammed)"_s},
        {"a page cannot be recorded", QString(), true, u"TWAIN scan processing exception!|no preview"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Either failure ends the scan with the backend's reader at work: in a process of its own.
        const auto run = [&] {
            messages.clear();
            TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Feeder);
            profile.ConfigString = c.config;
            if (c.previewFails)
                engine.PreviewCallBack = [](const QString &, qint32) {
                    throw rtl::Exception(u"no preview"_s);
                };
            engine.SetScanProfile(profile);
            engine.Scan(0, true, TIdType(), TIdType());
            // What was recorded before the failure was processed; nothing waits any more.
            bool compiled = true;
            for (const TzqScanBlob &page : Recorded())
                compiled = compiled && page.Compiled;
            return messages == QStringList{c.message} && waitTexts.last().Status == u"Finishing..."_s &&
                   compiled && Recorded().isEmpty() == !c.previewFails;
        };
        zq::test::expectInOwnProcess(run);
    }
}

TEST_F(SaneScanTest, CapabilitiesLoadOncePerProfile)
{
    const QString loading = u"Loading device information..."_s;
    TzqScannerProfile first = SaneProfile(zqPT_Gray, zqSS_Flatbed);
    engine.SetScanProfile(first);
    engine.Scan(0, true, TIdType(), TIdType());
    engine.SetScanProfile(first);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(WaitStatuses().count(loading), 1);
    EXPECT_TRUE(engine.DeviceCapabilities.HasFeeder);
    TzqScannerProfile second = first;
    second.Name = u"other"_s;
    engine.SetScanProfile(second);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(WaitStatuses().count(loading), 2);
    EXPECT_EQ(engine.ActiveScanProfile, u"other"_s);
    // The import threads got their copies of the session and the profile.
    ASSERT_FALSE(settingsSeen.isEmpty());
    EXPECT_EQ(settingsSeen.size(), 3 * engine.MaxThreads);
    EXPECT_TRUE(settingsSeen.last().Fallback);
    EXPECT_FALSE(settingsSeen.first().Fallback);
    EXPECT_EQ(settingsSeen.last().ScanProfile.Name, u"other"_s);
    EXPECT_EQ(settingsSeen.last().CachePath, engine.BlobCachePath);
}

// A profile saved again under its name with another device scans with that device's
// capabilities: here a simulation profile (no feeder) that now names the SANE device's feeder.
TEST_F(SaneScanTest, ProfileSavedWithAnotherDeviceLoadsThatDevicesCapabilities)
{
    const QString loading = u"Loading device information..."_s;
    TzqScannerProfile simulation = SimulationProfile(engine.SimulationPath + u"/*.tif"_s);
    engine.SetScanProfile(simulation);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_FALSE(engine.DeviceCapabilities.HasFeeder);
    TzqScannerProfile feeder = SaneProfile(zqPT_Gray, zqSS_Feeder);
    feeder.Name = simulation.Name;
    engine.SetScanProfile(feeder);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(WaitStatuses().count(loading), 2);
    EXPECT_TRUE(engine.DeviceCapabilities.HasFeeder);
    EXPECT_EQ(engine.ScanProfile.ScanSource, zqSS_Feeder);
    EXPECT_EQ(Recorded().size(), 10);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// Blank-page skipping and despeckling go to the device as deskew and crop do: where it offers
// them or the profile overrides the device's capabilities. The test device has neither option,
// so only the override asks for them, and the driver logs that the device lacks them.
TEST_F(SaneScanTest, BlankPageSkippingAndDespecklingAreAskedOfTheDevice)
{
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "profile overrides the device" : "device capabilities");
        TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Flatbed);
        profile.RemoveBlankPages = true;
        profile.BlankWhiteness = 99.5;
        profile.Despeckle = true;
        profile.OverwriteHWCaps = overwrite;
        engine.SetScanProfile(profile);
        QString log;
        {
            const zq::test::LogCapture capture(QString{});
            engine.Scan(0, true, TIdType(), TIdType());
            log = capture.all();
        }
        EXPECT_EQ(log.contains(u"swskip"_s), overwrite) << log.toStdString();
        EXPECT_EQ(log.contains(u"swdespeck"_s), overwrite) << log.toStdString();
        EXPECT_EQ(log.contains(u"swdeskew"_s), overwrite) << log.toStdString();
        EXPECT_EQ(Recorded().size(), 1);
    }
}

// A profile that asks for the device's settings shows them before scanning, with the profile's
// own already set; the operator's answer is what the device scans with, and a cancel scans nothing.
TEST_F(SaneScanTest, DeviceSettingsShownBeforeScanningWhenTheProfileAsks)
{
    struct Answer : scanner::OptionsPrompter
    {
        bool EditOptions(QWidget *, const QString &, QList<scanner::OptionDescriptor> &options) override
        {
            ++shown;
            for (auto &o : options) {
                if (o.name == u"mode"_s) {
                    seenMode = o.value.toString();
                    o.value = u"Color"_s;
                }
                if (o.name == u"test-picture"_s)
                    o.value = u"Solid white"_s;
                if (o.name == u"source"_s && !source.isEmpty())
                    o.value = source;
            }
            return confirm;
        }
        std::atomic<int> shown = 0;
        QString source;
        bool confirm = true;
        QString seenMode;
    };
    auto answer = std::make_shared<Answer>();
    scanner::SetOptionsPrompter(answer);
    const auto restore = qScopeGuard([] { scanner::SetOptionsPrompter(nullptr); });

    TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Flatbed);
    engine.SetScanProfile(profile);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(answer->shown, 0); // not asked for: not shown
    ASSERT_EQ(Recorded().size(), 1);

    profile.ShowTWAINUI = true;
    engine.SetScanProfile(profile);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(answer->shown, 1);
    EXPECT_EQ(answer->seenMode, u"Gray"_s);
    ASSERT_EQ(Recorded().size(), 1);
    const QImage image(engine.BlobCachePath + Recorded().first().Id.toString() + u".jpg"_s);
    ASSERT_FALSE(image.isNull());
    EXPECT_NE(image.format(), QImage::Format_Grayscale8); // the colour the operator chose
    EXPECT_EQ(image.pixelColor(5, 5).lightness(), 255);

    // The feeder picked there scans every sheet in it, though the profile named the flatbed.
    answer->source = u"Automatic Document Feeder"_s;
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(answer->shown, 2);
    EXPECT_EQ(Recorded().size(), 10);

    answer->confirm = false;
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(answer->shown, 3);
    EXPECT_TRUE(Recorded().isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// A device that delivers one image per sheet cannot dual-stream: the operator is told, and the
// scan goes on with one page per sheet.
TEST_F(SaneScanTest, DualStreamTheDeviceCannotDoIsShown)
{
    TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Flatbed);
    profile.DualStream = true;
    engine.SetScanProfile(profile);
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(messages, QStringList{u"Dual streaming is not available on this device: it delivers one "
                                    u"image per sheet."_s});
    EXPECT_EQ(Recorded().size(), 1);
}

// A device that cannot be opened is named so in the scan's message, with the reason.
TEST_F(SaneScanTest, DeviceThatCannotBeOpenedIsShown)
{
    TzqScannerProfile profile = SaneProfile(zqPT_Gray, zqSS_Flatbed);
    profile.Device = u"test:9"_s;
    engine.SetScanProfile(profile);
    engine.Scan(0, true, TIdType(), TIdType());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(
        u"TWAIN scan processing exception!|Unable to open TWAIN source! (unable to open scanner device test:9"_s))
        << messages.first().toStdString();
    EXPECT_TRUE(Recorded().isEmpty());
    EXPECT_EQ(waitTexts.last().Status, u"Finishing..."_s);
}

TEST_F(ScanEngineTest, SimulationMovesTheMatchingFiles)
{
    const QString folder = engine.SimulationPath + u"/in/"_s;
    for (const char *name : {"c.tif", "a.tif", "b.tif", "note.txt"})
        dir.write(u"sim/in/"_s + QLatin1String(name), "not an image");
    failName = u"a"_s; // a stays in the scan folder
    engine.SetScanProfile(SimulationProfile(folder + u"*.tif"_s));
    engine.Scan(0, false, TIdType(), TIdType());
    QList<TzqScanBlob> pages = Recorded();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().Name, u"a"_s);
    EXPECT_EQ(QFileInfo(pages.first().Path).fileName(), pages.first().Id.toString() + u".tif"_s);
    EXPECT_FALSE(QFile::exists(folder + u"a.tif"_s)); // moved, not copied
    EXPECT_TRUE(QFile::exists(folder + u"b.tif"_s));

    failName.clear();
    messages.clear();
    engine.Scan(0, true, TIdType(), TIdType());
    pages = Recorded();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].Name, u"b"_s);
    EXPECT_EQ(pages[1].Name, u"c"_s);
    EXPECT_EQ(zq::test::entriesOf(folder), QStringList{u"note.txt"_s});
    // Progress names each file and ends the acquisition at 100 %.
    EXPECT_TRUE(std::any_of(waitTexts.begin(), waitTexts.end(), [&](const zq::test::WaitText &w) {
        return w.Progress == 100 && w.Operation == u"Scanning (Simulation)"_s &&
               w.Status.endsWith(u"c.tif"_s);
    }));
}

// A simulation that fails half-way shows why and ends like a device that failed: every page
// taken from the folder is processed and stays in the result; the rest stays where it was.
TEST_F(ScanEngineTest, SimulationFailingHalfWayKeepsThePagesTakenBefore)
{
    const QString folder = engine.SimulationPath + u"/half/"_s;
    for (int i = 1; i <= 5; ++i)
        dir.write(u"sim/half/%1.tif"_s.arg(i), "not an image");
    TzqScannerProfile profile = SimulationProfile(folder + u"*.tif"_s);
    profile.Preview = true;
    engine.PreviewCallBack = [](const QString &, qint32 Page) {
        if (Page == 2)
            throw rtl::Exception(u"no preview"_s);
    };
    engine.SetScanProfile(profile);
    EXPECT_NO_THROW(engine.Scan(0, true, TIdType(), TIdType()));
    EXPECT_EQ(messages, QStringList{u"no preview"_s});
    const QList<TzqScanBlob> pages = Recorded();
    ASSERT_GE(pages.size(), 2);
    for (const TzqScanBlob &page : pages) {
        SCOPED_TRACE(page.Name.toStdString());
        EXPECT_TRUE(page.Compiled);
        EXPECT_FALSE(page.Error);
    }
    // No page is left in the scan folder, none lost: taken or still in its folder.
    EXPECT_TRUE(zq::test::entriesOf(engine.TempPath).isEmpty());
    EXPECT_EQ(pages.size() + zq::test::entriesOf(folder).size(), 5);
    EXPECT_EQ(waitTexts.last().Status, u"Finishing..."_s);
}

TEST_F(ScanEngineTest, TableGrowsPastItsThousandSlots)
{
    for (int i = 0; i < 1001; ++i)
        dir.write(u"sim/many/%1.tif"_s.arg(i, 4, 10, QLatin1Char('0')), "x");
    engine.SetScanProfile(SimulationProfile(engine.SimulationPath + u"/many/*.tif"_s));
    engine.Scan(0, true, TIdType(), TIdType());
    const QList<TzqScanBlob> pages = Recorded();
    ASSERT_EQ(pages.size(), 1001);
    EXPECT_EQ(pages.last().Name, u"1000"_s);
    EXPECT_EQ(pages.last().SortId, 1001u);
    EXPECT_EQ(imported, 1001);
}

TEST_F(ScanEngineTest, SimulationReadsOnlyBelowItsFolderOutsideDeveloperMode)
{
    zq::test::TempDir outside;
    outside.write(u"page.tif"_s, "x");
    engine.SetScanProfile(SimulationProfile(outside.file(u"*.tif"_s)));
    EXPECT_THROW(engine.Scan(0, true, TIdType(), TIdType()), rtl::Exception);
    EXPECT_TRUE(QFile::exists(outside.file(u"page.tif"_s)));
    // The threads were stopped and the end shown, also on this way out.
    EXPECT_EQ(waitTexts.last().Status, u"Finishing..."_s);

    engine.Debug = true;
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(Recorded().size(), 1);
    EXPECT_FALSE(QFile::exists(outside.file(u"page.tif"_s)));
}

TEST_F(ScanEngineTest, EmptyScanWaitsOnceWithoutPercentage)
{
    engine.SetScanProfile(SimulationProfile(engine.SimulationPath + u"/*.tif"_s));
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_TRUE(engine.Blobs.isEmpty());
    const QString waiting = u"Waiting for background processing (0 pages left)..."_s;
    ASSERT_EQ(WaitStatuses().count(waiting), 1);
    const auto w =
        std::find_if(waitTexts.begin(), waitTexts.end(), [&](const auto &t) { return t.Status == waiting; });
    EXPECT_EQ(w->Progress, -1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ScanEngineTest, ScanFolderIsPrivateAndEmptiedFirst)
{
    engine.SetScanProfile(SimulationProfile(engine.SimulationPath + u"/*.tif"_s));
    engine.Scan(0, true, TIdType(), TIdType());
    const QFile::Permissions permissions = QFileInfo(engine.TempPath).permissions();
    EXPECT_TRUE(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                QFile::WriteOther | QFile::ExeOther));
    dir.write(u"scan/left.jpg"_s, "x");
    dir.write(u"scan/.hidden"_s, "x");
    QDir().mkpath(dir.file(u"scan/keep"_s));
    engine.Scan(0, true, TIdType(), TIdType());
    EXPECT_EQ(zq::test::entriesOf(engine.TempPath), QStringList{u"keep"_s});
}

TEST_F(ScanEngineTest, ScanRefusals)
{
    struct Case
    {
        const char *what;
        std::function<void()> prepare;
        QString message;
    };
    const Case cases[] = {
        {"no scan folder", [this] { engine.TempPath.clear(); }, u"invalid import path - path is empty"_s},
        {"no import threads", [this] { engine.ImportThreadFactory = nullptr; },
         u"no import threads are installed"_s},
        {"ISIS",
         [this] {
             TzqScannerProfile p = SimulationProfile({});
             p.Name = u"isis"_s;
             p.Technology = TzqScannerTechnology::zqST_ISIS;
             engine.SetScanProfile(p);
         },
         u"Error loading device capabilities (unsupported scanner technology (ISIS)!)!"_s},
        {"KOFAX",
         [this] {
             TzqScannerProfile p = SimulationProfile({});
             p.Name = u"kofax"_s;
             p.Technology = TzqScannerTechnology::zqST_KOFAX;
             engine.SetScanProfile(p);
         },
         u"unsupported scanner technology (KOFAX)!"_s},
        {"a scan inside a scan",
         [this] {
             engine.SetOnSetWaitFormText([this](const QString &, qint32, const QString &, bool) {
                 engine.Scan(0, true, TIdType(), TIdType());
             });
         },
         u"a scan is already running"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString temp = engine.TempPath;
        auto factory = engine.ImportThreadFactory;
        auto progress = engine.OnSetWaitFormText();
        engine.SetScanProfile(SimulationProfile(engine.SimulationPath + u"/*.tif"_s));
        c.prepare();
        try {
            engine.Scan(0, true, TIdType(), TIdType());
            ADD_FAILURE() << "no exception";
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(e.Message, c.message);
        }
        engine.TempPath = temp;
        engine.ImportThreadFactory = factory;
        engine.SetOnSetWaitFormText(progress);
    }
    // The engine scans again afterwards.
    engine.SetScanProfile(SimulationProfile(engine.SimulationPath + u"/*.tif"_s));
    EXPECT_NO_THROW(engine.Scan(0, true, TIdType(), TIdType()));
}

} // namespace
} // namespace zq
