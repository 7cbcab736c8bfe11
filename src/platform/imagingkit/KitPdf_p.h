#pragma once

#include "platform/imagingkit/KitPdf.h"

#include <QtCore/QByteArray>

#include <poppler-qt6.h>

#include <memory>
#include <utility>
#include <vector>

class QPDF;
class QPDFObjectHandle;

namespace zq::imagingkit {

struct PdfDocument::Data
{
    QString path;
    QByteArray bytes; // the whole file when loaded into memory
    std::unique_ptr<Poppler::Document> poppler;
    std::shared_ptr<QPDF> qpdf;
    bool hasInfo = false;
    PdfInfo info;
    // Documents whose objects were copied into this one: read again when it is written.
    std::vector<std::pair<std::shared_ptr<QPDF>, QByteArray>> foreign;
};

namespace detail {

// The structure side of a document, opened on first use; null when qpdf cannot read it.
QPDF *structureOf(PdfDocument::Data &d);
// Whether a page consists of one 1-bit image (a bi-level scan), so rendering may keep 1 bit.
bool isBilevelScanPage(PdfDocument::Data &d, int page);
// Puts the document information into the trailer's information dictionary.
void applyInfo(QPDF &pdf, const PdfInfo &info);
// Page number page (from 1) of the structure; a null object when there is none.
QPDFObjectHandle pageObjectOf(QPDF &pdf, int page);
// Writes the document (with the information, when given); a failed write leaves no file.
int writePdfFile(QPDF &pdf, const PdfInfo *info, const QString &path);

} // namespace detail

} // namespace zq::imagingkit
