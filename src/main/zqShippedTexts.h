#pragma once

// The client's texts as the program ships them: a language file among the program's resources, in
// the translation store's XML form. An installation's own store may lack texts (or have none at
// all); the shipped ones fill the gaps, so no text key ever reaches the operator.
//
// Threads: the GUI thread.

#include <QtCore/QString>

namespace zq {

namespace zqTranslation {
class TzqTranslation;
} // namespace zqTranslation

// Where the shipped language file is.
QString ShippedTextsPath();

// Adds the shipped text of every key that Translation lacks or holds empty, in Translation's
// language, or in English when that language is not shipped. Returns how many were added.
qint32 AddShippedTexts(zqTranslation::TzqTranslation &Translation);

} // namespace zq
