// The host's user and talk-room records.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace Data {

class UserInfo {
public:
    UserInfo() = default;
    UserInfo(uint64_t userId, std::string displayName) : userId(userId), displayName(std::move(displayName)) {}
    std::string getDisplayName() const { return displayName; }
    uint64_t getUserId() const { return userId; }

private:
    uint64_t userId = 0;
    std::string displayName;
};

struct MurmoRoomInfo {
    uint32_t roomId = 0;
    uint64_t ownerId = 0;
    std::string name;
    uint32_t subChannelId = 0;
    bool hasPassword = false;
    std::string password;
};

} // namespace Data

// Room id and sub-channel id of a talk room; {0, 0xFFFFFFFF} means no room.
typedef std::pair<uint64_t, uint64_t> TalkRoomSignature;
typedef boost::shared_ptr<Data::MurmoRoomInfo> MurmoRoomInfoPtr;
