// The host's object registry: service objects by key, one shared instance per key,
// modules loaded on demand by the module name before the key's at sign.
#pragma once

#include "host/HostExport.h"

#include <functional>
#include <memory>
#include <string>

namespace Framework {

class ZYN_HOST_API ObjBase {
public:
    using Creator = std::function<void*()>;
    using Deleter = std::function<void(void*)>;

    virtual ~ObjBase() = default;

    // Registers (or replaces) the class under the key. Releasing the returned token
    // removes the class record again, unless the host is about to terminate.
    virtual std::shared_ptr<void> registerClass(const std::wstring& key, Creator creator, Deleter deleter) = 0;

    // The shared instance under the key, created on first demand; empty when the key has
    // no class (after trying to load the key's module). The pointer is what the class's
    // creator returned (the interface part the key stands for).
    virtual std::shared_ptr<void> getObject(const std::wstring& key) = 0;

    template <class T>
    std::shared_ptr<T> get(const std::wstring& key)
    {
        std::shared_ptr<void> object = getObject(key);
        return std::shared_ptr<T>(object, static_cast<T*>(object.get()));
    }
};

ZYN_HOST_API std::shared_ptr<ObjBase> GetObjBase();
ZYN_HOST_API bool IsAboutToTerminate();
// Host side: marks the start of shutdown.
ZYN_HOST_API void SetAboutToTerminate(bool terminating);

// The plugin object of a host module, found by its plugin key ("hostplugin.dll@hostplugin").
class ZYN_HOST_API ZynBasePlugin {
public:
    virtual ~ZynBasePlugin() = default;
    virtual void trackObject(std::shared_ptr<void> object) = 0;
    static std::shared_ptr<ZynBasePlugin> getInstance(const std::wstring& pluginKey);
};

} // namespace Framework
