// The host thread that delivers named signals in order.
#include "HostEventThread.h"

#include <pthread.h>

namespace ZynHost {

HostEventThread::HostEventThread()
{
    worker = std::thread([this] { run(); });
}

HostEventThread::~HostEventThread()
{
    stop();
}

void HostEventThread::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    drained.notify_all();
    if (worker.joinable())
        worker.join();
}

void HostEventThread::post(std::function<void()> task)
{
    postDelayed(0, std::move(task));
}

void HostEventThread::postDelayed(int delayMs, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping)
            return;
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0);
        // Immediate tasks all share one due time so that they keep their posting order
        // even when the clock reads the same value twice.
        if (delayMs <= 0)
            due = Clock::time_point::min();
        queue.emplace(Key(due, nextSequence++), std::move(task));
    }
    wake.notify_all();
}

bool HostEventThread::flush(int timeoutMs)
{
    if (isHostThread())
        return false;
    std::unique_lock<std::mutex> guard(lock);
    return drained.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return stopping || (queue.empty() && !running); });
}

bool HostEventThread::isHostThread() const
{
    return std::this_thread::get_id() == worker.get_id();
}

std::thread::id HostEventThread::threadId() const
{
    return worker.get_id();
}

void HostEventThread::run()
{
    pthread_setname_np(pthread_self(), "ZynHostEvents");
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (queue.empty()) {
            drained.notify_all();
            wake.wait(guard);
            continue;
        }
        auto first = queue.begin();
        // A copy: the wait reads its deadline again on waking, and stop() may have
        // cleared the queue, and so this key, by then.
        const Clock::time_point due = first->first.first;
        if (due != Clock::time_point::min() && due > Clock::now()) {
            wake.wait_until(guard, due);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        queue.erase(first);
        running = true;
        guard.unlock();
        task();
        task = nullptr;  // captured arguments die off the lock too
        guard.lock();
        running = false;
    }
    drained.notify_all();
}

} // namespace ZynHost
