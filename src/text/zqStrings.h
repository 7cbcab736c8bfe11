#pragma once

#include "platform/rtl/DateTime.h"
#include "platform/rtl/HashedStringList.h"
#include "platform/rtl/StringList.h"
#include "text/zqAnsiStringList.h"
#include "text/zqTypes_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <functional>
#include <memory>
#include <mutex>

namespace zq {

// The string toolkit: class-level operations only, no state, safe on any thread.
// Positions at this boundary are 1-based; 0 means "not found" unless an operation
// says -1. Names ending in "A" (and the few 8-bit names such as LastPos) take 8-bit
// text in the ANSI code page (windows-1252), all others UTF-16 text. Case folding
// maps each UTF-16 code unit on its own; trimming drops characters at or below the blank.
// Lists are owned by the caller; the split operations append, they never clear.

enum TSEARCH_TYPE : quint8 { FIRST_POS = 0, LAST_POS = 1, EACH_POS = 2 };
enum TAPPEND_TYPE : quint8 { REPLACE_FIRST = 0, REPLACE_LAST = 1 };
enum TFUTURE_TYPE : quint8 { NOT_IN_FUTURE = 0, IN_FUTURE = 1, OLD_AND_FUTURE = 2 };

// Dates found in text, in the order of their list.
using TDateTimes = QList<rtl::TDateTime>;

struct TBetweenSearchResult
{
    QString ResultString;
    qint32 BeginPos = 0; // position of the start marker, 0 when not found
    qint32 EndPos = 0;   // position of the end marker, 0 when not found
};

class TzqStrings
{
public:
    TzqStrings() = delete;

    // --- Search and comparison ---
    static qint32 PosW(const QString &Content, const QString &SearchString, qint32 FromPos = 1,
                       bool IgnoreCase = false);
    // IgnoreCase folds a..z only.
    static qint32 PosA(const QByteArray &Content, const QByteArray &SearchString, qint32 FromPos = 1,
                       bool IgnoreCase = false);
    static bool Contains(const QString &Content, const QString &SearchString, bool IgnoreCase = false);
    // Looks only at the ToPos - FromPos characters that start at FromPos.
    static bool ContainsBetween(const QString &Content, const QString &SearchString, qint32 FromPos,
                                qint32 ToPos, bool IgnoreCase);
    static bool ContainsBetweenIgnoreTemplates(const QString &Content, const QString &SearchString,
                                               qint32 FromPos, qint32 ToPos,
                                               const QList<QByteArray> &ExclutionTemplates, bool IgnoreCase);
    // First occurrence starting in the window that stands inside none of the templates
    // ("%SEARCH_STRING%" marks the search text in a template). Raises EConvertError only
    // for an empty Content with an empty window.
    static qint32 PosIgnoreTemplateW(const QString &Content, const QString &SearchString, qint32 FromPos,
                                     qint32 ToPos, const QList<QByteArray> &ExclutionTemplates,
                                     bool IgnoreCase);
    static qint32 GetLastPosW(const QString &Content, const QString &SearchString, bool IgnoreCase);
    // Entries of SearchElements that Content contains, ignoring case.
    static qint32 GetIncludedElementCountW(const QString &Content, const rtl::TStrings &SearchElements);

    static bool BeginWith(const QString &Content, const QString &BeginString, bool IgnoreCase,
                          bool TrimBefore);
    static bool BeginWithA(const QByteArray &Content, const QByteArray &BeginString, bool IgnoreCase,
                           bool TrimBefore);
    // Equal texts end with each other; an empty EndString never matches.
    static bool EndsWith(const QString &Content, const QString &EndString, bool IgnoreCase);
    // Unlike EndsWith, Content must be longer than EndString.
    static bool EndsWithA(const QByteArray &Content, const QByteArray &EndString, bool IgnoreCase);
    static bool EndsWith(const QString &Content, const rtl::TStrings &EndString, bool IgnoreCase);
    static bool BeginWithOneOfElements(const QString &Content, const rtl::TStrings &BeginStrings,
                                       bool IgnoreCase, bool TrimBefore);
    static bool EndsWithOneOfElements(const QString &Content, const rtl::TStrings &EndStrings,
                                      bool IgnoreCase, bool TrimBefore);

