#pragma once

// The date and time tools as the cipher tools use them (the time stamps of URL
// parameters): the same operations with the same behaviour, less the ISO 8601,
// week and Unix-time operations, and a stricter reading of compact date-times.

#include "text/zqDateTime.h"

class TzqInternalDateTime : private TzqDateTime
{
public:
    TzqInternalDateTime() = delete;

    using TzqDateTime::StrToDate;
    using TzqDateTime::StrToDateExt;
    using TzqDateTime::StrToTimeExt;
    using TzqDateTime::StrToDateTimeExt;

    using TzqDateTime::TimeStampToStr;
    using TzqDateTime::StrToTimeStamp;
    using TzqDateTime::TimeStampStrToDateTime;
    using TzqDateTime::DateTimeToTimeStampStr;
    using TzqDateTime::CreateTimeStampStr;
    using TzqDateTime::CreateGMTTimeStampStr;

    using TzqDateTime::DateTimeToISOStr;
    using TzqDateTime::StrToDateTime_YYYYMMDD;
    using TzqDateTime::StrToDate_ISO;

    using TzqDateTime::GetQuarter;
    using TzqDateTime::SecToTimeExt;
    using TzqDateTime::SecToLangTime;
    using TzqDateTime::GetDayNumberFromStr;
    using TzqDateTime::StrIsToday;
    using TzqDateTime::ShortDateFormat;

    using TzqDateTime::LocaleDateTimeToGMT;
    using TzqDateTime::GMTToLocaleDateTime;
    using TzqDateTime::GMTNow;

    // Every part, hour, minute and second included, must be a number: raises
    // EConvertError for any part that is not, or for an impossible date or time.
    static TDateTime StrToDateTime_YYYYMMDDHHNNSS(const QString &Str);
};
