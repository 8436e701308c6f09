// Games that others wrote, with the overlay injected, as a player meets them: the panel is in
// the game's image where the plugin's SDK wrapper placed it, a real click on its exit button
// reaches the host's talk-room service and not the game, a click elsewhere reaches the game,
// and Left Ctrl + Tab hides and shows the panel. Each toolkit takes its input and its GL its
// own way (XInput2, libGL opened by hand, a GLX window, EGL, Vulkan). A row whose program is
// not installed is skipped.
//
// What the game read: the game side, with ZYN_OVERLAY_HOOK_DEBUG set, writes one line for each
// input event it hands to the game ("game gets button press 1 at 160,120", with " (XInput2)"
// when it came that way) into the file ZYN_OVERLAY_HOOK_LOG names.
#include "E2eSupport.h"

#include "DemoWorld.h"
#include "PluginHost.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/keysym.h>

using namespace DemoHost;
using E2e::journalHas;

namespace {

constexpr int kStartMs = 20000; // a game loading its data under the sanitizers
constexpr int kEffectMs = 10000;

} // namespace

class tst_x11_games : public QObject {
    Q_OBJECT

public:
    tst_x11_games(QString socketPath, QString hookLog) : socketPath(std::move(socketPath)), hookLog(std::move(hookLog)) {}

private slots:
    void initTestCase();
    void playWithTheOverlay_data();
    void playWithTheOverlay();
    void cleanupTestCase();

private:
    // The game side's lines written since `from` (a size of the log).
    QStringList hookLinesSince(qint64 from) const;
    int countSince(qint64 from, const QString& text) const;
    qint64 hookLogSize() const { return QFileInfo(hookLog).size(); }

    QString socketPath;
    QString hookLog;
    PluginHost plugin;
    DemoWorld world;
};

void tst_x11_games::initTestCase()
{
    QVERIFY2(!socketPath.isEmpty(), "no private folder for the game link's socket");
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (run under tests/with-xvfb.sh)");
    QString error;
    QVERIFY2(plugin.load(&error), qPrintable(error));
    plugin.init();
}

QStringList tst_x11_games::hookLinesSince(qint64 from) const
{
    QFile file(hookLog);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int tst_x11_games::countSince(qint64 from, const QString& text) const
{
    int count = 0;
    for (const QString& line : hookLinesSince(from))
        count += line.contains(text) ? 1 : 0;
    return count;
}

void tst_x11_games::playWithTheOverlay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // How the game reads its clicks: "XInput2", "core", or "" when it selects none.
    QTest::addColumn<QString>("clicks");
    // Whether it runs with a sanitizer's runtime preloaded in front of a sanitized overlay.
    QTest::addColumn<bool>("sanitizable");
    // The key event the game reads: "game gets key press" unless it selects releases only.
    QTest::addColumn<QString>("keyRead");

    const QStringList glmark2{"--size", "640x480", "-b", "build:duration=600", "--run-forever"};
    const QString press = QStringLiteral("game gets key press");
    QTest::newRow("billard-gl (freeglut, XInput2 pointer)")
        << "/usr/games/billard-gl" << QStringList() << "XInput2" << true << press;
    QTest::newRow("glmark2 (libGL opened by hand)") << "/usr/bin/glmark2" << glmark2 << "" << true << press;
    QTest::newRow("glmark2-es2 (EGL, OpenGL ES)") << "/usr/bin/glmark2-es2" << glmark2 << "" << true << press;
    // Under a preloaded AddressSanitizer runtime it hangs in glibc's bindtextdomain before
    // showing its window, with or without the overlay.
    QTest::newRow("neverputt (SDL2, XInput2 motion)")
        << "/usr/games/neverputt" << QStringList() << "core" << false << press;
    QTest::newRow("pax-britannica (GLFW, GLX window)")
        << "/usr/games/pax-britannica" << QStringList() << "core" << true << press;
    // Vulkan: the layer draws the panel; the game reads key releases only, through xcb.
    QTest::newRow("vkcube (Vulkan, xcb)")
        << "/usr/bin/vkcube" << QStringList{"--c", "1000000"} << "" << true << "game gets key release";
}

