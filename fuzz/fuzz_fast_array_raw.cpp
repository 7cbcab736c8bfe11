// The fast array's raw byte-string form from outside: loading never crashes or shapes the table
// beyond what the bytes can hold, fails only with the run-time layer's exceptions, and a table it
// loaded writes a form that loads to the same form again.
#include "platform/rtl/Exceptions.h"
#include "script/zqFastArray.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TzqFastArray table;
    try {
        table.SetAsRawByteString(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const rtl::Exception &) {
        return 0; // refused; the cells read so far stay
    }
    // Every item takes two bytes at least.
    if (quint64(table.Columns()) * table.Rows() > size)
        std::abort();
    QByteArray first;
    try {
        first = table.AsRawByteString();
        TzqFastArray back;
        back.SetAsRawByteString(first);
        if (back.AsRawByteString() != first)
            std::abort();
    } catch (const rtl::Exception &) {
        std::abort(); // a loaded table writes and reads back
    }
    return 0;
}
