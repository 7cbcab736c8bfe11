#pragma once

// One scan of a driver on a worker thread of its own. The page handler runs on that worker;
// the object itself belongs to the thread that made it, where finished() arrives after every
// call the handler queued to that thread before it returned.

#include "platform/scanner/ScanDriver.h"

#include <QtCore/QObject>

#include <exception>
#include <memory>

namespace zq::scanner {

class Acquisition : public QObject
{
    Q_OBJECT

public:
    Acquisition(std::shared_ptr<ScanDriver> driver, QString device, ScanSettings settings, PageHandler onPage,
                QObject *parent = nullptr);
    // Asks a running scan to stop and waits for its worker.
    ~Acquisition() override;

    void start();
    // Asks the driver to stop; the scan ends between pages or inside a transfer.
    void cancel();
    [[nodiscard]] bool isFinished() const;
    // Waits in a local event loop, so queued calls and window events go on, until the scan ended.
    void waitForFinished();

    // After the end: the pages handed over, and what ended the scan early (null when nothing did).
    [[nodiscard]] int pageCount() const;
    [[nodiscard]] std::exception_ptr error() const;
    [[nodiscard]] bool cancelled() const;

Q_SIGNALS:
    void finished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq::scanner
