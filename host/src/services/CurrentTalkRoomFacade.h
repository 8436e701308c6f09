// ICurrentTalkRoomManager over the world's talk rooms: the local user's room and what the
// user does in it.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class CurrentTalkRoomFacade : public ZynIm::ICurrentTalkRoomManager {
public:
    TalkRoomSignature getCurrentRoomSignature() override;
    bool getMemberIds(std::vector<uint64_t>& memberIds, bool includeSelf) override;
    bool joinRoom(TalkRoomSignature signature, std::string password, bool fromOverlay) override;
    bool setRoomLocked(TalkRoomSignature signature, bool lock) override;
    bool leaveRoom(TalkRoomSignature signature) override;
    bool kickRoomMember(TalkRoomSignature signature, uint64_t userId, uint32_t banTime) override;
};

} // namespace ZynHost
