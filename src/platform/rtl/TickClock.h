#pragma once

#include <QtCore/QtGlobal>

#include <functional>

namespace zq::rtl {

// GetTickCount: milliseconds since an arbitrary start, in 32 bits, wrapping
// after about 49.7 days. Tests replace the source or shift it to reach the wrap.
class TickClock
{
public:
    using Source = std::function<quint32()>;

    static quint32 GetTickCount();
    // Replaces the real clock (nullptr restores it).
    static void SetSource(Source source);
    // Added to every reading (of the real clock or the replacement); 0 by default.
    static void SetOffset(quint32 offset);
};

inline quint32 GetTickCount()
{
    return TickClock::GetTickCount();
}

// Milliseconds from `from` to `to`, correct across one wrap of the counter.
constexpr quint32 TickDiff(quint32 from, quint32 to)
{
    return quint32(to - from);
}

} // namespace zq::rtl
