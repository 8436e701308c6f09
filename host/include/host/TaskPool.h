// The host task pool: periodic tasks on named threads.
#pragma once

#include "host/HostExport.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>

#define ZYN_THREADNAME_TIMER "ZYN_THREADNAME_TIMER"

namespace ZynTaskManager {

struct CallbackStruct_t {
    std::function<void()> callback;
    std::string taskName;
};

class ZYN_HOST_API TaskPool {
public:
    static TaskPool* getInstance();
    // Runs the callback every `periodMs` on the named thread. Releasing the handle stops
    // the task and waits for a run in progress on another thread.
    boost::shared_ptr<void> PeriodicRun(const CallbackStruct_t& callback, int periodMs, const std::string& threadName,
                                        int firstDelayMs, int maxRuns);

private:
    TaskPool();
    struct Impl;
    Impl* impl;
};

} // namespace ZynTaskManager
