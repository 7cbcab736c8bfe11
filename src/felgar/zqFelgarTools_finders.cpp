// Numbers, yes-words, dates and calendar weeks in recognised text, the document date of
// compiled pages, and lists from text and regular expressions.

#include "felgar/zqFelgarTools.h"

#include "felgar/Logging.h"
#include "felgar/zqDateFinder.h"
#include "felgar/zqFelgarClock.h"
#include "felgar/zqRegex_p.h"
#include "felgar/zqStringTools_classes_p.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqConversion.h"
#include "text/zqDateTime.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Runs of number characters: digits, with Float also "," and "."; every unit compared whole.
QStringList numberRuns(const QString &text, bool withSeparators)
{
    // Collects the runs in text order; start is the index where the open run began, or -1 while
    // none is open.
    QStringList runs;
    qsizetype start = -1;
    // Goes one step past the end, where a made-up space closes a run that reaches the last
    // character: "a12" still gives "12".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar(u' ');
        // Decides where a number is split: "1,5" is the single run "1,5" with separators, but "1"
        // and "5" without.
        const bool inRun = IsDigitUnit(c) || (withSeparators && (c == u',' || c == u'.'));
        if (inRun && start < 0)
            start = i;
        else if (!inRun && start >= 0) {
            runs.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return runs;
}

bool hasSeparator(const QString &run)
{
    return run.contains(u',') || run.contains(u'.');
}

Variant realOf(const QString &run)
{
    return Variant(TzqConversion::StrToReal(run, false, 0.0));
}

Variant integerOf(const QString &run)
{
    // A run passed here holds digits only, so the -1 given as fallback cannot be mistaken for a
    // number in the text.
    return Variant(qint64(TzqConversion::StrToInt(run, -1)));
}

QStringList foundDates(const QString &text)
{
    TStringList dates;
    qint32 region = 4;
    TzqDateFinder::GetAllDates(text, region, true, dates);
    QStringList found;
    for (qint32 i = 0; i < dates.Count(); ++i)
        found.append(dates[i]);
    return found;
}

[[noreturn]] void weekError(const QString &reason)
{
    // The checks of TryGetCalendarWeekFromText leave through here; its handler puts the reason
    // into the message the caller sees.
    throw Exception(reason);
}

qint32 yearOf(TDateTime d)
{
    quint16 y, m, day;
    DecodeDate(d, y, m, day);
    return y;
}

} // namespace

// Picks one number, or Null if the text has none. Without Float it is the first run. With Float
// the first run with a separator wins, as the likelier amount, and failing that the last run: "3 x
// 12,50" takes "12,50", "7 of 12" takes "12".
Variant TzqFelgarTools::TryGetNumeralFromText(const QString &Text, bool Float)
{
    const QStringList runs = numberRuns(Text, Float);
    if (runs.isEmpty())
        return Null();
    if (!Float)
        return integerOf(runs.first());
    for (const QString &run : runs)
        if (hasSeparator(run))
            return realOf(run);
    return realOf(runs.last());
}

TVariantArray TzqFelgarTools::TryGetNumeralsFromText(const QString &Text, bool Float)
{
    TVariantArray values;
    for (const QString &run : numberRuns(Text + u' ', Float)) {
        // With Float, plain integers and runs that start with a separator are left out: "3 12,50
        // ,5" gives only the value of "12,50".
        if (!Float)
            values.append(integerOf(run));
        else if (IsDigitUnit(run.at(0)) && hasSeparator(run))
            values.append(realOf(run));
    }
    return values;
}

Variant TzqFelgarTools::TryGetBooleanFromText(const QString &Text)
{
    // A text that is no yes-word gives Null, not false, so the caller cannot tell a "no" from a
    // text without an answer.
    return TzqConversion::StrToBool(Text) ? Variant(true) : Null();
}

Variant TzqFelgarTools::TryGetBooleanFromText(const QString &Text, const QString &BoolTrue)
{
    // Without yes-words of the caller's own, the overload above decides, and with it Null becomes
    // a possible result.
    if (BoolTrue.isEmpty())
        return TryGetBooleanFromText(Text);
    return Variant(TzqConversion::StrToBoolExt(Text, BoolTrue, QString()));
}

Variant TzqFelgarTools::TryGetDateFromText(const QString &Text)
{
    // The dates come in the order GetAllDates lists them, and the first one is taken. They are
    // handed on to StrToDate_ISO as text.
    const QStringList dates = foundDates(Text);
    if (dates.isEmpty())
        return Null();
    return Variant(TzqDateTime::StrToDate_ISO(dates.first()));
}

