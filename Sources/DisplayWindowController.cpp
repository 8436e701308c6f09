// Lifecycle of the two overlay windows, the talk-room events that feed them and the room
// actions the player starts from them.
#include "DisplayWindowController.h"

#include "CollapsedOverlayWindow.h"
#include "HostServices.h"
#include "NormalOverlayWindow.h"
#include "OverlaySdkWrapper.h"
#include "PluginLog.h"
#include "UiThread.h"

#include "host/HostContract.h"

#include <QCoreApplication>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace ZynOverlay {

namespace {

using ConnectionContainer = nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>;

// A signature names a room only when its first element, the room id, is nonzero; the second
// element is not looked at, so {0, 5} counts as no room, and the members' initial {0, 0} names
// none.
bool namesRoom(const TalkRoomSignature& signature)
{
    return signature.first != 0;
}

} // namespace

// The container exists from construction, so every connection made later can be added to it and
// stays until the member is replaced by an empty pointer.
DisplayWindowController::DisplayWindowController(QObject* parent)
    : QObject(parent)
    , connections(std::make_shared<ConnectionContainer>())
{
}

DisplayWindowController::~DisplayWindowController()
{
    ZYN_LOG_EVENT(1, L"display_win_controller_destroyed");
    // Same teardown as uninitOverlayWindows: once the last reference to the container goes, host
    // signals no longer reach this object before its memory is released.
    std::atomic_store(&connections, std::shared_ptr<ConnectionContainer>());
}

// ---- lifecycle

void DisplayWindowController::initOverlayWindows()
{
    // The guard moves the call to the UI thread when it arrives from elsewhere, as in every slot
    // below.
    ZYN_UI_THREAD_GUARD(initOverlayWindows);
    // On quit, the windows are handed to deleteLater through destroyOverlayWindows.
    QObject::connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(onAboutToQuit()));
    // Connections are made once here and then switched on and off as a group by
    // setDeliveryEnabled, never reconnected.
    connectTalkRoomSignals();
    // Nothing reaches the handlers until a game takes the overlay.
    setDeliveryEnabled(false);
}

void DisplayWindowController::connectTalkRoomSignals()
{
    // The local reference keeps the container alive through all the adds even if
    // uninitOverlayWindows clears the member from another thread meanwhile; once it has been
    // cleared, nothing is connected again.
    std::shared_ptr<ConnectionContainer> container = std::atomic_load(&connections);
    if (!container)
        return;
    Framework::SignalManager2& bus = *SingletonT<Framework::SignalManager2>::getInstance();
    using Framework::connectSignal;
    using Self = DisplayWindowController;
    using namespace HostSignals;
    // Host threads call these; each slot's guard moves the work to the UI thread.
    container->add(connectSignal(bus, MurmoRoomJoined, this, &Self::onRoomJoined,
                                 "DisplayWindowController::onRoomJoined"));
    container->add(connectSignal(bus, TalkRoomLeft, this, &Self::onRoomLeft, "DisplayWindowController::onRoomLeft"));
    container->add(connectSignal(bus, TalkRoomDisconnected, this, &Self::onRoomDisconnected,
                                 "DisplayWindowController::onRoomDisconnected"));
    container->add(connectSignal(bus, TalkRoomMembersAdded, this, &Self::onMemberAdded,
                                 "DisplayWindowController::onMemberAdded"));
    container->add(connectSignal(bus, TalkRoomMembersRemoved, this, &Self::onMemberRemoved,
                                 "DisplayWindowController::onMemberRemoved"));
    container->add(connectSignal(bus, KickedFromMurmoRoom, this, &Self::onKickedFromRoom,
                                 "DisplayWindowController::onKickedFromRoom"));
    container->add(connectSignal(bus, TalkRoomSpeakingStatusUpdated, this, &Self::onMemberSpeakingUpdated,
                                 "DisplayWindowController::onMemberSpeakingUpdated"));
    container->add(connectSignal(bus, MurmoRoomJoinError, this, &Self::onTalkRoomJoinedError,
                                 "DisplayWindowController::onTalkRoomJoinedError"));
    container->add(connectSignal(bus, MurmoRoomGeneralError, this, &Self::onTalkRoomGeneralError,
                                 "DisplayWindowController::onTalkRoomGeneralError"));
    container->add(connectSignal(bus, MurmoRoomJoinSubchannelError, this, &Self::onTalkRoomJoinSubchannelError,
                                 "DisplayWindowController::onTalkRoomJoinSubchannelError"));
    // The host knows this handler under its older class name: the label stays as it is.
    container->add(connectSignal(bus, MurmoRoomPasswordUpdated, this, &Self::onTalkRoomPasswordUpdated,
                                 "VoiceRoomController::onTalkRoomPasswordUpdated"));
    // This is the answer to the requestBasicInfo calls made in memberDisplayName; it only relabels
    // and never adds members who are not in the room.
    container->add(connectSignal(bus, UserBasicInfoListUpdated, this, &Self::onBasicInfoUpdated,
                                 "DisplayWindowController::onBasicInfoUpdated"));
}

