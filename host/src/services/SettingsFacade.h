// ISettingsManager over the world's settings: a fresh copy of the record per call.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class SettingsFacade : public ZynCore::ISettingsManager {
public:
    boost::shared_ptr<ZynCore::SettingsRecord> getSettings() override;
};

} // namespace ZynHost
