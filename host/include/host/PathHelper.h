#pragma once

#include "host/HostExport.h"

#include <string>

namespace ZynFile {

class ZYN_HOST_API ZynPathHelper {
public:
    // The host's main folder (where the executable and its modules are), no trailing separator.
    static std::wstring getAppMainFolder();
    // Host side: points the main folder elsewhere (tests); an empty path restores the default.
    static void setAppMainFolder(const std::wstring& folder);
};

} // namespace ZynFile
