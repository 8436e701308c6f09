// A thread that runs one function at a given rate (frames per second) until stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace ovlcore {

class TickLoop {
public:
    TickLoop() = default;
    ~TickLoop();
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    void start(std::function<void()> tick);
    // Takes effect from the next tick; clamped to 1..1000.
    void setRate(int framesPerSecond);
    int rate() const { return framesPerSecond.load(); }
    // Ticks run to the end so far.
    uint64_t count() const { return ticksRun.load(); }
    // Joins the thread: no tick runs after it returns.
    void stop();

private:
    void run();

    std::function<void()> tick;
    std::atomic<int> framesPerSecond{5};
    std::atomic<uint64_t> ticksRun{0};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace ovlcore
