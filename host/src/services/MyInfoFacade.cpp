// IMyInfoManager over the world's local user.
#include "MyInfoFacade.h"

#include "HostWorld.h"

namespace ZynHost {

bool MyInfoFacade::getMyUserId(uint64_t& userId)
{
    userId = HostWorld::instance().users().localUserId();
    // An id of 0 means no local user: false is returned, with 0 still written out.
    return userId != 0;
}

bool MyInfoFacade::getMyDisplayName(std::string& displayName)
{
    UserDirectory& users = HostWorld::instance().users();
    displayName = users.localDisplayName();
    // The name is written out even when no user is signed in.
    return users.localUserId() != 0;
}

} // namespace ZynHost
