// The process-wide bus of named signals. Handlers are type-erased; each signal remembers
// the signature of its first party and refuses others, so a handler is never called with
// arguments of another type.
#include "host/NamedSignals.h"

#include "host/Logger.h"

#include <algorithm>
#include <map>

namespace Framework {

struct SignalManager2::Impl {
    struct Slot {
        std::shared_ptr<nsNamedSigslot::ConnectionState> state;
        std::shared_ptr<void> handler;
    };
    struct Signal {
        std::string signature;
        std::vector<Slot> slots;

        void prune()
        {
            slots.erase(std::remove_if(slots.begin(), slots.end(),
                                       [](const Slot& slot) { return !slot.state->isConnected(); }),
                        slots.end());
        }
    };

    mutable std::mutex lock;
    std::map<std::string, Signal> signals;
};

SignalManager2::SignalManager2() : impl(new Impl) {}

SignalManager2::~SignalManager2() = default;

std::shared_ptr<nsNamedSigslot::ConnectionState> SignalManager2::connectErased(const std::string& name,
                                                                               const char* signature,
                                                                               std::shared_ptr<void> handler,
                                                                               const std::string& label)
{
    std::lock_guard<std::mutex> guard(impl->lock);
    auto it = impl->signals.find(name);
    if (it == impl->signals.end())
        it = impl->signals.emplace(name, Impl::Signal{signature, {}}).first;
    if (it->second.signature != signature) {
        Logger::LogA(3, "SignalManager", "signature_mismatch|signal=%s, label=%s", name.c_str(), label.c_str());
        return nullptr;
    }
    it->second.prune();
    auto state = std::make_shared<nsNamedSigslot::ConnectionState>(label);
    it->second.slots.push_back(Impl::Slot{state, std::move(handler)});
    return state;
}

void SignalManager2::forEachHandler(const std::string& name, const char* signature,
                                    const std::function<void(const std::shared_ptr<void>&)>& call)
{
    std::vector<Impl::Slot> slots;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        auto it = impl->signals.find(name);
        if (it == impl->signals.end())
            return;
        if (it->second.signature != signature) {
            Logger::LogA(3, "SignalManager", "signature_mismatch|signal=%s, label=emit", name.c_str());
            return;
        }
        it->second.prune();
        slots = it->second.slots;
    }
    // Outside the lock: handlers may connect, emit or end connections themselves.
    for (const Impl::Slot& slot : slots)
        slot.state->invoke([&] { call(slot.handler); });
}

size_t SignalManager2::connectionCount(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(impl->lock);
    auto it = impl->signals.find(name);
    if (it == impl->signals.end())
        return 0;
    size_t count = 0;
    for (const Impl::Slot& slot : it->second.slots)
        count += slot.state->isConnected();
    return count;
}

} // namespace Framework

template <>
boost::shared_ptr<Framework::SignalManager2>& SingletonT<Framework::SignalManager2>::getInstance()
{
    // One instance for every module, created on first use and never destroyed, so
    // connections released during static destruction still find it.
    static auto* instance = new boost::shared_ptr<Framework::SignalManager2>(new Framework::SignalManager2);
    return *instance;
}
