// The host logger. Formats follow the host's (MSVC) printf conventions: in LogW's wide
// format "%s" takes a wide string and "%S" a narrow one; "%I64d"/"%I64u"/"%I64x" take
// 64-bit integers. Lines go to the log file in the user's state folder.
#pragma once

#include "host/HostExport.h"

#include <functional>
#include <string>

namespace Logger {

ZYN_HOST_API void LogW(int level, const wchar_t* module, const wchar_t* format, ...);
ZYN_HOST_API void LogA(int level, const char* module, const char* format, ...);

// Host side: a sink that sees every formatted line (tests read the log through it).
using Sink = std::function<void(int level, const std::string& module, const std::string& text)>;
ZYN_HOST_API int addSink(Sink sink);  // returns an id for removeSink
ZYN_HOST_API void removeSink(int id);
ZYN_HOST_API void setEchoToStderr(bool echo);
// The log file in use (created under $XDG_STATE_HOME or ~/.local/state on first line).
ZYN_HOST_API std::string logFilePath();

} // namespace Logger
