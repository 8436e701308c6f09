// Finds the game's main window the way the plugin does: the largest visible top-level
// window owned by the game's process.
#pragma once

#include <sys/types.h>

#include <vector>

namespace DemoHost {

class GameWindowFinder {
public:
    // The X window id; 0 when the process shows no window (yet).
    static unsigned long find(pid_t processId);
    // The largest such window of any of `processes`; its owner in `owner` when given.
    static unsigned long find(const std::vector<pid_t>& processes, pid_t* owner = nullptr);
    // Waits (running the event loop) up to `timeoutMs` for the window.
    static unsigned long waitFor(pid_t processId, int timeoutMs);
};

} // namespace DemoHost
