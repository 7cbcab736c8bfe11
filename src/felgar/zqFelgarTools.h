#pragma once

// The extraction tools object: its settings and message lines, zones and points as stored
// texts, word and token lists of recognised text with the approximate word search, and the
// finders of numbers, yes-words, dates and calendar weeks in recognised text.
//
// An object is used by one thread at a time; the class operations are safe on any thread.
// Loaders and writers catch every exception, keep its text in Message and return False.

#include "felgar/zqFelgarClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "text/zqMath.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QString>

namespace zq {

class TzqConsoleTools;

class TzqFelgarTools
{
public:
    TzqFelgarTools();

    QString Version;                         // "3.2.0"
    QString Message;                         // text of the last exception an operation reported by its result
    rtl::TStringList *Messages = nullptr;    // collects formatted log lines; the caller's
    QString TempPath;                        // the document compiler's result and log files
    bool BackupChanges = false;              // read by the project store
    TzqFelgarProcessOptions ProcessOptions;  // zqXO_DebugMessages lets debug lines through
    TzqConsoleTools *ConsoleTools = nullptr; // formats the lines; the caller's

    // --- Messages, zones and points ---
    // Adds one formatted line to Messages; debug lines only with zqXO_DebugMessages. Always True.
    bool AddMessage(TzqLogInfoType Typ, const QString &Msg);
    // "Left,Top,Width,Height" ("." as decimal separator); anything unreadable gives zeros.
    TRelRect ParseFelgarZoneStr(const QString &ZStr) const;
    // At most three decimals, whole numbers without them: 1,2.500,0,10.
    QString GetFelgarZoneStr(const TRelRect &Zone) const;
    TFloatPoint ParseFelgarPointStr(const QString &PStr) const;
    QString GetFelgarPointStr(const TFloatPoint &Point) const;
    TStringArray GetStringArrayFromStringList(const rtl::TStringList &List) const;
    // The system folder's "data/classify/<project>/<form>/" with "samples/", "templates/" or
    // nothing, created. Both ids must be record ids (32 hexadecimal digits); others give the
    // empty text and create nothing.
    QString GetClassifyLearnFolder(const TIdType &ProjectId, const TIdType &FormId,
                                   TzqClassifyLearnFolderType FolderType) const;
    // Fills the first inactive slot of BlobList (or a new one) from a file or from Data.
    bool AddBlob(const QString &FileName, const QString &Name, const QByteArray &Data, TzqDataOrigin Origin,
                 TzqDocumentBlobs &BlobList) const;
    // Frees slot BlobId (0-based); False for an index outside the list.
    bool RemoveBlob(qint32 BlobId, TzqDocumentBlobs &BlobList) const;

    static TRelRect InflateRect(const TRelRect &Rect, qint32 x);
    // Width and Height become absolute values: a rectangle deflated past zero stays positive.
    static TRelRect DeflateRect(const TRelRect &Rect, qint32 x);
    static TRelRect MergeRects(const TRelRect &Rect1, const TRelRect &Rect2);

    // --- Word and token lists, approximate search ---
    // The distinct words of Source (separated by blanks, control characters and
    // !"'(),/:;<=>?[\]{}), one full stop trimmed at each end, MinLength to MaxLength long and
    // not one character repeated. Words is replaced when a word is found, else left as it was.
    bool CompileWordList(const QString &Source, TzqFelgarWords &Words, qint32 MinLength,
                         qint32 MaxLength) const;
    // Every substring of TokenLength code units of every line (lines end at CR LF), duplicates kept.
    bool CompileTokenList(const QString &Source, TzqFelgarWords &Words, qint32 TokenLength) const;
    // The Offset of the word (WordBased) or token most like Find, when it scores at least
    // Accuracy percent; -1 otherwise. BestHit, HitAccuracy (score + 0.001) and HitPosition
    // (column, row) describe the best candidate even below Accuracy; HitAccuracy is left as
    // it was when Find or Source is blank.
    qint32 FuzzyPos(const QString &Find, const QString &Source, const TWideStringArray &Exclusions,
                    qint32 Accuracy, TzqFelgarSearchAlgorithm Algorithm, QString &BestHit,
                    double &HitAccuracy, TPoint &HitPosition, bool WordBased) const;

    // --- Value finders ---
    // The first run of digits as a 64-bit integer, or with Float the first run holding "," or
    // "." (else the last run) as a double; Null when the text has no run (with Float a run of
    // separators alone reads as 0).
    static rtl::Variant TryGetNumeralFromText(const QString &Text, bool Float);
    static TVariantArray TryGetNumeralsFromText(const QString &Text, bool Float);
    // True for a yes-word, else Null.
    static rtl::Variant TryGetBooleanFromText(const QString &Text);
    // With a non-empty BoolTrue: True when Text equals it ignoring case, else False.
    static rtl::Variant TryGetBooleanFromText(const QString &Text, const QString &BoolTrue);
    static rtl::Variant TryGetDateFromText(const QString &Text);
    static TVariantArray TryGetDatesFromText(const QString &Text);
    // First day of the calendar week the text names, or 0; raises "compiling calendar week
    // exception (...)" for a year out of range or an impossible week.
    static rtl::TDateTime TryGetCalendarWeekFromText(const QString &Text, rtl::TDateTime DocumentDate,
                                                     TzqElementSubDataType DateType);
    // The date of the first date zone of the last page that has one (now, DMY when none).
    static rtl::TDateTime GetDocumentDate(const TzqFelgarPages &ProcPages,
                                          TzqElementSubDataType &DocDateType);

    // --- Text to lists ---
    // One entry per line, each with its trailing white space replaced by one blank.
    bool StringToList(const QString &myString, rtl::TStringList &myStringList) const;
    // Every line framed by blanks and ended with CR LF.
    QString PrepareTextForRegularExpression(const QString &Source) const;
    // The distinct whole matches of the expressions (one per line of Expression), each
    // followed by CR LF. An invalid expression raises Exception.
    QString GetFromRegularExpression(const QString &Source, const QString &Expression) const;
    // The same matches added to List (cleared first unless Extend) when its lookup lacks them.
    bool GetListFromRegularExpression(const QString &Source, const QString &Expression,
                                      rtl::TStringList &List, bool Extend) const;
};

} // namespace zq
