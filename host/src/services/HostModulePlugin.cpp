// The plugin object of a host module.
#include "HostModulePlugin.h"

#include "HostWorld.h"

#include <utility>

namespace ZynHost {

HostModulePlugin::HostModulePlugin(std::wstring pluginKey) : pluginKey(std::move(pluginKey)) {}

void HostModulePlugin::trackObject(std::shared_ptr<void> object)
{
    if (object)
        HostWorld::instance().trackedObjects().track(pluginKey, object);
}

} // namespace ZynHost
