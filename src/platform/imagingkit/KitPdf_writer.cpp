#include "platform/imagingkit/KitPdf.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitPdf_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>

// qpdf's shared pointers are plain std::shared_ptr here.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>

namespace zq::imagingkit {

using namespace detail;

struct PdfWriter::Data
{
    std::shared_ptr<QPDF> pdf;
    bool hasInfo = false;
    PdfInfo info;
    int pages = 0;
};

namespace {

std::string numberText(double value)
{
    return QByteArray::number(value, 'f', 4).toStdString();
}

// The image compressed for a PDF stream: Group 4 for 1 bit, JPEG for the rest.
L_COMP_DATA *compressForPdf(PIX *pix, int jpegQuality)
{
    PIX *source = nullptr;
    if (pixGetDepth(pix) == 1 && !pixGetColormap(pix)) {
        source = pixClone(pix);
    } else {
        PIX *noMap = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
        source = noMap && (pixGetDepth(noMap) == 8 || pixGetDepth(noMap) == 32) ? pixClone(noMap)
                                                                                : pixConvertTo8(noMap, 0);
        pixDestroy(&noMap);
    }
    if (!source)
        return nullptr;
    L_COMP_DATA *cid = nullptr;
    const int type = pixGetDepth(source) == 1 ? L_G4_ENCODE : L_JPEG_ENCODE;
    if (pixGenerateCIData(source, type, std::clamp(jpegQuality, 1, 100), 0, &cid) != 0)
        cid = nullptr;
    pixDestroy(&source);
    return cid;
}

} // namespace

PdfWriter::PdfWriter() : m_data(std::make_unique<Data>())
{
    ensureKitReady();
    m_data->pdf = std::make_shared<QPDF>();
    m_data->pdf->emptyPDF();
}

PdfWriter::~PdfWriter() = default;

int PdfWriter::addImagePage(const Image &image, int jpegQuality)
{
    if (image.isNull())
        return Status::WrongState;
    L_COMP_DATA *cid = compressForPdf(image.data()->pix, jpegQuality);
    if (!cid)
        return Status::UnsupportedPixelFormat;
    try {
        QPDF &pdf = *m_data->pdf;
        const bool fax = cid->type == L_G4_ENCODE;
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(
            &pdf, std::string(reinterpret_cast<const char *>(cid->datacomp), cid->nbytescomp));
        QPDFObjectHandle dict = stream.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(cid->w));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(cid->h));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(fax ? 1 : cid->bps));
        dict.replaceKey("/ColorSpace",
                        QPDFObjectHandle::newName(cid->spp == 3 ? "/DeviceRGB" : "/DeviceGray"));
        QPDFObjectHandle parms = QPDFObjectHandle::newNull();
        if (fax) {
            parms = QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(cid->w) + " /Rows " +
                                            std::to_string(cid->h) +
                                            (cid->minisblack ? " /BlackIs1 true" : "") + " >>");
        }
        // The data is compressed already: qpdf must not compress it again.
        stream.replaceStreamData(std::string(reinterpret_cast<const char *>(cid->datacomp), cid->nbytescomp),
                                 QPDFObjectHandle::newName(fax ? "/CCITTFaxDecode" : "/DCTDecode"), parms);
        const int w = cid->w, h = cid->h;
        l_CIDataDestroy(&cid);

        const double xres = image.horizontalResolution() > 0 ? image.horizontalResolution() : 300;
        const double yres = image.verticalResolution() > 0 ? image.verticalResolution() : 300;
        const double width = w * 72.0 / xres, height = h * 72.0 / yres;
        const std::string content =
            "q " + numberText(width) + " 0 0 " + numberText(height) + " 0 0 cm /Im0 Do Q";
        QPDFObjectHandle page =
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + numberText(width) + " " +
                                    numberText(height) + "] /Resources << /XObject << >> >> >>");
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", stream);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        ++m_data->pages;
        return Status::Ok;
    } catch (const std::exception &e) {
        l_CIDataDestroy(&cid);
        qCWarning(lcImagingKit) << "cannot add a page image:" << e.what();
        return Status::PdfGenericError;
    }
}

int PdfWriter::pageCount() const
{
    return m_data->pages;
}

void PdfWriter::setInfo(const PdfInfo &info)
{
    m_data->info = info;
    m_data->hasInfo = true;
}

int PdfWriter::saveToFile(const QString &path)
{
    return writePdfFile(*m_data->pdf, m_data->hasInfo ? &m_data->info : nullptr, path);
}

} // namespace zq::imagingkit
