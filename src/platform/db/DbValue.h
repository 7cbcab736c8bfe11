#pragma once

// The value type of fields and parameters (the run-time layer's Variant), and its bridge to
// Qt's drivers: Null and Empty both travel as SQL NULL, a text always as text.
#include "platform/rtl/Variant.h"

namespace zq::db {

using DbValue = rtl::Variant;

inline QVariant toQt(const DbValue &value)
{
    QVariant v = value.toQVariant();
    switch (v.typeId()) {
    case QMetaType::QString:
        // The drivers bind a null QString as SQL NULL, which no "=" finds again: text stays text.
        if (v.toString().isNull())
            return QVariant(QStringLiteral(""));
        break;
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        // The drivers know no integers below 32 bits: they would bind these as their text, and
        // an 8-bit one as a character.
        return QVariant(v.toInt());
    default:
        break;
    }
    return v;
}
// A value the driver read; isNull tells SQL NULL apart from an empty text.
inline DbValue fromQt(const QVariant &value, bool isNull = false)
{
    return isNull || !value.isValid() ? rtl::Variant::Null() : rtl::Variant::fromQVariant(value);
}

} // namespace zq::db
