#pragma once

// The main window's status bar as the core's status items set it.
//
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

namespace zq {

class TzqStatusbar;

// The status bar of the main window.
class TzqStatusBarAdapter
{
public:
    explicit TzqStatusBarAdapter(TzqStatusbar *Bar) : m_bar(Bar) {}
    void SetItem(qint32 Column, const dovra::TzqStatusItem &Item);
    void Repaint();

private:
    TzqStatusbar *m_bar;
};

} // namespace zq
