// JBIG2 reading: the file's segment headers are walked here to find the pages, their sizes and
// resolutions before anything is decoded; jbig2dec decodes the pixels within a memory budget.
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>

#include <jbig2.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace zq::imagingkit {

using namespace detail;

namespace {

constexpr char kJbig2Id[] = "\x97JB2\r\n\x1A\n";
constexpr qsizetype kJbig2IdSize = 8;
constexpr quint32 kUnknownLength = 0xFFFFFFFF;
constexpr int kPageInformation = 48;
constexpr int kEndOfFile = 51;

// Everything the decoder holds at once: a page at the pixel bound and a region of the same size
// to combine into it, twice over for dictionaries and context tables.
constexpr size_t kDecoderBudget = size_t(kMaxImagePixels / 8) * 4;

// Reads big-endian numbers from the file's bytes; every read past the end fails.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data) : m_data(data) {}
    bool has(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at + count <= m_data.size(); }
    quint32 u8(qint64 at) const { return uchar(m_data[qsizetype(at)]); }
    quint32 u16(qint64 at) const { return (u8(at) << 8) | u8(at + 1); }
    quint32 u32(qint64 at) const { return (u16(at) << 16) | u16(at + 2); }

private:
    const QByteArray &m_data;
};

struct SegmentHeader
{
    int type = 0;
    quint32 dataLength = 0;
    qint64 size = 0; // of the header itself
};

// The segment header at `at`; false when it is cut off or malformed.
bool readSegmentHeader(const Bytes &in, qint64 at, SegmentHeader &header)
{
    if (!in.has(at, 6))
        return false;
    const quint32 number = in.u32(at);
    const quint32 flags = in.u8(at + 4);
    header.type = int(flags & 0x3F);
    qint64 pos = at + 5;
    quint64 referred = in.u8(pos) >> 5;
    if (referred == 7) {
        if (!in.has(pos, 4))
            return false;
        referred = in.u32(pos) & 0x1FFFFFFF;
        pos += 4 + qint64((referred + 8) / 8); // the retention bits of each referred segment and this one
    } else if (referred > 4) {
        return false;
    } else {
        pos += 1;
    }
    const int numberSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    // A count of referred segments larger than the file is damage; checked before multiplying.
    if (referred > quint64(std::numeric_limits<qint32>::max()))
        return false;
    pos += qint64(referred) * numberSize;
    pos += (flags & 0x40) ? 4 : 1; // page association
    if (!in.has(pos, 4))
        return false;
    header.dataLength = in.u32(pos);
    header.size = pos + 4 - at;
    return true;
}

double dpiOf(quint32 pixelsPerMetre)
{
    // The file holds whole pixels per metre, a step of 0.0254 dots per inch: to the tenth, the
    // resolution comes back as it was written.
    return std::round(double(pixelsPerMetre) * 0.0254 * 10.0) / 10.0;
}

// Takes the page information segment's data at `at`.
int addPageInfo(const Bytes &in, qint64 at, quint32 length, std::vector<Jbig2PageInfo> &pages)
{
    if (length < 19 || !in.has(at, 19))
        return Status::UnknownImageFormat;
    Jbig2PageInfo page;
    page.width = in.u32(at);
    page.height = in.u32(at + 4);
    page.xres = dpiOf(in.u32(at + 8));
    page.yres = dpiOf(in.u32(at + 12));
    // A height still unknown (striped pages) is bounded by the decoder's budget instead.
    if (page.height != kUnknownLength && exceedsPixelBound(page.width, page.height))
        return Status::ValueOverflow;
    if (page.width == 0 || exceedsPixelBound(page.width, 1))
        return Status::ValueOverflow;
    pages.push_back(page);
    return Status::Ok;
}

} // namespace

namespace detail {

// The decoder's allocations counted against the budget; each block carries its size in front.
struct BudgetAllocator
{
    Jbig2Allocator base{&BudgetAllocator::allocate, &BudgetAllocator::release, &BudgetAllocator::reallocate};
    size_t used = 0;
    bool refused = false;

    static constexpr size_t kHeader = alignof(std::max_align_t);