void tst_x11_games::playWithTheOverlay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, clicks);
    QFETCH(bool, sanitizable);
    QFETCH(QString, keyRead);
    if (!QFileInfo(program).isExecutable())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/install-deps.sh)")));
    if (!sanitizable && !GameSession::preloadRuntime().isEmpty())
        QSKIP("this game does not run with the sanitizer's runtime preloaded");

    world.setUp();
    // In the room before the game starts: the overlay shows as soon as the game is up.
    QVERIFY(ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoWorld::kSquadRoom));
    QVERIFY(ZynHost::HostWorld::instance().flush());

    const qint64 start = hookLogSize();
    GameSession session(plugin, socketPath);
    QString error;
    QVERIFY2(session.start(GameSession::Game{program, arguments, {}}, kStartMs, &error), qPrintable(error));
    PanelView view;
    QVERIFY2(E2e::waitForPanelInGame(session, kStartMs, &view, &error),
             qPrintable(error + QStringLiteral("; the game side wrote:\n") + hookLinesSince(start).mid(0, 20).join('\n')));

    // A click away from the panel is the game's, once, and not the overlay's.
    const QPoint away(view.placement.left() / 2, session.size().height() / 3);
    QVERIFY(!view.placement.contains(away));
    const QString pressAway = QStringLiteral("game gets button press 1 at %1,%2").arg(away.x()).arg(away.y());
    qint64 mark = hookLogSize();
    QVERIFY(session.input().click(away));
    if (clicks.isEmpty()) {
        // It selected no clicks: the pointer selection we added must not reach it either. A key
        // it reads after the click tells that the click has been read (events keep their order).
        QVERIFY(session.input().tapKey(XK_Shift_L));
        QVERIFY(ScenarioRunner::waitUntil([&] { return countSince(mark, keyRead) > 0; },
                                          kEffectMs));
        QCOMPARE(countSince(mark, QStringLiteral("game gets button")), 0);
    } else {
        QVERIFY2(ScenarioRunner::waitUntil([&] { return countSince(mark, pressAway) > 0; }, kEffectMs),
                 qPrintable(QStringLiteral("the game did not read the press at (%1, %2); the game side wrote:\n%3")
                                .arg(away.x())
                                .arg(away.y())
                                .arg(hookLinesSince(mark).join(QLatin1Char('\n')))));
        QCOMPARE(countSince(mark, pressAway), 1); // never as core and XInput2 event both
        QCOMPARE(countSince(mark, pressAway + QStringLiteral(" (XInput2)")), clicks == QLatin1String("XInput2") ? 1 : 0);
    }
    QVERIFY(!journalHas("leaveRoom(room=7, sub=0)"));

    // Left Ctrl + Tab hides the panel and shows it again; the game, which has the keyboard,
    // reads the keys too.
    mark = hookLogSize();
    QVERIFY(session.input().hotKeyCtrlTab());
    QVERIFY2(E2e::waitForPanelGone(session, view, kEffectMs, &error), qPrintable(error));
    QVERIFY(countSince(mark, keyRead) >= 2);
    QVERIFY(session.input().hotKeyCtrlTab());
    QVERIFY2(E2e::waitForPanelInGame(session, kEffectMs, &view, &error), qPrintable(error));

    // The exit button: the host is asked to leave the room, and the game never sees the click.
    const QPoint exit = OverlayProbe::controlCentre(view, "exitButton");
    mark = hookLogSize();
    QVERIFY2(session.clickControl("exitButton", &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(journalHas("leaveRoom(room=7, sub=0)"), kEffectMs);
    QCOMPARE(countSince(mark, QStringLiteral("game gets button press 1 at %1,%2").arg(exit.x()).arg(exit.y())), 0);
    QCOMPARE(countSince(start, QStringLiteral("cannot draw")), 0);

    // The game goes; the plugin lets go of the SDK and the SDK of its socket.
    auto wrapper = SingletonT<ZynOverlay::OverlaySdkWrapper>::getInstance();
    QVERIFY(session.close(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!wrapper->isSdkInitialised(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socketPath), 5000);
}

void tst_x11_games::cleanupTestCase()
{
    plugin.shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GameSession::removeSocketFolder(socketPath);
}

int main(int argc, char** argv)
{
    // Before any thread reads the environment: the SDK and the games share the socket path,
    // and the games inherit the rest.
    const QString socketPath = GameSession::prepareSocketPath();
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const QString hookLog = scratch.filePath(QStringLiteral("hook.log"));
    qputenv("ZYN_OVERLAY_HOOK_DEBUG", "1");
    qputenv("ZYN_OVERLAY_HOOK_LOG", hookLog.toLocal8Bit());
    // Games that play sound get a device that plays nothing: pax-britannica ends without
    // one, and SDL2 games (neverputt) hang on ALSA's null device but take their own.
    const QString alsa = scratch.filePath(QStringLiteral("asound.conf"));
    QFile alsaConf(alsa);
    if (!alsaConf.open(QIODevice::WriteOnly) || alsaConf.write("pcm.!default { type null }\n") < 0)
        return 1;
    alsaConf.close();
    qputenv("ALSA_CONFIG_PATH", alsa.toLocal8Bit());
    qputenv("SDL_AUDIODRIVER", "dummy");
    // The plugin's windows never reach the screen, and X input and screenshots go through
    // Xlib: Qt needs no display here, and offscreen keeps its GL integration out.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_x11_games test(socketPath, hookLog);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_games.moc"
