// The game's side of the demo host.
#include "GameSession.h"

#include "GameWindowFinder.h"
#include "PluginHost.h"
#include "ScenarioRunner.h"
#include "ShutdownSignals.h"
#include "XErrorTrap.h"

#include "platform/WinApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace DemoHost {

namespace {

// Without a window manager nothing keeps a window on the screen, and a game window reaching
// past it (larger than the screen, or placed where it does not fit) carries the panel (at its
// right edge) out of sight and out of a screenshot's reach: we do what a window manager would
// and fit the window to the screen. True when it did.
bool fitOnScreen(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool fitted = false;
    {
        XErrorTrap trap(display);
        const Window root = DefaultRootWindow(display);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool managed = XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                                                0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                                &data) == Success &&
                             count > 0;
        if (data)
            XFree(data);
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child = 0;
        if (!managed && XGetWindowAttributes(display, window, &attributes) &&
            XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
            const int screenWidth = DisplayWidth(display, DefaultScreen(display));
            const int screenHeight = DisplayHeight(display, DefaultScreen(display));
            if (x < 0 || y < 0 || x + attributes.width > screenWidth || y + attributes.height > screenHeight) {
                const int width = std::min(attributes.width, screenWidth);
                const int height = std::min(attributes.height, screenHeight);
                XMoveResizeWindow(display, window, std::max(0, std::min(x, screenWidth - width)),
                                  std::max(0, std::min(y, screenHeight - height)), static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
                XSync(display, False);
                fitted = !trap.failed();
            }
        }
    }
    XCloseDisplay(display);
    return fitted;
}

// Longest a held click waits for the panel to react.
constexpr int kHoldMs = 3000;

// The demo's own socket folders: "zyn-demo-<owner pid>-XXXXXX" in the temporary folder.
const char kFolderPrefix[] = "zyn-demo-";

// The folder this process made for the socket, removed at the end; empty when the
// socket's folder was there before us.
QString& madeSocketFolder()
{
    static QString folder;
    return folder;
}

bool processAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A folder of ours holds the socket and nothing else; a stale one goes with its content.
void removeFolder(const QString& path)
{
    QDir folder(path);
    for (const QString& entry : folder.entryList(QDir::Files | QDir::System | QDir::Hidden))
        folder.remove(entry);
    ::rmdir(path.toLocal8Bit().constData());
}

} // namespace

