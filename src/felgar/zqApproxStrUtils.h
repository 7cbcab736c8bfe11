#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

// Whether and where a text contains another text with at most a given number of errors
// (inserted, deleted or replaced characters). Texts are UTF-16 code units compared
// case-sensitively (ContainsText excepted); positions are 1-based. Class operations only,
// safe on any thread; every argument is checked, so scripts may call them directly.
// A negative MaxError allows nothing: no text contains another, no position is found.
class TzqApproxStr
{
public:
    TzqApproxStr() = delete;

    // Errors to allow for AText: at least MinError, at most a quarter of its length
    // (halves to even), 0 below three characters; the product of the length and Quality
    // is taken exactly before it is truncated.
    static qint32 GetMaxError(const QString &AText, double Quality, qint32 MinError);
    // Levenshtein distance.
    static qint32 Distance(const QString &AText, const QString &AOther);
    static bool ResemblesText(const QString &AText, const QString &AOther, qint32 MaxError);
    static bool ContainsStr(const QString &AText, const QString &ASubText, qint32 MaxError);
    // ContainsStr on both texts upper-cased unit by unit.
    static bool ContainsText(const QString &AText, const QString &ASubText, qint32 MaxError);
    // Start of the first match found from Offset on, 0 when none (and for an Offset below 1);
    // Count its length.
    static qint32 PosEx(const QString &AText, const QString &ASubText, qint32 Offset, qint32 &Count,
                        qint32 MaxError);
    static qint32 Pos(const QString &AText, const QString &ASubText, qint32 &Count, qint32 MaxError);
    // Start of the match with the fewest errors (the first end among equals); Count its
    // length, BestError its errors.
    static qint32 BestAppearance(const QString &AText, const QString &ASubText, qint32 &Count,
                                 qint32 &BestError);
};

} // namespace zq
