/*
 * Opens, examines, changes and writes the object structure of a PDF through qpdf, beside the
 * Poppler document. structureOf creates the structure on first use and caches it in Data, so edits
 * gather there until saveToFile hands them to writePdfFile. The image queries go through onPage,
 * which checks the page number and turns exceptions into status codes; they number images by the
 * sorted resource names that pageImages collects. Extraction passes compressed pictures to the
 * image loader, wraps fax data in a TIFF and converts plain samples itself. Placement and
 * resolution come from running a page's content through PlacementFinder.
 */
#include "platform/imagingkit/KitPdf.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitPdf_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>

// qpdf's shared pointers are plain std::shared_ptr here.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace zq::imagingkit {

using namespace detail;

namespace {

QPDFObjectHandle pageObject(QPDF &pdf, int page)
{
    return pageObjectOf(pdf, page);
}

// Lists the images in the page's own resources, drawn or not, but not those inside forms.
// getImages returns a map, so the order is that of the names as text: /Im1, /Im10, /Im2 makes
// /Im10 number 2. pageImageInfo and pageImagePlacement count through the same map and must keep to
// this order.
std::vector<QPDFObjectHandle> pageImages(QPDF &pdf, int page)
{
    std::vector<QPDFObjectHandle> images;
    QPDFObjectHandle object = pageObject(pdf, page);
    if (object.isNull())
        return images;
    for (auto &[name, image] : QPDFPageObjectHelper(object).getImages())
        images.push_back(image);
    return images;
}

// The fallback covers a missing key, a value that is no number and a dict that is no dictionary.
// Real numbers are accepted and cut to whole ones, so 8.0 reads as 8.
int intKey(QPDFObjectHandle dict, const char *key, int fallback)
{
    QPDFObjectHandle value = dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
    return value.isInteger() ? value.getIntValueAsInt()
           : value.isReal()  ? int(value.getNumericValue())
                             : fallback;
}

bool boolKey(QPDFObjectHandle dict, const char *key)
{
    QPDFObjectHandle value = dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
    return value.isBool() && value.getBoolValue();
}

// The filters of a stream in order, and the decode parameters of the last one.
std::vector<std::string> filtersOf(QPDFObjectHandle dict, QPDFObjectHandle &lastParms)
{
    // /Filter may be a single name or an array, and /DecodeParms may take either form too. Filters
    // are undone in array order, so the last one is the format of the picture itself.
    std::vector<std::string> names;
    QPDFObjectHandle filter = dict.getKey("/Filter"), parms = dict.getKey("/DecodeParms");
    lastParms = QPDFObjectHandle::newNull();
    if (filter.isName()) {
        names.push_back(filter.getName());
        lastParms = parms.isArray() && parms.getArrayNItems() > 0 ? parms.getArrayItem(0) : parms;
    } else if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i)
            if (filter.getArrayItem(i).isName())
                names.push_back(filter.getArrayItem(i).getName());
        if (parms.isArray() && parms.getArrayNItems() > 0)
            lastParms = parms.getArrayItem(parms.getArrayNItems() - 1);
    }
    return names;
}

// The bytes are copied, so the result does not depend on the life of qpdf's buffer; a null buffer
// gives an empty array.
QByteArray bytesOf(const std::shared_ptr<Buffer> &buffer)
{
    return buffer
               ? QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()))
               : QByteArray();
}

// An entry is 12 bytes: tag, type, a count of 1 and the value. Type 3 is a 16-bit value, which
// must sit in the first two bytes of the four-byte field; the rest stays 0.
void putTiffEntry(QByteArray &ifd, quint16 tag, quint16 type, quint32 value)
{
    char entry[12] = {};
    qToLittleEndian<quint16>(tag, entry);
    qToLittleEndian<quint16>(type, entry + 2);
    qToLittleEndian<quint32>(1, entry + 4);
    if (type == 3)
        qToLittleEndian<quint16>(quint16(value), entry + 8);
    else
        qToLittleEndian<quint32>(value, entry + 8);
    ifd.append(entry, 12);
}

