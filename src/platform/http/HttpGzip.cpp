/*
 * Packs and unpacks HTTP bodies held whole in memory, running zlib's streaming calls in a loop
 * over a fixed piece of output. Both directions feed input in slices that fit zlib's 32-bit
 * counters and report failure by raising EHttpError. Inflating accepts exactly one complete stream
 * and checks its size as it grows, so an oversized body is dropped early.
 */
#include "platform/http/HttpGzip.h"

#include "platform/http/HttpClient.h"

#include <zlib.h>

#include <limits>

namespace zq::http {

namespace {

// 15 is zlib's largest window (32 KiB), so inflating accepts streams made with any smaller one.
constexpr int kGzipWindowBits = 15 + 16; // the gzip wrapper instead of the zlib one
constexpr qsizetype kInflateChunk = 64 * 1024;

[[noreturn]] void gzipFailure(const char *what, int rc)
{
    throw EHttpError(QStringLiteral("gzip: %1 (%2)").arg(QLatin1String(what), QLatin1String(zError(rc))));
}

} // namespace

QByteArray gzipCompress(const QByteArray &data, int level)
{
    z_stream zs{};
    // A level of -1, which zlib would read as its own default, becomes 9 here.
    if (deflateInit2(&zs, level < 0 || level > 9 ? 9 : level, Z_DEFLATED, kGzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        gzipFailure("cannot start compressing", Z_MEM_ERROR);
    QByteArray out;
    const auto *in = reinterpret_cast<const Bytef *>(data.constData());
    qsizetype left = data.size();
    int rc = Z_OK;
    char buffer[16384];
    do {
        // zlib counts in 32-bit units: feed large bodies in slices.
        if (zs.avail_in == 0 && left > 0) {
            const uInt slice = uInt(qMin<qsizetype>(left, std::numeric_limits<uInt>::max() / 2));
            zs.next_in = const_cast<Bytef *>(in);
            zs.avail_in = slice;
            in += slice;
            left -= slice;
        }
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        // Z_FINISH may be given only once the last slice is handed over, and then on every call
        // until Z_STREAM_END. Empty data finishes at once and still gives a valid gzip stream.
        rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        gzipFailure("compression failed", rc);
    return out;
}

QByteArray gzipInflate(const QByteArray &data, qint64 maxSize)
{
    z_stream zs{};
    if (inflateInit2(&zs, kGzipWindowBits) != Z_OK)
        gzipFailure("cannot start inflating", Z_MEM_ERROR);
    // Frees zlib's state on every way out, the throws in the loop included.
    struct Guard
    {
        z_stream *zs;
        ~Guard() { inflateEnd(zs); }
    } guard{&zs};

    QByteArray out;
    const auto *in = reinterpret_cast<const Bytef *>(data.constData());
    qsizetype left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            if (left == 0)
                throw EHttpError(QStringLiteral("gzip: the stream is cut off"));
            const uInt slice = uInt(qMin<qsizetype>(left, std::numeric_limits<uInt>::max() / 2));
            zs.next_in = const_cast<Bytef *>(in);
            zs.avail_in = slice;
            in += slice;
            left -= slice;
        }
        const qsizetype filled = out.size();
        // Grow with what actually comes out, never beyond the cap plus one byte to notice it.
        const qsizetype room = qsizetype(qMin<qint64>(kInflateChunk, maxSize + 1 - filled));
        out.resize(filled + room);
        // Taken anew each round, because resize may have moved the bytes.
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + filled);
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(filled + room - qsizetype(zs.avail_out));
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
            gzipFailure("damaged stream", rc);
        if (qint64(out.size()) > maxSize)
            throw EHttpError(QStringLiteral("gzip: the body inflates to more than %1 bytes").arg(maxSize));
    }
    // A second gzip member appended to the first is refused here too.
    if (zs.avail_in > 0 || left > 0)
        throw EHttpError(QStringLiteral("gzip: bytes after the end of the stream"));
    return out;
}

} // namespace zq::http
