#pragma once

#include <QtCore/QString>

namespace zq {

namespace system_p {

// LF line ends become CR LF unless the text already holds a CR LF (the rule of
// element texts read from a document).
QString withCrLfLineEnds(QString text);
// Every code unit is one XML allows in a text (surrogates are not).
bool isXmlText(QStringView text);

} // namespace system_p

} // namespace zq
