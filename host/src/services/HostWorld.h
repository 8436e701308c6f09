// The in-memory host behind every service facade: one process-wide world with the user's
// settings, the talk rooms, the users, the voice engine and the configuration, a journal of
// what the plugin asked for, and the host thread that emits the named signals in order.
//
// The demo host and the tests script it through its parts, for example:
//   HostWorld& world = HostWorld::instance();
//   world.users().setLocalUser(1000, "Me");
//   world.rooms().addRoom({7, 0, 1000, "Lobby", "", {2001}});
//   world.rooms().enterAsLocalUser(7);
//   world.rooms().setSpeaking(2001, 2);
//   world.voiceEngine().setPlaybackVolume(40, VoiceEngineState::kOutside);
//   world.flush();                 // every signal emitted
//   world.journal().calls();       // {"leaveRoom(room=7)", ...}
#pragma once

#include "CallJournal.h"
#include "ConfigStore.h"
#include "HostEventThread.h"
#include "HostSettings.h"
#include "SignalEmitter.h"
#include "StatsRecorder.h"
#include "TalkRoomWorld.h"
#include "TrackedObjects.h"
#include "UserDirectory.h"
#include "VoiceEngineState.h"

#include <thread>

namespace ZynHost {

class HostWorld {
public:
    static HostWorld& instance();

    HostSettings& settings() { return hostSettings; }
    ConfigStore& config() { return configStore; }
    UserDirectory& users() { return userDirectory; }
    TalkRoomWorld& rooms() { return talkRooms; }
    VoiceEngineState& voiceEngine() { return engine; }
    StatsRecorder& stats() { return statsRecorder; }
    TrackedObjects& trackedObjects() { return tracked; }
    CallJournal& journal() { return callJournal; }

    // Waits until the host thread has emitted everything queued so far, delayed answers
    // (names arriving later) included. False on timeout or when called on the host thread.
    bool flush(int timeoutMs = 5000) { return events.flush(timeoutMs); }
    bool isHostThread() const { return events.isHostThread(); }
    std::thread::id hostThreadId() const { return events.threadId(); }

    // Back to a fresh host (after the host thread has drained): default settings and
    // voice engine, no users, rooms, configuration values, stats, journal or tracked objects.
    void reset();

private:
    HostWorld();
    ~HostWorld();
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;

    HostEventThread events;  // stopped first in the destructor: its tasks use the parts below
    SignalEmitter emitter;
    HostSettings hostSettings;
    ConfigStore configStore;
    UserDirectory userDirectory;
    TalkRoomWorld talkRooms;
    VoiceEngineState engine;
    StatsRecorder statsRecorder;
    TrackedObjects tracked;
    CallJournal callJournal;
};

} // namespace ZynHost
