// Emits named signals the way the host does: on the host thread, in order, with the
// arguments copied at the moment of the change.
#pragma once

#include "HostEventThread.h"

#include "host/HostContract.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <tuple>
#include <utility>

namespace ZynHost {

class SignalEmitter {
public:
    explicit SignalEmitter(HostEventThread& hostThread)
        : bus(SingletonT<Framework::SignalManager2>::getInstance()), hostThread(hostThread)
    {
    }

    template <class... Args, class... Values>
    void emitLater(const Framework::NamedSignal<Args...>& signal, Values&&... values)
    {
        boost::shared_ptr<Framework::SignalManager2> target = bus;
        // Converted to the signal's types now: the values are those of the moment of the change.
        hostThread.post([target, signal, arguments = std::tuple<Args...>(std::forward<Values>(values)...)]() {
            std::apply([&](const Args&... args) { Framework::emitSignal(*target, signal, args...); }, arguments);
        });
    }

    // For tasks already running on the host thread.
    template <class... Args, class... Values>
    void emitNow(const Framework::NamedSignal<Args...>& signal, Values&&... values)
    {
        Framework::emitSignal(*bus, signal, std::forward<Values>(values)...);
    }

    void postDelayed(int delayMs, std::function<void()> task) { hostThread.postDelayed(delayMs, std::move(task)); }

private:
    // A copy of the process-wide manager keeps it alive for the host thread's last emission.
    boost::shared_ptr<Framework::SignalManager2> bus;
    HostEventThread& hostThread;
};

} // namespace ZynHost
