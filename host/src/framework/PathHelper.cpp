// The host's main folder: the executable's folder unless a test points it elsewhere.
#include "host/PathHelper.h"

#include "platform/WinApi.h"

#include <mutex>

namespace ZynFile {

namespace {
std::mutex overrideLock;
std::wstring overrideFolder;
} // namespace

std::wstring ZynPathHelper::getAppMainFolder()
{
    {
        std::lock_guard<std::mutex> guard(overrideLock);
        if (!overrideFolder.empty())
            return overrideFolder;
    }
    return applicationFolder();
}

void ZynPathHelper::setAppMainFolder(const std::wstring& folder)
{
    std::wstring cleaned = folder;
    while (cleaned.size() > 1 && (cleaned.back() == L'/' || cleaned.back() == L'\\'))
        cleaned.pop_back();
    std::lock_guard<std::mutex> guard(overrideLock);
    overrideFolder = cleaned;
}

} // namespace ZynFile
