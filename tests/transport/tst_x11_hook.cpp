// The game-side overlay in real games under Xvfb: the panel's pixels appear in the game's
// window at the given place without disturbing the game's own drawing, and the game's
// mouse and keyboard reach the overlay (and not the game) where they belong to it.
#include "LinkServerProbe.h"
#include "WaitUntil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr uint32_t kPanelColor = 0xff20c040;   // opaque green, ARGB32
constexpr uint32_t kGameSquare = 0xffff8000;   // demogame's orange square
constexpr uint32_t kGameField = 0xff0d1a4d;    // demogame's dark blue background
const QPoint kPanelAt(40, 30);
const QSize kPanelSize(96, 64);

bool similar(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 6)
            return false;
    }
    return true;
}

// White at half alpha (0x80) over an opaque pixel.
uint32_t halfWhiteOver(uint32_t under)
{
    uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (under >> shift) & 0xff;
        out |= ((0xffu * 0x80u + c * (0xffu - 0x80u) + 127) / 0xffu) << shift;
    }
    return out;
}

} // namespace

class tst_x11_hook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelDrawnIntoGame_data();
    void panelDrawnIntoGame();
    void inputFollowsThePanel_data();
    void inputFollowsThePanel();
    void gameRunsOnWithoutHost();
    void nothingMadeBeforeAPanelIsShown();
    void gameThatCannotDrawSaysWhy();

private:
    bool startGame(const QString& program, const QStringList& args, LinkServerProbe& probe, const QString& socket,
                   const QStringList& environment = {});
    uint32_t pixel(QPoint at) const;
    QPoint windowOrigin() const;
    void pointerTo(QPoint windowPoint);
    void click(QPoint windowPoint, unsigned button = 1);
    void typeKey(KeySym keysym);
    bool gameSaw(const QString& line);

    Display* display = nullptr;
    QProcess game;
    QByteArray gameOutput;
    unsigned long window = 0;
};

void tst_x11_hook::initTestCase()
{
    display = XOpenDisplay(nullptr);
    QVERIFY2(display != nullptr, "no X display (run under tests/with-xvfb.sh)");
    // A read of a window that is not on screen yet must fail the check, not end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int major = 0, minor = 0, event = 0, error = 0;
    QVERIFY(XTestQueryExtension(display, &event, &error, &major, &minor));
    connect(&game, &QProcess::readyReadStandardOutput, this, [this] { gameOutput += game.readAllStandardOutput(); });
}

void tst_x11_hook::cleanupTestCase()
{
    if (display)
        XCloseDisplay(display);
}

bool tst_x11_hook::startGame(const QString& program, const QStringList& args, LinkServerProbe& probe,
                             const QString& socket, const QStringList& environment)
{
    if (game.state() != QProcess::NotRunning) {
        game.kill();
        game.waitForFinished();
    }
    gameOutput.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString preload = QStringLiteral(ZYN_BIN_DIR "/libovlhook.so");
    if (!QString(ZYN_PRELOAD_RUNTIME).isEmpty())
        preload = QStringLiteral(ZYN_PRELOAD_RUNTIME " ") + preload;
    env.insert("LD_PRELOAD", preload);
    env.insert("ZYN_OVERLAY_SOCKET", socket);
    env.insert("vblank_mode", "0");
    // Mesa keeps some memory to the end; a sanitized hook in the game is checked for errors.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    for (const QString& entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    game.setProcessEnvironment(env);
    game.setProcessChannelMode(QProcess::SeparateChannels);
    game.start(program, args);
    if (!game.waitForStarted(10000))
        return false;
    probe.admit(static_cast<pid_t>(game.processId()));
    // The hook retries once a second; the window arrives with its first swap.
    if (!ZynTest::waitUntil([&] { return probe.server->hasGame() && probe.window() != 0; }, 20000))
        return false;
    window = probe.window();
    return true;
}

