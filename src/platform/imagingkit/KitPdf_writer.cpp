/*
 * Builds a PDF in memory from page images, using Leptonica to compress the pixels and qpdf to hold
 * the objects. Pages, hidden text and bookmarks collect in PdfWriter::Data, and the first
 * saveToFile turns them into content streams, an outline, document info and metadata. From then on
 * the adding calls are refused, while further saves write the same finished document. The
 * conformance level has to be set before the pages, because addImagePage reads it when it decides
 * whether JPEG 2000 may be used.
 */
#include "platform/imagingkit/KitPdf.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitPdf_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

// qpdf's shared pointers are plain std::shared_ptr here.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zq::imagingkit {

using namespace detail;

struct PdfWriter::Data
{
    // The object is a handle to the page dictionary already in the document, so changes made
    // through it reach the PDF. The drawing operators stay here as strings until saveToFile joins
    // them into one stream, with the text after the image.
    struct Page
    {
        QPDFObjectHandle object;
        double width = 0;
        double height = 0;
        std::string content;
        std::string text;
    };
    struct Bookmark
    {
        // Pages and ids both count from 1. A child's id is larger than its parent's, since the
        // parent must exist first, so the tree has no cycles.
        QString title;
        int page = 0;
        std::vector<int> children; // ids
    };

    std::shared_ptr<QPDF> pdf;
    bool hasInfo = false;
    bool saved = false;
    bool usedJpeg2000 = false;
    PdfInfo info;
    int conformance = PdfConformance::Plain;
    std::vector<Page> pages;
    // Uninitialised until the first addInvisibleText; one font then serves every page, and a
    // document without text carries none.
    QPDFObjectHandle font;
    std::vector<Bookmark> bookmarks; // id n at index n - 1
    std::vector<int> topLevel;
};

