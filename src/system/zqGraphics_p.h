#pragma once

#include "text/zqTypes_enums.h"

#include <QtGui/QColor>

namespace zq::system_p {

// The low three bytes of a colour value, without resolving system colours.
inline QColor GraphicsColorOf(TColor color)
{
    const quint32 v = quint32(color);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

inline TColor GraphicsColorFrom(quint32 red, quint32 green, quint32 blue)
{
    return TColor((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}

} // namespace zq::system_p
