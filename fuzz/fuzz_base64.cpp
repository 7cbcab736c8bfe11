// Base64 decoder on arbitrary bytes: never fails, and what it gives encodes
// and decodes back to itself in both line forms.
#include "system/zqBase64.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray decoded = TzqBase64::Base64ToStr(in);
    if (decoded.size() > in.size())
        std::abort();
    for (const bool format : {false, true}) {
        const QByteArray encoded = TzqBase64::StrToBase64(decoded, format);
        if (TzqBase64::Base64ToStr(encoded) != decoded)
            std::abort();
    }
    return 0;
}
