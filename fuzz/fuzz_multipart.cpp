// Multipart bodies as an upload service receives them: the parser must end on any input, and
// the parts it gives must lie inside the body.
//
// Input: one option byte (bit 0: lower-case content types), then the body.
#include "services/zqNet.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool lowerCase = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    TMultiParts parts;
    const bool ok = TzqNet::ParseMultiPartData(body, parts, lowerCase);
    if (!ok && !parts.isEmpty())
        std::abort();
    qsizetype total = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        total += parts[i].Data.size();
        // Look-ups are linear; a few of them keep the run linear in the body.
        if (i < 16 && TzqNet::GetMultiPartId(parts, parts[i].Name) < 0)
            std::abort();
        TzqNet::GetMultiPartHeaderValue(parts[i], QStringLiteral("Content-Type"), QString());
    }
    if (total > body.size())
        std::abort();
    TzqNet::GetMultiPartData(parts, "file", "none");
    return 0;
}
