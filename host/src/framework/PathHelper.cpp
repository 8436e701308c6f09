// The host's main folder: the executable's folder unless a test points it elsewhere.
#include "host/PathHelper.h"

#include "platform/WinApi.h"

#include <mutex>

namespace ZynFile {

namespace {

struct FolderOverride {
    std::mutex lock;
    std::wstring folder;
};

// Never destroyed: modules may ask for the folder during static destruction.
FolderOverride& folderOverride()
{
    static auto* instance = new FolderOverride;
    return *instance;
}

} // namespace

std::wstring ZynPathHelper::getAppMainFolder()
{
    {
        FolderOverride& current = folderOverride();
        std::lock_guard<std::mutex> guard(current.lock);
        if (!current.folder.empty())
            return current.folder;
    }
    return applicationFolder();
}

void ZynPathHelper::setAppMainFolder(const std::wstring& folder)
{
    std::wstring cleaned = folder;
    while (cleaned.size() > 1 && (cleaned.back() == L'/' || cleaned.back() == L'\\'))
        cleaned.pop_back();
    FolderOverride& current = folderOverride();
    std::lock_guard<std::mutex> guard(current.lock);
    current.folder = cleaned;
}

} // namespace ZynFile
