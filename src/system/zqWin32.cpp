/*
 * Answers with the root path, already ending in its separator.
 */
#include "system/zqWin32.h"

namespace zq {

QString TzqWin32::GetWindowsDirectory()
{
    return QStringLiteral("/");
}

} // namespace zq