namespace {

std::string numberText(double value)
{
    // Fixed notation, because PDF numbers have no exponent form. 595.2 becomes "595.2000";
    // anything that rounds below four decimals becomes zero.
    return QByteArray::number(value, 'f', 4).toStdString();
}

std::string bytesOf(const L_COMP_DATA *cid)
{
    // The length is passed because compressed data may contain zero bytes, which would end a C
    // string early.
    return std::string(reinterpret_cast<const char *>(cid->datacomp), cid->nbytescomp);
}

// Owns the compressed data, so that early returns and exceptions from qpdf free it. It must not be
// copied, or two destructors would destroy the same data.
struct CompData
{
    L_COMP_DATA *cid = nullptr;
    ~CompData() { l_CIDataDestroy(&cid); }
};

bool isPdfA1(int conformance)
{
    return conformance == PdfConformance::A1a || conformance == PdfConformance::A1b;
}

// JPEG 2000 came with PDF 1.5; PDF/A-1 does not allow it.
bool allowsJpeg2000(int conformance)
{
    // The upper bound is exclusive: V1_0 + 4 is version 1.4 and refused, V1_0 + 5 is 1.5 and
    // allowed. This relies on the version constants being consecutive, as factsOf does too.
    return !isPdfA1(conformance) &&
           !(conformance >= PdfConformance::V1_0 && conformance < PdfConformance::V1_0 + 5);
}

// The page as 8-bit grey or 32-bit colour without a colour table, or 1 bit as it is.
PIX *pdfForm(PIX *pix)
{
    // The caller destroys the result but must not paint on it: a clone is another reference to the
    // same pixels, so a change would show in the caller's image. A 1-bit page with a colour table
    // does not pass here, as its table may give the two values other colours.
    if (pixGetDepth(pix) == 1 && !pixGetColormap(pix))
        return pixClone(pix);
    PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    if (!noMap)
        return nullptr;
    if (pixGetDepth(noMap) == 8 || pixGetDepth(noMap) == 32)
        return noMap;
    PIX *out = pixConvertTo8(noMap, 0);
    pixDestroy(&noMap);
    return out;
}

// Compresses a page image: Group 4 for 1 bit, else JPEG or JPEG 2000.
L_COMP_DATA *compressForPdf(PIX *source, const PdfImageOptions &options, bool jpeg2000)
{
    L_COMP_DATA *cid = nullptr;
    const int depth = pixGetDepth(source);
    // Depth is tested first, so a 1-bit image gets Group 4 whatever the options say. The meaning
    // of quality depends on the type: a signal-to-noise figure for JPEG 2000, a 1 to 100 scale for
    // JPEG, where 0 becomes 1 and 250 becomes 100.
    const int type = depth == 1 ? L_G4_ENCODE : jpeg2000 ? L_JP2K_ENCODE : L_JPEG_ENCODE;
    const int quality = type == L_JP2K_ENCODE ? jp2kSnrForRate(options.jpeg2000Rate)
                                              : std::clamp(options.jpegQuality, 1, 100);
    // The 0 asks for raw bytes instead of ASCII85 text, which matches the single filter
    // imageStream declares. The caller owns the result.
    if (pixGenerateCIData(source, type, quality, 0, &cid) != 0)
        return nullptr;
    return cid;
}

// An image XObject of compressed data; a 1-bit stencil (paints where black) when imageMask.
QPDFObjectHandle imageStream(QPDF &pdf, const L_COMP_DATA *cid, bool imageMask)
{
    const std::string data = bytesOf(cid);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, data);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(cid->w));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(cid->h));
    const bool fax = cid->type == L_G4_ENCODE;
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(fax ? 1 : cid->bps));
    if (imageMask) {
        dict.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
        // Black decodes to 0 unless black is stored as 1; 0 is where a stencil paints.
        if (cid->minisblack)
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
    } else {
        dict.replaceKey("/ColorSpace",
                        QPDFObjectHandle::newName(cid->spp == 3 ? "/DeviceRGB" : "/DeviceGray"));
    }
    // Stays null for JPEG and JPEG 2000, which need no decode parameters; only the fax filter gets
    // a dictionary.
    QPDFObjectHandle parms = QPDFObjectHandle::newNull();
    if (fax) {
        // A negative /K means Group 4. /Columns must be given because the filter otherwise assumes
        // 1728 pixels a row. For a stencil, /BlackIs1 and the /Decode above both follow
        // minisblack, so black pixels paint in either case.
        parms = QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(cid->w) + " /Rows " +
                                        std::to_string(cid->h) + (cid->minisblack ? " /BlackIs1 true" : "") +
                                        " >>");
    }
    const char *filter = fax ? "/CCITTFaxDecode" : cid->type == L_JP2K_ENCODE ? "/JPXDecode" : "/DCTDecode";
    // The data is compressed already: qpdf must not compress it again.
    stream.replaceStreamData(data, QPDFObjectHandle::newName(filter), parms);
    return stream;
}

// Mixed raster content: the print (darker than middle grey) as a 1-bit stencil in its average
// colour, over the rest at half the resolution. False when the page has no print to lift.
bool mixedLayers(QPDF &pdf, PIX *source, const PdfImageOptions &options, bool jpeg2000,
                 QPDFObjectHandle &background, QPDFObjectHandle &mask, std::string &colour)
{
    // Grey values below 128 count as print: 127 is lifted, 128 stays in the background. The output
    // parameters are set only on success, so after false, which a failed step also returns, the
    // caller can still store the page as one image.
    PIX *gray = toGray8(source, false);
    PIX *print = gray ? pixThresholdToBinary(gray, 128) : nullptr;
    pixDestroy(&gray);
    l_int32 count = 0;
    if (!print || pixCountPixels(print, &count, nullptr) != 0 || count == 0) {
        pixDestroy(&print);
        return false;
    }
    const bool rgb = pixGetDepth(source) == 32;
    float r = 0, g = 0, b = 0;
    // The print mask selects the pixels to average. A grey page fills only r, which is copied to g
    // and b further down.
    const bool averaged = rgb ? pixGetAverageMaskedRGB(source, print, 0, 0, 1, L_MEAN_ABSVAL, &r, &g, &b) == 0
                              : pixGetAverageMasked(source, print, 0, 0, 1, L_MEAN_ABSVAL, &r) == 0;
    // A real copy, because the next step paints on it, while source may share its pixels with the
    // caller's image and is needed again if this method gives up.
    PIX *rest = pixCopy(nullptr, source);
    // Under the print the background is paper: white keeps its edges from showing.
    if (rest)
        pixPaintThroughMask(rest, print, 0, 0, rgb ? 0xffffff00 : 0xff);
    // Halves each side, so the background has a quarter of the pixels. The stencil keeps full
    // resolution, and both fill the page because they are drawn with the same matrix.
    PIX *half = rest ? pixScaleAreaMap2(rest) : nullptr;
    pixDestroy(&rest);
    CompData back, stencil;
    back.cid = half ? compressForPdf(half, options, jpeg2000) : nullptr;
    pixDestroy(&half);
    stencil.cid = back.cid && averaged ? compressForPdf(print, options, false) : nullptr;
    pixDestroy(&print);
    if (!stencil.cid)
        return false;
    background = imageStream(pdf, back.cid, false);
    mask = imageStream(pdf, stencil.cid, true);
    if (!rgb)
        g = b = r;
    // PDF colour components run from 0 to 1: an average grey of 51 gives "0.2000 0.2000 0.2000
    // rg". The operator sets the fill colour, which is what a stencil paints with.
    colour = numberText(r / 255.0) + ' ' + numberText(g / 255.0) + ' ' + numberText(b / 255.0) + " rg";
    return true;
}

