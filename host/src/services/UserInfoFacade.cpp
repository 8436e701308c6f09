// IUserInfoManager over the world's user directory.
#include "UserInfoFacade.h"

#include "HostWorld.h"

namespace ZynHost {

bool UserInfoFacade::getUserInfo(uint64_t userId, boost::shared_ptr<Data::UserInfo>& userInfo)
{
    std::string displayName;
    // Only cached records answer. An uncached user yields false with userInfo cleared, and the
    // caller must use requestBasicInfo and wait for "UserBasicInfoListUpdated".
    if (!HostWorld::instance().users().cachedName(userId, displayName)) {
        userInfo.reset();
        return false;
    }
    userInfo.reset(new Data::UserInfo(userId, displayName));
    return true;
}

void UserInfoFacade::requestBasicInfo(const std::vector<uint64_t>& userIds)
{
    HostWorld& world = HostWorld::instance();
    std::string ids;
    // Builds a comma list for the journal: ids 3 and 9 give "requestBasicInfo(ids=3,9)", and an
    // empty request gives "ids=".
    for (uint64_t userId : userIds)
        ids += (ids.empty() ? "" : ",") + std::to_string(userId);
    world.journal().record("requestBasicInfo(ids=" + ids + ")");
    world.users().requestBasicInfo(userIds);
}

} // namespace ZynHost
