// The SDK's frame clock.
#include "TickLoop.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>

namespace OvlCore {

TickLoop::~TickLoop()
{
    stop();
}

void TickLoop::start(std::function<bool()> function)
{
    if (thread.joinable())
        return;
    tick = std::move(function);
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = false;
    }
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "ovl-tick");
        run();
    });
}

void TickLoop::setRate(int value)
{
    framesPerSecond.store(std::clamp(value, 1, 1000));
    wake.notify_all();
}

void TickLoop::poke()
{
    pokes.fetch_add(1);
    if (slow.load()) {
        // Under the lock, so that the loop cannot miss it between its check and its wait.
        { std::lock_guard<std::mutex> guard(lock); }
        wake.notify_all();
    }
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
    Clock::time_point lastNews = next;
    uint64_t pokesSeen = pokes.load();
    for (;;) {
        const bool news = tick();
        ticksRun.fetch_add(1);
        Clock::time_point now = Clock::now();
        const uint64_t pokesNow = pokes.load();
        if (news || pokesNow != pokesSeen)
            lastNews = now;
        pokesSeen = pokesNow;
        const bool quiet = now - lastNews >= std::chrono::milliseconds(kQuietMs);
        slow.store(quiet);
        auto period = std::chrono::microseconds(1000000 / framesPerSecond.load());
        if (quiet)
            period = std::max<std::chrono::microseconds>(period, std::chrono::milliseconds(kSlowPeriodMs));
        next += period;
        // After a stall, start over instead of firing a burst of late ticks.
        if (next < now - period)
            next = now;
        std::unique_lock<std::mutex> guard(lock);
        int rateAtSleep = framesPerSecond.load();
        while (!stopping && Clock::now() < next) {
            // Poked while slow: tick now, at the full rate from here on.
            if (quiet && pokes.load() != pokesSeen) {
                next = Clock::now();
                break;
            }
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

} // namespace OvlCore