    static BudgetAllocator *self(Jbig2Allocator *a) { return reinterpret_cast<BudgetAllocator *>(a); }
    static size_t &sizeOf(void *block) { return *static_cast<size_t *>(block); }
    bool fits(size_t more)
    {
        if (more <= kDecoderBudget - used)
            return true;
        refused = true;
        return false;
    }
    static void *allocate(Jbig2Allocator *a, size_t size)
    {
        BudgetAllocator *b = self(a);
        if (!b->fits(size))
            return nullptr;
        void *block = std::malloc(size + kHeader);
        if (!block)
            return nullptr;
        sizeOf(block) = size;
        b->used += size;
        return static_cast<char *>(block) + kHeader;
    }
    static void release(Jbig2Allocator *a, void *p)
    {
        if (!p)
            return;
        void *block = static_cast<char *>(p) - kHeader;
        self(a)->used -= sizeOf(block);
        std::free(block);
    }
    static void *reallocate(Jbig2Allocator *a, void *p, size_t size)
    {
        if (!p)
            return allocate(a, size);
        BudgetAllocator *b = self(a);
        void *block = static_cast<char *>(p) - kHeader;
        const size_t old = sizeOf(block);
        if (size > old && !b->fits(size - old))
            return nullptr;
        void *moved = std::realloc(block, size + kHeader);
        if (!moved)
            return nullptr;
        sizeOf(moved) = size;
        b->used = b->used - old + size;
        return static_cast<char *>(moved) + kHeader;
    }
};
static_assert(offsetof(BudgetAllocator, base) == 0, "the allocator is reached through its first member");

} // namespace detail

namespace {

Jbig2Ctx *ctxOf(void *handle)
{
    return static_cast<Jbig2Ctx *>(handle);
}

void logDecoderMessage(void *, const char *message, Jbig2Severity severity, uint32_t segment)
{
    if (severity == JBIG2_SEVERITY_FATAL || severity == JBIG2_SEVERITY_WARNING)
        qCDebug(lcImagingKit) << "jbig2dec:" << message << "segment" << segment;
}

// The decoder's page (1 = black, rows of whole bytes) as a 1-bit image; null when out of memory.
PIX *pixOfPage(const Jbig2Image *page)
{
    PIX *pix = pixCreate(int(page->width), int(page->height), 1);
    if (!pix)
        return nullptr;
    l_uint32 *lines = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    const quint32 rowBytes = (page->width + 7) / 8;
    // The bits beyond the width stay white, as leptonica expects of its padding.
    const uchar lastMask = page->width % 8 ? uchar(0xFF << (8 - page->width % 8)) : uchar(0xFF);
    for (quint32 y = 0; y < page->height; ++y) {
        const uint8_t *in = page->data + size_t(y) * page->stride;
        l_uint32 *line = lines + qsizetype(y) * wpl;
        for (quint32 x = 0; x < rowBytes; ++x)
            SET_DATA_BYTE(line, x, x + 1 == rowBytes ? in[x] & lastMask : in[x]);
    }
    return pix;
}

} // namespace

