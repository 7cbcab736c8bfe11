#include "text/zqMath.h"
#include "text/Logging.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zq {

namespace {

int toFenvMode(TFPURoundingMode mode)
{
    switch (mode) {
    case rmDown:
        return FE_DOWNWARD;
    case rmUp:
        return FE_UPWARD;
    case rmTruncate:
        return FE_TOWARDZERO;
    case rmNearest:
    default:
        return FE_TONEAREST;
    }
}

// Puts a rounding mode in force for one scope and restores the previous one.
class RoundingModeScope
{
public:
    explicit RoundingModeScope(TFPURoundingMode mode) : m_saved(std::fegetround())
    {
        std::fesetround(toFenvMode(mode));
    }
    ~RoundingModeScope() { std::fesetround(m_saved); }
    RoundingModeScope(const RoundingModeScope &) = delete;
    RoundingModeScope &operator=(const RoundingModeScope &) = delete;

private:
    int m_saved;
};

// Half to even whatever rounding mode the thread has set.
double roundHalfEven(double v)
{
    const double fl = std::floor(v);
    const double diff = v - fl;
    if (diff > 0.5)
        return fl + 1.0;
    if (diff < 0.5)
        return fl;
    return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

// The arithmetic of RoundTo. Kept out of line and fed through volatiles so the
// compiler neither folds it nor moves it across a change of the rounding mode.
__attribute__((noinline)) double roundToCore(double X, int Digit)
{
    volatile double vx = X;
    const double x = vx;
    if (std::isnan(x) || std::isinf(x))
        return x;

    long double factor = 1.0L;
    for (int i = std::abs(Digit); i > 0; --i)
        factor *= 10.0L;

    volatile long double scaled = static_cast<long double>(x) * factor + (x >= 0 ? 0.5L : -0.5L);
    const long double y = scaled;
    // Truncation goes through a 64-bit integer; values beyond its range carry
    // no fraction at this scale, so truncating them in place keeps them intact
    // instead of wrapping to a meaningless integer.
    constexpr long double kInt64Limit = 9223372036854775808.0L; // 2^63
    long double truncated;
    if (y > -kInt64Limit && y < kInt64Limit)
        truncated = static_cast<long double>(static_cast<qint64>(y));
    else
        truncated = std::truncl(y);
    volatile long double result = truncated / factor;
    return static_cast<double>(result);
}

// Levenshtein distance over two code-unit ranges, with one rolling row.
// A shared prefix and suffix never change the distance, so they are skipped.
int editDistance(const QChar *a, qsizetype n, const QChar *b, qsizetype m)
{
    while (n > 0 && m > 0 && *a == *b) {
        ++a;
        ++b;
        --n;
        --m;
    }
    while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) {
        --n;
        --m;
    }
    if (n == 0)
        return int(m);
    if (m == 0)
        return int(n);
    // The row runs over the shorter string.
    if (m > n) {
        std::swap(a, b);
        std::swap(n, m);
    }

    // One row per thread, grown on demand: the distance runs in hot loops.
    thread_local std::vector<int> rowBuffer;
    if (rowBuffer.size() < size_t(m) + 1)
        rowBuffer.resize(size_t(m) + 1);
    int *row = rowBuffer.data();
    for (qsizetype j = 0; j <= m; ++j)
        row[j] = int(j);

    for (qsizetype i = 1; i <= n; ++i) {
        const char16_t ca = a[i - 1].unicode();
        int diag = row[0]; // d[i-1][j-1]
        row[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int up = row[j]; // d[i-1][j]
            int best = diag + (ca == b[j - 1].unicode() ? 0 : 1);
            best = std::min(best, up + 1);
            best = std::min(best, row[j - 1] + 1);
            row[j] = best;
            diag = up;
        }
    }
    return row[m];
}

inline bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// Letter code of the phonetic table; prev/next are 0 at the ends.
char phoneticDigit(char16_t c, char16_t prev, char16_t next, bool first)
{
    auto in = [](char16_t ch, const char16_t *set) {
        if (ch == 0)
            return false;
        for (; *set; ++set)
            if (*set == ch)
                return true;
        return false;
    };
    switch (c) {
    case u'A':
    case u'E':
    case u'I':
    case u'J':
    case u'O':
    case u'U':
    case u'Y':
    case u'H':
        return '0';
    case u'B':
        return '1';
    case u'P':
        return next == u'H' ? '3' : '1';
    case u'D':
    case u'T':
        return in(next, u"CSZ") ? '8' : '2';
    case u'F':
    case u'V':
    case u'W':
        return '3';
    case u'G':
    case u'K':
    case u'Q':
        return '4';
    case u'C':
        if (in(prev, u"SZ"))
            return '8';
        if (first && in(next, u"AHKLOQRUX"))
            return '4';
        if (in(next, u"AHKOQUX"))
            return '4';
        return '8';
    case u'X':
        return in(prev, u"CKQ") ? '8' : '4';
    case u'L':
        return '5';
    case u'M':
    case u'N':
        return '6';
    case u'R':
        return '7';
    case u'S':
    case u'Z':
        return '8';
    default:
        return '0';
    }
}

} // namespace

qint64 TzqMath::RoundExt(double X, TFPURoundingMode RoundMode)
{
    RoundingModeScope scope(RoundMode);
    volatile double vx = X;
    const double x = vx;
    // Out-of-range values saturate rather than yield the processor's undefined integer.
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (x < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::llrint(x));
}

double TzqMath::RoundToExt(double X, TFPURoundingMode RoundMode, qint32 Digit)
{
    RoundingModeScope scope(RoundMode);
    return roundToCore(X, static_cast<qint8>(static_cast<quint8>(Digit & 0xFF)));
}

