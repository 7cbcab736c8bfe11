/*
 * Reads a compact date-time of fourteen digits by cutting it at fixed positions and encoding the
 * parts, with conversion errors passed on to the caller.
 */
#include "text/zqInternalDateTime.h"

#include "platform/rtl/StrUtils.h"

using namespace zq::rtl;

namespace zq {

// "20240315123045" is cut into 2024, 03, 15, 12, 30 and 45 and gives 15 March 2024, 12:30:45, with
// zero milliseconds. Characters after the fourteenth aren't looked at.
TDateTime TzqInternalDateTime::StrToDateTime_YYYYMMDDHHNNSS(const QString &Str)
{
    // For a text that is too short, mid returns a shorter or empty piece instead of failing. An
    // empty piece is no number, so StrToInt raises the error, and a missing time isn't taken for
    // midnight.
    auto part = [&Str](int pos, int len) { return rtl::StrToInt(Str.mid(pos, len)); };
    return EncodeDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2), 0);
}

} // namespace zq
