#include "text/zqCurrency.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqTypes.h"

#include <algorithm>

using namespace zq::rtl;

namespace zq {

namespace {

// Rounds half away from zero to whole cents and writes "0.00" with the given separator.
QString formatTwoDecimals(Currency amount, QChar decimalSeparator)
{
    const qint64 raw = amount.raw();
    // |raw| without overflow at the lower end of the range.
    const quint64 magnitude = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    const quint64 cents = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    QString out;
    if (raw < 0 && cents != 0)
        out += u'-';
    out += QString::number(cents / 100);
    out += decimalSeparator;
    const quint64 fraction = cents % 100;
    out += QChar(u'0' + char16_t(fraction / 10));
    out += QChar(u'0' + char16_t(fraction % 10));
    return out;
}

// German reading: every "." counts as the decimal comma; more than one comma raises.
Currency readGerman(const QString &amount)
{
    QString text = Trim(amount);
    if (text.isEmpty())
        text = QStringLiteral("0");
    text.replace(u'.', u',');
    TFormatSettings settings = TFormatSettings::Create();
    settings.DecimalSeparator = u',';
    settings.ThousandSeparator = u'.';
    return StrToCurr(text, settings);
}

} // namespace

QString TzqCurrency::FormatCurrencyDE(const QString &Amount)
{
    return formatTwoDecimals(readGerman(Amount), u',');
}

QString TzqCurrency::FormatCurrency(const QString &Amount, const TFormatSettings &TargetFormat)
{
    return formatTwoDecimals(readGerman(Amount), TargetFormat.DecimalSeparator);
}

Currency TzqCurrency::StrToCurrency(const QString &Amount)
{
    const QChar thousands = QLatin1Char(GetThousandSeparator());
    const QChar decimal = QLatin1Char(GetDecimalSeparator());
    const qsizetype firstDecimal = Amount.indexOf(decimal);
    const qsizetype firstThousands = Amount.indexOf(thousands);
    if (firstDecimal >= 0 && firstThousands >= 0 && firstDecimal < firstThousands)
        throw Exception(QStringLiteral("invalid currency string"));
    QString text = Amount;
    text.remove(thousands);
    return StrToCurr(Trim(text), FormatSettings());
}

Currency TzqCurrency::StrToCurrency(const QString &Amount, Currency Default)
{
    if (Amount.isEmpty())
        return Default;
    try {
        return StrToCurrency(Amount);
    } catch (const Exception &) {
        // not logged: a text that is no amount gives the default, as the caller asked
        return Default;
    }
}

QString TzqCurrency::GetFloatFormatStr(qint32 Decimals)
{
    if (Decimals <= 0)
        return QStringLiteral("#0");
    const qsizetype run = std::min(Decimals, 73);
    return QStringLiteral("#,") + QString(run, u'#') + QStringLiteral("0.") + QString(run, u'0');
}

} // namespace zq
