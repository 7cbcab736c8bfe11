#pragma once

// The encodings of an ini file, shared by its reader and its writer.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq::rtl {

enum class IniEncoding { Ansi, Utf8, Utf16LE };

// The text of an ini file's bytes: UTF-16 LE or UTF-8 after their byte-order mark, else ANSI;
// encoding (when given) gets the one found.
QString decodeIniBytes(const QByteArray &bytes, IniEncoding *encoding = nullptr);

} // namespace zq::rtl
