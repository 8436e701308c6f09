// The host's talk rooms and the checks its room server makes.
#include "TalkRoomWorld.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace ZynHost {

namespace {
using namespace HostSignals;
using HostContract::kNoRoom;

bool isAllDigits(const std::string& text)
{
    // True only for 1 to 10 decimal digits. The length cap keeps stoull in findByKey from
    // throwing, but ten digits can still exceed 32 bits: "4294967296" passes here and is then
    // rejected by the range check there.
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    // Lengths must match first; bytes are widened as unsigned char so tolower gets a valid
    // argument for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string generatePassword()
{
    // A fresh six-digit password from the system's random source.
    std::random_device source;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string password;
    // Digits are drawn one at a time, so leading zeros can occur, as in "038271", and the result
    // is six characters long.
    for (int i = 0; i < 6; ++i)
        password += static_cast<char>('0' + digit(source));
    return password;
}
} // namespace

bool TalkRoomWorld::Room::hasMember(uint64_t userId) const
{
    // A linear scan. addRoom, memberJoins and joinLocked add no duplicates, so one match is
    // enough.
    return std::find(setup.members.begin(), setup.members.end(), userId) != setup.members.end();
}

void TalkRoomWorld::Room::removeMember(uint64_t userId)
{
    // Erase-remove drops every copy of the id; an absent id leaves the list unchanged.
    setup.members.erase(std::remove(setup.members.begin(), setup.members.end(), userId), setup.members.end());
}

bool TalkRoomWorld::Room::isBanned(uint64_t userId) const
{
    auto found = bannedUntil.find(userId);
    // A ban counts only while its end is still ahead; an expired entry stays in the map but is
    // ignored.
    return found != bannedUntil.end() && found->second > Clock::now();
}

void TalkRoomWorld::Room::ban(uint64_t userId, uint32_t banTimeSeconds)
{
    // A zero ban time adds nothing and keeps any earlier ban, so a plain kick never lifts a ban. A
    // positive time overwrites the old end, even when the new end is sooner.
    if (banTimeSeconds > 0)
        bannedUntil[userId] = Clock::now() + std::chrono::seconds(banTimeSeconds);
}

// Holds references only, so the directory and the emitter must outlive this world.
TalkRoomWorld::TalkRoomWorld(UserDirectory& users, SignalEmitter& emitter) : users(users), emitter(emitter) {}

// --- what the plugin's services ask ---------------------------------------------------------

bool TalkRoomWorld::roomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& info) const
{
    // The local id is read before the lock is taken, so the directory is never asked while this
    // lock is held.
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    const Room* room = findBySignature(signature);
    if (!room)
        return false;
    // Filled from the room, with the password only when the local user owns it.
    info = infoFor(*room, localId);
    return true;
}

void TalkRoomWorld::findRoom(const std::string& roomKey)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    Room* room = findByKey(roomKey);
    // A local id of 0 gets the same answer as a missing room.
    if (!room || localId == 0) {
        // A search always reports with fromOverlay true.
        emitter.emitLater(MurmoRoomJoinError, true, RoomError::kRoomNotFound);
        return;
    }
    if (room->isBanned(localId)) {
        emitter.emitLater(MurmoRoomJoinError, true, RoomError::kBanned);
        return;
    }
    // A search never carries a password: a locked room asks for one, except of its owner.
    if (room->hasPassword() && room->setup.ownerId != localId && room->setup.roomId != currentRoomId) {
        emitter.emitLater(MurmoRoomJoinSubchannelError, true, room->signature(), RoomError::kPasswordRequired);
        return;
    }
    joinLocked(*room, localId, true);
}

TalkRoomSignature TalkRoomWorld::currentRoom() const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(currentRoomId);
    // kNoRoom when currentRoomId is 0 or names no stored room; addRoom never stores id 0.
    return found == rooms.end() ? kNoRoom : found->second.signature();
}

bool TalkRoomWorld::memberIds(std::vector<uint64_t>& memberIds, bool includeSelf) const
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    // Cleared first, so the list is empty whenever false comes back.
    memberIds.clear();
    auto found = rooms.find(currentRoomId);
    if (found == rooms.end())
        return false;
    for (uint64_t member : found->second.setup.members) {
        // With includeSelf false only the local id is dropped; the other members keep their stored
        // order.
        if (includeSelf || member != localId)
            memberIds.push_back(member);
    }
    return true;
}

