// Starts the game with the overlay injected (LD_PRELOAD of the game-side overlay, the
// socket path in ZYN_OVERLAY_SOCKET), watches it through a pidfd and reaps it when it ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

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
        QStringList extraEnvironment;  // "NAME=value"
    };

    explicit GameLauncher(QObject* parent = nullptr);
    // A game still running is ended (SIGTERM, then SIGKILL) and reaped.
    ~GameLauncher() override;

    bool start(const Launch& launch, QString* error);
    pid_t processId() const { return pid; }
    bool isRunning() const { return pid > 0 && !reaped; }
    bool hasExited() const { return reaped; }
    // waitpid-style status of the ended game.
    int exitStatus() const { return status; }
    // Text for the report: "exit code 0", "signal 15".
    QString exitDescription() const;

    // Asks the game to end with SIGTERM and waits up to `graceMs` for it, then SIGKILL.
    // Returns once the game is reaped (or at once when it was not running).
    void stop(int graceMs);
    // Waits (running the event loop) until the game has ended or the time is up.
    bool waitForExit(int timeoutMs);

signals:
    void exited(int status);

private:
    void reap();

    pid_t pid = 0;
    int pidfd = -1;
    bool reaped = false;
    int status = 0;
    QSocketNotifier* exitNotifier = nullptr;
};

} // namespace DemoHost
