// One game played with the overlay: the game started with the overlay injected and
// reported to the plugin, its window, the player's input to it, screenshots of it, and
// where the panel is on it.
#pragma once

#include "GameLauncher.h"
#include "GameWindowCapture.h"
#include "OverlayProbe.h"
#include "PanelPixelCheck.h"
#include "XInputDriver.h"

#include "platform/WinTypes.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class PluginHost;

namespace DemoHost {

class GameSession : public QObject {
    Q_OBJECT

public:
    struct Game {
        QString program;         // path, or a name on PATH or in /usr/games (glxgears)
        QStringList arguments;   // extra arguments; the size is added for known games
        QSize size;              // requested client size; empty: none asked for
        // The host plays the game's input (XTest): the pointer rests on the game and the
        // game gets the keyboard. Off for a person's own game.
        bool driveInput = true;
    };

    // The game link's socket, for the SDK in this process and the game alike: the one
    // ZYN_OVERLAY_SOCKET names (its folder made private when missing), else one in a new
    // private folder (0700) "zyn-demo-<pid>-XXXXXX" in the temporary folder, which
    // ZYN_OVERLAY_SOCKET is then pointed at. Either way, folders of that name whose
    // process is gone (a crashed run) are removed first. Call before anything starts threads that read
    // the environment. Returns the socket path, empty on failure.
    static QString prepareSocketPath();
    // At the end: removes a socket the SDK left behind (false then: a fault to report)
    // and the folder if prepareSocketPath made it.
    static bool removeSocketFolder(const QString& socketPath);
    // Removes this user's "zyn-demo-<pid>-*" folders in `tempFolder` whose process is
    // gone; returns how many went.
    static int removeStaleSocketFolders(const QString& tempFolder);
    // The sanitizer runtime a sanitized game-side overlay needs in front of it, if any.
    static QString preloadRuntime();
    // <bin>/demogame with the size, vkcube with its width and height, or the program with the X
    // geometry for others.
    static QStringList argumentsFor(const Game& game);

    GameSession(PluginHost& plugin, QString socketPath, QObject* parent = nullptr);
    ~GameSession() override;

    // Starts the game, reports it to the plugin ("OverlayProcessCreated" with a pidfd
    // handle) and waits up to `windowTimeoutMs` (no limit when 0) for its window, shown by
    // the started process or by any process it started (a wrapper script's child, which is
    // then reported to the plugin in its place and followed). Gives up at once when the game
    // ends first (the error names its exit status) or the host is asked to end.
    bool start(const Game& game, int windowTimeoutMs, QString* error);
    // Asks the game to close as its player would (the window's close request, then Escape),
    // then SIGTERM; returns once it is gone or the time is up.
    bool close(int timeoutMs);

    GameLauncher& launcher() { return game; }
    XInputDriver& input() { return inputDriver; }
    unsigned long window() const { return gameWindow; }
    // The process that owns the game's window (the started one, or one it started).
    pid_t windowOwner() const { return owner; }
    QSize size() const { return gameSize; }
    // Whether the game's window reached past the screen with no window manager to keep it
    // there, and was moved and cut to fit (its panel, at the right edge, stays in sight).
    bool wasFittedOnScreen() const { return fittedOnScreen; }
    QString socketPath() const { return socket; }

    QImage screenshot();
    PanelView panel() const { return OverlayProbe::look(gameSize); }

    // Pixel comparison of a screenshot with the panel's pixels at a placement.
    static PixelMatch match(const QImage& screenshot, const QImage& panelPixels, QPoint at)
    {
        return PanelPixelCheck::compare(screenshot, panelPixels, at);
    }

    // Clicks the centre of a control of the panel as now shown; false when the control
    // is not on the panel. With `holdUntil`, the button is held until it answers true (or
    // a few seconds pass), as a person holds it until the panel reacts.
    bool clickControl(const char* objectName, QString* detail = nullptr,
                      const std::function<bool()>& holdUntil = nullptr);
    // Clicks a text field of the panel and waits (up to `timeoutMs`) until it has the
    // panel's keyboard focus, so that keys typed next reach it: a window manager that
    // focuses on click holds the click until it has seen it, while keys go on to the game.
    bool clickToType(const char* windowName, const char* objectName, int timeoutMs, QString* detail = nullptr);

    // What a window manager's close button sends to `window`.
    static bool sendCloseRequest(unsigned long window);

signals:
    void gameExited(int status);

private:
    unsigned long waitForWindow(int timeoutMs);
    bool followWindowOwner(QString* error);

    PluginHost& plugin;
    QString socket;
    GameLauncher game;
    XInputDriver inputDriver;
    GameWindowCapture capture;
    unsigned long gameWindow = 0;
    pid_t owner = 0;
    QSize gameSize;
    bool fittedOnScreen = false;
    DWORD reportedPid = 0;
};

} // namespace DemoHost
