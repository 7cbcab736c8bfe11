#include "platform/scanner/Logging.h"
#include "platform/scanner/SaneDriver.h"
#include "platform/scanner/Sane_p.h"

#include <QtCore/QHash>

#include <sane/saneopts.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace zq::scanner {

using namespace detail;

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

// Ends the device's scan on every way out, as SANE asks after the last page.
struct CancelOnExit
{
    SANE_Handle handle;
    ~CancelOnExit() { sane_cancel(handle); }
};

// How long after a stop the page in transfer may run out before its read is cancelled.
constexpr std::chrono::milliseconds kStopGrace{1000};

// Cancels a device request that has had no answer for too long (SANE lets another thread cancel
// a request in progress, and the request then returns), so that a device that stopped answering
// ends the scan with an error instead of holding it for ever; and a read that a stop finds still
// waiting for the device.
class AnswerWatch
{
public:
    AnswerWatch(SANE_Handle handle, QString device, int limitMs)
        : m_handle(handle), m_device(std::move(device)), m_limit(limitMs),
          m_thread([this](std::stop_token stop) { watch(stop); })
    {}
    AnswerWatch(const AnswerWatch &) = delete;
    AnswerWatch &operator=(const AnswerWatch &) = delete;

    enum class Request { Start, Read };

    // Runs one request to the device under the watch.
    template <class F> SANE_Status ask(Request kind, F request)
    {
        mark(true, kind == Request::Read);
        const SANE_Status status = request();
        mark(false, false);
        if (m_gaveUp)
            throw EScannerError(
                QStringLiteral("scanner device %1 gave no answer for %2 s; the scan was stopped")
                    .arg(m_device)
                    .arg(m_limit.count() / 1000.0));
        return status;
    }

    // A stop from another thread; returns at once. The page in transfer may run out for a moment
    // (the scanning thread drops it and starts no other); only a read still waiting then is
    // cancelled. Backends read the device on a thread of their own, which a cancel in mid-page
    // kills wherever it is (SANE's own thread helper cancels asynchronously): one killed inside
    // the allocator leaves its lock taken, and the next allocation of the process waits for ever.
    // A start is left to end on its own: a cancel that meets a start halfway can leave a
    // backend's reader running after its device is closed.
    void stopAsked()
    {
        std::lock_guard lock(m_mutex);
        m_stopAsked = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void mark(bool waiting, bool reading)
    {
        std::lock_guard lock(m_mutex);
        ++m_request;
        m_since = waiting ? std::optional(Clock::now()) : std::nullopt;
        m_reading = reading;
        m_changed.notify_all();
    }

    void watch(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            const quint64 request = m_request;
            const bool stopAsked = m_stopAsked.has_value();
            const auto moved = [&] { return m_request != request || m_stopAsked.has_value() != stopAsked; };
            std::optional<Clock::time_point> deadline;
            if (m_since && m_limit.count() > 0)
                deadline = *m_since + m_limit;
            bool forStop = false;
            if (m_reading && m_stopAsked) {
                const Clock::time_point cancelAt = *m_stopAsked + kStopGrace;
                forStop = !deadline || cancelAt < *deadline;
                if (forStop)
                    deadline = cancelAt;
            }
            if (!deadline) {
                m_changed.wait(lock, stop, moved);
                continue;
            }
            if (m_changed.wait_until(lock, stop, *deadline, moved) || stop.stop_requested())
                continue;
            if (!forStop)
                m_gaveUp = true;
            lock.unlock();
            if (forStop)
                qCInfo(lcScanner) << "scanner" << m_device
                                  << "is still reading after the stop; the read is cancelled";
            else
                qCWarning(lcScanner) << "scanner" << m_device << "gave no answer for" << m_limit.count()
                                     << "ms; its request is cancelled";
            sane_cancel(m_handle);
            return;
        }
    }

    const SANE_Handle m_handle;
    const QString m_device;
    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    quint64 m_request = 0;                        // counts starts and ends of requests
    std::optional<Clock::time_point> m_since;     // of the request waiting now
    std::optional<Clock::time_point> m_stopAsked; // when another thread asked for the stop
    bool m_reading = false;                       // a read is in progress
    std::atomic<bool> m_gaveUp = false;
    std::jthread m_thread; // last: stopped and joined first
};

struct Frame
{
    SANE_Parameters parameters{};
    QByteArray data;
};

