// Connection strings and statement texts on arbitrary input: parsing never crashes, what the
// string writer gives parses back to the same pairs, and every parameter reference of a split
// statement points into the parameter list.
#include "platform/db/SqlText_p.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;
using namespace zq::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const db::ConnectionString cs = db::ConnectionString::Parse(text);
        const db::ConnectionString again = db::ConnectionString::Parse(cs.ToString());
        if (again.Keys() != cs.Keys())
            std::abort();
        for (const QString &key : cs.Keys())
            if (again.Value(key) != cs.Value(key))
                std::abort();
    } catch (const EDatabaseError &) {
        // Malformed input is refused, not crashed on.
    }

    db::Parameters params;
    const QList<db::Statement> statements = db::SqlText::Parse(text, params);
    for (const db::Statement &s : statements)
        for (qsizetype ref : s.refs)
            if (ref < 0 || ref >= params.Count())
                std::abort();
    return 0;
}
