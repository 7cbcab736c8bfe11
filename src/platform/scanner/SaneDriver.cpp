/*
 * Wraps the SANE C interface: sessions start and end the library, an open device translates its
 * options to and from descriptors, and the driver lists devices and derives their capabilities
 * from those options. One process-wide mutex guards the session count and the calls that list,
 * open and close devices; it is not recursive, so sessions must not begin or end inside
 * withLoaderLock(). Option values pass as QVariant on one side and as raw SANE words or bytes on
 * the other. Failure to start, list or open throws, while an option that cannot be set is reported
 * by a return value.
 */
#include "platform/scanner/SaneDriver.h"

#include "platform/scanner/Logging.h"
#include "platform/scanner/Sane_p.h"

#include <QtCore/QLocale>

#include <sane/saneopts.h>

#include <algorithm>
#include <mutex>

namespace zq::scanner {

namespace detail {

namespace {

std::mutex &loaderMutex()
{
    static std::mutex m;
    return m;
}

// Number of live sessions; read and changed only under loaderMutex().
int &sessionCount()
{
    static int count = 0;
    return count;
}

QString saneText(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The texts serve as keys as well as labels: capabilities() compares with "mm" and the scan
// geometry with "px". A unit without a text gives an empty string, which the dialog shows without
// brackets.
QString unitText(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral("px");
    case SANE_UNIT_BIT:
        return QStringLiteral("bit");
    case SANE_UNIT_MM:
        return QStringLiteral("mm");
    case SANE_UNIT_DPI:
        return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral("us");
    default:
        return {};
    }
}

// Texts need their own rule, because QVariant takes any non-empty text except "0" and "false" as
// true, so "no" and "off" would switch an option on.
bool textToBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed().toLower();
        return t == u"1" || t == u"true" || t == u"yes" || t == u"on";
    }
    return value.toBool();
}

// Texts are read in the C locale, so "1.5" means the same whatever the language of the system.
// `ok` tells a real 0 from a value that is no number.
double textToDouble(const QVariant &value, bool &ok)
{
    if (value.typeId() == QMetaType::QString)
        return QLocale::c().toDouble(value.toString().trimmed(), &ok);
    ok = value.canConvert<double>();
    return value.toDouble();
}

// The single values of a value: a list stays a list, a comma-separated text is split.
QVariantList itemsOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QString) {
        QVariantList items;
        for (const QString &part : value.toString().split(u','))
            items << part;
        return items;
    }
    return {value};
}

} // namespace

SaneSession::SaneSession()
{
    std::lock_guard lock(loaderMutex());
    // Only the first session initialises the library. With two overlapping sessions the count runs
    // 1, 2, 1, 0: sane_init() runs at the first step, sane_exit() at the last.
    if (sessionCount() == 0) {
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        // Throwing before the count is raised leaves it at 0, so the next session tries to
        // initialise again; the destructor does not run for this one.
        if (status != SANE_STATUS_GOOD)
            throw EScannerError(QStringLiteral("unable to initialise SANE (%1)").arg(statusText(status)));
    }
    ++sessionCount();
}

SaneSession::~SaneSession()
{
    std::lock_guard lock(loaderMutex());
    if (--sessionCount() == 0)
        sane_exit();
}

// `f` runs with the loader mutex held and must not take it again, directly or through a
// SaneSession; that would deadlock.
void withLoaderLock(const std::function<void()> &f)
{
    std::lock_guard lock(loaderMutex());
    f();
}

QString statusText(SANE_Status status)
{
    return QString::fromUtf8(sane_strstatus(status));
}

SaneDevice::SaneDevice(const QString &name) : m_name(name)
{
    SANE_Status status = SANE_STATUS_GOOD;
    const QByteArray utf8 = name.toUtf8();
    // The status is carried out of the lambda so that the error is built and thrown after the lock
    // is released.
    withLoaderLock([&] { status = sane_open(utf8.constData(), &m_handle); });
    if (status != SANE_STATUS_GOOD) {
        m_handle = nullptr;
        throw EScannerOpenError(
            QStringLiteral("unable to open scanner device %1 (%2)").arg(name, statusText(status)));
    }
}

SaneDevice::~SaneDevice()
{
    if (m_handle)
        withLoaderLock([&] { sane_close(m_handle); });
}