void DisplayWindowController::setDeliveryEnabled(bool enabled)
{
    // After uninitOverlayWindows the pointer is empty and this does nothing; otherwise every
    // talk-room connection is switched at once.
    if (std::shared_ptr<ConnectionContainer> container = std::atomic_load(&connections))
        container->setEnabled(enabled);
}

void DisplayWindowController::uninitOverlayWindows()
{
    // Ends every talk-room connection for good (waits for a handler running elsewhere).
    std::atomic_store(&connections, std::shared_ptr<ConnectionContainer>());
    // Runs after the connections are gone, so no room event can reach windows that are being torn
    // down.
    stopOverlayWindows();
}

void DisplayWindowController::startOverlayWindows()
{
    ZYN_UI_THREAD_GUARD(startOverlayWindows);
    // A no-op when both windows already exist, but the room state below is still reset and
    // rebuilt.
    createOverlayWindows();

    // Must come before any member is labelled: ownsRoom and memberDisplayName compare against
    // myUid, which keeps its earlier value (0 at first) when the service is missing.
    if (auto myInfo = hostService<ZynCore::IMyInfoManager>(ZYN_HERE))
        myInfo->getMyUserId(myUid);

    // resetRoomState sets currentRoom to no room, so it must run before the current room is read
    // on the next step, or that value would be wiped.
    resetRoomState();
    if (bothWindowsExist())
        showRoomSearch();

    if (auto room = hostService<ZynIm::ICurrentTalkRoomManager>(ZYN_HERE))
        currentRoom = room->getCurrentRoomSignature();

    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    if (namesRoom(currentRoom)) {
        if (auto rooms = hostService<ZynIm::ITalkRoomManager>(ZYN_HERE)) {
            Data::MurmoRoomInfo record;
            // The record is filled from the host's room list and handed over by value inside a new
            // shared pointer, as a host signal would deliver it.
            rooms->getRoomInfo(currentRoom, record);
            // As if the player had just joined from the overlay.
            onRoomJoined(true, boost::make_shared<Data::MurmoRoomInfo>(record));
        }
        // All overlay windows are made visible through the SDK wrapper, not just the collapsed
        // one.
        wrapper->setVisibleAllWindows(true);
        if (collapsedWindow)
            collapsedWindow->showSpeakingMember();
    } else {
        // A game started outside a room shows no overlay.
        wrapper->setVisibleAllWindows(false);
    }

    // Host room events are let through only after the windows show the current room, so none can
    // interleave with the replayed join.
    setDeliveryEnabled(true);
}

void DisplayWindowController::stopOverlayWindows()
{
    ZYN_UI_THREAD_GUARD(stopOverlayWindows);
    // Delivery stops first, so no handler runs between here and the windows being scheduled for
    // deletion.
    setDeliveryEnabled(false);
    destroyOverlayWindows();
}

