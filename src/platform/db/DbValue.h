#pragma once

// The value type of fields and parameters (the run-time layer's Variant), and its bridge to
// Qt's drivers: Null and Empty both travel as SQL NULL, a text always as text.
#include "platform/rtl/Variant.h"

namespace zq::db {

using DbValue = rtl::Variant;

inline QVariant toQt(const DbValue &value)
{
    QVariant v = value.toQVariant();
    // The drivers bind a null QString as SQL NULL, which no "=" finds again: text stays text.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QVariant(QStringLiteral(""));
    return v;
}
// A value the driver read; isNull tells SQL NULL apart from an empty text.
inline DbValue fromQt(const QVariant &value, bool isNull = false)
{
    return isNull || !value.isValid() ? rtl::Variant::Null() : rtl::Variant::fromQVariant(value);
}

} // namespace zq::db
