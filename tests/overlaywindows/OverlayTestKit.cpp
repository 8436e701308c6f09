// Recording fakes of the host services, window-message input and host-thread emission
// for the overlay-window tests.
#include "OverlayTestKit.h"

#include "Dispatcher.h"
#include "OverlaySdkWrapper.h"

#include "host/Logger.h"
#include "host/ServiceKeys.h"
#include "platform/WinTypes.h"

#include <QCoreApplication>
#include <QWidget>

#include <thread>

namespace OverlayTest {

// Locked because host-thread emissions run fake handlers off the UI thread while the test thread
// reads the log.
void CallLog::add(const QString& call)
{
    std::lock_guard<std::mutex> guard(lock);
    calls << call;
}

QStringList CallLog::take()
{
    // Swapping under the lock hands back every call so far and leaves the log empty, so the next
    // take() holds only later calls.
    std::lock_guard<std::mutex> guard(lock);
    QStringList taken;
    taken.swap(calls);
    return taken;
}

QStringList CallLog::peek() const
{
    // Returns a copy made under the lock and leaves the log as it is.
    std::lock_guard<std::mutex> guard(lock);
    return calls;
}

QString signatureText(const TalkRoomSignature& signature)
{
    // For example, a signature of (7, 0) gives "7/0", the form the call log uses.
    return QStringLiteral("%1/%2").arg(signature.first).arg(signature.second);
}

// ---- voice engine, configuration, users

void FakeVoiceEngine::setPlaybackVolume(int value, uint32_t sourcePtr)
{
    log.add(QStringLiteral("setPlaybackVolume(%1, src=%2)").arg(value).arg(sourcePtr));
}

void FakeVoiceEngine::setPlaybackMute(bool muted, uint32_t sourcePtr)
{
    log.add(QStringLiteral("setPlaybackMute(%1, src=%2)").arg(muted).arg(sourcePtr));
}

void FakeVoiceEngine::setDampenerMute(bool muted, uint32_t sourcePtr)
{
    log.add(QStringLiteral("setDampenerMute(%1, src=%2)").arg(muted).arg(sourcePtr));
}

void FakeVoiceEngine::setDampenerVolume(int value, uint32_t sourcePtr)
{
    log.add(QStringLiteral("setDampenerVolume(%1, src=%2)").arg(value).arg(sourcePtr));
}

void FakeVoiceEngine::setCaptureVolume(int value, uint32_t sourcePtr)
{
    log.add(QStringLiteral("setCaptureVolume(%1, src=%2)").arg(value).arg(sourcePtr));
}

void FakeVoiceEngine::setCaptureMute(bool muted, uint32_t sourcePtr)
{
    log.add(QStringLiteral("setCaptureMute(%1, src=%2)").arg(muted).arg(sourcePtr));
}

bool FakeConfig::getIntValue(int key, int* value)
{
    // A missing key returns false and leaves *value untouched, so the caller's default stands.
    const auto found = values.find(key);
    if (found == values.end())
        return false;
    *value = found->second;
    return true;
}

bool FakeMyInfo::getMyUserId(uint64_t& userId)
{
    userId = myId;
    return true;
}

bool FakeMyInfo::getMyDisplayName(std::string& displayName)
{
    displayName = myName;
    return true;
}

bool FakeUserInfo::getUserInfo(uint64_t userId, boost::shared_ptr<Data::UserInfo>& userInfo)
{
    // With a delegate set, `names` is not consulted at all.
    if (answeredBy)
        return answeredBy->getUserInfo(userId, userInfo);
    const auto found = names.find(userId);
    if (found == names.end()) {
        // Clearing the pointer keeps an earlier record from reaching the caller as if it were the
        // answer.
        userInfo.reset();
        return false;
    }
    userInfo = boost::shared_ptr<Data::UserInfo>(new Data::UserInfo(userId, found->second));
    return true;
}

void FakeUserInfo::requestBasicInfo(const std::vector<uint64_t>& userIds)
{
    QStringList ids;
    for (uint64_t id : userIds)
        ids << QString::number(id);
    // Ids are comma-joined without spaces: {5, 9} logs "requestBasicInfo(5,9)", and an empty
    // request logs "requestBasicInfo()". The call is logged before it is forwarded, so it is
    // recorded with or without a delegate.
    log.add(QStringLiteral("requestBasicInfo(%1)").arg(ids.join(',')));
    if (answeredBy)
        answeredBy->requestBasicInfo(userIds);
}

// ---- rooms

bool FakeTalkRooms::getRoomInfo(TalkRoomSignature signature, Data::MurmoRoomInfo& roomInfo)
{
    // Only the room id (signature.first) is looked up; the second half of the signature is
    // ignored.
    const auto found = rooms.find(signature.first);
    if (found == rooms.end())
        return false;
    roomInfo = found->second;
    return true;
}

void FakeTalkRooms::findRoom(std::string roomKey)
{
    log.add(QStringLiteral("findRoom(%1)").arg(QString::fromStdString(roomKey)));
}

bool FakeCurrentRoom::getMemberIds(std::vector<uint64_t>& memberIds, bool includeSelf)
{
    // The same `members` list is copied whether or not self is asked for; the result is
    // includeSelf itself.
    memberIds = members;
    return includeSelf;
}

bool FakeCurrentRoom::joinRoom(TalkRoomSignature signature, std::string password, bool fromOverlay)
{
    log.add(QStringLiteral("joinRoom(%1, %2, overlay=%3)")
                .arg(signatureText(signature), QString::fromStdString(password))
                .arg(fromOverlay));
    return true;
}

bool FakeCurrentRoom::setRoomLocked(TalkRoomSignature signature, bool lock)
{
    log.add(QStringLiteral("setRoomLocked(%1, lock=%2)").arg(signatureText(signature)).arg(lock));
    return true;
}

bool FakeCurrentRoom::leaveRoom(TalkRoomSignature signature)
{
    log.add(QStringLiteral("leaveRoom(%1)").arg(signatureText(signature)));
    return true;
}

bool FakeCurrentRoom::kickRoomMember(TalkRoomSignature signature, uint64_t userId, uint32_t banTime)
{
    log.add(QStringLiteral("kickRoomMember(%1, uid=%2, ban=%3)").arg(signatureText(signature)).arg(userId).arg(banTime));
    return true;
}

void FakeStats::reportStat(const std::string& module, const std::string& name, const int& id)
{
    log.add(QStringLiteral("reportStat(%1, %2, %3)")
                .arg(QString::fromStdString(module), QString::fromStdString(name))
                .arg(id));
}

// ---- the registry

struct FakeHost::Plugin : Framework::ZynBasePlugin {
    // Nothing is tracked: the fake plugin only has to be found in the registry.
    void trackObject(std::shared_ptr<void>) override {}
};

FakeHost::FakeHost()
    : plugin(new Plugin)
{
    using namespace ServiceKeys;
    // The providing plugins too: a lookup must never fall back to loading a real module.
    table.provide<Framework::ZynBasePlugin>(ChatPlugin, plugin.get());
    // One fake plugin object stands under both plugin keys.
    table.provide<Framework::ZynBasePlugin>(HostPlugin, plugin.get());
    table.provide<ZynCore::IVoiceEngineManager>(VoiceEngineManager, &voiceEngine);
    table.provide<Config::IZynConfig>(ZynConfig, &config);
    table.provide<ZynCore::IMyInfoManager>(MyInfoManager, &myInfo);
    table.provide<ZynCore::IUserInfoManager>(UserInfoManager, &userInfo);
    table.provide<ZynIm::ITalkRoomManager>(TalkRoomManager, &talkRooms);
    table.provide<ZynIm::ICurrentTalkRoomManager>(CurrentTalkRoomManager, &currentRoom);
    table.provide<ZynCore::IStatsManager>(StatsManager, &stats);
}

FakeHost::~FakeHost() = default;

void FakeHost::setAvailable(const wchar_t* key, bool available)
{
    table.setAvailable(key, available);
}

void FakeHost::reset()
{
    // Registrations come back first, undoing any setAvailable(key, false) from the last test, and
    // the log is then emptied by discarding a take().
    table.restoreAll();
    log.take();
    // These values mirror the field defaults in FakeVoiceEngine's declaration and must be kept in
    // step with them.
    voiceEngine.playbackVolume = 70;
    voiceEngine.captureVolume = 100;
    voiceEngine.playbackMuted = false;
    voiceEngine.dampenerMuted = false;
    voiceEngine.captureMuted = false;
    voiceEngine.speakingDisabled = false;
    config.values.clear();
    // Only FakeMyInfo can be replaced wholesale; the other fakes hold a CallLog reference, which
    // deletes their assignment operator, so they are cleared field by field.
    myInfo = FakeMyInfo();
    userInfo.names.clear();
    userInfo.answeredBy = nullptr;
    talkRooms.rooms.clear();
    currentRoom.current = HostContract::kNoRoom;
    currentRoom.members.clear();
}

// ---- input

long surfaceLParam(const QPoint& windowPoint)
{
    // The SDK reports surface points, so the overlay item's position is added: a window point (10,
    // 5) with the item at (200, 100) becomes (210, 105). The position is read at call time, so it
    // depends on where the overlay has been moved.
    const QPoint surface =
        windowPoint + SingletonT<ZynOverlay::OverlaySdkWrapper>::getInstance()->itemPosition();
    return MAKELPARAM_XY(surface.x(), surface.y());
}

QPoint centerOf(const QWidget* target, const QWidget* window)
{
    return target->mapTo(window, target->rect().center());
}

void sendMouse(ZynOverlay::Dispatcher* dispatcher, unsigned message, const QPoint& windowPoint, unsigned long wParam)
{
    // The first OnEvent argument is always null here, so the dispatcher is driven without a window
    // handle.
    dispatcher->OnEvent(nullptr, message, wParam, surfaceLParam(windowPoint));
}

void clickAt(ZynOverlay::Dispatcher* dispatcher, const QPoint& windowPoint)
{
    // Press and release both land on the same point.
    sendMouse(dispatcher, WM_LBUTTONDOWN, windowPoint);
    sendMouse(dispatcher, WM_LBUTTONUP, windowPoint);
}

void click(ZynOverlay::Dispatcher* dispatcher, const QWidget* window, const QWidget* target)
{
    clickAt(dispatcher, centerOf(target, window));
}

void typeText(ZynOverlay::Dispatcher* dispatcher, const QString& text)
{
    // Each UTF-16 code unit goes as its own WM_CHAR with an lParam of 0, so a character outside
    // the Basic Multilingual Plane arrives as two surrogate messages.
    for (QChar character : text)
        dispatcher->OnEvent(nullptr, WM_CHAR, character.unicode(), 0);
}

void pressEnter(ZynOverlay::Dispatcher* dispatcher)
{
    // 13 is the carriage return that Enter produces as a WM_CHAR.
    dispatcher->OnEvent(nullptr, WM_CHAR, 13, 0);
}

void turnWheel(ZynOverlay::Dispatcher* dispatcher, const QPoint& windowPoint, int delta)
{
    // The wheel delta travels in the high word of wParam. Narrowing through int16_t and uint16_t
    // keeps a negative delta in 16 bits: -120 becomes 0xFF88, and shifted left gives 0xFF880000.
    const unsigned long wParam = static_cast<unsigned long>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
    sendMouse(dispatcher, WM_MOUSEWHEEL, windowPoint, wParam);
}

void drag(ZynOverlay::Dispatcher* dispatcher, const QPoint& from, const QPoint& to)
{
    // The pointer's surface points are fixed before the window starts to follow it.
    const long start = surfaceLParam(from);
    // The midpoint uses QPoint's rounding division: (10, 10) to (50, 30) gives (30, 20).
    const long middle = surfaceLParam((from + to) / 2);
    const long end = surfaceLParam(to);
    dispatcher->OnEvent(nullptr, WM_LBUTTONDOWN, 0, start);
    dispatcher->OnEvent(nullptr, WM_MOUSEMOVE, 0, middle);
    dispatcher->OnEvent(nullptr, WM_MOUSEMOVE, 0, end);
    // The release reuses the end point, so the button comes up where the last move ended.
    dispatcher->OnEvent(nullptr, WM_LBUTTONUP, 0, end);
}

void fromHostThread(const std::function<void()>& emission)
{
    std::thread host(emission);
    // Joining first guarantees the emission has finished posting before anything is delivered.
    host.join();
    // Everything the handlers re-posted is queued by now.
    QCoreApplication::sendPostedEvents();
}

} // namespace OverlayTest
