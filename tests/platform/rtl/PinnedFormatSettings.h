#pragma once

#include "platform/rtl/FormatSettings.h"

namespace zq::test {

// Pins the process-wide format settings for one test and puts the previous ones back.
class PinnedFormatSettings
{
public:
    explicit PinnedFormatSettings(const rtl::TFormatSettings &settings) : m_saved(rtl::FormatSettings())
    {
        rtl::SetFormatSettings(settings);
    }
    ~PinnedFormatSettings() { rtl::SetFormatSettings(m_saved); }

    // German-style settings: "," decimals, "dd.mm.yyyy", "hh:nn:ss".
    static rtl::TFormatSettings german()
    {
        rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
        fs.DecimalSeparator = QLatin1Char(',');
        fs.ThousandSeparator = QLatin1Char('.');
        fs.DateSeparator = QLatin1Char('.');
        fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        fs.ShortTimeFormat = QStringLiteral("hh:nn");
        return fs;
    }

private:
    rtl::TFormatSettings m_saved;
};

} // namespace zq::test
