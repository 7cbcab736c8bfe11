#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFlags>
#include <QtCore/QString>

namespace zq::rtl {

// Delphi's string helpers with their 1-based positions and their clamping of
// out-of-range arguments. Every helper exists for QString (UTF-16) and, by
// overload, for QByteArray (8-bit text in the ANSI code page, windows-1252).

// Largest count, as Delphi's MaxInt: "to the end of the string".
inline constexpr qsizetype MaxInt = 0x7FFFFFFF;

// --- Position conversion between the 1-based API and Qt's 0-based indexes ---
// A Qt "not found" (-1) becomes Delphi's 0 and back.
constexpr qsizetype ToQtIndex(qsizetype pos1)
{
    return pos1 - 1;
}
constexpr qsizetype ToDelphiPos(qsizetype index0)
{
    return index0 < 0 ? 0 : index0 + 1;
}

// --- Extraction and search ---
QString Copy(const QString &s, qsizetype index, qsizetype count = MaxInt);
QByteArray Copy(const QByteArray &s, qsizetype index, qsizetype count = MaxInt);

// 1-based position of sub in s at or after offset; 0 when absent, sub empty or offset outside s.
qsizetype Pos(const QString &sub, const QString &s, qsizetype offset = 1);
qsizetype Pos(const QByteArray &sub, const QByteArray &s, qsizetype offset = 1);
qsizetype Pos(QChar c, const QString &s, qsizetype offset = 1);
qsizetype Pos(char c, const QByteArray &s, qsizetype offset = 1);
qsizetype PosEx(const QString &sub, const QString &s, qsizetype offset = 1);
qsizetype PosEx(const QByteArray &sub, const QByteArray &s, qsizetype offset = 1);

// --- In-place editing ---
void Delete(QString &s, qsizetype index, qsizetype count);
void Delete(QByteArray &s, qsizetype index, qsizetype count);
void Insert(const QString &sub, QString &s, qsizetype index);
void Insert(const QByteArray &sub, QByteArray &s, qsizetype index);

// --- Trimming: removes characters at or below the blank (control characters too) ---
QString Trim(const QString &s);
QByteArray Trim(const QByteArray &s);
QString TrimLeft(const QString &s);
QByteArray TrimLeft(const QByteArray &s);
QString TrimRight(const QString &s);
QByteArray TrimRight(const QByteArray &s);

// --- Case: UpperCase/LowerCase touch a..z only; the Ansi forms map every
// UTF-16 code unit on its own (string length never changes, "ß" stays "ß"). ---
QString UpperCase(const QString &s);
QByteArray UpperCase(const QByteArray &s);
QString LowerCase(const QString &s);
QByteArray LowerCase(const QByteArray &s);
QString AnsiUpperCase(const QString &s);
QByteArray AnsiUpperCase(const QByteArray &s);
QString AnsiLowerCase(const QString &s);
QByteArray AnsiLowerCase(const QByteArray &s);

// --- Comparison: <0, 0, >0 ---
// Ordinal, code unit by code unit.
int CompareStr(const QString &a, const QString &b);
int CompareStr(const QByteArray &a, const QByteArray &b);
// Ordinal with a..z folded to upper case (Delphi's CompareText).
int CompareText(const QString &a, const QString &b);
int CompareText(const QByteArray &a, const QByteArray &b);
bool SameText(const QString &a, const QString &b);
bool SameText(const QByteArray &a, const QByteArray &b);
// Locale-aware in the default locale (QLocale()); 8-bit text is decoded as windows-1252.
int AnsiCompareStr(const QString &a, const QString &b);
int AnsiCompareStr(const QByteArray &a, const QByteArray &b);
int AnsiCompareText(const QString &a, const QString &b);
int AnsiCompareText(const QByteArray &a, const QByteArray &b);
bool AnsiSameStr(const QString &a, const QString &b);
bool AnsiSameStr(const QByteArray &a, const QByteArray &b);
bool AnsiSameText(const QString &a, const QString &b);
bool AnsiSameText(const QByteArray &a, const QByteArray &b);
// A key that is equal for exactly the texts the comparison above (Str when caseSensitive, Text
// otherwise) finds equal, for hash look-ups; false when the locale's collation has no such key
// (only the C locale's plain comparison has one).
bool AnsiCompareKey(const QString &s, bool caseSensitive, QString &key);
bool AnsiCompareKey(const QByteArray &s, bool caseSensitive, QString &key);

// The first line of each text under the default locale's collation, where AnsiCompareKey has no
// key: finds what a line-by-line search with AnsiCompareStr (caseSensitive) or AnsiCompareText
// finds. Ordered by the collation's sort keys, which compare as the collation compares the texts;
// the empty text, which the comparison sets apart from texts of ignorable characters alone, is
// kept apart as well. Belongs to one thread at a time; used under a CollationScope.
class CollatedIndex
{
public:
    CollatedIndex();
    ~CollatedIndex();
    CollatedIndex(const CollatedIndex &) = delete;
    CollatedIndex &operator=(const CollatedIndex &) = delete;

