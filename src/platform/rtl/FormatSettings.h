#pragma once

#include <QtCore/QChar>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <array>

namespace zq::rtl {

// The locale record that date, time, number and currency texts follow.
// Date and time formats use the letters of stored formats and scripts ("dd.mm.yyyy", "hh:nn:ss",
// "AM/PM"); day names start with Sunday at index 0, month names with January.
struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    QString CurrencyString;
    quint8 CurrencyFormat = 0;
    quint8 NegCurrFormat = 0;
    quint8 CurrencyDecimals = 2;
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    quint16 TwoDigitYearCenturyWindow = 50;
    QChar ListSeparator = QLatin1Char(',');

    // Settings of a named locale ("de-DE", "de_DE", "en-US"); an empty name is the system locale.
    static TFormatSettings Create(const QString &localeName);
    static TFormatSettings Create(); // the system locale
    // Fixed, locale-free settings (the invariant form of stored values: "MM/dd/yyyy", "HH:mm:ss", ".").
    static TFormatSettings Invariant();
};

// The process-wide settings, filled from the system locale at first use.
// Reading is lock-free; the returned reference stays valid for the life of the
// process even after SetFormatSettings (replaced records are kept, not freed).
const TFormatSettings &FormatSettings();
// Replaces the process-wide settings (start-up, tests). Rare by design.
void SetFormatSettings(const TFormatSettings &settings);

// Number texts under format settings, as stored values and scripts have them (FloatToStr, StrToFloat):
// general format with 15 significant digits, exponent form "1.5E20" when the
// exponent is outside -5..14; reading takes only the settings' decimal separator.
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings &settings);
// The same layout with another number of significant digits (7 for Single).
QString FloatToStrPrecision(double value, int precision, QChar decimalSeparator);
bool TryStrToFloat(const QString &text, double &result);
bool TryStrToFloat(const QString &text, double &result, const TFormatSettings &settings);
bool TryStrToFloat(const QString &text, double &result, QChar decimalSeparator);
double StrToFloat(const QString &text); // raises EConvertError
double StrToFloat(const QString &text, const TFormatSettings &settings);

} // namespace zq::rtl