// One byte per sample from 8- or 16-bit samples (16-bit samples are in host order).
uchar sampleAt(const uchar *line, int index, int depth)
{
    if (depth == 16) {
        quint16 v;
        std::memcpy(&v, line + 2 * index, 2);
        return uchar(v >> 8);
    }
    return line[index];
}

QImage imageOf(const QList<Frame> &frames)
{
    if (frames.isEmpty())
        return {};
    const SANE_Parameters &p = frames.first().parameters;
    const int width = p.pixels_per_line;
    const int bpl = p.bytes_per_line;
    if (width <= 0 || bpl <= 0)
        return {};
    const int height = int(frames.first().data.size() / bpl);
    if (height <= 0)
        return {};
    const int depth = p.depth;
    auto bitAt = [](const uchar *line, int index) { return (line[index / 8] >> (7 - index % 8)) & 1; };

    if (p.format == SANE_FRAME_GRAY && depth == 1) {
        QImage image(width, height, QImage::Format_Mono);
        // A set bit is black in SANE's grey frames.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        const int copy = std::min<int>(bpl, int(image.bytesPerLine()));
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), frames.first().data.constData() + qsizetype(y) * bpl, copy);
        return image;
    }
    if (p.format == SANE_FRAME_GRAY) {
        QImage image(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            const auto *src =
                reinterpret_cast<const uchar *>(frames.first().data.constData()) + qsizetype(y) * bpl;
            uchar *dst = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                dst[x] = sampleAt(src, x, depth);
        }
        return image;
    }
    QImage image(width, height, QImage::Format_RGB888);
    if (p.format == SANE_FRAME_RGB) {
        for (int y = 0; y < height; ++y) {
            const auto *src =
                reinterpret_cast<const uchar *>(frames.first().data.constData()) + qsizetype(y) * bpl;
            uchar *dst = image.scanLine(y);
            for (int i = 0; i < width * 3; ++i)
                dst[i] = depth == 1 ? uchar(bitAt(src, i) * 255) : sampleAt(src, i, depth);
        }
        return image;
    }
    // Three frames of one colour each, in any order.
    image.fill(Qt::black);
    for (const Frame &f : frames) {
        const int channel = f.parameters.format == SANE_FRAME_RED     ? 0
                            : f.parameters.format == SANE_FRAME_GREEN ? 1
                                                                      : 2;
        const int fbpl = f.parameters.bytes_per_line;
        const int rows = std::min<int>(height, fbpl > 0 ? int(f.data.size() / fbpl) : 0);
        for (int y = 0; y < rows; ++y) {
            const auto *src = reinterpret_cast<const uchar *>(f.data.constData()) + qsizetype(y) * fbpl;
            uchar *dst = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                dst[3 * x + channel] = depth == 1 ? uchar(bitAt(src, x) * 255) : sampleAt(src, x, depth);
        }
    }
    return image;
}

// Reads the frames of one page after a successful sane_start. False when stopped.
bool readPage(SANE_Handle h, AnswerWatch &watch, std::stop_token stop, QList<Frame> &frames)
{
    for (;;) {
        Frame frame;
        SANE_Status status = sane_get_parameters(h, &frame.parameters);
        if (status != SANE_STATUS_GOOD)
            throw EScannerError(
                QStringLiteral("unable to read scan parameters (%1)").arg(statusText(status)));
        if (frame.parameters.lines > 0 && frame.parameters.bytes_per_line > 0)
            frame.data.reserve(qsizetype(frame.parameters.lines) * frame.parameters.bytes_per_line);
        QByteArray chunk(kReadChunk, Qt::Uninitialized);
        for (;;) {
            SANE_Int length = 0;
            status = watch.ask(AnswerWatch::Request::Read, [&] {
                return sane_read(h, reinterpret_cast<SANE_Byte *>(chunk.data()), SANE_Int(chunk.size()),
                                 &length);
            });
            // After a stop the page runs out (or its read is cancelled) and is dropped.
            if (stop.stop_requested()) {
                if (status == SANE_STATUS_GOOD)
                    continue;
                return false;
            }
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                throw EScannerError(QStringLiteral("scanner read failed (%1)").arg(statusText(status)));
            frame.data.append(chunk.constData(), length);
        }
        const bool last = frame.parameters.last_frame;
        frames.append(std::move(frame));
        if (last)
            return true;
        status = watch.ask(AnswerWatch::Request::Start, [h] { return sane_start(h); });
        if (stop.stop_requested())
            return false;
        if (status != SANE_STATUS_GOOD)
            throw EScannerError(
                QStringLiteral("unable to start the next frame (%1)").arg(statusText(status)));
    }
}