QPoint tst_x11_hook::windowOrigin() const
{
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

uint32_t tst_x11_hook::pixel(QPoint at) const
{
    XImage* image = XGetImage(display, window, at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) | 0xff000000u;
    XDestroyImage(image);
    return value;
}

void tst_x11_hook::pointerTo(QPoint windowPoint)
{
    const QPoint root = windowOrigin() + windowPoint;
    XTestFakeMotionEvent(display, -1, root.x(), root.y(), CurrentTime);
    XSync(display, False);
}

void tst_x11_hook::click(QPoint windowPoint, unsigned button)
{
    pointerTo(windowPoint);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void tst_x11_hook::typeKey(KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

bool tst_x11_hook::gameSaw(const QString& line)
{
    gameOutput += game.readAllStandardOutput();
    return QString::fromUtf8(gameOutput).contains(line);
}

void tst_x11_hook::panelDrawnIntoGame_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("checkScene");
    const QString demo = QStringLiteral(ZYN_BIN_DIR "/demogame");
    QTest::newRow("legacy context, Xlib queue") << demo << QStringList{"--size", "400x300"} << true;
    QTest::newRow("core profile, xcb owns the queue")
        << demo << QStringList{"--size", "400x300", "--core", "--events", "xcb"} << true;
    QTest::newRow("legacy context, Xlib checks, keys only")
        << demo << QStringList{"--size", "400x300", "--events", "check", "--keys-only"} << true;
    QTest::newRow("glxgears") << QStringLiteral("glxgears") << QStringList{"-geometry", "400x300+0+0"} << false;
}

void tst_x11_hook::panelDrawnIntoGame()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(bool, checkScene);
    if (program == "glxgears" && QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("glxgears is not installed (mesa-utils)");
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY2(startGame(program, args, probe, socket), "the game did not connect");
    QCOMPARE(probe.windowSize(), QSize(400, 300));

    std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), kPanelColor);
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
    const QPoint inside = kPanelAt + QPoint(10, 10);
    const QPoint lastInside = kPanelAt + QPoint(kPanelSize.width() - 1, kPanelSize.height() - 1);
    const QPoint justOutside = kPanelAt + QPoint(kPanelSize.width() + 1, kPanelSize.height() + 1);
    // Not shown before the SDK says so, though the game has the frame: it took it, and by
    // taking a second one it has ended the swap that had the first in hand.
    QVERIFY(ZynTest::waitUntil([&] { return probe.server->stats().framesReleased >= 1; }, 10000));
    std::vector<uint32_t> second(panel.size(), kPanelColor + 1);  // differs, so it is sent
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(second.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
    QVERIFY(ZynTest::waitUntil([&] { return probe.server->stats().framesReleased >= 2; }, 10000));
    QVERIFY(!similar(pixel(inside), kPanelColor));
    // What the game draws where the last frame below lets it show.
    constexpr int kClearRows = 4, kClearColumns = 8, kHalfColumns = 16;
    const QPoint firstBlue = kPanelAt + QPoint(kClearColumns + kHalfColumns, kClearRows);
    const QPoint throughClear = kPanelAt + QPoint(kClearColumns / 2, 20);
    const QPoint aboveBlue = firstBlue - QPoint(0, 1);
    const QPoint throughHalf = kPanelAt + QPoint(kClearColumns + kHalfColumns / 2, 20);
    const uint32_t gameUnder[] = {pixel(throughClear), pixel(aboveBlue), pixel(throughHalf)};

    probe.server->setVisible(true);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(inside), kPanelColor), 10000);
    QVERIFY(similar(pixel(kPanelAt), kPanelColor));
    QVERIFY(similar(pixel(lastInside), kPanelColor));
    QVERIFY(!similar(pixel(justOutside), kPanelColor));
    if (checkScene) {
        // The game's state, set once at its start, still draws its scene: nothing leaked.
        QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(QPoint(200, 150)), kGameSquare), 5000);
        QVERIFY(similar(pixel(QPoint(395, 295)), kGameField));
    }

    // A changed frame replaces the old one: clear rows and columns at its top and left (in
    // white, which must not show), then a half-transparent white band, then opaque blue.
    // The game shows through the clear part and half through the band; the blue starts at
    // exactly its own pixel. Hiding removes the panel.
    constexpr uint32_t kBlue = 0xff2040c0u;
    for (int y = 0; y < kPanelSize.height(); ++y) {
        for (int x = 0; x < kPanelSize.width(); ++x) {
            panel[size_t(y) * kPanelSize.width() + x] = y < kClearRows || x < kClearColumns ? 0x00ffffffu
                                                        : x < kClearColumns + kHalfColumns ? 0x80ffffffu
                                                                                           : kBlue;
        }
    }
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(firstBlue), kBlue), 10000);
    QVERIFY(similar(pixel(lastInside), kBlue));
    QVERIFY2(similar(pixel(throughClear), gameUnder[0]),
             qPrintable(QString::number(pixel(throughClear), 16) + " " + QString::number(gameUnder[0], 16)));
    QVERIFY2(similar(pixel(aboveBlue), gameUnder[1]),
             qPrintable(QString::number(pixel(aboveBlue), 16) + " " + QString::number(gameUnder[1], 16)));
    QVERIFY2(similar(pixel(throughHalf), halfWhiteOver(gameUnder[2])),
             qPrintable(QString::number(pixel(throughHalf), 16) + " " +
                        QString::number(halfWhiteOver(gameUnder[2]), 16)));
    probe.server->setVisible(false);
    QTRY_VERIFY_WITH_TIMEOUT(!similar(pixel(firstBlue), kBlue), 10000);
    QVERIFY(game.state() == QProcess::Running);
    game.kill();
    game.waitForFinished();
}

