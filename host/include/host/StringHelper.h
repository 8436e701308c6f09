/*
 * Converts text between host wide strings and UTF-8 narrow strings.
 */
#pragma once

#include "host/HostExport.h"

#include <string>

namespace StringHelper {
ZYN_HOST_API std::string WtoUTF8(const std::wstring& text);
ZYN_HOST_API std::wstring UTF8toW(const std::string& text);
} // namespace StringHelper
