// The host's core module: registers the ZynCore services and the module's plugin object
// with the object registry when the registry loads it.
#include "HostModulePlugin.h"
#include "ModuleSwitchFacade.h"
#include "ServiceRegistration.h"
#include "SettingsFacade.h"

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
    return tokens;
}

const ZynHost::RegistrationTokens registrationTokens = registerHostPlugin();

} // namespace
