// The two window back ends behind the window functions of WinApi.h: real X11
// top-level windows and the in-memory table used by tests without an X server.
#pragma once

#include "platform/WinApi.h"

namespace ZynPlatform {

class WindowsBackend {
public:
    virtual ~WindowsBackend() = default;
    virtual HWND desktopWindow() = 0;
    virtual HWND window(HWND window, UINT command) = 0;
    virtual bool isVisible(HWND window) = 0;
    // False with the last error set when the window does not exist.
    virtual bool windowLong(HWND window, int index, LONG* value) = 0;
    virtual DWORD processId(HWND window) = 0;
    virtual bool windowRect(HWND window, RECT* rect) = 0;
    virtual bool clientRect(HWND window, RECT* rect) = 0;
};

// The X11 back end, or null when no display can be opened.
WindowsBackend* x11WindowsBackend();
WindowsBackend* inMemoryWindowsBackend();

} // namespace ZynPlatform
