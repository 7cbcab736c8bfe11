// The finders of dates, numbers and ids and the wildcard comparison on arbitrary (recognised)
// text: no crash, no hang, and results that keep their promises. The wildcard comparison is
// checked against an anchored regular expression built from the same pattern.
//
// Input: one option byte, then the text. Option bits: 0-2 the country code, 3 month names to
// numbers, 4 the text is raw UTF-16 (lone surrogates included) instead of windows-1252.
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "text/zqStrings.h"

#include "FuzzText.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::rtl;
using namespace zq::fuzz;

namespace {

using S = TzqStrings;

void checkDates(const QString &text, quint8 options)
{
    static const char16_t *const kCountries[] = {u"de", u"fr", u"en", u"us", u"it", u"es", u"%ALL%", u"xx"};
    const QString country = QString::fromUtf16(kCountries[options & 7]);
    const bool withoutNames = options & 8;

    TStringList found;
    S::GetAllDatesW(text, country, withoutNames, found);
    THashedStringList pairs;
    S::GetAllDatesW(text, country, withoutNames, pairs);
    require(pairs.Count() == found.Count());
    for (qint32 i = 0; i < found.Count(); ++i)
        require(!found[i].isEmpty() && pairs.ValueFromIndex(i) == found[i]);

    // Every date read back is a real one (years 1 to 9999), whichever list it came from.
    TStringList lines;
    lines.SetText(text);
    for (const TStrings *list :
         {static_cast<const TStrings *>(&found), static_cast<const TStrings *>(&lines)}) {
        for (const TDateTime d : S::GetCleanDates(OLD_AND_FUTURE, *list))
            require(std::isfinite(d.value()) && d.value() >= -DateDelta + 1 && d.value() <= MaxDateTime);
        TStringList clean;
        S::GetCleanDateWideStringList(NOT_IN_FUTURE, *list, clean);
        const TDateTime oldest = S::GetOldestDate(NOT_IN_FUTURE, *list);
        const TDateTime newest = S::GetNewestDate(NOT_IN_FUTURE, *list);
        if (clean.Count() == 0)
            require(oldest == 0.0 && newest == 0.0);
    }
    THashedStringList cleanPairs;
    S::GetCleanDateHashedStringList(OLD_AND_FUTURE, pairs, cleanPairs);
    S::GetNewestDate(NOT_IN_FUTURE, false, pairs);
    S::GetNewestDate(NOT_IN_FUTURE, true, cleanPairs);
}

void checkNumbersAndIds(const QString &text, quint8 options)
{
    TStringList numbers;
    S::GetAllNumbers(text, options & 1, options & 2, numbers);
    for (qint32 i = 0; i < numbers.Count(); ++i)
        require(!numbers[i].isEmpty() && numbers[i][0].isDigit() && numbers[i].size() <= 201);

    // Markers and ignored characters come from the text itself: "|" separates them.
    const QStringList parts = text.split(u'|');
    const QString begin = parts.value(1).left(8), end = parts.value(2).left(8),
                  ignore = parts.value(3).left(8);
    const qint32 minLength = options & 0x0F, maxLength = options & 0x80 ? 0x7FFFFFFF : (options >> 2);
    TStringList ids;
    S::GetAllIDs(parts.value(0), begin, end, ignore, minLength, maxLength, ids);
    for (qint32 i = 0; i < ids.Count(); ++i)
        require(ids[i].size() >= minLength && ids[i].size() <= maxLength);

    const QString sign = S::GetDezimalSign(text, options & 1, options & 2, false);
    require(sign == u"." || sign == u",");
    TStringList words;
    S::GetEachFragment(text, options & 4, begin, words);
    QString minus = text.left(64);
    S::StandardizeMinusInNumeric(minus, TSEARCH_TYPE(options % 3));
    S::GetLengthIgnoreLetters(text, ignore, options & 8);
    TStringList spaced;
    S::FindSpacedWritingWords(text, &words, spaced);
}

// Anchored expression for a pattern of "*" and "_"; only used where its backtracking stays small.
bool referenceMatch(const QString &text, const QString &pattern)
{
    QString re = QStringLiteral("\\A(?:");
    for (const QChar c : pattern) {
        if (c == u'*')
            re += QStringLiteral(".*");
        else if (c == u'_')
            re += u'.';
        else // by code: escape() writes NUL as "\\0", which a following digit would extend
            re += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
    }
    re += QStringLiteral(")\\z");
    return QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption).match(text).hasMatch();
}

void checkWildcards(const QString &input, quint8 options)
{
    // The text before the first "|" is the pattern, the rest the text compared with it.
    const qsizetype bar = input.indexOf(u'|');
    const QString pattern = bar < 0 ? input.left(16) : input.left(bar);
    const QString text = bar < 0 ? input : input.mid(bar + 1);
    const bool ignoreCase = options & 1, trim = options & 2;
    qint32 percent = -1;
    const bool equal = S::EqualsExW(text, pattern, trim, ignoreCase, true, true, percent);
    require(percent == (equal ? 100 : 0));
    S::EqualsExW(text, pattern, trim, ignoreCase, QStringLiteral("*"), QStringLiteral("?"));
    S::EqualsExW(text, pattern, trim, ignoreCase, pattern.left(2), pattern.mid(2, 1));

    // No surrogates: the engine refuses lone ones and reads a pair as one character, where the
    // comparison counts UTF-16 units.
    const auto bmpOnly = [](const QString &s) {
        return std::none_of(s.begin(), s.end(), [](QChar c) { return c.isSurrogate(); });
    };
    const bool valid = bmpOnly(text) && bmpOnly(pattern);
    if (!ignoreCase && !trim && valid && pattern.count(u'*') <= 3 && text.size() <= 512)
        require(S::EqualsExW(text, pattern, false, false, true, true) == referenceMatch(text, pattern));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 options = data[0];
    const QString text = decode(data + 1, size - 1, options & 0x10);
    checkDates(text, options);
    checkNumbersAndIds(text, options);
    checkWildcards(text, options);
    return 0;
}