    static bool EqualsW(const QString &String1, const QString &String2, bool TrimBefore, bool IgnoreCase);
    static bool EqualsAnsi(const QByteArray &String1, const QByteArray &String2, bool TrimBefore,
                           bool IgnoreCase);
    // Ordinal: <0, 0, >0 (UseDESC negates).
    static qint32 StrCompW(const QString &Value1, const QString &Value2, bool UseTrim, bool UseUpper,
                           bool UseDESC);
    static bool IsNotValid(const QString &Content, const rtl::TStrings &NotAllowedStrings, bool TrimBefore,
                           bool IgnoreCase);
    // Empty text when Content equals one of the listed strings, else Content.
    static QString ClearIfNotValid(const QString &Content, const rtl::TStrings &AllowedStrings,
                                   bool TrimBefore, bool IgnoreCase);
    static QString ClearIfNotValid(const QString &Content, const QString &AllowedStringsAsCSVString,
                                   const QString &Seperator, bool TrimBefore, bool IgnoreCase);

    // Overlapping occurrences count ("aa" twice in "aaa").
    static qint32 GetStrCount(const QByteArray &Text, const QByteArray &Find);
    static qint32 GetStrCountW(const QString &Text, const QString &Find);
    // IgnoreCase lower-cases the caller's Text in place before counting.
    static qint32 GetStrCountExW(QString &Text, const QString &Find, bool IgnoreCase);
    // Last occurrence of the one-character Z: from the left (…L) or from the right; -1 when absent.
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
    // 1-based number of the first occurrence no template covers; 0 when all are covered.
    static qint32 CheckSearchStringWithStringTemplates(const QString &Content, const QString &SearchText,
                                                       const rtl::TStrings &TemplateList);

    // --- Cutting, splitting and padding ---
    static QString SubStringW(const QString &Content, qint32 From, bool TrimBefore, bool TrimAfter);
    // ToPos itself is not included.
    static QString SubStringW(const QString &Content, qint32 FromPos, qint32 ToPos, bool TrimBefore,
                              bool TrimAfter);
    static QByteArray SubStringA(const QByteArray &Content, qint32 FromPos, qint32 ToPos, bool TrimBefore,
                                 bool TrimAfter);
    static QByteArray SubStringA(const QByteArray &Content, qint32 From, bool TrimBefore, bool TrimAfter);
    static QString GetCharsBeforeString(const QString &Content, const QString &SearchString, qint32 FromPos,
                                        qint32 CountChars, bool IgnoreCase);
    static QString GetLastWords(const QString &Content, qint32 Count);
    static QString GetLastElement(const QString &Content, const QString &Separator,
                                  bool IgnoreWhenItsLastPosition);
    static TBetweenSearchResult GetBetweenW(const QString &Content, const QString &StartLetter,
                                            const QString &StopLetter, qint32 PosBeginSearchStartLetter,
                                            qint32 PosBeginSearchEndLetter);
    // Trimmed text between the first F and the first L behind it.
    static QByteArray GetBetween(const QByteArray &Str, const QByteArray &F, const QByteArray &L);
    // Between the first F and the last (one-character) L.
    static QString GetBetweenW(const QString &Str, const QString &F, const QString &L);

    // Appends the pieces between the occurrences of SplitAt; false when adding failed.
    static bool SplitStringW(const QString &Source, const QString &SplitAt, rtl::TStrings &List);
    static bool SplitString(const QByteArray &Source, const QByteArray &SplitAt, rtl::TStrings &List);
    static bool SplitString(const QByteArray &Source, const QByteArray &SplitAt, TAnsiStrings &List);
    static bool SplitFirstString(const QByteArray &Source, const QByteArray &SplitAt, QByteArray &Left,
                                 QByteArray &Right);
    static bool SplitFirstStringW(const QString &Source, const QString &SplitAt, QString &Left,
                                  QString &Right);
    static bool SplitBeforeFirstNumber(const QString &Content, QString &StringBefore, QString &StringBehind);
    // TypeId 5 (currency) adds "." and ",", TypeId 2 (date) adds ".", "-" and "/" when allowed.
    static bool SplitAfterLastNumber(const QString &Content, QString &StringBefore, QString &StringBehind,
                                     bool AllowTypicleTypeSeparators, qint32 TypeId);
    static qint32 GetWordCount(const QString &Content);
    static qint32 GetWordCountAfter(const QString &Content, const QString &SearchElement,
                                    qint32 DefaultValue);

