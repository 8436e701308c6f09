// Named signals: a process-wide bus of signals looked up by name. Handlers run on the
// emitting thread. Every connection carries an enabled flag; a disabled or released
// connection never calls its handler, and switching off or releasing waits for a call in
// progress on another thread, so once it returns no handler of the connection runs (a
// handler that switches off or releases its own connection is not waited for).
#pragma once

#include "host/HostExport.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nsNamedSigslot {

// The state a signal and its subscriber share for one connection.
class ZYN_HOST_API ConnectionState {
public:
    explicit ConnectionState(std::string label);
    ~ConnectionState();
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    // Switching off blocks while another thread runs the handler.
    void setEnabled(bool enabled);
    // The two halves of setEnabled(false), for switching many connections at once: the
    // flag alone, then the wait (which ends early if the connection is switched back on).
    void setEnabledFlag(bool enabled);
    void waitForCallsElsewhere();
    bool isEnabled() const;
    // Ends the connection; blocks while another thread runs its handler.
    void disconnect();
    bool isConnected() const;
    const std::string& label() const;

    // Runs `call` unless disabled or disconnected; false when skipped.
    bool invoke(const std::function<void()>& call);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

template <class Signature>
class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<ConnectionState> state) : state(std::move(state)) {}
    bool isValid() const { return state != nullptr; }
    std::shared_ptr<ConnectionState> connectionState() const { return state; }

private:
    std::shared_ptr<ConnectionState> state;
};

class ObjectBase {};

// A subscriber's connections. setEnabled switches all of them under the container's
// lock (switching off then waits for handlers running elsewhere); destroying the
// container ends them.
template <class Base>
class ObjectContainer : public Base {
public:
    ObjectContainer() = default;
    ObjectContainer(const ObjectContainer&) = delete;
    ObjectContainer& operator=(const ObjectContainer&) = delete;
    ~ObjectContainer() { disconnectAll(); }

    template <class Signature>
    void add(const Connection<Signature>& connection)
    {
        if (!connection.isValid())
            return;
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(connection.connectionState());
    }

    void setEnabled(bool enabled)
    {
        std::vector<std::shared_ptr<ConnectionState>> switchedOff;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (auto& state : states)
                state->setEnabledFlag(enabled);
            if (!enabled)
                switchedOff = states;
        }
        // Off the lock: a handler waited for may use this container itself.
        for (auto& state : switchedOff)
            state->waitForCallsElsewhere();
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return states.size();
    }

    void disconnectAll()
    {
        std::vector<std::shared_ptr<ConnectionState>> released;
        {
            std::lock_guard<std::mutex> guard(lock);
            released.swap(states);
        }
        for (auto& state : released)
            state->disconnect();
    }

private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<ConnectionState>> states;
};

} // namespace nsNamedSigslot

// Process-wide singletons reached through a shared pointer; the first call creates.
template <class T>
class SingletonT {
public:
    static boost::shared_ptr<T>& getInstance()
    {
        std::lock_guard<std::mutex> guard(creationMutex());
        boost::shared_ptr<T>& instance = storage();
        if (!instance)
            instance.reset(new T());
        return instance;
    }

    // A copy of the instance, or empty when there is none; never creates. For callers on
    // other threads, which must not race a reset or bring a new instance to life.
    static boost::shared_ptr<T> peekInstance()
    {
        std::lock_guard<std::mutex> guard(creationMutex());
        return storage();
    }

    // Empties the process-wide pointer under the lock; the instance itself goes when its
    // last holder lets go (outside the lock, since its destructor may ask for it again).
    static void resetInstance()
    {
        boost::shared_ptr<T> released;
        {
            std::lock_guard<std::mutex> guard(creationMutex());
            released.swap(storage());
        }
    }

protected:
    static std::mutex& creationMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static boost::shared_ptr<T>& storage()
    {
        static boost::shared_ptr<T> instance;
        return instance;
    }
};

// Qt defines "emit" as an empty macro; the member of that name must survive it. Code that
// includes Qt headers calls emitSignal, which does the same.
#pragma push_macro("emit")
#undef emit

namespace Framework {

class ZYN_HOST_API SignalManager2 {
public:
    SignalManager2();
    ~SignalManager2();

    // Connects a handler to the named signal (created on first use). The signature must
    // match the one every other party uses for that name; a mismatch yields an invalid
    // connection and a log line.
    template <class Signature>
    nsNamedSigslot::Connection<Signature> connect(const std::string& name, std::function<Signature> handler,
                                                  const std::string& label)
    {
        auto holder = std::make_shared<std::function<Signature>>(std::move(handler));
        auto state = connectErased(name, typeid(Signature).name(), std::shared_ptr<void>(holder), label);
        return nsNamedSigslot::Connection<Signature>(state);
    }

    // Emits on the calling thread: every enabled connection's handler runs with the
    // arguments. Signature must be given explicitly, as the handlers declare it.
    template <class Signature, class... Args>
    void emit(const std::string& name, Args&&... args)
    {
        forEachHandler(name, typeid(Signature).name(), [&](const std::shared_ptr<void>& holder) {
            (*static_cast<std::function<Signature>*>(holder.get()))(args...);
        });
    }
    template <class Signature, class... Args>
    void emitSignal(const std::string& name, Args&&... args)
    {
        emit<Signature>(name, std::forward<Args>(args)...);
    }

    // Number of live connections of a signal (for tests and diagnostics).
    size_t connectionCount(const std::string& name) const;

private:
    std::shared_ptr<nsNamedSigslot::ConnectionState> connectErased(const std::string& name, const char* signature,
                                                                   std::shared_ptr<void> handler,
                                                                   const std::string& label);
    void forEachHandler(const std::string& name, const char* signature,
                        const std::function<void(const std::shared_ptr<void>&)>& call);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Framework

#pragma pop_macro("emit")

// The signal manager is one instance in the host framework library, whatever module asks.
template <>
ZYN_HOST_API boost::shared_ptr<Framework::SignalManager2>& SingletonT<Framework::SignalManager2>::getInstance();
