// Variant streams from outside (a script hands back a byte string): reading never crashes or
// reserves memory the bytes do not hold, fails only with the run-time layer's exceptions, and
// every item read writes back to bytes that read and write again unchanged.
#include "platform/rtl/Exceptions.h"
#include "script/zqVariantStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TzqVariantStream in;
    in.SetAsRawByteString(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TzqVariantStream once;
    try {
        while (in.pos() < in.size())
            once.Add(in.Get());
    } catch (const rtl::Exception &) {
        // refused: an unknown tag or an item cut short
    }
    const QByteArray first = once.AsRawByteString();
    TzqVariantStream again;
    again.SetAsRawByteString(first);
    TzqVariantStream twice;
    try {
        while (again.pos() < again.size())
            twice.Add(again.Get());
    } catch (const rtl::Exception &) {
        std::abort(); // what was written must read
    }
    if (twice.AsRawByteString() != first)
        std::abort();
    return 0;
}
