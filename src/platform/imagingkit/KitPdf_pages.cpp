/*
 * Measures, inspects, deletes, appends and stamps pages by editing the qpdf structure of a
 * document. Work on a single page goes through onStructurePage, which opens the structure, finds
 * the page object and turns exceptions into status codes. Stamps and backgrounds take a longer
 * path: pageSize gives the dimensions, paintedPage lets Qt paint a one-page PDF of that size in
 * memory, and placePage imports that page as a form and adds it to the target's content. Documents
 * whose objects were imported are kept in Data::foreign, because writing the result still reads
 * from them.
 */
#include "platform/imagingkit/KitPdf.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitPdf_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QBuffer>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

// qpdf's shared pointers are plain std::shared_ptr here.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <functional>
#include <set>
#include <sstream>

namespace zq::imagingkit {

using namespace detail;

namespace {

// Forms inside forms deeper than this are not looked into (a loop of forms would never end).
constexpr int MaxFormDepth = 12;

// Runs Work on one page of the document's structure; qpdf's failures become the kit's status.
template <typename Work> int onStructurePage(PdfDocument::Data &d, int page, const char *what, Work &&work)
{
    // A null structure has two causes: with a Poppler document open, qpdf could not read the file;
    // without one, nothing is open and the call itself came at the wrong time.
    QPDF *pdf = structureOf(d);
    if (!pdf)
        return d.poppler ? Status::PdfGenericError : Status::WrongState;
    try {
        QPDFObjectHandle object = pageObjectOf(*pdf, page);
        if (object.isNull())
            return Status::InvalidParameter;
        return work(*pdf, object);
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot" << what << "on page" << page << "of" << d.path << ":" << e.what();
        return Status::PdfGenericError;
    }
}

// Collects what the content of a page or form draws.
class ContentScanner : public QPDFObjectHandle::ParserCallbacks
{
public:
    // The resource maps belong to one owner. The same name can mean another object inside a form,
    // so a nested form gets a scanner of its own, while m_content is shared and gathers the
    // results of all levels.
    ContentScanner(PdfPageContent &content, QPDFObjectHandle owner, int depth)
        : m_content(content), m_depth(depth)
    {
        QPDFPageObjectHelper helper(owner);
        m_images = helper.getImages();
        m_forms = helper.getFormXObjects();
    }