// The font of the invisible text: two-byte codes that are UTF-16 code units, every code
// drawn with the same empty glyph half an em wide.
QPDFObjectHandle makeTextFont(QPDF &pdf)
{
    const QByteArray program = glyphlessTrueType();
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program.toStdString());
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(program.size()));
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] "
        "/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", file);
    // Every code to glyph 1.
    std::string map(size_t(65536) * 2, '\0');
    // Entries are two bytes, high byte first, so setting each odd byte to 1 makes every entry 00
    // 01.
    for (size_t i = 1; i < map.size(); i += 2)
        map[i] = '\1';
    // /DW 500 is in thousandths of the font size and applies to every code, as there is no width
    // table: at size 12 each code advances 6 points.
    QPDFObjectHandle cidFont = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>"));
    cidFont.replaceKey("/FontDescriptor", descriptor);
    cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&pdf, map));
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cidFont}));
    // The glyphs say nothing about the characters, so this map is what lets a reader turn the
    // codes back into text for searching and copying.
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, identityToUnicodeCMap().toStdString()));
    return font;
}

} // namespace

namespace detail {

// Maps a conformance level to the PDF version and the metadata claims. For example, V1_0 + 3 gives
// "1.3" with force set, while Plain gives "1.4" without it. The b levels leave pdfaConformance at
// its default, and the date is left for saveToFile to fill in.
XmpFacts factsOf(int conformance, std::string &version, bool &force)
{
    XmpFacts facts;
    force = false;
    version = "1.7";
    switch (conformance) {
    case PdfConformance::A1a:
    case PdfConformance::A1b:
        facts.pdfaPart = 1;
        version = "1.4";
        force = true;
        break;
    case PdfConformance::A2a:
    case PdfConformance::A2u:
    case PdfConformance::A2b:
        facts.pdfaPart = 2;
        break;
    case PdfConformance::A3a:
    case PdfConformance::A3u:
    case PdfConformance::A3b:
        facts.pdfaPart = 3;
        break;
    case PdfConformance::UA1:
        facts.pdfuaPart = 1;
        break;
    case PdfConformance::V2_0:
        version = "2.0";
        force = true;
        break;
    default:
        if (conformance >= PdfConformance::V1_0 && conformance <= PdfConformance::V1_7) {
            version = "1." + std::to_string(conformance - PdfConformance::V1_0);
            force = true;
        } else {
            version = "1.4";
        }
    }
    if (conformance == PdfConformance::A1a || conformance == PdfConformance::A2a ||
        conformance == PdfConformance::A3a)
        facts.pdfaConformance = 'A';
    else if (conformance == PdfConformance::A2u || conformance == PdfConformance::A3u)
        facts.pdfaConformance = 'U';
    return facts;
}

void declareConformance(QPDF &pdf, const PdfInfo &info, const XmpFacts &facts)
{
    // The metadata stream is attached at every level, the colour profile only for PDF/A. The info
    // should be what applyInfo received, because PDF/A wants the metadata and the info dictionary
    // to agree.
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, xmpPacket(info, facts).toStdString());
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);
    if (facts.pdfaPart > 0) {
        const QByteArray icc = srgbIccProfile();
        QPDFObjectHandle profile = QPDFObjectHandle::newStream(&pdf, icc.toStdString());
        profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
        // GTS_PDFA1 is the subtype for all parts of PDF/A, so it does not change with pdfaPart. /N
        // 3 above is the number of channels in the RGB profile.
        QPDFObjectHandle intent = QPDFObjectHandle::parse(
            "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
            "/Info (sRGB IEC61966-2.1) >>");
        intent.replaceKey("/DestOutputProfile", profile);
        root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({intent}));
    }
}

} // namespace detail

