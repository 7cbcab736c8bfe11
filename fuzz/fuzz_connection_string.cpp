// Connection strings and statement texts on arbitrary input: parsing never crashes, what the
// string writer gives parses back to the same pairs, and every parameter reference of a split
// statement points into the parameter list.
#include "platform/db/SqlText_p.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const zqdb::ConnectionString cs = zqdb::ConnectionString::Parse(text);
        const zqdb::ConnectionString again = zqdb::ConnectionString::Parse(cs.ToString());
        if (again.Keys() != cs.Keys())
            std::abort();
        for (const QString &key : cs.Keys())
            if (again.Value(key) != cs.Value(key))
                std::abort();
    } catch (const EDatabaseError &) {
        // Malformed input is refused, not crashed on.
    }

    zqdb::Parameters params;
    const QList<zqdb::Statement> statements = zqdb::SqlText::Parse(text, params);
    for (const zqdb::Statement &s : statements)
        for (qsizetype ref : s.refs)
            if (ref < 0 || ref >= params.Count())
                std::abort();
    return 0;
}