    // At most 61 zeros are put in front.
    static QByteArray FillIntNull(qint64 Nr, qint32 Max);
    static QString FillIntNullW(qint64 Nr, qint32 Max);
    static QByteArray FillStrNull(const QByteArray &Str, qint32 Max);
    static QString FillStrNullW(const QString &Str, qint32 Max);
    static QByteArray FillBlankFront(const QByteArray &Str, qint32 L);
    static QString FillBlankFront(const QString &Str, qint32 L);
    static QByteArray FillBlankBack(const QByteArray &Str, qint32 L);
    static QString FillBlankBack(const QString &Str, qint32 L);

    // --- Replacement ---
    // Replace-all, left to right, occurrences never overlap and inserted text is not searched again.
    // Nothing happens when SearchText and ReplaceText are exactly equal (a change of case still replaces).
    static QString ReplaceW(const QString &Content, const QString &SearchText, const QString &ReplaceText);
    static QString ReplaceW(const QString &Content, const QString &SearchText, const QString &ReplaceText,
                            bool IgnoreCase);
    static QByteArray ReplaceA(const QByteArray &Content, const QByteArray &SearchText,
                               const QByteArray &ReplaceText, bool IgnoreCase);
    // Repeats the pass until FromStr is gone, unless ToStr holds FromStr (then one pass).
    static QByteArray FastReplaceA(const QByteArray &SourceStr, const QByteArray &FromStr,
                                   const QByteArray &ToStr);
    static QString FastReplaceW(const QString &SourceStr, const QString &FromStr, const QString &ToStr);
    // Raises Exception when the two comma lists differ in length.
    static QString ReplaceEachElementW(const QString &Content, const QString &ComaSeperatedListSource,
                                       const QString &ComaSeperatedListDestination, bool IgnoreCase);
    static QByteArray ReplaceEachElement(const QByteArray &Content, const QByteArray &ComaSeperatedListSource,
                                         const QByteArray &ComaSeperatedListDestination, bool IgnoreCase);
    static QString ReplaceEachElementWEx(const QString &Content, const rtl::TStrings &AEqualsBList,
                                         bool IgnoreCase);
    static QString GetReplacerStringForReplaceEachElement(const QString &Content, const QString &ReplaceSign);
    static QString ReplaceElementWhenInQuotationMarks(const QString &Content, QChar SearchForReplace,
                                                      QChar ReplaceIn);
    static QString ReplaceAfterElement(const QString &Content, const QString &AfterElement,
                                       const QString &Source, const QString &Destination);
    static QString RuleReplace(const QString &Content, const QString &SearchText, const QString &ReplaceText,
                               const QList<QByteArray> &RuleTemplates, qint32 Pos1RuleId);
    static QString ReplaceWithoutPos(const QString &Content, const QString &SearchText,
                                     const QString &ReplaceText, TSEARCH_TYPE Pos_id);
    static QString ReplaceCharsBeforeString(const QString &Content, const QString &SearchString,
                                            const QString &ReplaceString, qint32 FromPos, qint32 CountChars,
                                            bool IgnoreCase);
    static QString RemoveCharsBeforeString(const QString &Content, const QString &SearchString,
                                           qint32 FromPos, qint32 CountChars, bool IgnoreCase);
    static QString AddWhenNotBeginOrEnd(const QString &Content, const QString &Flag, TSEARCH_TYPE Pos_id);
    static QString DeleteFlagWhenBeginOrEnd(const QString &Content, const QString &Flag, TSEARCH_TYPE Pos_id);
    static QByteArray DeleteFlagWhenBeginOrEndA(const QByteArray &Content, const QByteArray &Flag,
                                                TSEARCH_TYPE Pos_id);
    static QString AppendW(const QString &Content, const QString &AppendAllwaysText,
                           const QString &AppendOnRule, bool Rule, TAPPEND_TYPE AppendType);
    static QByteArray CheckStringSuffix(const QByteArray &Str, const QByteArray &Suffix);
    static QString CheckStringSuffixW(const QString &Str, const QString &Suffix);
    // Inserts AddString after position Pos.
    static QString Add(const QString &Content, const QString &AddString, qint32 Pos);
    static QString FillEachPosition(const QString &Content, const QString &Element, qint32 LetterCount,
                                    qint32 Times, bool FromBehind);
    // Every run of Element collapses to one Element.
    static QString RemoveMoreThenOn(const QString &Content, const QString &Element);
    static QString RemoveMoreThenOn(const QString &Content, const QString &Element, qint32 StartPos);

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
    // EZDecompressionError for invalid, truncated or inconsistent input and for
    // bytes after the stream; with MaxLength also for a string announcing more
    // bytes than that, before anything is allocated.
    static QByteArray CompressString(const QByteArray &S);
    static QByteArray DecompressString(const QByteArray &S);
    static QByteArray DecompressString(const QByteArray &S, qint64 MaxLength);
    // --- end clean-up ---

