// Host services by key. Services of the chat and host modules are handed to their
// providing plugin's trackObject after each lookup (the own-info service excepted).
#pragma once

#include "PluginLog.h"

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

// The services looked up with a verify line: each one's key, and the line's message when
// the host has none.
template <class Service>
struct ServiceLookup;  // a service without an entry here does not compile

#define ZYN_SERVICE_LOOKUP(Service, serviceKey, missingMessage)                                \
    template <>                                                                                \
    struct ServiceLookup<Service> {                                                            \
        static constexpr const wchar_t* key = serviceKey;                                      \
        static constexpr const wchar_t* missing = missingMessage;                              \
    };
ZYN_SERVICE_LOOKUP(ZynIm::ITalkRoomManager, ServiceKeys::TalkRoomManager, L"Failed to get talk room manager")
ZYN_SERVICE_LOOKUP(ZynIm::ICurrentTalkRoomManager, ServiceKeys::CurrentTalkRoomManager,
                   L"Failed to get current talk room manager")
ZYN_SERVICE_LOOKUP(ZynCore::IMyInfoManager, ServiceKeys::MyInfoManager, L"Failed to get my info")
ZYN_SERVICE_LOOKUP(ZynCore::IUserInfoManager, ServiceKeys::UserInfoManager, L"Failed to get user info manager")
ZYN_SERVICE_LOOKUP(ZynCore::ISettingsManager, ServiceKeys::SettingsManager, L"Failed to get setting manager")
ZYN_SERVICE_LOOKUP(ZynCore::IVoiceEngineManager, ServiceKeys::VoiceEngineManager, L"Failed to get voice engine")
ZYN_SERVICE_LOOKUP(Config::IZynConfig, ServiceKeys::ZynConfig, L"Failed to get config")
#undef ZYN_SERVICE_LOOKUP

// The host service, looked up anew; when the host has none, the verify line is written in
// the caller's name and the answer is empty:
//   auto rooms = hostService<ZynIm::ITalkRoomManager>(ZYN_HERE);
//   if (!rooms)
//       return;
template <class Service>
std::shared_ptr<Service> hostService(const CallSite& caller)
{
    std::shared_ptr<Service> service = getHostService<Service>(ServiceLookup<Service>::key);
    if (!service)
        writeVerifyLine(caller, ServiceLookup<Service>::missing);
    return service;
}

} // namespace ZynOverlay