int GameSession::removeStaleSocketFolders(const QString& tempFolder)
{
    int removed = 0;
    const QDir temp(tempFolder);
    const QString prefix = QLatin1String(kFolderPrefix);
    for (const QFileInfo& entry : temp.entryInfoList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Ours only: a folder of this user whose owner process is gone.
        bool numeric = false;
        const pid_t owner = entry.fileName().mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toInt(&numeric);
        if (!numeric || owner <= 0 || entry.isSymLink() || entry.ownerId() != ::getuid() || processAlive(owner))
            continue;
        removeFolder(entry.absoluteFilePath());
        if (!QFileInfo::exists(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

QString GameSession::prepareSocketPath()
{
    madeSocketFolder().clear();
    removeStaleSocketFolders(QDir::tempPath());
    // A socket the caller chose is kept; its folder is made (private) when missing and
    // then removed at the end like our own.
    const QByteArray chosen = qgetenv("ZYN_OVERLAY_SOCKET");
    if (!chosen.isEmpty()) {
        const QString path = QFileInfo(QString::fromLocal8Bit(chosen)).absoluteFilePath();
        const QByteArray folder = QFileInfo(path).absolutePath().toLocal8Bit();
        if (::mkdir(folder.constData(), 0700) == 0)
            madeSocketFolder() = QString::fromLocal8Bit(folder);
        else if (errno != EEXIST)
            return {};
        ::setenv("ZYN_OVERLAY_SOCKET", path.toLocal8Bit().constData(), 1);
        return path;
    }
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + '/' + kFolderPrefix + QByteArray::number(::getpid()) + "-XXXXXX";
    // mkdtemp makes the folder 0700, as the game link asks of its socket's folder.
    if (!::mkdtemp(pattern.data()))
        return {};
    madeSocketFolder() = QString::fromLocal8Bit(pattern);
    const QString path = madeSocketFolder() + QStringLiteral("/overlay.sock");
    ::setenv("ZYN_OVERLAY_SOCKET", path.toLocal8Bit().constData(), 1);
    return path;
}

bool GameSession::removeSocketFolder(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return true;
    // The SDK removes its socket when it is torn down; one still there means it was not.
    const bool socketLeft = QFileInfo::exists(socketPath) || QFileInfo(socketPath).isSymLink();
    if (socketLeft)
        ::unlink(socketPath.toLocal8Bit().constData());
    const QString folder = QFileInfo(socketPath).absolutePath();
    if (madeSocketFolder() == folder) {
        ::rmdir(folder.toLocal8Bit().constData());
        madeSocketFolder().clear();
    }
    return !socketLeft;
}

QString GameSession::preloadRuntime()
{
#ifdef ZYN_PRELOAD_RUNTIME
    return QStringLiteral(ZYN_PRELOAD_RUNTIME);
#else
    return {};
#endif
}

QStringList GameSession::argumentsFor(const Game& game)
{
    QStringList arguments = game.arguments;
    if (game.size.isEmpty())
        return arguments;
    const QString name = QFileInfo(game.program).fileName();
    const QString size = QStringLiteral("%1x%2").arg(game.size.width()).arg(game.size.height());
    if (name == QLatin1String("demogame"))
        arguments << QStringLiteral("--size") << size;
    else if (name == QLatin1String("vkcube"))
        arguments << QStringLiteral("--width") << QString::number(game.size.width()) << QStringLiteral("--height")
                  << QString::number(game.size.height());
    else
        arguments << QStringLiteral("-geometry") << size + QStringLiteral("+0+0");
    return arguments;
}

GameSession::GameSession(PluginHost& plugin, QString socketPath, QObject* parent)
    : QObject(parent), plugin(plugin), socket(std::move(socketPath))
{
    connect(&game, &GameLauncher::exited, this, [this](int status) {
        if (reportedPid != 0) {
            this->plugin.reportProcessExit(reportedPid);
            reportedPid = 0;
        }
        emit gameExited(status);
    });
}

GameSession::~GameSession()
{
    game.stop(2000);
}

bool GameSession::start(const Game& request, int windowTimeoutMs, QString* error)
{
    if (request.driveInput && !inputDriver.isUsable()) {
        if (error)
            *error = QStringLiteral("no X display with the XTest extension");
        return false;
    }
    GameLauncher::Launch launch;
    launch.program = request.program;
    launch.arguments = argumentsFor(request);
    const QString runtime = preloadRuntime();
    if (!runtime.isEmpty())
        launch.preload << runtime;
    launch.preload << QCoreApplication::applicationDirPath() + QStringLiteral("/libovlhook.so");
    launch.socketPath = socket;
    // Vulkan games get the overlay as a layer, its manifest next to the game-side overlay.
    launch.appendedEnvironment << QStringLiteral("VK_ADD_LAYER_PATH=") + QCoreApplication::applicationDirPath()
                               << QStringLiteral("VK_INSTANCE_LAYERS=VK_LAYER_ZYN_overlay");
    // No vertical sync: the game's frame loop also reads its input.
    launch.extraEnvironment << QStringLiteral("vblank_mode=0");
    if (!runtime.isEmpty()) {
        // The game is checked for memory errors in the overlay, not for the driver's leaks;
        // a full unwind on every allocation (asked for by leak checks) would stall its frames.
        launch.extraEnvironment << QStringLiteral("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:fast_unwind_on_malloc=1")
                                << QStringLiteral("LSAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=1");
    }
    if (!game.start(launch, error))
        return false;

    // The host hands the plugin its own handle to the process: a pidfd.
    HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(game.processId()));
    if (!opened) {
        if (error)
            *error = QStringLiteral("cannot open a handle to the game (error %1)").arg(GetLastError());
        game.stop(2000);
        return false;
    }
    std::shared_ptr<void> handle(opened, [](void* h) { CloseHandle(h); });
    reportedPid = static_cast<DWORD>(game.processId());
    plugin.reportProcessCreated(reportedPid, handle);

    gameWindow = waitForWindow(windowTimeoutMs);
    if (gameWindow == 0) {
        if (error)
            *error = !game.anyGameProcessAlive()
                         ? QStringLiteral("the game ended at once (%1)").arg(game.exitDescription())
                     : ShutdownSignals::requested()
                         ? QStringLiteral("asked to end before the game showed its window")
                         : QStringLiteral("the game showed no window within %1 s").arg(windowTimeoutMs / 1000);
        return false;
    }
    if (owner != game.processId() && !followWindowOwner(error))
        return false;
    fittedOnScreen = fitOnScreen(gameWindow);
    gameSize = capture.windowSize(gameWindow);
    if (!request.driveInput)
        return true;
    inputDriver.setTarget(gameWindow);
    // The pointer rests on the game, and the game has the keyboard, as for a player.
    inputDriver.moveTo(QPoint(gameSize.width() / 4, gameSize.height() / 4));
    inputDriver.focusTarget();
    return true;
}

unsigned long GameSession::waitForWindow(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (int round = 0;; ++round) {
        // The started process's own window, or one of a process it started: a wrapper
        // script's child, or a game a wrapper left running when it ended. The whole tree
        // (a walk of /proc) is looked at every tenth round.
        const std::vector<pid_t> processes =
            round % 10 == 0 ? game.gameProcesses() : std::vector<pid_t>{game.processId()};
        pid_t found = 0;
        if (const unsigned long window = GameWindowFinder::find(processes, &found)) {
            owner = found;
            return window;
        }
        // A game that ended at once is reported at once, not after the time-out.
        if (!game.anyGameProcessAlive() || ShutdownSignals::requested() ||
            (timeoutMs > 0 && timer.elapsed() >= timeoutMs))
            return 0;
        ScenarioRunner::pause(20);
    }
}

bool GameSession::followWindowOwner(QString* error)
{
    // The plugin tracks one process: the one whose window it looks for and whose game-side
    // overlay it admits. That is the window's owner, so the host reports it in place of
    // the wrapper, and the game runs on until it ends.
    HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(owner));
    if (!opened || !game.follow(owner)) {
        if (opened)
            CloseHandle(opened);
        if (error)
            *error = QStringLiteral("cannot follow the game's window owner (process %1)").arg(owner);
        return false;
    }
    std::shared_ptr<void> handle(opened, [](void* h) { CloseHandle(h); });
    reportedPid = static_cast<DWORD>(owner);
    plugin.reportProcessCreated(reportedPid, handle);
    return true;
}

QImage GameSession::screenshot()
{
    return capture.grab(gameWindow);
}

bool GameSession::clickControl(const char* objectName, QString* detail, const std::function<bool()>& holdUntil)
{
    const PanelView view = panel();
    const QRect rect = OverlayProbe::controlInGame(view, objectName);
    if (rect.isEmpty()) {
        if (detail)
            *detail = QStringLiteral("%1 is not on the panel").arg(QLatin1String(objectName));
        return false;
    }
    if (detail)
        *detail = QStringLiteral("clicked %1 at (%2, %3)").arg(QLatin1String(objectName)).arg(rect.center().x()).arg(rect.center().y());
    if (!holdUntil)
        return inputDriver.click(rect.center());
    if (!inputDriver.press(rect.center()))
        return false;
    ScenarioRunner::waitUntil(holdUntil, kHoldMs);
    return inputDriver.release(rect.center());
}

bool GameSession::clickToType(const char* windowName, const char* objectName, int timeoutMs, QString* detail)
{
    if (!clickControl(objectName, detail))
        return false;
    if (ScenarioRunner::waitUntil([&] { return OverlayProbe::showsKeyboardFocus(windowName, objectName); }, timeoutMs))
        return true;
    if (detail)
        *detail += QStringLiteral("; the field did not take the panel's keyboard focus");
    return false;
}

bool GameSession::sendCloseRequest(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = false;
    {
        XErrorTrap trap(display);
        XSendEvent(display, window, False, NoEventMask, &event);
        sent = !trap.failed();
    }
    XCloseDisplay(display);
    return sent;
}

bool GameSession::close(int timeoutMs)
{
    if (!game.isRunning())
        return true;
    // A game that handles the close request is gone within moments.
    const int share = std::min(timeoutMs / 3, 2000);
    if (sendCloseRequest(gameWindow) && game.waitForExit(share))
        return true;
    // Games without a close handler (glxgears) end on Escape. A click on the game first,
    // away from the panel, gives the game back its keyboard.
    const QRect shown = panel().placement;
    const QPoint away = shown.contains(QPoint(8, 8)) ? QPoint(gameSize.width() - 8, gameSize.height() - 8) : QPoint(8, 8);
    inputDriver.click(away);
    inputDriver.tapKey(XK_Escape);
    if (game.waitForExit(share))
        return true;
    game.stop(timeoutMs - 2 * share);
    return !game.isRunning();
}

} // namespace DemoHost
