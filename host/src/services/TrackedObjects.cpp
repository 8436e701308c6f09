// What each providing plugin was asked to track.
#include "TrackedObjects.h"

namespace ZynHost {

void TrackedObjects::track(const std::wstring& pluginKey, const std::shared_ptr<void>& object)
{
    std::lock_guard<std::mutex> guard(lock);
    // Each call appends an entry holding the address used by wasTracked, so tracking the same
    // object twice gives two entries.
    entries[pluginKey].push_back(Entry{object.get(), object});
}

bool TrackedObjects::wasTracked(const std::wstring& pluginKey, const void* object) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = entries.find(pluginKey);
    if (found == entries.end())
        return false;
    for (const Entry& entry : found->second) {
        // Matches by address only within this plugin's list; tracking by another plugin does not
        // count.
        if (entry.address == object)
            return true;
    }
    return false;
}

void TrackedObjects::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    // Drops the lists of all plugins at once.
    entries.clear();
}

} // namespace ZynHost
