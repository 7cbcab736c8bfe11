/*
 * Reads paged documents one page at a time and copies stored TIFF pages into a new file without
 * decoding them. The reader holds either a libtiff handle or a JBIG2 decoder; opening picks one,
 * and later calls branch on which is set. Page indexes start at 0, and a page's directory must be
 * current in libtiff before its tags or strips are read, so page access first goes through a
 * shared check that selects it. Results are int codes tested as conditions, which relies on Ok
 * being zero. The writer borrows the reader's handle, file size and selected directory.
 */
#include "platform/imagingkit/KitImage.h"

#include "platform/imagingkit/KitImage_p.h"
#include "platform/imagingkit/KitStatus.h"
#include "platform/imagingkit/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <tiffio.h>

namespace zq::imagingkit {

using namespace detail;

namespace {

TIFF *tiffOf(void *handle)
{
    return static_cast<TIFF *>(handle);
}

// Makes directory index the current one; walking on by one avoids reading the chain again.
bool selectDirectory(TIFF *tif, int index)
{
    // Reading pages 0, 1, 2 in order costs nothing for the first and one step for each next; going
    // back from 5 to 2 falls through to TIFFSetDirectory.
    if (int(TIFFCurrentDirectory(tif)) == index)
        return true;
    if (int(TIFFCurrentDirectory(tif)) + 1 == index)
        return TIFFReadDirectory(tif) != 0;
    return TIFFSetDirectory(tif, tdir_t(index)) != 0;
}

// The open reader's directory index made current; a status other than Ok when there is none.
int enterPage(void *handle, int pages, int index, TIFF *&tif)
{
    if (!handle)
        return Status::WrongState;
    // Checked before libtiff sees the index, so the cast to tdir_t gets no negative value.
    if (index < 0 || index >= pages)
        return Status::InvalidParameter;
    tif = tiffOf(handle);
    return selectDirectory(tif, index) ? Status::Ok : Status::UnknownImageFormat;
}

// T must be the exact type libtiff stores for the tag, since TIFFGetField writes through an
// untyped pointer. A tag missing from the source counts as success and stays unset in the output.
template <typename T> bool copyTag(TIFF *in, TIFF *out, ttag_t tag)
{
    T value{};
    if (!TIFFGetField(in, tag, &value))
        return true;
    return TIFFSetField(out, tag, value) != 0;
}

} // namespace

struct TiffReader::Jbig2File : Jbig2Decoder
{
    using Jbig2Decoder::Jbig2Decoder;
};

TiffReader::TiffReader()
{
    ensureKitReady();
    ensureTiffQuiet();
}

TiffReader::~TiffReader()
{
    close();
}

void TiffReader::close()
{
    // The handle is cleared as it is closed, so calling this again does no harm; open(), its
    // failure path and the destructor all rely on that. Path and file size keep their old values,
    // but the code here reads them only after finding an open document.
    if (m_tiff)
        TIFFClose(tiffOf(std::exchange(m_tiff, nullptr)));
    m_jbig2.reset();
    m_pages = 0;
}

int TiffReader::open(const QString &path)
{
    close();
    const QFileInfo info(path);
    if (!info.isFile())
        return readFailureStatus(path);
    // Has to come before TIFFOpen, which cannot read a JBIG2 file.
    if (isJbig2File(path))
        return openJbig2(path);
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return readFailureStatus(path);
    m_tiff = tif;
    m_path = path;
    m_fileSize = info.size();
    m_pages = int(TIFFNumberOfDirectories(tif));
    if (m_pages < 1 || !selectDirectory(tif, 0)) {
        close();
        return Status::UnknownImageFormat;
    }
    return Status::Ok;
}

int TiffReader::openJbig2(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return readFailureStatus(path);
    // The decoder stays local until its open() succeeds, so a failure leaves the reader closed.
    auto jbig2 = std::make_unique<Jbig2File>(file.readAll());
    if (const int status = jbig2->open())
        return status;
    m_path = path;
    m_fileSize = file.size();
    m_pages = jbig2->pageCount();
    m_jbig2 = std::move(jbig2);
    return Status::Ok;
}

int TiffReader::pageFormat(int index, bool &bilevel, int &compression)
{
    // Set before any check, so a failing call leaves false and 0. JBIG2 pages report bilevel with
    // compression 0, as they have no TIFF compression tag.
    bilevel = false;
    compression = 0;
    if (m_jbig2) {
        if (index < 0 || index >= m_pages)
            return Status::InvalidParameter;
        bilevel = true;
        return Status::Ok;
    }
    TIFF *tif = nullptr;
    if (const int status = enterPage(m_tiff, m_pages, index, tif))
        return status;
    // TIFFGetFieldDefaulted fills in the standard's default for a missing tag. One bit with one
    // sample is bilevel; 8-bit grey or three 1-bit samples are not.
    quint16 bits = 1, samples = 1, comp = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
    bilevel = bits == 1 && samples == 1;
    compression = comp;
    return Status::Ok;
}

int TiffReader::readPage(int index, Image &out)
{
    out.release();
    if (m_jbig2) {
        if (index < 0 || index >= m_pages)
            return Status::InvalidParameter;
        return m_jbig2->page(index, out);
    }
    TIFF *tif = nullptr;
    if (const int status = enterPage(m_tiff, m_pages, index, tif))
        return status;
    quint32 width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0)
        return Status::UnknownImageFormat;
    // The stated size is tested before the pixels are decoded, so a huge page is refused with
    // ValueOverflow first.
    if (exceedsPixelBound(width, height))
        return Status::ValueOverflow;
    const auto [xres, yres] = tiffDirectoryResolution(tif);
    PIX *pix = readTiffDirectory(tif, m_path);
    if (!pix)
        return Status::UnknownImageFormat;
    out.data()->replace(pix);
    out.setResolution(xres, yres);
    return Status::Ok;
}

