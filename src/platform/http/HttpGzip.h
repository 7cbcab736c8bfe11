#pragma once

// Bodies in the gzip wrapper (RFC 1952) through zlib, as the servers send and the clients
// unpack them.

#include <QtCore/QByteArray>

namespace zq::http {

// The most a gzip body may inflate to: a small hostile body cannot make the receiver fill its
// memory.
constexpr qint64 kMaxInflatedBody = qint64(256) * 1024 * 1024;

// Deflates data in the gzip wrapper at zlib level 0 (stored) to 9 (best); other levels count as
// 9. Raises EHttpError when zlib fails.
QByteArray gzipCompress(const QByteArray &data, int level);

// Inflates one gzip stream. Raises EHttpError for a damaged or cut-off stream, bytes after it,
// or more than maxSize bytes of output.
QByteArray gzipInflate(const QByteArray &data, qint64 maxSize = kMaxInflatedBody);

} // namespace zq::http
