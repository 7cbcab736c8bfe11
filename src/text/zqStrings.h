#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QtGlobal>

// The string toolkit: class-level operations only, no state, safe on any thread.
// Positions at this boundary are 1-based; 0 means "not found" unless an operation
// says -1. Names ending in "A" take 8-bit text in the ANSI code page (windows-1252),
// all others UTF-16 text. Case folding maps each UTF-16 code unit on its own.

enum TSEARCH_TYPE : quint8 { FIRST_POS = 0, LAST_POS = 1, EACH_POS = 2 };
enum TAPPEND_TYPE : quint8 { REPLACE_FIRST = 0, REPLACE_LAST = 1 };
enum TFUTURE_TYPE : quint8 { NOT_IN_FUTURE = 0, IN_FUTURE = 1, OLD_AND_FUTURE = 2 };

struct TBetweenSearchResult
{
    QString ResultString;
    qint32 BeginPos = 0;
    qint32 EndPos = 0;
};

class TzqStrings
{
public:
    TzqStrings() = delete;

    // --- Search and comparison ---
    static qint32 PosW(const QString &Content, const QString &SearchString, qint32 FromPos = 1,
                       bool IgnoreCase = false);
    static qint32 PosA(const QByteArray &Content, const QByteArray &SearchString, qint32 FromPos = 1,
                       bool IgnoreCase = false);
    static bool Contains(const QString &Content, const QString &SearchString, bool IgnoreCase = false);
    static bool ContainsBetween(const QString &Content, const QString &SearchString, qint32 FromPos,
                                qint32 ToPos, bool IgnoreCase);
    static bool ContainsBetweenIgnoreTemplates(const QString &Content, const QString &SearchString,
                                               qint32 FromPos, qint32 ToPos,
                                               const QList<QByteArray> &ExclutionTemplates,
                                               bool IgnoreCase);
    static qint32 PosIgnoreTemplateW(const QString &Content, const QString &SearchString, qint32 FromPos,
                                     qint32 ToPos, const QList<QByteArray> &ExclutionTemplates,
                                     bool IgnoreCase);
    static qint32 GetLastPosW(const QString &Content, const QString &SearchString, bool IgnoreCase);

    static bool BeginWith(const QString &Content, const QString &BeginString, bool IgnoreCase,
                          bool TrimBefore);
    static bool BeginWithA(const QByteArray &Content, const QByteArray &BeginString, bool IgnoreCase,
                           bool TrimBefore);
    static bool EndsWith(const QString &Content, const QString &EndString, bool IgnoreCase);
    static bool EndsWithA(const QByteArray &Content, const QByteArray &EndString, bool IgnoreCase);

    static bool EqualsW(const QString &String1, const QString &String2, bool TrimBefore, bool IgnoreCase);
    static bool EqualsAnsi(const QByteArray &String1, const QByteArray &String2, bool TrimBefore,
                           bool IgnoreCase);
    static qint32 StrCompW(const QString &Value1, const QString &Value2, bool UseTrim, bool UseUpper,
                           bool UseDESC);

    static qint32 GetStrCount(const QByteArray &Text, const QByteArray &Find);
    static qint32 GetStrCountW(const QString &Text, const QString &Find);
    static qint32 GetStrCountExW(QString &Text, const QString &Find, bool IgnoreCase);
    static qint32 RightPosL(const QByteArray &Z, const QByteArray &Text);
    static qint32 RightPosWL(const QString &Z, const QString &Text);
    static qint32 RightPos(const QByteArray &Z, const QByteArray &Text);
    static qint32 RightPosW(const QString &Z, const QString &Text);
    static qint32 LastPos(const QByteArray &SubStr, const QByteArray &S);
    static qint32 OptPos(const QList<QByteArray> &SubStr, const QByteArray &S);
    static qint32 PartPos(const QString &Source, const QString &CheckStr, const QString &Delimiter);

    static bool IsEmptyW(const QString &Content, bool UseTrim);
    static bool IsEmptyA(const QByteArray &Content, bool UseTrim);
    static bool IsNotEmptyW(const QString &Content, bool UseTrim);
    static bool IsNotEmptyA(const QByteArray &Content, bool UseTrim);
    static bool IsLengthBiggerAsW(const QString &Content, qint32 Count, bool TrimBefore);
    static bool IsLenghtSmallerAsW(const QString &Content, qint32 Count, bool TrimBefore);

