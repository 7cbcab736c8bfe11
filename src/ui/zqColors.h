#pragma once

// Colours of stored settings and layouts (TColor: red in the low byte) at the widget edge.

#include "text/zqTypes.h"

#include <QtGui/QColor>

namespace zq {

// The colour painting uses; a negative value is a system colour, taken from the application's palette.
QColor ToQColor(TColor Color);
// The low three bytes as red, green and blue.
TColor FromQColor(const QColor &Color);

// The value of "no colour" in stored layouts.
constexpr TColor clNone = 0x1FFFFFFF;

} // namespace zq
