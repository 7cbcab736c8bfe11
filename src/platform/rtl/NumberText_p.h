#pragma once

// Shared reading of decimal number texts for the float and currency readers.

#include <QtCore/QString>

#include <string>

namespace zq::rtl {

// Blanks around, an optional sign, digits with at most one decimal separator
// (only the given one), an optional exponent; nothing else.
struct DecimalText
{
    bool negative = false;
    std::string digits; // all mantissa digits, without the separator
    int pointPos = 0;   // digits before the separator
    long exp10 = 0;     // the exponent as written (capped far beyond any range)
};

bool splitDecimalText(const QString &text, QChar decimalSeparator, DecimalText &out);

} // namespace zq::rtl