void setMode(SaneDevice &dev, ColorMode mode)
{
    const int modeIndex = dev.find(QStringLiteral(SANE_NAME_SCAN_MODE));
    const auto modeOption = dev.descriptor(modeIndex);
    const auto depthOption = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_BIT_DEPTH)));
    auto setDepth = [&](int depth) {
        const auto d = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_BIT_DEPTH)));
        if (d && d->active && d->choices.contains(QVariant(depth)))
            (void)dev.set(d->index, depth); // refused values are logged by set()
    };
    if (!modeOption) {
        setDepth(mode == ColorMode::BlackWhite ? 1 : 8);
        return;
    }
    QString choice;
    int depth = 8;
    switch (mode) {
    case ColorMode::BlackWhite:
        choice = firstChoiceLike(*modeOption, {"lineart", "binary", "black & white", "halftone"});
        if (choice.isEmpty() && depthOption && depthOption->choices.contains(QVariant(1))) {
            choice = firstChoiceLike(*modeOption, {"gray", "grey"});
            depth = 1;
        }
        break;
    case ColorMode::Gray:
        choice = firstChoiceLike(*modeOption, {"gray", "grey"});
        break;
    case ColorMode::Color:
        choice = firstChoiceLike(*modeOption, {"color", "colour", "rgb"});
        break;
    }
    if (choice.isEmpty()) {
        qCWarning(lcScanner) << "scanner" << dev.name() << "offers no mode for" << int(mode);
        return;
    }
    (void)dev.set(modeIndex, choice); // refused values are logged by set()
    setDepth(depth);
}

// The paper source; False when the device has no such source.
bool setSource(SaneDevice &dev, PaperSource source)
{
    const auto option = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_SCAN_SOURCE)));
    if (!option)
        return source == PaperSource::Flatbed;
    QString choice;
    switch (source) {
    case PaperSource::Flatbed:
        choice = firstChoiceLike(*option, {"flatbed"});
        break;
    case PaperSource::Feeder:
        choice = firstChoiceLike(*option, {"adf", "feeder"}, {"duplex"});
        break;
    case PaperSource::Duplex:
        choice = firstChoiceLike(*option, {"duplex"});
        if (choice.isEmpty()) {
            choice = firstChoiceLike(*option, {"adf", "feeder"}, {"duplex"});
            if (!choice.isEmpty() && !dev.set(QStringLiteral("duplex"), true))
                qCWarning(lcScanner) << "scanner" << dev.name() << "scans one side only";
        }
        break;
    }
    if (choice.isEmpty())
        return false;
    return dev.set(option->index, choice);
}

// A length in millimetres in the unit of a geometry option.
double geometryValue(const OptionDescriptor &o, double mm, int dpi)
{
    if (o.unit == u"px" && dpi > 0)
        return mm / 25.4 * dpi;
    return mm;
}

void setGeometry(SaneDevice &dev, QSizeF pageMm, int dpi)
{
    const auto tlx = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_SCAN_TL_X)));
    const auto tly = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_SCAN_TL_Y)));
    const auto brx = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_SCAN_BR_X)));
    const auto bry = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_SCAN_BR_Y)));
    if (!tlx || !tly || !brx || !bry)
        return;
    auto setEdge = [&](const OptionDescriptor &o, double value) {
        if (o.constraint == OptionDescriptor::Constraint::Range)
            value = std::clamp(value, o.minimum, o.maximum);
        (void)dev.set(o.index, value); // refused values are logged by set()
    };
    setEdge(*tlx, tlx->minimum);
    setEdge(*tly, tly->minimum);
    if (pageMm.isEmpty()) {
        setEdge(*brx, brx->maximum);
        setEdge(*bry, bry->maximum);
    } else {
        setEdge(*brx, tlx->minimum + geometryValue(*brx, pageMm.width(), dpi));
        setEdge(*bry, tly->minimum + geometryValue(*bry, pageMm.height(), dpi));
    }
}

void setSpread(SaneDevice &dev, const char *name, int percent)
{
    const auto o = dev.descriptor(dev.find(QString::fromLatin1(name)));
    if (!o || o->constraint != OptionDescriptor::Constraint::Range) {
        qCInfo(lcScanner) << "scanner" << dev.name() << "has no range for" << name;
        return;
    }
    (void)dev.set(o->index, SpreadOverRange(percent, int(o->minimum), int(o->maximum))); // logged by set()
}

