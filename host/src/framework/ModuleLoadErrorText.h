// The text of the message box shown when a module cannot be loaded.
#pragma once

#include "platform/WinTypes.h"

#include <string>

namespace ZynHost {

// The box's text buffer holds this many wide characters, terminator included.
constexpr size_t kModuleLoadErrorTextCapacity = 256;

// With the system text for the error (may be empty) and the error code. The module name
// is outside input: it is only ever a formatting argument, and it is cut so the whole
// text fits the buffer.
std::wstring moduleLoadErrorText(const std::wstring& moduleName, DWORD errorCode, const std::wstring& systemText);

// Asks the system for the error's text and shows the box titled "ERROR".
void showModuleLoadError(const std::wstring& moduleName, DWORD errorCode);

} // namespace ZynHost
