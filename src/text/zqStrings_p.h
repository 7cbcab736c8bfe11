#pragma once

// Internal helpers shared by the zqStrings_*.cpp files; not part of the toolkit's surface.

#include "platform/rtl/StringList.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace zq {

namespace text_p {

// The placeholder that marks the search text inside a template.
inline constexpr char16_t kSearchPlaceholder[] = u"%SEARCH_STRING%";

// Trimming drops every leading and trailing character at or below the blank.
inline QStringView trimmedView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.sliced(b, e - b);
}

inline QByteArrayView trimmedView(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && quint8(s[b]) <= 32)
        ++b;
    while (e > b && quint8(s[e - 1]) <= 32)
        --e;
    return s.sliced(b, e - b);
}

// Trimmed copy that shares the source's data when nothing is cut.
inline QString trimmedCopy(const QString &s)
{
    const QStringView v = trimmedView(QStringView(s));
    return v.size() == s.size() ? s : v.toString();
}

inline QByteArray trimmedCopy(const QByteArray &s)
{
    const QByteArrayView v = trimmedView(QByteArrayView(s));
    return v.size() == s.size() ? s : v.toByteArray();
}

// Delphi's Copy on a view: a start below 1 starts at the first character and still takes
// Count characters; stops at the end; empty for Count <= 0.
template <class View> View copyView(View s, qint64 pos, qint64 count)
{
    if (count <= 0)
        return View();
    qint64 start = pos < 1 ? 0 : pos - 1;
    if (start >= s.size())
        return View();
    return s.sliced(start, qMin<qint64>(count, s.size() - start));
}

// Upper-casing per UTF-16 code unit (length never changes, so positions stay valid).
QString upperW(QStringView s);
QString lowerW(QStringView s);
// a..z only.
QByteArray upperAscii(QByteArrayView s);
// Upper-casing through the ANSI code page, per code unit.
QByteArray upperAnsi(const QByteArray &s);

// 0-based index of needle in hay at or after from, -1 when absent or needle empty.
inline qsizetype indexOfW(QStringView hay, QStringView needle, qsizetype from)
{
    if (needle.isEmpty() || from > hay.size() - needle.size())
        return -1;
    return hay.indexOf(needle, from);
}

inline qsizetype indexOfA(QByteArrayView hay, QByteArrayView needle, qsizetype from)
{
    if (needle.isEmpty() || from > hay.size() - needle.size())
        return -1;
    return hay.indexOf(needle, from);
}

// 0-based index of the last needle in hay, -1 when absent or needle empty. The start is passed
// explicitly: Qt 6.4's default lets a match run past the end of a view into the text behind it.
inline qsizetype lastIndexOfW(QStringView hay, QStringView needle)
{
    if (needle.isEmpty() || needle.size() > hay.size())
        return -1;
    return hay.lastIndexOf(needle, hay.size() - needle.size());
}

// Does needle stand in hay at the 0-based index at (at >= 0)?
inline bool matchesAt(QStringView hay, QStringView needle, qsizetype at)
{
    return at >= 0 && at <= hay.size() - needle.size() && hay.sliced(at, needle.size()) == needle;
}

// a + b + c in one allocation (Qt 6.4 has no operator+ for views).
inline QString concat(QStringView a, QStringView b, QStringView c = {})
{
    QString out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}

// Replace-all: left to right, non-overlapping, exact; returns content itself when nothing matches.
QString replaceAll(const QString &content, QStringView search, QStringView replacement);
QByteArray replaceAll(const QByteArray &content, QByteArrayView search, QByteArrayView replacement);

// Template text with every placeholder replaced by the search text.
QString fillTemplate(const QString &templ, const QString &searchText);

// An expression with the toolkit's engine settings: case-sensitive, "." matches line breaks.
// Raises Exception with the engine's reason for an invalid expression.
QRegularExpression compileRegex(const QString &pattern);

// Calls fn(match) for every match of re in content, from the start and then behind each match
// (an empty match moves on by one character); fn returns false to stop.
template <class Fn> void forEachMatch(const QRegularExpression &re, const QString &content, Fn fn)
{
    QRegularExpressionMatchIterator it = re.globalMatch(content);
    while (it.hasNext())
        if (!fn(it.next().captured(0)))
            return;
}

// Appends to list every match that is not empty after trimming.
void addNonBlankMatches(const QRegularExpression &re, const QString &content, rtl::TStrings &list);

} // namespace text_p

} // namespace zq
