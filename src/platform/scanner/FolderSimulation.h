#pragma once

// A scanner that takes its pages from files: the device is a file mask (folder and wildcard
// name, "*.tif"), the pages are the matching files sorted by name, handed over as files. It
// reads only below its root folder unless it is unrestricted (developer mode): a mask outside
// the root, or one that reaches out of it through a link, is refused.

#include "platform/scanner/ScanDriver.h"

namespace zq::scanner {

class FolderSimulation : public ScanDriver
{
public:
    FolderSimulation(QString root, bool unrestricted);

    QString technology() const override;
    // The simulation has no devices to offer: its device is the mask of a profile.
    QList<Device> listDevices() override;
    // Border detection, deskew, despeckle and blank pages, which the import corrects in software.
    Capabilities capabilities(const QString &device) override;
    // All matching files in name order (the batch), or the first one only.
    int scan(const QString &device, const ScanSettings &settings, const PageHandler &onPage,
             std::stop_token stop) override;

    // The matching regular files, sorted by name. Raises EScannerError for a mask outside the root.
    [[nodiscard]] QStringList matchingFiles(const QString &mask) const;

private:
    QString m_root;
    bool m_unrestricted;
};

} // namespace zq::scanner