// Fax data travels in a PDF without the file around it; a TIFF wrapper lets the TIFF reader
// decode it. Runs mean white and black whatever BlackIs1 says, so the page is white-is-zero.
PIX *decodeFax(const QByteArray &data, int width, int height, QPDFObjectHandle parms)
{
    // A negative /K means Group 4, 0 one-dimensional and a positive one mixed Group 3 coding. A
    // missing key takes the PDF default, and 1728 columns is such a default too.
    const int k = intKey(parms, "/K", 0);
    const int columns = intKey(parms, "/Columns", 1728);
    const int rows = intKey(parms, "/Rows", height);
    // The fax lines must be as wide as the image says, since a decoder working with another width
    // loses its place in the runs.
    if (columns != width || rows <= 0)
        return nullptr;
    const bool g4 = k < 0;
    const quint16 entries = g4 ? 9 : 10;
    // The file is laid out as an 8-byte header, the entry count, the entries, a 4-byte link and
    // the data: 8 + 2 + 12 x 9 + 4 = 122 for Group 4, and 134 with the tenth entry of Group 3. The
    // number of putTiffEntry calls must match entries, or this offset points to the wrong place.
    const quint32 ifdOffset = 8, dataOffset = ifdOffset + 2 + 12u * entries + 4;
    QByteArray file("II*\0", 4);
    char word[4];
    qToLittleEndian<quint32>(ifdOffset, word);
    file.append(word, 4);
    char count[2];
    qToLittleEndian<quint16>(entries, count);
    file.append(count, 2);
    // TIFF wants the entries in ascending order of their tags, so a new one has to go in at its
    // place.
    putTiffEntry(file, 256, 4, quint32(columns));
    putTiffEntry(file, 257, 4, quint32(rows));
    putTiffEntry(file, 258, 3, 1);
    putTiffEntry(file, 259, 3, g4 ? 4 : 3);
    putTiffEntry(file, 262, 3, 0);
    putTiffEntry(file, 273, 4, dataOffset);
    putTiffEntry(file, 277, 3, 1);
    putTiffEntry(file, 278, 4, quint32(rows));
    putTiffEntry(file, 279, 4, quint32(data.size()));
    // This entry exists for Group 3 alone; its lowest bit tells the decoder that lines may be
    // coded in two dimensions.
    if (!g4)
        putTiffEntry(file, 292, 4, (k > 0 ? 1u : 0u) | (boolKey(parms, "/EncodedByteAlign") ? 4u : 0u));
    // A zero link to a next directory: the file holds one image.
    file.append(4, '\0');
    file.append(data);
    return pixReadMemTiff(reinterpret_cast<const l_uint8 *>(file.constData()), size_t(file.size()), 0);
}

// How the samples of an image become colours.
struct ColorSpace
{
    int components = 0; // of the samples
    bool indexed = false;
    int baseComponents = 0; // of the palette entries
    QByteArray palette;
};

// Reduces a colour space to the number of samples per pixel and, for indexed ones, a palette.
// Spaces it does not know leave components at 0, which decodeSamples refuses.
ColorSpace colorSpaceOf(QPDFObjectHandle cs)
{
    ColorSpace result;
    if (cs.isName()) {
        const std::string name = cs.getName();
        result.components = name == "/DeviceGray" || name == "/CalGray" ? 1
                            : name == "/DeviceRGB" || name == "/CalRGB" ? 3
                            : name == "/DeviceCMYK"                     ? 4
                                                                        : 0;
        return result;
    }
    if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName())
        return result;
    const std::string family = cs.getArrayItem(0).getName();
    if (family == "/ICCBased" && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isStream()) {
        // An ICC profile is not applied; its /N entry alone decides whether the samples are
        // treated as grey, RGB or CMYK.
        result.components = intKey(cs.getArrayItem(1).getDict(), "/N", 0);
    } else if (family == "/CalGray" || family == "/CalRGB" || family == "/Lab") {
        result.components = family == "/CalGray" ? 1 : 3;
    } else if (family == "/Indexed" && cs.getArrayNItems() >= 4) {
        // The base may be any space this function understands, so it is resolved by a call to
        // itself. The samples are then single palette indexes, while baseComponents tells how many
        // bytes a palette entry has.
        const ColorSpace base = colorSpaceOf(cs.getArrayItem(1));
        QPDFObjectHandle lookup = cs.getArrayItem(3);
        result.components = 1;
        result.indexed = true;
        result.baseComponents = base.components;
        if (lookup.isString())
            result.palette = QByteArray::fromStdString(lookup.getStringValue());
        else if (lookup.isStream())
            result.palette = bytesOf(lookup.getStreamData(qpdf_dl_generalized));
    }
    return result;
}

