// A thread that runs one function at a given rate (frames per second) until stopped.
// While the function reports nothing new for a second and nobody pokes the loop, it runs
// five times a second at most: an unchanged panel is not rendered ten times a second for nothing.
// A poke (input, a change of the scene) brings the full rate back at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace OvlCore {

class TickLoop {
public:
    TickLoop() = default;
    ~TickLoop();
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    // `tick` returns whether it found something new (a frame whose pixels changed).
    void start(std::function<bool()> tick);
    // Takes effect from the next tick; clamped to 1..1000.
    void setRate(int framesPerSecond);
    int rate() const { return framesPerSecond.load(); }
    // Ticks run to the end so far.
    uint64_t count() const { return ticksRun.load(); }
    // Something may change soon: back to the full rate, with a tick at once when it was slow.
    void poke();
    // How long nothing new keeps the full rate, and the period after that.
    static constexpr int kQuietMs = 1000;
    static constexpr int kSlowPeriodMs = 200; // a member starting to speak shows within a fifth of a second
    // Joins the thread: no tick runs after it returns.
    void stop();

private:
    void run();

    std::function<bool()> tick;
    std::atomic<int> framesPerSecond{5};
    std::atomic<uint64_t> ticksRun{0};
    std::atomic<uint64_t> pokes{0};
    std::atomic<bool> slow{false};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

} // namespace OvlCore
