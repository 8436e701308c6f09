// ITalkRoomManager over the world's talk rooms.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class TalkRoomFacade : public ZynIm::ITalkRoomManager {
public:
    bool getRoomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& roomInfo) override;
    void findRoom(std::string roomKey) override;
};

} // namespace ZynHost
