// Lazy loading of libovlcore and cached export lookup.
#include "OverlaySdkLibrary.h"

#include "host/PathHelper.h"
#include "platform/WinApi.h"

namespace ZynOverlay {

OverlaySdkLibrary& OverlaySdkLibrary::instance()
{
    // Never destroyed: the module stays loaded for the life of the process, and SDK
    // objects may still be released during static destruction.
    static OverlaySdkLibrary* library = new OverlaySdkLibrary();
    return *library;
}

std::wstring OverlaySdkLibrary::modulePath()
{
    std::lock_guard<std::mutex> guard(lock);
    return modulePathLocked();
}

const std::wstring& OverlaySdkLibrary::modulePathLocked()
{
    if (path.empty())
        path = platformModulePath(ZynFile::ZynPathHelper::getAppMainFolder() + L"/libs/" + nsOverlaySDK::kModuleName);
    return path;
}

FARPROC OverlaySdkLibrary::resolve(const char* exportName)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = exports.find(exportName);
    if (found != exports.end())
        return found->second;
    if (!module) {
        // Loaded by absolute path: the SDK is ours, never whatever the search path holds.
        // A failed load is retried on the next call.
        module = LoadLibraryExW(modulePathLocked().c_str(), nullptr, 0);
        if (!module)
            return nullptr;
    }
    FARPROC address = GetProcAddress(module, exportName);
    if (address)
        exports.emplace(exportName, address);
    return address;
}

nsOverlaySDK::Castor* OverlaySdkLibrary::createCastor()
{
    auto create = reinterpret_cast<CreateCastorFn>(resolve(nsOverlaySDK::kExportCreateCastor));
    return create ? create() : nullptr;
}

void OverlaySdkLibrary::destroyCastor(nsOverlaySDK::Castor*& castor)
{
    // "Destory" is how the SDK spells its export: do not correct it.
    auto destroy = reinterpret_cast<DestoryCastorFn>(resolve(nsOverlaySDK::kExportDestoryCastor));
    if (destroy)
        destroy(castor);
}

nsOverlaySDK::Data* OverlaySdkLibrary::createData()
{
    auto create = reinterpret_cast<CreateDataFn>(resolve(nsOverlaySDK::kExportCreateData));
    return create ? create() : nullptr;
}

void OverlaySdkLibrary::destroyData(nsOverlaySDK::Data*& data)
{
    // "Destory" is how the SDK spells its export: do not correct it.
    auto destroy = reinterpret_cast<DestoryDataFn>(resolve(nsOverlaySDK::kExportDestoryData));
    if (destroy)
        destroy(data);
}

} // namespace ZynOverlay
