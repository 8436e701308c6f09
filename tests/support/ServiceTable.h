// Host services as the plugin finds them in the registry, set up by a test: each key
// yields the test's own object, or nothing, as an unavailable host service does. Every key
// the table has registered stays registered while it lives, so the registry never loads a
// real host module for it (whose registrations would replace the test's objects).
#pragma once

#include <map>
#include <memory>
#include <string>

namespace ZynTest {

class ServiceTable {
public:
    // `service` outlives the table; the registry never deletes it.
    template <class Interface>
    void provide(const wchar_t* key, Interface* service)
    {
        services[key] = static_cast<void*>(service);
        setAvailable(key, true);
    }
    // Available: the provided object again. Unavailable: the key yields nothing.
    void setAvailable(const wchar_t* key, bool available);
    // The key yields nothing, whether or not it was provided.
    void withdraw(const wchar_t* key) { registerKey(key, nullptr); }
    // Every provided service available again.
    void restoreAll();

private:
    void registerKey(const wchar_t* key, void* service);

    std::map<std::wstring, void*> services;
    std::map<std::wstring, std::shared_ptr<void>> tokens;
};

} // namespace ZynTest
