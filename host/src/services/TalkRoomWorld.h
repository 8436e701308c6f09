// The host's talk rooms as its room server keeps them: rooms with owner, name and password,
// their members and bans, and the room the local user is in. It checks what a real server
// checks (only the owner locks or kicks, a wrong password is refused) and reports outcomes
// to the local user's client through the named talk-room emitter, on the host thread.
#pragma once

#include "SignalEmitter.h"
#include "UserDirectory.h"

#include "host/Data.h"
#include "host/HostContract.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZynHost {

// Error codes of the room server (the last argument of the error signals). The plugin
// tells only the first apart; the others are this substitute's own.
namespace RoomError {
using HostContract::RoomError::kPasswordRequired;  // no password or a wrong one for a locked room
constexpr uint32_t kRoomNotFound = 2;
constexpr uint32_t kNotRoomOwner = 3;
constexpr uint32_t kNotInRoom = 4;
constexpr uint32_t kBanned = 5;
constexpr uint32_t kNoSuchMember = 6;
} // namespace RoomError

struct RoomSetup {
    uint32_t roomId = 0;  // 0 names no room and is refused
    uint32_t subChannelId = 0;
    uint64_t ownerId = 0;
    std::string name;
    std::string password;           // empty: the room is not locked
    std::vector<uint64_t> members;  // users already in the room (not the local user)
};

class TalkRoomWorld {
public:
    TalkRoomWorld(UserDirectory& users, SignalEmitter& emitter);

    // --- what the plugin's services ask -------------------------------------------------
    // The room record; the password only for the room's owner, as a server hands it out.
    bool roomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& info) const;
    // By id (all digits) or else by name (ASCII case-insensitive); joins, or asks for the
    // password ("MurmoRoomJoinSubchannelError" code 1, joiningInOverlay true).
    void findRoom(const std::string& roomKey);
    TalkRoomSignature currentRoom() const;  // {0, 0xFFFFFFFF} outside a room
    bool memberIds(std::vector<uint64_t>& memberIds, bool includeSelf) const;
    bool join(TalkRoomSignature signature, const std::string& password, bool fromOverlay);
    bool setLocked(TalkRoomSignature signature, bool lock);
    bool leave(TalkRoomSignature signature);
    bool kick(TalkRoomSignature signature, uint64_t userId, uint32_t banTimeSeconds);

    // --- scripting: what happens elsewhere -------------------------------------------------
    bool addRoom(const RoomSetup& room);  // false for id 0 or an id in use
    // The local user joins in the host's own UI (password dialog done there).
    bool enterAsLocalUser(uint32_t roomId);
    bool memberJoins(uint32_t roomId, uint64_t userId);
    bool memberLeaves(uint32_t roomId, uint64_t userId);
    // Only members of the local user's room are reported (the local user included).
    bool setSpeaking(uint64_t userId, uint32_t voiceStatus);
    // The owner kicks someone in the host's own UI; the local user gets "KickedFromMurmoRoom".
    bool kickByOwner(uint32_t roomId, uint64_t userId, uint32_t banTimeSeconds);
    bool disconnectLocalUser();
    // The owner changes the password elsewhere; the local owner's client is told.
    bool setPasswordByOwner(uint32_t roomId, const std::string& password);
    // The password the next successful lock sets; without one a random one is generated.
    void setNextLockPassword(const std::string& password);
    std::vector<uint64_t> roomMembers(uint32_t roomId) const;
    bool roomPassword(uint32_t roomId, std::string& password) const;
    bool isBanned(uint32_t roomId, uint64_t userId) const;

    void reset();

private:
    using Clock = std::chrono::steady_clock;
    struct Room {
        RoomSetup setup;
        std::map<uint64_t, Clock::time_point> bannedUntil;
        bool hasPassword() const { return !setup.password.empty(); }
        bool hasMember(uint64_t userId) const;
        void removeMember(uint64_t userId);
        bool isBanned(uint64_t userId) const;
        void ban(uint64_t userId, uint32_t banTimeSeconds);
        TalkRoomSignature signature() const { return {setup.roomId, setup.subChannelId}; }
    };

    // All below run with `lock` held.
    Room* findBySignature(TalkRoomSignature signature);
    const Room* findBySignature(TalkRoomSignature signature) const;
    Room* findByKey(const std::string& roomKey);
    Room* currentRoomLocked();
    void joinLocked(Room& room, uint64_t localId, bool fromOverlay);
    void leaveCurrentLocked(uint64_t localId);
    Data::MurmoRoomInfo infoFor(const Room& room, uint64_t localId) const;
    std::string takeLockPassword();

    UserDirectory& users;
    SignalEmitter& emitter;
    mutable std::mutex lock;
    std::map<uint32_t, Room> rooms;
    uint32_t currentRoomId = 0;
    std::string nextLockPassword;
};

} // namespace ZynHost
