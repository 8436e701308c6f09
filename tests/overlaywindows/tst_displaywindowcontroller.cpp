// The display window controller with both real windows and the real overlay SDK: host
// talk-room events arrive from a host thread, the player acts through window messages,
// and the fake host services record exactly which calls reach them.
#include "OverlayTestKit.h"

#include "CollapsedOverlayWindow.h"
#include "DisplayWindowController.h"
#include "Dispatcher.h"
#include "HostWorld.h"
#include "NormalOverlayWindow.h"
#include "OverlaySdkWrapper.h"
#include "UiThread.h"
#include "UserInfoFacade.h"

#include "host/HostContract.h"
#include "host/ServiceKeys.h"
#include "host/UiBase.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <thread>

using namespace ZynOverlay;
using namespace OverlayTest;

namespace {

// Id of the local player, put into the fake host's own info in init(); member lists start with it,
// so it is always row 0 of the normal window. One data row also uses it as a room id.
constexpr uint64_t kMyId = 1000;

// The process-wide signal manager singleton; AnswersAtOnce emits its replies through it.
Framework::SignalManager2& hostSignals()
{
    return *SingletonT<Framework::SignalManager2>::getInstance();
}

// The SDK wrapper singleton; tests read which item it has registered and whether the windows are
// visible.
OverlaySdkWrapper& wrapper()
{
    return *SingletonT<OverlaySdkWrapper>::getInstance();
}

// Builds a room record on sub-channel 0, so its signature is TalkRoomSignature(roomId, 0). The
// password is "pw" only when hasPassword is set and empty otherwise. ownerId decides whether owner
// controls appear.
Data::MurmoRoomInfo roomRecord(uint32_t roomId, uint64_t ownerId, const std::string& name, bool hasPassword = false)
{
    Data::MurmoRoomInfo room;
    room.roomId = roomId;
    room.ownerId = ownerId;
    room.name = name;
    room.subChannelId = 0;
    room.hasPassword = hasPassword;
    room.password = hasPassword ? "pw" : "";
    return room;
}

// Clears the lowest bit of each side, so 301x151 becomes 300x150; composited() compares the SDK's
// registered item size against this rounded size.
QSize evenSize(const QWidget* window)
{
    return QSize(window->width() & ~1, window->height() & ~1);
}

// A host that has a record for everybody and answers every request at once, from its own
// thread, with whatever name it has, the empty one included.
class AnswersAtOnce : public ZynCore::IUserInfoManager {
public:
    // Succeeds for every id; an id missing from names gets a record with an empty name, so the
    // controller sees an answer that carries no name.
    bool getUserInfo(uint64_t userId, boost::shared_ptr<Data::UserInfo>& userInfo) override
    {
        const auto found = names.find(userId);
        userInfo.reset(new Data::UserInfo(userId, found == names.end() ? std::string() : found->second));
        return true;
    }
    // Emits UserBasicInfoListUpdated for the same ids on a separate thread and joins it, so the
    // reply has been emitted, from a thread other than the caller's, before this call returns.
    void requestBasicInfo(const std::vector<uint64_t>& userIds) override
    {
        std::thread host(
            [userIds] { Framework::emitSignal(hostSignals(), HostSignals::UserBasicInfoListUpdated, userIds); });
        host.join();
    }
    // Names by user id; any id not listed is answered with an empty name.
    std::map<uint64_t, std::string> names;
};

} // namespace

// Each test gets a fresh controller from init() and loses it in cleanup(), while the FakeHost is
// created once and reset before every test.
class DisplayWindowControllerTest : public QObject {
    Q_OBJECT

private:
    // Both accessors return whatever the controller holds now: null after a stop, as
    // eventsReachNothingWhileStopped checks.
    NormalOverlayWindow* normal() const { return controller->normalOverlayWindow(); }
    CollapsedOverlayWindow* collapsed() const { return controller->collapsedOverlayWindow(); }

    // Finds a named descendant of type T. Q_ASSERT only checks in debug builds; in a release build
    // a missing child comes back null.
    template <class T>
    static T* child(const QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }
    // Each window has its own input dispatcher; any window other than the normal one is driven
    // through the collapsed window's dispatcher.
    void clickIn(QWidget* window, const char* name)
    {
        Dispatcher* input = window == normal() ? normal()->inputDispatcher() : collapsed()->inputDispatcher();
        click(input, window, child<QWidget>(window, name));
    }
    // Compares the full text before eliding, so results do not depend on the label's width.
    QString label(const QWidget* window) const { return child<AutoElideLabel>(window, "messageLabel")->elidableText(); }
    int collapsedPage() const { return child<QStackedWidget>(collapsed(), "stackedWidget")->currentIndex(); }
    // Tells the windows apart by the item size the SDK has registered, so it only works while the
    // two windows' even-rounded sizes differ.
    bool composited(const QWidget* window) const { return wrapper().registeredItemSize() == evenSize(window); }
    QString searchText() const { return child<QLineEdit>(collapsed(), "roomNameEdit")->text(); }

