// The plugin's two log forms: event lines (an event name, optionally a bar and
// key=value pairs) and verify lines (a broken expectation; execution goes on).
#pragma once

#include "host/Logger.h"

#include <string>

namespace ZynOverlay {

constexpr const wchar_t* kLogModule = L"VoiceOverlay";

// "ns::Class::method" out of the compiler's full function text.
std::string qualifiedFunctionName(const char* prettyFunction);
void writeVerifyLine(const char* prettyFunction, const char* file, int line, const wchar_t* message);

// Where a verify line is written from; ZYN_HERE names the place it is written at.
struct CallSite {
    const char* prettyFunction;
    const char* file;
    int line;
};

inline void writeVerifyLine(const CallSite& site, const wchar_t* message)
{
    writeVerifyLine(site.prettyFunction, site.file, site.line, message);
}

} // namespace ZynOverlay

// Event line with the plugin's module tag. Formats follow the host logger's conventions.
#define ZYN_LOG_EVENT(level, ...) ::Logger::LogW((level), ::ZynOverlay::kLogModule, __VA_ARGS__)

#define ZYN_HERE (::ZynOverlay::CallSite{__PRETTY_FUNCTION__, __FILE__, __LINE__})

// Verify line: "[VERIFY]" "function@file:line message" at level 3.
#define ZYN_VERIFY_FAILED(message) ::ZynOverlay::writeVerifyLine(ZYN_HERE, (message))
