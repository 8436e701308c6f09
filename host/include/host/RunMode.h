// Run-mode notification: subclasses are told of every run-mode change.
#pragma once

#include "host/HostExport.h"

#include <cstdint>

namespace Framework {

class ZYN_HOST_API ZynBaseRunModeObj {
public:
    ZynBaseRunModeObj();
    virtual ~ZynBaseRunModeObj();
    virtual void onRunModeChange(uint32_t oldRunMode, uint32_t newRunMode) = 0;

protected:
    // Ends the notifications; a callback already running on another thread is waited for.
    // A subclass calls it first in its destructor: by the time this base's destructor
    // runs, the subclass is gone and a callback would reach a half-destroyed object.
    // Safe to call more than once, and from inside the object's own callback.
    void stopRunModeNotifications();
};

// Host side: announces a new run mode to every live run-mode object, on the calling thread.
ZYN_HOST_API void announceRunMode(uint32_t newRunMode);
ZYN_HOST_API uint32_t currentRunMode();

} // namespace Framework