// Decoded samples (no filter left) as a 1-bit, 8-bit grey or 32-bit colour PIX.
PIX *decodeSamples(const QByteArray &data, QPDFObjectHandle dict, int width, int height)
{
    // A stencil mask has one bit per sample by definition and carries no colour space, so neither
    // is looked up.
    const bool mask = boolKey(dict, "/ImageMask");
    const int bpc = mask ? 1 : intKey(dict, "/BitsPerComponent", 8);
    const ColorSpace cs = mask ? ColorSpace{1, false, 0, {}} : colorSpaceOf(dict.getKey("/ColorSpace"));
    if ((bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) ||
        (cs.components != 1 && cs.components != 3 && cs.components != 4))
        return nullptr;
    if (cs.indexed && (cs.baseComponents != 1 && cs.baseComponents != 3 && cs.baseComponents != 4))
        return nullptr;
    // Rows start on a whole byte: 10 grey pixels of 1 bit take 2 bytes, 10 RGB pixels of 4 bits
    // take 15. The 64-bit type keeps large widths from overflowing, also in the product below.
    const qint64 rowBytes = (qint64(width) * cs.components * bpc + 7) / 8;
    // Too little data is refused here, because the loops below read rowBytes for each row without
    // checking again.
    if (qint64(data.size()) < rowBytes * height)
        return nullptr;
    QPDFObjectHandle decode = dict.getKey("/Decode");
    // A /Decode array whose first number is above the second, such as [1 0], reverses the samples.
    // The first pair decides for all components.
    const bool inverted = decode.isArray() && decode.getArrayNItems() >= 2 &&
                          decode.getArrayItem(0).isNumber() &&
                          decode.getArrayItem(0).getNumericValue() > decode.getArrayItem(1).getNumericValue();
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());

    if (bpc == 1 && cs.components == 1 && !cs.indexed) {
        // A bi-level image: the PDF's 0 is black, leptonica's 1 is black.
        PIX *pix = pixCreate(width, height, 1);
        for (int y = 0; pix && y < height; ++y) {
            l_uint32 *line = pixGetData(pix) + qsizetype(y) * pixGetWpl(pix);
            // Whole bytes are copied, eight pixels at a time. SET_DATA_BYTE is needed because
            // leptonica keeps its lines as 32-bit words, whose byte order in memory depends on the
            // machine.
            for (qint64 i = 0; i < rowBytes; ++i)
                SET_DATA_BYTE(line, int(i),
                              inverted ? bytes[y * rowBytes + i] : uchar(~bytes[y * rowBytes + i]));
        }
        return pix;
    }
    const int outComponents = cs.indexed ? cs.baseComponents : cs.components;
    PIX *pix = pixCreate(width, height, outComponents == 1 ? 8 : 32);
    // The largest value of a sample after reading: 1, 3, 15 or 255. It serves both as the bit mask
    // and as the divisor in scale; 16-bit samples count as 8-bit ones, as just their high byte is
    // read.
    const int maxSample = (1 << std::min(bpc, 8)) - 1;
    auto sample = [&](const uchar *row, qint64 index) -> int {
        if (bpc == 8)
            return row[index];
        if (bpc == 16)
            return row[2 * index];
        // Samples are packed from the highest bit down. With 4 bits, index 3 starts at bit 12, so
        // byte 1 is shifted by 8 - 4 - 4 = 0 and its low half remains.
        const qint64 bit = index * bpc;
        return (row[bit / 8] >> (8 - bpc - bit % 8)) & maxSample;
    };
    // Stretches short samples to the full range: a 4-bit 10 becomes 10 x 255 / 15 = 170, and 15
    // becomes 255.
    auto scale = [&](int v) { return bpc >= 8 ? v : v * 255 / maxSample; };
    for (int y = 0; pix && y < height; ++y) {
        const uchar *row = bytes + y * rowBytes;
        l_uint32 *line = pixGetData(pix) + qsizetype(y) * pixGetWpl(pix);
        for (int x = 0; x < width; ++x) {
            int c[4] = {0, 0, 0, 0};
            if (cs.indexed) {
                // An index is used as read, without scaling, since it is a position and not a
                // brightness. Components beyond the end of a short palette become 0 rather than
                // being read past it.
                const qint64 at = qint64(sample(row, x)) * cs.baseComponents;
                for (int i = 0; i < cs.baseComponents; ++i)
                    c[i] = at + i < cs.palette.size() ? uchar(cs.palette[at + i]) : 0;
            } else {
                for (int i = 0; i < cs.components; ++i) {
                    const int v = scale(sample(row, qint64(x) * cs.components + i));
                    c[i] = inverted ? 255 - v : v;
                }
            }
            if (outComponents == 1) {
                SET_DATA_BYTE(line, x, c[0]);
            } else {
                // Black is added to each ink before turning the sum into light: cyan 100 with
                // black 50 gives red 255 - 150 = 105. The limit of 255 keeps heavy ink from going
                // negative.
                if (outComponents == 4) // plain CMYK to RGB
                    for (int i = 0; i < 3; ++i)
                        c[i] = 255 - std::min(255, c[i] + c[3]);
                line[x] = (l_uint32(c[0]) << 24) | (l_uint32(c[1]) << 16) | (l_uint32(c[2]) << 8) | 0xff;
            }
        }
    }
    return pix;
}