void tst_x11_hook::inputFollowsThePanel_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("Xlib queue") << QStringList{"--events", "xlib"};
    QTest::newRow("xcb owns the queue") << QStringList{"--events", "xcb"};
    QTest::newRow("Xlib peek and predicate") << QStringList{"--events", "if"};
    QTest::newRow("Xlib checks, game selects keys only") << QStringList{"--events", "check", "--keys-only"};
}

void tst_x11_hook::inputFollowsThePanel()
{
    QFETCH(QStringList, args);
    const bool keysOnly = args.contains("--keys-only");
    QTemporaryDir dir;
    LinkServerProbe probe;
    const QString socket = dir.filePath("overlay.sock");
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY(startGame(ZYN_BIN_DIR "/demogame", args + QStringList{"--size", "400x300", "--log-input"}, probe, socket));
    std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), kPanelColor);
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
    probe.server->setVisible(true);
    const QPoint onPanel = kPanelAt + QPoint(10, 12);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(onPanel), kPanelColor), 10000);

    // A click on the panel: the overlay gets it in client coordinates, the game does not.
    click(onPanel);
    const int64_t lp = (int64_t(onPanel.y()) << 16) | onPanel.x();
    QTRY_VERIFY_WITH_TIMEOUT(probe.find(0x0202, lp) >= 0, 5000);
    QVERIFY(probe.find(0x0201, lp) >= 0);
    QVERIFY(probe.find(0x0201, lp) < probe.find(0x0202, lp));
    // The wheel over the panel: its delta in the high word, the point in lParam.
    XTestFakeButtonEvent(display, 5, True, CurrentTime);
    XTestFakeButtonEvent(display, 5, False, CurrentTime);
    XSync(display, False);
    QTRY_VERIFY_WITH_TIMEOUT(probe.find(0x020A, lp) >= 0, 5000);
    QCOMPARE(int16_t(probe.inputs()[probe.find(0x020A, lp)].wParam >> 16), int16_t(-120));

    // The keyboard followed the click: a typed letter is the overlay's.
    typeKey(XK_a);
    QTRY_VERIFY_WITH_TIMEOUT(probe.find(0x0102) >= 0, 5000);
    QCOMPARE(probe.inputs()[probe.find(0x0102)].wParam, uint64_t('a'));
    QVERIFY(probe.find(0x0100) >= 0);
    QCOMPARE(probe.inputs()[probe.find(0x0100)].wParam, uint64_t('A'));

    // A click elsewhere is the game's and takes the keyboard back.
    const QPoint inGame(300, 250);
    click(inGame);
    typeKey(XK_b);
    QTRY_VERIFY_WITH_TIMEOUT(gameSaw("input key_press"), 5000); // events are read in order: the click came first
    for (const OvlLink::InputMsg& in : probe.inputs())
        QVERIFY(!(in.message == 0x0102 && in.wParam == 'b'));
    probe.clearInputs();

    // Left Ctrl + Tab while the game has the keyboard: marked for the hot key only.
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode tab = XKeysymToKeycode(display, XK_Tab);
    XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, False, CurrentTime);
    XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    QTRY_VERIFY_WITH_TIMEOUT(probe.find(0x0101) >= 0 && probe.inputs().size() >= 4, 5000);
    int keyMessages = 0;
    for (const OvlLink::InputMsg& in : probe.inputs()) {
        if (in.message >= 0x0100 && in.message <= 0x0109) {
            ++keyMessages;
            QCOMPARE(in.flags, OvlLink::kInputHotKeyOnly);
        }
    }
    QCOMPARE(keyMessages, 4);
    QVERIFY(probe.find(0x0100) >= 0 && probe.inputs()[probe.find(0x0100)].wParam == 0x11);

    // The game never saw what was the overlay's; with only keys selected it sees no mouse at all.
    QTRY_COMPARE_WITH_TIMEOUT((gameSaw(""), QString::fromUtf8(gameOutput).count("input key_press")), 3, 5000);
    const QString seen = QString::fromUtf8(gameOutput);
    QVERIFY2(!seen.contains(QString("button_press x=%1 y=%2").arg(onPanel.x()).arg(onPanel.y())), qPrintable(seen));
    QVERIFY2(!seen.contains(QRegularExpression("button_\\w+ .* detail=5\\n")), qPrintable(seen));
    if (keysOnly) {
        QVERIFY2(!seen.contains("button_") && !seen.contains("motion") && !seen.contains("key_release"),
                 qPrintable(seen));
    } else {
        QVERIFY2(seen.contains("input button_press x=300 y=250"), qPrintable(seen));
    }
    QCOMPARE(seen.count("input key_press"), 3); // b, Ctrl, Tab: nothing typed into the panel
    game.kill();
    game.waitForFinished();
}

