// The host's core module: registers the ZynCore services and the module's plugin object
// with the object registry when the registry loads it.
#include "HostModulePlugin.h"
#include "ModuleSwitchFacade.h"
#include "MyInfoFacade.h"
#include "ServiceRegistration.h"
#include "SettingsFacade.h"
#include "StatsFacade.h"
#include "UserInfoFacade.h"
#include "VoiceEngineFacade.h"

#include "host/ServiceKeys.h"

namespace {

ZynHost::RegistrationTokens registerHostPlugin()
{
    using namespace ZynHost;
    RegistrationTokens tokens;
    tokens.push_back(registerService<Framework::ZynBasePlugin, HostModulePlugin>(
        ServiceKeys::HostPlugin, std::wstring(ServiceKeys::HostPlugin)));
    tokens.push_back(registerService<ZynCore::ISettingsManager, SettingsFacade>(ServiceKeys::SettingsManager));
    tokens.push_back(
        registerService<ZynCore::IModuleSwitchManager, ModuleSwitchFacade>(ServiceKeys::ModuleSwitchManager));
    tokens.push_back(registerService<ZynCore::IMyInfoManager, MyInfoFacade>(ServiceKeys::MyInfoManager));
    tokens.push_back(registerService<ZynCore::IUserInfoManager, UserInfoFacade>(ServiceKeys::UserInfoManager));
    tokens.push_back(registerService<ZynCore::IStatsManager, StatsFacade>(ServiceKeys::StatsManager));
    tokens.push_back(
        registerService<ZynCore::IVoiceEngineManager, VoiceEngineFacade>(ServiceKeys::VoiceEngineManager));
    return tokens;
}

// Kept for the module's life; released at unload, which takes the classes out again.
const ZynHost::RegistrationTokens registrationTokens = registerHostPlugin();

} // namespace