    // The player is in `room` with `members` when the game starts.
    void startInRoom(const Data::MurmoRoomInfo& room, std::vector<uint64_t> members)
    {
        // The fake host is filled in before startOverlayWindows(), so the start reads this room
        // and these members. Member order sets row order.
        host->talkRooms.rooms[room.roomId] = room;
        host->currentRoom.current = TalkRoomSignature(room.roomId, room.subChannelId);
        host->currentRoom.members = std::move(members);
        controller->startOverlayWindows();
    }

    // The host reports a join made elsewhere (the client, or the overlay's search).
    void joinFromHost(const Data::MurmoRoomInfo& room, std::vector<uint64_t> members)
    {
        // The join signal carries only the room record. The member count in the label (Lobby(2)
        // for two members) comes from the host's current-room members, so those are set before
        // emitting.
        host->talkRooms.rooms[room.roomId] = room;
        host->currentRoom.current = TalkRoomSignature(room.roomId, room.subChannelId);
        host->currentRoom.members = std::move(members);
        hostEmits(HostSignals::MurmoRoomJoined, true, boost::make_shared<Data::MurmoRoomInfo>(room));
    }

    // Created once in initTestCase() and reset in init(), so its service availability and logs
    // never carry over between tests.
    std::unique_ptr<FakeHost> host;
    DisplayWindowController* controller = nullptr;
    // Holds the socket path for the whole test case; removing the directory removes the socket
    // file.
    QTemporaryDir runtime;

private slots:
    void initTestCase()
    {
        // A private game-link socket: tests running side by side never share one.
        QVERIFY(runtime.isValid());
        // The socket file lives inside the temporary directory, whose name is unique per run.
        qputenv("ZYN_OVERLAY_SOCKET", runtime.filePath("overlay.sock").toUtf8());
        // Done before any host signal is emitted or any controller is created.
        registerPluginMetaTypes();
        host.reset(new FakeHost);
    }

    void init()
    {
        // The reset host has no current room, so a plain start leaves the player outside a room.
        host->reset();
        host->myInfo.myId = kMyId;
        // 2003 is deliberately left unnamed; the member tests rely on it being unknown.
        host->userInfo.names = {{2001, "Bob"}, {2002, "Cleo"}};
        // The SDK is initialised before the controller exists. initOverlayWindows() does not start
        // the windows; each test calls startOverlayWindows() itself.
        QVERIFY(wrapper().initSdk());
        controller = new DisplayWindowController();
        controller->initOverlayWindows();
    }

    void cleanup()
    {
        // As the root controller does: the SDK lets go of the windows before they die.
        wrapper().uninitSdk();
        // The controller is uninitialised only after the SDK has been uninitialised (see the
        // comment above).
        controller->uninitOverlayWindows();
        delete controller;
        controller = nullptr;
        // The windows are released with deferred deletion, so they are destroyed here rather than
        // during the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- lifecycle

    void startOutsideARoomWaitsOnTheSearch()
    {
        // No current room on the reset host: the windows are built, but only the collapsed one is
        // shown, on the search page.
        controller->startOverlayWindows();
        QVERIFY(normal() && collapsed());
        QVERIFY(composited(collapsed()));
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::RoomSearchPage));
        QVERIFY(child<QPushButton>(collapsed(), "lockButton")->isHidden());
        QVERIFY(child<QPushButton>(normal(), "lockButton")->isHidden());
        // Outside a room the overlay as a whole is not visible.
        QVERIFY(!wrapper().allWindowsVisible());
        QCOMPARE(controller->currentRoomSignature(), HostContract::kNoRoom);
        // With no room, the message label shows the hotkey hint instead of a room name.
        QCOMPARE(label(collapsed()), QString("Left Ctrl + Tab"));

