/*
 * Opens a PDF with poppler and answers questions about its pages: their picture, text, text
 * direction and rotation. The methods share one Data object, which loadFromFile fills and close
 * empties; without a loaded document they return WrongState or an empty or zero result. Callers
 * count pages from 1 and poppler from 0, so each method checks the range and then subtracts one.
 * Document information is only stored here, together with a flag that it was set.
 */
#include "platform/imagingkit/KitPdf.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitPdf_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>

#include <array>
#include <cmath>
#include <mutex>

namespace zq::imagingkit {

using namespace detail;

namespace {

// Poppler's complaints about damaged files go to the layer's log, not to stderr.
void ensurePopplerQuiet()
{
    // The error function is global to poppler, so it is installed once for the process and not per
    // document.
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction(
            [](const QString &message, const QVariant &) { qCDebug(lcImagingKit) << "poppler:" << message; },
            {});
    });
}

} // namespace

PdfDocument::PdfDocument() : m_data(std::make_unique<Data>())
{
    ensureKitReady();
    ensurePopplerQuiet();
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::loadFromFile(const QString &path, bool loadInMemory)
{
    // Comes before the checks, so after a failed load the object is empty and does not still show
    // the previous document.
    close();
    const QFileInfo file(path);
    if (!file.exists())
        return Status::FileNotFound;
    if (!file.isReadable())
        return Status::AccessDenied;
    if (loadInMemory) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return Status::PdfCannotOpenFile;
        m_data->bytes = in.readAll();
        m_data->poppler = Poppler::Document::loadFromData(m_data->bytes);
    } else {
        m_data->poppler = Poppler::Document::load(path);
    }
    if (!m_data->poppler) {
        m_data->bytes.clear();
        return Status::PdfCannotOpenFile;
    }
    // Poppler does hand over a document that needs a password, but locked. Closing it keeps
    // isOpen() false after this error.
    if (m_data->poppler->isLocked()) {
        close();
        return Status::PdfPasswordNeeded;
    }
    m_data->path = path;
    m_data->poppler->setRenderBackend(Poppler::Document::SplashBackend);
    return Status::Ok;
}

// Besides the readers this also discards information stored by setInfo, and loadFromFile calls it,
// so setInfo and setProducer belong after loading.
void PdfDocument::close()
{
    // The readers first: they may still point into the bytes.
    m_data->qpdf.reset();
    m_data->poppler.reset();
    *m_data = Data{};
}

bool PdfDocument::isOpen() const
{
    return m_data->poppler != nullptr;
}

int PdfDocument::pageCount() const
{
    return m_data->poppler ? m_data->poppler->numPages() : 0;
}

int PdfDocument::renderPage(int page, double dpi, bool renderFormFields, Image &out)
{
    // The picture is emptied first, so a caller does not find an old page in it after an error.
    out.release();
    if (!m_data->poppler)
        return Status::WrongState;
    // Written as !(dpi > 0) so that NaN is refused too; dpi <= 0 would let it through.
    if (page < 1 || page > pageCount() || !(dpi > 0) || dpi > 2400)
        return Status::InvalidParameter;
    const std::unique_ptr<Poppler::Page> p = m_data->poppler->page(page - 1);
    if (!p)
        return Status::PdfRenderingPageError;
    // A bi-level scan stays bi-level: smoothing its edges would only add grey to threshold away.
    const bool bilevel = isBilevelScanPage(*m_data, page);
    Poppler::Document &doc = *m_data->poppler;
    // The hints stay with the document between calls, so all three are set for each page;
    // otherwise a scan would leave smoothing off for the next page.
    doc.setRenderHint(Poppler::Document::Antialiasing, !bilevel);
    doc.setRenderHint(Poppler::Document::TextAntialiasing, !bilevel);
    doc.setRenderHint(Poppler::Document::HideAnnotations, !renderFormFields);
    // The page's size at that resolution is checked before anything is drawn, and the picture
    // must have that size: a renderer that could not allocate it gives a tiny one instead.
    const QSizeF points = p->pageSizeF();
    // A point is 1/72 inch: a page of 595 by 842 points at 300 dpi gives 2479.2 by 3508.3, rounded
    // up to 2480 by 3509 pixels.
    const double w = std::ceil(points.width() * dpi / 72.0), h = std::ceil(points.height() * dpi / 72.0);
    if (!(w >= 1 && h >= 1) || w * h > double(detail::kMaxImagePixels))
        return Status::ValueOverflow;
    const QImage image = p->renderToImage(dpi, dpi);
    if (image.isNull())
        return Status::PdfRenderingPageError;
    // Two pixels of tolerance cover different rounding here and in poppler.
    const auto near = [](int a, double b) { return std::abs(a - b) <= 2; };
    // A page turned by its own rotation has its sides swapped.
    if (!(near(image.width(), w) && near(image.height(), h)) &&
        !(near(image.width(), h) && near(image.height(), w)))
        return Status::OutOfMemory;
    out = Image::fromQImage(image, bilevel);
    if (out.isNull())
        return Status::OutOfMemory;
    out.setResolution(dpi, dpi);
    return Status::Ok;
}

