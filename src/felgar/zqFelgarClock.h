#pragma once

#include "platform/rtl/DateTime.h"

#include <functional>

namespace zq {

// "Now" for the extraction tools' date readers: the current year of the date patterns, the
// nearness of a date to today and the default document date. Tests set a source; safe on
// any thread.
class TzqFelgarClock
{
public:
    using Source = std::function<rtl::TDateTime()>;

    TzqFelgarClock() = delete;

    static rtl::TDateTime Now();
    // Replaces the real clock for the whole process; an empty source restores it.
    static void SetSource(Source source);
};

} // namespace zq
