#pragma once

// The statistics page of the file frame: the activity counters of this session and their hourly
// chart, and on request the queue server's status. The window's frame holds the page's widgets;
// this fills them.
//
// Threads: the GUI thread.

namespace zq {

namespace dovra {
class TzqDovraTools;
} // namespace dovra

class TMainForm;
class TzqExtraCommands;

class TzqStatisticsPage
{
public:
    TzqStatisticsPage(TMainForm &Window, TzqExtraCommands &Extras, dovra::TzqDovraTools &Core);

    // The counters and their chart, and with WithServer the queue server's status (a failure to
    // read it is shown).
    void ShowStatistics(bool WithServer);

private:
    TMainForm &m_window;
    TzqExtraCommands &m_extras;
    dovra::TzqDovraTools &m_core;
};

} // namespace zq
