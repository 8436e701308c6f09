// The Windows API functions the plugin and the substitute host call, implemented on
// Linux: process handles are pidfds, modules are shared objects opened by absolute
// path, windows are X11 top-level windows (or an in-memory table in tests).
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

#define ZYN_PLATFORM_API __attribute__((visibility("default")))

// ---- errors (per thread, like the real thing) ---------------------------------------
ZYN_PLATFORM_API DWORD GetLastError();
ZYN_PLATFORM_API void SetLastError(DWORD code);

// ---- processes and handles -----------------------------------------------------------
// GetCurrentProcess returns the pseudo handle INVALID_HANDLE_VALUE, as on Windows.
ZYN_PLATFORM_API HANDLE GetCurrentProcess();
ZYN_PLATFORM_API DWORD GetCurrentProcessId();
// Opens a pidfd for a process id; null with the last error set when it fails.
ZYN_PLATFORM_API HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Duplicates a handle within this process (both process handles must name the current
// process). Duplicating the current-process pseudo handle opens a pidfd for ourselves.
ZYN_PLATFORM_API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                                      HANDLE* targetHandle, DWORD desiredAccess, BOOL inheritHandle,
                                      DWORD options);
ZYN_PLATFORM_API BOOL CloseHandle(HANDLE handle);
// The process id behind a process handle (pidfd), 0 when it cannot be read.
ZYN_PLATFORM_API DWORD GetProcessId(HANDLE process);

// ---- modules -------------------------------------------------------------------------
// A module name such as "hostplugin.dll" maps to "libhostplugin.so". A bare name is taken
// from the application's own folder (the folder of the running executable) by absolute
// path; a name with a folder keeps its folder. The global search path is never used.
ZYN_PLATFORM_API HMODULE LoadLibraryW(LPCWSTR moduleName);
ZYN_PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR moduleName, HANDLE reserved, DWORD flags);
ZYN_PLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* procName);
ZYN_PLATFORM_API BOOL FreeLibrary(HMODULE module);
// Maps a Windows module path to the file this platform loads (absolute).
ZYN_PLATFORM_API std::wstring platformModulePath(const std::wstring& moduleName);
// The folder of the running executable, without a trailing separator.
ZYN_PLATFORM_API std::wstring applicationFolder();

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really a wchar_t** that receives a
// buffer to release with LocalFree. Returns the number of characters, 0 when the system
// has no text for the code.
ZYN_PLATFORM_API DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                                      LPWSTR buffer, DWORD size, void* arguments);
ZYN_PLATFORM_API void* LocalFree(void* memory);

// ---- message box -----------------------------------------------------------------------
// Does not block: the text goes to stderr and to the observer, if one is set (tests use it).
ZYN_PLATFORM_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
using MessageBoxObserver = std::function<void(const std::wstring& text, const std::wstring& caption, UINT type)>;
ZYN_PLATFORM_API void setMessageBoxObserver(MessageBoxObserver observer);

// ---- windows -----------------------------------------------------------------------------
// On X11 (DISPLAY set) these walk the real top-level windows; otherwise, or after
// useInMemoryWindowTable(true), they read the in-memory table below.
ZYN_PLATFORM_API HWND GetDesktopWindow();
ZYN_PLATFORM_API HWND GetWindow(HWND window, UINT command);
ZYN_PLATFORM_API BOOL IsWindowVisible(HWND window);
ZYN_PLATFORM_API LONG GetWindowLongW(HWND window, int index);
ZYN_PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
ZYN_PLATFORM_API BOOL GetWindowRect(HWND window, RECT* rect);
ZYN_PLATFORM_API BOOL GetClientRect(HWND window, RECT* rect);

// In-memory window table for tests without an X server. Windows are listed from the top
// of the stacking order down.
struct FakeWindow {
    HWND handle = nullptr;
    DWORD processId = 0;
    bool visible = true;
    LONG style = 0;
    LONG exStyle = 0;
    RECT rect{0, 0, 0, 0};
};
ZYN_PLATFORM_API void useInMemoryWindowTable(bool enabled);
ZYN_PLATFORM_API void setInMemoryWindows(const std::vector<FakeWindow>& windowsTopFirst);
