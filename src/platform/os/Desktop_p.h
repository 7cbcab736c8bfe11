#pragma once

// Not interface: what the desktop's widget implementation takes from the window system directly.

#include <QtCore/QString>

namespace zq::os::detail {

// Asks the top-level window of any program on the X display ($DISPLAY) whose title is exactly
// caption to close, as a window manager's close button does. False, with the reason logged,
// when there is no X display, no such window, or the window cannot be asked.
bool closeX11WindowByCaption(const QString &caption);

} // namespace zq::os::detail