TVariantArray TzqFelgarTools::TryGetDatesFromText(const QString &Text)
{
    TVariantArray values;
    for (const QString &date : foundDates(Text))
        values.append(Variant(TzqDateTime::StrToDate_ISO(date)));
    return values;
}

// Sorts the stand-alone numbers of the text by their count of digits and takes week and year from
// the first combination that fits. Gives 0.0 if neither this nor the fallback finds a week, and
// throws if the numbers found cannot be a week and a year.
TDateTime TzqFelgarTools::TryGetCalendarWeekFromText(const QString &Text, TDateTime DocumentDate,
                                                     TzqElementSubDataType DateType)
{
    TDateTime result = 0.0;
    try {
        // 0.0 stands for "no document date"; the current time then sets the range of years.
        const TDateTime documentDate = DocumentDate == 0.0 ? TzqFelgarClock::Now() : DocumentDate;
        const qint32 y0 = yearOf(documentDate);
        // For a document of 2024, shortYear is 24 and thousands is 2000.
        const qint32 shortYear = y0 % 100;
        const qint32 thousands = y0 / 1000 * 1000;
        TStringList one, two, four;
        // The word boundaries on both sides keep parts of longer numbers out, and digits joined to
        // letters too: "05/2024" gives one two-digit and one four-digit number, "KW12" gives none.
        TzqStrings::GetAllRegExResults(Text, QStringLiteral("\\b(\\d{1}\\b)"), one);
        TzqStrings::GetAllRegExResults(Text, QStringLiteral("\\b(\\d{2}\\b)"), two);
        TzqStrings::GetAllRegExResults(Text, QStringLiteral("\\b(\\d{4}\\b)"), four);
        auto number = [](const TStringList &list, qint32 i) {
            return qint32(TzqConversion::StrToInt(list[i], 0));
        };

        qint32 week = 0;
        qint32 year = y0;
        // A year near the document's and a week of the year, or the matching error.
        auto checkYearAndWeek = [&] {
            // With a document of 2024 the years 2023 to 2029 pass.
            if (year < y0 - 1 || year > y0 + 5)
                weekError(QStringLiteral("invalid year"));
            if (week > 53)
                weekError(QStringLiteral("invalid week"));
        };
        // The order of the branches matters: a four-digit year is the clearest sign, so both
        // combinations with one are tried first. "05/2024" gives week 5 of 2024.
        if (two.Count() == 1 && four.Count() == 1) {
            year = number(four, 0);
            week = number(two, 0);
            checkYearAndWeek();
        } else if (one.Count() == 1 && four.Count() == 1) {
            year = number(four, 0);
            week = number(one, 0);
            checkYearAndWeek();
        } else if (one.Count() == 1 && two.Count() == 1) {
            // A two-digit year is expanded before it is held against the range.
            year = thousands + number(two, 0);
            week = number(one, 0);
            checkYearAndWeek();
        } else if (two.Count() == 2) {
            // With two two-digit numbers only the date order of the document tells which is the
            // year: first for YMD, last for DMY and MDY.
            if (DateType == zqDT_DateTime_Date_YMD) {
                year = number(two, 0);
                week = number(two, 1);
            } else if (DateType == zqDT_DateTime_Date_DMY || DateType == zqDT_DateTime_Date_MDY) {
                week = number(two, 0);
                year = number(two, 1);
            }
            // Swaps the two if the assumed order cannot hold. For a document of 2024 in DMY order,
            // "24/05" is first read as week 24 of year 5; 24 equals the short year and 5 is below
            // it, so it becomes week 5 of year 24. "12/24" stays as it is.
            if (week > 53 || (week == shortYear && year < shortYear) || year > shortYear + 1)
                std::swap(week, year);
        }
        // Reached with both above 53 only from two two-digit numbers such as "60 70", where no
        // swap can yield a week.
        if (week > 53 && year > 53)
            weekError(QStringLiteral("invalid calender week"));
        // Completes the years of the two-digit branch, 24 to 2024; it must come after the swap,
        // which compares short years.
        if (year < 100)
            year += thousands;
        // If no branch applied, week is still 0 and the result stays 0.0, which leads to the
        // fallback below.
        if (week >= 1 && week <= 53)
            result = TzqDateTime::WeekToDate(week, year);
    } catch (const Exception &e) {
        // Wraps the reason and leaves the method, so the fallback is not tried after a failed
        // check.
        throw Exception(QStringLiteral("compiling calendar week exception (") + e.Message + u')');
    }
    // weekStart is taken over only if IsCalenderWeek reports a hit; otherwise the caller gets 0.0.
    if (result == 0.0) {
        TDateTime weekStart = 0.0;
        if (TzqStringAnalyser::IsCalenderWeek(Text, weekStart, 1))
            result = weekStart;
    }
    return result;
}

