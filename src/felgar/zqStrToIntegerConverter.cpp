/*
 * Reads grouped whole numbers in two stages. The analysis strips the sign, optionally repairs
 * misread letters, checks the spacing of separators from the right and leaves a plain digit text
 * with an optional minus. CheckIntegerString stops at that verdict, while StrToInteger goes on to
 * convert the cleaned text.
 */
#include "felgar/zqStrToIntegerConverter.h"

#include "felgar/zqStringTools_classes_p.h"
#include "platform/rtl/Exceptions.h"

#include <charconv>
#include <string>

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Everything up to code 32 is cut, so control characters go as well as blanks.
QString trimControls(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

bool isThousandSeparator(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u'.':
    case u' ':
    case u'\'':
    case u'\u2019':
        return true;
    default:
        return false;
    }
}

// The analysis: S becomes the cleaned text (separators removed, "-" in front when
// negative); Msg says why a text is refused.
bool analyse(QString &S, bool ReplaceImprecisions, QString &Msg)
{
    Msg.clear();
    S = trimControls(S);
    if (S.isEmpty()) {
        Msg = QStringLiteral("IntStr is empty");
        return false;
    }
    bool negative = false;
    if (S.startsWith(u'-')) {
        negative = true;
        S.remove(0, 1);
    } else if (S.endsWith(u'-')) {
        negative = true;
        S.chop(1);
    } else if (S.startsWith(u'+')) {
        // A plus is dropped for good, because std::from_chars accepts a leading minus but no plus.
        S.remove(0, 1);
    } else if (S.endsWith(u'+')) {
        S.chop(1);
    }
    // Trims again for blanks between sign and digits, as in "- 123".
    S = trimControls(S);

    auto finish = [&](bool verdict) {
        if (negative)
            S.prepend(u'-');
        return verdict;
    };

    if (ReplaceImprecisions) {
        static const char16_t repairs[][2] = {{u'|', u'1'}, {u'!', u'1'}, {u'i', u'1'}, {u'I', u'1'},
                                              {u'O', u'0'}, {u'o', u'0'}, {u's', u'5'}, {u'S', u'5'}};
        for (const auto &r : repairs)
            S.replace(QChar(r[0]), QChar(r[1]));
    }

    TzqStrToIntegerConverter::TzqSeparationArray separations;
    // Runs from the right and notes how many characters follow each non-digit. "1.234.567" gives
    // distances 3 and 7.
    for (qsizetype i = S.size() - 1; i >= 0; --i)
        if (!IsDigitUnit(S.at(i)))
            separations.append({S.at(i), qint32(S.size() - 1 - i)});

    QChar separator;
    bool haveSeparator = false;
    for (const auto &sep : separations) {
        if (!haveSeparator) {
            if (sep.Distance != 3) {
                Msg = QStringLiteral("First separation char is no thousand separator");
                return finish(false);
            }
            separator = sep.Char;
            haveSeparator = true;
        } else if (sep.Char != separator) {
            Msg = QStringLiteral("Thousand separator differs from previous thousand separator");
            return finish(false);
        }
        // Each further group adds three digits and one separator, so valid distances are 3, 7, 11
        // and so on.
        if ((sep.Distance - 3) % 4 != 0) {
            Msg = QStringLiteral("Distance between Separators invalid");
            return finish(false);
        }
    }
    // The loop checks position and sameness only; "1x234" gets through it and is refused here.
    if (haveSeparator && !isThousandSeparator(separator)) {
        Msg = QStringLiteral("Invalid thousand separator: ") + separator + QStringLiteral(" in IntStr");
        return finish(false);
    }
    if (haveSeparator)
        S.remove(separator);
    return finish(true);
}

} // namespace

bool TzqStrToIntegerConverter::CheckIntegerString(const QString &IntStr, bool ReplaceImprecisions)
{
    QString s = IntStr;
    QString msg;
    return analyse(s, ReplaceImprecisions, msg);
}

qint64 TzqStrToIntegerConverter::StrToInteger(const QString &IntStr, qint64 Default, bool RaiseException,
                                              bool ReplaceImprecisions)
{
    QString s = IntStr;
    QString msg;
    if (!analyse(s, ReplaceImprecisions, msg)) {
        if (RaiseException)
            throw EConvertError(msg);
        return Default;
    }
    // Only digits and a leading "-" are left.
    const std::string digits = s.toStdString();
    qint64 value = 0;
    // Reaching the end of the text is required too, so a partly read number gives Default.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return Default;
    return value;
}

} // namespace zq
