#pragma once

// The date and time tools as the cipher tools use them (the time stamps of URL
// parameters): the same operations with the same behaviour, less the ISO 8601,
// week and Unix-time operations, and a stricter reading of compact date-times.

#include "text/zqDateTime.h"

namespace zq {

class TzqInternalDateTime : private TzqDateTime
{
public:
    TzqInternalDateTime() = delete;

    using TzqDateTime::StrToDate;
    using TzqDateTime::StrToDateExt;
    using TzqDateTime::StrToDateTimeExt;
    using TzqDateTime::StrToTimeExt;

    using TzqDateTime::CreateGMTTimeStampStr;
    using TzqDateTime::CreateTimeStampStr;
    using TzqDateTime::DateTimeToTimeStampStr;
    using TzqDateTime::StrToTimeStamp;
    using TzqDateTime::TimeStampStrToDateTime;
    using TzqDateTime::TimeStampToStr;

    using TzqDateTime::DateTimeToISOStr;
    using TzqDateTime::StrToDate_ISO;
    using TzqDateTime::StrToDateTime_YYYYMMDD;

    using TzqDateTime::GetDayNumberFromStr;
    using TzqDateTime::GetQuarter;
    using TzqDateTime::SecToLangTime;
    using TzqDateTime::SecToTimeExt;
    using TzqDateTime::ShortDateFormat;
    using TzqDateTime::StrIsToday;

    using TzqDateTime::GMTNow;
    using TzqDateTime::GMTToLocaleDateTime;
    using TzqDateTime::LocaleDateTimeToGMT;

    // Every part, hour, minute and second included, must be a number: raises
    // EConvertError for any part that is not, or for an impossible date or time.
    static rtl::TDateTime StrToDateTime_YYYYMMDDHHNNSS(const QString &Str);
};

} // namespace zq
