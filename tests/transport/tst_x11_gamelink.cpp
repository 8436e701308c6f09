// Our SDK (libovlcore.so, loaded as the plugin loads it) and a real game preloaded with
// libovlhook.so: the SDK's widget item appears in the game's window, a click on it reaches
// the game-window source's handler in client coordinates, and Left Ctrl + Tab pressed in
// the game reaches the SDK's hot key without reaching the handler.
#include "LoadedCore.h"
#include "SolidRenderer.h"
#include "ovlsdk/OverlaySdk.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kPanelColor = 0xff20c040;

class Handler : public nsOverlaySDK::SourceHandlerInterface {
public:
    std::atomic<pid_t> game{0};
    HANDLE OpenProcess(DWORD, DWORD pid) override
    {
        if (pid == 0 || pid_t(pid) != game.load())
            return nullptr;
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        return fd >= 0 ? handleFromFd(fd) : nullptr;
    }
    bool CreateProcess(const wchar_t*, const wchar_t*, DWORD, LPPROCESS_INFORMATION) override { return false; }
    void OnEvent(std::shared_ptr<void>, UINT message, DWORD wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({message, wParam, lParam});
    }
    struct Event {
        UINT message;
        DWORD wParam;
        LPARAM lParam;
    };
    std::vector<Event> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::vector<Event> events;
};

bool similar(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 6)
            return false;
    }
    return true;
}

} // namespace

class tst_x11_gamelink : public QObject {
    Q_OBJECT

private slots:
    void sdkDrawsIntoTheGameAndHearsIt();

private:
    Window findWindow(Display* display, const char* title);
};

Window tst_x11_gamelink::findWindow(Display* display, const char* title)
{
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attrs;
            // Only once it is on screen: its pixels cannot be read before.
            if (XFetchName(display, children[i], &name) && name) {
                if (!std::strcmp(name, title) && XGetWindowAttributes(display, children[i], &attrs) &&
                    attrs.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

void tst_x11_gamelink::sdkDrawsIntoTheGameAndHearsIt()
{
    Display* display = XOpenDisplay(nullptr);
    QVERIFY2(display, "no X display (run under tests/with-xvfb.sh)");
    // A read of a window that is just going away must fail the check, not end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    QTemporaryDir dir;
    qputenv("ZYN_OVERLAY_SOCKET", dir.filePath("overlay.sock").toLocal8Bit());

    nsOverlaySDK::LoadedCore sdk;
    QVERIFY2(sdk.resolve(ZYN_BIN_DIR "/libs/libovlcore.so", nsOverlaySDK::LoadedCore::Load::LoadAndKeep),
             sdk.error().c_str());

    Handler handler;
    ZynTest::SolidRenderer renderer(kPanelColor);
    std::atomic<int> hotKeyPresses{0};
    nsOverlaySDK::Castor* castor = sdk.createCastor();
    QVERIFY(castor);
    castor->Init();
    {
        nsOverlaySDK::Data* config = sdk.createData();
        config->SetValue(nsOverlaySDK::kDataKeyRate, 30, false);
        castor->SetConfig(config);
        sdk.destroyData(config);
    }
    std::shared_ptr<void> hotKey =
        castor->AddHotKey(1, nsOverlaySDK::kHotKeyModControl, nsOverlaySDK::kHotKeyTab,
                          [&](bool pressed) { hotKeyPresses += pressed ? 1 : 0; }, -1);
    QVERIFY(hotKey);

    QProcess game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString preload = QStringLiteral(ZYN_BIN_DIR "/libovlhook.so");
    if (!QString(ZYN_PRELOAD_RUNTIME).isEmpty())
        preload = QStringLiteral(ZYN_PRELOAD_RUNTIME " ") + preload;
    env.insert("LD_PRELOAD", preload);
    env.insert("vblank_mode", "0");
    env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    game.setProcessEnvironment(env);
    game.start(ZYN_BIN_DIR "/demogame", {"--size", "400x300", "--title", "gamelink-test"});
    QVERIFY(game.waitForStarted());
    Window window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(display, "gamelink-test")) != 0, 10000);

    // What the plugin does once its window search finds the game: a game-window source with
    // the dispatcher as handler, and the widget source's item on the right place.
    nsOverlaySDK::Data* windowRecord = sdk.createData();
    windowRecord->SetValue(nsOverlaySDK::kDataKeyGameWindow, int64_t(window), false);
    std::shared_ptr<void> gameSource = castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, windowRecord);
    sdk.destroyData(windowRecord);
    QVERIFY(gameSource);
    castor->EnableSource(gameSource, true);
    castor->SetSourceHandler(gameSource, &handler);
    handler.game = pid_t(game.processId());

    nsOverlaySDK::Data* size = sdk.createData();
    size->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 96, false);
    size->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 64, false);
    std::shared_ptr<void> widget = castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, size);
    sdk.destroyData(size);
    QVERIFY(widget);
    castor->SetSourceRenderer(widget, &renderer);
    nsOverlaySDK::SceneItemDesc desc{40, 30, 96, 64, 2, 0};
    std::shared_ptr<void> item = castor->AddSceneItem(0, widget, &desc);
    QVERIFY(item);
    castor->EnableSceneItem(item, true);
    castor->ShowSceneItem(item, true);

    auto pixel = [&](int x, int y) {
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        const uint32_t v = image ? uint32_t(XGetPixel(image, 0, 0)) | 0xff000000u : 0;
        if (image)
            XDestroyImage(image);
        return v;
    };
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(50, 40), kPanelColor), 15000);
    QVERIFY(similar(pixel(40 + 95, 30 + 63), kPanelColor));
    QVERIFY(!similar(pixel(40 + 97, 30 + 65), kPanelColor));
    QCOMPARE(castor->GetCanvasSize(), std::make_pair(400, 300)); // the game's own report

    // A click on the item reaches the handler with client coordinates.
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX + 60, rootY + 50, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // The hot key, pressed while the game has the keyboard (a click in the game first).
    XTestFakeMotionEvent(display, -1, rootX + 300, rootY + 250, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L), tab = XKeysymToKeycode(display, XK_Tab);
    XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, False, CurrentTime);
    XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    QTRY_COMPARE_WITH_TIMEOUT(hotKeyPresses.load(), 1, 10000);
    const int64_t lp = (50 << 16) | 60;
    bool down = false, up = false;
    for (const Handler::Event& e : handler.snapshot()) {
        down = down || (e.message == 0x0201 && e.lParam == lp);
        up = up || (e.message == 0x0202 && e.lParam == lp);
        QVERIFY2(!(e.message >= 0x0100 && e.message <= 0x0109), "a key the game kept reached the handler");
    }
    QVERIFY(down && up);

    castor->SetSourceHandler(gameSource, nullptr);
    castor->SetSourceRenderer(widget, nullptr);
    item.reset();
    widget.reset();
    gameSource.reset();
    hotKey.reset();
    sdk.destroyCastor(castor);
    // The SDK is gone: the game runs on without the panel.
    QTRY_VERIFY_WITH_TIMEOUT(!similar(pixel(50, 40), kPanelColor), 10000);
    QCOMPARE(game.state(), QProcess::Running);
    game.kill();
    game.waitForFinished();
    XCloseDisplay(display);
}

QTEST_GUILESS_MAIN(tst_x11_gamelink)
#include "tst_x11_gamelink.moc"
