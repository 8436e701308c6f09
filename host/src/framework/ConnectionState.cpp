// One connection's shared state: enabled and connected flags and the threads now running
// its handler, so that ending the connection can wait for them.
#include "host/NamedSignals.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace nsNamedSigslot {

struct ConnectionState::Impl {
    std::string label;
    std::atomic<bool> enabled{true};
    mutable std::mutex lock;
    std::condition_variable idle;
    bool connected = true;
    std::vector<std::thread::id> running;  // one entry per call in progress (re-entrant calls repeat)

    bool runningElsewhere() const
    {
        const std::thread::id self = std::this_thread::get_id();
        return std::any_of(running.begin(), running.end(), [self](std::thread::id id) { return id != self; });
    }
};

ConnectionState::ConnectionState(std::string label) : impl(new Impl)
{
    impl->label = std::move(label);
}

ConnectionState::~ConnectionState() = default;

void ConnectionState::setEnabled(bool enabled)
{
    setEnabledFlag(enabled);
    if (!enabled)
        waitForCallsElsewhere();
}

void ConnectionState::setEnabledFlag(bool enabled)
{
    // Under the lock that invoke() checks the flag with: a call either saw the old value
    // and is listed as running, or sees the new one.
    std::lock_guard<std::mutex> guard(impl->lock);
    impl->enabled = enabled;
}

void ConnectionState::waitForCallsElsewhere()
{
    std::unique_lock<std::mutex> guard(impl->lock);
    // A handler may switch off its own connection: only calls on other threads are waited
    // for. Switched back on meanwhile, the wait has nothing left to promise.
    impl->idle.wait(guard, [this] { return impl->enabled || !impl->runningElsewhere(); });
}

bool ConnectionState::isEnabled() const
{
    return impl->enabled;
}

void ConnectionState::disconnect()
{
    std::unique_lock<std::mutex> guard(impl->lock);
    impl->connected = false;
    // A handler may end its own connection: only calls on other threads are waited for.
    impl->idle.wait(guard, [this] { return !impl->runningElsewhere(); });
}

bool ConnectionState::isConnected() const
{
    std::lock_guard<std::mutex> guard(impl->lock);
    return impl->connected;
}

const std::string& ConnectionState::label() const
{
    return impl->label;
}

bool ConnectionState::invoke(const std::function<void()>& call)
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (!impl->connected || !impl->enabled)
            return false;
        impl->running.push_back(self);
    }
    struct Finish {
        Impl* impl;
        std::thread::id self;
        ~Finish()
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            impl->running.erase(std::find(impl->running.begin(), impl->running.end(), self));
            impl->idle.notify_all();
        }
    } finish{impl.get(), self};
    call();
    return true;
}

} // namespace nsNamedSigslot
