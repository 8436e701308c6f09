// Text helpers shared by the platform's own sources: UTF-8 <-> wide (UTF-32 on Linux)
// and the per-thread detail text of the last error (for FormatMessageW).
#pragma once

#include "platform/WinTypes.h"

#include <string>

namespace ZynPlatform {

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// Sets the thread's last error together with a detail text (a dlerror message, say).
// FormatMessageW appends the detail while the code is still the thread's last error.
void setLastErrorWithDetail(DWORD code, const std::string& detail);
// The detail kept for `code` on this thread; empty when there is none.
std::string lastErrorDetail(DWORD code);

} // namespace ZynPlatform
