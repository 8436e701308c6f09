// The host thread that delivers named signals: one worker that runs posted tasks in order
// (by due time, then by posting order), so events reach subscribers in the order they happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ZynHost {

class HostEventThread {
public:
    HostEventThread();
    ~HostEventThread();  // stop()
    HostEventThread(const HostEventThread&) = delete;
    HostEventThread& operator=(const HostEventThread&) = delete;

    void post(std::function<void()> task);
    void postDelayed(int delayMs, std::function<void()> task);

    // Waits until every task posted so far, the delayed ones and the tasks they post
    // included, has run. False on timeout. On the host thread itself it returns false at
    // once: waiting there would wait for itself.
    bool flush(int timeoutMs = 5000);

    // Drops the tasks not yet run, waits for a running one and ends the thread; later
    // posts are ignored. Never from a task: the thread cannot wait for itself.
    void stop();

    bool isHostThread() const;
    std::thread::id threadId() const;

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, uint64_t>;

    void run();

    mutable std::mutex lock;
    std::condition_variable wake;     // the worker: new task or stop
    std::condition_variable drained;  // flush(): queue empty and nothing running
    std::map<Key, std::function<void()>> queue;
    uint64_t nextSequence = 0;
    bool running = false;
    bool stopping = false;
    std::thread worker;
};

} // namespace ZynHost
