// The overlay SDK wrapper against our real libovlcore: SDK life cycle, game process
// tracking with real pidfds, the game-window search, placement, visibility, dragging,
// and a whole session from initSdk to uninitSdk with a rendered window and input.
#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "OverlayRenderObject.h"
#include "OverlaySdkWrapper.h"
#include "LogCapture.h"
#include "SdkControl.h"
#include "host/PathHelper.h"
#include "platform/WinApi.h"

#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

using ZynOverlay::OverlaySdkWrapper;

namespace {

const HWND kGameWindow = hwndFromXid(0x2600005);

boost::shared_ptr<OverlaySdkWrapper>& wrapper()
{
    return SingletonT<OverlaySdkWrapper>::getInstance();
}

long long handleValue(const void* handle)
{
    return static_cast<long long>(reinterpret_cast<intptr_t>(handle));
}

// A real child process and a pidfd handle on it, owned like the host's process record.
class ChildProcess {
public:
    ChildProcess()
    {
        process.start("sleep", {"300"});
        if (!process.waitForStarted())
            return;
        pid = static_cast<DWORD>(process.processId());
        HANDLE raw = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (raw)
            handle = std::shared_ptr<void>(raw, [](void* h) { CloseHandle(h); });
    }
    ~ChildProcess()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
    DWORD pid = 0;
    std::shared_ptr<void> handle;
};

FakeWindow gameWindow(DWORD pid, HWND handle = kGameWindow, RECT rect = RECT{0, 0, 1280, 720})
{
    FakeWindow window;
    window.handle = handle;
    window.processId = pid;
    window.rect = rect;
    return window;
}

void runWindowMonitor()
{
    QVERIFY(QMetaObject::invokeMethod(wrapper().get(), "windowMonitor", Qt::DirectConnection));
}

uint32_t canvasPixel(const ZynTest::SdkControl& control, int x, int y, int width = 1280, int height = 720)
{
    std::vector<uint32_t> canvas(static_cast<size_t>(width) * height, 0xDEADBEEF);
    if (!control.readCanvas(canvas.data(), static_cast<uint32_t>(width) * 4, width, height))
        return 0xDEADBEEF;
    return canvas[static_cast<size_t>(y) * width + x];
}

// An overlay window: a green panel with a button in its top-left corner.
class PanelWindow : public QWidget {
public:
    PanelWindow()
    {
        resize(300, 110);
        setAttribute(Qt::WA_DontShowOnScreen);
        auto* panel = new QWidget(this);
        panel->setGeometry(0, 0, 300, 110);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Qt::green);
        panel->setPalette(palette);
        button = new QPushButton("Leave", this);
        button->setGeometry(10, 10, 100, 40);
    }
    QPushButton* button = nullptr;
};

constexpr uint32_t kGreen = 0xff00ff00u;

} // namespace

Q_DECLARE_METATYPE(std::vector<FakeWindow>)

