/*
 * Supplies the program's argument list: a replacement held under a mutex wins, then
 * QCoreApplication's list, then /proc/self/cmdline split at its NULs. Callers get a copy, which
 * later replacements do not touch.
 */
#include "platform/os/Arguments.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <mutex>
#include <optional>

namespace zq::os {

namespace {

std::mutex g_argsMutex;
std::optional<QStringList> g_args; // set by SetStartArguments

QStringList argumentsOfProc()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList args;
    const QByteArray all = file.readAll();
    for (const QByteArray &arg : all.split('\0'))
        args.append(QFile::decodeName(arg));
    // A NUL ends each argument, so the split yields an empty last entry: "a\0b\0" gives "a", "b"
    // and "".
    if (all.endsWith('\0'))
        args.removeLast();
    return args;
}

} // namespace

QStringList StartArguments()
{
    {
        std::lock_guard lock(g_argsMutex);
        if (g_args)
            return *g_args;
    }
    return QCoreApplication::instance() ? QCoreApplication::arguments() : argumentsOfProc();
}

void SetStartArguments(const QStringList &arguments)
{
    std::lock_guard lock(g_argsMutex);
    g_args = arguments;
}

void ResetStartArguments()
{
    std::lock_guard lock(g_argsMutex);
    g_args.reset();
}

} // namespace zq::os
