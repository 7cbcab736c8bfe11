#pragma once

#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QtGlobal>

namespace zq {

// Reads amounts whose decimal and thousands separators are not known beforehand
// (recognised documents, user input): the separators are worked out from the
// text itself, so "1.234,56", "1,234.56", "1 234,56" and "1234.56" are the same
// number. No state; safe on any thread.
class TzqStrToFloatConverter
{
public:
    TzqStrToFloatConverter() = delete;

    // One non-digit character of the text and the count of characters to its right.
    struct TzqSeparation
    {
        QChar Char;
        qint32 Distance = 0;
    };
    // Ordered from the rightmost separator to the leftmost.
    using TzqSeparationArray = QList<TzqSeparation>;

    // ReplaceImprecisions first maps the letters that recognition confuses with
    // digits ("|", "!", "i", "I" -> 1; "O", "o" -> 0; "s", "S" -> 5).
    // Refused text gives Default, or raises EConvertError with RaiseException.
    static long double StrToFloat(const QString &FloatStr, long double Default, bool RaiseException,
                                  bool ReplaceImprecisions);
    static rtl::Currency StrToCurrency(const QString &CurrencyStr, rtl::Currency Default, bool RaiseException,
                                       bool ReplaceImprecisions);
    // True when the separator analysis accepts the text.
    static bool CheckFloatString(const QString &FloatStr, bool ReplaceImprecisions);

private:
    // Prepares FloatStr for a strict reading (thousands separators removed, sign in
    // front) and sets the two separators of Settings; False with Msg on refusal.
    static bool AnalyseFloatString(QString &FloatStr, rtl::TFormatSettings &Settings,
                                   bool ReplaceImprecisions, QString &Msg);
    // The analysis, then Read on the prepared text; refusals as the public readers describe.
    template <typename T, typename Reader>
    static T ReadAnalysed(const QString &Str, T Default, bool RaiseException, bool ReplaceImprecisions,
                          Reader Read, const char *ReadFailure);
};

// Strict, locale-free reading of a plain decimal number shared by the tolerant
// conversions: optional leading blanks, an optional sign, digits with at most one
// DecimalSeparator (at least one digit in all), an optional exponent ("E" or "e",
// optional sign, digits), then optional trailing blanks when AllowTrailingBlanks.
// Overflow fails; a value too small to hold reads as zero.
namespace zqnumber {
bool ReadDecimal(QStringView Text, QChar DecimalSeparator, bool AllowTrailingBlanks, long double &Value);
bool ReadDecimal(QStringView Text, QChar DecimalSeparator, bool AllowTrailingBlanks, double &Value);
} // namespace zqnumber

} // namespace zq
