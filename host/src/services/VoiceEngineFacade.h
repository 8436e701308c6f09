// IVoiceEngineManager over the world's voice engine. Every change is journalled and echoed
// back by the engine with the caller's sourcePtr.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class VoiceEngineFacade : public ZynCore::IVoiceEngineManager {
public:
    int getPlaybackVolume() override;
    void setPlaybackVolume(int value, uint32_t sourcePtr) override;
    void setPlaybackMute(bool muted, uint32_t sourcePtr) override;
    bool isPlaybackMuted() override;
    bool isDampenerMuted() override;
    void setDampenerMute(bool muted, uint32_t sourcePtr) override;
    void setDampenerVolume(int value, uint32_t sourcePtr) override;
    int getCaptureVolume() override;
    void setCaptureVolume(int value, uint32_t sourcePtr) override;
    void setCaptureMute(bool muted, uint32_t sourcePtr) override;
    bool isCaptureMuted() override;
    bool isSpeakingDisabled() override;
};

} // namespace ZynHost