void tst_x11_hook::gameRunsOnWithoutHost()
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("overlay.sock");
    {
        LinkServerProbe probe;
        QVERIFY(probe.server->start(socket.toStdString()));
        QVERIFY(startGame(ZYN_BIN_DIR "/demogame", {"--size", "400x300"}, probe, socket));
        std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), kPanelColor);
        probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                    kPanelSize.height(), kPanelSize.width() * 4},
                                   kPanelAt.x(), kPanelAt.y());
        probe.server->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(kPanelAt), kPanelColor), 10000);
    } // the host goes away
    QTRY_VERIFY_WITH_TIMEOUT(!similar(pixel(kPanelAt), kPanelColor), 10000);
    QVERIFY(game.state() == QProcess::Running);
    // The game still animates its scene and a click reaches it.
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(QPoint(200, 150)), kGameSquare), 5000);
    game.kill();
    game.waitForFinished();
}

// A game whose host shows nothing (or that has no host at all) pays nothing: no shader is
// compiled and no texture made in its contexts, however many frames it draws.
void tst_x11_hook::nothingMadeBeforeAPanelIsShown()
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("overlay.sock");
    LinkServerProbe probe;
    QVERIFY(probe.server->start(socket.toStdString()));
    QVERIFY(startGame(ZYN_BIN_DIR "/demogame", {"--size", "400x300"}, probe, socket, {"ZYN_OVERLAY_HOOK_DEBUG=1"}));
    QByteArray said;
    auto made = [&] {
        said += game.readAllStandardError();
        return said.contains("ovlhook: the panel's GL objects made");
    };
    // Frames come and are taken, whole swaps go by with one in hand, none is shown.
    std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), kPanelColor);
    for (uint64_t taken = 1; taken <= 2; ++taken) {
        panel[0] = kPanelColor + uint32_t(taken); // differs, so it is sent
        probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                    kPanelSize.height(), kPanelSize.width() * 4},
                                   kPanelAt.x(), kPanelAt.y());
        QVERIFY(ZynTest::waitUntil([&] { return probe.server->stats().framesReleased >= taken; }, 10000));
    }
    QVERIFY2(!made(), said.constData());
    // Shown: made then, once.
    probe.server->setVisible(true);
    QTRY_VERIFY_WITH_TIMEOUT(made(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(similar(pixel(kPanelAt + QPoint(10, 10)), kPanelColor), 10000);
    QCOMPARE(said.count("ovlhook: the panel's GL objects made"), 1);
    game.kill();
    game.waitForFinished();
}

void tst_x11_hook::gameThatCannotDrawSaysWhy()
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("overlay.sock");
    LinkServerProbe probe;
    QVERIFY(probe.server->start(socket.toStdString()));
    // A context that claims no more than OpenGL 1.4: no shaders to draw the panel with.
    QVERIFY(startGame(ZYN_BIN_DIR "/demogame", {"--size", "400x300", "--log-input"}, probe, socket,
                      {"MESA_GL_VERSION_OVERRIDE=1.4"}));
    std::vector<uint32_t> panel(size_t(kPanelSize.width()) * kPanelSize.height(), kPanelColor);
    probe.server->publishFrame({reinterpret_cast<const uint8_t*>(panel.data()), kPanelSize.width(),
                                kPanelSize.height(), kPanelSize.width() * 4},
                               kPanelAt.x(), kPanelAt.y());
    probe.server->setVisible(true);
    // The host learns it, and so does the player: one line, debug or not.
    QTRY_COMPARE_WITH_TIMEOUT(probe.server->gameCannotDraw(), uint32_t(OvlLink::kCannotDrawNoGl2), 10000);
    QByteArray errors;
    auto saidWhy = [&] {
        errors += game.readAllStandardError();
        return errors.count("ovlhook: cannot draw the overlay: the game's GL context lacks OpenGL (ES) 2.0");
    };
    QTRY_COMPARE_WITH_TIMEOUT(saidWhy(), 1, 5000);
    // Where the panel would be the game shows its own picture and takes the click.
    const QPoint onPanel = kPanelAt + QPoint(10, 10);
    QVERIFY(!similar(pixel(onPanel), kPanelColor));
    click(onPanel);
    QTRY_VERIFY_WITH_TIMEOUT(gameSaw(QStringLiteral("input button_press x=%1 y=%2").arg(onPanel.x()).arg(onPanel.y())),
                             5000);
    QCOMPARE(probe.find(0x0201), -1);
    QCOMPARE(saidWhy(), 1); // once
    game.kill();
    game.waitForFinished();
}

QTEST_GUILESS_MAIN(tst_x11_hook)
#include "tst_x11_hook.moc"
