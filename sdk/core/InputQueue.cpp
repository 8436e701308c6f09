// The SDK's input thread.
#include "InputQueue.h"

#include <chrono>

#include <pthread.h>

namespace OvlCore {

InputQueue::~InputQueue()
{
    stop();
}

void InputQueue::start(Consumer function)
{
    std::lock_guard<std::mutex> guard(lock);
    if (running)
        return;
    // Only records the consumer; the thread starts with the first post.
    consumer = std::move(function);
    running = true;
    // Cleared so that a queue stopped earlier can be started again.
    stopping = false;
}

bool InputQueue::post(const Message& message)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running || stopping)
            return false;
        // Started by the first message: an SDK whose input all comes from the game never
        // needs this thread.
        if (!thread.joinable())
            thread = std::thread([this] {
                pthread_setname_np(pthread_self(), "ovl-input");
                run();
            });
        queue.push_back(message);
        // posted and consumed count messages over the queue's whole life. waitIdle compares the
        // counts instead of checking the queue, because the queue empties before the consumer
        // finishes.
        ++posted;
    }
    wake.notify_one();
    return true;
}

bool InputQueue::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // Only messages posted before this call are awaited. False means the timeout passed first; a
    // stop ends the wait with true.
    const uint64_t target = posted;
    return done.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                         [&] { return consumed >= target || !running; });
}

void InputQueue::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running)
            return;
        // run sees stopping and returns even if messages are left; those are discarded below.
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
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    running = false;
    // Wakes waitIdle callers, whose condition now holds through !running.
    done.notify_all();
}

void InputQueue::run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        const Message message = queue.front();
        queue.pop_front();
        // The lock is released around the consumer, so post can queue more messages meanwhile and
        // the consumer can call post or stop without deadlocking.
        guard.unlock();
        consumer(message);
        guard.lock();
        // Counted only after the consumer returns, so waitIdle waits for each message to be
        // handled, not just dequeued.
        ++consumed;
        done.notify_all();
    }
}

} // namespace OvlCore
