#include "ServiceTable.h"

#include "host/ObjBase.h"

namespace ZynTest {

void ServiceTable::setAvailable(const wchar_t* key, bool available)
{
    registerKey(key, available ? services.at(key) : nullptr);
}

void ServiceTable::restoreAll()
{
    for (const auto& entry : services)
        registerKey(entry.first.c_str(), entry.second);
}

void ServiceTable::registerKey(const wchar_t* key, void* service)
{
    // The registry's deleter must not free the test's objects.
    tokens[key] = Framework::GetObjBase()->registerClass(
        key, [service]() { return service; }, [](void*) {});
}

} // namespace ZynTest