    static bool CheckStringTemplate(const QString &Content, const QString &Pre, const QString &SearchText,
                                    const QString &Post, TSEARCH_TYPE SearchType);

    // --- Clean-up, escaping and compression ---
    // A dynamic array of bytes.
    using TbyteArray = QList<quint8>;

    // Recognised text reduced to letters, digits, German umlauts and single blanks;
    // characters standing alone between blanks and runs of four equal characters go.
    static QByteArray PrepareOCRText(const QByteArray &Str);
    // Blanks and every character other than 0-9, A-Z, a-z and "_" become Delimiter;
    // ConvertUmlauts first spells umlauts and sharp s out ("oe", "ss", ...).
    static QByteArray FlatString(const QByteArray &Str, char Delimiter, bool ConvertUmlauts);
    static QString FlatStringW(const QString &Str, QChar Delimiter, bool ConvertUmlauts);
    // Characters below 32 become blanks; the length is unchanged.
    static QByteArray DeleteControlChars(const QByteArray &Str);
    static QString DeleteControlChars(const QString &Str);
    static QString DeleteControlCharsW(const QString &Str);
    // CR LF, then lone LF, become one blank each; a lone CR stays.
    static QByteArray Breaks2Blanks(const QByteArray &Text);
    static QString Breaks2BlanksW(const QString &Text);
    static QString BlanksToUnderScore(const QString &Str);
    // Blanks, commas and slashes become "_".
    static QString FormatTechnicalName(const QString &Name);
    static QString RemoveMoreThenOneBlanks(const QString &Content);
    // Removes the blank in FromString + " " + ToString; "%ALL%" on one side matches anything there.
    static QString RemoveBlankBetween(const QString &Content, const QString &FromString,
                                      const QString &ToString);
    // Leading "0"s removed; a text of zeros only comes back unchanged.
    static QByteArray ClearLeadingZeros(const QByteArray &Str);
    static QString ClearLeadingZerosW(const QString &Str);

    static bool VerifyCharset(const QString &Charset, const QString &Str);
    static QString ApplyCharset(const QString &Charset, const QString &Str);
    static QByteArray ApplyCharsetA(const QByteArray &Str, const QByteArray &Charset, bool RemoveControlChars,
                                    bool RemoveBlanks);
    // Same length as Format; "#" takes a digit, "$" any character, others only themselves.
    static bool VerifySimpleFormat(const QByteArray &Format, const QByteArray &Str);
    static bool VerifySimpleFormat(const QString &Format, const QString &Str);

    static bool IsNumeric(const QByteArray &Txt, bool AllowBlanks);
    // AllowNumRelChars ("+", ",", "-", ".") is only consulted together with AllowBlanks.
    static bool IsNumeric(const QString &Txt, bool AllowBlanks, bool AllowNumRelChars);
    // Beware the name: True when Txt holds NO digit.
    static bool ContainsNumbers(const QString &Txt);
    // 0: neither tall nor descending letters, 1: tall only, 2: descending only, 3: both.
    static qint32 ContainHighAndLowChars(const QByteArray &Content);
    static qint32 ContainHighAndLowChars(const QString &Content);

    // Escaped for a JavaScript string literal; codes from 128 on as \uXXXX.
    static QString StringToJScriptString(const QString &AValue);
    static QByteArray ByteArrayToString(const TbyteArray &A);
    static TbyteArray StringToByteArray(const QByteArray &S);
    // Overwrites the first Len characters (0: all) with character 0 in place, so a
    // secret does not linger; a shared text is detached first. Length unchanged.
    static bool ClearString(QByteArray &MyString, qint32 Len);
    static bool ClearStringW(QString &MyString, qint32 Len);

    // Stored format read by other programs: zlib stream (level 9) of the 32-bit
    // little-endian length followed by the bytes. DecompressString raises
    // EZDecompressionError for invalid, truncated or inconsistent input.
    static QByteArray CompressString(const QByteArray &S);
    static QByteArray DecompressString(const QByteArray &S);
    // --- end clean-up ---
};