void DisplayWindowController::createOverlayWindows()
{
    ZYN_UI_THREAD_GUARD(createOverlayWindows);
    // Two windows mean the pair is complete; any other state rebuilds both.
    if (bothWindowsExist())
        return;
    // Both are made anew; a lone survivor must not be left behind unowned.
    if (normalWindow)
        normalWindow->deleteLater();
    if (collapsedWindow)
        collapsedWindow->deleteLater();

    ZYN_LOG_EVENT(1, L"creating_ovl_win");
    // Both windows are created without a parent; this controller owns them through its two
    // pointers and releases them only with deleteLater.
    normalWindow = new NormalOverlayWindow(nullptr);
    normalWindow->show();
    normalWindow->initUi();
    collapsedWindow = new CollapsedOverlayWindow(nullptr);
    collapsedWindow->show();
    collapsedWindow->initUi();

    // These connections need no manual cleanup: Qt drops them when either window is destroyed.
    connect(normalWindow, &NormalOverlayWindow::exitRoom, this, &DisplayWindowController::onExitRoom);
    connect(normalWindow, &NormalOverlayWindow::normalWindowCollapsed, this,
            &DisplayWindowController::switchToCollapsedWindow);
    connect(normalWindow, &NormalOverlayWindow::windowClosed, this, &DisplayWindowController::hideCurrentWindow);
    connect(collapsedWindow, &CollapsedOverlayWindow::collapsedWindowExpanded, this,
            &DisplayWindowController::switchToNormalWindow);
    connect(collapsedWindow, &CollapsedOverlayWindow::windowClosed, this, &DisplayWindowController::hideCurrentWindow);
    connect(collapsedWindow, &CollapsedOverlayWindow::exitRoom, this, &DisplayWindowController::onExitRoom);
    connect(collapsedWindow, &CollapsedOverlayWindow::searchRoom, this, &DisplayWindowController::onSearchRoom);
    connect(collapsedWindow, &CollapsedOverlayWindow::joinCurrentRoom, this,
            &DisplayWindowController::onJoinCurrentRoom);
    connect(collapsedWindow, &CollapsedOverlayWindow::lockOrUnlockCurrentRoom, this,
            &DisplayWindowController::onLockOrUnlockCurrentRoom);
    connect(normalWindow, &NormalOverlayWindow::lockOrUnlockCurrentRoom, this,
            &DisplayWindowController::onLockOrUnlockCurrentRoom);
    connect(normalWindow, &NormalOverlayWindow::kickMember, this, &DisplayWindowController::onKickMember);
    ZYN_LOG_EVENT(1, L"ovl_win_created");
}

void DisplayWindowController::destroyOverlayWindows()
{
    ZYN_UI_THREAD_GUARD(destroyOverlayWindows);
    ZYN_LOG_EVENT(1, L"destroying_ovl_win");
    // The windows die on a later turn of the event loop; the handlers go idle at once.
    if (normalWindow) {
        normalWindow->deleteLater();
        // The pointer is cleared at once, so every bothWindowsExist check fails from here on, even
        // though the object lives until the event loop deletes it.
        normalWindow = nullptr;
    }
    if (collapsedWindow) {
        collapsedWindow->deleteLater();
        collapsedWindow = nullptr;
    }
    ZYN_LOG_EVENT(1, L"ovl_win_destroyed");
}

void DisplayWindowController::switchToCollapsedWindow()
{
    ZYN_UI_THREAD_GUARD(switchToCollapsedWindow);
    if (collapsedWindow)
        collapsedWindow->attachToOverlay();
}

void DisplayWindowController::switchToNormalWindow()
{
    ZYN_UI_THREAD_GUARD(switchToNormalWindow);
    // Outside a room there is nothing to expand to.
    if (normalWindow && namesRoom(currentRoom))
        normalWindow->attachToOverlay();
}

void DisplayWindowController::hideCurrentWindow()
{
    ZYN_UI_THREAD_GUARD(hideCurrentWindow);
    // With only one window present, the hide request is dropped.
    if (bothWindowsExist())
        SingletonT<OverlaySdkWrapper>::getInstance()->setVisibleAllWindows(false);
}

void DisplayWindowController::onAboutToQuit()
{
    // Runs while the event loop can still carry out the deleteLater calls.
    destroyOverlayWindows();
}

void DisplayWindowController::resetRoomState()
{
    // With a window missing, currentRoom and namesAskedFor are left untouched as well.
    if (!bothWindowsExist())
        return;
    normalWindow->clearMembers();
    collapsedWindow->clearMembers();
    normalWindow->setRoomName(std::string());
    collapsedWindow->setRoomName(std::string());
    // pendingRoom and roomHasPassword are not reset here.
    currentRoom = HostContract::kNoRoom;
    // Cleared so that members of the next room get their names asked for again.
    namesAskedFor.clear();
}

void DisplayWindowController::showRoomSearch()
{
    if (!bothWindowsExist())
        return;
    // The owner-only lock button and kick are hidden and disabled; onRoomJoined turns them back on
    // only for rooms the player owns.
    switchToCollapsedWindow();
    collapsedWindow->showRoomFindingWidget(false);
    collapsedWindow->showOrHideLockButton(false);
    normalWindow->showOrHideLockButton(false);
    normalWindow->setKickEnabled(false);
}

// ---- talk-room events

