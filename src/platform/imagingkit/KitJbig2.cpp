// JBIG2 writing: every page becomes one immediate generic region, coded with the adaptive binary
// arithmetic coder (MQ) and the 16-pixel template with its nominal adaptive pixels. That is the
// part of the format every decoder must read; it is lossless and needs no symbol dictionary.
#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QSaveFile>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zq::imagingkit {

namespace {

// Probability states of the coder: Qe, next state after the more and the less probable
// symbol, and whether the less probable symbol swaps the sense of the more probable one.
struct MqState
{
    std::uint16_t qe;
    std::uint8_t nmps;
    std::uint8_t nlps;
    bool swap;
};

constexpr std::array<MqState, 47> MqStates{{
    {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},   {0x0AC1, 4, 12, false},
    {0x0521, 5, 29, false},  {0x0221, 38, 33, false}, {0x5601, 7, 6, true},    {0x5401, 8, 14, false},
    {0x4801, 9, 14, false},  {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
    {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},  {0x5401, 16, 14, false},
    {0x5101, 17, 15, false}, {0x4801, 18, 16, false}, {0x3801, 19, 17, false}, {0x3401, 20, 18, false},
    {0x3001, 21, 19, false}, {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
    {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false}, {0x1401, 28, 25, false},
    {0x1201, 29, 26, false}, {0x1101, 30, 27, false}, {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false},
    {0x08A1, 33, 30, false}, {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
    {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false}, {0x0085, 40, 37, false},
    {0x0049, 41, 38, false}, {0x0025, 42, 39, false}, {0x0015, 43, 40, false}, {0x0009, 44, 41, false},
    {0x0005, 45, 42, false}, {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
}};

// The arithmetic encoder with one adaptive state per context.
class MqEncoder
{
public:
    explicit MqEncoder(std::size_t contexts) : m_index(contexts, 0), m_mps(contexts, 0) {}

    void encode(std::size_t cx, int bit)
    {
        std::uint8_t &index = m_index[cx];
        const std::uint32_t qe = MqStates[index].qe;
        m_a -= qe;
        if (bit == m_mps[cx]) {
            if ((m_a & 0x8000) != 0) {
                m_c += qe;
                return;
            }
            if (m_a < qe)
                m_a = qe;
            else
                m_c += qe;
            index = MqStates[index].nmps;
        } else {
            if (m_a < qe)
                m_c += qe;
            else
                m_a = qe;
            if (MqStates[index].swap)
                m_mps[cx] = std::uint8_t(1 - m_mps[cx]);
            index = MqStates[index].nlps;
        }
        renormalise();
    }

    // Ends the code with the marker that closes arithmetically coded data.
    QByteArray finish()
    {
        const std::uint32_t top = m_c + m_a;
        m_c |= 0xFFFF;
        if (m_c >= top)
            m_c -= 0x8000;
        m_c <<= m_ct;
        byteOut();
        m_c <<= m_ct;
        byteOut();
        if (m_b != 0xFF)
            emit(0xFF);
        emit(0xAC);
        m_out.append(char(m_b));
        return m_out;
    }

private:
    void renormalise()
    {
        do {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_ct == 0)
                byteOut();
        } while ((m_a & 0x8000) == 0);
    }

    // The byte at the output position is m_b; it is written when the position moves on, so a
    // carry can still reach it until then. The byte before the first one is a placeholder.
    void advance(int shift, std::uint32_t mask, int count)
    {
        emit(std::uint8_t(m_c >> shift));
        m_c &= mask;
        m_ct = count;
    }
    void emit(std::uint8_t next)
    {
        if (m_started)
            m_out.append(char(m_b));
        m_started = true;
        m_b = next;
    }
    void byteOut()
    {
        if (m_b == 0xFF) {
            advance(20, 0xFFFFF, 7);
        } else if (m_c < 0x8000000) {
            advance(19, 0x7FFFF, 8);
        } else {
            ++m_b;
            if (m_b == 0xFF) {
                m_c &= 0x7FFFFFF;
                advance(20, 0xFFFFF, 7);
            } else {
                advance(19, 0x7FFFF, 8);
            }
        }
    }

    std::vector<std::uint8_t> m_index;
    std::vector<std::uint8_t> m_mps;
    std::uint32_t m_a = 0x8000;
    std::uint32_t m_c = 0;
    int m_ct = 12;
    std::uint32_t m_b = 0;
    bool m_started = false;
    QByteArray m_out;
};

void appendU32(QByteArray &out, std::uint32_t value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// One segment without referred-to segments; the page association takes four bytes beyond page 255.
void appendSegment(QByteArray &out, std::uint32_t number, std::uint8_t type, std::uint32_t page,
                   const QByteArray &data)
{
    appendU32(out, number);
    const bool longPage = page > 255;
    out.append(char(type | (longPage ? 0x40 : 0))).append(char(0));
    if (longPage)
        appendU32(out, page);
    else
        out.append(char(page));
    appendU32(out, std::uint32_t(data.size()));
    out.append(data);
}

std::uint32_t pixelsPerMetre(double dpi)
{
    return dpi > 0 ? std::uint32_t(std::lround(dpi / 0.0254)) : 0;
}

// The pixels of a 1-bit page (1 = black) coded as generic region data, template 0.
QByteArray encodeGenericRegion(PIX *pix)
{
    const int w = int(pixGetWidth(pix));
    const int h = int(pixGetHeight(pix));
    const int wpl = pixGetWpl(pix);
    const l_uint32 *data = pixGetData(pix);
    // Three unpacked rows with a margin of four white pixels on each side.
    const int stride = w + 8;
    std::vector<std::uint8_t> rows(std::size_t(3) * std::size_t(stride), 0);
    auto row = [&](int y) { return rows.data() + std::size_t(y % 3) * std::size_t(stride) + 4; };
    MqEncoder coder(std::size_t(1) << 16);
    for (int y = 0; y < h; ++y) {
        std::uint8_t *cur = row(y + 3);
        const l_uint32 *line = data + std::ptrdiff_t(y) * wpl;
        for (int x = 0; x < w; ++x)
            cur[x] = std::uint8_t(GET_DATA_BIT(line, x));
        // The slots of the rows above the page are still white.
        const std::uint8_t *up1 = row(y + 2);
        const std::uint8_t *up2 = row(y + 1);
        for (int x = 0; x < w; ++x) {
            // The neighbourhood: row y-2 at x-2..x+2, row y-1 at x-3..x+3, row y at x-4..x-1
            // (the adaptive pixels sit at their nominal places inside it).
            std::uint32_t cx = 0;
            for (int dx = -2; dx <= 2; ++dx)
                cx = (cx << 1) | up2[x + dx];
            for (int dx = -3; dx <= 3; ++dx)
                cx = (cx << 1) | up1[x + dx];
            for (int dx = -4; dx <= -1; ++dx)
                cx = (cx << 1) | cur[x + dx];
            coder.encode(cx, cur[x]);
        }
    }
    return coder.finish();
}

} // namespace

struct Jbig2Writer::Data
{
    QByteArray segments;
    std::uint32_t nextSegment = 0;
};

Jbig2Writer::Jbig2Writer() : d(std::make_unique<Data>()) {}
Jbig2Writer::~Jbig2Writer() = default;

int Jbig2Writer::open(const QString &path)
{
    m_path = path;
    m_pages = 0;
    d = std::make_unique<Data>();
    return Status::Ok;
}

int Jbig2Writer::addPage(const Image &image)
{
    if (image.isNull() || m_path.isEmpty())
        return Status::InvalidParameter;
    PIX *source = image.data()->pix;
    PIX *bilevel = nullptr;
    if (pixGetDepth(source) == 1) {
        bilevel = pixClone(source);
    } else {
        // The format holds black and white only: other pages are thresholded at mid-grey.
        PIX *gray = detail::toGray8(source, false);
        bilevel = gray ? pixThresholdToBinary(gray, 128) : nullptr;
        pixDestroy(&gray);
    }
    if (!bilevel)
        return Status::OutOfMemory;
    // Leptonica's 1-bit images may carry a colour table that turns 1 into white.
    if (pixGetColormap(bilevel)) {
        PIX *plain = pixRemoveColormap(bilevel, REMOVE_CMAP_TO_BINARY);
        pixDestroy(&bilevel);
        bilevel = plain;
        if (!bilevel)
            return Status::OutOfMemory;
    }
    const std::uint32_t page = std::uint32_t(m_pages) + 1;
    const std::uint32_t w = pixGetWidth(bilevel);
    const std::uint32_t h = pixGetHeight(bilevel);

    QByteArray info;
    appendU32(info, w);
    appendU32(info, h);
    appendU32(info, pixelsPerMetre(image.horizontalResolution()));
    appendU32(info, pixelsPerMetre(image.verticalResolution()));
    info.append(char(0x01)).append(char(0)).append(char(0)); // lossless, white, not striped
    appendSegment(d->segments, d->nextSegment++, 48, page, info);

    QByteArray region;
    appendU32(region, w);
    appendU32(region, h);
    appendU32(region, 0);
    appendU32(region, 0);
    region.append(char(0)); // combined by OR
    region.append(char(0)); // arithmetic coding, template 0, no typical rows
    const signed char at[8] = {3, -1, -3, -1, 2, -2, -2, -2}; // nominal adaptive pixels
    region.append(reinterpret_cast<const char *>(at), 8);
    region.append(encodeGenericRegion(bilevel));
    pixDestroy(&bilevel);
    appendSegment(d->segments, d->nextSegment++, 38, page, region);
    appendSegment(d->segments, d->nextSegment++, 49, page, QByteArray());
    ++m_pages;
    return Status::Ok;
}

int Jbig2Writer::close()
{
    if (m_path.isEmpty() || m_pages == 0)
        return Status::InvalidParameter;
    QByteArray file("\x97JB2\r\n\x1A\n", 8);
    file.append(char(0x01)); // sequential organisation, page count known
    appendU32(file, std::uint32_t(m_pages));
    file.append(d->segments);
    appendSegment(file, d->nextSegment, 51, 0, QByteArray());
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        qCWarning(lcImagingKit) << "cannot write JBIG2 file" << m_path << ":" << out.errorString();
        return Status::CannotCreateFile;
    }
    m_path.clear();
    return Status::Ok;
}

int Image::saveAsJbig2(const QString &path) const
{
    Jbig2Writer writer;
    int status = writer.open(path);
    if (status == Status::Ok)
        status = writer.addPage(*this);
    if (status == Status::Ok)
        status = writer.close();
    return status;
}

} // namespace zq::imagingkit