    // --- Approximate equality ---
    // Wildcard comparison of String1 with the pattern: with UseStar "*" stands for any run of
    // characters (also none), with UseUnderline "_" for exactly one. Percent: 100 or 0.
    static bool EqualsExW(const QString &String1, const QString &StringWithReplacer, bool TrimBefore,
                          bool IgnoreCase, bool UseStar, bool UseUnderline, qint32 &Percent);
    static bool EqualsExW(const QString &String1, const QString &StringWithReplacer, bool TrimBefore,
                          bool IgnoreCase, bool UseStar, bool UseUnderline);
    // The same with the caller's signs: an empty sign is inactive, and so is a one-character
    // sign equal to the many-character sign. A sign may be longer than one character.
    static bool EqualsExW(const QString &String1, const QString &StringWithReplacer, bool TrimBefore,
                          bool IgnoreCase, const QString &MoreVariableCharSign,
                          const QString &OneVariableCharSign);
    // 8-bit literals would silently pick the Boolean overload.
    static bool EqualsExW(const QString &, const QString &, bool, bool, const char *, const char *) = delete;
    // Percent is the edit-distance accuracy; True when it reaches MaxDistance (a minimum in percent).
    static bool EqualsWithDistanceW(const QString &String1, const QString &String2, bool TrimBefore,
                                    bool IgnoreCase, double MaxDistance, double &Percent);
    // True (Percent 100) when the first match of the expression in String1 is not empty.
    static bool EqualsRegExW(const QString &String1, const QString &StringWithPattern, qint32 &Percent);
    // Length of Content after removing every element of the comma text (an empty text removes nothing).
    static qint32 GetLengthIgnoreLetters(const QString &Content, const QString &CommaSeparatedLetters,
                                         bool TrimBefore);
    // Words written letter, blank, letter ... ("R e c h n u n g"): each run of three or more
    // single letters, joined, is added, or the first of SearchWords it resembles closely enough.
    // SearchWords may be null.
    static rtl::TStrings &FindSpacedWritingWords(const QString &Content, const rtl::TStrings *SearchWords,
                                                 rtl::TStrings &FoundWords);

    // --- Dates, numbers and ids in text ---
    // Regular expressions here are Perl-style, case-sensitive, and "." matches line breaks;
    // an invalid expression raises Exception. Results are appended to the caller's lists.
    // Every date written with digits or month names (CountryId "de", "fr", "en", "us", "it",
    // "es", anything else for all); the text is lower-cased first. GetWithOutNames turns month
    // names into numbers and drops the blanks ("5. märz 2021" gives "5.03.2021").
    static rtl::TStrings &GetAllDatesW(const QString &Content, const QString &CountryId, bool GetWithOutNames,
                                       rtl::TStrings &AllDatesList);
    // The same as "found=converted" entries.
    static rtl::THashedStringList &GetAllDatesW(const QString &Content, const QString &CountryId,
                                                bool GetWithOutNames, rtl::THashedStringList &AllDatesList);
    // Reads "d.m.y" style entries (point, slash, backslash or hyphen; two-digit years below 71
    // are 20xx) and keeps those that pass FutureType; texts that are no real date are skipped.
    static TDateTimes GetCleanDates(TFUTURE_TYPE FutureType, const rtl::TStrings &AllDatesList);
    // Adds the kept dates as "yyyy-mm-dd" texts; the result list becomes sorted without duplicates.
    static rtl::TStringList &GetCleanDateWideStringList(TFUTURE_TYPE FutureType,
                                                        const rtl::TStrings &AllDatesList,
                                                        rtl::TStringList &ResultWideStringList);
    // For "found=converted" entries: adds "found=yyyy-mm-dd"; the result list becomes sorted.
    static rtl::THashedStringList &GetCleanDateHashedStringList(TFUTURE_TYPE FutureType,
                                                                const rtl::THashedStringList &AllDatesList,
                                                                rtl::THashedStringList &ResultWideStringList);
    // 0 when no date is kept.
    static rtl::TDateTime GetNewestDate(TFUTURE_TYPE FutureType, const rtl::TStrings &AllDatesList);
    static rtl::TDateTime GetOldestDate(TFUTURE_TYPE FutureType, const rtl::TStrings &AllDatesList);
    // IsCleanlist: the values already are "yyyy-mm-dd" texts.
    static rtl::TDateTime GetNewestDate(TFUTURE_TYPE FutureType, bool IsCleanlist,
                                        const rtl::THashedStringList &AllDatesList);

