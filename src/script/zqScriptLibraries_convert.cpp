// Conversions, variants, rounding, numbers and dates for scripts.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "script/Logging.h"
#include "script/zqScriptLibraries_p.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqMath.h"
#include "text/zqTypes.h"

#include <QtCore/QRandomGenerator>

using namespace zq::rtl;

namespace zq::zqscript_p {

using zq::scripter::Call;
using zq::scripter::ResultKind;

namespace {

// Maps the number a script passes to a rounding mode. Values outside 1 to 3, zero and negatives
// included, fall back to nearest and raise nothing. Down and truncate differ below zero: -2.5 goes
// to -3 with mode 1 and to -2 with mode 3.
TFPURoundingMode roundingMode(qint32 mode)
{
    switch (mode) {
    case 1:
        return rmDown;
    case 2:
        return rmUp;
    case 3:
        return rmTruncate;
    default:
        return rmNearest;
    }
}

// ISO 8601: 4 January lies in week 1, weeks begin on Monday.
TDateTime startOfAWeek(qint32 year, qint32 week, qint32 dayOfWeek)
{
    // Both checks below throw the same error, built from the arguments as given; week 53 of 2021
    // reads "(2021, 53, 1) is not a valid DateWeek triplet".
    const auto invalid = [&] {
        return EConvertError(QStringLiteral("(%1, %2, %3) is not a valid DateWeek triplet")
                                 .arg(year)
                                 .arg(week)
                                 .arg(dayOfWeek));
    };
    TDateTime jan4;
    // The plain range tests come first, so the date is encoded only for a year from 1 to 9999. The
    // upper limit of the week depends on the year and is tested further down.
    if (year < 1 || year > 9999 || dayOfWeek < 1 || dayOfWeek > 7 || week < 1 ||
        !TryEncodeDate(year, 1, 4, jan4))
        throw invalid();
    // DayOfWeek counts from 1 for Sunday. Sunday gives (1 + 5) % 7 + 1 = 7, Monday (2 + 5) % 7 + 1
    // = 1 and Saturday (7 + 5) % 7 + 1 = 6.
    const auto isoDay = [](TDateTime d) { return (DayOfWeek(d) + 5) % 7 + 1; }; // 1 Monday .. 7 Sunday
    const qint32 jan1 = isoDay(EncodeDate(year, 1, 1));
    // A year has 53 ISO weeks when 1 January is a Thursday, or a Wednesday in a leap year. 2020 is
    // a leap year that began on a Wednesday and has 53; 2021 began on a Friday and has 52.
    const qint32 weeks = (jan1 == 4 || (jan1 == 3 && IsLeapYear(year))) ? 53 : 52;
    if (week > weeks)
        throw invalid();
    // Steps back from 4 January to the Monday of week 1, which may lie in the year before. In 2020
    // that day is a Saturday, isoDay 6, so five days are taken off and week 1 begins on 30
    // December 2019.
    const double monday = std::floor(double(jan4)) - (isoDay(jan4) - 1);
    // Week and day count from 1, hence the two subtractions. For (2020, 53, 7) this adds 364 + 6
    // days to 30 December 2019 and gives Sunday, 3 January 2021.
    return TDateTime(monday + (week - 1) * 7.0 + (dayOfWeek - 1));
}

} // namespace

// Each entry gives the script name, the number of arguments, the handler and the kind of result.
// Errors thrown in a handler reach the script unless the handler catches them, as ReformatDateTime
// does.
void DefineConversionFunctions(CommonDefiner &d)
{
    using K = ResultKind;
    d.Fn(
        u"StrToBool", 1, [](Call &c) { c.SetResult(TzqConversion::StrToBool(Trim(c.ArgString(0)))); },
        K::Boolean);
    d.Fn(
        u"BoolToStr", 1, [](Call &c) { c.SetResult(TzqConversion::BoolToStr(c.ArgBool(0))); }, K::Text);
    d.Fn(
        u"StrToReal", 1, [](Call &c) { c.SetResult(TzqConversion::StrToReal(c.ArgString(0), true, 0)); },
        K::Float);
    d.Fn(
        u"RealToStr", 2,
        [](Call &c) {
            c.SetResult(Variant(TzqConversion::RealToStr(c.ArgFloat(0), TRoundToRange(qint8(c.ArgInt(1))))));
        },
        K::Bytes);
    // One handler serves both names, so VarToStr and VarToWideStr cannot drift apart.
    const auto varToStr = [](Call &c) { c.SetResult(TzqTypes::VarToStr(c.Arg(0).deref())); };
    d.Fn(u"VarToStr", 1, varToStr, K::Text);
    d.Fn(u"VarToWideStr", 1, varToStr, K::Text);
    d.Fn(
        u"VarToBoolean", 1, [](Call &c) { c.SetResult(TzqTypes::VarToBoolean(c.Arg(0).deref())); },
        K::Boolean);
    d.Fn(
        u"VarToFloat", 1, [](Call &c) { c.SetResult(TzqTypes::VarToFloat(c.Arg(0).deref())); }, K::Float);
    d.Fn(
        u"VarToInt64", 1, [](Call &c) { c.SetResult(Variant(TzqTypes::VarToInt64(c.Arg(0).deref()))); },
        K::Int64);
    d.Fn(
        u"VarToInteger", 1, [](Call &c) { c.SetResult(Variant(TzqTypes::VarToInteger(c.Arg(0).deref()))); },
        K::Integer);
    d.Fn(
        u"VarToDateTime", 1, [](Call &c) { c.SetResult(Variant(c.Arg(0).deref().toDateTime())); },
        K::Variant);
    d.Fn(
        u"VarIsNull", 1, [](Call &c) { c.SetResult(VarIsNull(c.Arg(0).deref())); }, K::Boolean);
    d.Fn(
        u"VarIsEmpty", 1, [](Call &c) { c.SetResult(VarIsEmpty(c.Arg(0).deref())); }, K::Boolean);
    d.Fn(
        u"VarIsArray", 1, [](Call &c) { c.SetResult(VarIsArray(c.Arg(0).deref())); }, K::Boolean);
    d.Fn(
        u"VarIsInitial", 1, [](Call &c) { c.SetResult(TzqTypes::VarIsInitial(c.Arg(0).deref())); },
        K::Boolean);
    d.Fn(
        u"VarToStrExt", 1, [](Call &c) { c.SetResult(TzqTypes::VarToStrExt(c.Arg(0).deref())); }, K::Text);
    d.Fn(
        u"StrToVarExt", 2,
        [](Call &c) { c.SetResult(TzqTypes::StrToVarExt(c.ArgString(0), quint16(c.ArgInt(1)))); },
        K::Variant);
    d.Fn(
        u"VarType", 1, [](Call &c) { c.SetResult(Variant(qint32(VarType(c.Arg(0).deref())))); }, K::Integer);
    // The array is resized in a local copy and then written back with SetArg. That needs argument
    // 0 marked by reference; without either step the script would keep its old array. The second
    // argument is the new upper bound, not a count: 4 on an array from 0 leaves five elements.
    d.Fn(
         u"VarArrayReDim", 2,
         [](Call &c) {
             Variant a = c.Arg(0).deref();
             VarArrayRedim(a, c.ArgInt(1));
             c.SetArg(0, a);
         },
         K::None)
        .ByRef({0});
    d.Fn(
        u"RoundExt", 2,
        [](Call &c) { c.SetResult(Variant(TzqMath::RoundExt(c.ArgFloat(0), roundingMode(c.ArgInt(1))))); },
        K::Int64);
    d.Fn(
        u"RoundToExt", 3,
        [](Call &c) {
            c.SetResult(TzqMath::RoundToExt(c.ArgFloat(0), roundingMode(c.ArgInt(1)), c.ArgInt(2)));
        },
        K::Float);
    // B when it is not beyond A, else A: comparisons with a NaN are false, so A comes back then.
    d.Fn(
        u"Min", 2,
        [](Call &c) { c.SetResult(c.ArgFloat(1) <= c.ArgFloat(0) ? c.ArgFloat(1) : c.ArgFloat(0)); },
        K::Float);
    // Mirrors Min, with the same answer for a NaN: the comparison is false and the first argument
    // comes back. Max(1, NaN) is 1, while Max(NaN, 1) is NaN.
    d.Fn(
        u"Max", 2,
        [](Call &c) { c.SetResult(c.ArgFloat(1) >= c.ArgFloat(0) ? c.ArgFloat(1) : c.ArgFloat(0)); },
        K::Float);
    d.Fn(
        u"RandomEx", 1,
        [](Call &c) {
            // The upper end is excluded: 6 gives 0 to 5. The generator needs a positive bound, so
            // zero and negative ranges give 0 without asking it.
            const qint32 range = c.ArgInt(0);
            c.SetResult(Variant(range > 0 ? qint32(QRandomGenerator::global()->bounded(range)) : 0));
        },
        K::Integer);
    d.Fn(
        u"StartOfAWeek", 3,
        [](Call &c) { c.SetResult(Variant(startOfAWeek(c.ArgInt(0), c.ArgInt(1), c.ArgInt(2)))); },
        K::Variant);
    d.Fn(
        u"StrToDateExt", 2,
        [](Call &c) {
            const QByteArray format = c.ArgBytes(1);
            // Zero is passed as the default and so marks a text that did not parse. The check
            // below turns it into an error, which means day zero itself counts as no date.
            const TDateTime date =
                TzqDateTime::StrToDateExt(c.ArgString(0), QList<QByteArray>{format}, TDateTime(0));
            if (double(date) == 0)
                throw Exception(QStringLiteral("invalid date AnsiString (") + AnsiToUnicode(format) + u')');
            c.SetResult(Variant(date));
        },
        K::Variant);
    d.Fn(
        u"TimeStampStrToDateTime", 1,
        [](Call &c) {
            c.SetResult(Variant(TzqDateTime::TimeStampStrToDateTime(Trim(AnsiToUnicode(c.ArgBytes(0))))));
        },
        K::Variant);
    d.Fn(
        u"DateTimeToTimeStampStr", 1,
        [](Call &c) {
            c.SetResult(Variant(TzqDateTime::DateTimeToTimeStampStr(c.Arg(0).deref().toDateTime(), false)));
        },
        K::Bytes);
    d.Fn(
        u"ReformatDateTime", 2,
        [](Call &c) {
            // The text is read outside the try, so a failure to read this argument still reaches
            // the script. Inside it, a failed parse falls through and an exception from parsing or
            // formatting is logged; in both cases the script gets its own text back.
            const QString text = c.ArgString(1);
            TDateTime value;
            try {
                if (TryStrToDateTime(text, value)) {
                    c.SetResult(FormatDateTime(c.ArgString(0), value));
                    return;
                }
            } catch (...) {
                ZQ_LOG_CAUGHT(lcScript); // the text comes back as it was
            }
            c.SetResult(text);
        },
        K::Text);
}

} // namespace zq::zqscript_p
