#pragma once

#include "platform/rtl/StringList.h"

#include <QtCore/QStringList>

namespace zq::test {

// The lines of a string list, for comparing a whole list in one expectation.
inline QStringList lines(const rtl::TStrings &list, qint32 from = 0)
{
    QStringList out;
    for (qint32 i = from; i < list.Count(); ++i)
        out << list[i];
    return out;
}

} // namespace zq::test
