// IModuleSwitchManager over the world's module switches.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class ModuleSwitchFacade : public ZynCore::IModuleSwitchManager {
public:
    bool isModuleEnabled(const std::string& moduleName) override;
};

} // namespace ZynHost