    // Digit runs, with points and/or commas inside; a trailing point or comma is dropped.
    static rtl::TStrings &GetAllNumbers(const QString &Content, bool WithPoint, bool WithComma,
                                        rtl::TStrings &NumberList);
    // Ids of digits (and the characters of IgnoreCharsCommaList, which are removed from the
    // result) between the texts BeginWith and EndWith; all three are taken literally.
    static rtl::TStrings &GetAllIDs(const QString &Content, const QString &BeginWith, const QString &EndWith,
                                    const QString &IgnoreCharsCommaList, qint32 MinLength, qint32 MaxLength,
                                    rtl::TStrings &AllIDs);
    // Words of Content after the comma-text elements became blanks (ToLower: lower-cased first).
    static rtl::TStrings &GetEachFragment(const QString &Content, bool ToLower,
                                          const QString &IgnoreLetterListCommaText, rtl::TStrings &WordList);
    // "." or ",": the decimal sign the numbers of Content use ("," on a tie). ReplaceO and
    // Replacel read the letters O and l as the digits they were recognised for.
    // WithoutMinusValues has no effect.
    static QString GetDezimalSign(const QString &Content, bool ReplaceO, bool Replacel,
                                  bool WithoutMinusValues);
    // Trims Content and moves a single leading or trailing minus to Position (EACH_POS leaves it);
    // False when a minus stands inside the number.
    static bool StandardizeMinusInNumeric(QString &Content, TSEARCH_TYPE Position);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
    static QByteArray CreateGuidStr();
    // The same GUID's 32 hexadecimal digits.
    static TIdType CreateId();

