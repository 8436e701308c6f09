// Periodic tasks, each on its own named thread. Releasing a task's handle stops it and
// waits for a run in progress; released from inside its own run, it cannot wait for
// itself, so the thread is let go and ends after that run.
#include "host/TaskPool.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace ZynTaskManager {

namespace {

struct PeriodicTask {
    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
    std::thread thread;
};

void runTask(const std::shared_ptr<PeriodicTask>& task, CallbackStruct_t callback, int periodMs, int firstDelayMs,
             int maxRuns)
{
    auto delay = std::chrono::milliseconds(firstDelayMs >= 0 ? firstDelayMs : periodMs);
    for (int runs = 0; maxRuns <= 0 || runs < maxRuns; ++runs) {
        {
            std::unique_lock<std::mutex> guard(task->lock);
            if (task->wake.wait_for(guard, delay, [&] { return task->stopped; }))
                return;
        }
        if (callback.callback)
            callback.callback();
        delay = std::chrono::milliseconds(periodMs);
    }
}

} // namespace

struct TaskPool::Impl {};

TaskPool::TaskPool() : impl(new Impl) {}

TaskPool* TaskPool::getInstance()
{
    static TaskPool* instance = new TaskPool;
    return instance;
}

boost::shared_ptr<void> TaskPool::PeriodicRun(const CallbackStruct_t& callback, int periodMs,
                                              const std::string& threadName, int firstDelayMs, int maxRuns)
{
    if (periodMs < 1)
        periodMs = 1;  // a zero period would spin
    auto task = std::make_shared<PeriodicTask>();
    task->thread = std::thread([task, callback, periodMs, firstDelayMs, maxRuns, threadName] {
        // Linux limits thread names to 15 characters.
        pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
        runTask(task, callback, periodMs, firstDelayMs, maxRuns);
    });
    return boost::shared_ptr<void>(static_cast<void*>(task.get()), [task](void*) {
        {
            std::lock_guard<std::mutex> guard(task->lock);
            task->stopped = true;
        }
        task->wake.notify_all();
        if (task->thread.get_id() == std::this_thread::get_id())
            task->thread.detach();
        else if (task->thread.joinable())
            task->thread.join();
    });
}

} // namespace ZynTaskManager