void DisplayWindowController::onRoomJoined(bool joiningInOverlay, MurmoRoomInfoPtr roomInfo)
{
    ZYN_UI_THREAD_GUARD(onRoomJoined, ZYN_ARG(bool, joiningInOverlay), ZYN_ARG(MurmoRoomInfoPtr, roomInfo));
    // A null room record is ignored, and currentRoom keeps its old value.
    if (!bothWindowsExist() || !roomInfo)
        return;
    const Data::MurmoRoomInfo& room = *roomInfo;
    currentRoom = TalkRoomSignature(room.roomId, room.subChannelId);
    // Cleared so that a password typed later goes nowhere until another password-required error
    // names a room.
    pendingRoom = HostContract::kNoRoom;

    // Members come from the current-room service, not from the record; onMemberAdded's
    // add-or-update lets this run on a list the windows partly hold already.
    onMemberAdded(currentMemberIds());

    // A room with id 8123 and an empty name is shown as "8123".
    const std::string roomName = room.name.empty() ? std::to_string(room.roomId) : room.name;
    normalWindow->setRoomName(roomName);
    normalWindow->initSettingValues();
    collapsedWindow->setRoomName(roomName);
    collapsedWindow->showSpeakingMember();

    // Joining someone else's room leaves the owner controls as they were.
    const bool ownsRoom = room.ownerId == myUid || uint64_t(room.roomId) == myUid;
    if (ownsRoom) {
        collapsedWindow->showOrHideLockButton(true);
        collapsedWindow->updatePassword(room.password, room.hasPassword);
        normalWindow->showOrHideLockButton(true);
        normalWindow->setKickEnabled(true);
        normalWindow->updatePassword(room.password, room.hasPassword);
    }
}

void DisplayWindowController::onRoomLeft(uint32_t errorCode, uint64_t roomId, bool kicked)
{
    // errorCode, roomId and kicked only pass through the guard; every leave resets the windows in
    // the same way.
    ZYN_UI_THREAD_GUARD(onRoomLeft, ZYN_ARG(uint32_t, errorCode), ZYN_ARG(uint64_t, roomId), ZYN_ARG(bool, kicked));
    if (!bothWindowsExist())
        return;
    resetRoomState();
    showRoomSearch();
}

void DisplayWindowController::onRoomDisconnected(uint64_t roomId)
{
    ZYN_UI_THREAD_GUARD(onRoomDisconnected, ZYN_ARG(uint64_t, roomId));
    if (!bothWindowsExist())
        return;
    resetRoomState();
    // Unlike onRoomLeft, the lock button and kick are left as they were; only the room state and
    // the collapsed view change.
    switchToCollapsedWindow();
    collapsedWindow->showRoomFindingWidget(false);
}

void DisplayWindowController::onKickedFromRoom(uint64_t roomId, uint32_t banTime)
{
    ZYN_UI_THREAD_GUARD(onKickedFromRoom, ZYN_ARG(uint64_t, roomId), ZYN_ARG(uint32_t, banTime));
    if (!bothWindowsExist())
        return;
    resetRoomState();
    switchToCollapsedWindow();
    collapsedWindow->showRoomFindingWidget(false);
}

void DisplayWindowController::onMemberAdded(std::vector<uint64_t> memberList)
{
    ZYN_UI_THREAD_GUARD(onMemberAdded, ZYN_ARG(std::vector<uint64_t>, memberList));
    if (!bothWindowsExist())
        return;
    // Because the windows add or update, calling this for a member already shown only refreshes
    // the label, which onBasicInfoUpdated relies on.
    for (uint64_t memberId : memberList) {
        const std::string name = memberDisplayName(memberId);
        normalWindow->addOrUpdateMemberLabel(memberId, name);
        collapsedWindow->addOrUpdateMember(memberId, name);
    }
}

void DisplayWindowController::onMemberRemoved(std::vector<uint64_t> memberList)
{
    ZYN_UI_THREAD_GUARD(onMemberRemoved, ZYN_ARG(std::vector<uint64_t>, memberList));
    if (!bothWindowsExist())
        return;
    for (uint64_t memberId : memberList) {
        normalWindow->removeMember(memberId);
        collapsedWindow->removeMember(memberId);
        // Erased so that a member who comes back is asked for a name again.
        namesAskedFor.erase(memberId);
    }
}