class TestOverlaySdkWrapper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ZynTest::isolateGameLink();
        useInMemoryWindowTable(true);
        QVERIFY(control.load());
    }

    void cleanup()
    {
        wrapper().reset();
        setInMemoryWindows({});
    }

    void initAndUninit()
    {
        ZynTest::LogCapture log;
        QVERIFY(wrapper()->initSdk());
        QVERIFY(wrapper()->isSdkInitialised());
        QCOMPARE(log.events(), (QStringList{"ovl_skd_created", "caster_object_inited", "hot_key_registered"}));
        QCOMPARE(control.currentRate(), 10);
        QVERIFY(log.verifyLines().isEmpty());

        // A second call keeps the SDK object and only registers the hot key again.
        QVERIFY(wrapper()->initSdk());
        QCOMPARE(log.events(),
                 (QStringList{"ovl_skd_created", "caster_object_inited", "hot_key_registered", "hot_key_registered"}));

        log.clear();
        wrapper()->uninitSdk();
        QVERIFY(!wrapper()->isSdkInitialised());
        QCOMPARE(control.currentRate(), 0);  // the SDK object is gone
        wrapper()->uninitSdk();
        QCOMPARE(log.events(), (QStringList{"ovl_sdk_uninited", "ovl_sdk_uninited"}));
    }

    void initOffTheUiThreadStillInitialises()
    {
        ZynTest::LogCapture log;
        bool result = false;
        std::thread foreign([&] { result = wrapper()->initSdk(); });
        foreign.join();
        QVERIFY(result);
        QVERIFY(wrapper()->isSdkInitialised());
        const QStringList verify = log.verifyLines();
        QCOMPARE(verify.size(), 1);
        QVERIFY2(verify.front().startsWith("ZynOverlay::OverlaySdkWrapper::initSdk@OverlaySdkWrapper.cpp:"),
                 qPrintable(verify.front()));
        QVERIFY(verify.front().endsWith(" Init sdk is not running in UI thread"));
    }

    void processTrackingAndHandleRequests()
    {
        ChildProcess child;
        QVERIFY(child.handle);
        ZynTest::LogCapture log;
        wrapper()->setOverlayProcess(child.pid, child.handle);
        const QString given = QString("pid=%1, h=%2").arg(child.pid).arg(handleValue(child.handle.get()));
        QCOMPARE(log.events(), (QStringList{"ovl_updating_proc|" + given, "ovl_updated_proc|" + given}));
        QCOMPARE(wrapper()->trackedProcessId(), child.pid);

        // An SDK thread asks for the tracked process: it gets its own pidfd on it.
        log.clear();
        HANDLE copy = nullptr;
        bool granted = false;
        std::thread sdkThread([&] { granted = wrapper()->getOverlayProcessHandle(0, false, child.pid, copy); });
        sdkThread.join();
        QVERIFY(granted);
        QVERIFY(copy && copy != child.handle.get());
        QCOMPARE(GetProcessId(copy), child.pid);
        QVERIFY(CloseHandle(copy));
        QCOMPARE(log.events().size(), 2);
        QCOMPARE(log.events().front(), QString("get_ovl_proc_handle|pid=%1").arg(child.pid));
        QVERIFY(log.events().back().startsWith(QString("duplicating_ovl_proc_handle|pid=%1, h=").arg(child.pid)));

        // Any other process: refused, the out-parameter untouched.
        log.clear();
        HANDLE untouched = reinterpret_cast<HANDLE>(0x77);
        QVERIFY(!wrapper()->getOverlayProcessHandle(0, false, child.pid + 1, untouched));
        QCOMPARE(untouched, reinterpret_cast<HANDLE>(0x77));
        const QString mismatch = QString("ovl_proc_not_match|pid=%1, opid=%2").arg(child.pid + 1).arg(child.pid);
        QCOMPARE(log.events().back(), mismatch);
        QCOMPARE(log.levelOf(mismatch), 3);

        // Removing another process changes nothing; removing ours forgets it.
        log.clear();
        wrapper()->removeOverlayProcess(child.pid + 1);
        QVERIFY(log.events().isEmpty());
        QCOMPARE(wrapper()->trackedProcessId(), child.pid);
        wrapper()->removeOverlayProcess(child.pid);
        QCOMPARE(log.events(), (QStringList{"proc_exiting", "remvoing_source",
                                            QString("process_exited|pid=%1").arg(child.pid)}));
        QCOMPARE(wrapper()->trackedProcessId(), DWORD(0));
        QVERIFY(!wrapper()->getOverlayProcessHandle(0, false, child.pid, copy));
    }

    // A failed duplication used to be reported as success with no handle.
    void failedDuplicationIsAFailure()
    {
        ChildProcess child;
        QVERIFY(child.handle);
        wrapper()->setOverlayProcess(child.pid, child.handle);
        ZynTest::LogCapture log;

        // Use up every descriptor the process may open, so the duplicate cannot be made.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree + 4);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
        HANDLE untouched = reinterpret_cast<HANDLE>(0x77);
        const bool granted = wrapper()->getOverlayProcessHandle(0, false, child.pid, untouched);
        for (int fd : fillers)
            ::close(fd);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);

        QVERIFY(!granted);
        QCOMPARE(untouched, reinterpret_cast<HANDLE>(0x77));
        const QStringList failures = log.events("dup_failed|err=");
        QCOMPARE(failures.size(), 1);
        QCOMPARE(log.levelOf(failures.front()), 3);
    }

    void findGameWindow_data()
    {
        QTest::addColumn<std::vector<FakeWindow>>("windows");
        QTest::addColumn<quintptr>("expected");
        QTest::addColumn<DWORD>("searched");
        const DWORD game = 4242;
        const DWORD other = 5151;
        auto window = [](quintptr handle, DWORD pid, RECT rect, bool visible = true, LONG style = 0, LONG exStyle = 0) {
            FakeWindow w;
            w.handle = reinterpret_cast<HWND>(handle);
            w.processId = pid;
            w.rect = rect;
            w.visible = visible;
            w.style = style;
            w.exStyle = exStyle;
            return w;
        };
        const RECT small{0, 0, 400, 300};
        const RECT large{100, 100, 1380, 820};
        QTest::newRow("largest of the game's windows")
            << std::vector<FakeWindow>{window(1, game, small), window(2, other, RECT{0, 0, 1920, 1080}),
                                       window(3, game, large)}
            << quintptr(3) << game;
        QTest::newRow("only hidden, tool and child windows")
            << std::vector<FakeWindow>{window(1, game, large, false), window(2, game, large, true, 0, WS_EX_TOOLWINDOW),
                                       window(3, game, large, true, WS_CHILD)}
            << quintptr(0) << game;
        QTest::newRow("skips hidden, tool and child windows")
            << std::vector<FakeWindow>{window(1, game, large, false), window(2, game, large, true, 0, WS_EX_TOOLWINDOW),
                                       window(3, game, large, true, WS_CHILD), window(4, game, small)}
            << quintptr(4) << game;
        QTest::newRow("equal areas: higher in the stacking order")
            << std::vector<FakeWindow>{window(1, game, small), window(2, game, RECT{50, 50, 450, 350}),
                                       window(3, game, RECT{0, 0, 300, 400})}
            << quintptr(1) << game;
        QTest::newRow("empty rectangles")
            << std::vector<FakeWindow>{window(1, game, RECT{10, 10, 10, 500}), window(2, game, RECT{0, 400, 500, 300})}
            << quintptr(0) << game;
        // Never this process's own window, even when asked for this process.
        QTest::newRow("own process") << std::vector<FakeWindow>{window(1, GetCurrentProcessId(), large)} << quintptr(0)
                                     << GetCurrentProcessId();
        // 70000 x 70000 wraps a 32-bit product into a negative number.
        QTest::newRow("huge window beats a normal one")
            << std::vector<FakeWindow>{window(1, game, large), window(2, game, RECT{0, 0, 70000, 70000})}
            << quintptr(2) << game;
    }

    void findGameWindow()
    {
        QFETCH(std::vector<FakeWindow>, windows);
        QFETCH(quintptr, expected);
        QFETCH(DWORD, searched);
        setInMemoryWindows(windows);
        QCOMPARE(reinterpret_cast<quintptr>(OverlaySdkWrapper::findGameWindow(searched)), expected);
        QCOMPARE(OverlaySdkWrapper::findGameWindow(0), HWND(nullptr));
    }

    void windowMonitorAnnouncesEachWindowOnce()
    {
        ChildProcess child;
        setInMemoryWindows({gameWindow(child.pid)});
        ZynTest::LogCapture log;
        runWindowMonitor();  // no SDK yet: nothing happens
        QCOMPARE(wrapper()->currentGameWindow(), HWND(nullptr));

        QVERIFY(wrapper()->initSdk());
        wrapper()->setOverlayProcess(child.pid, child.handle);
        PanelWindow window;
        ZynOverlay::Dispatcher dispatcher(&window);
        wrapper()->registerDispatcher(&dispatcher);  // before the window: attached later
        log.clear();
        runWindowMonitor();
        runWindowMonitor();
        QCOMPARE(wrapper()->currentGameWindow(), kGameWindow);
        const QString found = QString("found_win_handle|pid=%1, h=%2").arg(child.pid, 0, 16).arg(0x2600005, 0, 16);
        QCOMPARE(log.events(), (QStringList{found, "set_source_done", "set_ovl_dispatch_done"}));
        QCOMPARE(control.setGameClientSize(0, 0), true);

        // The game goes and comes back; X11 hands out the same window id again.
        wrapper()->removeOverlayProcess(child.pid);
        QCOMPARE(wrapper()->currentGameWindow(), HWND(nullptr));
        wrapper()->setOverlayProcess(child.pid, child.handle);
        log.clear();
        runWindowMonitor();
        QCOMPARE(log.events(), (QStringList{found, "set_source_done", "set_ovl_dispatch_done"}));
        wrapper()->uninitSdk();
    }

    void placementAndPointMapping()
    {
        QCOMPARE(wrapper()->mapToLocalPoint(QPoint(10, 10)), QPoint(11, 11));  // not placed yet
        QVERIFY(wrapper()->initSdk());
        ZynTest::LogCapture log;
        PanelWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        wrapper()->registerRender(&renderObject);  // before any size: ignored
        QVERIFY(log.events().isEmpty());

        // No game window yet: the surface is the 1920 x 1080 desktop.
        wrapper()->registerSize(300, 101);
        QCOMPARE(wrapper()->itemPosition(), QPoint(1620, 489));
        QCOMPARE(wrapper()->registeredItemSize(), QSize(300, 100));
        QCOMPARE(log.events(), QStringList{"ovl_register_widget|x=300, y=101"});
        wrapper()->registerSize(200, 50);
        QCOMPARE(wrapper()->itemPosition(), QPoint(1620, 489));
        QCOMPARE(wrapper()->registeredItemSize(), QSize(200, 50));
        wrapper()->updatePosition(-3, 5);
        QCOMPARE(wrapper()->itemPosition(), QPoint(1616, 494));
        QCOMPARE(wrapper()->mapToLocalPoint(QPoint(1700, 500)), QPoint(84, 6));

        // After uninitSdk the next window is placed anew.
        wrapper()->uninitSdk();
        QCOMPARE(wrapper()->itemPosition(), QPoint(-1, -1));
    }

    // The overlay starts with the game process, before its window is found: placed against
    // the desktop, the panel of a 1280 x 720 windowed game would sit outside its window.
    void placementFollowsTheGameWindowOnceFound()
    {
        ChildProcess child;
        setInMemoryWindows({gameWindow(child.pid)});
        QVERIFY(wrapper()->initSdk());
        wrapper()->setOverlayProcess(child.pid, child.handle);
        wrapper()->registerSize(300, 101);
        QCOMPARE(wrapper()->itemPosition(), QPoint(1620, 489));
        runWindowMonitor();
        QCOMPARE(wrapper()->itemPosition(), QPoint(980, 309));
        QCOMPARE(wrapper()->mapToLocalPoint(QPoint(990, 319)), QPoint(10, 10));

        // Once the game window is known, a moved panel stays where the player put it.
        wrapper()->updatePosition(-100, 0);
        wrapper()->registerSize(200, 50);
        QCOMPARE(wrapper()->itemPosition(), QPoint(880, 308));
        wrapper()->removeOverlayProcess(child.pid);
        wrapper()->uninitSdk();
    }

    // The window search notices a resize of the game window: a panel the smaller window
    // no longer holds moves back in, at its old distance from the right edge; one that
    // still fits stays where it was put.
    void panelStaysInsideAResizedWindow_data()
    {
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QSize>("resized");
        QTest::addColumn<QPoint>("expected");
        // Placed at (980, 309) at the right edge of a 1280 x 720 window, 300 x 100.
        QTest::newRow("shrunk past the panel") << QPoint(0, 0) << QSize(800, 600) << QPoint(500, 309);
        QTest::newRow("dragged, shrunk past its side and bottom")
            << QPoint(-100, 200) << QSize(1000, 560) << QPoint(600, 460);
        QTest::newRow("shrunk below the panel's size") << QPoint(0, 0) << QSize(250, 80) << QPoint(0, 0);
        QTest::newRow("shrunk while it still fits") << QPoint(0, 0) << QSize(1280, 600) << QPoint(980, 309);
        QTest::newRow("dragged, still fits") << QPoint(-600, -200) << QSize(800, 500) << QPoint(380, 108);
    }

    void panelStaysInsideAResizedWindow()
    {
        QFETCH(QPoint, drag);
        QFETCH(QSize, resized);
        QFETCH(QPoint, expected);
        ChildProcess child;
        setInMemoryWindows({gameWindow(child.pid)});
        QVERIFY(wrapper()->initSdk());
        wrapper()->setOverlayProcess(child.pid, child.handle);
        runWindowMonitor();
        PanelWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        wrapper()->registerSize(300, 101);
        wrapper()->registerRender(&renderObject);
        QCOMPARE(wrapper()->itemPosition(), QPoint(980, 309));
        if (!drag.isNull())
            wrapper()->updatePosition(drag.x(), drag.y());

        setInMemoryWindows({gameWindow(child.pid, kGameWindow, RECT{0, 0, resized.width(), resized.height()})});
        runWindowMonitor();
        QCOMPARE(wrapper()->itemPosition(), expected);
        QCOMPARE(wrapper()->mapToLocalPoint(expected + QPoint(10, 10)), QPoint(10, 10));
        // The SDK draws it there.
        const QPoint onPanel = expected + QPoint(std::min(200, resized.width() - 1), std::min(50, resized.height() - 1));
        QTRY_COMPARE(canvasPixel(control, onPanel.x(), onPanel.y(), resized.width(), resized.height()), kGreen);
        wrapper()->removeOverlayProcess(child.pid);
        wrapper()->uninitSdk();
    }

    // Windows and the hot key may reach the wrapper from other threads: each guarded call
    // must arrive on the UI thread, in order, with its arguments.
    void guardedCallsFromAnotherThreadArrive()
    {
        ChildProcess child;
        setInMemoryWindows({gameWindow(child.pid)});
        QVERIFY(wrapper()->initSdk());
        PanelWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        ZynOverlay::Dispatcher dispatcher(&window);
        ZynTest::LogCapture log;
        std::thread foreign([&] {
            wrapper()->setOverlayProcess(child.pid, child.handle);
            wrapper()->registerSize(300, 110);
            wrapper()->registerRender(&renderObject);
            wrapper()->registerDispatcher(&dispatcher);
            wrapper()->updatePosition(-10, 4);
            wrapper()->startDragging();
            wrapper()->setVisibleAllWindows(false);
            QMetaObject::invokeMethod(wrapper().get(), "windowMonitor");
        });
        foreign.join();
        QTRY_COMPARE(wrapper()->currentGameWindow(), kGameWindow);
        QCOMPARE(wrapper()->trackedProcessId(), child.pid);
        // The right-edge place moved by (-10, 4), each coordinate made even. The wrapper's own
        // periodic window search may find the 1280 x 720 game window before the queued
        // registerSize runs, so the place is against the game window (980, 305), or against
        // the desktop (1620, 485) and then, the panel being outside the game window, brought
        // back in at the same distance from its right edge.
        const QPoint moved = wrapper()->itemPosition();
        QVERIFY2(moved == QPoint(970, 488) || moved == QPoint(970, 308),
                 qPrintable(QStringLiteral("at (%1, %2)").arg(moved.x()).arg(moved.y())));
        QCOMPARE(control.currentRate(), 30);
        QVERIFY(!wrapper()->allWindowsVisible());
        QVERIFY(log.events().contains("ovl_register_render_widget"));
        QVERIFY(log.events().contains("set_ovl_dispatch_done"));
        QVERIFY(log.verifyLines().isEmpty());
        wrapper()->uninitSdk();
    }

    void dragRates()
    {
        QVERIFY(wrapper()->initSdk());
        QCOMPARE(control.currentRate(), 10);
        wrapper()->startDragging();
        QCOMPARE(control.currentRate(), 30);
        wrapper()->startDragging();
        QCOMPARE(control.currentRate(), 30);
        wrapper()->stopDragging();
        QCOMPARE(control.currentRate(), 10);
        wrapper()->stopDragging();
        QCOMPARE(control.currentRate(), 10);
    }

    void visibilityIsStoredWithoutAnItem()
    {
        QVERIFY(wrapper()->initSdk());
        wrapper()->setVisibleAllWindows(false);
        QVERIFY(!wrapper()->allWindowsVisible());
        // A later registration does not hide the new item by itself.
        PanelWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        wrapper()->registerSize(300, 110);
        wrapper()->registerRender(&renderObject);
        const QPoint at = wrapper()->itemPosition() + QPoint(200, 80);
        QTRY_COMPARE(canvasPixel(control, at.x(), at.y(), 1920, 1080), kGreen);
        wrapper()->uninitSdk();
    }

    // Everything the game can reach after it has gone must be harmless.
    void callsAfterTheGameHasGone()
    {
        ChildProcess child;
        setInMemoryWindows({gameWindow(child.pid)});
        QVERIFY(wrapper()->initSdk());
        wrapper()->setOverlayProcess(child.pid, child.handle);
        runWindowMonitor();
        wrapper()->removeOverlayProcess(child.pid);
        wrapper()->uninitSdk();
        ZynTest::LogCapture log;
        PanelWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        ZynOverlay::Dispatcher dispatcher(&window);
        wrapper()->registerSize(300, 110);
        wrapper()->registerRender(&renderObject);
        wrapper()->registerDispatcher(&dispatcher);
        wrapper()->setVisibleAllWindows(false);
        wrapper()->updatePosition(4, 4);
        wrapper()->startDragging();
        wrapper()->stopDragging();
        runWindowMonitor();
        QVERIFY(log.events().isEmpty());
        QVERIFY(log.verifyLines().isEmpty());
    }

    // A window switch happens inside a press, so the release reaches the incoming window's
    // dispatcher. The outgoing one must not keep the capture: when its window comes back,
    // the first click on it would be swallowed.
    void switchingWindowsMidClickLosesNoClick()
    {
        PanelWindow collapsed;
        PanelWindow normal;
        ZynOverlay::Dispatcher collapsedInput(&collapsed);
        ZynOverlay::Dispatcher normalInput(&normal);
        const auto identity = [](const QPoint& point) { return point; };
        collapsedInput.pointMapper = identity;
        normalInput.pointMapper = identity;
        auto* expand = new ZynOverlay::InteractiveButton(collapsed.button, &collapsed);
        collapsedInput.registerWidget(expand);
        QSignalSpy expandClicks(expand, &ZynOverlay::InteractiveButton::buttonClicked);
        connect(expand, &ZynOverlay::InteractiveButton::buttonClicked, this,
                [&] { wrapper()->registerDispatcher(&normalInput); });

        wrapper()->registerDispatcher(&collapsedInput);
        const LPARAM onButton = MAKELPARAM_XY(20, 20);
        collapsedInput.OnEvent(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, onButton);
        normalInput.OnEvent(nullptr, WM_LBUTTONUP, 0, onButton);
        QCOMPARE(expandClicks.count(), 1);
        QTRY_VERIFY(collapsedInput.mouseCapture() == nullptr);

        wrapper()->registerDispatcher(&collapsedInput);
        collapsedInput.OnEvent(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, onButton);
        QCOMPARE(expandClicks.count(), 2);
    }

    // A window destroyed while the SDK still holds its render object and dispatcher (an
    // application quitting with a game attached) takes them back from the SDK first, while
    // frames and input go on. One switched away from holds nothing in the SDK, and its
    // end must leave the shown window's parts attached.
    void destroyedWindowLeavesTheSdk_data()
    {
        QTest::addColumn<bool>("switchedAway");
        QTest::addColumn<QString>("attachedAfter");
        QTest::newRow("the shown window") << false << "0/0";
        QTest::newRow("a window switched away from") << true << "1/1";
    }

    void destroyedWindowLeavesTheSdk()
    {
        QFETCH(bool, switchedAway);
        QFETCH(QString, attachedAfter);
        ChildProcess child;
        setInMemoryWindows({gameWindow(child.pid)});
        QVERIFY(wrapper()->initSdk());
        wrapper()->setOverlayProcess(child.pid, child.handle);
        runWindowMonitor();
        wrapper()->startDragging();  // frames at the fast rate

        auto* leaving = new PanelWindow;
        auto* leavingRender = new ZynOverlay::OverlayRenderObject(leaving, leaving);
        auto* leavingInput = new ZynOverlay::Dispatcher(leaving);
        wrapper()->registerSize(300, 110);
        wrapper()->registerRender(leavingRender);
        wrapper()->registerDispatcher(leavingInput);
        QTRY_VERIFY(control.frameCount() >= 2);
        QCOMPARE(control.attached(), QString("1/1"));

        PanelWindow shown;
        ZynOverlay::OverlayRenderObject shownRender(&shown, &shown);
        ZynOverlay::Dispatcher shownInput(&shown);
        if (switchedAway) {
            wrapper()->registerSize(300, 110);
            wrapper()->registerRender(&shownRender);
            wrapper()->registerDispatcher(&shownInput);
        }

        const LPARAM onPanel = MAKELPARAM_XY(wrapper()->itemPosition().x() + 20, wrapper()->itemPosition().y() + 20);
        QVERIFY(control.deliver(WM_MOUSEMOVE, 0, onPanel));
        delete leaving;
        QCOMPARE(control.attached(), attachedAfter);

        // The SDK's threads go on; none of their calls may reach the destroyed window.
        const uint64_t ticks = control.tickCount();
        QVERIFY(control.deliver(WM_MOUSEMOVE, 0, onPanel));
        QVERIFY(control.waitInputIdle(5000));
        QTRY_VERIFY(control.tickCount() >= ticks + 2);
        QCOMPARE(control.attached(), attachedAfter);
        wrapper()->uninitSdk();
    }

    void wholeSession()
    {
        ChildProcess child;
        QVERIFY(child.handle);
        setInMemoryWindows({gameWindow(child.pid)});
        ZynTest::LogCapture log;

        QVERIFY(wrapper()->initSdk());
        wrapper()->setOverlayProcess(child.pid, child.handle);
        runWindowMonitor();
        QCOMPARE(wrapper()->currentGameWindow(), kGameWindow);

        PanelWindow window;
        ZynOverlay::OverlayRenderObject renderObject(&window, &window);
        ZynOverlay::Dispatcher dispatcher(&window);
        boost::shared_ptr<OverlaySdkWrapper> keeper = wrapper();
        dispatcher.pointMapper = [keeper](const QPoint& point) { return keeper->mapToLocalPoint(point); };
        auto* leave = new ZynOverlay::InteractiveButton(window.button, &window);
        dispatcher.registerWidget(leave);
        QSignalSpy clicked(leave, &ZynOverlay::InteractiveButton::buttonClicked);

        // The window registers size, renderer and dispatcher, in that order.
        wrapper()->registerSize(300, 110);
        wrapper()->registerRender(&renderObject);
        wrapper()->registerDispatcher(&dispatcher);
        const QPoint place(1280 - 300, (720 - 110) / 2);
        QCOMPARE(wrapper()->itemPosition(), place);
        QVERIFY(log.events().contains("ovl_register_render_widget"));
        QVERIFY(log.events().contains("set_ovl_dispatch_done"));

        // Its pixels reach the canvas at the registered place.
        const QPoint onPanel = place + QPoint(200, 80);
        QTRY_COMPARE(canvasPixel(control, onPanel.x(), onPanel.y()), kGreen);
        QCOMPARE(canvasPixel(control, place.x() - 1, onPanel.y()), 0u);

        // Control + Tab hides it, and again shows it.
        control.hotKeyChord();
        QTRY_VERIFY(!wrapper()->allWindowsVisible());
        QCOMPARE(canvasPixel(control, onPanel.x(), onPanel.y()), 0u);
        control.hotKeyChord();
        QTRY_VERIFY(wrapper()->allWindowsVisible());
        QTRY_COMPARE(canvasPixel(control, onPanel.x(), onPanel.y()), kGreen);

        // A click on the button, in game-window coordinates, reaches its companion.
        const QPoint onButton = place + QPoint(20, 20);
        control.deliver(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM_XY(onButton.x(), onButton.y()));
        control.deliver(WM_LBUTTONUP, 0, MAKELPARAM_XY(onButton.x(), onButton.y()));
        QTRY_COMPARE(clicked.count(), 1);

        // Dragging moves it.
        wrapper()->startDragging();
        wrapper()->updatePosition(-100, 0);
        wrapper()->stopDragging();
        QTRY_COMPARE(canvasPixel(control, onPanel.x() - 100, onPanel.y()), kGreen);

        wrapper()->removeOverlayProcess(child.pid);
        wrapper()->uninitSdk();
        QCOMPARE(log.events().back(), QString("ovl_sdk_uninited"));
        QCOMPARE(control.frameCount(), uint64_t(0));
    }

private:
    ZynTest::SdkControl control;
};

QTEST_MAIN(TestOverlaySdkWrapper)
#include "tst_overlaysdkwrapper.moc"