// Picks the decoder by the last filter, after checking the size, so that no decoder runs for
// dimensions out of bounds. qpdf throws when it cannot undo a filter; that exception is left to
// onPage, so this function must be called from inside it.
int decodeImage(QPDFObjectHandle image, Image &out)
{
    QPDFObjectHandle dict = image.getDict();
    const int width = intKey(dict, "/Width", 0), height = intKey(dict, "/Height", 0);
    // A few bytes of a PDF can claim any size: refused rather than allocated.
    if (width <= 0 || height <= 0)
        return Status::UnsupportedImageFormat;
    if (exceedsPixelBound(width, height))
        return Status::ValueOverflow;
    QPDFObjectHandle parms;
    const std::vector<std::string> filters = filtersOf(dict, parms);
    const std::string last = filters.empty() ? std::string() : filters.back();
    const bool encoded = last == "/DCTDecode" || last == "/JPXDecode" || last == "/CCITTFaxDecode";
    if (last == "/JBIG2Decode")
        return Status::UnsupportedImageFormat;
    // The picture formats are read from the raw stream, which is the picture file or fax data
    // itself just when no other filter lies around it.
    if (encoded && filters.size() != 1)
        return Status::UnsupportedImageFormat;
    if (last == "/DCTDecode" || last == "/JPXDecode")
        return out.loadFromBytes(bytesOf(image.getRawStreamData()));
    PIX *pix = last == "/CCITTFaxDecode"
                   ? decodeFax(bytesOf(image.getRawStreamData()), width, height, parms)
                   : decodeSamples(bytesOf(image.getStreamData(qpdf_dl_generalized)), dict, width, height);
    if (!pix)
        return Status::UnsupportedImageFormat;
    out.data()->replace(pix);
    return Status::Ok;
}

// Where the page's content draws each image: the size of the first placement of each image
// name, in points, from the transformation in force at its "Do".
class PlacementFinder : public QPDFObjectHandle::ParserCallbacks
{
public:
    // width and height are the lengths of the image's own sides in points, so they stay the same
    // when it is rotated; ctm also keeps position and direction, from which pageImagePlacement
    // takes the corners.
    struct Size
    {
        double width = 0;
        double height = 0;
        std::array<double, 6> ctm{};
    };
    std::map<std::string, Size> placed;

