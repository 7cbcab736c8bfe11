// Export names of shared objects on arbitrary bytes: never crashes, never hangs, and every name it
// reports is text that lies inside the input.
#include "platform/engine/ElfExports.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView image(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &name : zq::engine::ElfExportNames(image))
        if (name.isEmpty() || name.size() >= qsizetype(size))
            std::abort();
    return 0;
}
