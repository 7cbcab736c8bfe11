// Format texts as translation stores hold them, over a fixed set of typed arguments: each either
// formats or raises EConvertError, and the result stays within the cap on widths.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"

#include <cstdint>
#include <cstdlib>

using namespace zq::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString format = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static const TVarRecs args{3,
                               qint64(1) << 40,
                               2.5,
                               Currency(12.5),
                               QStringLiteral("text"),
                               QChar(u'x'),
                               true,
                               static_cast<const void *>(nullptr),
                               Variant(7)};
    try {
        const QString out = Format(format, args, TFormatSettings::Invariant());
        // Every specifier gives at most the cap plus the longest conversion; literals come through once.
        if (out.size() > format.size() * (MaxFormatWidth + 64))
            std::abort();
    } catch (const EConvertError &) {
    }
    return 0;
}
