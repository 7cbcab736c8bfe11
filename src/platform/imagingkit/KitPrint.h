#pragma once

#include "platform/imagingkit/KitPdf.h"

#include <QtCore/QString>

#include <functional>

namespace zq::imagingkit {

// Whether the system knows a printer (queue) of that name.
[[nodiscard]] bool printerExists(const QString &printerName);

// Prints every page of an open document on a printer of the system: in colour at medium quality
// (300 dpi), each page turned to the paper's orientation and fitted to the printable area, the
// job named documentName. With showDialog the print dialog picks the printer (it needs a widget
// application) and a cancelled dialog gives Aborted; else InvalidParameter for an unknown printer.
[[nodiscard]] int printPdf(PdfDocument &pdf, const QString &printerName, const QString &documentName,
                           bool showDialog);
// Prints pages first to last as render gives them (at 300 dpi for pages it renders), the same
// way, on the named printer.
[[nodiscard]] int printPages(const QString &printerName, const QString &documentName, int first, int last,
                             const std::function<int(int page, Image &out)> &render);

} // namespace zq::imagingkit
