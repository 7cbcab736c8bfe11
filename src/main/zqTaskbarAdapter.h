#pragma once

// The core's progress on the program's launcher button.
//
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

namespace zq {

class TzqAdvWinTaskbar;

// Progress on the launcher button.
class TzqTaskbarAdapter : public dovra::TzqTaskbarView
{
public:
    explicit TzqTaskbarAdapter(TzqAdvWinTaskbar *Taskbar) : m_taskbar(Taskbar) {}
    void SetProgressState(dovra::TzqTaskbarState State) override;
    void SetProgressValue(qint32 Value, qint32 Max) override;

private:
    TzqAdvWinTaskbar *m_taskbar;
};

} // namespace zq