bool TalkRoomWorld::join(TalkRoomSignature signature, const std::string& password, bool fromOverlay)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    Room* room = findBySignature(signature);
    if (!room || localId == 0) {
        emitter.emitLater(MurmoRoomJoinError, fromOverlay, RoomError::kRoomNotFound);
        return false;
    }
    if (room->isBanned(localId)) {
        emitter.emitLater(MurmoRoomJoinError, fromOverlay, RoomError::kBanned);
        return false;
    }
    // Unlike findRoom, a matching password is accepted here, and already being in the room exempts
    // no one.
    if (room->hasPassword() && room->setup.ownerId != localId && password != room->setup.password) {
        // Refused like a search: the client may ask again.
        emitter.emitLater(MurmoRoomJoinSubchannelError, fromOverlay, room->signature(), RoomError::kPasswordRequired);
        return false;
    }
    joinLocked(*room, localId, fromOverlay);
    return true;
}

bool TalkRoomWorld::setLocked(TalkRoomSignature signature, bool lockRoom)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    Room* room = findBySignature(signature);
    // Only the room the local user is in can be locked. The error still says whether the matched
    // room has a password, and says false when no room matched.
    if (!room || room != currentRoomLocked()) {
        emitter.emitLater(MurmoRoomPasswordUpdated, false, std::string(), room && room->hasPassword(),
                          RoomError::kNotInRoom);
        return false;
    }
    if (room->setup.ownerId != localId) {
        emitter.emitLater(MurmoRoomPasswordUpdated, false, std::string(), room->hasPassword(),
                          RoomError::kNotRoomOwner);
        return false;
    }
    // Locking takes the scripted password, or else a random six-digit one; unlocking stores an
    // empty password. Locking a room that is already locked replaces its password.
    room->setup.password = lockRoom ? takeLockPassword() : std::string();
    // The owner's client gets the new password, with code 0 for success.
    emitter.emitLater(MurmoRoomPasswordUpdated, true, room->setup.password, room->hasPassword(), 0u);
    return true;
}

bool TalkRoomWorld::leave(TalkRoomSignature signature)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    Room* room = findBySignature(signature);
    // Leaving is allowed only for the room the local user is in; any other signature, even one
    // that names an existing room, is refused.
    if (!room || room != currentRoomLocked()) {
        emitter.emitLater(MurmoRoomGeneralError, false, RoomError::kNotInRoom);
        return false;
    }
    leaveCurrentLocked(localId);
    return true;
}

bool TalkRoomWorld::kick(TalkRoomSignature signature, uint64_t userId, uint32_t banTimeSeconds)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    Room* room = findBySignature(signature);
    // The first failing check picks the single error code; 0 means every check passed.
    uint32_t refusal = 0;
    if (!room || room != currentRoomLocked())
        refusal = RoomError::kNotInRoom;
    else if (room->setup.ownerId != localId)
        refusal = RoomError::kNotRoomOwner;
    else if (userId == localId || !room->hasMember(userId))
        refusal = RoomError::kNoSuchMember;
    if (refusal != 0) {
        emitter.emitLater(MurmoRoomGeneralError, false, refusal);
        return false;
    }
    room->removeMember(userId);
    // A zero ban time removes the member without barring a later memberJoins.
    room->ban(userId, banTimeSeconds);
    emitter.emitLater(TalkRoomMembersRemoved, std::vector<uint64_t>{userId});
    return true;
}

// --- scripting ------------------------------------------------------------------------------

bool TalkRoomWorld::addRoom(const RoomSetup& setup)
{
    std::lock_guard<std::mutex> guard(lock);
    // Id 0 is refused because currentRoomId uses 0 for "no room"; a room stored under 0 would look
    // current whenever the local user is outside every room.
    if (setup.roomId == 0 || rooms.count(setup.roomId) != 0)
        return false;
    Room room;
    room.setup = setup;
    room.setup.members.clear();
    // Members are rebuilt without zero ids or duplicates, first occurrence kept: {7, 0, 7, 9}
    // becomes {7, 9}.
    for (uint64_t member : setup.members) {
        if (member != 0 && !room.hasMember(member))
            room.setup.members.push_back(member);
    }
    rooms.emplace(setup.roomId, std::move(room));
    return true;
}

bool TalkRoomWorld::enterAsLocalUser(uint32_t roomId)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    // No password check here, but a live ban or a local id of 0 still refuses.
    if (found == rooms.end() || localId == 0 || found->second.isBanned(localId))
        return false;
    joinLocked(found->second, localId, false);
    return true;
}

