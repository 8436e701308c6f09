// The user's settings record and the host's module switches.
#include "HostSettings.h"

namespace ZynHost {

namespace {
// The only module switched on by default; reset puts it back each time.
const char* const kVoiceOverlayModule = "voice_overlay";
}

HostSettings::HostSettings()
{
    // Going through reset gives a new object and a reset one the same defaults.
    reset();
}

bool HostSettings::voiceOverlayEnabled() const
{
    std::lock_guard<std::mutex> guard(lock);
    return overlayEnabled;
}

void HostSettings::setVoiceOverlayEnabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(lock);
    overlayEnabled = enabled;
}

bool HostSettings::isModuleEnabled(const std::string& moduleName) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = modules.find(moduleName);
    // A module never set and one set to false both read as off.
    return found != modules.end() && found->second;
}

void HostSettings::setModuleEnabled(const std::string& moduleName, bool enabled)
{
    std::lock_guard<std::mutex> guard(lock);
    // operator[] adds names not seen before, so any module can be switched.
    modules[moduleName] = enabled;
}

void HostSettings::reset()
{
    std::lock_guard<std::mutex> guard(lock);
    overlayEnabled = true;
    // Clearing first drops every switch set since, so only voice_overlay stays on.
    modules.clear();
    modules[kVoiceOverlayModule] = true;
}

} // namespace ZynHost
