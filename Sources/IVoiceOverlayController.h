// What the host sees of the plugin: the controller it creates by key and drives.
#pragma once

namespace ZynOverlay {

class IVoiceOverlayController {
public:
    virtual ~IVoiceOverlayController() = default;
    // Called once by the host on its UI thread, after creating the controller.
    virtual void init() = 0;
    virtual void uninit() = 0;
};

} // namespace ZynOverlay
