// IMyInfoManager over the world's local user.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class MyInfoFacade : public ZynCore::IMyInfoManager {
public:
    bool getMyUserId(uint64_t& userId) override;  // false while nobody is signed in
    bool getMyDisplayName(std::string& displayName) override;
};

} // namespace ZynHost
