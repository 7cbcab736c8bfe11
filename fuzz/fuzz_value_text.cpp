// Date, time, number and currency texts from outside: the readers never crash,
// whatever they accept writes back and reads again to the same value, and the
// Variant conversions fail only with the run-time layer's own exceptions.
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;

namespace {

// Reads one text as a date under two settings, as a number with two decimal separators and as a
// Variant. A refused text ends its check quietly, while an accepted one must survive being written
// and read again, or the run aborts.
TFormatSettings isoSettings()
{
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    fs.DateSeparator = QLatin1Char('-');
    return fs;
}

TFormatSettings germanSettings()
{
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    fs.DateSeparator = QLatin1Char('.');
    fs.DecimalSeparator = QLatin1Char(',');
    return fs;
}

void checkDate(const QString &text, const TFormatSettings &fs, const TFormatSettings &iso)
{
    TDateTime d;
    if (!TryStrToDateTime(text, d, fs))
        return;
    // Compared as time stamps because the written text holds whole milliseconds, while the
    // floating-point d could differ in its last bits.
    const TTimeStamp ts = DateTimeToTimeStamp(d);
    if (!IsValidTimeStamp(ts))
        std::abort();
    // The full written form reads back to the same millisecond.
    const QString written = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), d, iso);
    TDateTime back;
    if (!TryStrToDateTime(written, back, iso) || !(DateTimeToTimeStamp(back) == ts))
        std::abort();
}

void checkNumbers(const QString &text, QChar sep)
{
    Currency c;
    if (TryStrToCurr(text, c, sep)) {
        Currency back;
        if (!TryStrToCurr(CurrToStr(c, sep), back, sep) || back != c)
            std::abort();
    }
    double d = 0;
    TFormatSettings fs = TFormatSettings::Invariant();
    // Must match the separator given to TryStrToFloat: with a comma, 1,5 would otherwise be
    // written as 1.5 and might not read back.
    fs.DecimalSeparator = sep;
    // Unlike the currency above, the double only has to be readable again; its value is not
    // compared.
    if (TryStrToFloat(text, d, sep)) {
        double back = 0;
        if (!TryStrToFloat(FloatToStr(d, fs), back, sep))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Counts bytes before decoding; exactly 256 still run.
    if (size > 256)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static const TFormatSettings iso = isoSettings();
    static const TFormatSettings german = germanSettings();
    checkDate(text, iso, iso);
    checkDate(text, german, iso);
    checkNumbers(text, QLatin1Char('.'));
    checkNumbers(text, QLatin1Char(','));
    // One try block per conversion, so a text refused as an integer still reaches the date
    // conversion and the comparison.
    try {
        const Variant v(text);
        (void)v.toInteger();
    } catch (const Exception &) {
    }
    try {
        (void)Variant(text).toDateTime();
    } catch (const Exception &) {
    }
    try {
        (void)(Variant(text) < Variant(1));
    } catch (const Exception &) {
    }
    return 0;
}
