// Hive files on arbitrary bytes: parsing never crashes, and what is written
// back (with the lines the reader did not understand) parses to the same text again.
#include "platform/registry/RegistryStore_p.h"

#include <cstdint>
#include <cstdlib>

using namespace zq::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString root = QStringLiteral("HKEY_CURRENT_USER");
    zqreg::Tree first;
    zqreg::parseHive(in, root, first);
    // Each section repeats its whole path, so a deep tree's text grows with the square of its
    // depth: a few kilobytes of input can stand for a text of many megabytes, whose reading
    // back would take each run seconds. Those are left to the store's own tests.
    constexpr qint64 kRoundTripBytes = 1 << 20;
    QByteArray written;
    if (!zqreg::serializeHive(first, root, written, kRoundTripBytes))
        return 0; // a tree whose text would be too large is never written
    zqreg::Tree second;
    zqreg::parseHive(written, root, second);
    QByteArray again;
    if (!zqreg::serializeHive(second, root, again) || again != written)
        std::abort();
    return 0;
}