    void handleObject(QPDFObjectHandle object) override
    {
        if (object.isInlineImage()) {
            ++m_content.images;
            return;
        }
        // Operands come before their operator in a content stream. The latest one is remembered if
        // it is a name, so that "Do" knows which object it draws; another kind of operand clears
        // it.
        if (!object.isOperator()) {
            m_lastName = object.isName() ? object.getName() : std::string();
            return;
        }
        static const std::set<std::string> textOps{"Tj", "TJ", "'", "\""};
        // Operators that paint a path or a shading. A path ended by "n", which at most clips, does
        // not count as a shape.
        static const std::set<std::string> shapeOps{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "sh"};
        const std::string op = object.getOperatorValue();
        if (textOps.count(op))
            m_content.text = true;
        else if (shapeOps.count(op))
            m_content.shapes = true;
        else if (op == "Do" && !m_lastName.empty()) {
            if (m_images.count(m_lastName)) {
                // A form is entered once per scanner, whereas an image is counted at each "Do". An
                // image drawn twice by the page adds 2; a form holding one image adds 1 even when
                // the page draws it twice.
                ++m_content.images;
            } else if (const auto form = m_forms.find(m_lastName); form != m_forms.end() &&
                                                                   m_depth < MaxFormDepth &&
                                                                   m_visited.insert(m_lastName).second) {
                ContentScanner inner(m_content, form->second, m_depth + 1);
                QPDFPageObjectHelper(form->second).parseContents(&inner);
            }
        }
        m_lastName.clear();
    }
    void handleEOF() override {}

private:
    PdfPageContent &m_content;
    int m_depth;
    std::map<std::string, QPDFObjectHandle> m_images, m_forms;
    std::set<std::string> m_visited;
    std::string m_lastName;
};

// PDF numbers need a decimal point and allow no exponent or digit grouping, hence the classic
// locale and fixed notation: 0.5 becomes "0.500000" on any system.
std::string pdfNumber(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << std::fixed << value;
    return out.str();
}

// The page's media box as x, y, width and height in points.
std::array<double, 4> mediaBoxOf(QPDFObjectHandle page)
{
    // A box may name any two opposite corners, so the lower left one and positive sizes are worked
    // out: [612 792 0 0] gives 0, 0, 612, 792.
    const QPDFObjectHandle::Rectangle box = QPDFPageObjectHelper(page).getMediaBox().getArrayAsRectangle();
    return {std::min(box.llx, box.urx), std::min(box.lly, box.ury), std::abs(box.urx - box.llx),
            std::abs(box.ury - box.lly)};
}

// A one-page PDF of the size (points) with what paint draws; painter units are points from the
// top left corner. Empty when it cannot be made.
QByteArray paintedPage(double width, double height, const std::function<void(QPainter &)> &paint)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and the writer before the buffer is read, so the
        // returned bytes are a finished PDF.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point. The exact match below keeps Qt from
        // replacing the size by a similar standard one.
        writer.setResolution(72);
        writer.setPageSize(
            QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        paint(painter);
        painter.end();
    }
    return buffer.data();
}

// Draws the first page of another PDF over (or under) a page, stretched to its media box.
int placePage(PdfDocument::Data &d, int page, const QByteArray &overlay, bool underneath)
{
    if (overlay.isEmpty())
        return Status::GenericError;
    return onStructurePage(d, page, "place a page", [&](QPDF &pdf, QPDFObjectHandle target) {
        auto source = std::make_shared<QPDF>();
        source->setSuppressWarnings(true);
        // qpdf does not copy this memory and reads from it on demand. The entry in d.foreign holds
        // both the source and a reference to the same bytes until the document goes.
        source->processMemoryFile("overlay", overlay.constData(), size_t(overlay.size()));
        d.foreign.emplace_back(source, overlay);
        const std::vector<QPDFObjectHandle> &pages = source->getAllPages();
        if (pages.empty())
            return Status::GenericError;
        QPDFObjectHandle form =
            pdf.copyForeignObject(QPDFPageObjectHelper(pages.front()).getFormXObjectForPage());
        const std::array<double, 4> from = mediaBoxOf(pages.front()), to = mediaBoxOf(target);
        if (from[2] <= 0 || from[3] <= 0)
            return Status::GenericError;
        QPDFPageObjectHelper helper(target);
        // With true, resources that are inherited or shared are copied to this page first, so the
        // new form name does not turn up on other pages.
        QPDFObjectHandle resources = helper.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            target.replaceKey("/Resources", resources);
        }
        if (!resources.getKey("/XObject").isDictionary())
            resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        int suffix = 0;
        const std::string name = resources.getUniqueResourceName("/ZqFx", suffix);
        resources.getKey("/XObject").replaceKey(name, form);
        // Scales the source box to the target box and then moves its corner. A 612 x 792 source at
        // 0, 0 placed on the box [10 20 622 812] gives a scale of 1 and a shift of 10, 20.
        const double sx = to[2] / from[2], sy = to[3] / from[3];
        const std::string draw = "q " + pdfNumber(sx) + " 0 0 " + pdfNumber(sy) + " " +
                                 pdfNumber(to[0] - from[0] * sx) + " " + pdfNumber(to[1] - from[1] * sy) +
                                 " cm " + name + " Do Q\n";
        if (underneath) {
            helper.addPageContents(QPDFObjectHandle::newStream(&pdf, draw), true);
        } else {
            // The page's own content may leave its graphics state changed: it is kept apart.
            helper.addPageContents(QPDFObjectHandle::newStream(&pdf, std::string("q\n")), true);
            // The content now runs "q", the page's own operators, "Q", then the drawing. The "Q"
            // brings back the initial coordinates, on which the matrix in draw relies.
            helper.addPageContents(QPDFObjectHandle::newStream(&pdf, "Q\n" + draw), false);
        }
        return Status::Ok;
    });
}

} // namespace

