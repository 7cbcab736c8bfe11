#pragma once

// Where the installation keeps its files. The system library needs the folder before the
// installation environment (a later library) is up, so the one lookup lives here and the
// environment builds its folder scheme on it.

#include <QtCore/QString>

namespace zq {

// The brand-wide machine key that holds the installation's settings.
const QString &InstallationKey();

// The system folder: the machine key's "Path", else $TALVOSYS, else the running program's
// folder; "/"-separated with one trailing "/". An unreadable key counts as absent (logged).
QString InstalledSystemFolder();

} // namespace zq
