// The in-memory window table: a stacking order of fake top-level windows under a
// 1920 x 1080 desktop, for tests that run without an X server.
#include "WindowsBackend.h"

#include <mutex>
#include <vector>

namespace ZynPlatform {
namespace {

// A fixed desktop handle that is never looked up in the table; GW_CHILD, isVisible and windowRect
// handle it separately.
const HWND kDesktop = hwndFromXid(0x7fff0001ul);
constexpr LONG kDesktopWidth = 1920;
constexpr LONG kDesktopHeight = 1080;

class InMemoryWindows : public WindowsBackend {
public:
    // Replaces the whole table. Entry 0 is the top of the stacking order.
    void setWindows(const std::vector<FakeWindow>& windowsTopFirst)
    {
        std::lock_guard<std::mutex> guard(lock);
        windows = windowsTopFirst;
    }

    HWND desktopWindow() override { return kDesktop; }

    // GW_CHILD answers only for the desktop and returns the topmost entry. GW_HWNDNEXT returns the
    // entry after the given one, so with [A, B], next(A)=B and next(B) is null with no error set.
    // An unknown window sets an invalid handle, and any other command sets an invalid parameter.
    HWND window(HWND window, UINT command) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (command == GW_CHILD) {
            if (window != kDesktop || windows.empty())
                return nullptr;
            return windows.front().handle;
        }
        if (command == GW_HWNDNEXT) {
            for (size_t i = 0; i < windows.size(); ++i) {
                if (windows[i].handle == window)
                    return i + 1 < windows.size() ? windows[i + 1].handle : nullptr;
            }
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    bool isVisible(HWND window) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // The desktop counts as visible without a table entry.
        if (window == kDesktop)
            return true;
        const FakeWindow* found = find(window);
        return found && found->visible;
    }

    bool windowLong(HWND window, int index, LONG* value) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const FakeWindow* found = find(window);
        if (!found)
            return false;
        // WS_VISIBLE is ORed in from the visible flag, so the style agrees with isVisible for a
        // visible window.
        if (index == GWL_STYLE)
            *value = found->style | (found->visible ? WS_VISIBLE : 0);
        else if (index == GWL_EXSTYLE)
            *value = found->exStyle;
        else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return true;
    }

    // An unknown window returns 0, with ERROR_INVALID_HANDLE set by find.
    DWORD processId(HWND window) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const FakeWindow* found = find(window);
        return found ? found->processId : 0;
    }

    bool windowRect(HWND window, RECT* rect) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // The desktop is a 1920 x 1080 rectangle at the origin.
        if (window == kDesktop) {
            *rect = RECT{0, 0, kDesktopWidth, kDesktopHeight};
            return true;
        }
        const FakeWindow* found = find(window);
        if (!found)
            return false;
        *rect = found->rect;
        return true;
    }

    // Takes no lock of its own: windowRect locks the same non-recursive mutex, so locking here as
    // well would deadlock. A window rect of {100,50,900,650} gives {0,0,800,600}.
    bool clientRect(HWND window, RECT* rect) override
    {
        RECT outer{0, 0, 0, 0};
        if (!windowRect(window, &outer))
            return false;
        *rect = RECT{0, 0, outer.right - outer.left, outer.bottom - outer.top};
        return true;
    }

private:
    // Caller holds the lock.
    const FakeWindow* find(HWND window)
    {
        for (const FakeWindow& candidate : windows) {
            // A null handle never matches, even if an entry holds null.
            if (candidate.handle == window && window)
                return &candidate;
        }
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }

    std::mutex lock;
    std::vector<FakeWindow> windows;
};

InMemoryWindows& table()
{
    // Allocated once and never deleted, so the table stays usable from code that runs during
    // static destruction.
    static InMemoryWindows* instance = new InMemoryWindows();
    return *instance;
}

} // namespace

WindowsBackend* inMemoryWindowsBackend()
{
    return &table();
}

} // namespace ZynPlatform

// Test entry point that replaces the table of the single in-memory back end.
void setInMemoryWindows(const std::vector<FakeWindow>& windowsTopFirst)
{
    ZynPlatform::table().setWindows(windowsTopFirst);
}
