#pragma once

// The stand-in program of tools/standin: what tests start instead of outside
// programs, and what they start to have processes of their own.

#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq::test {

// The built stand-in program.
QString standInProgram();

// A copy of the stand-in named name in folder, so that it runs under that name
// (and its processes can be told from every other process). Empty on failure.
QString installStandIn(const QString &folder, const QString &name);

// One recorded call: the name it was called by, its working folder, its arguments.
struct StandInCall
{
    QString name;
    QString workingDirectory;
    QStringList arguments;
};

// The calls recorded in logFile (ZQ_STANDIN_LOG), oldest first.
QList<StandInCall> readStandInLog(const QString &logFile);
// Waits up to five seconds until logFile holds at least count calls (for programs
// that were started without waiting).
QList<StandInCall> waitForStandInCalls(const QString &logFile, qsizetype count);

// Starts program (a stand-in copy in folder) as the user nobody and waits until
// it runs as that user. Needs root: null otherwise or when it fails. The process
// belongs to the test, which ends it.
std::unique_ptr<QProcess> startAsOtherUser(const QString &folder, const QString &program,
                                           const QStringList &arguments);

} // namespace zq::test
