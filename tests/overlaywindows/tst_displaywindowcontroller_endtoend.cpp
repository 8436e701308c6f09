// The whole way through, as in a game: the host reports a game process, the plugin's root
// controller starts the SDK and the windows, and the player operates the overlay only
// through window messages handed to the SDK. The in-memory host (talk rooms, users,
// voice engine) answers on its own thread, and its journal shows exactly what the plugin
// asked for.

#include "HostWorld.h"

#include "CollapsedOverlayWindow.h"
#include "DisplayWindowController.h"
#include "NormalOverlayWindow.h"
#include "OverlaySdkWrapper.h"
#include "VoiceOverlayController.h"

#include "host/HostContract.h"
#include "host/ObjBase.h"
#include "host/RunMode.h"
#include "host/ServiceKeys.h"
#include "host/UiBase.h"
#include "SdkControl.h"
#include "platform/WinApi.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <thread>

using namespace ZynOverlay;
using ZynHost::HostWorld;

namespace {

// Id of the local user, named Kira in the world; room 7 is owned by it.
constexpr uint64_t kMe = 1000;
// Handle given to the single fake game window; the window search is expected to pick it.
const HWND kGameWindow = reinterpret_cast<HWND>(0x4200001);

OverlaySdkWrapper& wrapper()
{
    return *SingletonT<OverlaySdkWrapper>::getInstance();
}

// take() empties the host world's journal, so each check sees only the calls made since the
// previous one. A bare journal() call just discards them.
QStringList journal()
{
    QStringList calls;
    // Each recorded call becomes one list entry, in the order it was made.
    for (const std::string& call : HostWorld::instance().journal().take())
        calls << QString::fromStdString(call);
    return calls;
}

} // namespace

// QtTest runs the private slots in declaration order, and each test continues from the state the
// previous one left.
class EndToEndTest : public QObject {
    Q_OBJECT

private:
    // The SDK's in-process entry: what the game side does to it.
    ZynTest::SdkControl sdk;

    QTemporaryDir runtime;
    QProcess game;
    // The object base hands out a shared owner; root is a non-owning cast of the same object,
    // valid while hosted lives.
    std::shared_ptr<IVoiceOverlayController> hosted;
    // Null until initTestCase() finds the controller; the accessors below assume it is set.
    VoiceOverlayController* root = nullptr;

    DisplayWindowController* display() const { return root->displayWindows(); }
    NormalOverlayWindow* normal() const { return display()->normalOverlayWindow(); }
    CollapsedOverlayWindow* collapsed() const { return display()->collapsedOverlayWindow(); }

    // Lets the host thread and the SDK's input thread finish, then runs what they posted.
    bool settle()
    {
        // Three rounds, because work run in one round can post more work to the host or input
        // thread.
        for (int round = 0; round < 3; ++round) {
            // Fails if the world cannot flush or the input thread is not idle within 5000 ms.
            if (!HostWorld::instance().flush() || !sdk.waitInputIdle(5000))
                return false;
            QCoreApplication::sendPostedEvents();
        }
        return true;
    }

    // The game's client coordinates of a point of the shown window.
    static LPARAM gamePoint(const QWidget* window, const QPoint& windowPoint)
    {
        // Adds the point inside the window to where the SDK placed its item, then packs it into an
        // LPARAM.
        const QPoint surface = wrapper().itemPosition() + windowPoint;
        return MAKELPARAM_XY(surface.x(), surface.y());
    }

    void gameClick(QWidget* window, const char* name)
    {
        QWidget* target = window->findChild<QWidget*>(name);
        QVERIFY2(target, name);
        // Aims at the centre of the target, mapped into the window's coordinates.
        const LPARAM at = gamePoint(window, target->mapTo(window, target->rect().center()));
        QVERIFY(sdk.deliver(WM_LBUTTONDOWN, 0, at));
        QVERIFY(sdk.deliver(WM_LBUTTONUP, 0, at));
        QVERIFY(settle());
    }

