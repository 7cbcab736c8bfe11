#pragma once

// Escaping text for a JavaScript (and JSON) string literal, appended to text being written.

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace zq {

// AValue escaped as TzqStrings::StringToJScriptString escapes it (\b \t \n \f \r, \" \/ \\, other
// codes below 32 and from 128 on as \uXXXX), written from Out on, which has room for six
// characters per character of AValue; the position behind it.
QChar *WriteJScriptString(QChar *Out, QStringView AValue);

} // namespace zq
