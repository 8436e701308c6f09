// The registry's entry points: the process-wide registry, the shutdown flag and the
// plugin objects of host modules.
#include "host/ObjBase.h"

#include "ObjectRegistry.h"

#include <atomic>

namespace Framework {

namespace {
std::atomic<bool> aboutToTerminate{false};
}

std::shared_ptr<ObjBase> GetObjBase()
{
    // Never destroyed: registration tokens may be released during static destruction.
    static auto* registry = new std::shared_ptr<ZynHost::ObjectRegistry>(std::make_shared<ZynHost::ObjectRegistry>());
    return *registry;
}

bool IsAboutToTerminate()
{
    return aboutToTerminate.load();
}

void SetAboutToTerminate(bool terminating)
{
    aboutToTerminate.store(terminating);
}

std::shared_ptr<ZynBasePlugin> ZynBasePlugin::getInstance(const std::wstring& pluginKey)
{
    std::shared_ptr<ObjBase> registry = GetObjBase();
    return registry ? registry->get<ZynBasePlugin>(pluginKey) : nullptr;
}

} // namespace Framework
