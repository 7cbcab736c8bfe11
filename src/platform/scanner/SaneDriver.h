#pragma once

// Scanners reached through SANE. The library is initialised for each operation and left again
// afterwards, so a changed configuration (SANE_CONFIG_DIR) counts from the next operation on.
// Listing devices and opening and closing them are serialised process-wide: SANE's loader is
// not safe for concurrent use; a scan runs on one open device in the calling thread.

#include "platform/scanner/ScanDriver.h"

namespace zq::scanner {

class SaneDriver : public ScanDriver
{
public:
    QString technology() const override;
    QList<Device> listDevices() override;
    Capabilities capabilities(const QString &device) override;
    int scan(const QString &device, const ScanSettings &settings, const PageHandler &onPage,
             std::stop_token stop) override;
};

} // namespace zq::scanner
