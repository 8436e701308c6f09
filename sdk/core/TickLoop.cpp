// The SDK's frame clock.
#include "TickLoop.h"

#include <algorithm>
#include <chrono>

namespace ovlcore {

TickLoop::~TickLoop()
{
    stop();
}

void TickLoop::start(std::function<void()> function)
{
    if (thread.joinable())
        return;
    tick = std::move(function);
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = false;
    }
    thread = std::thread([this] { run(); });
}

void TickLoop::setRate(int value)
{
    framesPerSecond.store(std::clamp(value, 1, 1000));
    wake.notify_all();
}

void TickLoop::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) {
        // Stopped from its own callback: it cannot join itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void TickLoop::run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    for (;;) {
        tick();
        ticksRun.fetch_add(1);
        const auto period = std::chrono::microseconds(1000000 / framesPerSecond.load());
        next += period;
        const Clock::time_point now = Clock::now();
        // After a stall, start over instead of firing a burst of late ticks.
        if (next < now - period)
            next = now;
        std::unique_lock<std::mutex> guard(lock);
        int rateAtSleep = framesPerSecond.load();
        while (!stopping && Clock::now() < next) {
            wake.wait_until(guard, next);
            // A faster rate should not wait out the slower period.
            const int current = framesPerSecond.load();
            if (current != rateAtSleep) {
                next = std::min(next, Clock::now() + std::chrono::microseconds(1000000 / current));
                rateAtSleep = current;
            }
        }
        if (stopping)
            return;
    }
}

} // namespace ovlcore