PdfWriter::PdfWriter() : m_data(std::make_unique<Data>())
{
    ensureKitReady();
    m_data->pdf = std::make_shared<QPDF>();
    // Gives the document a catalog and an empty page tree, which the page helper and getRoot rely
    // on.
    m_data->pdf->emptyPDF();
}

// Defined here, where Data is complete, since unique_ptr needs the full type to delete it.
PdfWriter::~PdfWriter() = default;

int PdfWriter::setConformance(int conformance)
{
    // Two separate ranges, so values between A3b and V1_0 are refused. The test depends on the
    // order of the constants, and a refused value leaves the earlier level in place.
    const bool known = (conformance >= PdfConformance::Plain && conformance <= PdfConformance::A3b) ||
                       (conformance >= PdfConformance::V1_0 && conformance <= PdfConformance::UA1);
    if (!known)
        return Status::InvalidParameter;
    m_data->conformance = conformance;
    return Status::Ok;
}

int PdfWriter::addImagePage(const Image &image, int jpegQuality)
{
    PdfImageOptions options;
    options.jpegQuality = jpegQuality;
    return addImagePage(image, options);
}

int PdfWriter::addImagePage(const Image &image, const PdfImageOptions &options)
{
    if (image.isNull() || m_data->saved)
        return Status::WrongState;
    PIX *source = pdfForm(image.data()->pix);
    if (!source)
        return Status::UnsupportedPixelFormat;
    const bool jpeg2000 = options.jpeg2000 && allowsJpeg2000(m_data->conformance);
    try {
        QPDF &pdf = *m_data->pdf;
        const int w = pixGetWidth(source), h = pixGetHeight(source);
        // An image without a resolution is taken as 300 dpi. A point is 1/72 inch, so 2480 pixels
        // at 300 dpi give 2480 * 72 / 300 = 595.2 points.
        const double xres = image.horizontalResolution() > 0 ? image.horizontalResolution() : 300;
        const double yres = image.verticalResolution() > 0 ? image.verticalResolution() : 300;
        const double width = w * 72.0 / xres, height = h * 72.0 / yres;
        // PDF draws an image in a unit square; this matrix stretches it to the page size. Each use
        // sits between q and Q, so the scaling does not carry over to the next layer or to the
        // text.
        const std::string place = numberText(width) + " 0 0 " + numberText(height) + " 0 0 cm ";
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        std::string content;
        QPDFObjectHandle background, mask;
        std::string colour;
        if (options.mixedRasterContent && pixGetDepth(source) > 1 &&
            mixedLayers(pdf, source, options, jpeg2000, background, mask, colour)) {
            xobjects.replaceKey("/Im0", background);
            xobjects.replaceKey("/Im1", mask);
            // The order matters: the background covers the page, then the stencil paints the print
            // over it.
            content = "q " + place + "/Im0 Do Q\nq " + colour + ' ' + place + "/Im1 Do Q\n";
        } else {
            CompData single;
            single.cid = compressForPdf(source, options, jpeg2000);
            if (!single.cid) {
                pixDestroy(&source);
                return Status::UnsupportedPixelFormat;
            }
            xobjects.replaceKey("/Im0", imageStream(pdf, single.cid, false));
            content = "q " + place + "/Im0 Do Q\n";
        }
        // pixDestroy also sets the pointer to null, so the call in the catch block does nothing if
        // qpdf throws after this point.
        pixDestroy(&source);
        m_data->usedJpeg2000 = m_data->usedJpeg2000 || jpeg2000;
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + numberText(width) +
                                                        " " + numberText(height) + "] /Resources << >> >>");
        page.getKey("/Resources").replaceKey("/XObject", xobjects);
        // The page must be an indirect object so that the page tree, the bookmarks and the stored
        // handle all refer to the same one. It is appended at the end, which keeps page n at index
        // n - 1.
        page = pdf.makeIndirectObject(page);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        m_data->pages.push_back(Data::Page{page, width, height, content, {}});
        return Status::Ok;
    } catch (const std::exception &e) {
        pixDestroy(&source);
        qCWarning(lcImagingKit) << "cannot add a page image:" << e.what();
        return Status::PdfGenericError;
    }
}

