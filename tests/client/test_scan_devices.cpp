/*
 * Tests the scan engine from its fixed tables up to a device. The table and settings tests need no
 * scanner: they look up names and paper sizes, and build an engine over registry values written
 * just before. The device tests run against the SANE test backend, where a device id from the list
 * is used to ask for capabilities and then to configure the device. The setup dialog is replaced
 * by a prompter that answers in code, and failures there are read from the messages collected for
 * the test.
 */
#include "ScanEngineFixture.h"
#include "platform/rtl/StringList.h"
#include "platform/scanner/OptionsDialog.h"
#include "support/TestMain.h"
#include "system/zqRegistry.h"

namespace zq {
namespace {

using namespace Qt::StringLiterals;
using namespace dovra;
using zq::test::ScanEngineTest;

// Copies the list into a QStringList so that a whole list can be compared, and printed on failure,
// in one step.
QStringList Lines(const std::shared_ptr<rtl::TStringList> &List)
{
    QStringList lines;
    for (qint32 i = 0; i < List->Count(); ++i)
        lines << List->Strings(i);
    return lines;
}

TEST(ScanEngineTables, TwainNamesAndPaperSizes)
{
    struct CapCase
    {
        qint32 id;
        QString name;
    };
    // The ids are given in decimal or hex as they come: 4353 is 0x1101. An id without a known name
    // is shown as four upper-case hex digits and an h, so 4660 gives 1234h and 10 gives 000Ah.
    const CapCase caps[] = {
        {4353, u"ICAP_BRIGHTNESS"_s},
        {0x8000, u"CAP_CUSTOMBASE"_s},
        {0x809F, u"CAP_PROFILES"_s},
        {0x1000, u"CAP_AUTHOR"_s},
        {0x1156, u"ICAP_AUTOSIZE"_s},
        {4660, u"1234h"_s},
        {10, u"000Ah"_s},
    };
    for (const CapCase &c : caps)
        EXPECT_EQ(TzqScanEngine::GetTWAINCapName(c.id), c.name) << c.id;

    struct SizeCase
    {
        QString name;
        qint32 value;
    };
    // Names must match exactly, case included. Two names may share a value, as A4 and A4LETTER do,
    // and an unknown name gives 0, the same as NONE.
    const SizeCase sizes[] = {{u"A4"_s, 1},     {u"A4LETTER"_s, 1},      {u"a4"_s, 0},
                              {u"ISOB3"_s, 12}, {u"BUSINESSCARD"_s, 53}, {u"NONE"_s, 0},
                              {u""_s, 0},       {u"Letter"_s, 0}};
    for (const SizeCase &c : sizes)
        EXPECT_EQ(TzqScanEngine::GetTwainPaperSize(c.name), c.value) << c.name.toStdString();

    const QStringList names = TzqScanEngine::TwainPaperSizeNames();
    // A name's place in the list is not its value: BUSINESSCARD is last of 58 names but has the
    // value 53.
    ASSERT_EQ(names.size(), 58);
    EXPECT_EQ(names.first(), u"NONE"_s);
    EXPECT_EQ(names.last(), u"BUSINESSCARD"_s);
    EXPECT_EQ(TzqScanEngine::GetTwainPaperSizeMm(1), QSizeF(210, 297));
    EXPECT_EQ(TzqScanEngine::GetTwainPaperSizeMm(3), QSizeF(215.9, 279.4));
    // Value 0 stands for no paper size, so its size in millimetres is empty.
    EXPECT_TRUE(TzqScanEngine::GetTwainPaperSizeMm(0).isEmpty());
}

TEST(ScanEngineSettings, ReadFromTheMachineKey)
{
    struct Case
    {
        const char *what;
        QList<QPair<QString, rtl::Variant>> values;
        bool dibProcessing;
        bool disableTwainCaps;
        QString isisPath;
        QString simulationPath;
    };
    // The last case stores text that is no flag: each setting then keeps its own default, true for
    // DIBProcessing and false for DisableTwainCaps, instead of both falling to false.
    const Case cases[] = {
        {"defaults", {}, true, false, u"/PixTran/"_s, QString()},
        {"set",
         {{u"DIBProcessing"_s, rtl::Variant(qint32(0))},
          {u"DisableTwainCaps"_s, rtl::Variant(qint32(1))},
          {u"ISISDriverPath"_s, rtl::Variant(u"/opt/isis/"_s)},
          {u"SimulationPath"_s, rtl::Variant(u"/srv/scans/"_s)}},
         false,
         true,
         u"/opt/isis/"_s,
         u"/srv/scans/"_s},
        {"not flags",
         {{u"DIBProcessing"_s, rtl::Variant(u"maybe"_s)},
          {u"DisableTwainCaps"_s, rtl::Variant(u"perhaps"_s)}},
         true,
         false,
         u"/PixTran/"_s,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets an empty registry folder of its own, so values stored by one case cannot
        // reach the next.
        zq::test::TempDir hives;
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(hives.path()));
        for (const auto &[name, value] : c.values)
            ASSERT_TRUE(TzqRegistry::SetValue(registry::HKEY_LOCAL_MACHINE, u"SOFTWARE\\talvo\\Dovra"_s, name,
                                              value));
        // Made only after the values are stored, so that it finds them whenever it reads its
        // settings.
        TzqScanEngine engine;
        EXPECT_EQ(engine.DIBProcessing, c.dibProcessing);
        EXPECT_EQ(engine.DisableTwainCaps, c.disableTwainCaps);
        EXPECT_EQ(engine.GetISISDriverPath(), c.isisPath);
        // Only a stored path is compared; the engine's default for it is not checked here.
        if (!c.simulationPath.isEmpty()) {
            EXPECT_EQ(engine.SimulationPath, c.simulationPath);
        }
        EXPECT_EQ(engine.MaxThreads, engine.NumberOfProcessors + 1);
        EXPECT_EQ(engine.Version, u"1.8.0"_s);
        ::zq::test::UseCaseHives();
    }
}

class SaneDevicesTest : public ScanEngineTest
{
protected:
    void SetUp() override
    {
        ZQ_REQUIRE_PEER(zq::test::SaneTestDevice::available(), "SANE test backend (sane-utils)");
        ScanEngineTest::SetUp();
    }
    // The prompter is set through a free function and outlives the engine of one test, so it is
    // taken away before the next test runs.
    void TearDown() override { scanner::SetOptionsPrompter(nullptr); }
};

TEST_F(SaneDevicesTest, DevicesAndCapabilitiesByTechnology)
{
    rtl::TStringList devices;
    // An entry already in the list must be gone afterwards: GetDevices replaces the content and
    // does not append.
    devices.Add(u"left over"_s);
    engine.GetDevices(TzqScannerTechnology::zqST_TWAIN, devices);
    ASSERT_EQ(devices.Count(), 1);
    // An entry is the device id, an equals sign and the technology. The part before the sign is
    // what the capability and configuration calls below take.
    EXPECT_EQ(devices.Strings(0), u"test:0=TWAIN"_s);
    for (auto technology : {TzqScannerTechnology::zqST_ISIS, TzqScannerTechnology::zqST_Simulation,
                            TzqScannerTechnology::zqST_KOFAX}) {
        engine.GetDevices(technology, devices);
        EXPECT_EQ(devices.Count(), 0);
    }

    TzqScannerDeviceCapabilities caps;
    engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_TWAIN, u"test:0"_s, caps);
    EXPECT_EQ(Lines(caps.PageSizes), TzqScanEngine::TwainPaperSizeNames());
    // Only multiples of 10 dpi.
    const QStringList resolutions{u"50"_s,  u"100"_s, u"150"_s, u"200"_s, u"240"_s,
                                  u"300"_s, u"400"_s, u"600"_s, u"1200"_s};
    EXPECT_EQ(Lines(caps.XResolutions), resolutions);
    EXPECT_EQ(Lines(caps.YResolutions), resolutions);
    EXPECT_TRUE(caps.ScanMonochrome && caps.ScanGray && caps.ScanColor && caps.HasFeeder && caps.HasFlatbed);
    EXPECT_FALSE(caps.Duplex || caps.Deskew || caps.BorderDetect);
    // Device options are looked up by name, since their order belongs to the backend.
    const auto mode = std::find_if(caps.TWAINCaps.begin(), caps.TWAINCaps.end(),
                                   [](const TzqTWAINCap &c) { return c.Name == u"mode"_s; });
    ASSERT_NE(mode, caps.TWAINCaps.end());
    EXPECT_EQ(mode->ItemType, 12);
    EXPECT_FALSE(mode->Active);
    EXPECT_TRUE(mode->Visible);
    EXPECT_EQ(mode->Value.toString(), u"Gray"_s);
    ASSERT_EQ(mode->Values.size(), 2);
    EXPECT_EQ(mode->Values[1].toString(), u"Color"_s);