// Returns UnsupportedImageFormat before touching the output when a page cannot be copied as
// stored; the caller can then still decode it and add it the ordinary way.
int TiffWriter::addStoredPage(TiffReader &reader, int index)
{
    if (!m_tiff || (!reader.m_tiff && !reader.m_jbig2))
        return Status::WrongState;
    if (reader.m_jbig2)
        return Status::UnsupportedImageFormat;
    bool bilevel = false;
    int compression = 0;
    // Besides reporting the format, this makes the page's directory current, which the tag and
    // strip calls on the input below depend on.
    if (const int status = reader.pageFormat(index, bilevel, compression))
        return status;
    TIFF *in = tiffOf(reader.m_tiff), *out = static_cast<TIFF *>(m_tiff);
    if (TIFFIsTiled(in) || (compression != COMPRESSION_CCITTFAX4 && compression != COMPRESSION_LZW))
        return Status::UnsupportedImageFormat;
    TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    bool ok = true;
    for (const ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP})
        ok = ok && copyTag<quint32>(in, out, tag);
    // Compression must be set in this loop, before the codec's fields below, because libtiff
    // accepts those only once their codec is chosen. Fill order matters too, as the strip bytes
    // are passed on unchanged.
    for (const ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION,
                             TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER, TIFFTAG_PLANARCONFIG,
                             TIFFTAG_ORIENTATION, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_SAMPLEFORMAT})
        ok = ok && copyTag<quint16>(in, out, tag);
    // The codec's own fields: they exist only for their compression.
    if (compression == COMPRESSION_CCITTFAX4)
        ok = ok && copyTag<quint32>(in, out, TIFFTAG_T6OPTIONS);
    else
        ok = ok && copyTag<quint16>(in, out, TIFFTAG_PREDICTOR);
    for (const ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION})
        ok = ok && copyTag<float>(in, out, tag);
    quint16 photometric = 0;
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // These arrays belong to the input handle and must not be freed here; the same goes for
        // the extra samples below.
        quint16 *red = nullptr, *green = nullptr, *blue = nullptr;
        ok = ok && TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) &&
             TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
    quint16 extraCount = 0;
    quint16 *extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        ok = ok && TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
    // From here on the page is half written: a failure is final, not a reason to try decoding.
    if (!ok)
        return Status::UnknownImageFormat;

    // Each strip as it is stored; a stated size beyond the file is damage, not a reason to
    // allocate that much.
    const quint32 strips = TIFFNumberOfStrips(in);
    QByteArray buffer;
    for (quint32 strip = 0; strip < strips; ++strip) {
        // With a file of 50,000 bytes, a strip stated as 4,000,000,000 bytes is refused here, and
        // so is an empty one.
        const quint64 stated = TIFFGetStrileByteCount(in, strip);
        if (stated == 0 || stated > quint64(reader.m_fileSize))
            return Status::UnknownImageFormat;
        buffer.resize(qsizetype(stated));
        const tmsize_t read = TIFFReadRawStrip(in, strip, buffer.data(), tmsize_t(stated));
        if (read <= 0)
            return Status::UnknownImageFormat;
        // Writes the count actually read, which can be smaller than the stated size.
        if (TIFFWriteRawStrip(out, strip, buffer.data(), read) != read)
            return Status::CannotCreateFile;
    }
    if (!TIFFWriteDirectory(out))
        return Status::CannotCreateFile;
    // Counted only once the directory is written, so a page that failed halfway is not included.
    ++m_pages;
    return Status::Ok;
}

} // namespace zq::imagingkit