int PdfWriter::pageCount() const
{
    return int(m_data->pages.size());
}

double PdfWriter::pageWidth(int page) const
{
    return page >= 1 && page <= pageCount() ? m_data->pages[size_t(page - 1)].width : 0;
}

double PdfWriter::pageHeight(int page) const
{
    return page >= 1 && page <= pageCount() ? m_data->pages[size_t(page - 1)].height : 0;
}

int PdfWriter::addInvisibleText(int page, double x, double y, double fontSize, const QString &text)
{
    // Written as !(fontSize > 0) so that NaN is refused too. The position is in points from the
    // lower left corner of the page, and y is the baseline.
    if (page < 1 || page > pageCount() || !(fontSize > 0) || !std::isfinite(x) || !std::isfinite(y))
        return Status::InvalidParameter;
    if (m_data->saved)
        return Status::WrongState;
    if (text.isEmpty())
        return Status::Ok;
    try {
        if (!m_data->font.isInitialized())
            m_data->font = makeTextFont(*m_data->pdf);
        Data::Page &p = m_data->pages[size_t(page - 1)];
        QPDFObjectHandle resources = p.object.getKey("/Resources");
        // A missing key reads as null, so the first text on a page creates the dictionary and
        // later ones reuse it.
        if (!resources.getKey("/Font").isDictionary())
            resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
        resources.getKey("/Font").replaceKey("/ZqT", m_data->font);
        std::string hex;
        hex.reserve(size_t(text.size()) * 4);
        // Each UTF-16 unit becomes four hex digits, since the font reads two-byte codes: "Aé"
        // gives 004100e9. Without the padding the codes would run together. A character outside
        // the basic plane takes two units, hence eight digits.
        for (const QChar c : text)
            hex += QByteArray::number(uint(c.unicode()), 16).rightJustified(4, '0').toStdString();
        // Rendering mode 3: the text is there to be found, not seen.
        p.text += "BT 3 Tr /ZqT " + numberText(fontSize) + " Tf 1 0 0 1 " + numberText(x) + ' ' +
                  numberText(y) + " Tm <" + hex + "> Tj ET\n";
        return Status::Ok;
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot add text to page" << page << ":" << e.what();
        return Status::PdfGenericError;
    }
}

int PdfWriter::addBookmark(int parent, const QString &title, int page)
{
    // Parent 0 means top level, and 0 is also the failure result, so real ids start at 1. The
    // first bookmark gets 1; one added below it gets 2 and is listed in the children of index 0.
    if (parent < 0 || parent > int(m_data->bookmarks.size()) || page < 1 || page > pageCount() ||
        m_data->saved)
        return 0;
    m_data->bookmarks.push_back(Data::Bookmark{title, page, {}});
    const int id = int(m_data->bookmarks.size());
    if (parent == 0)
        m_data->topLevel.push_back(id);
    else
        m_data->bookmarks[size_t(parent - 1)].children.push_back(id);
    return id;
}

void PdfWriter::setInfo(const PdfInfo &info)
{
    // Only the first saveToFile reads this, so it has to be set before then.
    m_data->info = info;
    m_data->hasInfo = true;
}

