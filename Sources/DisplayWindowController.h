// Owns the two overlay windows: creates them when a game takes the overlay, picks the one
// the SDK composites, keeps them in step with the host's talk room and turns the player's
// actions into calls on the host's room services.
#pragma once

#include "host/Data.h"
#include "host/NamedSignals.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZynOverlay {

class NormalOverlayWindow;
class CollapsedOverlayWindow;

class DisplayWindowController : public QObject {
    Q_OBJECT

public:
    // Ban time of a kick, in the host's unit.
    static constexpr uint32_t kKickBanTime = 360;

    explicit DisplayWindowController(QObject* parent = nullptr);
    ~DisplayWindowController() override;

    // For diagnostics and tests (UI thread).
    NormalOverlayWindow* normalOverlayWindow() const { return normalWindow; }
    CollapsedOverlayWindow* collapsedOverlayWindow() const { return collapsedWindow; }
    TalkRoomSignature currentRoomSignature() const { return currentRoom; }
    TalkRoomSignature pendingRoomSignature() const { return pendingRoom; }

public slots:
    void initOverlayWindows();
    void uninitOverlayWindows();
    void startOverlayWindows();
    void stopOverlayWindows();

private slots:
    void createOverlayWindows();
    void destroyOverlayWindows();
    void switchToNormalWindow();
    void switchToCollapsedWindow();
    void hideCurrentWindow();
    void onExitRoom();
    void onSearchRoom(QString roomKey);
    void onJoinCurrentRoom(QString roomPassword);
    void onLockOrUnlockCurrentRoom();
    void onKickMember(uint64_t uid);
    void onAboutToQuit();
    void onTalkRoomJoinedError(bool joiningInOverlay, uint64_t errorCode);
    void onTalkRoomGeneralError(bool joiningInOverlay, uint64_t errorCode);
    void onTalkRoomJoinSubchannelError(bool joiningInOverlay, TalkRoomSignature signature, uint32_t errorCode);
    void onRoomJoined(bool joiningInOverlay, MurmoRoomInfoPtr roomInfo);
    void onRoomLeft(uint32_t errorCode, uint64_t roomId, bool kicked);
    void onRoomDisconnected(uint64_t roomId);
    void onTalkRoomPasswordUpdated(bool isSuccess, std::string password, bool hasPassword, uint32_t errorCode);
    void onMemberAdded(std::vector<uint64_t> memberList);
    void onMemberRemoved(std::vector<uint64_t> memberList);
    void onKickedFromRoom(uint64_t roomId, uint32_t banTime);
    void onMemberSpeakingUpdated(uint64_t memberId, uint32_t voiceStatus);
    void onBasicInfoUpdated(std::vector<uint64_t> updatedMemberIds);

private:
    bool bothWindowsExist() const { return normalWindow && collapsedWindow; }
    void connectTalkRoomSignals();
    void setDeliveryEnabled(bool enabled);
    void resetRoomState();
    void showRoomSearch();
    std::string memberDisplayName(uint64_t memberId);
    std::vector<uint64_t> currentMemberIds();
    bool reportButtonStat();

    NormalOverlayWindow* normalWindow = nullptr;
    CollapsedOverlayWindow* collapsedWindow = nullptr;
    uint64_t myUid = 0;
    TalkRoomSignature currentRoom{0, 0};
    bool roomHasPassword = false;
    TalkRoomSignature pendingRoom{0, 0};
    // Swapped atomically: uninitOverlayWindows may come from any thread.
    std::shared_ptr<nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>> connections;
    // Members whose name was asked for and has not come yet: each is asked once, until a
    // name comes, it leaves the room or the room state is reset.
    std::set<uint64_t> namesAskedFor;
};

} // namespace ZynOverlay
