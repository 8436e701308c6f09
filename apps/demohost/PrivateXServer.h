// A private X server (Xvfb) for running without a display: started before anything opens
// a display, it sets DISPLAY for this process and the game, and is stopped at the end. A
// window manager can run on it too.
#pragma once

#include <QSize>
#include <QString>

#include <sys/types.h>

namespace DemoHost {

class PrivateXServer {
public:
    PrivateXServer() = default;
    ~PrivateXServer();  // stop()
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Starts Xvfb with one screen of `size` (24-bit) and waits for it to take connections.
    // Plain C and POSIX only: it runs before Qt exists.
    bool start(QSize size, QString* error);
    // Starts a window manager (openbox) on the running server and waits until it manages
    // the screen, so that the game is placed, framed and focused as on a desktop.
    bool startWindowManager(const QString& program, QString* error);
    // The window manager first, then the server.
    void stop();
    bool isRunning() const { return pid > 0; }
    QString displayName() const { return display; }

private:
    pid_t pid = 0;
    pid_t managerPid = 0;
    QString display;
};

} // namespace DemoHost
