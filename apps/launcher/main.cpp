// zynoverlay-run: starts a game with the voice overlay injected and the host that serves
// it (the plugin loaded through the registry, an in-memory voice world, and with a display
// a small window of the host's own), until the game ends or the launcher is asked to end.
// Every way out ends the game and whatever it started, and shuts the plugin down.
#include "HostWorld.h"

#include "DemoWorld.h"
#include "GameSession.h"
#include "GameWindowCapture.h"
#include "HostControlWindow.h"
#include "PluginHost.h"
#include "RunOptions.h"
#include "ShutdownSignals.h"
#include "XErrorTrap.h"

#include "host/Logger.h"
#include "host/ObjBase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRect>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/wait.h>

namespace {

// How long a game the launcher ends gets between SIGTERM and SIGKILL.
constexpr int kGameGraceMs = 3000;

void say(const QString& text)
{
    std::fprintf(stderr, "zynoverlay-run: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// What a shell reports for a process with this wait status.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

QString processName(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

// The game window's place on the screen (its client area).
QRect screenRectOf(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    QRect rect;
    {
        DemoHost::XErrorTrap trap(display);
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (XGetWindowAttributes(display, window, &attributes) &&
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) &&
            !trap.failed())
            rect = QRect(x, y, attributes.width, attributes.height);
    }
    XCloseDisplay(display);
    return rect;
}

// Deferred deletions (the plugin's windows and controllers) happen before we go on.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

int play(const RunOptions& options, const QString& socketPath, PluginHost& plugin, DemoHost::ShutdownSignals& watcher)
{
    QString error;
    if (!plugin.load(&error)) {
        say(error);
        return 2;
    }
    plugin.init();
    DemoHost::DemoWorld world;
    world.setUp();
    if (options.inRoom)
        ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoHost::DemoWorld::kSquadRoom);
    ZynHost::HostWorld::instance().flush();
    // Without the host's window nobody makes the room change: it does so by itself.
    const bool hostWindow = options.hostWindow && QApplication::platformName() != QLatin1String("offscreen");
    if (!hostWindow)
        world.startLiveRoom();

    DemoHost::GameSession session(plugin, socketPath);
    DemoHost::GameSession::Game game{options.game, options.gameArguments, options.gameSize};
    game.driveInput = false;
    say(QStringLiteral("starting %1 with the voice overlay").arg(options.game));
    if (!session.start(game, options.windowTimeoutSeconds * 1000, &error)) {
        world.stopLiveRoom();
        say(error);
        DemoHost::GameLauncher& launcher = session.launcher();
        if (launcher.startFailure() != 0)
            return launcher.startFailure();
        // Gave up or asked to end: whatever the game started goes with it.
        launcher.stop(kGameGraceMs);
        if (DemoHost::ShutdownSignals::requested())
            return 0;
        const bool endedByItself = launcher.hasExited() && error.startsWith(QLatin1String("the game ended"));
        return endedByItself ? exitCodeOf(launcher.exitStatus()) : 1;
    }
    const pid_t started = session.launcher().processId();
    if (session.windowOwner() != started)
        say(QStringLiteral("the game's window belongs to %1 (process %2), which %3 started; the overlay follows it")
                .arg(processName(session.windowOwner()))
                .arg(session.windowOwner())
                .arg(started));
    if (session.wasFittedOnScreen())
        say(QStringLiteral("the game's window (%1x%2) reached past the screen: fitted to it")
                .arg(session.size().width())
                .arg(session.size().height()));
    say(QStringLiteral("the game is up with the voice overlay: Left Ctrl + Tab hides and shows the panel; "
                       "Ctrl+C here ends the game"));

    std::unique_ptr<DemoHost::HostControlWindow> controls;
    if (hostWindow) {
        controls.reset(new DemoHost::HostControlWindow(world));
        DemoHost::GameWindowCapture screen;
        controls->placeBeside(screenRectOf(session.window()), screen.screenSize());
        controls->show();
    }

    QEventLoop loop;
    QObject::connect(&session, &DemoHost::GameSession::gameExited, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &DemoHost::ShutdownSignals::shutdownRequested, &loop, &QEventLoop::quit);
    if (session.launcher().isRunning() && !DemoHost::ShutdownSignals::requested())
        loop.exec();
    controls.reset();
    world.stopLiveRoom();
    const bool endedByItself = !session.launcher().isRunning();
    session.launcher().stop(kGameGraceMs);
    if (endedByItself) {
        say(QStringLiteral("the game ended (%1)").arg(session.launcher().exitDescription()));
        return exitCodeOf(session.launcher().exitStatus());
    }
    return 0;
}

int run(const RunOptions& options, const QString& socketPath)
{
    // SIGINT and SIGTERM end the game and come back here through the same shutdown as a
    // game that ended.
    DemoHost::ShutdownSignals watcher;
    PluginHost plugin;
    int rc = 0;
    if (!DemoHost::ShutdownSignals::requested())
        rc = play(options, socketPath, plugin, watcher);
    plugin.shutdown();
    settle();
    if (const int signalNumber = DemoHost::ShutdownSignals::requested()) {
        say(QStringLiteral("ended by signal %1 (%2); the game was ended with it")
                .arg(signalNumber)
                .arg(QString::fromLocal8Bit(strsignal(signalNumber))));
        return DemoHost::ShutdownSignals::exitCode();
    }
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    RunOptions options;
    QString error;
    if (!options.parse(arguments, &error)) {
        std::fprintf(stderr, "zynoverlay-run: %s\n%s", qPrintable(error), qPrintable(RunOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::printf("%s", qPrintable(RunOptions::usage()));
        return 0;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        std::fprintf(stderr, "zynoverlay-run: no X display (DISPLAY is not set); the game needs one\n");
        return 2;
    }
    // Before Qt and before any thread: every thread inherits the handlers.
    if (!DemoHost::ShutdownSignals::install()) {
        std::fprintf(stderr, "zynoverlay-run: cannot watch for SIGINT and SIGTERM\n");
        return 2;
    }
    const QString socketPath = DemoHost::GameSession::prepareSocketPath();
    if (socketPath.isEmpty()) {
        std::fprintf(stderr, "zynoverlay-run: no private folder for the game link's socket\n");
        return 2;
    }
    Logger::setEchoToStderr(options.verbose);

    int exitCode;
    {
        // Qt sees only the program's name: options of the game's (-geometry, -display)
        // are the game's, not Qt's.
        int qtArgc = 1;
        char* qtArgv[] = {argv[0], nullptr};
        QApplication app(qtArgc, qtArgv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        // The host's window is no reason to end: the game is.
        QApplication::setQuitOnLastWindowClosed(false);
        exitCode = run(options, socketPath);
    }
    if (!DemoHost::GameSession::removeSocketFolder(socketPath))
        std::fprintf(stderr, "zynoverlay-run: the SDK left its socket %s behind (removed)\n", qPrintable(socketPath));
    // The plugin's registration stays put while the host goes down.
    Framework::SetAboutToTerminate(true);
    return exitCode;
}
