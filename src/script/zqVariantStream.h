#pragma once

// The variant-stream form: single values as items of a 16-bit type tag (the OLE type code, 256
// for 8-bit and 258 for UTF-16 text) and their little-endian bytes, with no header, count or
// terminator. The fast array keeps its raw byte-string form in it.
//
// Failures: a value or tag of an unsupported kind raises "unsupported variant type" (the tag has
// been written or consumed by then); a stream that ends inside an item raises EReadError
// "Stream read error". A length read from the stream is checked against the bytes present
// before anything is reserved for it.

#include "platform/rtl/Variant.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>

namespace zq {

class TzqVariantStreamTools
{
public:
    // Writes the item of AVariant at the stream's position; the position ends behind it.
    static void Add(QIODevice &Stream, const rtl::Variant &AVariant);
    // Reads one item at the stream's position; the position ends behind it.
    static rtl::Variant Get(QIODevice &Stream);
};

// A growable in-memory stream of items, open for reading and writing from its creation.
class TzqVariantStream : public QBuffer
{
public:
    TzqVariantStream();

    // Both write at the current position, not at the end.
    void Add(rtl::Variant AVariant);
    void AddByRef(rtl::Variant &AVariant);
    rtl::Variant Get();

    // The whole content; the position ends at the end.
    QByteArray AsRawByteString();
    // Replaces the content; the next Get reads the first item.
    void SetAsRawByteString(const QByteArray &Value);
};

} // namespace zq