    // Empties it for the current collation; false when the collation gives no usable sort keys
    // (the plain comparison, or no collator for the locale): search line by line then.
    bool Reset(bool caseSensitive);
    // Still the collation it was reset for.
    bool IsCurrent() const;
    // Line for the text, unless an equal text was added before.
    void Add(const QString &text, qint32 line);
    void Add(const QByteArray &text, qint32 line);
    // The line of the first equal text, -1 for none.
    qint32 Find(const QString &text) const;
    qint32 Find(const QByteArray &text) const;

private:
    struct Impl;
    Impl *d;
};

// While one lives, the Ansi comparisons of this thread keep the collation of the
// default locale as it was when the first scope opened, instead of looking the
// locale up per call: for long runs of comparisons (sorting, binary search).
class CollationScope
{
public:
    CollationScope();
    ~CollationScope();
    CollationScope(const CollationScope &) = delete;
    CollationScope &operator=(const CollationScope &) = delete;
};

// --- Building and quoting ---
QString StringOfChar(QChar c, qsizetype count);
QByteArray StringOfChar(char c, qsizetype count);
// Encloses s in single quotes, doubling the quotes inside.
QString QuotedStr(const QString &s);
QByteArray QuotedStr(const QByteArray &s);
QString AnsiQuotedStr(const QString &s, QChar quote);
QByteArray AnsiQuotedStr(const QByteArray &s, char quote);
// Reverse of AnsiQuotedStr; returns s unchanged when it does not begin with quote.
QString AnsiDequotedStr(const QString &s, QChar quote);
QByteArray AnsiDequotedStr(const QByteArray &s, char quote);

// Reads the quoted element that begins at the 0-based cursor pos (which must hold quote): doubled
// quotes give one, pos moves past the closing quote, or to the end when the quote is never closed
// (the rest of s is then the element). Empty, pos unchanged, when s has no quote at pos.
QString AnsiExtractQuotedStr(const QString &s, qsizetype &pos, QChar quote);
QByteArray AnsiExtractQuotedStr(const QByteArray &s, qsizetype &pos, char quote);

// 1-based position of the last character of s that occurs in delimiters; 0 when none.
qsizetype LastDelimiter(const QString &delimiters, const QString &s);
qsizetype LastDelimiter(const QByteArray &delimiters, const QByteArray &s);
// True when the character at the 1-based index exists and occurs in delimiters.
bool IsDelimiter(const QString &delimiters, const QString &s, qsizetype index);
bool IsDelimiter(const QByteArray &delimiters, const QByteArray &s, qsizetype index);

enum TReplaceFlag { rfReplaceAll = 0x1, rfIgnoreCase = 0x2 };
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReplaceFlags)

// Ignoring case folds each code unit with AnsiUpperCase.
QString StringReplace(const QString &s, const QString &oldPattern, const QString &newPattern,
                      TReplaceFlags flags = {});
QByteArray StringReplace(const QByteArray &s, const QByteArray &oldPattern, const QByteArray &newPattern,
                         TReplaceFlags flags = {});

// --- Integers ---
QString IntToStr(qint64 value);
// Upper-case hexadecimal, at least `digits` digits; negative values in two's complement of their width.
QString IntToHex(qint32 value, int digits);
QString IntToHex(quint32 value, int digits);
QString IntToHex(qint64 value, int digits);
QString IntToHex(quint64 value, int digits);
// 0-9 only, no other script's digits.
constexpr bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}
// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
constexpr int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Delphi's Val rules: leading blanks, an optional sign, decimal digits or a "$", "x" or "0x"
// hexadecimal prefix; nothing may follow. Hexadecimal values may use the full unsigned width
// and wrap. StrToInt/StrToInt64 raise EConvertError "'%s' is not a valid integer value".
bool TryStrToInt(const QString &s, qint32 &value);
qint32 StrToInt(const QString &s);
qint32 StrToIntDef(const QString &s, qint32 def);
bool TryStrToInt64(const QString &s, qint64 &value);
qint64 StrToInt64(const QString &s);
qint64 StrToInt64Def(const QString &s, qint64 def);

} // namespace zq::rtl
