#pragma once

// The command line the program was started with.

#include <QtCore/QStringList>

namespace zq::os {

// The process's arguments, program first: QCoreApplication::arguments() (or
// /proc/self/cmdline before the application object exists) unless replaced.
// Tests and embedding programs set their own. Thread-safe.
QStringList StartArguments();
void SetStartArguments(const QStringList &arguments);
void ResetStartArguments();

} // namespace zq::os
