#pragma once

#include "imaging/zqImaging.h"
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitPdf.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

namespace zq::imaging_p {

// The extension of a file name, dot included: from the last "." of its name part; empty
// when the name part has none.
QString imagingFileExt(const QString &FileName);
// A plain file (no folder) of that name exists.
bool imagingFileExists(const QString &FileName);
// A file of pages, each an image of its own: a TIFF or a JBIG2 file.
bool imagingHasPages(const QString &FileName);
// Writes pages to a JBIG2 file (the pages of a JBIG2 source written back in their own format).
void imagingSaveJbig2Pages(const std::vector<imagingkit::Image> &Pages, const QString &FileName);
// A free name in the temporary folder: a fresh id + "~~~" + Ext.
QString imagingTempName(const QString &Ext);
// A free name beside FileName: its name without extension + "~~~" + its extension in lower case.
QString imagingReplacementName(const QString &FileName);
// Puts Replacement in place of Target in one step (a rename over it), so that Target is
// never missing; false, with a log line, when that fails.
bool imagingReplaceFile(const QString &Replacement, const QString &Target);
// The kit's status raised as its text unless it is 0.
void imagingCheck(int Status);
// Renders a page of a PDF; raises the kit's status text with the page and the resolution named.
void imagingRenderPage(imagingkit::PdfDocument &Pdf, int Page, double Dpi, bool RenderFormFields,
                       imagingkit::Image &Out);
// The resolution at which a page of the PDF comes out Width pixels wide (twice that, for a
// smooth reduction), never above MaxDpi: a thumbnail of a huge page renders at a few dpi.
double imagingDpiForWidth(imagingkit::PdfDocument &Pdf, int Page, qint32 Width, double MaxDpi);
// The clockwise turn that sets upright a page whose text OCR found turned by Orientation.
int imagingUprightTurn(int Orientation);
// The OCR data folder every OCR object of the facade uses.
QString imagingOcrFolder();

// How the target-type ladder saves: TIFF compression (-1 by the bit depth at saving), JPEG
// quality (-1 the kit's default) and progressive form, PNG compression level (-1 the default).
struct ImagingSaveOptions
{
    qint32 TIFFCompression = -1;
    qint32 JPEGQuality = -1;
    bool JPEGProgressive = false;
    qint32 PNGCompression = -1;
};
// Saves by the extension of TargetFile (TIFF, JPEG, JPEG 2000, JBIG2, PNG, BMP, TGA, GIF) into
// WrittenFile (TargetFile when empty); raises "unsupported target file type (" + TargetFile + ")".
void imagingSaveByType(const imagingkit::Image &Image, const QString &TargetFile,
                       const ImagingSaveOptions &Options, const QString &WrittenFile = QString());
// Has Write make the file under a free "~~~" name beside Target, checks that something was
// written and renames it over Target; raises when any step fails and leaves no "~~~" file.
void imagingWriteBeside(const QString &Target, const std::function<void(const QString &Written)> &Write);

// Removes an intermediate file when the call that made it ends, also after an exception.
struct ImagingTempFile
{
    QString name;
    ImagingTempFile() = default;
    explicit ImagingTempFile(const QString &Name) : name(Name) {}
    ImagingTempFile(const ImagingTempFile &) = delete;
    ImagingTempFile &operator=(const ImagingTempFile &) = delete;
    ~ImagingTempFile();
};

} // namespace zq::imaging_p
