#pragma once

// Dates and times in text: reading by lists of formats, the two time-stamp
// forms in which dates are stored and sent, ISO 8601 and plain storage forms,
// local time and UTC, and small calendar questions. No state; every operation
// may run on any thread.
//
// The readers follow the rules of stored and typed dates (century window, two-number dates,
// blanks), not Qt's date parsing. Date-times are local wall-clock values unless
// an operation says otherwise.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace zq {

class TzqDateTime
{
public:
    TzqDateTime() = delete;

    // --- Reading by formats (never raise; Default when nothing fits) ---
    // Pass format lists as QList<QString> (a braced list of literals would fit
    // both the text and the 8-bit overloads).
    // The short date format of the process-wide settings.
    static rtl::TDateTime StrToDate(const QString &Str, rtl::TDateTime Default);
    // Formats are tried in order; a format's separator must occur in the text.
    static rtl::TDateTime StrToDateExt(const QString &Str, const QList<QString> &Formats,
                                       rtl::TDateTime Default);
    static rtl::TDateTime StrToDateExt(const QString &Str, const QList<QByteArray> &Formats,
                                       rtl::TDateTime Default);
    static rtl::TDateTime StrToTimeExt(const QString &Str, const QList<QString> &Formats,
                                       rtl::TDateTime Default);
    static rtl::TDateTime StrToDateTimeExt(const QString &Str, const QList<QString> &DateFormats,
                                           const QList<QString> &TimeFormats, rtl::TDateTime Default);
    static rtl::TDateTime StrToDateTimeExt(const QString &Str, const QList<QByteArray> &DateFormats,
                                           const QList<QByteArray> &TimeFormats, rtl::TDateTime Default);

    // --- Time stamps ---
    // CompMode: "#<date>#<time>"; otherwise "<date as 8 hex digits>h<time as 8 hex digits>h".
    static QByteArray TimeStampToStr(const rtl::TTimeStamp &Stamp, bool CompMode);
    // Reads either stamp form, or else a date text. False when the text cannot be read at all.
    static bool StrToTimeStamp(const QString &StampStr, rtl::TTimeStamp &TimeStamp);
    // Raises EConvertError for a stamp of day 0 or less or an impossible time.
    static rtl::TDateTime TimeStampStrToDateTime(const QString &StampStr);
    static QByteArray DateTimeToTimeStampStr(rtl::TDateTime MyDateTime, bool CompMode);
    // "yyyymmddhhnnsszzz" of now, local time or UTC.
    static QString CreateTimeStampStr();
    static QString CreateGMTTimeStampStr();

    // --- ISO 8601 and storage forms ---
    // Date and time: "yyyy-mm-ddThh:nn:ss.zzz" + the local zone's offset for that
    // date ("+01:00", "Z" for UTC); time only "hh:nn:ss"; date only "yyyy-mm-dd".
    static QString DateTimeToISO8601Str(rtl::TDateTime MyDateTime);
    // A text with a zone designator is converted to local time; failures raise
    // EConvertError with ARaiseExceptions, otherwise give 0.
    static rtl::TDateTime ISO8601ToDateTime(const QString &ADateTime, bool ARaiseExceptions);
    // "yyyy-mm-dd hh:nn:ss"
    static QString DateTimeToISOStr(rtl::TDateTime MyDateTime);
    static rtl::TDateTime StrToDateTime_YYYYMMDDHHNNSS(const QString &Str);
    static rtl::TDateTime StrToDateTime_YYYYMMDD(const QString &Str);
    static rtl::TDateTime StrToDate_ISO(const QString &Str);
    static rtl::TDateTime StrToDateTime_ISO(const QString &Str);

    // --- Calendar and durations ---
    static qint32 GetQuarter();
    // "hh:nn:ss", "1 day hh:nn:ss", "<n> days hh:nn:ss"
    static QByteArray SecToTimeExt(qint32 S);
    // "1 hour, 2 minutes and 5 seconds"
    static QByteArray SecToLangTime(quint32 S);
    // 1 (Sunday) .. 7 (Saturday) for an English or German day name or its prefix; 0 when none fits.
    static qint32 GetDayNumberFromStr(const QByteArray &DayName);
    static bool StrIsToday(const QByteArray &DayName);
    // The short date format with every "/" replaced by the date separator.
    static QString ShortDateFormat();
    static QString ShortDateFormat(const rtl::TFormatSettings &LocaleFormat);
    // A locale name ("de-DE") or a two/three-letter language code from the language
    // table; raises Exception "LCID for locale <Locale> not found!" for an unknown code.
    static QString ShortDateFormat(const QString &Locale);
    // The Monday of ISO week Week of Year; a Week outside 1..53 gives the Monday on or before 1 January.
    static rtl::TDateTime WeekToDate(qint32 Week, qint32 Year);
    // Seconds, or milliseconds above 999,999,999,999; no zone conversion.
    static rtl::TDateTime UnixTimeToDateTime(qint64 UnixTime);

    // --- Local time and UTC (the zone's offset at the value's own date) ---
    static rtl::TDateTime LocaleDateTimeToGMT(rtl::TDateTime AValue);
    static rtl::TDateTime GMTToLocaleDateTime(rtl::TDateTime AValue);
    static rtl::TDateTime GMTNow();
};

} // namespace zq
