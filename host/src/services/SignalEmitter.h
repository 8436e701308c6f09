// Emits named signals the way the host does: on the host thread, in order, with the
// arguments copied at the moment of the change.
#pragma once

#include "HostEventThread.h"

#include "host/NamedSignals.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>
#include <utility>

namespace ZynHost {

class SignalEmitter {
public:
    explicit SignalEmitter(HostEventThread& hostThread)
        : bus(SingletonT<Framework::SignalManager2>::getInstance()), hostThread(hostThread)
    {
    }

    template <class Signature, class... Args>
    void emitLater(std::string name, Args... args)
    {
        boost::shared_ptr<Framework::SignalManager2> target = bus;
        hostThread.post([target, name = std::move(name), args...]() { target->template emitSignal<Signature>(name, args...); });
    }

    // For tasks already running on the host thread.
    template <class Signature, class... Args>
    void emitNow(const std::string& name, Args... args)
    {
        bus->template emitSignal<Signature>(name, args...);
    }

    void postDelayed(int delayMs, std::function<void()> task) { hostThread.postDelayed(delayMs, std::move(task)); }

private:
    // A copy of the process-wide manager keeps it alive for the host thread's last emission.
    boost::shared_ptr<Framework::SignalManager2> bus;
    HostEventThread& hostThread;
};

} // namespace ZynHost
