// The plugin object of a host module (found by its plugin key): it records every service
// object handed to trackObject in the world, where tests can see it.
#pragma once

#include "host/ObjBase.h"

#include <string>

namespace ZynHost {

class HostModulePlugin : public Framework::ZynBasePlugin {
public:
    explicit HostModulePlugin(std::wstring pluginKey);
    void trackObject(std::shared_ptr<void> object) override;

private:
    const std::wstring pluginKey;
};

} // namespace ZynHost
