#include "ObjectRegistry.h"

#include "ModuleLoadErrorText.h"

#include "platform/WinApi.h"

namespace ZynHost {

std::shared_ptr<void> ObjectRegistry::registerClass(const std::wstring& key, Creator creator, Deleter deleter)
{
    uint64_t generation;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        generation = nextGeneration++;
        classes[key] = ClassInfo{std::move(creator), std::move(deleter), generation};
    }
    std::shared_ptr<ObjectRegistry> self = shared_from_this();
    // The token only removes its own registration: an older token released after the key
    // was registered again must not take the newer class away.
    return std::shared_ptr<void>(static_cast<void*>(this), [self, key, generation](void*) {
        if (!Framework::IsAboutToTerminate())
            self->removeClass(key, generation);
    });
}

void ObjectRegistry::removeClass(const std::wstring& key, uint64_t generation)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = classes.find(key);
    if (it != classes.end() && it->second.generation == generation)
        classes.erase(it);
}

bool ObjectRegistry::findClass(const std::wstring& key, ClassInfo& info)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        auto it = classes.find(key);
        if (it != classes.end()) {
            info = it->second;
            return true;
        }
    }
    const size_t at = key.find(L'@');
    if (at == std::wstring::npos || at == 0)
        return false;
    const std::wstring moduleName = key.substr(0, at);
    // Outside the lock (unless a caller up the stack holds it): the module's static
    // initialisers register their classes.
    if (!LoadLibraryW(moduleName.c_str())) {
        showModuleLoadError(moduleName, GetLastError());
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = classes.find(key);
    if (it == classes.end())
        return false;
    info = it->second;
    return true;
}

std::shared_ptr<void> ObjectRegistry::getObject(const std::wstring& key)
{
    // Declared before the lock: if this copy turns out to be the last one, the class's
    // deleter must not run under the registry's lock.
    std::shared_ptr<void> object;
    std::unique_lock<std::recursive_mutex> guard(lock);
    auto live = instances.find(key);
    if (live != instances.end()) {
        object = live->second.lock();
        if (object)
            return object;
    }
    guard.unlock();
    ClassInfo info;
    if (!findClass(key, info))
        return {};
    guard.lock();
    // Another thread may have created the instance while the module was loading.
    live = instances.find(key);
    if (live != instances.end()) {
        object = live->second.lock();
        if (object)
            return object;
    }
    if (!info.creator)
        return {};
    void* raw = info.creator();
    if (!raw)
        return {};
    Deleter deleter = info.deleter;
    object = std::shared_ptr<void>(raw, [deleter](void* p) {
        if (deleter)
            deleter(p);
    });
    instances[key] = object;
    return object;
}

} // namespace ZynHost
