// ICurrentTalkRoomManager over the world's talk rooms.
#include "CurrentTalkRoomFacade.h"

#include "HostWorld.h"

namespace ZynHost {

namespace {

// Formats the signature's two parts for journal lines, e.g. {7, 0} gives "room=7, sub=0".
std::string roomText(TalkRoomSignature signature)
{
    return "room=" + std::to_string(signature.first) + ", sub=" + std::to_string(signature.second);
}

} // namespace

TalkRoomSignature CurrentTalkRoomFacade::getCurrentRoomSignature()
{
    // Queries go straight to the world and write nothing to the journal.
    return HostWorld::instance().rooms().currentRoom();
}

bool CurrentTalkRoomFacade::getMemberIds(std::vector<uint64_t>& memberIds, bool includeSelf)
{
    // The list and the result come from the world unchanged; includeSelf only passes through.
    return HostWorld::instance().rooms().memberIds(memberIds, includeSelf);
}

bool CurrentTalkRoomFacade::joinRoom(TalkRoomSignature signature, std::string password, bool fromOverlay)
{
    HostWorld& world = HostWorld::instance();
    // Whether a password came along, never the password itself.
    world.journal().record("joinRoom(" + roomText(signature) + ", password=" + (password.empty() ? "none" : "given") +
                           ", overlay=" + (fromOverlay ? "true" : "false") + ")");
    return world.rooms().join(signature, password, fromOverlay);
}

bool CurrentTalkRoomFacade::setRoomLocked(TalkRoomSignature signature, bool lock)
{
    HostWorld& world = HostWorld::instance();
    // The line is recorded whether or not the lock change succeeds in the world.
    world.journal().record("setRoomLocked(" + roomText(signature) + ", lock=" + (lock ? "true" : "false") + ")");
    return world.rooms().setLocked(signature, lock);
}

bool CurrentTalkRoomFacade::leaveRoom(TalkRoomSignature signature)
{
    HostWorld& world = HostWorld::instance();
    world.journal().record("leaveRoom(" + roomText(signature) + ")");
    // The leave is journaled first, then the world's result is returned as it stands.
    return world.rooms().leave(signature);
}

bool CurrentTalkRoomFacade::kickRoomMember(TalkRoomSignature signature, uint64_t userId, uint32_t banTime)
{
    HostWorld& world = HostWorld::instance();
    // The user id and ban time go in as decimal numbers, exactly as the caller passed them.
    world.journal().record("kickRoomMember(" + roomText(signature) + ", uid=" + std::to_string(userId) +
                           ", ban=" + std::to_string(banTime) + ")");
    return world.rooms().kick(signature, userId, banTime);
}

} // namespace ZynHost
