// Hive files on arbitrary bytes: parsing never crashes, and what is written
// back parses to the same text again.
#include "platform/registry/RegistryStore_p.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString root = QStringLiteral("HKEY_CURRENT_USER");
    zqreg::Key first;
    zqreg::parseHive(in, root, first);
    const QByteArray written = zqreg::serializeHive(first, root);
    zqreg::Key second;
    zqreg::parseHive(written, root, second);
    if (zqreg::serializeHive(second, root) != written)
        std::abort();
    return 0;
}