// Builds a descriptor from SANE's own record, copying all texts, and reads the current value where
// that is allowed. An index of 0 or below gives nothing, so the -1 of find() can be passed
// straight in. When the value cannot be read it stays invalid, which callers test with isValid().
std::optional<OptionDescriptor> SaneDevice::descriptor(int index) const
{
    if (index <= 0)
        return std::nullopt;
    const SANE_Option_Descriptor *d = sane_get_option_descriptor(m_handle, index);
    if (!d)
        return std::nullopt;
    OptionDescriptor o;
    o.index = index;
    o.name = saneText(d->name);
    o.title = saneText(d->title);
    o.description = saneText(d->desc);
    o.unit = unitText(d->unit);
    o.active = SANE_OPTION_IS_ACTIVE(d->cap);
    o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
    o.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
    const bool fixed = d->type == SANE_TYPE_FIXED;
    switch (d->type) {
    case SANE_TYPE_BOOL:
        o.type = OptionDescriptor::Type::Bool;
        break;
    case SANE_TYPE_INT:
        o.type = OptionDescriptor::Type::Int;
        break;
    case SANE_TYPE_FIXED:
        o.type = OptionDescriptor::Type::Fixed;
        break;
    case SANE_TYPE_STRING:
        o.type = OptionDescriptor::Type::String;
        break;
    case SANE_TYPE_BUTTON:
        o.type = OptionDescriptor::Type::Button;
        break;
    default:
        o.type = OptionDescriptor::Type::Group;
        break;
    }
    const bool numeric = d->type == SANE_TYPE_INT || fixed;
    // SANE gives the size in bytes: a gamma table of 1024 bytes has 256 words of 4 bytes. At least
    // one value is assumed.
    if (numeric)
        o.count = std::max<int>(1, d->size / int(sizeof(SANE_Word)));
    // Fixed-point words are scaled by 65536, so the word 98304 reads as 1.5; integers pass
    // unchanged. Limits, choices and values all go through here and so share one scale.
    auto number = [fixed](SANE_Word w) -> QVariant {
        return fixed ? QVariant(SANE_UNFIX(w)) : QVariant(int(w));
    };
    switch (d->constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        o.constraint = OptionDescriptor::Constraint::Range;
        o.minimum = number(d->constraint.range->min).toDouble();
        o.maximum = number(d->constraint.range->max).toDouble();
        o.quant = number(d->constraint.range->quant).toDouble();
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        o.constraint = OptionDescriptor::Constraint::List;
        // The first word of the list is its length, so the choices start at index 1.
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            o.choices << number(d->constraint.word_list[i]);
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        o.constraint = OptionDescriptor::Constraint::List;
        // String lists have no length; a null pointer ends them.
        for (const SANE_String_Const *s = d->constraint.string_list; s && *s; ++s)
            o.choices << saneText(*s);
        break;
    default:
        break;
    }
    // Reading a value is allowed for active options that can be detected.
    if (o.active && (d->cap & SANE_CAP_SOFT_DETECT) && d->size > 0 && d->type != SANE_TYPE_BUTTON &&
        d->type != SANE_TYPE_GROUP) {
        // One zeroed byte more than the option needs, so that a text is terminated even if it
        // fills the whole size.
        QByteArray buffer(d->size + 1, '\0');
        if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) ==
            SANE_STATUS_GOOD) {
            if (d->type == SANE_TYPE_STRING) {
                o.value = saneText(buffer.constData());
            } else if (d->type == SANE_TYPE_BOOL) {
                o.value = *reinterpret_cast<const SANE_Bool *>(buffer.constData()) != SANE_FALSE;
            } else {
                const auto *words = reinterpret_cast<const SANE_Word *>(buffer.constData());
                if (o.count == 1) {
                    o.value = number(words[0]);
                } else {
                    QVariantList items;
                    for (int i = 0; i < o.count; ++i)
                        items << number(words[i]);
                    o.value = items;
                }
            }
        }
    }
    return o;
}

// Option 0 holds the number of options, itself included; 0 when the device does not say.
int SaneDevice::optionCount() const
{
    SANE_Int count = 0;
    const SANE_Status status = sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr);
    if (status != SANE_STATUS_GOOD) {
        qCWarning(lcScanner) << "scanner" << m_name << "does not tell its options:" << statusText(status);
        // With 0 the loops in options() and find(), which start at 1, do not run.
        return 0;
    }
    return count;
}

QList<OptionDescriptor> SaneDevice::options() const
{
    QList<OptionDescriptor> list;
    const int count = optionCount();
    for (int i = 1; i < count; ++i) {
        // Indexes without a descriptor are left out, so a position in the list need not equal the
        // option's index; use the index stored in the descriptor.
        if (auto o = descriptor(i))
            list.append(*o);
    }
    return list;
}

// Looks for an exact, case-sensitive match and returns -1 for none. It goes through SANE's records
// directly, because descriptor() would also read each value from the device.
int SaneDevice::find(const QString &name) const
{
    if (name.isEmpty())
        return -1;
    const int count = optionCount();
    const QByteArray wanted = name.toUtf8();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(m_handle, i);
        if (d && d->name && wanted == d->name)
            return i;
    }
    return -1;
}