// Both sizes are 0 after a failure. They come from the media box alone, so a page's /Rotate does
// not swap them.
int PdfDocument::pageSize(int page, double &width, double &height)
{
    width = height = 0;
    return onStructurePage(*m_data, page, "measure", [&](QPDF &, QPDFObjectHandle object) {
        const std::array<double, 4> box = mediaBoxOf(object);
        width = box[2];
        height = box[3];
        return Status::Ok;
    });
}

int PdfDocument::pageContent(int page, PdfPageContent &content)
{
    content = PdfPageContent{};
    return onStructurePage(*m_data, page, "read the content", [&](QPDF &, QPDFObjectHandle object) {
        ContentScanner scanner(content, object, 0);
        QPDFPageObjectHelper(object).parseContents(&scanner);
        return Status::Ok;
    });
}

// Pages after the removed one move down by one number, so a caller deleting several should go from
// the last to the first.
int PdfDocument::deletePage(int page)
{
    return onStructurePage(*m_data, page, "delete", [&](QPDF &pdf, QPDFObjectHandle object) {
        QPDFPageDocumentHelper(pdf).removePage(QPDFPageObjectHelper(object));
        return Status::Ok;
    });
}

int PdfDocument::appendPages(PdfDocument &other)
{
    QPDF *pdf = structureOf(*m_data);
    QPDF *source = structureOf(*other.m_data);
    if (!pdf || !source)
        return m_data->poppler && other.m_data->poppler ? Status::PdfGenericError : Status::WrongState;
    // A document cannot be appended to itself: the loop below would add to the page list it is
    // walking.
    if (pdf == source)
        return Status::InvalidParameter;
    try {
        QPDFPageDocumentHelper target(*pdf);
        for (QPDFObjectHandle page : source->getAllPages())
            target.addPage(QPDFPageObjectHelper(page), false);
        // The copied pages still take stream data from the other document when this one is
        // written, so its structure and bytes must outlive the other PdfDocument.
        m_data->foreign.emplace_back(other.m_data->qpdf, other.m_data->bytes);
        return Status::Ok;
    } catch (const std::exception &e) {
        qCWarning(lcImagingKit) << "cannot append" << other.m_data->path << "to" << m_data->path << ":"
                                << e.what();
        return Status::PdfGenericError;
    }
}

int PdfDocument::drawText(int page, const Image::TextStamp &stamp)
{
    if (!fontsAvailable())
        return Status::WrongState;
    // The overlay is painted at the page's own size, so placePage need not stretch it and stamp
    // positions stay in points from the top left corner.
    double width = 0, height = 0;
    if (const int status = pageSize(page, width, height); status != Status::Ok)
        return status;
    const QByteArray overlay = paintedPage(width, height, [&](QPainter &painter) {
        painter.setFont(stampFont(stamp.fontFamily, stamp.bold, stamp.size));
        painter.setPen(QColor(stamp.red, stamp.green, stamp.blue, stamp.alpha));
        // Moving before rotating makes the start of the baseline the pivot. Qt turns clockwise for
        // positive angles, so the negation makes stamp.angle count counter-clockwise.
        painter.translate(stamp.x, stamp.y);
        painter.rotate(-stamp.angle);
        painter.drawText(QPointF(0, 0), stamp.text);
    });
    return placePage(*m_data, page, overlay, false);
}

int PdfDocument::addBackground(int page, const Image &image)
{
    if (image.isNull())
        return Status::WrongState;
    double width = 0, height = 0;
    if (const int status = pageSize(page, width, height); status != Status::Ok)
        return status;
    const QImage picture = qimageOf(image.data()->pix);
    if (picture.isNull())
        return Status::OutOfMemory;
    // The picture fills the whole page whatever its proportions; going underneath, it shows where
    // the page's own content leaves the paper unpainted.
    const QByteArray background = paintedPage(width, height, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), picture);
    });
    return placePage(*m_data, page, background, true);
}

} // namespace zq::imagingkit
