// Host services by key. Services of the chat and host modules are handed to their
// providing plugin's trackObject after each lookup (the own-info service excepted).
#pragma once

#include "host/ObjBase.h"
#include "host/ServiceKeys.h"
#include "host/Services.h"

#include <cwchar>
#include <memory>
#include <type_traits>

namespace ZynOverlay {

template <class Service>
std::shared_ptr<Service> getHostService(const wchar_t* key)
{
    std::shared_ptr<Framework::ObjBase> registry = Framework::GetObjBase();
    if (!registry)
        return {};
    std::shared_ptr<Service> service = registry->get<Service>(key);
    if (!service || std::is_same<Service, ZynCore::IMyInfoManager>::value)
        return service;
    const wchar_t* pluginKey = nullptr;
    if (std::wcsncmp(key, L"chatplugin.dll@", 15) == 0)
        pluginKey = ServiceKeys::ChatPlugin;
    else if (std::wcsncmp(key, L"hostplugin.dll@", 15) == 0)
        pluginKey = ServiceKeys::HostPlugin;
    if (pluginKey) {
        if (std::shared_ptr<Framework::ZynBasePlugin> plugin = Framework::ZynBasePlugin::getInstance(pluginKey))
            plugin->trackObject(std::static_pointer_cast<void>(service));
    }
    return service;
}

} // namespace ZynOverlay