void DisplayWindowController::onMemberSpeakingUpdated(uint64_t memberId, uint32_t voiceStatus)
{
    ZYN_UI_THREAD_GUARD(onMemberSpeakingUpdated, ZYN_ARG(uint64_t, memberId), ZYN_ARG(uint32_t, voiceStatus));
    if (!bothWindowsExist())
        return;
    normalWindow->setSpeakingMemberStatus(memberId, voiceStatus);
    collapsedWindow->setSpeakingMemberStatus(memberId, voiceStatus);
}

void DisplayWindowController::onBasicInfoUpdated(std::vector<uint64_t> updatedMemberIds)
{
    ZYN_UI_THREAD_GUARD(onBasicInfoUpdated, ZYN_ARG(std::vector<uint64_t>, updatedMemberIds));
    // Outside a room no updated name is applied.
    if (!bothWindowsExist() || !namesRoom(currentRoom))
        return;
    const std::vector<uint64_t> inRoom = currentMemberIds();
    // Only members still in the room are relabelled.
    std::vector<uint64_t> relabel;
    for (uint64_t memberId : updatedMemberIds) {
        // A linear search over the room's members for each updated id.
        if (std::find(inRoom.begin(), inRoom.end(), memberId) != inRoom.end())
            relabel.push_back(memberId);
    }
    onMemberAdded(relabel);
}

void DisplayWindowController::onTalkRoomPasswordUpdated(bool isSuccess, std::string password, bool hasPassword,
                                                        uint32_t errorCode)
{
    ZYN_UI_THREAD_GUARD(onTalkRoomPasswordUpdated, ZYN_ARG(bool, isSuccess), ZYN_ARG(std::string, password),
                        ZYN_ARG(bool, hasPassword), ZYN_ARG(uint32_t, errorCode));
    // A failed update changes nothing, including roomHasPassword, which onLockOrUnlockCurrentRoom
    // toggles against.
    if (!bothWindowsExist() || !isSuccess)
        return;
    collapsedWindow->updatePassword(password, hasPassword);
    normalWindow->updatePassword(password, hasPassword);
    roomHasPassword = hasPassword;
}

void DisplayWindowController::onTalkRoomJoinedError(bool joiningInOverlay, uint64_t errorCode)
{
    ZYN_UI_THREAD_GUARD(onTalkRoomJoinedError, ZYN_ARG(bool, joiningInOverlay), ZYN_ARG(uint64_t, errorCode));
    // Shown on every join error, whether or not the join began in the overlay, unlike the general
    // error below.
    if (collapsedWindow)
        collapsedWindow->showRoomFindingWidget(true);
}

void DisplayWindowController::onTalkRoomGeneralError(bool joiningInOverlay, uint64_t errorCode)
{
    ZYN_UI_THREAD_GUARD(onTalkRoomGeneralError, ZYN_ARG(bool, joiningInOverlay), ZYN_ARG(uint64_t, errorCode));
    // A general error from a join started outside the overlay leaves the window unchanged.
    if (collapsedWindow && joiningInOverlay)
        collapsedWindow->showRoomFindingWidget(true);
}

void DisplayWindowController::onTalkRoomJoinSubchannelError(bool joiningInOverlay, TalkRoomSignature signature,
                                                            uint32_t errorCode)
{
    ZYN_UI_THREAD_GUARD(onTalkRoomJoinSubchannelError, ZYN_ARG(bool, joiningInOverlay),
                        ZYN_ARG(TalkRoomSignature, signature), ZYN_ARG(uint32_t, errorCode));
    if (!collapsedWindow || !joiningInOverlay)
        return;
    if (errorCode == HostContract::RoomError::kPasswordRequired) {
        // Remembered for onJoinCurrentRoom, which sends the password the player types to this
        // room; onRoomJoined clears it.
        pendingRoom = signature;
        collapsedWindow->showRoomPasswordWidget();
    } else {
        collapsedWindow->showRoomFindingWidget(true);
    }
}

// ---- player actions

void DisplayWindowController::onExitRoom()
{
    ZYN_UI_THREAD_GUARD(onExitRoom);
    if (!bothWindowsExist())
        return;
    auto room = hostService<ZynIm::ICurrentTalkRoomManager>(ZYN_HERE);
    if (!room)
        return;
    // Asks the host to leave the room held in currentRoom.
    room->leaveRoom(currentRoom);
    // The room itself stays until the host confirms with "TalkRoomLeft".
    collapsedWindow->clearSpeakingNames();
    // Only the member lists are emptied now; the room name and currentRoom go when the host's
    // "TalkRoomLeft" reaches onRoomLeft.
    collapsedWindow->clearMembers();
    normalWindow->clearMembers();
}