    void gameType(const QString& text, bool enter)
    {
        // Each character is sent as WM_CHAR with its UTF-16 code unit.
        for (QChar character : text)
            QVERIFY(sdk.deliver(WM_CHAR, character.unicode(), 0));
        // 13 is carriage return, which the edits take as Enter.
        if (enter)
            QVERIFY(sdk.deliver(WM_CHAR, 13, 0));
        QVERIFY(settle());
    }

    // Drags a slider's handle from its left end to `fraction` of its width.
    void gameSlide(QWidget* window, const char* name, double fraction)
    {
        auto* slider = window->findChild<QSlider*>(name);
        // The drag starts 1 pixel inside the left end, at half height.
        const int y = slider->height() / 2;
        const LPARAM from = gamePoint(window, slider->mapTo(window, QPoint(1, y)));
        // For a 200-pixel slider and a fraction of 0.5, the drag ends at x = 100.
        const LPARAM to = gamePoint(window, slider->mapTo(window, QPoint(int(slider->width() * fraction), y)));
        QVERIFY(sdk.deliver(WM_LBUTTONDOWN, 0, from));
        QVERIFY(sdk.deliver(WM_MOUSEMOVE, 0, to));
        QVERIFY(sdk.deliver(WM_LBUTTONUP, 0, to));
        QVERIFY(settle());
    }

    // The row of the normal window that shows `name`, or -1.
    int rowOf(const QString& name) const
    {
        // Scans every row label; each label is assumed to exist.
        for (int row = 0; row < NormalOverlayWindow::kMemberRowCount; ++row) {
            auto* label = normal()->findChild<AutoElideLabel*>(QString("memberLabel%1").arg(row));
            if (label->elidableText() == name)
                return row;
        }
        return -1;
    }

    bool composited(const QWidget* window) const
    {
        // Same even rounding as in the controller tests.
        return wrapper().registeredItemSize() == QSize(window->width() & ~1, window->height() & ~1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        qputenv("ZYN_OVERLAY_SOCKET", runtime.filePath("overlay.sock").toUtf8());

        // The world is reset and filled once, for the whole sequence of tests.
        HostWorld& world = HostWorld::instance();
        world.reset();
        world.users().setBasicInfoDelay(0);
        // Room 7 holds us plus 2001 and 2002, so its label reads "Night Raid(3)".
        world.users().setLocalUser(kMe, "Kira");
        world.users().addUser(2001, "Falcon", true);
        world.users().addUser(2002, "Zed", true);
        world.users().addUser(2003, "Vera", true);
        // Room 7 is owned by us and has no password.
        QVERIFY(world.rooms().addRoom({7, 0, kMe, "Night Raid", "", {2001, 2002}}));
        // Room 9 is owned by 2003 and has a password, which the join test types later.
        QVERIFY(world.rooms().addRoom({9, 0, 2003, "Vault", "s3cret", {2003}}));
        // We start inside room 7, so the windows show it as soon as they start.
        QVERIFY(world.rooms().enterAsLocalUser(7));
        QVERIFY(world.flush());

        // The game: a process of its own, with one big window.
        game.start("sleep", {"300"});
        // The sleep process supplies a real process id that stays alive during the tests;
        // cleanupTestCase() kills it.
        QVERIFY(game.waitForStarted());
        // The window table is in memory and holds one 1280x720 window owned by that process, so
        // the game-window search can find it.
        useInMemoryWindowTable(true);
        FakeWindow window;
        window.handle = kGameWindow;
        window.processId = DWORD(game.processId());
        window.rect = RECT{0, 0, 1280, 720};
        setInMemoryWindows({window});

        // The root controller is fetched through the object base.
        hosted = Framework::GetObjBase()->get<IVoiceOverlayController>(ServiceKeys::VoiceOverlayController);
        root = dynamic_cast<VoiceOverlayController*>(hosted.get());
        QVERIFY(root);
        // init() does not start the SDK; that waits for the host to report a game process.
        root->init();
    }

    void cleanupTestCase()
    {
        // Shutdown is announced first, then the controller is uninitialised, then deferred
        // deletions run, and only then is the game killed.
        Framework::announceRunMode(HostContract::RunMode::kShutdown);
        QCoreApplication::sendPostedEvents();
        if (hosted) {
            hosted->uninit();
            hosted.reset();
        }
        // Destroys the windows that uninit() scheduled for deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        game.kill();
        game.waitForFinished();
    }

    void theGameTakesTheOverlay()
    {
        // Opens a real handle to the game process to pass along with its id.
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, DWORD(game.processId()));
        QVERIFY(process);
        // The handle is closed when the last shared copy is released.
        std::shared_ptr<void> handle(process, [](void* h) { CloseHandle(h); });
        const DWORD pid = DWORD(game.processId());
        // The process report is emitted from a thread of its own, like the host's; the posted
        // events are run afterwards.
        std::thread host([&] {
            Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(),
                                  HostSignals::OverlayProcessCreated, pid, handle);
        });
        host.join();
        // Runs the handling the root controller posted for the signal.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(root->overlayProcessId(), pid);
        QVERIFY(wrapper().isSdkInitialised());

