#pragma once

// Not interface: regular expressions of the extraction tools. As the stored patterns of projects
// expect, "." matches line breaks; everything else is Perl's (PCRE2) behaviour.

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

namespace zq::zqfelgar_detail {

// Compiled with the defaults; may be invalid (TzqStrings::CompileRegEx raises for that).
QRegularExpression ScriptRegex(const QString &Pattern);
// Every whole match in Text order.
QStringList AllMatches(const QRegularExpression &Re, const QString &Text);

} // namespace zq::zqfelgar_detail