bool TalkRoomWorld::memberJoins(uint32_t roomId, uint64_t userId)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    // The local user enters only through the join paths, never through this one.
    if (found == rooms.end() || userId == 0 || userId == localId)
        return false;
    Room& room = found->second;
    if (room.hasMember(userId) || room.isBanned(userId))
        return false;
    room.setup.members.push_back(userId);
    // Joins to other rooms are stored without any signal; only the local user's room is reported.
    if (roomId == currentRoomId)
        emitter.emitLater(TalkRoomMembersAdded, std::vector<uint64_t>{userId});
    return true;
}

bool TalkRoomWorld::memberLeaves(uint32_t roomId, uint64_t userId)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    // The local user leaves through leave, kickByOwner or disconnectLocalUser instead.
    if (found == rooms.end() || userId == localId || !found->second.hasMember(userId))
        return false;
    found->second.removeMember(userId);
    if (roomId == currentRoomId)
        emitter.emitLater(TalkRoomMembersRemoved, std::vector<uint64_t>{userId});
    return true;
}

bool TalkRoomWorld::setSpeaking(uint64_t userId, uint32_t voiceStatus)
{
    std::lock_guard<std::mutex> guard(lock);
    Room* room = currentRoomLocked();
    // joinLocked adds the local user to the room's members, so their own speaking status passes
    // this check.
    if (!room || !room->hasMember(userId))
        return false;
    emitter.emitLater(TalkRoomSpeakingStatusUpdated, userId, voiceStatus);
    return true;
}

bool TalkRoomWorld::kickByOwner(uint32_t roomId, uint64_t userId, uint32_t banTimeSeconds)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    // No owner check: the script acts for the owner.
    if (found == rooms.end() || !found->second.hasMember(userId))
        return false;
    Room& room = found->second;
    room.removeMember(userId);
    room.ban(userId, banTimeSeconds);
    // Kicking the local user out of their current room clears it and sends KickedFromMurmoRoom
    // with the ban time, not a member removal. Kicking them from another room sends nothing.
    if (userId == localId && roomId == currentRoomId) {
        currentRoomId = 0;
        emitter.emitLater(KickedFromMurmoRoom, uint64_t(roomId), banTimeSeconds);
    } else if (roomId == currentRoomId) {
        emitter.emitLater(TalkRoomMembersRemoved, std::vector<uint64_t>{userId});
    }
    return true;
}

bool TalkRoomWorld::disconnectLocalUser()
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    Room* room = currentRoomLocked();
    if (!room)
        return false;
    // Unlike leave, this sends TalkRoomDisconnected rather than TalkRoomLeft.
    room->removeMember(localId);
    currentRoomId = 0;
    emitter.emitLater(TalkRoomDisconnected, uint64_t(room->setup.roomId));
    return true;
}

bool TalkRoomWorld::setPasswordByOwner(uint32_t roomId, const std::string& password)
{
    const uint64_t localId = users.localUserId();
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    if (found == rooms.end())
        return false;
    Room& room = found->second;
    // The password is stored for any existing room, but the client is told only when the local
    // user is in that room and owns it.
    room.setup.password = password;
    if (roomId == currentRoomId && room.setup.ownerId == localId)
        emitter.emitLater(MurmoRoomPasswordUpdated, true, password, room.hasPassword(), 0u);
    return true;
}

void TalkRoomWorld::setNextLockPassword(const std::string& password)
{
    std::lock_guard<std::mutex> guard(lock);
    // Used by the next successful lock only, and also cleared by reset.
    nextLockPassword = password;
}

std::vector<uint64_t> TalkRoomWorld::roomMembers(uint32_t roomId) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    // Returns a copy; an unknown id gives an empty list, the same as a room with no members.
    return found == rooms.end() ? std::vector<uint64_t>() : found->second.setup.members;
}

bool TalkRoomWorld::roomPassword(uint32_t roomId, std::string& password) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    if (found == rooms.end())
        return false;
    password = found->second.setup.password;
    return true;
}

bool TalkRoomWorld::isBanned(uint32_t roomId, uint64_t userId) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = rooms.find(roomId);
    // An unknown room reports that no one is banned.
    return found != rooms.end() && found->second.isBanned(userId);
}

