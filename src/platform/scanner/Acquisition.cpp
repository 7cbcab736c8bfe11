/*
 * Runs one driver scan on a worker thread and brings its outcome back to the thread that owns the
 * object. The worker keeps its results in locals and posts them as one queued call, which fills
 * the private fields and then emits finished(). Those result fields are therefore touched on the
 * owning thread alone and need no lock. Cancelling travels the other way, through the worker's
 * stop token.
 */
#include "platform/scanner/Acquisition.h"

#include "platform/scanner/Logging.h"

#include <QtCore/QEventLoop>

#include <thread>

namespace zq::scanner {

struct Acquisition::Private
{
    std::shared_ptr<ScanDriver> driver;
    QString device;
    ScanSettings settings;
    PageHandler onPage;
    std::jthread worker;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
    int pages = 0;
    std::exception_ptr error;
};

Acquisition::Acquisition(std::shared_ptr<ScanDriver> driver, QString device, ScanSettings settings,
                         PageHandler onPage, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->driver = std::move(driver);
    d->device = std::move(device);
    d->settings = std::move(settings);
    d->onPage = std::move(onPage);
}

Acquisition::~Acquisition()
{
    // The worker uses this and d, so it must have ended before either goes. A result still queued
    // then is dropped with the object, and finished() is not emitted.
    if (d->worker.joinable()) {
        d->worker.request_stop();
        d->worker.join();
    }
}

void Acquisition::start()
{
    // An object scans once; a later start does nothing, even after the end.
    if (d->started)
        return;
    d->started = true;
    d->worker = std::jthread([this](std::stop_token stop) {
        int pages = 0;
        std::exception_ptr error;
        // An exception leaving the thread function would terminate the process, so each kind is
        // caught and carried over as an exception_ptr. The page count then stays 0.
        try {
            pages = d->driver->scan(d->device, d->settings, d->onPage, stop);
        } catch (const rtl::Exception &e) {
            qCWarning(lcScanner) << "scan of" << d->device << "failed:" << e.Message;
            error = std::current_exception();
        } catch (const std::exception &e) {
            qCWarning(lcScanner) << "scan of" << d->device << "failed:" << e.what();
            error = std::current_exception();
        } catch (...) {
            qCWarning(lcScanner) << "scan of" << d->device << "failed with an unknown exception";
            error = std::current_exception();
        }
        // Read after the scan returned, so a request that came during the last page counts as
        // cancelled too.
        const bool stopped = stop.stop_requested();
        // Queued behind every call the page handler queued to this object's thread.
        QMetaObject::invokeMethod(
            this,
            [this, pages, error, stopped] {
                d->pages = pages;
                d->error = error;
                d->cancelled = stopped;
                d->finished = true;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
}

void Acquisition::cancel()
{
    if (d->worker.joinable())
        d->worker.request_stop();
}

bool Acquisition::isFinished() const
{
    return d->finished;
}

void Acquisition::waitForFinished()
{
    // Without a running scan no signal would come and the loop would not end.
    if (!d->started || d->finished)
        return;
    // The result arrives through this thread's event queue, so it cannot slip in between the check
    // above and exec().
    QEventLoop loop;
    connect(this, &Acquisition::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (d->worker.joinable())
        d->worker.join();
}

int Acquisition::pageCount() const
{
    return d->pages;
}

std::exception_ptr Acquisition::error() const
{
    return d->error;
}

bool Acquisition::cancelled() const
{
    return d->cancelled;
}

} // namespace zq::scanner
