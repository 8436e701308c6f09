// The user's settings record and the host's module switches, as the host keeps them.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace ZynHost {

class HostSettings {
public:
    HostSettings();

    bool voiceOverlayEnabled() const;
    void setVoiceOverlayEnabled(bool enabled);

    // Modules the host does not know are off.
    bool isModuleEnabled(const std::string& moduleName) const;
    void setModuleEnabled(const std::string& moduleName, bool enabled);

    // Back to the host's defaults: overlay allowed, "voice_overlay" on.
    void reset();

private:
    mutable std::mutex lock;
    bool overlayEnabled = true;
    std::map<std::string, bool> modules;
};

} // namespace ZynHost
