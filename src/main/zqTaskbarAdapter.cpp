#include "main/zqTaskbarAdapter.h"

#include "ui/zqTaskbar.h"

using namespace zq::dovra;

namespace zq {

void TzqTaskbarAdapter::SetProgressState(TzqTaskbarState State)
{
    // Without a session bus the launcher shows no progress: nothing to report.
    (void)m_taskbar->SetTaskbarProgressState(State == TzqTaskbarState::None ? tbpsNone : tbpsNormal);
}

void TzqTaskbarAdapter::SetProgressValue(qint32 Value, qint32 Max)
{
    (void)m_taskbar->SetTaskbarProgressValue(quint64(qMax(0, Value)), quint64(qMax(0, Max)));
}

} // namespace zq
