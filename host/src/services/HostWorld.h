// The in-memory host behind every service facade: one process-wide world with the user's
// settings, the talk rooms, the users, the voice engine and the configuration, a call
// journal of what the plugin asked for, and the host thread that emits the named signals.
// The demo host and the tests script it directly ("outside" changes carry sourcePtr 0).
#pragma once

#include "CallJournal.h"
#include "HostEventThread.h"
#include "HostSettings.h"
#include "TrackedObjects.h"

#include "host/NamedSignals.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <utility>

namespace ZynHost {

class HostWorld {
public:
    static HostWorld& instance();

    HostSettings& settings() { return hostSettings; }
    TrackedObjects& trackedObjects() { return tracked; }
    CallJournal& journal() { return callJournal; }
    HostEventThread& hostThread() { return events; }

    // Emits the named signal later, on the host thread, after everything posted before.
    // Arguments are copied now, so the emission shows the state of the moment.
    template <class Signature, class... Args>
    void emitSignal(std::string name, Args... args)
    {
        boost::shared_ptr<Framework::SignalManager2> bus = signalManager;
        events.post([bus, name = std::move(name), args...]() { bus->template emit<Signature>(name, args...); });
    }

    // Waits until the host thread has emitted everything queued so far (delayed answers too).
    bool flush(int timeoutMs = 5000) { return events.flush(timeoutMs); }

    // Back to a fresh host: default settings, no journal, no tracked objects.
    void reset();

private:
    HostWorld();
    ~HostWorld();
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;

    // Held first so that it outlives the host thread's last emission at exit.
    boost::shared_ptr<Framework::SignalManager2> signalManager;
    HostSettings hostSettings;
    TrackedObjects tracked;
    CallJournal callJournal;
    HostEventThread events;  // last: stopped before the state its tasks read goes away
};

} // namespace ZynHost
