// The in-memory host behind every service facade.
#include "HostWorld.h"

namespace ZynHost {

HostWorld& HostWorld::instance()
{
    static HostWorld world;
    return world;
}

HostWorld::HostWorld() : signalManager(SingletonT<Framework::SignalManager2>::getInstance()) {}

HostWorld::~HostWorld() = default;

void HostWorld::reset()
{
    events.flush();
    hostSettings.reset();
    tracked.clear();
    callJournal.clear();
}

} // namespace ZynHost
