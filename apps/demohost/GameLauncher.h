// Starts the game with the overlay injected (LD_PRELOAD of the game-side overlay, the
// socket path in ZYN_OVERLAY_SOCKET), in a process group of its own, watches it through a
// pidfd and reaps it when it ends. A game started through a wrapper can be followed to the
// process that owns its window; stopping the game ends the whole group and every
// descendant.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

class QSocketNotifier;

namespace DemoHost {

class GameLauncher : public QObject {
    Q_OBJECT

public:
    struct Launch {
        QString program;
        QStringList arguments;
        QStringList preload;  // libraries for LD_PRELOAD, in order
        QString socketPath;   // ZYN_OVERLAY_SOCKET; empty leaves the variable alone
        QStringList extraEnvironment;  // "NAME=value", replacing any value we have
        QStringList appendedEnvironment;  // "NAME=value", put after any value we have (':')
    };

    // A program name without a slash is looked for on PATH, then in /usr/games (where
    // Debian puts games, though it is not on every PATH). Empty when not found.
    static QString findProgram(const QString& program);

    explicit GameLauncher(QObject* parent = nullptr);
    // A game still running is ended (SIGTERM, then SIGKILL) and reaped.
    ~GameLauncher() override;

    // False with `error` when the program is not found or cannot be started; then
    // `startFailure()` is 127 (not found) or 126 (not executable), as a shell reports.
    bool start(const Launch& launch, QString* error);
    int startFailure() const { return failure; }
    pid_t processId() const { return pid; }
    // Running until the started process has ended and the followed one (if any) too.
    bool isRunning() const { return pid > 0 && (!reaped || followedAlive); }
    // The started process has ended (a wrapper may have left the game running).
    bool hasExited() const { return reaped; }
    // Watches another process of the game (the owner of its window, a wrapper's child):
    // the game runs on until that one has ended too. False when it cannot be watched.
    bool follow(pid_t process);
    // Whether any process of the game (the started one, the followed one, its group) lives.
    bool anyGameProcessAlive() const;
    // The game's live processes: the started one, its descendants and its group's members,
    // the followed one.
    std::vector<pid_t> gameProcesses() const;
    // waitpid-style status of the ended game.
    int exitStatus() const { return status; }
    // Text for the report: "exit code 0", "signal 15".
    QString exitDescription() const;

    // Asks the game to end with SIGTERM and waits up to `graceMs` for it, then SIGKILL, each
    // sent to its process group and every descendant. Returns once the started process is
    // reaped and no process of the game is left (or at once when none ran).
    void stop(int graceMs);
    // Waits (running the event loop) until the game has ended or the time is up.
    bool waitForExit(int timeoutMs);

signals:
    // The game has ended: the started process (its status) and the followed one.
    void exited(int status);

private:
    void reap();
    void followedEnded();
    // To the started process's group and descendants (its group alone once it is reaped)
    // and to the followed process.
    void signalGame(int signalNumber);
    bool waitForNoGameProcess(int timeoutMs);

    pid_t pid = 0;
    int pidfd = -1;
    bool reaped = false;
    int status = 0;
    int failure = 0;
    QSocketNotifier* exitNotifier = nullptr;
    pid_t followed = 0;
    int followedFd = -1;
    bool followedAlive = false;
    QSocketNotifier* followedNotifier = nullptr;
};

} // namespace DemoHost
