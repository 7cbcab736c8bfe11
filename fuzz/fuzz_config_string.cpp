// Configuration strings from outside: the parser must read or refuse any bytes
// without crashing, and what it reads must survive being written and read again.
#include "platform/rtl/Exceptions.h"
#include "system/zqConfigTools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool protect : {false, true}) {
        TzqConfigTools cfg;
        cfg.ChangeProtection = protect;
        if (!cfg.ParseConfigString(input) || protect)
            continue;
        QByteArray again;
        try {
            again = cfg.BuiltConfigString(QStringLiteral("zqFuzz"), size % 2 == 1, size % 3 == 1, false);
        } catch (const Exception &) {
            continue; // names read from Name attributes may be no XML names
        }
        TzqConfigTools back;
        if (!back.ParseConfigString(again))
            std::abort();
    }
    return 0;
}
