// Typing into the panel right after clicking its text field, also under a window manager
// that focuses on click: such a manager grabs the button synchronously and holds each click
// until it has looked at it, while keys go straight on to the game. Keys typed before the
// click has come through would find no field with the panel's focus and be lost.
#include "E2eSupport.h"

#include "DemoWorld.h"
#include "PluginHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <X11/Xlib.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace DemoHost;

namespace {

// A window manager's click to focus, slowed down: a synchronous grab of the first button on
// the game window; each click is held until a key reaches the game window or a second has
// passed, then let through (replayed) to the game.
class HoldingWindowManager {
public:
    explicit HoldingWindowManager(unsigned long window) : window(window) {}
    ~HoldingWindowManager() { stop(); }

    bool start()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        XGrabButton(display, Button1, AnyModifier, window, False, ButtonPressMask | ButtonReleaseMask, GrabModeSync,
                    GrabModeAsync, None, None);
        // Keys for the game window reach every client that asks for them.
        XSelectInput(display, window, KeyPressMask);
        XSync(display, False);
        thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        if (thread.joinable()) {
            stopping = true;
            thread.join();
        }
        if (display) {
            XCloseDisplay(display);
            display = nullptr;
        }
    }
    int heldClicks() const { return held.load(); }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        bool holding = false;
        Clock::time_point heldSince;
        while (!stopping) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            if (XPending(display) == 0)
                ::poll(&connection, 1, 10);
            bool keyCame = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ButtonPress && !holding) {
                    holding = true;
                    heldSince = Clock::now();
                    ++held;
                } else if (event.type == KeyPress) {
                    keyCame = true;
                }
            }
            if (holding && (keyCame || Clock::now() - heldSince >= std::chrono::seconds(1))) {
                XAllowEvents(display, ReplayPointer, CurrentTime);
                XFlush(display);
                holding = false;
            }
        }
    }

    unsigned long window;
    Display* display = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> held{0};
};

QString fieldText(const char* objectName)
{
    auto* edit = qobject_cast<QLineEdit*>(OverlayProbe::control(OverlayProbe::kCollapsedWindow, objectName));
    return edit ? edit->text() : QStringLiteral("(no field)");
}

} // namespace

class tst_x11_heldclick : public QObject {
    Q_OBJECT

public:
    explicit tst_x11_heldclick(QString socketPath) : socketPath(std::move(socketPath)) {}

private slots:
    void initTestCase();
    void typedTextReachesTheField_data();
    void typedTextReachesTheField();
    void cleanupTestCase();

private:
    QString socketPath;
    PluginHost plugin;
    DemoWorld world;
};

void tst_x11_heldclick::initTestCase()
{
    QVERIFY2(!socketPath.isEmpty(), "no private folder for the game link's socket");
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (run under tests/with-xvfb.sh)");
    QString error;
    QVERIFY2(plugin.load(&error), qPrintable(error));
    plugin.init();
}

void tst_x11_heldclick::typedTextReachesTheField_data()
{
    QTest::addColumn<bool>("heldClicks");
    QTest::newRow("no window manager") << false;
    QTest::newRow("a window manager holding each click") << true;
}

void tst_x11_heldclick::typedTextReachesTheField()
{
    QFETCH(bool, heldClicks);
    world.setUp();
    QVERIFY(ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoWorld::kSquadRoom));
    QVERIFY(ZynHost::HostWorld::instance().flush());
    GameSession session(plugin, socketPath);
    GameWindowCapture screen;
    QString error;
    QVERIFY2(session.start({QStringLiteral(ZYN_BIN_DIR "/demogame"), {}, screen.screenSize()}, 10000, &error),
             qPrintable(error));
    QVERIFY2(E2e::waitForPanelInGame(session, 15000, nullptr, &error), qPrintable(error));

    // Leaving from the panel turns it to the room search, its field under the last click.
    QVERIFY2(session.clickControl("exitButton", &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!OverlayProbe::controlInGame(session.panel(), "roomNameEdit").isEmpty(), 5000);

    HoldingWindowManager manager(session.window());
    if (heldClicks)
        QVERIFY(manager.start());
    QVERIFY2(session.clickToType(OverlayProbe::kCollapsedWindow, "roomNameEdit", 5000, &error), qPrintable(error));
    const QString typed = DemoWorld::raidRoomName();
    QVERIFY(session.input().typeText(typed));
    QTRY_COMPARE_WITH_TIMEOUT(fieldText("roomNameEdit"), typed, 5000);
    QCOMPARE(manager.heldClicks(), heldClicks ? 1 : 0);
    manager.stop();

    QVERIFY(session.close(10000));
}

void tst_x11_heldclick::cleanupTestCase()
{
    plugin.shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GameSession::removeSocketFolder(socketPath);
}

int main(int argc, char** argv)
{
    // Before any thread reads the environment: the SDK and the game share the socket path.
    const QString socketPath = GameSession::prepareSocketPath();
    // The plugin's windows never reach the screen; X input and screenshots go through Xlib.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_x11_heldclick test(socketPath);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_heldclick.moc"
