// IModuleSwitchManager over the world's module switches.
#include "ModuleSwitchFacade.h"

#include "HostWorld.h"

namespace ZynHost {

bool ModuleSwitchFacade::isModuleEnabled(const std::string& moduleName)
{
    return HostWorld::instance().settings().isModuleEnabled(moduleName);
}

} // namespace ZynHost
