// The host voice engine and its ten update emitter.
#include "VoiceEngineState.h"

namespace ZynHost {

namespace {
using namespace HostSignals;

// reset gives this name to both current devices and makes it the only entry in the capture list.
const char* const kDefaultDevice = "Default";
} // namespace

// Each change posts its signal while holding the lock, so concurrent changes are
// announced in the order they were applied.

VoiceEngineState::VoiceEngineState(SignalEmitter& emitter) : emitter(emitter)
{
    // Starting from reset gives playback 80, capture 100 and dampener 50, all unmuted, with
    // speaking allowed. reset posts no signals.
    reset();
}

int VoiceEngineState::playbackVolume() const
{
    std::lock_guard<std::mutex> guard(lock);
    return playback;
}

bool VoiceEngineState::isPlaybackMuted() const
{
    std::lock_guard<std::mutex> guard(lock);
    return playbackMuted;
}

int VoiceEngineState::captureVolume() const
{
    std::lock_guard<std::mutex> guard(lock);
    return capture;
}

bool VoiceEngineState::isCaptureMuted() const
{
    std::lock_guard<std::mutex> guard(lock);
    return captureMuted;
}

int VoiceEngineState::dampenerVolume() const
{
    std::lock_guard<std::mutex> guard(lock);
    return dampener;
}

bool VoiceEngineState::isDampenerMuted() const
{
    std::lock_guard<std::mutex> guard(lock);
    return dampenerMuted;
}

bool VoiceEngineState::isSpeakingDisabled() const
{
    std::lock_guard<std::mutex> guard(lock);
    return speakingDisabled;
}

std::string VoiceEngineState::playbackDevice() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Each getter takes the lock. The string and list getters return copies, so callers never hold
    // references into the engine's state.
    return playbackDeviceName;
}

std::string VoiceEngineState::captureDevice() const
{
    std::lock_guard<std::mutex> guard(lock);
    return captureDeviceName;
}

std::vector<std::string> VoiceEngineState::captureDevices() const
{
    std::lock_guard<std::mutex> guard(lock);
    return captureDeviceNames;
}

void VoiceEngineState::setPlaybackVolume(int value, uint32_t sourcePtr)
{
    std::lock_guard<std::mutex> guard(lock);
    playback = value;
    // The signal carries the new value and the caller's sourcePtr. It is posted even when the
    // value did not change, so every set produces an echo.
    emitter.emitLater(PlaybackVolumeUpdated, value, sourcePtr);
}

void VoiceEngineState::setPlaybackMute(bool muted, uint32_t sourcePtr)
{
    std::lock_guard<std::mutex> guard(lock);
    playbackMuted = muted;
    // Same pattern as the volume setters: store, then post the flag with the source that set it.
    emitter.emitLater(PlaybackMuteStatusChanged, muted, sourcePtr);
}

void VoiceEngineState::setCaptureVolume(int value, uint32_t sourcePtr)
{
    std::lock_guard<std::mutex> guard(lock);
    capture = value;
    emitter.emitLater(CaptureVolumeUpdated, value, sourcePtr);
}

void VoiceEngineState::setCaptureMute(bool muted, uint32_t sourcePtr)
{
    std::lock_guard<std::mutex> guard(lock);
    captureMuted = muted;
    emitter.emitLater(CaptureMuteStatusChanged, muted, sourcePtr);
}

void VoiceEngineState::setDampenerVolume(int value, uint32_t sourcePtr)
{
    std::lock_guard<std::mutex> guard(lock);
    dampener = value;
    // The dampener volume is announced as DampenerUpdated, not as a "...VolumeUpdated" signal.
    emitter.emitLater(DampenerUpdated, value, sourcePtr);
}

void VoiceEngineState::setDampenerMute(bool muted, uint32_t sourcePtr)
{
    std::lock_guard<std::mutex> guard(lock);
    dampenerMuted = muted;
    emitter.emitLater(DampenerMuteStatusChanged, muted, sourcePtr);
}

void VoiceEngineState::setSpeakingAllowed(bool allowed)
{
    std::lock_guard<std::mutex> guard(lock);
    // The engine stores the inverse, so isSpeakingDisabled reads true after
    // setSpeakingAllowed(false).
    speakingDisabled = !allowed;
    // The second value is the current capture mute, not a change. For example, allowed=false while
    // capture is muted sends (false, true). There is no sourcePtr, because only the host calls
    // this.
    emitter.emitLater(EnableSpeaking, allowed, captureMuted);
}

void VoiceEngineState::changePlaybackDevice(const std::string& device, int volume)
{
    std::lock_guard<std::mutex> guard(lock);
    playbackDeviceName = device;
    // The device's volume overwrites playback with no PlaybackVolumeUpdated signal. The device
    // signal carries no value or sourcePtr.
    playback = volume;
    emitter.emitLater(PlaybackDeviceChange);
}

void VoiceEngineState::changeCaptureDevice(const std::string& device, int volume)
{
    std::lock_guard<std::mutex> guard(lock);
    captureDeviceName = device;
    // Same as the playback device: capture takes the new volume silently, and only
    // CaptureDeviceChange is sent.
    capture = volume;
    emitter.emitLater(CaptureDeviceChange);
}

void VoiceEngineState::setCaptureDeviceList(const std::vector<std::string>& devices)
{
    std::lock_guard<std::mutex> guard(lock);
    // The whole list is replaced, and the current captureDevice is not checked against it.
    captureDeviceNames = devices;
    emitter.emitLater(CaptureDeviceListUpdated);
}

void VoiceEngineState::reset()
{
    // Restores the defaults without announcing them, so listeners must re-read after a reset.
    std::lock_guard<std::mutex> guard(lock);
    playback = 80;
    playbackMuted = false;
    capture = 100;
    captureMuted = false;
    dampener = 50;
    dampenerMuted = false;
    speakingDisabled = false;
    playbackDeviceName = kDefaultDevice;
    captureDeviceName = kDefaultDevice;
    captureDeviceNames = {kDefaultDevice};
}

} // namespace ZynHost
