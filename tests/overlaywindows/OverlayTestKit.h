// What the overlay-window tests share: small recording fakes of the host services,
// registered in the host registry under their real keys, the game's input as window
// messages into a window's dispatcher, host events from a host thread, and log capture.
#pragma once

#include "LogCapture.h"
#include "ServiceTable.h"
#include "host/Data.h"
#include "host/HostContract.h"
#include "host/ObjBase.h"
#include "host/Services.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace ZynOverlay {
class Dispatcher;
}

namespace OverlayTest {

// Calls the plugin made on the fakes, in order, written like "leaveRoom(7/0)".
class CallLog {
public:
    void add(const QString& call);
    QStringList take();
    QStringList peek() const;

private:
    mutable std::mutex lock;
    QStringList calls;
};

QString signatureText(const TalkRoomSignature& signature);

class FakeVoiceEngine : public ZynCore::IVoiceEngineManager {
public:
    explicit FakeVoiceEngine(CallLog& log) : log(log) {}
    int getPlaybackVolume() override { return playbackVolume; }
    void setPlaybackVolume(int value, uint32_t sourcePtr) override;
    void setPlaybackMute(bool muted, uint32_t sourcePtr) override;
    bool isPlaybackMuted() override { return playbackMuted; }
    bool isDampenerMuted() override { return dampenerMuted; }
    void setDampenerMute(bool muted, uint32_t sourcePtr) override;
    void setDampenerVolume(int value, uint32_t sourcePtr) override;
    int getCaptureVolume() override { return captureVolume; }
    void setCaptureVolume(int value, uint32_t sourcePtr) override;
    void setCaptureMute(bool muted, uint32_t sourcePtr) override;
    bool isCaptureMuted() override { return captureMuted; }
    bool isSpeakingDisabled() override { return speakingDisabled; }

    int playbackVolume = 70;
    int captureVolume = 100;
    bool playbackMuted = false;
    bool dampenerMuted = false;
    bool captureMuted = false;
    bool speakingDisabled = false;

private:
    CallLog& log;
};

class FakeConfig : public Config::IZynConfig {
public:
    bool getIntValue(int key, int* value) override;
    std::map<int, int> values;
};

class FakeMyInfo : public ZynCore::IMyInfoManager {
public:
    bool getMyUserId(uint64_t& userId) override;
    bool getMyDisplayName(std::string& displayName) override;
    uint64_t myId = 1000;
    std::string myName = "Me";
};

class FakeUserInfo : public ZynCore::IUserInfoManager {
public:
    explicit FakeUserInfo(CallLog& log) : log(log) {}
    bool getUserInfo(uint64_t userId, boost::shared_ptr<Data::UserInfo>& userInfo) override;
    void requestBasicInfo(const std::vector<uint64_t>& userIds) override;
    std::map<uint64_t, std::string> names;  // cached records; a missing id has none
    // When set, answers both calls in place of `names` (requests are still logged).
    ZynCore::IUserInfoManager* answeredBy = nullptr;

private:
    CallLog& log;
};

class FakeTalkRooms : public ZynIm::ITalkRoomManager {
public:
    explicit FakeTalkRooms(CallLog& log) : log(log) {}
    bool getRoomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& roomInfo) override;
    void findRoom(std::string roomKey) override;
    std::map<uint64_t, Data::MurmoRoomInfo> rooms;  // by room id

private:
    CallLog& log;
};

class FakeCurrentRoom : public ZynIm::ICurrentTalkRoomManager {
public:
    explicit FakeCurrentRoom(CallLog& log) : log(log) {}
    TalkRoomSignature getCurrentRoomSignature() override { return current; }
    bool getMemberIds(std::vector<uint64_t>& memberIds, bool includeSelf) override;
    bool joinRoom(TalkRoomSignature signature, std::string password, bool fromOverlay) override;
    bool setRoomLocked(TalkRoomSignature signature, bool lock) override;
    bool leaveRoom(TalkRoomSignature signature) override;
    bool kickRoomMember(TalkRoomSignature signature, uint64_t userId, uint32_t banTime) override;

    TalkRoomSignature current = HostContract::kNoRoom;
    std::vector<uint64_t> members;

private:
    CallLog& log;
};

class FakeStats : public ZynCore::IStatsManager {
public:
    explicit FakeStats(CallLog& log) : log(log) {}
    void reportStat(const std::string& module, const std::string& name, const int& id) override;

private:
    CallLog& log;
};

// The host's services as the plugin finds them in the registry. Keep one for the whole
// test program: releasing the registrations would let the registry load the real modules.
class FakeHost {
public:
    FakeHost();
    ~FakeHost();

    // Back to the defaults: every service present, default values, empty log.
    void reset();
    // A missing service: its key is registered with a creator that yields nothing.
    void setAvailable(const wchar_t* key, bool available);

    CallLog log;
    FakeVoiceEngine voiceEngine{log};
    FakeConfig config;
    FakeMyInfo myInfo;
    FakeUserInfo userInfo{log};
    FakeTalkRooms talkRooms{log};
    FakeCurrentRoom currentRoom{log};
    FakeStats stats{log};

private:
    struct Plugin;
    std::unique_ptr<Plugin> plugin;
    ZynTest::ServiceTable table;
};

// ---- the game's input, as the SDK hands it to a window's dispatcher

// lParam of a point given in the window's coordinates (the SDK sends surface points).
long surfaceLParam(const QPoint& windowPoint);
QPoint centerOf(const QWidget* target, const QWidget* window);
void sendMouse(ZynOverlay::Dispatcher* dispatcher, unsigned message, const QPoint& windowPoint, unsigned long wParam = 0);
void click(ZynOverlay::Dispatcher* dispatcher, const QWidget* window, const QWidget* target);
void clickAt(ZynOverlay::Dispatcher* dispatcher, const QPoint& windowPoint);
void typeText(ZynOverlay::Dispatcher* dispatcher, const QString& text);
void pressEnter(ZynOverlay::Dispatcher* dispatcher);
void turnWheel(ZynOverlay::Dispatcher* dispatcher, const QPoint& windowPoint, int delta);
// Press at `from`, move to `to`, release there (window coordinates).
void drag(ZynOverlay::Dispatcher* dispatcher, const QPoint& from, const QPoint& to);

// Runs `emission` on a thread of its own, as the host does, then delivers what it posted
// to the UI thread.
void fromHostThread(const std::function<void()>& emission);

// Emits a host signal that way.
template <class... Args, class... Values>
void hostEmits(const Framework::NamedSignal<Args...>& signal, Values... values)
{
    fromHostThread([&] { Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(), signal, values...); });
}

// Log lines while it lives, as "<level> <module> <text>".
using ZynTest::LogCapture;

} // namespace OverlayTest