    // Holds the shared pointer, not a copy of the names. The comparison below is therefore one of
    // identity: the engine must refill the same list object, so that whoever holds it sees the new
    // content.
    const auto pageSizes = caps.PageSizes;
    // Turns off only the list of single capabilities; the paper sizes are still filled in.
    engine.DisableTwainCaps = true;
    engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_TWAIN, u"test:0"_s, caps);
    EXPECT_TRUE(caps.TWAINCaps.isEmpty());
    EXPECT_EQ(caps.PageSizes, pageSizes); // refilled where it is
    EXPECT_EQ(pageSizes->Count(), 58);

    // A device that cannot be opened offers nothing; the simulation its software corrections.
    engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_TWAIN, u"test:9"_s, caps);
    // The same caps object still held the values of the working device, so the empty list shows
    // that the earlier content is cleared when opening fails.
    EXPECT_TRUE(Lines(caps.PageSizes).isEmpty());
    EXPECT_FALSE(caps.HasFlatbed);
    engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_Simulation, u"*.tif"_s, caps);
    EXPECT_TRUE(caps.BorderDetect && caps.Deskew && caps.Despeckle && caps.BlankPages);
    EXPECT_TRUE(Lines(caps.PageSizes).isEmpty());
    // Here the unsupported technology is raised to the caller, with the cause in brackets inside a
    // general message. ConfigDevice shows the same cause as a message instead.
    try {
        engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_ISIS, u"x"_s, caps);
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message,
                  u"Error loading device capabilities (unsupported scanner technology (ISIS)!)!"_s);
    }
    EXPECT_FALSE(engine.KOFAX_Installed());
}

