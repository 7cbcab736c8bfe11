#pragma once

#include "text/zqStrToFloatConverter.h"

#include <QtCore/QChar>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

// Whole numbers read from a page, with a sign before or after the digits and one kind
// of thousand separator ("," "." blank "'" or U+2019) in regular groups of three digits.
// On request the letters recognition reads in place of digits are repaired first
// ("|" "!" "i" "I" -> 1, "O" "o" -> 0, "s" "S" -> 5). No state; safe on any thread.
class TzqStrToIntegerConverter
{
public:
    TzqStrToIntegerConverter() = delete;

    // One non-digit character and the count of characters after it, as the amount reader has it.
    using TzqSeparation = TzqStrToFloatConverter::TzqSeparation;
    using TzqSeparationArray = QList<TzqSeparation>;

    // True when the grouping is accepted; the value is not converted, so a number too
    // large for 64 bits passes.
    static bool CheckIntegerString(const QString &IntStr, bool ReplaceImprecisions);
    // A refused text raises EConvertError with the reason when RaiseException, else gives
    // Default; an accepted text that does not convert (overflow, a sign alone) gives Default.
    static qint64 StrToInteger(const QString &IntStr, qint64 Default, bool RaiseException,
                               bool ReplaceImprecisions);
};

} // namespace zq
