#pragma once

// Named mutexes between the processes of one user: each name is a lock file in the user's
// runtime folder ($XDG_RUNTIME_DIR), and holding the mutex is holding an exclusive flock on it.
// The lock goes with its holder, also when the holder crashes. Lock files are left in place (the
// runtime folder is emptied at log-out); removing one could let two holders lock two files.
//
// The names are per process, not per thread: a second create in the same process finds the
// mutex taken. All functions may be called from any thread; they log failures on zq.os.

#include <QtCore/QString>

namespace zq::os {

enum class MutexWaitResult {
    NoSuchMutex, // nobody holds it
    Acquired,    // it was held and came free within the time
    TimedOut,
    Failed, // the lock file could not be opened or locked
};

// The lock file of a name: the runtime folder + "zq-mutex-" + the name with every character
// other than letters, digits, "-", "_" and "." percent-encoded, + ".lock" (a hash for names too
// long for a file name). Empty when there is no runtime folder.
QString NamedMutexFile(const QString &name);
// Whether any process (this one included) holds the mutex.
bool NamedMutexExists(const QString &name);
// Takes the mutex for this process until ReleaseNamedMutex or the end of the process; false when
// it is held already or cannot be taken.
bool CreateNamedMutex(const QString &name);
// Waits up to timeoutMs (negative: without end) for a held mutex to come free; on Acquired the
// lock is given back at once.
MutexWaitResult WaitForNamedMutex(const QString &name, int timeoutMs);
// Gives back a mutex this process holds; false when it holds none of that name.
bool ReleaseNamedMutex(const QString &name);

} // namespace zq::os