TEST_F(SaneDevicesTest, SetupDialogKeepsTheConfirmedSettings)
{
    // Stands in for the dialog. It notes the values it is offered before changing them, edits the
    // options in place as an operator would, and returns whether the settings were confirmed.
    struct Answer : scanner::OptionsPrompter
    {
        bool EditOptions(QWidget *, const QString &, QList<scanner::OptionDescriptor> &options) override
        {
            for (auto &o : options) {
                if (o.name == u"mode"_s) {
                    seenMode = o.value.toString();
                    o.value = u"Color"_s;
                }
                if (o.name == u"test-picture"_s)
                    seenPicture = o.value.toString();
            }
            return confirm;
        }
        bool confirm = true;
        QString seenMode;
        QString seenPicture;
    };
    auto answer = std::make_shared<Answer>();
    scanner::SetOptionsPrompter(answer);

    TzqScannerDeviceCapabilities caps;
    engine.GetDeviceCapabilities(TzqScannerTechnology::zqST_TWAIN, u"test:0"_s, caps);
    const auto picture = std::find_if(caps.TWAINCaps.begin(), caps.TWAINCaps.end(),
                                      [](const TzqTWAINCap &c) { return c.Name == u"test-picture"_s; });
    ASSERT_NE(picture, caps.TWAINCaps.end());
    // A capability as a scan profile stores it. The id is taken from what the device has just
    // reported, so the test does not depend on the backend's numbering.
    TzqTWAINCap grid;
    grid.Active = true;
    grid.Id = picture->Id;
    grid.Value = rtl::Variant(u"Grid"_s);
    TzqTWAINCaps profileCaps{grid};

    // The stored settings are name=value lines, each ended by a carriage return and a line feed.
    // Mode is not among them, so the dialog is expected to show the device's own value, Gray.
    QString config = u"resolution=300\r\n"_s;
    engine.ConfigDevice(TzqScannerTechnology::zqST_TWAIN, u"test:0"_s, config, profileCaps, caps);
    // The dialog showed the device with the stored settings and the profile's capabilities.
    EXPECT_EQ(answer->seenMode, u"Gray"_s);
    EXPECT_EQ(answer->seenPicture, u"Grid"_s);
    // After confirming, the text holds the edited mode, the resolution that was there before and
    // the picture that came from the profile.
    EXPECT_TRUE(config.contains(u"mode=Color\r\n"_s));
    EXPECT_TRUE(config.contains(u"resolution=300\r\n"_s));
    EXPECT_TRUE(config.contains(u"test-picture=Grid\r\n"_s));

    // Shown again, the dialog starts from what was confirmed; cancelling keeps it.
    answer->confirm = false;
    // Cancelling has to leave the text exactly as it was, so the whole string is compared and not
    // single lines.
    const QString confirmed = config;
    engine.ConfigDevice(TzqScannerTechnology::zqST_TWAIN, u"test:0"_s, config, profileCaps, caps);
    EXPECT_EQ(answer->seenMode, u"Color"_s);
    EXPECT_EQ(config, confirmed);
    EXPECT_TRUE(messages.isEmpty());

    // Failures are shown, not raised.
    engine.ConfigDevice(TzqScannerTechnology::zqST_TWAIN, u"test:9"_s, config, profileCaps, caps);
    engine.ConfigDevice(TzqScannerTechnology::zqST_ISIS, u"x"_s, config, profileCaps, caps);
    // Both calls return normally and leave one message each, in call order. Both carry the TWAIN
    // heading, the ISIS one too, with the cause after the bar.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(
        messages[0].startsWith(u"TWAIN configuration exception!|unable to open scanner device test:9"_s))
        << messages[0].toStdString();
    EXPECT_EQ(messages[1], u"TWAIN configuration exception!|unsupported scanner technology (ISIS)!"_s);
    EXPECT_EQ(config, confirmed);
}

} // namespace
} // namespace zq
