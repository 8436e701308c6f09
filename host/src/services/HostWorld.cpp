// The in-memory host behind every service facade.
#include "HostWorld.h"

namespace ZynHost {

HostWorld& HostWorld::instance()
{
    // A function-local static: built on first use and destroyed at exit, where the destructor
    // stops the host thread.
    static HostWorld world;
    return world;
}

HostWorld::HostWorld()
    : emitter(events), userDirectory(emitter), talkRooms(userDirectory, emitter), engine(emitter)
{
}

HostWorld::~HostWorld()
{
    events.stop();
}

void HostWorld::reset()
{
    // Tasks already queued run against the old state first; the result is not checked, so reset
    // goes on after a timeout.
    events.flush();
    hostSettings.reset();
    configStore.reset();
    userDirectory.reset();
    talkRooms.reset();
    engine.reset();
    statsRecorder.clear();
    tracked.clear();
    callJournal.clear();
}

} // namespace ZynHost
