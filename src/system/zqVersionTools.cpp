/*
 * Reads, formats, checks and compares four-part version numbers. Text goes through versionParts,
 * which pads it so that missing parts exist and reads the first four as numbers, with an error
 * value that sets the strictness: 0 to read leniently, -1 to validate. Comparison turns both
 * versions into fixed-width text, so that text order equals numeric order.
 */
#include "system/zqVersionTools.h"

#include "platform/rtl/StringList.h"
#include "text/zqConversion.h"
#include "text/zqStrings.h"

using namespace zq::rtl;

namespace zq {

namespace {

// The first four "."-separated parts of Version + padding, each by StrToInt with errorVal.
std::array<qint64, 4> versionParts(const QString &Version, const QString &padding, qint32 errorVal)
{
    TStringList parts;
    TzqStrings::SplitStringW(Version + padding, QStringLiteral("."), parts);
    // Starts with the error value, so a part that the split does not deliver counts as unreadable.
    std::array<qint64, 4> out{errorVal, errorVal, errorVal, errorVal};
    for (qint32 i = 0; i < 4 && i < parts.Count(); ++i)
        out[i] = TzqConversion::StrToInt(parts[i], errorVal);
    return out;
}

QString compareText(const TzqVersion &v)
{
    // The equal width makes 9 sort before 10, which plain text would not. A 32-bit number has at
    // most 10 digits, so 20 places are enough.
    return TzqStrings::FillIntNullW(v.Major, 20) + TzqStrings::FillIntNullW(v.Minor, 20) +
           TzqStrings::FillIntNullW(v.Revision, 20) + TzqStrings::FillIntNullW(v.Build, 20);
}

bool isZero(const TzqVersion &v)
{
    return v.Major == 0 && v.Minor == 0 && v.Revision == 0 && v.Build == 0;
}

} // namespace

TzqVersion TzqVersionTools::InitVersion()
{
    return TzqVersion{};
}

TzqVersion TzqVersionTools::GetVersionFromStr(const QString &Version)
{
    // "5.2" becomes "5.2....", whose empty parts read as 0, giving 5.2.0.0.
    const auto p = versionParts(Version, QStringLiteral("...."), 0);
    // Cardinal fields take the integer's low 32 bits (a larger part wraps).
    return TzqVersion{quint32(p[0]), quint32(p[1]), quint32(p[2]), quint32(p[3])};
}

QString TzqVersionTools::GetVersionStr(const TzqVersion &Version)
{
    return QString::number(Version.Major) + u'.' + QString::number(Version.Minor) + u'.' +
           QString::number(Version.Revision) + u'.' + QString::number(Version.Build);
}

bool TzqVersionTools::IsValidVersionString(const QString &Version)
{
    // The empty text reads as 0 part by part, but it names no version.
    if (Version.isEmpty())
        return false;
    // Missing parts are padded with real zeros, so -1 marks text that is no number: "5.2" passes,
    // "5.x" fails.
    const auto p = versionParts(Version, QStringLiteral(".0.0.0."), -1);
    return std::all_of(p.begin(), p.end(), [](qint64 n) { return n >= 0; });
}

bool TzqVersionTools::IsValidVersion(const TzqVersion &Version)
{
    const bool all99999 = Version.Major == 99999 && Version.Minor == 99999 && Version.Revision == 99999 &&
                          Version.Build == 99999;
    return !isZero(Version) && !all99999;
}

bool TzqVersionTools::IsValidVersion(const QString &Version)
{
    return IsValidVersion(GetVersionFromStr(Version));
}

TzqVersionComparison TzqVersionTools::CompareVersions(const TzqVersion &TestVersion,
                                                      const TzqVersion &ReferenceVersion)
{
    if (isZero(TestVersion) || isZero(ReferenceVersion))
        return zqVC_Unknown;
    const QString test = compareText(TestVersion);
    const QString ref = compareText(ReferenceVersion);
    if (test == ref)
        return zqVC_Identical;
    return test < ref ? zqVC_Older : zqVC_Newer;
}

TzqVersionComparison TzqVersionTools::CompareVersions(const QString &TestVersion,
                                                      const QString &ReferenceVersion)
{
    return CompareVersions(GetVersionFromStr(TestVersion), GetVersionFromStr(ReferenceVersion));
}

} // namespace zq
