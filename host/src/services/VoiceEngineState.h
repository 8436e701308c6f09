// The host voice engine: volumes, mutes, devices and whether the local user may speak.
// Every change is announced on the host thread with the source identity that caused it,
// so the plugin's own changes come back to it as echoes carrying its sourcePtr.
#pragma once

#include "SignalEmitter.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ZynHost {

class VoiceEngineState {
public:
    static constexpr uint32_t kOutside = 0;  // changes made in the host's own UI or by devices

    explicit VoiceEngineState(SignalEmitter& emitter);

    int playbackVolume() const;
    bool isPlaybackMuted() const;
    int captureVolume() const;
    bool isCaptureMuted() const;
    int dampenerVolume() const;
    bool isDampenerMuted() const;
    bool isSpeakingDisabled() const;
    std::string playbackDevice() const;
    std::string captureDevice() const;
    std::vector<std::string> captureDevices() const;

    void setPlaybackVolume(int value, uint32_t sourcePtr);
    void setPlaybackMute(bool muted, uint32_t sourcePtr);
    void setCaptureVolume(int value, uint32_t sourcePtr);
    void setCaptureMute(bool muted, uint32_t sourcePtr);
    void setDampenerVolume(int value, uint32_t sourcePtr);
    void setDampenerMute(bool muted, uint32_t sourcePtr);

    // "EnableSpeaking" (allowed, capture muted).
    void setSpeakingAllowed(bool allowed);
    // A new device brings its own volume; only the device signal is sent, as a real engine
    // does, so listeners re-read the volume.
    void changePlaybackDevice(const std::string& device, int volume);
    void changeCaptureDevice(const std::string& device, int volume);
    void setCaptureDeviceList(const std::vector<std::string>& devices);

    void reset();

private:
    SignalEmitter& emitter;
    mutable std::mutex lock;
    int playback = 0;
    bool playbackMuted = false;
    int capture = 0;
    bool captureMuted = false;
    int dampener = 0;
    bool dampenerMuted = false;
    bool speakingDisabled = false;
    std::string playbackDeviceName;
    std::string captureDeviceName;
    std::vector<std::string> captureDeviceNames;
};

} // namespace ZynHost
