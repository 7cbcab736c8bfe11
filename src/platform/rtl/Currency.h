#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <compare>

namespace zq::rtl {

struct TFormatSettings;

// Money in its stored form: a 64-bit count of ten-thousandths, exact in
// sums and differences. Products and quotients round halves to even at the
// fourth decimal, as does the conversion from double. Leaving the range raises
// EOverflow.
class Currency
{
public:
    static constexpr qint64 Scale = 10000;

    constexpr Currency() noexcept = default;
    Currency(int value);
    Currency(qint64 value);
    Currency(double value);

    static constexpr Currency FromRaw(qint64 tenThousandths) noexcept
    {
        Currency c;
        c.m_raw = tenThousandths;
        return c;
    }
    constexpr qint64 raw() const noexcept { return m_raw; }

    double toDouble() const noexcept;
    long double toLongDouble() const noexcept;
    qint64 truncated() const noexcept; // whole units towards zero
    qint64 rounded() const noexcept;   // whole units, halves to even

    static const Currency MaxValue;
    static const Currency MinValue;

    Currency operator-() const;
    Currency &operator+=(Currency other);
    Currency &operator-=(Currency other);
    Currency &operator*=(Currency other);
    Currency &operator/=(Currency other);

    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    friend Currency operator*(Currency a, Currency b) { return a *= b; }
    friend Currency operator/(Currency a, Currency b) { return a /= b; }
    friend constexpr bool operator==(Currency a, Currency b) noexcept { return a.m_raw == b.m_raw; }
    friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) noexcept
    {
        return a.m_raw <=> b.m_raw;
    }

private:
    qint64 m_raw = 0;
};

// Conversions under the names that callers and scripts use. Text uses the decimal separator of the
// process-wide or given settings; no thousands separators, no currency symbol.
bool TryFloatToCurr(double value, Currency &result);
Currency FloatToCurr(double value); // raises EConvertError out of range
QString CurrToStr(Currency value);
QString CurrToStr(Currency value, const TFormatSettings &settings);
QString CurrToStr(Currency value, QChar decimalSeparator);
bool TryStrToCurr(const QString &text, Currency &result);
bool TryStrToCurr(const QString &text, Currency &result, const TFormatSettings &settings);
bool TryStrToCurr(const QString &text, Currency &result, QChar decimalSeparator);
Currency StrToCurr(const QString &text); // raises EConvertError
Currency StrToCurr(const QString &text, const TFormatSettings &settings);

} // namespace zq::rtl
