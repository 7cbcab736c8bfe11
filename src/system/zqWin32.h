#pragma once

// The Windows folder: here the root of the file system, which holds the system as the Windows
// folder does there (the services and hosts files, the native libraries).

#include <QtCore/QString>

namespace zq {

class TzqWin32
{
public:
    TzqWin32() = delete;

    // The system-wide Windows folder with a trailing separator: "/".
    static QString GetWindowsDirectory();
};

} // namespace zq