    // --- Regular-expression helpers ---
    // The expression as these helpers use it; raises Exception "regular expression error (...)"
    // for a malformed one.
    static QRegularExpression CompileRegEx(const QString &Pattern);
    // True when some match is not empty after trimming.
    static bool CheckRegularExpressionOnStr(const QString &Pattern, const QString &Content);
    // Adds every match that is not empty after trimming, as found.
    static rtl::TStrings &GetAllRegExResults(const QString &Content, const QString &RegEx,
                                             rtl::TStrings &Results);
    static TAnsiStrings &GetAllRegExResults(const QByteArray &Content, const QByteArray &RegEx,
                                            TAnsiStrings &Results);
    // The first non-blank match of the first expression (from StartIndex on, blank ones skipped)
    // that has one; FoundIndex is that expression's index, -1 when none matched.
    static QString GetFirstRegExResultAndIndexFromList(const QString &Content,
                                                       const rtl::TStrings &RegExPhases, qint32 StartIndex,
                                                       qint32 &FoundIndex);
    static QString GetFirstRegExResultAndIndexFromList(const QString &Content,
                                                       const rtl::TStrings &RegExPhases, qint32 &FoundIndex);
    // Adds, for every match of SearchFragment, the text of its ElementNo-th (1-based) bracketed
    // group: the groups before and after it are cut off. Entries already in Results are cut
    // the same way. Raises Exception "elementNo not found..." for a group that does not exist.
    // FromCharNumber and ToCharNumber have no effect.
    static rtl::TStrings &GetFromRegularExpressionEx(const QString &SearchFragment, const QString &Content,
                                                     qint32 ElementNo, qint32 FromCharNumber,
                                                     qint32 ToCharNumber, rtl::TStrings &Results);
    static rtl::TStrings &GetFromRegularExpressionEx(const QByteArray &SearchFragment,
                                                     const QByteArray &Content, qint32 ElementNo,
                                                     qint32 FromCharNumber, qint32 ToCharNumber,
                                                     rtl::TStrings &Results);
    // --- Stemming and stop words ---
    // Language ids are two letters, trimmed and compared ignoring case: en, fr, sp (es for the
    // cache form), it, hu, da, fi, no, po (the first Porter algorithm), pt, ro, ru, sw (sv for the
    // cache form), de. Any other id means no stemmer and no stop words: the words come back
    // flattened and unstemmed. Words are reduced to letters A-Z, digits and "_" (umlauts spelt
    // out) before stemming.
    // Appends the stems of Content's words. The stop words come from "stopList_<id>.txt" in
    // PathStemLanguageFiles when that file exists; an empty path means no stop-word file.
    // With a stemmer, words shorter than MinSizeWord are left out.
    static rtl::TStrings &StemStringW(const QString &Content, const QString &PathStemLanguageFiles,
                                      const QString &LanguageID, bool ToLowerCase, bool RemoveNumerical,
                                      qint32 MinSizeWord, rtl::TStrings &StringList, bool UseStopWordList);
    // The stem of one word (several words come back joined by CR LF, stemmed as one); empty
    // when the flattened word is shorter than MinSizeWord.
    static QString StemStringW(const QString &SingleWord, const QString &LanguageID, bool ToLowerCase,
                               bool RemoveNumerical, qint32 MinSizeWord);
    // As the list form, with the stop words of TzqStopwordCache and the cache's language ids.
    static rtl::TStrings &StemStringUseCacheW(const QString &Content, const QString &LanguageID,
                                              bool ToLowerCase, bool RemoveNumerical, qint32 MinSizeWord,
                                              rtl::TStrings &StringList, bool UseStopWordList);
    // Every blank + word + blank becomes one blank, ignoring case, for each word of the file in
    // order (a stop word at either end of Content or beside punctuation stays). Raises
    // rtl::EFOpenError when the file cannot be read.
    static QString DeleteStopWords(const QString &Content, const QString &FilePath);
    // The same with the cache's list for LanguageId (UseCache; no list removes nothing) or the
    // lines of ListAsStringSeparatorCRLF. TrimBefore trims and IgnoreCase lower-cases Content first.
    static QString DeleteStopWords(const QString &Content, const QString &LanguageId,
                                   const QString &ListAsStringSeparatorCRLF, bool TrimBefore, bool IgnoreCase,
                                   bool UseCache);

    // --- Currencies and abbreviations (see TzqStringAnalyser) ---
    // Appends the three-letter code of every currency named in Content ("EUR", "USD", "CHF",
    // "RUB", "JPY", "CNY"), once per mention, grouped by currency in that order.
    static rtl::TStrings &GetAllCurrencies(const QString &Content, rtl::TStrings &AllCurrencies);
    // Adds abbreviation candidates of the word Content (longest prefixes first; the consonant
    // skeleton; prefixes with accented letters spelt out), each at least MinLength long.
    static rtl::TStrings &GetAbbreviationList(const QString &Content, qint32 MinLength, bool UsePointAtEnd,
                                              rtl::TStrings &ResultList);

    // --- Mail and web text ---
    // Decodes a fixed set of escapes ("=00".."=1F" and "=2C" removed, "=20" blank,
    // "=2E" ".", "=3D" "=", "=7E" "~", "=7F".."=FF" the byte except DD, ED, FD),
    // hexadecimal digits in either case, and removes soft line breaks (= CR LF).
    // Each escape is decoded once: decoded text is never read as an escape again.
    static QByteArray ReplaceQuotedPrintableSimple(const QByteArray &Content);
    // Removes soft line breaks (= CR LF, = LF, = CR), then turns every "=" and the
    // two characters behind it into the byte they spell in hexadecimal; "=" with
    // anything else drops the "=" and those characters.
    static QByteArray ReplaceQuotedPrintable(const QByteArray &Content);
    // The visible text of an HTML document's body as plain text (lines end with
    // CR LF). Nothing in the document is run or loaded; empty when it cannot be read.
    static QString HtmlToText(const QString &_html);

