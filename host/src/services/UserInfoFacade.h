// IUserInfoManager over the world's user directory: cached records now, others later.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class UserInfoFacade : public ZynCore::IUserInfoManager {
public:
    bool getUserInfo(uint64_t userId, boost::shared_ptr<Data::UserInfo>& userInfo) override;
    void requestBasicInfo(const std::vector<uint64_t>& userIds) override;
};

} // namespace ZynHost