    // Collects operands until their operator arrives, then acts on the few operators that change
    // or use the transformation. Forms are not entered, so an image drawn inside one gets no entry
    // in placed.
    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            m_stack.push_back(m_ctm);
        } else if (op == "Q") {
            // A "Q" without its "q" is ignored, since taking from an empty stack would be
            // undefined behaviour.
            if (!m_stack.empty()) {
                m_ctm = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm" && m_operands.size() >= 6) {
            double m[6];
            bool numbers = true;
            for (size_t i = 0; i < 6; ++i) {
                // The last six operands count, so stray ones before them do no harm. If one of the
                // six is not a number, the whole "cm" is skipped.
                QPDFObjectHandle value = m_operands[m_operands.size() - 6 + i];
                numbers = numbers && value.isNumber();
                m[i] = numbers ? value.getNumericValue() : 0;
            }
            if (numbers) {
                // The new matrix applies before the one in force. After a scale of 2, a move by
                // 10, 20 therefore ends at 20, 40, not at 10, 20.
                const std::array<double, 6> c = m_ctm;
                m_ctm = {m[0] * c[0] + m[1] * c[2],        m[0] * c[1] + m[1] * c[3],
                         m[2] * c[0] + m[3] * c[2],        m[2] * c[1] + m[3] * c[3],
                         m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
            }
        } else if (op == "Do" && !m_operands.empty() && m_operands.back().isName()) {
            const std::string name = m_operands.back().getName();
            // An image fills the unit square, so the lengths of the transformed unit vectors are
            // its sides. "612 0 0 792 0 0 cm" gives 612 x 792, and a quarter turn, "0 612 -792 0
            // 792 0 cm", gives the same.
            if (!placed.count(name))
                placed[name] = Size{std::hypot(m_ctm[0], m_ctm[1]), std::hypot(m_ctm[2], m_ctm[3]), m_ctm};
        }
        m_operands.clear();
    }
    void handleEOF() override {}

private:
    std::array<double, 6> m_ctm{1, 0, 0, 1, 0, 0};
    std::vector<std::array<double, 6>> m_stack;
    std::vector<QPDFObjectHandle> m_operands;
};

} // namespace

namespace detail {

QPDFObjectHandle pageObjectOf(QPDF &pdf, int page)
{
    const std::vector<QPDFObjectHandle> &pages = pdf.getAllPages();
    // Page numbers start at 1. Callers must test the result with isNull before using it as a page.
    if (page < 1 || size_t(page) > pages.size())
        return QPDFObjectHandle::newNull();
    return pages[size_t(page - 1)];
}

// The structure is stored in Data only after it was read in full, so a failed attempt leaves
// d.qpdf null and the next call tries again. Without a Poppler document there is nothing open and
// no attempt is made.
QPDF *structureOf(PdfDocument::Data &d)
{
    if (d.qpdf)
        return d.qpdf.get();
    if (!d.poppler)
        return nullptr;
    try {
        auto pdf = std::make_shared<QPDF>();
        pdf->setSuppressWarnings(true);
        if (!d.bytes.isEmpty()) {
            // qpdf reads from this memory later as well and does not copy it, so d.bytes must stay
            // unchanged for as long as d.qpdf exists.
            pdf->processMemoryFile("document", d.bytes.constData(), size_t(d.bytes.size()));
        } else {
            const QByteArray name = QFile::encodeName(d.path);
            pdf->processFile(name.constData());
        }
        d.qpdf = std::move(pdf);
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot read the structure of" << d.path << ":" << e.what();
    }
    return d.qpdf.get();
}

int writePdfFile(QPDF &pdf, const PdfInfo *info, const QString &path, const char *version, bool forceVersion)
{
    try {
        // The information has to be in the trailer before the writer runs. A null info leaves the
        // dictionary as it is.
        if (info)
            applyInfo(pdf, *info);
        // The writer keeps the name it is given until it has written.
        const QByteArray name = QFile::encodeName(path);
        QPDFWriter writer(pdf, name.constData());
        // A forced version is written even if the document states a higher one, whereas a minimum
        // only raises a lower one.
        if (version && forceVersion)
            writer.forcePDFVersion(version);
        else if (version)
            writer.setMinimumPDFVersion(version);
        writer.write();
        return Status::Ok;
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot write" << path << ":" << e.what();
        QFile::remove(path);
        return Status::CannotCreateFile;
    }
}

void applyInfo(QPDF &pdf, const PdfInfo &info)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle dict = trailer.getKey("/Info");
    // The trailer must refer to the information dictionary indirectly, so a new one is made an
    // object of its own first. An existing one is kept, and with it the keys not listed below.
    if (!dict.isDictionary()) {
        dict = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", dict);
    }
    const std::pair<const char *, const QString *> fields[] = {
        {"/Title", &info.title},       {"/Author", &info.author},   {"/Subject", &info.subject},
        {"/Keywords", &info.keywords}, {"/Creator", &info.creator}, {"/Producer", &info.producer}};
    // All six keys are written, also for empty fields, which replace what the document had there
    // by an empty string.
    for (const auto &[key, value] : fields)
        dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(value->toStdString()));
}

