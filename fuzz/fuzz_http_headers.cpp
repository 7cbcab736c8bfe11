// Header blocks as servers send them: the field splitter and the lookup by name must agree on
// every block, and a value found is the value of a field the splitter saw.
#include "platform/http/HttpHeaders.h"
#include "platform/rtl/StrUtils.h"
#include "services/zqNet.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<http::HeaderField> fields = http::parseHeaderLines(block);
    for (const http::HeaderField &f : fields) {
        if (f.Name.isEmpty())
            abort();
        // The first field of that name (case ignored) is the one found.
        for (const http::HeaderField &g : fields) {
            if (rtl::SameText(g.Name, f.Name)) {
                if (http::headerValue(block, f.Name) != g.Value)
                    abort();
                break;
            }
        }
    }
    TzqNet::GetHttpRawHeaderValue("Error-Message", block);
    http::isMethodToken(block);
    return 0;
}
