// The host services the plugin calls, by interface. Each is obtained from the object
// registry by its key (host/ServiceKeys.h).
#pragma once

#include "host/Data.h"
#include "platform/WinTypes.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ZynCore {

struct SettingsRecord {
    bool voiceOverlayEnabled = true;
};

class ISettingsManager {
public:
    virtual ~ISettingsManager() = default;
    virtual boost::shared_ptr<SettingsRecord> getSettings() = 0;
};

class IModuleSwitchManager {
public:
    virtual ~IModuleSwitchManager() = default;
    virtual bool isModuleEnabled(const std::string& moduleName) = 0;
};

class IMyInfoManager {
public:
    virtual ~IMyInfoManager() = default;
    virtual bool getMyUserId(uint64_t& userId) = 0;
    virtual bool getMyDisplayName(std::string& displayName) = 0;
};

class IUserInfoManager {
public:
    virtual ~IUserInfoManager() = default;
    // False and an empty record when the user is not cached.
    virtual bool getUserInfo(uint64_t userId, boost::shared_ptr<Data::UserInfo>& userInfo) = 0;
    // Fetches the users' basic info; "UserBasicInfoListUpdated" reports the ids later.
    virtual void requestBasicInfo(const std::vector<uint64_t>& userIds) = 0;
};

class IStatsManager {
public:
    virtual ~IStatsManager() = default;
    virtual void reportStat(const std::string& module, const std::string& name, const int& id) = 0;
};

class IVoiceEngineManager {
public:
    virtual ~IVoiceEngineManager() = default;
    virtual int getPlaybackVolume() = 0;
    virtual void setPlaybackVolume(int value, uint32_t sourcePtr) = 0;
    virtual void setPlaybackMute(bool muted, uint32_t sourcePtr) = 0;
    virtual bool isPlaybackMuted() = 0;
    virtual bool isDampenerMuted() = 0;
    virtual void setDampenerMute(bool muted, uint32_t sourcePtr) = 0;
    virtual void setDampenerVolume(int value, uint32_t sourcePtr) = 0;
    virtual int getCaptureVolume() = 0;
    virtual void setCaptureVolume(int value, uint32_t sourcePtr) = 0;
    virtual void setCaptureMute(bool muted, uint32_t sourcePtr) = 0;
    virtual bool isCaptureMuted() = 0;
    virtual bool isSpeakingDisabled() = 0;
};

} // namespace ZynCore

namespace ZynIm {

class ITalkRoomManager {
public:
    virtual ~ITalkRoomManager() = default;
    virtual bool getRoomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& roomInfo) = 0;
    // Finds a room by name or id and joins it; the outcome arrives as a named signal.
    virtual void findRoom(std::string roomKey) = 0;
};

class ICurrentTalkRoomManager {
public:
    virtual ~ICurrentTalkRoomManager() = default;
    virtual TalkRoomSignature getCurrentRoomSignature() = 0;
    virtual bool getMemberIds(std::vector<uint64_t>& memberIds, bool includeSelf) = 0;
    virtual bool joinRoom(TalkRoomSignature signature, std::string password, bool fromOverlay) = 0;
    virtual bool setRoomLocked(TalkRoomSignature signature, bool lock) = 0;
    virtual bool leaveRoom(TalkRoomSignature signature) = 0;
    virtual bool kickRoomMember(TalkRoomSignature signature, uint64_t userId, uint32_t banTime) = 0;
};

} // namespace ZynIm

namespace Config {

class IZynConfig {
public:
    virtual ~IZynConfig() = default;
    // True with the value when the key has one.
    virtual bool getIntValue(int key, int* value) = 0;
};

} // namespace Config

class IProcessHelper {
public:
    virtual ~IProcessHelper() = default;
    // Starts `application` with the parameter string in `workingFolder`, without a shell.
    virtual bool createProcess(const wchar_t* application, const wchar_t* parameters, const wchar_t* workingFolder,
                               DWORD createFlags, LPPROCESS_INFORMATION processInfo, bool track) = 0;
};