        // Delivery is on: a join reported by the host shows up.
        joinFromHost(roomRecord(7, 2001, "Lobby"), {kMyId, 2001});
        // The label takes the form name(member count), here two members.
        QCOMPARE(controller->currentRoomSignature(), TalkRoomSignature(7, 0));
        QCOMPARE(label(collapsed()), QString("Lobby(2)"));
    }

    void startInsideARoomShowsIt()
    {
        startInRoom(roomRecord(7, 2001, "Lobby"), {kMyId, 2001, 2002});
        QCOMPARE(controller->currentRoomSignature(), TalkRoomSignature(7, 0));
        // Three members (me, 2001 and 2002) give a count of 3 in both windows.
        QCOMPARE(label(normal()), QString("Lobby(3)"));
        QCOMPARE(label(collapsed()), QString("Lobby(3)"));
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::SpeakingPage));
        QVERIFY(wrapper().allWindowsVisible());
        QVERIFY(composited(collapsed()));
        std::vector<std::string> names;
        for (const auto& entry : normal()->members())
            names.push_back(entry.displayName);
        // Our own row comes first, with the name from the host's own info (see
        // ownEntryNeverAsksForANameAndRoomWithoutNameShowsItsId). The others follow in member
        // order, with names from the user-info service.
        QCOMPARE(names, (std::vector<std::string>{"Me", "Bob", "Cleo"}));
        // Not our room: no owner controls.
        QVERIFY(child<QPushButton>(normal(), "lockButton")->isHidden());
        // Row 1 holds 2001, the first member other than us.
        QVERIFY(child<QPushButton>(normal(), "memberKickButton1")->isHidden());
    }

    void eventsReachNothingWhileStopped()
    {
        // Before the first start, and after a stop, host events are not delivered: had
        // they been queued, they would run after the next start and show the room.
        hostEmits(HostSignals::MurmoRoomJoined, true,
                  boost::make_shared<Data::MurmoRoomInfo>(roomRecord(7, 2001, "Lobby")));
        controller->startOverlayWindows();
        // Runs anything posted, so a join that had been queued while stopped would show up here.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(controller->currentRoomSignature(), HostContract::kNoRoom);

        controller->stopOverlayWindows();
        // A stop drops the controller's pointers to both windows at once.
        QVERIFY(!normal() && !collapsed());
        hostEmits(HostSignals::MurmoRoomJoined, true,
                  boost::make_shared<Data::MurmoRoomInfo>(roomRecord(8, 2001, "Other")));
        controller->startOverlayWindows();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(controller->currentRoomSignature(), HostContract::kNoRoom);
    }

    void stopLetsTheWindowsGoLater()
    {
        controller->startOverlayWindows();
        // QPointer turns null when its window is destroyed, which reveals when destruction
        // actually happens.
        QPointer<NormalOverlayWindow> normalWindow = normal();
        QPointer<CollapsedOverlayWindow> collapsedWindow = collapsed();
        LogCapture log;
        controller->stopOverlayWindows();
        QVERIFY(!normal() && !collapsed());
        // The windows still exist right after the stop: they are only scheduled for deletion.
        QVERIFY(normalWindow && collapsedWindow);
        // Calls the slot by name. It must exist and do nothing while there are no windows.
        QVERIFY(QMetaObject::invokeMethod(controller, "hideCurrentWindow"));  // idle without windows
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!normalWindow && !collapsedWindow);
        // Each message appears exactly once, so the windows are destroyed in a single pass.
        QCOMPARE(log.count("VoiceOverlay destroying_ovl_win"), 1);
        QCOMPARE(log.count("VoiceOverlay ovl_win_destroyed"), 1);
    }

    void secondStartKeepsTheWindowsAndReloadsTheRoom()
    {
        controller->startOverlayWindows();
        NormalOverlayWindow* first = normal();
        startInRoom(roomRecord(7, 2001, "Lobby"), {kMyId, 2001});
        // The same window object is kept; only the room contents are reloaded.
        QCOMPARE(normal(), first);
        QCOMPARE(label(normal()), QString("Lobby(2)"));
        QVERIFY(wrapper().allWindowsVisible());
    }

    void ownerGetsLockAndKick_data()
    {
        QTest::addColumn<uint64_t>("ownerId");
        QTest::addColumn<uint32_t>("roomId");
        QTest::addColumn<bool>("owner");
        // Ownership holds when the owner id equals our id, or, as in the next row, when the room
        // id equals our id while the owner is someone else.
        QTest::newRow("our room") << kMyId << 7u << true;
        // Owner is 2001 and the room id is 1000, which is our id.
        QTest::newRow("room id is our id") << uint64_t(2001) << uint32_t(kMyId) << true;
        QTest::newRow("someone else's room") << uint64_t(2001) << 7u << false;
    }

    void ownerGetsLockAndKick()
    {
        QFETCH(uint64_t, ownerId);
        QFETCH(uint32_t, roomId);
        QFETCH(bool, owner);
        // The room is created with a password, so an owner is expected to see the locked lock
        // style.
        startInRoom(roomRecord(roomId, ownerId, "Lobby", true), {kMyId, 2001});
        QCOMPARE(child<QPushButton>(collapsed(), "lockButton")->isVisible(), owner);
        QCOMPARE(child<QPushButton>(normal(), "lockButton")->isVisible(), owner);
        QCOMPARE(child<QPushButton>(normal(), "memberKickButton1")->isVisible(), owner);
        // Row 0 is always our own entry, so its kick button stays hidden even for an owner.
        QVERIFY(child<QPushButton>(normal(), "memberKickButton0")->isHidden());  // our own row
        if (owner)
            QCOMPARE(child<QPushButton>(normal(), "lockButton")->styleSheet(),
                     getStyleString("voice_overlay_lock_btn_locked_style"));
    }

    // ---- switching and hiding

    void expandAndCollapse()
    {
        controller->startOverlayWindows();
        // Outside a room there is nothing to expand to.
        clickIn(collapsed(), "expandButton");
        // The expand click outside a room leaves the collapsed window composited.
        QVERIFY(composited(collapsed()));

        joinFromHost(roomRecord(7, 2001, "Lobby"), {kMyId, 2001});
        clickIn(collapsed(), "expandButton");
        QVERIFY(composited(normal()));
        clickIn(normal(), "collapseButton");
        QVERIFY(composited(collapsed()));
    }

    void closeHidesTheOverlay_data()
    {
        QTest::addColumn<bool>("fromNormal");
        QTest::newRow("collapsed window") << false;
        QTest::newRow("normal window") << true;
    }

    void closeHidesTheOverlay()
    {
        QFETCH(bool, fromNormal);
        // The room holds only us, so the close path does not depend on other members.
        startInRoom(roomRecord(7, 2001, "Lobby"), {kMyId});
        QVERIFY(wrapper().allWindowsVisible());
        // The normal window's close button can only be reached after expanding.
        if (fromNormal) {
            clickIn(collapsed(), "expandButton");
            clickIn(normal(), "closeButton");
        } else {
            clickIn(collapsed(), "closeButton");
        }
        // Either close button hides the whole overlay, not only the window it belongs to.
        QVERIFY(!wrapper().allWindowsVisible());
    }

    // ---- leaving and losing the room

    void exitLeavesAndWaitsForTheHost()
    {
        startInRoom(roomRecord(7, kMyId, "Lobby"), {kMyId, 2001});
        // Someone is speaking, so the check below covers clearing a non-empty speaking list.
        hostEmits(HostSignals::TalkRoomSpeakingStatusUpdated, 2001, HostContract::VoiceStatus::kSpeaking);
        // Throws away the calls made during start, so the next take holds only the exit.
        host->log.take();
        clickIn(collapsed(), "exitButton");
        // One leaveRoom call, with the signature printed as room/sub-channel.
        QCOMPARE(host->log.take(), QStringList{"leaveRoom(7/0)"});
        QVERIFY(normal()->members().empty());
        QVERIFY(collapsed()->memberNames().empty());
        QVERIFY(collapsed()->speakingMemberNames().empty());
        // The room stays until the host confirms.
        QCOMPARE(controller->currentRoomSignature(), TalkRoomSignature(7, 0));
        // Members are cleared at once while the room's name stays, so the count drops to 0.
        QCOMPARE(label(normal()), QString("Lobby(0)"));

        // Expanding first shows that the host's confirmation also brings the display back to the
        // collapsed window.
        clickIn(collapsed(), "expandButton");
        // The host confirms the leave for room 7.
        hostEmits(HostSignals::TalkRoomLeft, 0u, uint64_t(7), false);
        QCOMPARE(controller->currentRoomSignature(), HostContract::kNoRoom);
        QVERIFY(composited(collapsed()));
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::RoomSearchPage));
        QCOMPARE(label(collapsed()), QString("Left Ctrl + Tab"));
        // Both windows fall back to the hotkey hint.
        QCOMPARE(label(normal()), QString("Left Ctrl + Tab"));
        QVERIFY(child<QPushButton>(collapsed(), "lockButton")->isHidden());
        QVERIFY(child<QPushButton>(normal(), "lockButton")->isHidden());
    }

    void disconnectOrKickResetsTheRoom_data()
    {
        QTest::addColumn<bool>("kicked");
        QTest::newRow("disconnected") << false;
        QTest::newRow("kicked") << true;
    }

    void disconnectOrKickResetsTheRoom()
    {
        QFETCH(bool, kicked);
        // Our own room, so the owner lock is visible before the loss.
        startInRoom(roomRecord(7, kMyId, "Lobby"), {kMyId, 2001});
        clickIn(collapsed(), "expandButton");
        // Both ways of losing the room are reported for room 7.
        if (kicked)
            hostEmits(HostSignals::KickedFromMurmoRoom, uint64_t(7), 360u);
        else
            hostEmits(HostSignals::TalkRoomDisconnected, uint64_t(7));
        QCOMPARE(controller->currentRoomSignature(), HostContract::kNoRoom);
        QVERIFY(composited(collapsed()));
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::RoomSearchPage));
        QCOMPARE(label(collapsed()), QString("Left Ctrl + Tab"));
        QVERIFY(normal()->members().empty());
        // Owner controls are left as they were.
        QVERIFY(child<QPushButton>(collapsed(), "lockButton")->isVisible());
    }

    // ---- members

    void membersComeGoAndGetTheirNames()
    {
        startInRoom(roomRecord(7, 2001, "Lobby"), {kMyId, 2001});
        host->log.take();

        // Nobody knows 2003 yet: shown by id, and the host is asked once, for it alone.
        host->currentRoom.members = {kMyId, 2001, 2003};
        hostEmits(HostSignals::TalkRoomMembersAdded, std::vector<uint64_t>{2003});
        // One request, and only for the unknown id; 2001 already has a name and is not asked for.
        QCOMPARE(host->log.take(), QStringList{"requestBasicInfo(2003)"});
        // Until a name arrives, the member is shown by its decimal id.
        QCOMPARE(normal()->members().back().displayName, std::string("2003"));
        QCOMPARE(collapsed()->memberNames().at(2003), std::string("2003"));
        // The count follows the host's member list, so it includes the still-unnamed 2003.
        QCOMPARE(label(collapsed()), QString("Lobby(3)"));

        // The name arrives; only members still in the room are relabelled.
        host->userInfo.names[2003] = "Dora";
        host->userInfo.names[2999] = "Gone";
        // The update also names 2999, which is not a member.
        hostEmits(HostSignals::UserBasicInfoListUpdated, std::vector<uint64_t>{2999, 2003});
        QCOMPARE(normal()->members().size(), size_t(3));
        QCOMPARE(normal()->members().back().displayName, std::string("Dora"));
        QCOMPARE(collapsed()->memberNames().at(2003), std::string("Dora"));
        // An update for a non-member does not add it to either window.
        QCOMPARE(collapsed()->memberNames().count(2999), size_t(0));

        hostEmits(HostSignals::TalkRoomMembersRemoved, std::vector<uint64_t>{2001});
        QCOMPARE(normal()->members().size(), size_t(2));
        QCOMPARE(collapsed()->memberNames().count(2001), size_t(0));
        QCOMPARE(label(normal()), QString("Lobby(2)"));
        // Neither the rename nor the removal caused any further requests.
        QCOMPARE(host->log.take(), QStringList());
    }

    void aMemberWithoutANameIsAskedForItOnce_data()
    {
        QTest::addColumn<bool>("inMemoryHost");
        // The first row answers synchronously with an empty name; the second uses the in-memory
        // host world, in which 2003 has an empty name.
        QTest::newRow("host answers at once without a name") << false;
        QTest::newRow("in-memory host") << true;
    }

    void aMemberWithoutANameIsAskedForItOnce()
    {
        QFETCH(bool, inMemoryHost);
        // The world singleton is used in both rows because turns() flushes it either way; it is
        // reset only for the in-memory row and at the end.
        ZynHost::HostWorld& world = ZynHost::HostWorld::instance();
        ZynHost::UserInfoFacade inMemory;
        AnswersAtOnce atOnce;
        if (inMemoryHost) {
            world.reset();
            // A delay of 0 lets the world answer info requests without waiting.
            world.users().setBasicInfoDelay(0);
            world.users().addUser(2001, "Bob", true);
            world.users().addUser(2003, "", false);
            // Sends the fake host's user-info calls to the chosen backend instead of its own
            // table.
            host->userInfo.answeredBy = &inMemory;
        } else {
            atOnce.names[2001] = "Bob";
            host->userInfo.answeredBy = &atOnce;
        }
        // Many turns of answering and reacting: each one would cost a request if the
        // controller asked again on every answer without a name.
        const auto turns = [&] {
            // Twenty rounds of flushing the world and running posted events give any repeated
            // request time to show up in the log.
            for (int turn = 0; turn < 20; ++turn) {
                QVERIFY(world.flush());
                QCoreApplication::sendPostedEvents();
            }
        };

        startInRoom(roomRecord(7, 2001, "Lobby"), {kMyId, 2001});
        host->currentRoom.members = {kMyId, 2001, 2003};
        hostEmits(HostSignals::TalkRoomMembersAdded, std::vector<uint64_t>{2003});
        turns();
        // Despite twenty rounds of empty answers, 2003 is requested exactly once.
        QCOMPARE(host->log.take(), QStringList{"requestBasicInfo(2003)"});
        QCOMPARE(normal()->members().back().displayName, std::string("2003"));

        // Back in the room after leaving it, the member is asked for once more.
        hostEmits(HostSignals::TalkRoomMembersRemoved, std::vector<uint64_t>{2003});
        // Removing and re-adding the member resets the ask-once rule for it.
        hostEmits(HostSignals::TalkRoomMembersAdded, std::vector<uint64_t>{2003});
        turns();
        // One new request after the re-join, and only one.
        QCOMPARE(host->log.take(), QStringList{"requestBasicInfo(2003)"});

        // The name turns up and is shown; nothing more is asked.
        if (inMemoryHost) {
            // The rename succeeds only for a user the world knows.
            QVERIFY(world.users().renameUser(2003, "Dora"));
        } else {
            atOnce.names[2003] = "Dora";
            hostEmits(HostSignals::UserBasicInfoListUpdated, std::vector<uint64_t>{2003});
        }
        turns();
        QCOMPARE(normal()->members().back().displayName, std::string("Dora"));
        QCOMPARE(collapsed()->memberNames().at(2003), std::string("Dora"));
        QCOMPARE(host->log.take(), QStringList());
        // Detaches the backends before inMemory and atOnce go out of scope, because the host
        // outlives them.
        host->userInfo.answeredBy = nullptr;
        world.reset();
    }

    void ownEntryNeverAsksForANameAndRoomWithoutNameShowsItsId()
    {
        host->myInfo.myName = "";
        // Room 42 has an empty name, and we are its only member.
        startInRoom(roomRecord(42, 2001, ""), {kMyId});
        // Our own entry is never requested, even when its name is empty.
        QCOMPARE(host->log.take(), QStringList());
        QCOMPARE(normal()->members().at(0).displayName, std::string());
        // An empty room name is replaced by the room id: 42 with one member gives "42(1)".
        QCOMPARE(label(normal()), QString("42(1)"));
        QCOMPARE(label(collapsed()), QString("42(1)"));
    }

    void speakingReachesBothWindows()
    {
        startInRoom(roomRecord(7, 2001, "Lobby"), {kMyId, 2001, 2002});
        hostEmits(HostSignals::TalkRoomSpeakingStatusUpdated, 2001, HostContract::VoiceStatus::kSpeaking);
        hostEmits(HostSignals::TalkRoomSpeakingStatusUpdated, 2002, HostContract::VoiceStatus::kSpeaking);
        // Speakers are joined with "; ", most recent first: Bob started before Cleo, so Cleo comes
        // first.
        QCOMPARE(child<AutoElideLabel>(collapsed(), "speakingMemberLabel")->elidableText(), QString("Cleo; Bob"));
        // Row 1 is Bob (2001); speaking changes that row's style in the normal window.
        QCOMPARE(child<QWidget>(normal(), "memberLabel1")->styleSheet(), getStyleString("voice_overlay_label_speaking"));
        hostEmits(HostSignals::TalkRoomSpeakingStatusUpdated, 2001, HostContract::VoiceStatus::kIdle);
        QCOMPARE(child<AutoElideLabel>(collapsed(), "speakingMemberLabel")->elidableText(), QString("Cleo"));
        // Idle switches Bob's row back to the no-status style and removes him from the collapsed
        // list.
        QCOMPARE(child<QWidget>(normal(), "memberLabel1")->styleSheet(), getStyleString("voice_overlay_label_none"));
    }

    // ---- search and join

    void searchThenJoinWithThePassword_data()
    {
        QTest::addColumn<bool>("withEnter");
        QTest::newRow("join button and apply button") << false;
        QTest::newRow("enter in both fields") << true;
    }

    void searchThenJoinWithThePassword()
    {
        QFETCH(bool, withEnter);
        controller->startOverlayWindows();
        Dispatcher* input = collapsed()->inputDispatcher();
        // Clicking the edit gives it focus, so the typed characters land there.
        clickIn(collapsed(), "roomNameEdit");
        typeText(input, "Vault");
        if (withEnter)
            pressEnter(input);
        else
            clickIn(collapsed(), "joinRoomButton");
        // The search sends the typed name to the host as a findRoom call.
        QCOMPARE(host->log.take(), QStringList{"findRoom(Vault)"});

        // The host reports that 9/3 wants a password, marked as coming from the overlay. The
        // collapsed window moves to the password page and records 9/3 as pending.
        hostEmits(HostSignals::MurmoRoomJoinSubchannelError, true, TalkRoomSignature(9, 3),
                  HostContract::RoomError::kPasswordRequired);
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::PasswordPage));
        QCOMPARE(controller->pendingRoomSignature(), TalkRoomSignature(9, 3));
        // The password is passed on exactly as typed, space included.
        typeText(input, "pa ss");
        if (withEnter)
            pressEnter(input);
        else
            clickIn(collapsed(), "applyPasswordButton");
        // The join uses the pending signature and the typed password with the overlay flag set,
        // followed by a stat report.
        QCOMPARE(host->log.take(), (QStringList{"joinRoom(9/3, pa ss, overlay=1)", "reportStat(Im, Button, 55)"}));
        // The speaking page is shown as soon as the join is sent, before the host confirms it.
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::SpeakingPage));

        joinFromHost(roomRecord(9, 2001, "Vault"), {kMyId, 2001});
        // The host's confirmation clears the pending signature.
        QCOMPARE(controller->pendingRoomSignature(), HostContract::kNoRoom);
        QCOMPARE(label(collapsed()), QString("Vault(2)"));
    }

    void joinErrorsReturnToTheSearch_data()
    {
        // Each row gives the signal's name, whether the error is marked as coming from the
        // overlay, its code, and whether the search page should return.
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("inOverlay");
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("backToSearch");
        using namespace HostSignals;
        const uint passwordRequired = HostContract::RoomError::kPasswordRequired;
        // Signals are picked by name in the test function, so the row stores only the descriptor's
        // name.
        const char* subchannelError = MurmoRoomJoinSubchannelError.name;
        QTest::newRow("sub-channel error 2 from the overlay") << subchannelError << true << 2u << true;
        QTest::newRow("sub-channel error from elsewhere") << subchannelError << false << 2u << false;
        QTest::newRow("password wanted elsewhere") << subchannelError << false << passwordRequired << false;
        QTest::newRow("general error from the overlay") << MurmoRoomGeneralError.name << true << 5u << true;
        QTest::newRow("general error from elsewhere") << MurmoRoomGeneralError.name << false << 5u << false;
        // A failed join started anywhere clears the overlay's field.
        QTest::newRow("join error from elsewhere") << MurmoRoomJoinError.name << false << 5u << true;
    }

    void joinErrorsReturnToTheSearch()
    {
        QFETCH(QString, signal);
        QFETCH(bool, inOverlay);
        QFETCH(uint, code);
        QFETCH(bool, backToSearch);
        // The player searched from the overlay and is asked for the room's password: an
        // error that leaves the overlay alone must leave it on that page.
        controller->startOverlayWindows();
        clickIn(collapsed(), "roomNameEdit");
        typeText(collapsed()->inputDispatcher(), "Vault");
        hostEmits(HostSignals::MurmoRoomJoinSubchannelError, true, TalkRoomSignature(9, 3),
                  HostContract::RoomError::kPasswordRequired);
        QCOMPARE(collapsedPage(), int(CollapsedOverlayWindow::PasswordPage));
        using namespace HostSignals;
        // The sub-channel error carries a different signature (11/4) as well as the code.
        if (signal == MurmoRoomJoinSubchannelError.name)
            hostEmits(MurmoRoomJoinSubchannelError, inOverlay, TalkRoomSignature(11, 4), code);
        else
            hostEmits(signal == MurmoRoomGeneralError.name ? MurmoRoomGeneralError : MurmoRoomJoinError, inOverlay,
                      code);
        QCOMPARE(collapsedPage(), int(backToSearch ? CollapsedOverlayWindow::RoomSearchPage
                                                   : CollapsedOverlayWindow::PasswordPage));
        // Going back to the search page also empties the room name field.
        QCOMPARE(searchText(), backToSearch ? QString() : QString("Vault"));
        // In every row the pending signature stays 9/3: neither the error nor its signature
        // replaces it.
        QCOMPARE(controller->pendingRoomSignature(), TalkRoomSignature(9, 3));
    }

    void passwordWithoutAPendingRoomIsDropped()
    {
        controller->startOverlayWindows();
        // Opens the password page directly, with no pending room recorded.
        collapsed()->showRoomPasswordWidget();
        typeText(collapsed()->inputDispatcher(), "pw");
        pressEnter(collapsed()->inputDispatcher());
        // With nothing pending, Enter sends nothing to the host.
        QCOMPARE(host->log.take(), QStringList());
    }

    // ---- owner actions

    void lockFollowsThePasswordFlag()
    {
        // Locked when joined, but only a password update counts.
        startInRoom(roomRecord(7, kMyId, "Lobby", true), {kMyId, 2001});
        // Although the room was created with a password, the click asks to lock.
        clickIn(collapsed(), "lockButton");
        QCOMPARE(host->log.take(), QStringList{"setRoomLocked(7/0, lock=1)"});

        // A successful password update is what sets the locked style.
        hostEmits(HostSignals::MurmoRoomPasswordUpdated, true, std::string("x1"), true, 0u);
        const QString locked = getStyleString("voice_overlay_lock_btn_locked_style");
        QCOMPARE(child<QPushButton>(collapsed(), "lockButton")->styleSheet(), locked);
        QCOMPARE(child<QPushButton>(normal(), "lockButton")->styleSheet(), locked);
        clickIn(collapsed(), "expandButton");
        clickIn(normal(), "lockButton");
        // Once shown as locked, the normal window's lock button asks to unlock.
        QCOMPARE(host->log.take(), QStringList{"setRoomLocked(7/0, lock=0)"});

        // A failed update changes nothing.
        hostEmits(HostSignals::MurmoRoomPasswordUpdated, false, std::string(), false, 3u);
        // The failed update leaves the locked style in place.
        QCOMPARE(child<QPushButton>(normal(), "lockButton")->styleSheet(), locked);
        clickIn(normal(), "lockButton");
        // The state is unchanged, so the next click asks to unlock again.
        QCOMPARE(host->log.take(), QStringList{"setRoomLocked(7/0, lock=0)"});
    }

    void kickCarriesTheBanTime()
    {
        // Our own room with three members; expanding is needed to reach the kick buttons.
        startInRoom(roomRecord(7, kMyId, "Lobby"), {kMyId, 2001, 2002});
        clickIn(collapsed(), "expandButton");
        host->log.take();
        // Row 2 is 2002; the kick goes out with the fixed ban value.
        clickIn(normal(), "memberKickButton2");
        clickIn(normal(), "memberKickButton0");  // our own row has none
        // Only the kick for row 2 reaches the host.
        QCOMPARE(host->log.take(), QStringList{"kickRoomMember(7/0, uid=2002, ban=360)"});
    }

    // ---- missing services

    void missingRoomServiceIsNeverUsed()
    {
        startInRoom(roomRecord(7, kMyId, "Lobby"), {kMyId, 2001});
        host->log.take();
        // The service is withdrawn after the start, so only the player's actions meet its absence.
        host->setAvailable(ServiceKeys::CurrentTalkRoomManager, false);
        LogCapture log;
        clickIn(collapsed(), "exitButton");
        clickIn(collapsed(), "lockButton");
        QCOMPARE(host->log.take(), QStringList());
        // Each of the two clicks logs the failure once.
        QCOMPARE(log.count("Failed to get current talk room manager"), 2);
        // Nothing pretends the room was left.
        QCOMPARE(normal()->members().size(), size_t(2));
    }

    void missingStatsServiceStillJoins()
    {
        // Only the stats service is missing; the join itself must still go out.
        host->setAvailable(ServiceKeys::StatsManager, false);
        controller->startOverlayWindows();
        // Goes straight to the password page, without a search.
        hostEmits(HostSignals::MurmoRoomJoinSubchannelError, true, TalkRoomSignature(9, 3),
                  HostContract::RoomError::kPasswordRequired);
        LogCapture log;
        typeText(collapsed()->inputDispatcher(), "pw");
        pressEnter(collapsed()->inputDispatcher());
        // The join is sent, but no stat report follows it.
        QCOMPARE(host->log.take(), QStringList{"joinRoom(9/3, pw, overlay=1)"});
        // The missing stats service is logged once.
        QCOMPARE(log.count("3 ZynStats invalid_stat_mgr"), 1);
    }

    void startWithoutRoomServicesShowsNoRoom()
    {
        host->setAvailable(ServiceKeys::CurrentTalkRoomManager, false);
        // The host claims a current room, but without the service the controller cannot read it.
        host->currentRoom.current = TalkRoomSignature(7, 0);
        LogCapture log;
        controller->startOverlayWindows();
        QCOMPARE(controller->currentRoomSignature(), HostContract::kNoRoom);
        QVERIFY(!wrapper().allWindowsVisible());
        // At least one failure is logged; the start may try the service more than once.
        QVERIFY(log.count("Failed to get current talk room manager") >= 1);
    }
};

// The class has Q_OBJECT inside this .cpp file, so the moc output for this file is included here.
QTEST_MAIN(DisplayWindowControllerTest)
#include "tst_displaywindowcontroller.moc"
