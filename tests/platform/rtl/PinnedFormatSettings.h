#pragma once

#include "platform/rtl/FormatSettings.h"

// Pins the process-wide format settings for one test and puts the previous ones back.
class PinnedFormatSettings
{
public:
    explicit PinnedFormatSettings(const TFormatSettings &settings) : m_saved(FormatSettings())
    {
        SetFormatSettings(settings);
    }
    ~PinnedFormatSettings() { SetFormatSettings(m_saved); }

    // German-style settings: "," decimals, "dd.mm.yyyy", "hh:nn:ss".
    static TFormatSettings german()
    {
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.DecimalSeparator = QLatin1Char(',');
        fs.ThousandSeparator = QLatin1Char('.');
        fs.DateSeparator = QLatin1Char('.');
        fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        fs.ShortTimeFormat = QStringLiteral("hh:nn");
        return fs;
    }

private:
    TFormatSettings m_saved;
};
