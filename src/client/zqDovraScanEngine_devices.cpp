/*
 * Lists scanners, describes what one of them can do and lets the operator set it up, asking the
 * SANE driver but answering in TWAIN terms. FillCapabilities turns the driver's answer into the
 * engine's record, with one capability for each option that holds a single value. TwainCapValues
 * goes the other way, from a profile's capabilities to option values, both for ConfigDevice and
 * for ScanTWAIN. The two directions meet on the option's index, so a profile's capabilities make
 * sense only beside a record that GetDeviceCapabilities loaded from the same device.
 */
#include "client/Logging.h"
#include "client/zqDovraScanEngine.h"
#include "client/zqDovraScanEngine_p.h"
#include "platform/scanner/FolderSimulation.h"
#include "platform/scanner/OptionsDialog.h"
#include "platform/scanner/SaneDriver.h"
#include "system/zqFiles.h"
#include "system/zqRegistry.h"
#include "text/zqTypes.h"

namespace zq::dovra {

using namespace rtl;
using namespace detail;

namespace {

// TWAIN item types for the options of a SANE device.
constexpr qint32 kItemInt32 = 2;
constexpr qint32 kItemBool = 6;
constexpr qint32 kItemFix32 = 7;
constexpr qint32 kItemStr255 = 12;
// A longer list of choices is cut to its first 100, but a range of 100 steps or more is not listed
// at all: 0 to 99 by 1 gives 100 values, 0 to 100 by 1 gives none.
constexpr int kMaxCapValues = 100;

// Keeps the type for bool, int and double; anything else goes over as text, so an unset value
// becomes an empty string.
Variant ToVariant(const QVariant &Value)
{
    switch (Value.typeId()) {
    case QMetaType::Bool:
        return Variant(Value.toBool());
    case QMetaType::Int:
        return Variant(qint32(Value.toInt()));
    case QMetaType::Double:
        return Variant(Value.toDouble());
    default:
        return Variant(Value.toString());
    }
}

// Describes one driver option as a TWAIN capability. Values stays empty when the driver gives no
// list and no range short enough to spell out, so an empty list does not mean that the option
// takes no value.
TzqTWAINCap CapOfOption(const scanner::OptionDescriptor &o)
{
    using Type = scanner::OptionDescriptor::Type;
    TzqTWAINCap cap;
    cap.Active = false;
    cap.Visible = o.active && o.settable;
    // This is the option's index on this device, not a capability number of the TWAIN standard;
    // TwainCapValues matches on it later.
    cap.Id = o.index;
    cap.Name = o.name;
    cap.Title = o.title;
    switch (o.type) {
    case Type::Bool:
        cap.ItemType = kItemBool;
        cap.Values = {Variant(true), Variant(false)};
        break;
    case Type::Int:
    case Type::Fixed:
        cap.ItemType = o.type == Type::Int ? kItemInt32 : kItemFix32;
        if (o.constraint == scanner::OptionDescriptor::Constraint::List) {
            for (const QVariant &v : o.choices.mid(0, kMaxCapValues))
                cap.Values << ToVariant(v);
        } else if (o.constraint == scanner::OptionDescriptor::Constraint::Range && o.quant > 0 &&
                   (o.maximum - o.minimum) / o.quant < kMaxCapValues) {
            // The extra half step keeps the last value despite rounding: from 0 to 0.3 by 0.1 the
            // sum reaches 0.30000000000000004, which a plain comparison with 0.3 would drop. A
            // zero step never gets here, as the loop would not end.
            for (double v = o.minimum; v <= o.maximum + o.quant / 2; v += o.quant)
                cap.Values << (o.type == Type::Int ? Variant(qint32(std::lround(v))) : Variant(v));
        }
        break;
    default:
        cap.ItemType = kItemStr255;
        for (const QVariant &v : o.choices.mid(0, kMaxCapValues))
            cap.Values << Variant(v.toString());
        break;
    }
    cap.Value = ToVariant(o.value);
    return cap;
}

// What the record says of a device, from what its driver says.
void FillCapabilities(const scanner::Capabilities &From, bool WithPageSizes, bool WithCaps,
                      TzqScannerDeviceCapabilities &To)
{
    if (WithPageSizes) {
        for (const QString &name : TzqScanEngine::TwainPaperSizeNames())
            To.PageSizes->Add(name);
    }
    for (int r : From.resolutions) {
        // Only multiples of ten are offered, so 300 is listed and 75 is not; both axes get the
        // same list.
        if (r % 10 == 0) {
            To.XResolutions->Add(QString::number(r));
            To.YResolutions->Add(QString::number(r));
        }
    }
    To.ScanMonochrome = From.monochrome;
    To.ScanGray = From.gray;
    To.ScanColor = From.color;
    To.HasFeeder = From.feeder;
    To.HasFlatbed = From.flatbed;
    To.Duplex = From.duplex;
    To.BorderDetect = From.borderDetect;
    To.Deskew = From.deskew;
    To.Despeckle = From.despeckle;
    To.BlankPages = From.blankPages;
    To.AutoRotate = From.autoRotate;
    To.AutoBrightness = From.autoBrightness;
    To.AutoPageSize = From.autoPageSize;
    // TWAINCaps then stays as it was passed in, and with no device entries to match,
    // TwainCapValues yields nothing.
    if (!WithCaps)
        return;
    using Type = scanner::OptionDescriptor::Type;
    for (const scanner::OptionDescriptor &o : From.options) {
        // Groups and buttons hold no value; arrays are edited in the set-up dialog only.
        if (o.type == Type::Group || o.type == Type::Button || o.count > 1)
            continue;
        To.TWAINCaps << CapOfOption(o);
    }
}

} // namespace

// Walks the profile's list in its order and looks up each id in Device, so an empty Device list
// gives an empty result.
QList<scanner::OptionValue> detail::TwainCapValues(const TzqTWAINCaps &Profile, const TzqTWAINCaps &Device)
{
    QList<scanner::OptionValue> values;
    for (const TzqTWAINCap &cap : Profile) {
        if (cap.Id < 0)
            continue;
        const auto device =
            std::find_if(Device.begin(), Device.end(), [&](const TzqTWAINCap &c) { return c.Id == cap.Id; });
        if (device == Device.end())
            continue;
        try {
            QVariant value;
            if (device->ItemType == kItemBool)
                value = cap.Value.toBoolean();
            else if (device->ItemType < 9)
                value = cap.Value.toInteger();
            else
                value = cap.Value.toString();
            // The option is addressed by index with an empty name; ScanTWAIN's own extra options
            // do the reverse, with a name and -1 as index.
            values.append({QString(), cap.Id, value});
        } catch (const Exception &e) {
            // One capability that does not convert is left out, as a device refusing it would be.
            qCWarning(lcClient) << "scanner capability" << cap.Id << "skipped:" << e.Message;
        }
    }
    return values;
}

// Fills Devices with "name=TWAIN" entries. A failure is logged and not passed on, so the caller
// sees an empty list both then and when there are no devices; other technologies also give an
// empty list.
void TzqScanEngine::GetDevices(TzqScannerTechnology Technology, TStrings &Devices)
{
    d->Trace(QStringLiteral("loading scanner devices"));
    Devices.Clear();
    if (Technology != TzqScannerTechnology::zqST_TWAIN)
        return;
    try {
        for (const scanner::Device &device : scanner::SaneDriver().listDevices())
            Devices.Add(device.name + QStringLiteral("=TWAIN"));
    } catch (const Exception &e) {
        qCWarning(lcClient) << "no scanner devices:" << e.Message;
        // Drops entries added before the failure, so that a partial list is never returned.
        Devices.Clear();
    } catch (const std::exception &e) {
        qCWarning(lcClient) << "no scanner devices:" << e.what();
        Devices.Clear();
    }
}

// Resets the record first and fills it afterwards, so nothing of the previously loaded device
// survives, even when loading fails. A device that cannot be opened leaves the record cleared and
// returns normally; other failures are thrown.
void TzqScanEngine::GetDeviceCapabilities(TzqScannerTechnology Technology, const QString &Device,
                                          TzqScannerDeviceCapabilities &Capabilities)
{
    d->Trace(QStringLiteral("loading device capabilities for %1").arg(Device));
    // The lists are cleared where they are, as whoever made them may be showing them.
    {
        TzqScannerDeviceCapabilities cleared;
        for (auto list :
             {&TzqScannerDeviceCapabilities::XResolutions, &TzqScannerDeviceCapabilities::YResolutions,
              &TzqScannerDeviceCapabilities::PageSizes}) {
            // The fresh record takes over the caller's list objects before it replaces the old
            // one; otherwise the assignment below would swap the pointers and a view would go on
            // showing a list that is no longer filled.
            if (Capabilities.*list) {
                (Capabilities.*list)->Clear();
                cleared.*list = Capabilities.*list;
            }
        }
        Capabilities = cleared;
    }
    try {
        switch (Technology) {
        case TzqScannerTechnology::zqST_TWAIN: {
            scanner::Capabilities caps;
            try {
                caps = scanner::SaneDriver().capabilities(Device);
            } catch (const scanner::EScannerError &e) {
                // A device that cannot be opened offers nothing.
                qCWarning(lcClient) << "scanner device" << Device << "cannot be opened:" << e.Message;
                d->Trace(QStringLiteral("unable to open device (%1)").arg(e.Message), zqLog_Warning);
                break;
            }
            FillCapabilities(caps, true, !DisableTwainCaps, Capabilities);
            break;
        }
        case TzqScannerTechnology::zqST_Simulation:
            // A simulated device gets neither paper sizes nor single capabilities, whatever
            // DisableTwainCaps says.
            FillCapabilities(scanner::FolderSimulation(SimulationPath, Debug).capabilities(Device), false,
                             false, Capabilities);
            break;
        case TzqScannerTechnology::zqST_KOFAX:
            break;
        default:
            // Thrown inside the try, so the handler below wraps this text too and the caller gets
            // one message nested in the other.
            throw Exception(
                QStringLiteral("unsupported scanner technology (%1)!").arg(TechnologyWord(Technology)));
        }
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("Error loading device capabilities (%1)!").arg(e.Message));
    } catch (const std::exception &e) {
        throw Exception(
            QStringLiteral("Error loading device capabilities (%1)!").arg(QString::fromLocal8Bit(e.what())));
    }
    d->Trace(QStringLiteral("loading device capabilities finished"));
}

