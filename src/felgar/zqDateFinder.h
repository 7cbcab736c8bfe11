#pragma once

// Calendar dates in the text of a recognised page, as "yyyy-mm-dd" texts: month names of
// thirteen languages become numbers, the field order (region) is detected or given, the
// matches of date patterns for that order are collected, normalised and checked.
//
// Region codes: 0 day-month-year, 1 month-day-year, 2 year-month-day, 3 detection found no
// date, 4 detect. "Today" (the current year of the patterns, the nearness of a date) comes
// from TzqFelgarClock. Class operations only; safe on any thread. Text without dates gives
// empty lists, never an error; every pattern is bounded, so the work grows with the text.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

#include <QtCore/QString>

namespace zq {

class TzqDateFinder
{
public:
    TzqDateFinder() = delete;

    // Fills AllDatesList with the dates of Content and returns it; RegionId 4 asks for detection
    // and receives the detected code. Month names are replaced in a copy: Content stays as it is.
    static rtl::TStringList &GetAllDates(const QString &Content, qint32 &RegionId,
                                         bool GetWordDateFormatAndReplace, rtl::TStringList &AllDatesList);
    // Lower-cases Text and replaces month names (also approximate ones) standing as whole words by
    // DateSeparator, the two-digit month and DateSeparator; ordinal endings after digits and the
    // words "the" and "of" go. True when a month name was found. Only the built-in labels are
    // known: a non-empty MonthLable looks for none.
    static bool ReplaceMonthLablesEx(QString &Text, const QString &DateSeparator, const QString &MonthLable);
    // The same with exact month names only.
    static bool ReplaceMonthLables(QString &Text, const QString &DateSeparator, const QString &MonthLable);
    // Matches of one region's patterns for the delimiters ".", "-" and "/", appended to
    // ResultList; rates the delimiters (count, and a rule that holds for unambiguous dates).
    static rtl::TStringList &GetDatesAboutRegExResult(const QString &Content, qint32 RegionType,
                                                      rtl::TStringList &UsedDelimiterList,
                                                      QString &BestDelimiter, qint32 &MaxCount,
                                                      bool &Is100ProcentRuleTrue,
                                                      rtl::TStringList &ResultList);
    // Dates with a month and a year only, as the first of their month.
    static rtl::TStringList &TestMonthDateValue(const QString &Content, qint32 &RegionType,
                                                rtl::TStringList &ResultList);
    // One found date as "yyyy-mm-dd" (Probability 100), or the empty text.
    static QString CheckDate(const QString &DateStr, qint32 RegionId, qint32 &Probability);
    // Weeks from Sunday to Saturday; week 1 holds the year's first Wednesday.
    static qint32 WeekOfDate(rtl::TDateTime ADateValue);
    // Whole days between the two moments, never negative.
    static qint32 DaysBetween2(rtl::TDateTime Datetime1, rtl::TDateTime DateTime2);
    // Has no work of its own: AllDatesList comes back unchanged.
    static rtl::TStringList &GetAllDatesEx(QString &Content, qint32 &RegionId,
                                           rtl::TStringList &AllDatesList);
};

} // namespace zq
