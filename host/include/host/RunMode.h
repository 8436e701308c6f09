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
};

// Host side: announces a new run mode to every live run-mode object, on the calling thread.
ZYN_HOST_API void announceRunMode(uint32_t newRunMode);
ZYN_HOST_API uint32_t currentRunMode();

constexpr uint32_t kRunModeShutdown = 0x10;

} // namespace Framework
