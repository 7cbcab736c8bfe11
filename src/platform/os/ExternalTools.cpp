/*
 * Maps each tool to the program name to run. A replacement set by the program wins; otherwise a
 * fixed name is returned. The mutex guards the replacement table alone, as the fixed names never
 * change.
 */
#include "platform/os/ExternalTools.h"

#include <QtCore/QHash>

#include <mutex>

namespace zq::os {

namespace {

std::mutex g_toolsMutex;
QHash<int, QString> g_toolPrograms;

QString usualProgram(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::Systemctl:
        return QStringLiteral("systemctl");
    case ExternalTool::Loginctl:
        return QStringLiteral("loginctl");
    case ExternalTool::XdgOpen:
        return QStringLiteral("xdg-open");
    case ExternalTool::XdgEmail:
        return QStringLiteral("xdg-email");
    case ExternalTool::UpdateMimeDatabase:
        return QStringLiteral("update-mime-database");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

} // namespace

QString ExternalToolProgram(ExternalTool tool)
{
    {
        std::lock_guard lock(g_toolsMutex);
        const auto it = g_toolPrograms.constFind(int(tool));
        // The string is copied while the lock is held, because a concurrent change to the table
        // could invalidate the iterator.
        if (it != g_toolPrograms.constEnd())
            return *it;
    }
    return usualProgram(tool);
}

void SetExternalToolProgram(ExternalTool tool, const QString &program)
{
    std::lock_guard lock(g_toolsMutex);
    if (program.isEmpty())
        g_toolPrograms.remove(int(tool));
    else
        g_toolPrograms.insert(int(tool), program);
}

} // namespace zq::os
