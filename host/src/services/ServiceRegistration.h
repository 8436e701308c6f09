// Registers a service class with the host's object registry from a module's static
// initialiser. The registry hands the creator's pointer out as the interface type, so the
// creator returns the interface part and the deleter takes it back as that interface.
#pragma once

#include "host/ObjBase.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZynHost {

template <class Interface, class Implementation, class... CtorArgs>
std::shared_ptr<void> registerService(const std::wstring& key, CtorArgs... ctorArgs)
{
    std::shared_ptr<Framework::ObjBase> registry = Framework::GetObjBase();
    if (!registry)
        return {};
    return registry->registerClass(
        key,
        [ctorArgs...]() -> void* { return static_cast<void*>(static_cast<Interface*>(new Implementation(ctorArgs...))); },
        [](void* object) { delete static_cast<Interface*>(object); });
}

// The tokens of one module, kept for the module's life.
using RegistrationTokens = std::vector<std::shared_ptr<void>>;

} // namespace ZynHost