// Shows the device's options and writes the confirmed ones to ConfigString, which ScanTWAIN later
// reads back as driver options. ConfigString stays unchanged on a cancel or a failure, and
// failures end in a message instead of an exception. TWAINCaps and DeviceCapabilities are only
// read.
void TzqScanEngine::ConfigDevice(TzqScannerTechnology Technology, const QString &Device,
                                 QString &ConfigString, TzqTWAINCaps &TWAINCaps,
                                 TzqScannerDeviceCapabilities &DeviceCapabilities)
{
    d->Trace(QStringLiteral("configuring device"));
    try {
        switch (Technology) {
        case TzqScannerTechnology::zqST_TWAIN: {
            QList<scanner::OptionDescriptor> options = scanner::SaneDriver().capabilities(Device).options;
            // SANE keeps no settings between sessions: what was confirmed before is shown again.
            scanner::ApplyOptionValues(options, scanner::OptionValuesFromText(ConfigString));
            // Applied after the saved text, so for an option found in both the profile's
            // capability is the later value.
            scanner::ApplyOptionValues(options, TwainCapValues(TWAINCaps, DeviceCapabilities.TWAINCaps));
            if (scanner::CurrentOptionsPrompter()->EditOptions(FormHandle ? FormHandle() : nullptr, Device,
                                                               options))
                ConfigString = scanner::OptionValuesToText(scanner::OptionValuesOf(options));
            break;
        }
        case TzqScannerTechnology::zqST_Simulation:
            break;
        default:
            throw Exception(
                QStringLiteral("unsupported scanner technology (%1)!").arg(TechnologyWord(Technology)));
        }
    } catch (const Exception &e) {
        DoShowMessage(QStringLiteral("TWAIN configuration exception!"), e.Message);
    } catch (const std::exception &e) {
        DoShowMessage(QStringLiteral("TWAIN configuration exception!"), QString::fromLocal8Bit(e.what()));
    }
}

// Answers false without probing the system.
bool TzqScanEngine::KOFAX_Installed()
{
    d->Trace(QStringLiteral("the kofax control is not available on this system"));
    return false;
}

// Reads the path from the registry on each call and hands over a folder below the Windows path as
// the default.
QString TzqScanEngine::GetISISDriverPath()
{
    return TzqTypes::VarToStr(TzqRegistry::GetValue(
        registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\DOVRA\\"),
        QStringLiteral("ISISDriverPath"), Variant(TzqFiles::GetWinPath(false) + QStringLiteral("PixTran/"))));
}

} // namespace zq::dovra
