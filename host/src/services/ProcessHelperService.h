// The host's process helper: starts a program without a shell, its parameter string split
// by the Windows command-line rules, and hands back a pidfd handle and the pid.
#pragma once

#include "host/Services.h"

#include <mutex>
#include <string>
#include <vector>

namespace ZynHost {

class ProcessHelperService : public IProcessHelper {
public:
    // `track` keeps the process in runningProcesses() until it exits. Every child is
    // reaped when it exits; the handle in processInfo belongs to the caller.
    bool createProcess(const wchar_t* application, const wchar_t* parameters, const wchar_t* workingFolder,
                       DWORD createFlags, LPPROCESS_INFORMATION processInfo, bool track) override;

    // Arguments of a parameter string: blanks and tabs separate them, double quotes group,
    // 2n backslashes before a quote give n and the quote acts, 2n+1 give n and a literal
    // quote, "" inside quotes is a literal quote, other backslashes are literal.
    static std::vector<std::wstring> splitParameters(const std::wstring& parameters);

    // Ids of the tracked processes that have not exited yet (for the host's diagnostics).
    static std::vector<DWORD> runningProcesses();
};

} // namespace ZynHost
