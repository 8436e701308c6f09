// IStatsManager: records what the plugin reports.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class StatsFacade : public ZynCore::IStatsManager {
public:
    void reportStat(const std::string& module, const std::string& name, const int& id) override;
};

} // namespace ZynHost