// Converts the value to the option's type and sends it. The record is fetched anew on each call,
// as setting one option can make another active or inactive. True means that the device accepted
// the value, though SANE allows it to round what it was given.
bool SaneDevice::set(int index, const QVariant &value)
{
    const SANE_Option_Descriptor *d = index > 0 ? sane_get_option_descriptor(m_handle, index) : nullptr;
    if (!d) {
        qCWarning(lcScanner) << "scanner option" << index << "does not exist on" << m_name;
        return false;
    }
    const QString name = saneText(d->name);
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        qCWarning(lcScanner) << "scanner option" << name << "cannot be set now on" << m_name;
        return false;
    }
    // Holds at least one word, even for options of size 0, and starts zeroed, which also
    // terminates a text.
    QByteArray buffer(std::max<int>(d->size, int(sizeof(SANE_Word))) + 1, '\0');
    switch (d->type) {
    case SANE_TYPE_BOOL:
        *reinterpret_cast<SANE_Bool *>(buffer.data()) = textToBool(value) ? SANE_TRUE : SANE_FALSE;
        break;
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        const QVariantList items = itemsOf(value);
        const int count = std::max<int>(1, d->size / int(sizeof(SANE_Word)));
        auto *words = reinterpret_cast<SANE_Word *>(buffer.data());
        // A single value fills a whole array, as frontends do for gamma tables.
        for (int i = 0; i < count; ++i) {
            bool ok = false;
            // The last item is repeated when there are too few: 10 and 20 for four words give 10,
            // 20, 20, 20. An empty list yields an invalid item, which is no number, so the option
            // is refused.
            const double v = textToDouble(items.value(std::min<qsizetype>(i, items.size() - 1)), ok);
            if (!ok) {
                qCWarning(lcScanner) << "scanner option" << name << "is a number, not" << value;
                return false;
            }
            // Fixed-point options get 1.5 as 98304, integer options get 2.6 rounded to 3.
            words[i] = d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : SANE_Word(std::llround(v));
        }
        break;
    }
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toString().toUtf8();
        // The size includes the terminating zero, hence the >=: an option of 16 bytes takes 15
        // bytes of UTF-8, which may be fewer characters.
        if (text.size() >= d->size) {
            qCWarning(lcScanner) << "scanner option" << name << "takes at most" << d->size - 1 << "bytes";
            return false;
        }
        std::copy(text.begin(), text.end(), buffer.begin());
        break;
    }
    case SANE_TYPE_BUTTON:
        break;
    default:
        return false;
    }
    SANE_Int info = 0;
    // Setting a button means pressing it, so it gets no value.
    const SANE_Status status = sane_control_option(
        m_handle, index, SANE_ACTION_SET_VALUE, d->type == SANE_TYPE_BUTTON ? nullptr : buffer.data(), &info);
    if (status != SANE_STATUS_GOOD) {
        qCWarning(lcScanner) << "scanner option" << name << "refused" << value << ":" << statusText(status);
        return false;
    }
    return true;
}

bool SaneDevice::set(const OptionValue &value)
{
    // A name takes precedence over the index, which counts only when the name is empty.
    const int index = value.name.isEmpty() ? value.index : find(value.name);
    if (index < 0) {
        qCWarning(lcScanner) << "scanner option" << value.name << "does not exist on" << m_name;
        return false;
    }
    return set(index, value.value);
}

// Returns the option's own spelling of a choice, as the device expects it back. The order of
// `words` outranks that of the choices: with "Halftone" before "Lineart", asking for lineart and
// then halftone gives "Lineart". A choice containing a word of `without` is passed over, so "ADF
// Duplex" is not taken for a plain feeder. Empty means no match.
QString firstChoiceLike(const OptionDescriptor &option, std::initializer_list<const char *> words,
                        std::initializer_list<const char *> without)
{
    for (const char *word : words) {
        for (const QVariant &choice : option.choices) {
            const QString text = choice.toString();
            if (!text.contains(QLatin1String(word), Qt::CaseInsensitive))
                continue;
            const bool excluded = std::any_of(without.begin(), without.end(), [&](const char *w) {
                return text.contains(QLatin1String(w), Qt::CaseInsensitive);
            });
            if (!excluded)
                return text;
        }
    }
    return {};
}

} // namespace detail

using namespace detail;