int currentResolution(const SaneDevice &dev)
{
    for (const char *name : {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_X_RESOLUTION}) {
        const auto o = dev.descriptor(dev.find(QString::fromLatin1(name)));
        if (o && o->value.isValid())
            return int(std::lround(o->value.toDouble()));
    }
    return 0;
}

} // namespace

int SaneDriver::scan(const QString &device, const ScanSettings &settings, const PageHandler &onPage,
                     std::stop_token stop)
{
    SaneDevice dev(device);
    for (const OptionValue &v : settings.driverOptions)
        (void)dev.set(v); // a stored setting the device no longer takes is logged and skipped
    if (!setSource(dev, settings.source))
        throw EScannerError(QStringLiteral("scanner device %1 has no such paper source").arg(device));
    if (!settings.driverOptionsOnly) {
        if (settings.mode)
            setMode(dev, *settings.mode);
        if (settings.resolution > 0 &&
            !dev.set(QStringLiteral(SANE_NAME_SCAN_RESOLUTION), settings.resolution)) {
            (void)dev.set(QStringLiteral(SANE_NAME_SCAN_X_RESOLUTION),
                          settings.resolution); // logged by set()
            (void)dev.set(QStringLiteral(SANE_NAME_SCAN_Y_RESOLUTION), settings.resolution);
        }
        setGeometry(dev, settings.pageSizeMm, settings.resolution);
        if (settings.brightness)
            setSpread(dev, SANE_NAME_BRIGHTNESS, *settings.brightness);
        if (settings.contrast)
            setSpread(dev, SANE_NAME_CONTRAST, *settings.contrast);
    }
    for (const OptionValue &v : settings.extraOptions)
        (void)dev.set(v); // logged by set()
    if (settings.review) {
        QList<OptionDescriptor> options = dev.options();
        QHash<int, QVariant> shown;
        for (const OptionDescriptor &o : std::as_const(options))
            shown.insert(o.index, o.value);
        if (!settings.review(options)) {
            qCInfo(lcScanner) << "scan on" << device << "cancelled in the device's settings";
            return 0;
        }
        for (const OptionDescriptor &o : std::as_const(options)) {
            if (!o.value.isValid() || o.type == OptionDescriptor::Type::Button ||
                o.type == OptionDescriptor::Type::Group || shown.value(o.index) == o.value)
                continue;
            (void)dev.set(o.index, o.value); // logged by set()
        }
    }

    bool feeder = settings.source != PaperSource::Flatbed;
    // The source the operator picked in the review counts, not the one asked for.
    if (settings.review) {
        const auto source = dev.descriptor(dev.find(QStringLiteral(SANE_NAME_SCAN_SOURCE)));
        if (source && source->value.isValid()) {
            const QString now = source->value.toString();
            feeder = now.contains(QLatin1String("adf"), Qt::CaseInsensitive) ||
                     now.contains(QLatin1String("feeder"), Qt::CaseInsensitive) ||
                     now.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
        }
    }
    const int dpi = currentResolution(dev);
    CancelOnExit cancelOnExit{dev.handle()};
    AnswerWatch watch(dev.handle(), device, settings.answerTimeoutMs);
    // A stop from another thread also ends a read the device has not answered yet.
    const std::stop_callback cancelOnStop(stop, [&watch] { watch.stopAsked(); });
    int pages = 0;
    while (!stop.stop_requested()) {
        const SANE_Status status =
            watch.ask(AnswerWatch::Request::Start, [&] { return sane_start(dev.handle()); });
        if (stop.stop_requested())
            break;
        if (status == SANE_STATUS_NO_DOCS && (pages > 0 || feeder)) {
            qCInfo(lcScanner) << "feeder of" << device << "is empty after" << pages << "pages";
            break;
        }
        if (status != SANE_STATUS_GOOD)
            throw EScannerError(
                QStringLiteral("scanner device %1 cannot start (%2)").arg(device, statusText(status)));
        QList<Frame> frames;
        if (!readPage(dev.handle(), watch, stop, frames))
            break;
        ScannedPage page;
        page.number = pages + 1;
        page.image = imageOf(frames);
        if (page.image.isNull())
            throw EScannerError(QStringLiteral("scanner device %1 delivered an empty page").arg(device));
        if (dpi > 0) {
            const int dpm = int(std::lround(dpi / 0.0254));
            page.image.setDotsPerMeterX(dpm);
            page.image.setDotsPerMeterY(dpm);
        }
        onPage(page);
        ++pages;
        if (!feeder || !settings.batch)
            break;
    }
    return pages;
}

} // namespace zq::scanner
