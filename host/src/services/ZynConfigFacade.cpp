// IZynConfig over the world's configuration values.
#include "ZynConfigFacade.h"

#include "HostWorld.h"

namespace ZynHost {

bool ZynConfigFacade::getIntValue(int key, int* value)
{
    int found = 0;
    if (!value || !HostWorld::instance().config().intValue(key, found))
        return false;
    *value = found;
    return true;
}

} // namespace ZynHost
