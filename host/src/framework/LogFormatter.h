// printf-style formatting with the host's (MSVC) conventions, into UTF-8. Our own parser
// rather than vswprintf: narrow strings inside wide formats would otherwise depend on the
// C locale, and a bad format must never crash or write memory.
#pragma once

#include <cstdarg>
#include <string>

namespace ZynHost {

// Wide format: "%s" takes a wide string, "%S"/"%hs" a narrow one.
std::string formatWide(const wchar_t* format, va_list args);
// Narrow format: "%s" takes a narrow string, "%S"/"%ls" a wide one.
std::string formatNarrow(const char* format, va_list args);

} // namespace ZynHost
