#pragma once

// A scanner that takes its pages from files: the device is a file mask (folder and wildcard
// name, "*.tif"), the pages are the matching files sorted by name, handed over as files. It
// reads only below its root folder unless it is unrestricted (developer mode): a mask outside
// the root, or one that reaches out of it through a link, is refused.
//
// Restricted, each page is opened without following links, relative to the folder it was listed
// in, and the file opened is checked (a regular file below the root), never only its name: a
// page swapped for a link after the listing is skipped, as is a name that is not valid UTF-8.
// Every skipped name is logged.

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

    // Moves a page file handed over by scan() to `target` and gives it the current time: the file
    // itself, checked as scan() checks it, never what a link put at its name since leads to.
    // False (logged, nothing left at the target) when the page is no longer such a file; raises
    // EScannerError when it cannot be moved.
    [[nodiscard]] bool takePage(const QString &page, const QString &target) const;

private:
    QString m_root;
    bool m_unrestricted;
};

} // namespace zq::scanner
