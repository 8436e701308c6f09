// Xvfb started with -displayfd, which writes the display number once the server listens.
#include "PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

// Passed to posix_spawnp so that Xvfb and the window manager inherit this process's environment,
// including DISPLAY once it is set.
extern char** environ;

namespace DemoHost {

namespace {

// Bounds both the wait for Xvfb's display number and the wait for a window manager to take over
// the screen.
constexpr int kStartTimeoutMs = 20000;

} // namespace

PrivateXServer::~PrivateXServer()
{
    stop();
}

bool PrivateXServer::start(QSize size, QString* error)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        if (error)
            *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The child inherits the write end because pipe() sets no close-on-exec, so Xvfb can write its
    // display number to this descriptor number.
    const std::string fdText = std::to_string(pipeFds[1]);
    // For example a size of 1280x720 gives "1280x720x24".
    const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", fdText, "-screen", "0", screen,
                                          "-nolisten", "tcp", "-noreset"};
    // argv points into the strings of `arguments`, which must stay alive until the spawn has
    // copied them.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // The server's chatter is not ours to show.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int result = posix_spawnp(&child, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent has already closed its write end, so if Xvfb exits without writing, the read
    // below sees end of file at once instead of running into the timeout.
    if (result != 0) {
        ::close(pipeFds[0]);
        if (error)
            *error = QStringLiteral("cannot start Xvfb: %1 (package xvfb)").arg(QString::fromLocal8Bit(std::strerror(result)));
        return false;
    }
    pid = child;

    std::string number;
    pollfd poller{pipeFds[0], POLLIN, 0};
    int waited = 0;
    // Each round counts 100 ms whether poll slept that long or returned early with data, so the 20
    // s bound is approximate.
    while (waited < kStartTimeoutMs) {
        const int ready = ::poll(&poller, 1, 100);
        waited += 100;
        if (ready <= 0)
            continue;
        char buffer[32];
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        // Zero means Xvfb closed the pipe (usually by exiting); a negative count is a read error;
        // either way there is nothing more to wait for.
        if (count <= 0)
            break;
        number.append(buffer, static_cast<size_t>(count));
        // The number may arrive in pieces; it is complete once the newline is there.
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(pipeFds[0]);
    // For example "99\n" becomes "99", giving the display name ":99".
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    // pid is already set, so stop() ends the Xvfb that never reported a display.
    if (number.empty()) {
        stop();
        if (error)
            *error = QStringLiteral("Xvfb did not start");
        return false;
    }
    // Overwrites any inherited DISPLAY, so the XOpenDisplay(nullptr) of startWindowManager and
    // every process spawned afterwards use this server.
    display = QStringLiteral(":") + QString::fromStdString(number);
    ::setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
    return true;
}

bool PrivateXServer::startWindowManager(const QString& program, QString* error)
{
    // pid is only positive after start() succeeded and before stop().
    if (pid <= 0) {
        if (error)
            *error = QStringLiteral("a window manager needs the private X server");
        return false;
    }
    const std::string name = program.toStdString();
    std::vector<char*> argv{const_cast<char*>(name.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr of the window manager go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int result = posix_spawnp(&child, name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        if (error)
            *error = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(result)));
        return false;
    }
    managerPid = child;
    // A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK) once
    // it manages the screen.
    Display* connection = XOpenDisplay(nullptr);
    bool managing = false;
    // Polls every 20 ms until the timeout; if no connection could be opened the loop does not run
    // and the start is reported as failed.
    for (int waited = 0; connection && waited < kStartTimeoutMs && !managing; waited += 20) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads at most one long of the property; a count above zero means the window manager has
        // set it.
        managing = XGetWindowProperty(connection, DefaultRootWindow(connection),
                                      XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                      AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                   count > 0;
        if (data)
            XFree(data);
        int status = 0;
        // A window manager that already exited is reaped here, and managerPid is cleared so that
        // stop() does not signal a pid that is no longer ours.
        if (!managing && (::waitpid(managerPid, &status, WNOHANG) == managerPid)) {
            managerPid = 0;
            break;
        }
        if (!managing)
            ::usleep(20000);
    }
    if (connection)
        XCloseDisplay(connection);
    // A window manager still running but not managing keeps its managerPid, so a later stop()
    // still ends it.
    if (!managing) {
        if (error)
            *error = QStringLiteral("%1 did not take over the screen").arg(program);
        return false;
    }
    return true;
}

void PrivateXServer::stop()
{
    // SIGTERM, then up to 100 checks 20 ms apart (about 2 s), then SIGKILL with a blocking wait,
    // so the process is always reaped.
    if (managerPid > 0) {
        ::kill(managerPid, SIGTERM);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 100 && !reaped; ++i) {
            reaped = ::waitpid(managerPid, &status, WNOHANG) == managerPid;
            if (!reaped)
                ::usleep(20000);
        }
        if (!reaped) {
            ::kill(managerPid, SIGKILL);
            ::waitpid(managerPid, &status, 0);
        }
        managerPid = 0;
    }
    // Zero when never started or already stopped, which makes repeated calls (and the
    // destructor's) do nothing more.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // A killed server leaves its lock file and socket behind: ours to remove, if the lock
    // still names the server we started.
    const std::string number = display.mid(1).toStdString();
    // For example display ":99" gives the lock "/tmp/.X99-lock" and the socket
    // "/tmp/.X11-unix/X99".
    const std::string lock = "/tmp/.X" + number + "-lock";
    if (FILE* file = std::fopen(lock.c_str(), "re")) {
        long owner = 0;
        // The lock file holds the server's pid as text; files owned by another server are left
        // alone.
        const bool read = std::fscanf(file, "%ld", &owner) == 1;
        std::fclose(file);
        if (read && owner == static_cast<long>(pid)) {
            ::unlink(("/tmp/.X11-unix/X" + number).c_str());
            ::unlink(lock.c_str());
        }
    }
    // Cleared only now because the lock check above compares against it.
    pid = 0;
}

} // namespace DemoHost
