// The host's integer configuration values.
#include "ConfigStore.h"

namespace ZynHost {

// True, with the stored number copied out, only for a key that was set; a missing key returns
// false and leaves value untouched.
bool ConfigStore::intValue(int key, int& value) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = values.find(key);
    if (found == values.end())
        return false;
    value = found->second;
    return true;
}

void ConfigStore::setIntValue(int key, int value)
{
    std::lock_guard<std::mutex> guard(lock);
    // Setting a key again overwrites its earlier value.
    values[key] = value;
}

void ConfigStore::reset()
{
    std::lock_guard<std::mutex> guard(lock);
    values.clear();
}

} // namespace ZynHost
