#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

// Rounding modes of the floating-point unit; scripts pass them as 0..3.
enum TFPURoundingMode {
    rmNearest, // to nearest, ties to even
    rmDown,    // toward minus infinity
    rmUp,      // toward plus infinity
    rmTruncate // toward zero
};

// Count of decimals for RoundTo (-37..37; the sign is ignored).
using TRoundToRange = qint8;

// The platform's integer rectangle and point (32-bit signed edges and coordinates).
struct TRect
{
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
};
struct TPoint
{
    qint32 X = 0;
    qint32 Y = 0;
};

// Rounding, unit conversion and string similarity scores. No state; every
// operation may run on any thread at the same time.
class TzqMath
{
public:
    TzqMath() = delete;

    // Rounds X to an integer under RoundMode; the thread's previous mode is restored.
    static qint64 RoundExt(double X, TFPURoundingMode RoundMode);
    // RoundTo(X, Digit) with RoundMode in force for the intermediate arithmetic.
    // Only the low 8 bits of Digit are used, as a signed value.
    static double RoundToExt(double X, TFPURoundingMode RoundMode, qint32 Digit);
    // Half away from zero to |Digit| decimals.
    static double RoundTo(double X, TRoundToRange Digit);

    static qint32 MmToTwips(double mm);
    static double TwipsToMm(quint32 Twips);
    // Decimal digits of |Number| (0 has one digit; the sign does not count).
    static quint16 GetNumLength(qint64 Number);

    // Edit distance over UTF-16 code units: insert, delete, substitute cost 1
    // (no transposition step: a swap of neighbours costs 2).
    static double GetDamerauLevenshteinDistance(const QString &Source1, const QString &Source2);
    // Percent similarity relative to the shorter string.
    static double GetDamerauLevenshteinAccuracy(const QString &Source1, const QString &Source2);
    // German phonetic code (digits 1..8, possibly empty).
    static QString GetColognePhoneticsEquivalent(const QString &Source);
    // Accuracy of the two phonetic codes; PES1 may carry Source1's code computed beforehand.
    static double GetColognePhoneticsCompareAccuracy(const QString &Source1, const QString &Source2,
                                                     const QString &PES1 = QString());
    // Position-by-position score of Source against Find, in percent.
    static double GetPatternMatchingAccuracy(const QString &Find, const QString &Source);

    // All four edges belong to the rectangle.
    static bool PointInRect(const TRect &Rect, const TPoint &P);

    static bool DamerauLevenshteinSelftest();
    static bool ColognePhoneticsSelftest();
    static bool Selftest();
};

} // namespace zq