// Answers from the resources and the image dictionary without decoding anything. A failure counts
// as no, so the caller keeps to full colour.
bool isBilevelScanPage(PdfDocument::Data &d, int page)
{
    QPDF *pdf = structureOf(d);
    if (!pdf)
        return false;
    try {
        QPDFObjectHandle object = pageObject(*pdf, page);
        if (object.isNull())
            return false;
        QPDFPageObjectHelper helper(object);
        QPDFObjectHandle fonts = helper.getAttribute("/Resources", false).isDictionary()
                                     ? helper.getAttribute("/Resources", false).getKey("/Font")
                                     : QPDFObjectHandle::newNull();
        // Any font in the resources, inherited ones included, suggests text on the page, and text
        // is no part of a bare scan.
        if (fonts.isDictionary() && !fonts.getKeys().empty())
            return false;
        std::vector<QPDFObjectHandle> images = pageImages(*pdf, page);
        if (images.size() != 1)
            return false;
        QPDFObjectHandle dict = images.front().getDict();
        // A missing /BitsPerComponent counts as 8 and thus as not bi-level; a stencil mask has one
        // bit even without the key.
        return boolKey(dict, "/ImageMask") || intKey(dict, "/BitsPerComponent", 8) == 1;
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot inspect page" << page << "of" << d.path << ":" << e.what();
        return false;
    }
}

} // namespace detail

// True for a page with no text but white space and exactly one image in its resources. Drawn lines
// and shapes are not looked at.
bool PdfDocument::isPageImage(int page)
{
    if (!m_data->poppler || !pageText(page).trimmed().isEmpty())
        return false;
    int count = 0;
    return pageImageCount(page, count) == Status::Ok && count == 1;
}

namespace {

// Runs Work on the structure of a document for one of its pages; a failure of qpdf becomes the
// kit's status, logged with what was being done.
template <typename Work>
int onPage(PdfDocument::Data &d, int pageCount, int page, const char *what, Work &&work)
{
    // The page number is checked before the structure is opened, so a wrong one costs no parsing.
    // Unlike onStructurePage, the work gets the whole document and looks up the page itself.
    if (page < 1 || page > pageCount)
        return Status::InvalidParameter;
    QPDF *pdf = structureOf(d);
    if (!pdf)
        return Status::PdfGenericError;
    try {
        return work(*pdf);
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot" << what << "on page" << page << "of" << d.path << ":" << e.what();
        return Status::PdfGenericError;
    }
}

} // namespace

int PdfDocument::pageImageCount(int page, int &count)
{
    count = 0;
    return onPage(*m_data, pageCount(), page, "count images", [&](QPDF &pdf) {
        count = int(pageImages(pdf, page).size());
        return Status::Ok;
    });
}

