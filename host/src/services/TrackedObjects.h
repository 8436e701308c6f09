// What each providing plugin was asked to track (trackObject), kept as weak references so
// that tracking never extends a service's life past its last holder.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZynHost {

class TrackedObjects {
public:
    void track(const std::wstring& pluginKey, const std::shared_ptr<void>& object);
    // Whether the object was handed to the plugin (compared by address).
    bool wasTracked(const std::wstring& pluginKey, const void* object) const;
    void clear();

private:
    struct Entry {
        const void* address;
        std::weak_ptr<void> object;
    };
    mutable std::mutex lock;
    std::map<std::wstring, std::vector<Entry>> entries;
};

} // namespace ZynHost