void DisplayWindowController::onSearchRoom(QString roomKey)
{
    ZYN_UI_THREAD_GUARD(onSearchRoom, ZYN_ARG(QString, roomKey));
    if (!collapsedWindow)
        return;
    if (auto rooms = hostService<ZynIm::ITalkRoomManager>(ZYN_HERE))
        rooms->findRoom(roomKey.toStdString());
}

void DisplayWindowController::onJoinCurrentRoom(QString roomPassword)
{
    ZYN_UI_THREAD_GUARD(onJoinCurrentRoom, ZYN_ARG(QString, roomPassword));
    // Without a room that asked for it, a password goes nowhere.
    if (!collapsedWindow || !namesRoom(pendingRoom))
        return;
    auto room = hostService<ZynIm::ICurrentTalkRoomManager>(ZYN_HERE);
    if (!room)
        return;
    // pendingRoom is kept until a join succeeds, so a second password attempt targets the same
    // room.
    room->joinRoom(pendingRoom, roomPassword.toStdString(), true);
    collapsedWindow->showSpeakingMember();
    // Its result is ignored; a missing stats service only writes a log line.
    reportButtonStat();
}

void DisplayWindowController::onLockOrUnlockCurrentRoom()
{
    ZYN_UI_THREAD_GUARD(onLockOrUnlockCurrentRoom);
    if (!normalWindow)
        return;
    // The windows follow the host's "MurmoRoomPasswordUpdated", not this request.
    if (auto room = hostService<ZynIm::ICurrentTalkRoomManager>(ZYN_HERE))
        room->setRoomLocked(currentRoom, !roomHasPassword);
}

void DisplayWindowController::onKickMember(uint64_t uid)
{
    ZYN_UI_THREAD_GUARD(onKickMember, ZYN_ARG(uint64_t, uid));
    if (!normalWindow)
        return;
    if (auto room = hostService<ZynIm::ICurrentTalkRoomManager>(ZYN_HERE))
        room->kickRoomMember(currentRoom, uid, kKickBanTime);
}

// ---- helpers

std::string DisplayWindowController::memberDisplayName(uint64_t memberId)
{
    std::string name;
    // Our own name comes from the own-info service and skips namesAskedFor entirely.
    if (memberId == myUid) {
        // Our own name may stay empty; we never ask the host to fetch ourselves.
        if (auto myInfo = hostService<ZynCore::IMyInfoManager>(ZYN_HERE))
            myInfo->getMyDisplayName(name);
        return name;
    }

    auto users = hostService<ZynCore::IUserInfoManager>(ZYN_HERE);
    if (!users)
        return std::to_string(memberId);
    boost::shared_ptr<Data::UserInfo> userInfo;
    users->getUserInfo(memberId, userInfo);
    if (userInfo)
        name = userInfo->getDisplayName();
    if (name.empty()) {
        // Shown by id until "UserBasicInfoListUpdated" brings the name. Asked once: a host
        // that has no name yet may answer at once without one, and asking again on every
        // such answer would never end.
        name = std::to_string(memberId);
        // insert reports true only the first time an id is added, so member 7 without a name is
        // requested once and shown as "7" until the host answers.
        if (namesAskedFor.insert(memberId).second)
            users->requestBasicInfo(std::vector<uint64_t>{memberId});
    } else {
        // Erased once a name is known, so that a later empty name is asked for again.
        namesAskedFor.erase(memberId);
    }
    return name;
}

std::vector<uint64_t> DisplayWindowController::currentMemberIds()
{
    std::vector<uint64_t> memberIds;
    auto room = hostService<ZynIm::ICurrentTalkRoomManager>(ZYN_HERE);
    // Without the service the list is empty, and callers then label or relabel no one.
    if (!room)
        return memberIds;
    room->getMemberIds(memberIds, true);
    return memberIds;
}

bool DisplayWindowController::reportButtonStat()
{
    // Looked up with getHostService rather than hostService, so a missing service writes a warning
    // log here instead of a verify line.
    std::shared_ptr<ZynCore::IStatsManager> stats = getHostService<ZynCore::IStatsManager>(ServiceKeys::StatsManager);
    if (!stats) {
        Logger::LogW(3, L"ZynStats", L"invalid_stat_mgr");
        return false;
    }
    const int buttonId = 55;
    // The "Im" category and "Button" name are sent with the fixed id above.
    stats->reportStat("Im", "Button", buttonId);
    return true;
}

} // namespace ZynOverlay
