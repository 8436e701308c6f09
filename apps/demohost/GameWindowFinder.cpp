// Game window search through the platform's window walk.
#include "GameWindowFinder.h"

#include "platform/WinApi.h"

#include "ScenarioRunner.h"
#include "ShutdownSignals.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>

namespace DemoHost {

// The same search for one process, without reporting the owner.
unsigned long GameWindowFinder::find(pid_t processId)
{
    return find(std::vector<pid_t>{processId});
}

unsigned long GameWindowFinder::find(const std::vector<pid_t>& processes, pid_t* owner)
{
    HWND best = nullptr;
    DWORD bestOwner = 0;
    int64_t bestArea = 0;
    // Walks the top-level windows in stacking order, skipping hidden ones and those styled as
    // child windows.
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (!IsWindowVisible(window) || (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
            continue;
        DWORD windowOwner = 0;
        GetWindowThreadProcessId(window, &windowOwner);
        // A window whose owner is unknown (0) or not among `processes` is passed over.
        if (windowOwner == 0 ||
            std::find(processes.begin(), processes.end(), static_cast<pid_t>(windowOwner)) == processes.end())
            continue;
        RECT rect{0, 0, 0, 0};
        if (!GetWindowRect(window, &rect))
            continue;
        // The largest window wins. The 64-bit product keeps a large width times height from
        // overflowing.
        const int64_t area = (static_cast<int64_t>(rect.right) - rect.left) * (static_cast<int64_t>(rect.bottom) - rect.top);
        // The walk starts at the top of the stacking order: the higher window wins a tie.
        if (area > bestArea) {
            best = window;
            bestArea = area;
            bestOwner = windowOwner;
        }
    }
    // `owner` is set even when no window matched, to 0 then.
    if (owner)
        *owner = static_cast<pid_t>(bestOwner);
    return xidFromHwnd(best);
}

// Polls every 20 ms. With a time-out of 0 it looks once; it returns 0 when time runs out or the
// host is asked to end.
unsigned long GameWindowFinder::waitFor(pid_t processId, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (const unsigned long window = find(processId))
            return window;
        if (timer.elapsed() >= timeoutMs || ShutdownSignals::requested())
            return 0;
        ScenarioRunner::pause(20);
    }
}

} // namespace DemoHost
