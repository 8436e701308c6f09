// IVoiceEngineManager over the world's voice engine.
#include "VoiceEngineFacade.h"

#include "HostWorld.h"

namespace ZynHost {

namespace {

VoiceEngineState& engine()
{
    // The engine is looked up on every call, so the facade keeps no state of its own.
    return HostWorld::instance().voiceEngine();
}

// "setPlaybackVolume(50, src=123)"
void recordChange(const char* operation, const std::string& value, uint32_t sourcePtr)
{
    // The journal line is written before the engine applies the change, so it comes ahead of the
    // echo. The sourcePtr is printed as a decimal number.
    HostWorld::instance().journal().record(std::string(operation) + "(" + value + ", src=" +
                                           std::to_string(sourcePtr) + ")");
}

std::string text(bool value)
{
    // Spells a mute flag as "true" or "false" for the journal.
    return value ? "true" : "false";
}

} // namespace

int VoiceEngineFacade::getPlaybackVolume()
{
    // Getters read the engine directly and leave no journal entry.
    return engine().playbackVolume();
}

void VoiceEngineFacade::setPlaybackVolume(int value, uint32_t sourcePtr)
{
    recordChange("setPlaybackVolume", std::to_string(value), sourcePtr);
    // The value is passed on unchecked. The engine stores it and posts PlaybackVolumeUpdated
    // carrying this sourcePtr.
    engine().setPlaybackVolume(value, sourcePtr);
}

void VoiceEngineFacade::setPlaybackMute(bool muted, uint32_t sourcePtr)
{
    recordChange("setPlaybackMute", text(muted), sourcePtr);
    engine().setPlaybackMute(muted, sourcePtr);
}

bool VoiceEngineFacade::isPlaybackMuted()
{
    return engine().isPlaybackMuted();
}

bool VoiceEngineFacade::isDampenerMuted()
{
    return engine().isDampenerMuted();
}

void VoiceEngineFacade::setDampenerMute(bool muted, uint32_t sourcePtr)
{
    recordChange("setDampenerMute", text(muted), sourcePtr);
    engine().setDampenerMute(muted, sourcePtr);
}

void VoiceEngineFacade::setDampenerVolume(int value, uint32_t sourcePtr)
{
    recordChange("setDampenerVolume", std::to_string(value), sourcePtr);
    // The journal name matches the facade method, while the engine announces the change as
    // DampenerUpdated.
    engine().setDampenerVolume(value, sourcePtr);
}

int VoiceEngineFacade::getCaptureVolume()
{
    return engine().captureVolume();
}

void VoiceEngineFacade::setCaptureVolume(int value, uint32_t sourcePtr)
{
    recordChange("setCaptureVolume", std::to_string(value), sourcePtr);
    engine().setCaptureVolume(value, sourcePtr);
}

void VoiceEngineFacade::setCaptureMute(bool muted, uint32_t sourcePtr)
{
    recordChange("setCaptureMute", text(muted), sourcePtr);
    engine().setCaptureMute(muted, sourcePtr);
}

bool VoiceEngineFacade::isCaptureMuted()
{
    return engine().isCaptureMuted();
}

bool VoiceEngineFacade::isSpeakingDisabled()
{
    // The facade can only read this flag; it changes only through
    // VoiceEngineState::setSpeakingAllowed, which the facade never calls.
    return engine().isSpeakingDisabled();
}

} // namespace ZynHost