    // --- Placeholders and plurals ---
    // Expands "%timestamp", "%date", "%user", "%computer", "%id" and the other
    // placeholders (lower case or all upper case), in a fixed order; see the
    // implementation for the table. An empty UserName or HostName means the
    // current user or computer (SetSystemNameProvider). With InPath every
    // inserted value is made safe for one part of a path: "/" and "\" become "_",
    // and ".." becomes "__", so no value can add a folder or step out of one.
    static QString CheckDefaultPlaceHolders(const QString &Text, const QString &UserName,
                                            const QString &HostName, bool InPath = false);
    // "" when Count is 1, else "s" (also for 0 and negative counts).
    static QByteArray ShowPluralS(qint32 Count);
    static QString ShowPluralSW(qint32 Count);
    static QByteArray Sps(qint32 Count);
    static QString SpsW(qint32 Count);
    // "" when Count is 1, else Str.
    static QByteArray ShowPluralStr(qint32 Count, const QByteArray &Str);
    static QString ShowPluralStrW(qint32 Count, const QString &Str);
};

// The process-wide stop-word lists, one per language id (trimmed, ignoring case). Lists are
// added once and never changed; safe to use from several threads.
class TzqStopwordCache
{
public:
    using TStopWordList = std::shared_ptr<const rtl::TStringList>;

    // The one instance, created on the first call; it lives until the process ends.
    static TzqStopwordCache &GetInstance();

    // False, changing nothing, when LanguageId already has a list or the text is blank;
    // otherwise stores the lines of the text (CR LF, LF or CR separated).
    bool SetListForLanguage(const QString &ListAsStringCRLFSeperated, const QString &LanguageId);
    // The stored list, or null. The caller shares it: a later removal does not free it under them.
    TStopWordList GetListForLanguage(const QString &LanguageID) const;
    bool IsInCache(const QString &LanguageID) const;
    // Always True.
    bool RemoveListForLanguage(const QString &LanguageID);

    TzqStopwordCache(const TzqStopwordCache &) = delete;
    TzqStopwordCache &operator=(const TzqStopwordCache &) = delete;

private:
    TzqStopwordCache() = default;

    mutable std::mutex m_lock;
    QHash<QString, TStopWordList> StopWordLists; // key: the id trimmed and upper-cased
};

// Classifies one token of recognised order and invoice lines: date, calendar week, discount,
// amount, scale, id, unit, currency or integer, with its clean value. The tests take the text
// in and out: on success it holds the clean value. IsDiscount, IsScale, IsUnit and
// FindSpecificStringType leave it changed even when they fail; the other tests change it only
// on success. Scores run from 0 to about 100; a test accepts at the caller's minimum. No
// state; safe on any thread.
class TzqStringAnalyser
{
public:
    TzqStringAnalyser() = delete;

    // 0 String, 1 Integer, 2 Date, 3 Discount, 4 ID, 5 Float, 6 Scale, 7 CURRENCY, 8 UNIT.
    static qint32 FindType(QString &Content, bool DeleteBlanks, bool IsPointDecimalSeparator,
                           qint32 MinAccuracy, const QString &KnownAmountAdditions, qint32 DayOfWeek);
    // 0, or the negative code of a key word of line-item tables (see TypeToStr).
    static qint32 FindSpecificStringType(QString &Content);
    // The clean value is the number with one "." as decimal separator.
    static bool IsAmount(QString &Content, const QString &KnownAdditions, qint32 MinAccuracy,
                         bool IsPointDecimalSeparator, bool WrongDecimalSeparatorIgnore,
                         bool LeadingNilAllowed, bool ReplaceTypicleErrorchars);
    // "KW12", "KW 12/2019", "12.19" ...: BeginWeek is weekday DayOfWeek (1 Monday .. 7 Sunday,
    // anything else Monday) of that ISO week. Week 53 counts only in years that have it; the
    // year must lie after 1900 and less than eight years ahead.
    static bool IsCalenderWeek(const QString &Content, rtl::TDateTime &BeginWeek, qint32 DayOfWeek);
    static bool IsCurrency(QString &Content);
    // The earliest date of the text as "yyyy-mm-dd", after 1970-01-01 and less than four years ahead.
    static bool IsDate(QString &Content);
    static bool IsDiscount(QString &Content, qint32 Accuracy, bool IsPointDecimalSeparator);
    static bool IsID(QString &Content, qint32 Accuracy, bool IsPointDecimalSeparator);
    static bool IsIntegerWithIgnoreChars(const QString &Content, const QString &IgnoreChars,
                                         bool ReplaceTypicleErrorchars, bool IsPointDecimalSeparator,
                                         qint64 &Value);
    static bool IsScale(QString &Content, qint32 Accuracy, bool ReplaceTypicleErrorchars,
                        bool IsPointDecimalSeparator);
    static bool IsUnit(QString &Content, bool IgnoreCase, bool FalseIfMoreThenOne);
    static QString TypeToStr(qint32 TypeID);
};

// The names of this computer and its user that placeholders insert. They come
// from the system tools, which this library cannot call: the system library
// installs its provider at start-up (zqSystemStartup). Until then, and after
// an empty provider is set, a default answers from the environment and the
// host name. Safe to call from any thread.
enum class TzqSystemName : quint8 {
    UserName,                  // logon name of the current user
    UserPrincipalName,         // the user's principal name, empty when unknown
    ComputerName,              // host name without its domain
    ComputerNameFullyQualified // fully qualified DNS name of the host
};
using TzqSystemNameProvider = std::function<QString(TzqSystemName)>;
void SetSystemNameProvider(TzqSystemNameProvider provider);
QString GetSystemName(TzqSystemName name);

// Tools over string lists of UTF-16 lines. A line's name is the text before its
// first name-value separator, its value the text behind it. The "StringListElement"
// selector picks the part of each line that is tested and changed: "NAMES" the
// name, "VALUE" the value, anything else the whole line. No state; a list passed
// in must not be changed by another thread during the call.
class TzqStringLists
{
public:
    TzqStringLists() = delete;

