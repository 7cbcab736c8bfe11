#pragma once

// Helpers shared by the date and time tools' source files.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace zq {

namespace text_p {

// Settings empty but for what a reader is handed (no separators, no AM/PM words).
rtl::TFormatSettings ReaderSettings();
// First character of the lower-cased format that is none of `letters`, else fallback.
QChar FormatSeparator(const QString &format, const char *letters, QChar fallback);
// The date-and-time reading by two format lists; false when no pair fits.
bool TryStrToDateTimeExt(const QString &str, const QList<QString> &dateFormats,
                         const QList<QString> &timeFormats, rtl::TDateTime &result);

// Whole milliseconds on a straight time line (days before 1899-12-30 included).
qint64 LinearMSecs(rtl::TDateTime value);
rtl::TDateTime FromLinearMSecs(qint64 msecs);
rtl::TDateTime AddSecs(rtl::TDateTime value, qint64 secs);
// Offset from UTC in seconds of the local zone at a local or at a UTC date-time.
int LocalOffsetSecs(rtl::TDateTime local);
int UtcOffsetSecs(rtl::TDateTime utc);

QString Digits(int value, int width);
QString DateText(quint16 y, quint16 m, quint16 d);
QString TimeText(quint16 h, quint16 n, quint16 s);
QString Compact17(rtl::TDateTime value);

} // namespace text_p

} // namespace zq
