#pragma once

#include <QtCore/QProcessEnvironment>

namespace zq::test {

// What every test main does before it creates its application object: a home folder, XDG folders
// and registry hives of the process's own (every case is skipped when it cannot have them),
// GoogleTest's own initialisation and the environment that keeps the CTest shard variables from the
// processes the tests start.
void InitTests(int &argc, char **argv);

// Points the registry back at the hives of the running case. A fixture that moved them into its
// own folder calls this when it ends, so nothing written later reaches the real hives.
void UseCaseHives();

// The environment the process started with, before InitTests moved the configuration aside.
QProcessEnvironment OriginalEnvironment();

// The temporary folder the process was started with, where test programs share what they would
// each take long to make (TMPDIR names a folder of the process's own from InitTests on).
QString SharedTempPath();

} // namespace zq::test
