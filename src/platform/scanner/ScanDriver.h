#pragma once

// One interface for every scanner technology: list the devices, read a device's capabilities,
// scan with a handler per page and a stop request. What sits above it knows no technology.

#include "platform/rtl/Exceptions.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QImage>

#include <functional>
#include <optional>
#include <stop_token>

namespace zq::scanner {

// Every failure of a driver: the device cannot be opened, read or started.
ZQ_DECLARE_EXCEPTION(EScannerError, rtl::Exception)
// The device named cannot be opened (absent, busy or refused).
ZQ_DECLARE_EXCEPTION(EScannerOpenError, EScannerError)

enum class ColorMode { BlackWhite, Gray, Color };
enum class PaperSource { Flatbed, Feeder, Duplex };

struct Device
{
    QString name; // what the driver opens
    QString vendor;
    QString model;
    QString type;
};

// One setting of a device as its driver describes it; set-up dialogs are built from these.
struct OptionDescriptor
{
    enum class Type { Bool, Int, Fixed, String, Button, Group };
    enum class Constraint { None, Range, List };

    int index = -1;
    QString name;
    QString title;
    QString description;
    Type type = Type::Int;
    QString unit;  // "mm", "dpi", "%", "us", "bit", "px" or empty
    int count = 1; // values of an array setting
    bool active = true;
    bool settable = true;
    bool advanced = false;
    Constraint constraint = Constraint::None;
    double minimum = 0;
    double maximum = 0;
    double quant = 0;
    QVariantList choices; // the allowed numbers or texts of a list
    // bool, int, double or QString; a QVariantList for an array; invalid when it cannot be read.
    QVariant value;
};

struct Capabilities
{
    QList<int> resolutions; // dpi, ascending
    bool monochrome = false;
    bool gray = false;
    bool color = false;
    bool flatbed = false;
    bool feeder = false;
    bool duplex = false;
    bool deskew = false;
    bool borderDetect = false;
    bool blankPages = false;
    bool despeckle = false;
    bool autoRotate = false;
    bool autoBrightness = false;
    bool autoPageSize = false;
    double maxWidthMm = 0; // 0: unknown
    double maxHeightMm = 0;
    QList<OptionDescriptor> options;
};

// A value for one setting, found by its name, or by its index when the name is empty.
struct OptionValue
{
    QString name;
    int index = -1;
    QVariant value;
};

struct ScanSettings
{
    // Set first, in order: the settings a set-up dialog stored for the device.
    QList<OptionValue> driverOptions;
    // Only the paper source follows; the typed settings below are left to the device.
    bool driverOptionsOnly = false;
    PaperSource source = PaperSource::Flatbed;
    bool batch = true;  // every sheet in the feeder; false: one page
    int resolution = 0; // dpi; 0 keeps the device's
    std::optional<ColorMode> mode;
    QSizeF pageSizeMm; // empty: the whole scan area
    // -100 to 100, spread over the device's range (SpreadOverRange).
    std::optional<int> brightness;
    std::optional<int> contrast;
    // Set last, in order.
    QList<OptionValue> extraOptions;
    // Called on the scanning thread once every setting above is set, with the device's options
    // as they stand then: false scans nothing; true scans with the values it leaves, those it
    // changed set in the order of the options. Null: the device scans as set.
    std::function<bool(QList<OptionDescriptor> &options)> review;
    // A device that gives no answer to one request for this long is cancelled and the scan fails;
    // lamps warming up and slow feeders answer well within it. 0: wait for ever.
    int answerTimeoutMs = 180000;
};

// One page as it arrives: an image, or a file handed over as it is (the folder simulation).
struct ScannedPage
{
    int number = 0; // from 1
    QImage image;
    QString file;
};

// Receives each page; an exception ends the scan and passes to the caller of scan().
using PageHandler = std::function<void(ScannedPage &page)>;

class ScanDriver
{
public:
    virtual ~ScanDriver() = default;

    virtual QString technology() const = 0;
    // The devices the driver reaches now. Raises EScannerError.
    virtual QList<Device> listDevices() = 0;
    // Raises EScannerError when the device cannot be opened.
    virtual Capabilities capabilities(const QString &device) = 0;
    // Acquires pages one after the other and hands each to onPage on the calling thread; may
    // be executed in a thread of its own. A stop request ends the scan between pages or
    // inside a transfer (that page is dropped), also while the device is being waited for;
    // the pages handed over stay handed over. Returns the count of pages handed over. Raises
    // EScannerError, also when the device gave no answer within settings.answerTimeoutMs.
    virtual int scan(const QString &device, const ScanSettings &settings, const PageHandler &onPage,
                     std::stop_token stop) = 0;
};

// A percentage of -100 to 100 as a value of minimum..maximum: mid = (maximum - minimum) div 2,
// minimum + percent / 100 * mid + mid, halves to the even neighbour, kept inside the range.
[[nodiscard]] int SpreadOverRange(int percent, int minimum, int maximum);

// Option values as text, one "name=value" line each (CR LF); texts keep "%", CR and LF escaped,
// arrays are comma-separated. Lines without a name are skipped when read back.
[[nodiscard]] QString OptionValuesToText(const QList<OptionValue> &values);
[[nodiscard]] QList<OptionValue> OptionValuesFromText(const QString &text);
// The values of the settable, active options of a descriptor list, by name.
[[nodiscard]] QList<OptionValue> OptionValuesOf(const QList<OptionDescriptor> &options);
// Puts the values into the descriptors of the same name (or index, for a value without a name),
// converted to each option's type; values of unknown options are skipped.
void ApplyOptionValues(QList<OptionDescriptor> &options, const QList<OptionValue> &values);

} // namespace zq::scanner
