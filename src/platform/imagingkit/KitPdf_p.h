#pragma once

#include "platform/imagingkit/KitPdf.h"

#include <QtCore/QByteArray>

#include <poppler-qt6.h>

#include <memory>
#include <string>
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
    // The PDF/A level declared when the document is written; Plain keeps it as read.
    int conformance = PdfConformance::Plain;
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
// Writes the document (with the information, when given) as at least version (e.g. "1.4"),
// exactly that version when forceVersion; a failed write leaves no file.
int writePdfFile(QPDF &pdf, const PdfInfo *info, const QString &path, const char *version = nullptr,
                 bool forceVersion = false);

// ---- Resources of written PDFs ----

// A TrueType font of two empty glyphs, each half an em wide: invisible text needs a font
// program, never a glyph.
QByteArray glyphlessTrueType();
// The ToUnicode map of two-byte codes that are UTF-16 code units themselves.
QByteArray identityToUnicodeCMap();
// An sRGB display profile (ICC version 2, which every PDF/A level accepts).
QByteArray srgbIccProfile();
// What an XMP packet of a written PDF states besides its information.
struct XmpFacts
{
    QString date;     // ISO 8601 with the time zone
    int pdfaPart = 0; // 0: no PDF/A declaration
    char pdfaConformance = 'B';
    int pdfuaPart = 0;
};
QByteArray xmpPacket(const PdfInfo &info, const XmpFacts &facts);
// The XMP conformance facts and the version to write for a conformance value.
XmpFacts factsOf(int conformance, std::string &version, bool &force);
// The document's XMP metadata (its information and facts) and, for a PDF/A level, the sRGB
// output intent.
void declareConformance(QPDF &pdf, const PdfInfo &info, const XmpFacts &facts);

} // namespace detail

} // namespace zq::imagingkit
