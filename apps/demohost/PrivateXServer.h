// A private X server (Xvfb) for running without a display: started before anything opens
// a display, it sets DISPLAY for this process and the game, and is stopped at the end.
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
    void stop();
    bool isRunning() const { return pid > 0; }
    QString displayName() const { return display; }

private:
    pid_t pid = 0;
    QString display;
};

} // namespace DemoHost