// The image is emptied first and again after a failure, so a caller never finds an old or
// half-made picture in it. number counts from 1 in the order of pageImages.
int PdfDocument::extractPageImage(int page, int number, Image &out)
{
    out.release();
    const int status = onPage(*m_data, pageCount(), page, "extract an image", [&](QPDF &pdf) {
        const std::vector<QPDFObjectHandle> images = pageImages(pdf, page);
        if (number < 1 || size_t(number) > images.size())
            return Status::InvalidParameter;
        return decodeImage(images[size_t(number - 1)], out);
    });
    if (status != Status::Ok)
        out.release();
    return status;
}

int PdfDocument::pageImageInfo(int page, int number, PdfImageInfo &info)
{
    info = PdfImageInfo{};
    return onPage(*m_data, pageCount(), page, "read an image", [&](QPDF &pdf) {
        QPDFPageObjectHelper helper(pageObject(pdf, page));
        std::map<std::string, QPDFObjectHandle> images = helper.getImages();
        if (number < 1 || size_t(number) > images.size())
            return Status::InvalidParameter;
        auto it = std::next(images.begin(), number - 1);
        QPDFObjectHandle dict = it->second.getDict();
        info.width = intKey(dict, "/Width", 0);
        info.height = intKey(dict, "/Height", 0);
        const int bpc = boolKey(dict, "/ImageMask") ? 1 : intKey(dict, "/BitsPerComponent", 8);
        const ColorSpace cs = colorSpaceOf(dict.getKey("/ColorSpace"));
        // Bits per pixel: 8 x 3 = 24 for RGB, but just the index size for a palette image. An
        // unknown colour space has 0 components and is counted as one, as is a mask.
        info.bitDepth = bpc * std::max(1, cs.indexed ? 1 : cs.components);
        PlacementFinder finder;
        helper.parseContents(&finder);
        // An image that the page's own content does not draw keeps the default resolution; that is
        // no error here, while pageImagePlacement reports it.
        const auto placed = finder.placed.find(it->first);
        if (placed != finder.placed.end()) {
            if (placed->second.width > 0)
                info.xres = info.width * 72.0 / placed->second.width;
            if (placed->second.height > 0)
                info.yres = info.height * 72.0 / placed->second.height;
        }
        return Status::Ok;
    });
}

int PdfDocument::pageImagePlacement(int page, int number, PdfImagePlacement &placement)
{
    placement = PdfImagePlacement{};
    return onPage(*m_data, pageCount(), page, "place an image", [&](QPDF &pdf) {
        QPDFPageObjectHelper helper(pageObject(pdf, page));
        std::map<std::string, QPDFObjectHandle> images = helper.getImages();
        if (number < 1 || size_t(number) > images.size())
            return Status::InvalidParameter;
        PlacementFinder finder;
        helper.parseContents(&finder);
        const auto placed = finder.placed.find(std::next(images.begin(), number - 1)->first);
        if (placed == finder.placed.end())
            return Status::InvalidParameter;
        // The image fills the unit square; its top row lies at y = 1.
        const std::array<double, 6> &m = placed->second.ctm;
        // The three points are the images of (0, 1), (1, 1) and (0, 0): top left, top right and
        // bottom left of the picture, in PDF coordinates with y going up. Together they also carry
        // rotation, skew and mirroring.
        placement.x0 = m[2] + m[4];
        placement.y0 = m[3] + m[5];
        placement.x1 = m[0] + m[2] + m[4];
        placement.y1 = m[1] + m[3] + m[5];
        placement.x2 = m[4];
        placement.y2 = m[5];
        return Status::Ok;
    });
}

