// ITalkRoomManager over the world's talk rooms.
#include "TalkRoomFacade.h"

#include "HostWorld.h"

namespace ZynHost {

bool TalkRoomFacade::getRoomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& roomInfo)
{
    // Not written to the journal, unlike findRoom; false when no room matches the signature.
    return HostWorld::instance().rooms().roomInfo(signature, roomInfo);
}

void TalkRoomFacade::findRoom(std::string roomKey)
{
    HostWorld& world = HostWorld::instance();
    // Written to the journal first, so a failed search still shows up there.
    world.journal().record("findRoom(key=" + roomKey + ")");
    world.rooms().findRoom(roomKey);
}

} // namespace ZynHost