        // The game-side SDK connection is attached only after the plugin has started the SDK.
        QVERIFY2(sdk.attach(), sdk.error().c_str());

        // The game-window search runs every two seconds; run it now.
        QVERIFY(QMetaObject::invokeMethod(&wrapper(), "windowMonitor"));
        QCOMPARE(wrapper().currentGameWindow(), kGameWindow);

        // Already in our own room: the collapsed window shows it, with the owner's lock.
        QVERIFY(normal() && collapsed());
        // Being in a room, the overlay is visible with the collapsed window composited.
        QVERIFY(composited(collapsed()));
        QVERIFY(wrapper().allWindowsVisible());
        QCOMPARE(collapsed()->findChild<AutoElideLabel*>("messageLabel")->elidableText(), QString("Night Raid(3)"));
        QVERIFY(collapsed()->findChild<QPushButton*>("lockButton")->isVisible());
        // Discards the journal entries produced by the start.
        journal();
    }

    void expandSpeakAndChangeVolumes()
    {
        gameClick(collapsed(), "expandButton");
        QVERIFY(composited(normal()));

        // The world marks 2001 as speaking; settle() lets the signal reach the windows.
        HostWorld::instance().rooms().setSpeaking(2001, HostContract::VoiceStatus::kSpeaking);
        QVERIFY(settle());
        const int falcon = rowOf("Falcon");
        QVERIFY(falcon >= 0);
        QCOMPARE(normal()->findChild<QWidget*>(QString("memberLabel%1").arg(falcon))->styleSheet(),
                 getStyleString("voice_overlay_label_speaking"));

        gameSlide(normal(), "speakerSlider", 0.5);
        const int volume = normal()->findChild<QSlider*>("speakerSlider")->value();
        // The slider is allowed to be within 2 of 50, since the drag position is rounded to
        // pixels.
        QVERIFY(qAbs(volume - 50) <= 2);
        QCOMPARE(HostWorld::instance().voiceEngine().playbackVolume(), volume);
        // The world's journal records the volume call with the slider's value.
        QVERIFY(journal().join('\n').contains(QString("setPlaybackVolume(%1").arg(volume)));
        // The engine's echo carries our identity and leaves the slider alone.
        QCOMPARE(normal()->findChild<QSlider*>("speakerSlider")->value(), volume);

        // The mic button both mutes capture in the voice engine and stays checked.
        gameClick(normal(), "micButton");
        QVERIFY(HostWorld::instance().voiceEngine().isCaptureMuted());
        QVERIFY(normal()->findChild<QPushButton*>("micButton")->isChecked());
        journal();
    }

    void lockAndKick()
    {
        // Room 7 had an empty password; locking it sets a non-empty one.
        gameClick(normal(), "lockButton");
        std::string password;
        QVERIFY(HostWorld::instance().rooms().roomPassword(7, password));
        QVERIFY(!password.empty());
        QCOMPARE(normal()->findChild<QPushButton*>("lockButton")->styleSheet(),
                 getStyleString("voice_overlay_lock_btn_locked_style"));
        // The lock produced exactly one journal entry.
        QCOMPARE(journal(), QStringList{"setRoomLocked(room=7, sub=0, lock=true)"});

        const int zed = rowOf("Zed");
        QVERIFY(zed >= 0);
        // Rows follow membership, so Zed's row is looked up rather than assumed.
        gameClick(normal(), QString("memberKickButton%1").arg(zed).toLatin1().constData());
        QCOMPARE(journal(), QStringList{"kickRoomMember(room=7, sub=0, uid=2002, ban=360)"});
        const std::vector<uint64_t> members = HostWorld::instance().rooms().roomMembers(7);
        // 2002 is gone from the world's room, and the normal window drops from three rows to two.
        QVERIFY(std::find(members.begin(), members.end(), 2002u) == members.end());
        QCOMPARE(normal()->members().size(), size_t(2));
    }

    void collapseLeaveSearchAndJoinWithPassword()
    {
        gameClick(normal(), "collapseButton");
        QVERIFY(composited(collapsed()));

        // Leaving our room sends one leaveRoom call.
        gameClick(collapsed(), "exitButton");
        QCOMPARE(journal(), QStringList{"leaveRoom(room=7, sub=0)"});
        auto* pages = collapsed()->findChild<QStackedWidget*>("stackedWidget");
        QCOMPARE(pages->currentIndex(), int(CollapsedOverlayWindow::RoomSearchPage));
        // After settling, the controller has no current room.
        QCOMPARE(display()->currentRoomSignature(), HostContract::kNoRoom);

        gameClick(collapsed(), "roomNameEdit");
        // Room 9 has a password, so the search leads to the password page.
        gameType("Vault", true);
        QCOMPARE(pages->currentIndex(), int(CollapsedOverlayWindow::PasswordPage));
        // The right password joins 9/0; the label counts 2003 and us as two members.
        gameType("s3cret", true);
        QCOMPARE(display()->currentRoomSignature(), TalkRoomSignature(9, 0));
        QCOMPARE(collapsed()->findChild<AutoElideLabel*>("messageLabel")->elidableText(), QString("Vault(2)"));
        QCOMPARE(pages->currentIndex(), int(CollapsedOverlayWindow::SpeakingPage));
        const QStringList calls = journal();
        // The first two calls must be the search and then the join with a password; on failure the
        // message lists every call.
        QVERIFY2(calls.size() >= 2 && calls[0].startsWith("findRoom(") && calls[1].startsWith("joinRoom(room=9, sub=0, password=given"),
                 qPrintable(calls.join(" | ")));
        // Not our room: no lock.
        QVERIFY(collapsed()->findChild<QPushButton*>("lockButton")->isHidden());
    }

    void closeHidesAndTheGameExitEndsIt()
    {
        // Closing hides the overlay without stopping anything.
        gameClick(collapsed(), "closeButton");
        QVERIFY(!wrapper().allWindowsVisible());

        const DWORD pid = DWORD(game.processId());
        // The exit is reported from a thread of its own, as the creation was.
        std::thread host([pid] {
            Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(), HostSignals::OverlayProcessExit,
                                  pid);
        });
        host.join();
        QCoreApplication::sendPostedEvents();
        // The process id goes back to 0, the windows are gone and the SDK is uninitialised.
        QCOMPARE(root->overlayProcessId(), DWORD(0));
        QVERIFY(!normal() && !collapsed());
        QVERIFY(!wrapper().isSdkInitialised());
    }
};

// The class has Q_OBJECT inside this .cpp file, so the moc output for this file is included here.
QTEST_MAIN(EndToEndTest)
#include "tst_displaywindowcontroller_endtoend.moc"
