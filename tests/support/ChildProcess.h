#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

class QProcess;

namespace zq::test {

// Starts a server program for the tests (args[0] is its path) with its standard channels on
// /dev/null; it is killed when the test program ends, even by a crash. The process id, or -1
// when it could not be started; the caller waits for it.
qint64 StartTestDaemon(const QList<QByteArray> &args);

// Makes a peer that a test starts through QProcess end with the test program, whether the test
// passes, fails, crashes or is killed (called before start; the thread that starts it must live as
// long as the peer should).
void EndWithTheTest(QProcess &process);

} // namespace zq::test
