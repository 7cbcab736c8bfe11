// Version resources of PE files on arbitrary bytes: never crashes, and every
// string it reports lies inside the resource data that was read.
#include "system/zqVersionTools.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char *>(data), qsizetype(size));
    TzqVersionResource res;
    if (!TzqVersionTools::ReadVersionResource(image, res))
        return 0;
    for (const auto &table : res.StringTables)
        for (const auto &e : table.Strings)
            if (e.ValueOffset < 0 || e.ValueOffset + 2 * qint64(e.Capacity) > image.size())
                std::abort();
    if (res.HasFixedInfo && res.FixedInfoOffset + 52 > image.size())
        std::abort();
    res.TranslationKeys();
    return 0;
}
