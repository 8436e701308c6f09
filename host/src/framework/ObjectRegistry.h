// The object registry behind Framework::GetObjBase: class records and shared instances by
// key, with on-demand loading of the module named before the key's at sign.
#pragma once

#include "host/ObjBase.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace ZynHost {

class ObjectRegistry : public Framework::ObjBase, public std::enable_shared_from_this<ObjectRegistry> {
public:
    std::shared_ptr<void> registerClass(const std::wstring& key, Creator creator, Deleter deleter) override;
    std::shared_ptr<void> getObject(const std::wstring& key) override;

private:
    struct ClassInfo {
        Creator creator;
        Deleter deleter;
        uint64_t generation = 0;
    };

    bool findClass(const std::wstring& key, ClassInfo& info);
    void removeClass(const std::wstring& key, uint64_t generation);

    // Recursive: creators and deleters run under the lock and may ask for other objects,
    // and a module loaded on demand registers its classes from its static initialisers.
    std::recursive_mutex lock;
    std::map<std::wstring, ClassInfo> classes;
    std::map<std::wstring, std::weak_ptr<void>> instances;
    uint64_t nextGeneration = 1;
};

} // namespace ZynHost