double TzqMath::RoundTo(double X, TRoundToRange Digit)
{
    return roundToCore(X, Digit);
}

qint32 TzqMath::MmToTwips(double mm)
{
    const double r = roundHalfEven(mm / 10.0 * 1440.0 / 2.54);
    if (std::isnan(r))
        return 0;
    return static_cast<qint32>(std::clamp(r, double(std::numeric_limits<qint32>::min()),
                                          double(std::numeric_limits<qint32>::max())));
}

double TzqMath::TwipsToMm(quint32 Twips)
{
    return double(Twips) * 25.4 / 1440.0;
}

quint16 TzqMath::GetNumLength(qint64 Number)
{
    // Counted on the integer so that large values are exact.
    quint64 v = Number < 0 ? quint64(0) - quint64(Number) : quint64(Number);
    quint16 digits = 1;
    while (v >= 10) {
        v /= 10;
        ++digits;
    }
    return digits;
}

double TzqMath::GetDamerauLevenshteinDistance(const QString &Source1, const QString &Source2)
{
    return double(editDistance(Source1.constData(), Source1.size(), Source2.constData(), Source2.size()));
}

double TzqMath::GetDamerauLevenshteinAccuracy(const QString &Source1, const QString &Source2)
{
    if (Source1.isEmpty())
        return Source2.isEmpty() ? 100.0 : 0.0;
    const qsizetype shorter = std::min(Source1.size(), Source2.size());
    if (shorter == 0)
        return 0.0;
    const double result = 100.0 - GetDamerauLevenshteinDistance(Source1, Source2) / double(shorter) * 100.0;
    if (!(result >= 0.0))
        return 0.0;
    return result;
}

QString TzqMath::GetColognePhoneticsEquivalent(const QString &Source)
{
    // Steps 1-3: ASCII upper case, upper-case umlauts and sharp s spelled out,
    // then only A..Z kept. Lower-case umlauts are not upper-cased and so drop out.
    std::u16string letters;
    letters.reserve(size_t(Source.size()) + 4);
    for (QChar qc : Source) {
        char16_t c = qc.unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        switch (c) {
        case u'\u00C4':
            letters += u"AE";
            continue;
        case u'\u00D6':
            letters += u"OE";
            continue;
        case u'\u00DC':
            letters += u"UE";
            continue;
        case u'\u00DF':
            letters += u'S';
            continue;
        default:
            break;
        }
        if (isAsciiUpper(c))
            letters += c;
    }

    // Steps 4-6: code each letter, drop the zeros, merge runs of equal digits.
    QString result;
    result.reserve(qsizetype(letters.size()));
    const size_t n = letters.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t prev = i > 0 ? letters[i - 1] : 0;
        const char16_t next = i + 1 < n ? letters[i + 1] : 0;
        const char d = phoneticDigit(letters[i], prev, next, i == 0);
        if (d == '0')
            continue;
        if (!result.isEmpty() && result.back() == QLatin1Char(d))
            continue;
        result += QLatin1Char(d);
    }
    return result;
}

double TzqMath::GetColognePhoneticsCompareAccuracy(const QString &Source1, const QString &Source2,
                                                   const QString &PES1)
{
    const QString code1 = PES1.isEmpty() ? GetColognePhoneticsEquivalent(Source1) : PES1;
    return GetDamerauLevenshteinAccuracy(code1, GetColognePhoneticsEquivalent(Source2));
}

double TzqMath::GetPatternMatchingAccuracy(const QString &Find, const QString &Source)
{
    try {
        if (Find.isEmpty())
            return Source.isEmpty() ? 100.0 : 0.0;

        auto isSeparator = [](QChar c) {
            switch (c.unicode()) {
            case u'-':
            case u'_':
            case u'.':
            case u',':
            case u';':
            case u':':
            case u'/':
            case u'\\':
            case u'&':
            case u'+':
            case u'*':
                return true;
            default:
                return false;
            }
        };
        auto normalised = [&](QChar c) { return isSeparator(c) ? QLatin1Char(' ') : c; };

        const double step = 100.0 / double(Find.size());
        const qsizetype count = std::min(Find.size(), Source.size());
        double score = 0.0;
        for (qsizetype i = 0; i < count; ++i) {
            const QChar c = Source.at(i);
            const QChar f = Find.at(i);
            if (c == f)
                score += step;
            else if (c == f.toUpper() || c == f.toLower() || normalised(c) == normalised(f))
                score += step / 2.0;
        }
        return score;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcText);
        return 0.0;
    }
}

bool TzqMath::PointInRect(const TRect &Rect, const TPoint &P)
{
    return P.X >= Rect.Left && P.X <= Rect.Right && P.Y >= Rect.Top && P.Y <= Rect.Bottom;
}

bool TzqMath::DamerauLevenshteinSelftest()
{
    return GetDamerauLevenshteinDistance(QStringLiteral("ABCDEXX"), QStringLiteral("EDCBAY")) == 6.0;
}

bool TzqMath::ColognePhoneticsSelftest()
{
    return GetColognePhoneticsEquivalent(QStringLiteral(
               "CABCDEFGHIJKLMNOPQRSTUVWXYZSCSZCAACPHDCDSDZCXCKCQ")) == QLatin1String("4182345614782348384");
}

bool TzqMath::Selftest()
{
    return DamerauLevenshteinSelftest() && ColognePhoneticsSelftest() && MmToTwips(10) == 567 &&
           roundHalfEven(TwipsToMm(567)) == 10.0;
}

} // namespace zq