TDateTime TzqFelgarTools::GetDocumentDate(const TzqFelgarPages &ProcPages, TzqElementSubDataType &DocDateType)
{
    // These two values stand if no page has a usable date: the current time and the DMY order.
    TDateTime result = TzqFelgarClock::Now();
    DocDateType = zqDT_DateTime_Date_DMY;
    for (const TzqFelgarPage &page : ProcPages) {
        for (const TzqFelgarZone &zone : page.Zones) {
            const bool dateZone =
                zone.DataType == zqDT_DateTime_Date || zone.DataType == zqDT_DateTime_Date_YMD ||
                zone.DataType == zqDT_DateTime_Date_DMY || zone.DataType == zqDT_DateTime_Date_MDY;
            if (!dateZone || TzqTypes::VarIsInitial(zone.Value))
                continue;
            try {
                // The conversion comes first: if it throws, DocDateType is not touched and still
                // belongs to the date in result.
                result = zone.Value.toDateTime();
                DocDateType = zone.DataType;
                // Ends the zones of this page only; the search goes on with the next page, and a
                // date found there replaces this one.
                break;
            } catch (const Exception &) {
                ZQ_LOG_CAUGHT(lcFelgar); // a value that is no date is passed over
            }
        }
    }
    return result;
}

bool TzqFelgarTools::StringToList(const QString &myString, TStringList &myStringList) const
{
    myStringList.Clear();
    // Trailing blank lines are cut, then one line feed is added so that the loop also finds the
    // end of the last line. An empty text therefore gives one entry, a single space.
    const QString text = TrimRight(myString) + u'\n';
    qsizetype start = 0;
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', start)) {
        // The trim takes off the line end, and each entry then ends with exactly one space:
        // "a\r\nb" becomes "a " and "b ".
        myStringList.Add(TrimRight(text.mid(start, lf + 1 - start)) + u' ');
        start = lf + 1;
    }
    return true;
}

// Gives every line a space at both ends and the same line end, so an expression can ask for a
// blank before or after a word even at the edge of a line. "a\nb" becomes " a \r\n b \r\n"; an
// empty text stays empty.
QString TzqFelgarTools::PrepareTextForRegularExpression(const QString &Source) const
{
    QString prepared;
    prepared.reserve(Source.size() + Source.size() / 8 + 4);
    qsizetype start = 0;
    const qsizetype n = Source.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && Source.at(end) != u'\r' && Source.at(end) != u'\n')
            ++end;
        prepared += u' ';
        prepared += QStringView(Source).mid(start, end - start);
        prepared += QStringLiteral(" \r\n");
        // Skips the second half of a CR LF pair, which would otherwise count as an extra empty
        // line.
        if (end < n && Source.at(end) == u'\r' && end + 1 < n && Source.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return prepared;
}

namespace {

// Every whole match of every expression (one per non-empty trimmed line of Expression), in order.
template <typename Visit>
void forEachExpressionMatch(const QString &prepared, const QString &Expression, Visit visit)
{
    // Only CR LF separates expressions. Each one is trimmed, so a blank that matters at its start
    // or end must be written as an escape such as \s.
    for (const QString &line : Trim(Expression).split(QStringLiteral("\r\n"))) {
        const QString expression = Trim(line);
        if (expression.isEmpty())
            continue;
        for (const QString &m : AllMatches(TzqStrings::CompileRegEx(expression), prepared))
            visit(m);
    }
}

} // namespace

QString TzqFelgarTools::GetFromRegularExpression(const QString &Source, const QString &Expression) const
{
    QString result;
    forEachExpressionMatch(PrepareTextForRegularExpression(Source), Expression, [&result](const QString &m) {
        const QString line = m + QStringLiteral("\r\n");
        if (!result.contains(line))
            result += line;
    });
    return result;
}

bool TzqFelgarTools::GetListFromRegularExpression(const QString &Source, const QString &Expression,
                                                  TStringList &List, bool Extend) const
{
    // With Extend the old entries stay, and the check below also keeps out matches that are
    // already among them.
    if (!Extend)
        List.Clear();
    forEachExpressionMatch(PrepareTextForRegularExpression(Source), Expression, [&List](const QString &m) {
        if (List.IndexOf(m) < 0)
            List.Add(m);
    });
    // True even if nothing matched; the caller has to look at List.
    return true;
}

} // namespace zq