void TalkRoomWorld::reset()
{
    std::lock_guard<std::mutex> guard(lock);
    // Bans go with their rooms. Signals already posted to the host thread are still delivered.
    rooms.clear();
    currentRoomId = 0;
    nextLockPassword.clear();
}

// --- helpers, with the lock held ------------------------------------------------------------

TalkRoomWorld::Room* TalkRoomWorld::findBySignature(TalkRoomSignature signature)
{
    // Reuses the const lookup and drops const again, which is sound because this overload runs
    // only on a non-const object.
    return const_cast<Room*>(static_cast<const TalkRoomWorld*>(this)->findBySignature(signature));
}

const TalkRoomWorld::Room* TalkRoomWorld::findBySignature(TalkRoomSignature signature) const
{
    // Signatures carry 64 bits but room ids are 32 bits, so 0 and anything above 0xFFFFFFFF match
    // nothing; {0x100000005, s} does not alias room 5.
    if (signature.first == 0 || signature.first > 0xFFFFFFFFull)
        return nullptr;
    auto found = rooms.find(static_cast<uint32_t>(signature.first));
    // The sub-channel must match too: {5, 1} misses room 5 when its sub-channel is 0.
    if (found == rooms.end() || found->second.setup.subChannelId != signature.second)
        return nullptr;
    return &found->second;
}

TalkRoomWorld::Room* TalkRoomWorld::findByKey(const std::string& roomKey)
{
    if (isAllDigits(roomKey)) {
        unsigned long long id = std::stoull(roomKey);
        // Values above 32 bits skip the id lookup and fall through to the name search.
        auto found = id <= 0xFFFFFFFFull ? rooms.find(static_cast<uint32_t>(id)) : rooms.end();
        if (found != rooms.end())
            return &found->second;
    }
    for (auto& entry : rooms) {
        // Reached when the key is not numeric or no room has that id, so an all-digit key can
        // still match a room named with those digits. The map is walked in id order, so of two
        // rooms with the same name the lower id wins. An empty key matches nothing, even an
        // unnamed room.
        if (!roomKey.empty() && equalsIgnoringAsciiCase(entry.second.setup.name, roomKey))
            return &entry.second;
    }
    return nullptr;
}

TalkRoomWorld::Room* TalkRoomWorld::currentRoomLocked()
{
    auto found = rooms.find(currentRoomId);
    return found == rooms.end() ? nullptr : &found->second;
}

void TalkRoomWorld::joinLocked(Room& room, uint64_t localId, bool fromOverlay)
{
    // Switching rooms queues TalkRoomLeft for the old room before MurmoRoomJoined. Rejoining the
    // current room skips the leave and only repeats MurmoRoomJoined.
    if (currentRoomId != room.setup.roomId)
        leaveCurrentLocked(localId);
    if (!room.hasMember(localId))
        room.setup.members.push_back(localId);
    currentRoomId = room.setup.roomId;
    // Built after the local user has been added, so the new member list is already in place.
    MurmoRoomInfoPtr info(new Data::MurmoRoomInfo(infoFor(room, localId)));
    emitter.emitLater(MurmoRoomJoined, fromOverlay, info);
}

void TalkRoomWorld::leaveCurrentLocked(uint64_t localId)
{
    Room* room = currentRoomLocked();
    if (!room)
        return;
    room->removeMember(localId);
    // The room is cleared under the lock before the signal is queued; the signal itself runs later
    // on the host thread.
    currentRoomId = 0;
    emitter.emitLater(TalkRoomLeft, 0u, uint64_t(room->setup.roomId), false);
}

Data::MurmoRoomInfo TalkRoomWorld::infoFor(const Room& room, uint64_t localId) const
{
    Data::MurmoRoomInfo info;
    info.roomId = room.setup.roomId;
    info.ownerId = room.setup.ownerId;
    info.name = room.setup.name;
    info.subChannelId = room.setup.subChannelId;
    info.hasPassword = room.hasPassword();
    // The check on localId keeps a room with owner 0 from handing out its password when there is
    // no local user.
    if (localId != 0 && room.setup.ownerId == localId)
        info.password = room.setup.password;
    return info;
}

std::string TalkRoomWorld::takeLockPassword()
{
    std::string password;
    // The swap empties the scripted password, so it serves exactly one lock; when it is empty, a
    // random password is generated instead.
    password.swap(nextLockPassword);
    return password.empty() ? generatePassword() : password;
}

} // namespace ZynHost
