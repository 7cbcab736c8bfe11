/*
 * Sends page images to a system printer, one page at a time, from an open PDF or from a caller's
 * render function. Both entry points check their input, create a QPrinter, let setUpPrinter choose
 * and configure it, and only then hand it to drawPages, which asks a callback for each page. The
 * first status other than Ok stops the job and is returned unchanged.
 */
#include "platform/imagingkit/KitPrint.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QApplication>

namespace zq::imagingkit {

using namespace detail;

namespace {

// Medium print quality.
constexpr int PrintDpi = 300;

// Draws every page that render gives; the printer is set up.
int drawPages(QPrinter &printer, int first, int last, const std::function<int(int, Image &)> &render)
{
    // The painter stays open for the whole job, since one begin and end pair on a QPrinter makes
    // one print job.
    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcImagingKit) << "cannot start printing on" << printer.printerName();
        return Status::PrintingError;
    }
    // The resolution is read back from the printer because the driver may not have taken PrintDpi.
    // Only the size of the printable rectangle is used: the painter's origin already lies at its
    // top left corner, so adding the margins would shift the page.
    const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    for (int page = first; page <= last; ++page) {
        // begin has already opened the first sheet, so newPage is called only from the second page
        // on; calling it each time would print a blank sheet first.
        if (page > first && !printer.newPage()) {
            painter.end();
            return Status::PrintingError;
        }
        Image rendered;
        if (const int status = render(page, rendered); status != Status::Ok) {
            painter.end();
            return status;
        }
        // The pixels are taken out before release. A render that reports Ok but leaves the image
        // null ends in OutOfMemory below, which also keeps a zero width or height out of the
        // divisions.
        QImage image = rendered.isNull() ? QImage() : qimageOf(rendered.data()->pix);
        rendered.release();
        if (image.isNull() || area.isEmpty()) {
            painter.end();
            return Status::OutOfMemory;
        }
        // A page across the paper is turned to lie along it.
        if ((image.width() > image.height()) != (area.width() > area.height()))
            image = image.transformed(QTransform().rotate(90));
        // The smaller ratio makes the whole page fit, and small images are enlarged too. For an
        // area of 2400 x 3000, an image of 3000 x 2000 is first turned to 2000 x 3000; the ratios
        // are 1.2 and 1, so it is drawn at scale 1 with 200 pixels free on the left and right.
        const double scale = std::min(area.width() / image.width(), area.height() / image.height());
        const QSizeF size(image.width() * scale, image.height() * scale);
        const QRectF target(area.left() + (area.width() - size.width()) / 2,
                            area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    // Some printing errors show only when the job is closed, so the result of end decides between
    // Ok and PrintingError.
    if (!painter.end()) {
        qCWarning(lcImagingKit) << "printing on" << printer.printerName() << "failed";
        return Status::PrintingError;
    }
    return Status::Ok;
}

} // namespace

bool printerExists(const QString &printerName)
{
    // Without a GUI application the answer is false and the print system is not asked.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return !printerName.isEmpty() && !QPrinterInfo::printerInfo(printerName).isNull();
}

namespace {

// The printer of that name, or the print dialog's choice; a status other than Ok when none.
int setUpPrinter(QPrinter &printer, const QString &printerName, const QString &documentName, bool showDialog,
                 int first, int last)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qCWarning(lcImagingKit) << "cannot print: printing needs a GUI application";
        return Status::WrongState;
    }
    if (!showDialog) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
        if (printerName.isEmpty() || info.isNull()) {
            qCWarning(lcImagingKit) << "cannot print: no printer" << printerName;
            return Status::InvalidParameter;
        }
        printer.setPrinterName(info.printerName());
    }
    printer.setResolution(PrintDpi);
    printer.setColorMode(QPrinter::Color);
    printer.setDocName(documentName);
    printer.setFromTo(first, last);
    // The settings above are made first so that the dialog opens with them. QPrintDialog is a
    // widget, so it needs a QApplication, where the direct way needs only a QGuiApplication.
    // printerName is not looked at in this case.
    if (showDialog) {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            qCWarning(lcImagingKit) << "cannot show the print dialog: no widget application";
            return Status::WrongState;
        }
        QPrintDialog dialog(&printer);
        if (dialog.exec() != QDialog::Accepted)
            return Status::Aborted;
    }
    return Status::Ok;
}

} // namespace

int printPdf(PdfDocument &pdf, const QString &printerName, const QString &documentName, bool showDialog)
{
    if (!pdf.isOpen())
        return Status::WrongState;
    QPrinter printer(QPrinter::PrinterResolution);
    // Ok is 0, so any other status is true here and ends the call before a page is rendered.
    if (const int status = setUpPrinter(printer, printerName, documentName, showDialog, 1, pdf.pageCount()))
        return status;
    // Pages are rendered at the density asked of the printer, so little scaling is left to do if
    // the printer accepts it. Capturing pdf by reference is enough, as drawPages calls back only
    // while it runs.
    return drawPages(printer, 1, pdf.pageCount(),
                     [&pdf](int page, Image &out) { return pdf.renderPage(page, PrintDpi, true, out); });
}

int printPages(const QString &printerName, const QString &documentName, int first, int last,
               const std::function<int(int page, Image &out)> &render)
{
    // Page numbers start at 1, and first equal to last prints a single page.
    if (first < 1 || last < first)
        return Status::InvalidParameter;
    QPrinter printer(QPrinter::PrinterResolution);
    if (const int status = setUpPrinter(printer, printerName, documentName, false, first, last))
        return status;
    return drawPages(printer, first, last, render);
}

} // namespace zq::imagingkit