    // The object of the first line equal to Key (the list's own look-up); nullptr when none.
    static rtl::TObject *GetObjectByNameFromStringList(const QString &Key, const rtl::TStrings &StringList);
    // 0-based position of the first (with Inverse the last) line whose value
    // equals SearchString under EqualsW; -1 when none.
    static qint32 FindValueInStringList(const QString &SearchString, const rtl::TStrings &StringList,
                                        bool TrimBefore, bool IgnoreCase, bool Inverse);
    // Replaces SearchFlag by ReplaceFlag in the selected part of every line. A line
    // whose part does not change is left as it is. A "VALUE" that becomes empty
    // deletes its line (the list's value setter); the scan then goes on with the
    // line that moved into its place. The Wide form reads and writes the value
    // stored under the line's name (the first line with that name).
    static rtl::TStrings &ReplaceInStringList(rtl::TStrings &StringList, const QString &SearchFlag,
                                              const QString &ReplaceFlag, bool IgnoreCase, bool WholeWord,
                                              const QString &StringListElement);
    static rtl::TStrings &ReplaceInWideStringList(rtl::TStrings &StringList, const QString &SearchFlag,
                                                  const QString &ReplaceFlag, bool IgnoreCase, bool WholeWord,
                                                  const QString &StringListElement);
    // Deletes every line whose selected part contains SearchFlag (or equals it, with WholeWord).
    static rtl::TStrings &DeleteWhenEqualsInStringList(rtl::TStrings &StringList, const QString &SearchFlag,
                                                       bool IgnoreCase, bool WholeWord,
                                                       const QString &StringListElement);
    static rtl::TStrings &DeleteWhenEqualsInWideStringList(rtl::TStrings &StringList,
                                                           const QString &SearchFlag, bool IgnoreCase,
                                                           bool WholeWord, const QString &StringListElement);
    // Deletes every line whose selected part contains none of the texts of the comma list.
    static rtl::TStrings &DeleteWhenNotEqualsInStringList(rtl::TStrings &StringList,
                                                          const QString &SearchFlagCommaSeparated,
                                                          bool IgnoreCase, bool WholeWord,
                                                          const QString &StringListElement);
    // Lines BeginIndex..EndIndex (0-based, both included, clipped to the list)
    // joined; WithCRLF puts CR LF between them (not after the last).
    static QString AddValues(const rtl::TStrings &List, qint32 BeginIndex, qint32 EndIndex, bool WithCRLF);
    static QString AddValues(const rtl::TStringList &List, qint32 BeginIndex, qint32 EndIndex, bool WithCRLF);
    // All lines joined with no separator.
    static QString GetCompleteContentWithoutCRLFAtEnd(const rtl::TStrings &StringList);
    // Deletes every line that is empty after trimming.
    static void RemoveEmptyLines(rtl::TStrings &Strings);
};

} // namespace zq
