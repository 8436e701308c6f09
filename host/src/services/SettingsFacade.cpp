// ISettingsManager over the world's settings.
#include "SettingsFacade.h"

#include "HostWorld.h"

namespace ZynHost {

// Each call builds a new record with the overlay flag as the world holds it now; later setting
// changes do not reach it.
boost::shared_ptr<ZynCore::SettingsRecord> SettingsFacade::getSettings()
{
    boost::shared_ptr<ZynCore::SettingsRecord> record(new ZynCore::SettingsRecord());
    record->voiceOverlayEnabled = HostWorld::instance().settings().voiceOverlayEnabled();
    return record;
}

} // namespace ZynHost
