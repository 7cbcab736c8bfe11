// Blob lists and document contents as a queue server answers them: the readers must take or
// refuse any bytes without crashing; a listed blob's server id lands in its reference id only.
#include "platform/rtl/Exceptions.h"
#include "yonx/zqYonxClientTools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const TzqBlobs blobs = TzqYonxClientTools::GetBlobsFromBlobListXML(input);
        for (const TzqBlob &b : blobs)
            if (!b.Id.isEmpty())
                std::abort();
    } catch (const rtl::Exception &) {
        // Refused: unreadable XML is a failure of the request, not a crash.
    }
    try {
        (void)(TzqYonxClientTools::GetSCOZonesFromXML(input).size());
    } catch (const rtl::Exception &) {
        // Refused as above.
    }
    return 0;
}
