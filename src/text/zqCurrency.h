#pragma once

#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

// Currency amounts as users and stored documents write them: German reading,
// two-decimal output, and display patterns for numeric index fields. No state;
// safe on any thread.
class TzqCurrency
{
public:
    TzqCurrency() = delete;

    // Amount read the German way ("." and "," both taken as the decimal comma),
    // written with two decimals and ","; "" gives "0,00". Raises EConvertError
    // for an unreadable amount.
    static QString FormatCurrencyDE(const QString &Amount);
    // The same, written with TargetFormat's decimal separator.
    static QString FormatCurrency(const QString &Amount, const rtl::TFormatSettings &TargetFormat);
    // Read with the process-wide separators; thousands separators are dropped.
    // Raises for unreadable text and for a decimal separator before a thousands one.
    static rtl::Currency StrToCurrency(const QString &Amount);
    // The same; "" and every failure give Default.
    static rtl::Currency StrToCurrency(const QString &Amount, rtl::Currency Default);
    // Number pattern with Decimals places and grouping: 2 -> "#,##0.00"; 0 or less -> "#0".
    static QString GetFloatFormatStr(qint32 Decimals);
};

} // namespace zq
