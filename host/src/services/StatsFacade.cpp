// IStatsManager: records what the plugin reports.
#include "StatsFacade.h"

#include "HostWorld.h"

namespace ZynHost {

void StatsFacade::reportStat(const std::string& module, const std::string& name, const int& id)
{
    HostWorld& world = HostWorld::instance();
    world.journal().record("reportStat(" + module + ", " + name + ", " + std::to_string(id) + ")");
    world.stats().record(StatRecord{module, name, id});
}

} // namespace ZynHost
