/*
 * Hands out one process-wide desktop under a mutex, creating the widget one on first request;
 * callers' shared pointers keep a replaced desktop alive.
 */
#include "platform/os/Desktop.h"

#include <mutex>

namespace zq::os {

namespace {

std::mutex g_desktopMutex;
std::shared_ptr<Desktop> g_desktop;

} // namespace

std::shared_ptr<Desktop> CurrentDesktop()
{
    std::lock_guard lock(g_desktopMutex);
    if (!g_desktop)
        g_desktop = CreateWidgetDesktop();
    return g_desktop;
}

void SetDesktop(std::shared_ptr<Desktop> desktop)
{
    std::lock_guard lock(g_desktopMutex);
    g_desktop = std::move(desktop);
}

} // namespace zq::os