QString PdfDocument::pageText(int page) const
{
    if (!m_data->poppler || page < 1 || page > pageCount())
        return {};
    const std::unique_ptr<Poppler::Page> p = m_data->poppler->page(page - 1);
    // An empty rectangle asks poppler for the text of the whole page.
    return p ? p->text(QRectF()) : QString();
}

int PdfDocument::guessPageTextRotation(int page, int &degrees) const
{
    degrees = 0;
    if (!m_data->poppler)
        return Status::WrongState;
    if (page < 1 || page > pageCount())
        return Status::InvalidParameter;
    const std::unique_ptr<Poppler::Page> p = m_data->poppler->page(page - 1);
    if (!p)
        return Status::PdfGenericError;
    // Each word votes with its length for the direction from its first to its last letter.
    std::array<qint64, 4> votes{};
    for (const auto &box : p->textList()) {
        const int n = int(box->text().size());
        // One letter has no direction, since its first and last box are the same.
        if (n < 2)
            continue;
        const QPointF from = box->charBoundingBox(0).center(), to = box->charBoundingBox(n - 1).center();
        const double dx = to.x() - from.x(), dy = to.y() - from.y();
        if (dx == 0 && dy == 0)
            continue;
        // The larger of the two distances decides, with y growing downwards. A five-letter word
        // from (100, 50) to (100, 90) has dx 0 and dy 40, so it gives 5 votes to direction 1,
        // which is 90 degrees.
        const int direction = std::abs(dx) >= std::abs(dy) ? (dx > 0 ? 0 : 2) : (dy > 0 ? 1 : 3);
        votes[size_t(direction)] += n;
    }
    // On a tie max_element takes the first, so the smaller angle wins. Without votes the angle
    // stays 0 and the status is still Ok.
    const auto best = std::max_element(votes.begin(), votes.end());
    if (*best > 0)
        degrees = int(best - votes.begin()) * 90;
    return Status::Ok;
}

int PdfDocument::pageRotation(int page) const
{
    if (!m_data->poppler || page < 1 || page > pageCount())
        return 0;
    const std::unique_ptr<Poppler::Page> p = m_data->poppler->page(page - 1);
    if (!p)
        return 0;
    switch (p->orientation()) {
    case Poppler::Page::Landscape:
        return 90;
    case Poppler::Page::UpsideDown:
        return 180;
    case Poppler::Page::Seascape:
        return 270;
    // Portrait, the unrotated case, ends here. As 0 is also returned for a missing page, it does
    // not prove that the page exists.
    default:
        return 0;
    }
}

void PdfDocument::setInfo(const PdfInfo &info)
{
    m_data->info = info;
    m_data->hasInfo = true;
}

void PdfDocument::setProducer(const QString &producer)
{
    // Starts from the document as read, so fields given to setInfo earlier are replaced, not
    // merged. With no document open, only the producer is filled in.
    PdfInfo info;
    if (m_data->poppler) {
        const Poppler::Document &doc = *m_data->poppler;
        info.title = doc.info(QStringLiteral("Title"));
        info.author = doc.info(QStringLiteral("Author"));
        info.subject = doc.info(QStringLiteral("Subject"));
        info.keywords = doc.info(QStringLiteral("Keywords"));
        info.creator = doc.info(QStringLiteral("Creator"));
    }
    info.producer = producer;
    setInfo(info);
}

} // namespace zq::imagingkit