namespace detail {

bool isJbig2Data(const QByteArray &head)
{
    return head.startsWith(QByteArray::fromRawData(kJbig2Id, kJbig2IdSize));
}

bool isJbig2File(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && isJbig2Data(file.read(kJbig2IdSize));
}

int scanJbig2Pages(const QByteArray &data, std::vector<Jbig2PageInfo> &pages)
{
    pages.clear();
    const Bytes in(data);
    if (!isJbig2Data(data) || !in.has(kJbig2IdSize, 1))
        return Status::UnknownImageFormat;
    const quint32 flags = in.u8(kJbig2IdSize);
    const bool sequential = flags & 1;
    qint64 pos = kJbig2IdSize + 1;
    quint32 declared = 0;
    if (!(flags & 2)) {
        if (!in.has(pos, 4))
            return Status::UnknownImageFormat;
        declared = in.u32(pos);
        pos += 4;
    }
    if (sequential) {
        // Each header followed by its data, up to the end of the file or its last segment.
        SegmentHeader header;
        while (in.has(pos, 1) && readSegmentHeader(in, pos, header) && header.type != kEndOfFile) {
            pos += header.size;
            // Data of unknown length ends where its region says: the pages after it are not
            // known before decoding.
            if (header.dataLength == kUnknownLength)
                break;
            if (header.type == kPageInformation)
                if (const int status = addPageInfo(in, pos, header.dataLength, pages))
                    return status;
            pos += header.dataLength;
        }
    } else {
        // All headers first, then the data of each in the same order.
        std::vector<SegmentHeader> headers;
        SegmentHeader header;
        while (readSegmentHeader(in, pos, header)) {
            pos += header.size;
            headers.push_back(header);
            if (header.type == kEndOfFile)
                break;
        }
        for (const SegmentHeader &segment : headers) {
            if (segment.dataLength == kUnknownLength)
                break;
            if (segment.type == kPageInformation)
                if (const int status = addPageInfo(in, pos, segment.dataLength, pages))
                    return status;
            pos += segment.dataLength;
        }
    }
    // Pages beyond the last header read are known by the count the file declares (each needs
    // at least its page information segment).
    while (pages.size() < declared && pages.size() < size_t(data.size() / 30))
        pages.push_back(Jbig2PageInfo{});
    return pages.empty() ? Status::UnknownImageFormat : Status::Ok;
}

Jbig2Decoder::Jbig2Decoder(QByteArray data) : m_data(std::move(data))
{
    ensureKitReady();
    m_allocator = std::make_unique<BudgetAllocator>();
}

Jbig2Decoder::~Jbig2Decoder()
{
    if (m_ctx)
        jbig2_ctx_free(ctxOf(m_ctx));
}

int Jbig2Decoder::open()
{
    return scanJbig2Pages(m_data, m_pages);
}

int Jbig2Decoder::page(int index, Image &out)
{
    out.release();
    if (index < 0 || size_t(index) >= m_pages.size())
        return Status::InvalidParameter;
    if (!m_ctx || index < m_next) {
        // The decoder only goes forward: a page behind it means starting again.
        if (m_ctx)
            jbig2_ctx_free(ctxOf(m_ctx));
        m_allocator->used = 0;
        m_allocator->refused = false;
        m_fed = 0;
        m_next = 0;
        m_fault = Status::Ok;
        m_ctx = jbig2_ctx_new(&m_allocator->base, Jbig2Options(0), nullptr, logDecoderMessage, nullptr);
        if (!m_ctx)
            return Status::OutOfMemory;
    }
    // The data is fed in pieces so that a page is taken as soon as it is complete; pages
    // decoded before a fault are still handed on, one cut off is not.
    constexpr qsizetype kPiece = 64 * 1024;
    for (;;) {
        while (Jbig2Image *decoded = jbig2_page_out(ctxOf(m_ctx))) {
            const int at = m_next++;
            int status = Status::Ok;
            if (at == index) {
                if (exceedsPixelBound(decoded->width, decoded->height)) {
                    status = Status::ValueOverflow;
                } else if (PIX *pix = pixOfPage(decoded)) {
                    out.data()->replace(pix);
                    out.setResolution(m_pages[size_t(at)].xres, m_pages[size_t(at)].yres);
                } else {
                    status = Status::OutOfMemory;
                }
            }
            jbig2_release_page(ctxOf(m_ctx), decoded);
            if (at == index)
                return status;
        }
        if (m_fault != Status::Ok)
            return m_fault;
        if (m_fed >= m_data.size())
            return Status::UnknownImageFormat; // the data ends before the page does
        const qsizetype piece = std::min(kPiece, m_data.size() - m_fed);
        if (jbig2_data_in(ctxOf(m_ctx), reinterpret_cast<const unsigned char *>(m_data.constData() + m_fed),
                          size_t(piece)) < 0)
            m_fault = m_allocator->refused ? Status::ValueOverflow : Status::UnknownImageFormat;
        m_fed += piece;
    }
}

int decodeJbig2Page(const QByteArray &data, int index, Image &out)
{
    Jbig2Decoder decoder(data);
    const int status = decoder.open();
    return status != Status::Ok ? status : decoder.page(index, out);
}

int loadJbig2Pages(const QByteArray &data, std::vector<Image> &pages)
{
    pages.clear();
    Jbig2Decoder decoder(data);
    int status = decoder.open();
    pages.resize(size_t(decoder.pageCount()));
    for (int i = 0; status == Status::Ok && i < decoder.pageCount(); ++i)
        status = decoder.page(i, pages[size_t(i)]);
    // A page the file announces but the data does not complete fails the whole file, as a
    // damaged TIFF page does.
    if (status != Status::Ok)
        pages.clear();
    return status;
}

} // namespace detail

} // namespace zq::imagingkit
