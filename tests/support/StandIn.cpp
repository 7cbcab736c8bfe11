#include "support/StandIn.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <unistd.h>

namespace zq::test {

QString standInProgram()
{
    return QStringLiteral(ZQ_STANDIN_PROGRAM);
}

QString installStandIn(const QString &folder, const QString &name)
{
    const QString path = folder + u'/' + name;
    // QFile::copy refuses to overwrite, so an earlier copy of that name has to go first.
    QFile::remove(path);
    if (!QFile::copy(standInProgram(), path))
        return QString();
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                    QFileDevice::ExeOther | QFileDevice::ReadOther);
    return path;
}

QList<StandInCall> readStandInLog(const QString &logFile)
{
    QList<StandInCall> calls;
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline after the last record leaves an empty piece at the end of the split.
        if (line.isEmpty())
            continue;
        QStringList fields;
        // Decoding comes after both splits, so a %09 or %0A inside an argument becomes a tab or
        // newline without breaking the record apart.
        for (const QByteArray &field : line.split('\t'))
            fields.append(QString::fromUtf8(QByteArray::fromPercentEncoding(field)));
        StandInCall call;
        // value() and mid() tolerate a short line: missing fields become empty.
        call.name = fields.value(0);
        call.workingDirectory = fields.value(1);
        call.arguments = fields.mid(2);
        calls.append(call);
    }
    return calls;
}

QList<StandInCall> waitForStandInCalls(const QString &logFile, qsizetype count)
{
    const QDeadlineTimer deadline(5000);
    QList<StandInCall> calls = readStandInLog(logFile);
    while (calls.size() < count && !deadline.hasExpired()) {
        QThread::msleep(20);
        calls = readStandInLog(logFile);
    }
    // After a timeout this is whatever was logged so far, so the caller checks the size.
    return calls;
}

namespace {

constexpr uid_t kNobody = 65534;

// The real user id of a running process, from its status; -1 when unknown.
qint64 realUidOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

std::unique_ptr<QProcess> startAsOtherUser(const QString &folder, const QString &program,
                                           const QStringList &arguments)
{
    if (::getuid() != 0)
        return nullptr;
    // The other user must be able to reach and run the copy.
    QFile::setPermissions(folder,
                          QFile::permissions(folder) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setChildProcessModifier([] {
        // The group goes first, because after setuid the process may no longer change it. This
        // runs in the child between fork and exec, hence _exit.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(99);
    });
    process->start();
    if (!process->waitForStarted())
        return nullptr;
    const QDeadlineTimer deadline(5000);
    while (realUidOf(process->processId()) != kNobody && !deadline.hasExpired())
        QThread::msleep(10);
    // Asked again because the loop also ends on the deadline.
    if (realUidOf(process->processId()) != kNobody) {
        process->kill();
        process->waitForFinished();
        return nullptr;
    }
    return process;
}

} // namespace zq::test