namespace {

// Links a list of outline items below parent; the number of items below it, all open.
int linkOutline(QPDF &pdf, PdfWriter::Data &d, const std::vector<int> &ids, QPDFObjectHandle parent)
{
    std::vector<QPDFObjectHandle> items;
    int total = 0;
    for (const int id : ids) {
        const PdfWriter::Data::Bookmark &mark = d.bookmarks[size_t(id - 1)];
        const PdfWriter::Data::Page &page = d.pages[size_t(mark.page - 1)];
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(mark.title.toStdString()));
        item.replaceKey("/Parent", parent);
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
        // The target is the top left corner at zoom 1. The page height serves as the top because
        // PDF measures upwards from the bottom edge.
        action.replaceKey("/D", QPDFObjectHandle::newArray({page.object, QPDFObjectHandle::newName("/XYZ"),
                                                            QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newReal(page.height, 4),
                                                            QPDFObjectHandle::newInteger(1)}));
        item.replaceKey("/A", action);
        const int below = linkOutline(pdf, d, mark.children, item);
        if (below > 0)
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(below));
        total += 1 + below;
        items.push_back(item);
    }
    // A second pass, because /Next needs the following item to exist already.
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            items[i].replaceKey("/Prev", items[i - 1]);
        if (i + 1 < items.size())
            items[i].replaceKey("/Next", items[i + 1]);
    }
    if (!items.empty()) {
        parent.replaceKey("/First", items.front());
        parent.replaceKey("/Last", items.back());
    }
    return total;
}

QByteArray pdfDate(const QDateTime &utc)
{
    // The offset is fixed text, so the time passed in must already be UTC.
    return "D:" + utc.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "+00'00'";
}

} // namespace

int PdfWriter::saveToFile(const QString &path)
{
    Data &d = *m_data;
    if (d.pages.empty())
        return Status::WrongState;
    std::string version;
    bool force = false;
    XmpFacts facts = factsOf(d.conformance, version, force);
    // Comparing as text works because these versions have one digit on each side of the point:
    // "1.4" is raised, "1.7" and "2.0" are kept.
    if (d.usedJpeg2000 && version < "1.5")
        version = "1.5";
    try {
        QPDF &pdf = *d.pdf;
        // The document is completed only once. Doing it again on a later save would add a second
        // set of content streams, outline and metadata objects.
        if (!d.saved) {
            d.saved = true;
            for (Data::Page &page : d.pages)
                page.object.replaceKey("/Contents",
                                       QPDFObjectHandle::newStream(&pdf, page.content + page.text));
            QPDFObjectHandle root = pdf.getRoot();
            if (!d.bookmarks.empty()) {
                QPDFObjectHandle outlines =
                    pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
                outlines.replaceKey("/Count",
                                    QPDFObjectHandle::newInteger(linkOutline(pdf, d, d.topLevel, outlines)));
                root.replaceKey("/Outlines", outlines);
            }
            PdfInfo info = d.hasInfo ? d.info : PdfInfo{};
            // Must come before /Info is fetched, since the date keys below need a dictionary
            // there.
            applyInfo(pdf, info);
            // One timestamp serves both info dates and the metadata, so they cannot differ by a
            // second.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QPDFObjectHandle infoDict = pdf.getTrailer().getKey("/Info");
            infoDict.replaceKey("/CreationDate", QPDFObjectHandle::newString(pdfDate(now).toStdString()));
            infoDict.replaceKey("/ModDate", QPDFObjectHandle::newString(pdfDate(now).toStdString()));
            // ISO format ends a UTC time in Z; the metadata gets the same offset written out in
            // numbers, as pdfDate does in its own form.
            facts.date = now.toString(Qt::ISODate).replace(u'Z', QStringLiteral("+00:00"));
            declareConformance(pdf, info, facts);
        }
        return writePdfFile(pdf, nullptr, path, version.c_str(), force);
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot finish the document for" << path << ":" << e.what();
        return Status::PdfGenericError;
    }
}

} // namespace zq::imagingkit
