#pragma once

#include "system/zqConfigTools.h"

#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

namespace zq {

namespace system_p {

// Blanks and control characters cut at both ends.
QString trimControl(const QString &s);
// Trimmed, one leading "/" removed, trimmed again; a trailing "/" stays.
QString normaliseName(const QString &name);
// The element name form: blanks and ":" as "_", empty path parts dropped, a
// part starting with a digit or with "XML" (any case) gets a leading "_".
QString sanitiseName(const QString &name);
// A part of a name that starts with a digit or with "XML" (any case) gets a "_".
bool partNeedsPrefix(QStringView part);
// The lookup key of a name.
QString keyOf(const QString &name);
// The first inactive slot, growing the list (to 100, then doubling) when there is none.
qint32 takeFreeSlot(TzqConfigList &list);
// Free slots at the end are dropped; with KeepWhenNoneActive a list without any
// active slot keeps its length.
void dropTrailingFreeSlots(TzqConfigList &list, bool keepWhenNoneActive);
// The element name of one part of a Param: blanks and ":" as "_", and a "_"
// before a leading digit or "XML". The part itself when nothing changes, else
// a view of BUFFER.
QStringView elementNameOf(QStringView part, QVarLengthArray<QChar, 128> &buffer);
QString elementName(QStringView part);
// The text of an entry's element and of an extra attribute in the written string.
QString elementText(const TzqConfigPart &part, bool Compress, bool Enhanced);
QString attributeText(const rtl::Variant &value);

} // namespace system_p

} // namespace zq
