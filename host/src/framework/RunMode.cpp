// Run-mode notification: the live run-mode objects and the current mode.
#include "host/RunMode.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Framework {

namespace {

struct RunModeRegistry {
    // Recursive and held while callbacks run: an object cannot be destroyed on another
    // thread in the middle of its own callback, and a callback may create or destroy
    // run-mode objects on its own thread.
    std::recursive_mutex lock;
    std::vector<ZynBaseRunModeObj*> live;
    std::atomic<uint32_t> current{0};
};

RunModeRegistry& registry()
{
    static auto* instance = new RunModeRegistry;
    return *instance;
}

} // namespace

ZynBaseRunModeObj::ZynBaseRunModeObj()
{
    RunModeRegistry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.live.push_back(this);
}

ZynBaseRunModeObj::~ZynBaseRunModeObj()
{
    stopRunModeNotifications();
}

void ZynBaseRunModeObj::stopRunModeNotifications()
{
    RunModeRegistry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.live.erase(std::remove(r.live.begin(), r.live.end(), this), r.live.end());
}

void announceRunMode(uint32_t newRunMode)
{
    RunModeRegistry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    const uint32_t oldRunMode = r.current.exchange(newRunMode);
    const std::vector<ZynBaseRunModeObj*> snapshot = r.live;
    for (ZynBaseRunModeObj* object : snapshot) {
        // Skip objects a previous callback destroyed.
        if (std::find(r.live.begin(), r.live.end(), object) != r.live.end())
            object->onRunModeChange(oldRunMode, newRunMode);
    }
}

uint32_t currentRunMode()
{
    return registry().current.load();
}

} // namespace Framework
