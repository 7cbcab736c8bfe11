// JSON text from outside, read in byte mode and in UTF-8 mode: the reader never crashes or
// recurses without bound, raises only its UTF-8 error, and what it reads writes as text that
// reads back to the same text.
#include "script/zqDBXJSONEx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace zq;

namespace {

void check(const QByteArray &input, bool utf8)
{
    std::unique_ptr<TJSONValue> value;
    try {
        value.reset(TJSONObject::ParseJSONValue(input, 0, utf8));
    } catch (const TJSONException &) {
        if (!utf8)
            std::abort(); // byte mode has no encoding to fail on
        return;
    }
    if (!value)
        return;
    const QString text = value->ToString();
    std::unique_ptr<TJSONValue> again(TJSONObject::ParseJSONValue(text.toLatin1(), 0, false));
    if (!again || again->ToString() != text)
        std::abort();
    QByteArray bytes;
    if (value->ToBytes(bytes, 0) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    check(input, false);
    check(input, true);
    return 0;
}
