// The application quits while a game still has the overlay. Qt deletes the overlay
// windows as its event loop ends (the display window controller's aboutToQuit), before
// the host tears the plugin down, while the SDK's tick thread keeps asking the shown
// window for frames and its input thread keeps handing the game's messages to the
// window's dispatcher. Neither may reach a render object or dispatcher that is gone:
// under AddressSanitizer that is a use after free on those threads; in any build the
// SDK must report that it holds no renderer and no handler any more.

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
#include "SdkControl.h"
#include "platform/WinApi.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

using namespace ZynOverlay;
using ZynHost::HostWorld;

namespace {

constexpr uint64_t kMe = 1000;
const HWND kGameWindow = reinterpret_cast<HWND>(0x4200001);

// The host emits from its own threads.
template <class Call>
void onHostThread(Call call)
{
    std::thread host(std::move(call));
    host.join();
}

// The game moving its mouse over the panel, one message at a time, each handled by the
// SDK's input thread before the next, until stopped or the SDK is gone.
class InputPump {
public:
    InputPump(const ZynTest::SdkControl& sdk, LPARAM at) : sdk(sdk), at(at) {}
    ~InputPump() { stop(); }

    void start()
    {
        thread = std::thread([this] {
            for (int sent = 0; sent < 1000000 && !stopping.load(); ++sent) {
                if (!sdk.deliver(WM_MOUSEMOVE, 0, at) || !sdk.waitInputIdle(5000))
                    return;
                handled.fetch_add(1);
            }
        });
    }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
    int handledCount() const { return handled.load(); }

private:
    const ZynTest::SdkControl& sdk;
    const LPARAM at;
    std::atomic<bool> stopping{false};
    std::atomic<int> handled{0};
    std::thread thread;
};

} // namespace

class QuitWithGameTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir runtime;
    QProcess game;
    std::shared_ptr<IVoiceOverlayController> hosted;
    VoiceOverlayController* root = nullptr;
    ZynTest::SdkControl sdk;

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        qputenv("ZYN_OVERLAY_SOCKET", runtime.filePath("overlay.sock").toUtf8());

        HostWorld& world = HostWorld::instance();
        world.reset();
        world.users().setBasicInfoDelay(0);
        world.users().setLocalUser(kMe, "Kira");
        world.users().addUser(2001, "Falcon", true);
        QVERIFY(world.rooms().addRoom({7, 0, kMe, "Night Raid", "", {2001}}));
        QVERIFY(world.rooms().enterAsLocalUser(7));  // in a room: the panel shows
        QVERIFY(world.flush());

        game.start("sleep", {"300"});
        QVERIFY(game.waitForStarted());
        useInMemoryWindowTable(true);
        FakeWindow window;
        window.handle = kGameWindow;
        window.processId = DWORD(game.processId());
        window.rect = RECT{0, 0, 1280, 720};
        setInMemoryWindows({window});

        hosted = Framework::GetObjBase()->get<IVoiceOverlayController>(ServiceKeys::VoiceOverlayController);
        root = dynamic_cast<VoiceOverlayController*>(hosted.get());
        QVERIFY(root);
        root->init();
    }

    void cleanupTestCase()
    {
        // The host's own shutdown, after its event loop has ended: the run mode is
        // announced from a host thread, then the plugin is uninitialised and released.
        if (hosted) {
            onHostThread([] { Framework::announceRunMode(HostContract::RunMode::kShutdown); });
            hosted->uninit();
            hosted.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        game.kill();
        game.waitForFinished();
    }

    void quitDeletesTheWindowsWhileTheGameHasTheSdk()
    {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, DWORD(game.processId()));
        QVERIFY(process);
        std::shared_ptr<void> handle(process, [](void* h) { CloseHandle(h); });
        const DWORD pid = DWORD(game.processId());
        onHostThread([&] {
            Framework::emitSignal(*SingletonT<Framework::SignalManager2>::getInstance(),
                                  HostSignals::OverlayProcessCreated, pid, handle);
        });
        QCoreApplication::sendPostedEvents();
        QCOMPARE(root->overlayProcessId(), pid);
        OverlaySdkWrapper& wrapper = *SingletonT<OverlaySdkWrapper>::getInstance();
        QVERIFY(wrapper.isSdkInitialised());
        QVERIFY2(sdk.attach(), sdk.error().c_str());
        QVERIFY(QMetaObject::invokeMethod(&wrapper, "windowMonitor"));
        QCOMPARE(wrapper.currentGameWindow(), kGameWindow);

        // The collapsed window is shown in the game and takes its input.
        DisplayWindowController* display = root->displayWindows();
        QPointer<NormalOverlayWindow> normal = display->normalOverlayWindow();
        QPointer<CollapsedOverlayWindow> collapsed = display->collapsedOverlayWindow();
        QVERIFY(normal && collapsed);
        QVERIFY(wrapper.allWindowsVisible());
        QTRY_VERIFY(sdk.frameCount() >= 3);
        QCOMPARE(sdk.attached(), QString("1/1"));

        // Frames as fast as while dragging, and the game's mouse moving over the panel.
        wrapper.startDragging();
        const QPoint onPanel = wrapper.itemPosition() + QPoint(collapsed->width() / 2, collapsed->height() / 2);
        InputPump pump(sdk, MAKELPARAM_XY(onPanel.x(), onPanel.y()));
        pump.start();
        QTRY_VERIFY(pump.handledCount() >= 3);

        // The application quits: its event loop ends and Qt deletes what was left for
        // deletion, here both overlay windows; the SDK is still up.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(normal.isNull() && collapsed.isNull());
        QVERIFY(wrapper.isSdkInitialised());

        // The SDK's threads go on: more ticks and more of the game's input.
        const uint64_t ticks = sdk.tickCount();
        const int handled = pump.handledCount();
        QTRY_VERIFY(sdk.tickCount() >= ticks + 3);
        QTRY_VERIFY(pump.handledCount() >= handled + 3);
        QCOMPARE(sdk.attached(), QString("0/0"));
        pump.stop();
    }
};

QTEST_MAIN(QuitWithGameTest)
#include "tst_quitwithgame.moc"