// Reports the level the document declares in its metadata, without testing whether it keeps to it.
// A document that cannot be read counts as Plain, like one without a declaration.
int PdfDocument::pdfaConformance()
{
    QPDF *pdf = structureOf(*m_data);
    if (!pdf)
        return PdfConformance::Plain;
    try {
        QPDFObjectHandle metadata = pdf->getRoot().getKey("/Metadata");
        // PDF/A keeps its metadata unfiltered: a filtered stream declares no level.
        if (!metadata.isStream() || metadata.getDict().hasKey("/Filter"))
            return PdfConformance::Plain;
        const QString xmp = QString::fromUtf8(bytesOf(metadata.getRawStreamData()));
        // Either as elements or as attributes of the description.
        static const QRegularExpression part(
            QStringLiteral(R"(pdfaid:part\s*(?:=\s*["']\s*|>\s*)([1-3])\b)"));
        static const QRegularExpression level(
            QStringLiteral(R"(pdfaid:conformance\s*(?:=\s*["']\s*|>\s*)([ABUabu])\b)"));
        const QRegularExpressionMatch p = part.match(xmp), l = level.match(xmp);
        // Both part and letter are needed; a packet with one of them names no level.
        if (!p.hasMatch() || !l.hasMatch())
            return PdfConformance::Plain;
        const char letter = char(l.captured(1).at(0).toUpper().unicode());
        switch (p.captured(1).toInt()) {
        // Part 1 has no U level, so any letter but A is taken as B there: part 1 with "u" gives
        // A1b, part 2 with "u" gives A2u.
        case 1:
            return letter == 'A' ? PdfConformance::A1a : PdfConformance::A1b;
        case 2:
            return letter == 'A'   ? PdfConformance::A2a
                   : letter == 'U' ? PdfConformance::A2u
                                   : PdfConformance::A2b;
        default:
            return letter == 'A'   ? PdfConformance::A3a
                   : letter == 'U' ? PdfConformance::A3u
                                   : PdfConformance::A3b;
        }
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot read the metadata of" << m_data->path << ":" << e.what();
        return PdfConformance::Plain;
    }
}

int PdfDocument::setPageRotation(int page, int degrees)
{
    if (degrees % 90 != 0)
        return Status::InvalidParameter;
    return onPage(*m_data, pageCount(), page, "rotate", [&](QPDF &pdf) {
        // Brings any multiple of 90 into 0 to 270, since % keeps the sign in C++: -90 becomes 270
        // and 450 becomes 90. The false makes the angle absolute, replacing the page's rotation
        // instead of adding to it.
        QPDFPageObjectHelper(pageObject(pdf, page)).rotatePage(((degrees % 360) + 360) % 360, false);
        return Status::Ok;
    });
}

// Writes a plain document directly, with its information only if some was set. For a PDF/A level
// the information and the metadata are first put into the structure, and the version to write
// comes from factsOf.
int PdfDocument::saveToFile(const QString &path)
{
    QPDF *pdf = structureOf(*m_data);
    if (!pdf)
        return m_data->poppler ? Status::PdfGenericError : Status::WrongState;
    // qpdf still reads objects from the opened file while it writes, so writing over that file
    // would destroy the source halfway.
    if (!m_data->path.isEmpty() && QFile::encodeName(path) == QFile::encodeName(m_data->path))
        return Status::InvalidParameter;
    if (m_data->conformance == PdfConformance::Plain)
        return writePdfFile(*pdf, m_data->hasInfo ? &m_data->info : nullptr, path);
    std::string version;
    bool force = false;
    XmpFacts facts = factsOf(m_data->conformance, version, force);
    try {
        const PdfInfo info = m_data->hasInfo ? m_data->info : PdfInfo{};
        applyInfo(*pdf, info);
        // The UTC time ends in "Z"; the offset is spelled out instead, so 10:20:30Z becomes
        // 10:20:30+00:00.
        facts.date =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODate).replace(u'Z', QStringLiteral("+00:00"));
        declareConformance(*pdf, info, facts);
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot declare the conformance of" << path << ":" << e.what();
        return Status::PdfGenericError;
    }
    // No information is passed because applyInfo has already run above. version has to live until
    // the call returns, as the writer gets a pointer to its characters.
    return writePdfFile(*pdf, nullptr, path, version.c_str(), force);
}

// Only records the level; the declaration is made in saveToFile. The range test relies on the
// values from A1a to A3b following one another without gaps.
int PdfDocument::setPdfaConformance(int conformance)
{
    if (conformance < PdfConformance::A1a || conformance > PdfConformance::A3b)
        return Status::InvalidParameter;
    m_data->conformance = conformance;
    return Status::Ok;
}

} // namespace zq::imagingkit
