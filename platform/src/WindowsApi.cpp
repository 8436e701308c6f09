// The window functions of WinApi.h: X11 when a display is reachable, otherwise (or
// when a test asks for it) the in-memory window table.
#include "WindowsBackend.h"

#include <atomic>

namespace {

std::atomic<bool> inMemoryRequested{false};

ZynPlatform::WindowsBackend& backend()
{
    if (!inMemoryRequested.load(std::memory_order_acquire)) {
        if (ZynPlatform::WindowsBackend* x11 = ZynPlatform::x11WindowsBackend())
            return *x11;
    }
    return *ZynPlatform::inMemoryWindowsBackend();
}

} // namespace

void useInMemoryWindowTable(bool enabled)
{
    inMemoryRequested.store(enabled, std::memory_order_release);
}

HWND GetDesktopWindow()
{
    return backend().desktopWindow();
}

HWND GetWindow(HWND window, UINT command)
{
    return backend().window(window, command);
}

BOOL IsWindowVisible(HWND window)
{
    return backend().isVisible(window) ? TRUE : FALSE;
}

LONG GetWindowLongW(HWND window, int index)
{
    LONG value = 0;
    return backend().windowLong(window, index, &value) ? value : 0;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    const DWORD pid = backend().processId(window);
    if (processId)
        *processId = pid;
    // No separate thread id here: a process's main thread id is its pid.
    return pid;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return backend().windowRect(window, rect) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return backend().clientRect(window, rect) ? TRUE : FALSE;
}