namespace {

// Resolutions offered through a range: the usual steps that the range holds.
QList<int> resolutionsOf(const OptionDescriptor &o)
{
    QList<int> list;
    if (o.constraint == OptionDescriptor::Constraint::List) {
        for (const QVariant &v : o.choices)
            list << int(std::lround(v.toDouble()));
    } else if (o.constraint == OptionDescriptor::Constraint::Range) {
        static const int usual[] = {50, 75, 100, 150, 200, 240, 300, 400, 600, 1200, 2400};
        for (int r : usual) {
            if (r < o.minimum || r > o.maximum)
                continue;
            // Only steps counted from the minimum are valid: a range of 50 to 600 in steps of 50
            // keeps 50, 100, 150, 200, 300, 400 and 600 but drops 75 and 240.
            if (o.quant > 0 && std::fmod(r - o.minimum, o.quant) != 0)
                continue;
            list << r;
        }
    }
    std::sort(list.begin(), list.end());
    // unique() removes only neighbours, so the sort must come first; rounding can make two choices
    // equal.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

QString SaneDriver::technology() const
{
    return QStringLiteral("SANE");
}

QList<Device> SaneDriver::listDevices()
{
    // Must be created before the loader lock is taken below, since its constructor locks the same
    // mutex, and has to outlive the use of SANE's list.
    SaneSession session;
    QList<Device> devices;
    SANE_Status status = SANE_STATUS_GOOD;
    withLoaderLock([&] {
        const SANE_Device **list = nullptr;
        // SANE_FALSE asks for remote devices too, not just those attached to this machine.
        status = sane_get_devices(&list, SANE_FALSE);
        if (status != SANE_STATUS_GOOD || !list)
            return;
        // The list ends with a null pointer and belongs to SANE, so its texts are copied while the
        // session still lives.
        for (const SANE_Device **d = list; *d; ++d)
            devices.append({QString::fromUtf8((*d)->name), QString::fromUtf8((*d)->vendor),
                            QString::fromUtf8((*d)->model), QString::fromUtf8((*d)->type)});
    });
    if (status != SANE_STATUS_GOOD)
        throw EScannerError(QStringLiteral("unable to list scanner devices (%1)").arg(statusText(status)));
    return devices;
}

// Opens the device and infers what it can do from the names and choices of its options; nothing is
// set.
Capabilities SaneDriver::capabilities(const QString &device)
{
    SaneDevice dev(device);
    Capabilities caps;
    caps.options = dev.options();
    bool hasSource = false;
    for (const OptionDescriptor &o : std::as_const(caps.options)) {
        if (o.name == QLatin1String(SANE_NAME_SCAN_MODE)) {
            // Uses the words that the scan searches when it sets the mode, so a mode reported here
            // is one it can find. Keep the two in step.
            caps.monochrome =
                !firstChoiceLike(o, {"lineart", "binary", "black & white", "halftone"}).isEmpty();
            caps.gray = !firstChoiceLike(o, {"gray", "grey"}).isEmpty();
            caps.color = !firstChoiceLike(o, {"color", "colour", "rgb"}).isEmpty();
        } else if (o.name == QLatin1String(SANE_NAME_BIT_DEPTH)) {
            // Grey at 1 bit is line art on devices without a line-art mode.
            if (o.choices.contains(QVariant(1)))
                caps.monochrome = caps.monochrome || caps.gray;
        } else if (o.name == QLatin1String(SANE_NAME_SCAN_SOURCE)) {
            hasSource = true;
            caps.flatbed = !firstChoiceLike(o, {"flatbed"}).isEmpty();
            caps.feeder = !firstChoiceLike(o, {"adf", "feeder"}).isEmpty();
            caps.duplex = !firstChoiceLike(o, {"duplex"}).isEmpty();
        } else if (o.name == QLatin1String("duplex")) {
            caps.duplex = true;
        } else if (o.name == QLatin1String(SANE_NAME_SCAN_RESOLUTION) ||
                   (o.name == QLatin1String(SANE_NAME_SCAN_X_RESOLUTION) && caps.resolutions.isEmpty())) {
            // A common resolution replaces what the x-resolution gave, while the x-resolution
            // counts only as long as nothing has been found.
            caps.resolutions = resolutionsOf(o);
        } else if (o.name == QLatin1String(SANE_NAME_SCAN_BR_X) && o.unit == u"mm") {
            // Other units are ignored: a maximum in pixels says nothing about millimetres.
            caps.maxWidthMm = o.maximum;
        } else if (o.name == QLatin1String(SANE_NAME_SCAN_BR_Y) && o.unit == u"mm") {
            caps.maxHeightMm = o.maximum;
        } else if (o.name == u"swdeskew") {
            caps.deskew = true;
        } else if (o.name == u"swcrop") {
            caps.borderDetect = true;
        } else if (o.name == u"swskip") {
            caps.blankPages = true;
        } else if (o.name == u"swdespeck") {
            caps.despeckle = true;
        }
    }
    // Without a source option there is nothing to choose; this agrees with the scan, which then
    // accepts the flatbed only.
    if (!hasSource)
        caps.flatbed = true;
    return caps;
}

} // namespace zq::scanner
