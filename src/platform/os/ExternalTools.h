#pragma once

// The system programs this layer runs. Each can be replaced by another program
// (tests put stand-ins there, so that no test ever runs the real ones).

#include <QtCore/QString>

namespace zq::os {

enum class ExternalTool {
    Systemctl,          // services, shutting down
    Loginctl,           // ending the session
    XdgOpen,            // opening files and addresses with the desktop's program
    XdgEmail,           // the desktop's mail composer
    UpdateMimeDatabase, // after registering a file type
};

// The program run for the tool: its replacement, else its usual name (found in PATH).
QString ExternalToolProgram(ExternalTool tool);
// An empty program restores the usual one. Thread-safe.
void SetExternalToolProgram(ExternalTool tool, const QString &program);

} // namespace zq::os
