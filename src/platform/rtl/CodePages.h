#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq::rtl {

// Conversions between UTF-16 and the fixed 8-bit code pages of the system:
// the ANSI page is windows-1252, the OEM page IBM850, whatever the process
// locale says. All functions are thread-safe and allocation-light; characters
// a page cannot hold become '?' (one per code point).

QString AnsiToUnicode(const QByteArray &ansi);
QByteArray UnicodeToAnsi(const QString &text);
QString OemToUnicode(const QByteArray &oem);
QByteArray UnicodeToOem(const QString &text);
QString Utf8ToUnicode(const QByteArray &utf8);
QByteArray UnicodeToUtf8(const QString &text);
QString Latin1ToUnicode(const QByteArray &latin1);
QByteArray UnicodeToLatin1(const QString &text);

// Decodes n bytes of the ANSI page into dest, which holds at least n code units.
void AnsiToUnicode(const char *src, qsizetype n, QChar *dest);

// Single characters of the ANSI page (hot paths: per-byte case folding and comparison).
QChar AnsiCharToUnicode(char c);
// '?' when the page cannot hold the character.
char UnicodeCharToAnsi(QChar c);

} // namespace zq::rtl
