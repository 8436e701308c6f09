// The demo cast, scripted through the host world.
#include "HostWorld.h"

#include "DemoWorld.h"

#include "host/HostContract.h"

#include <QTimer>

#include <algorithm>

namespace DemoHost {

namespace {

// One cast entry; `cached` goes straight to `addUser`, and only the late-named user has it false.
struct CastMember {
    uint64_t id;
    const char* name;
    bool cached;
};

const CastMember kCast[] = {
    {2001, "Bjorn", true}, {2002, "Chen Wei", true}, {2003, "Dara", true},   {2004, "Emil", true},
    {2005, "Farah", true}, {2006, "Goran", true},    {2007, "Hana", true},   {DemoWorld::kLateNamedUser, "Jun", false},
    {DemoWorld::kVisitor, "Kai", true},
};

} // namespace

// Resolves the local user first, then scans the cast; any other id comes back as its decimal
// number, so 3000 gives "3000".
QString DemoWorld::nameOf(uint64_t userId)
{
    if (userId == kLocalUser)
        return localName();
    for (const CastMember& member : kCast)
        if (member.id == userId)
            return QString::fromUtf8(member.name);
    return QString::number(userId);
}

std::vector<uint64_t> DemoWorld::squadMembers()
{
    return {2001, 2002, 2003, 2004, 2005, 2006};
}

std::vector<uint32_t> DemoWorld::roomIds()
{
    return {kSquadRoom, kRaidRoom};
}

std::vector<uint64_t> DemoWorld::castIds()
{
    std::vector<uint64_t> ids;
    for (const CastMember& member : kCast)
        ids.push_back(member.id);
    return ids;
}

DemoWorld::DemoWorld(QObject* parent) : QObject(parent) {}

DemoWorld::~DemoWorld() = default;

// Flushes before and after the reset so the rebuild starts and ends with nothing pending; the
// player is left in no room.
void DemoWorld::setUp()
{
    ZynHost::HostWorld& world = ZynHost::HostWorld::instance();
    world.flush();
    world.reset();
    world.users().setLocalUser(kLocalUser, localName().toStdString());
    for (const CastMember& member : kCast)
        world.users().addUser(member.id, member.name, member.cached);
    world.rooms().addRoom({kSquadRoom, 0, kLocalUser, squadRoomName().toStdString(), "", squadMembers()});
    // The locked room belongs to 2007, holds 2007 and the late-named user, and takes its password
    // from `raidPassword()`.
    world.rooms().addRoom({kRaidRoom, 0, 2007, raidRoomName().toStdString(), raidPassword().toStdString(),
                           {2007, kLateNamedUser}});
    world.voiceEngine().setPlaybackVolume(60, ZynHost::VoiceEngineState::kOutside);
    world.voiceEngine().setCaptureVolume(80, ZynHost::VoiceEngineState::kOutside);
    world.voiceEngine().setDampenerVolume(30, ZynHost::VoiceEngineState::kOutside);
    world.flush();
}

void DemoWorld::startLiveRoom()
{
    // The timer is made once and kept, so repeated starts only restart it at 900 ms.
    if (!liveTimer) {
        liveTimer = new QTimer(this);
        connect(liveTimer, &QTimer::timeout, this, &DemoWorld::liveTick);
    }
    liveTimer->start(900);
}

void DemoWorld::stopLiveRoom()
{
    if (liveTimer)
        liveTimer->stop();
}

bool DemoWorld::isLive() const
{
    return liveTimer && liveTimer->isActive();
}

void DemoWorld::liveTick()
{
    ZynHost::HostWorld& world = ZynHost::HostWorld::instance();
    ++tick;
    const TalkRoomSignature room = world.rooms().currentRoom();
    // Outside a room the tick still advances, so the pattern resumes at a later step.
    if (room.first == 0)
        return;
    std::vector<uint64_t> members;
    world.rooms().memberIds(members, false);
    // Who talks follows a fixed pattern, so a person sees every kind of change soon.
    if (!members.empty()) {
        // Picks index tick*7 modulo the member count; with six members, ticks 1, 2 and 3 pick
        // indices 1, 2 and 3.
        const uint64_t member = members[(tick * 7) % members.size()];
        // Toggles the picked member: absent from `speaking` means it starts speaking, present
        // means it falls idle.
        auto found = std::find(speaking.begin(), speaking.end(), member);
        if (found == speaking.end()) {
            speaking.push_back(member);
            world.rooms().setSpeaking(member, HostContract::VoiceStatus::kSpeaking);
        } else {
            speaking.erase(found);
            world.rooms().setSpeaking(member, HostContract::VoiceStatus::kIdle);
        }
    }
    // The visitor joins on ticks 10, 30, 50… and leaves on 20, 40…, only while the player is in
    // the squad room.
    if (tick % 20 == 10 && room.first == kSquadRoom)
        world.rooms().memberJoins(kSquadRoom, kVisitor);
    if (tick % 20 == 0 && room.first == kSquadRoom) {
        // Dropped from `speaking` on leaving, so its next pick after rejoining starts it speaking
        // rather than idling it.
        speaking.erase(std::remove(speaking.begin(), speaking.end(), kVisitor), speaking.end());
        world.rooms().memberLeaves(kSquadRoom, kVisitor);
    }
}

} // namespace DemoHost
