// The game process: posix_spawn with our environment, a pidfd to watch it.
#include "GameLauncher.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace DemoHost {

namespace {

bool startsWith(const char* entry, const char* name)
{
    const size_t length = std::strlen(name);
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// The environment the game gets: ours, with the preload put in front of any existing one.
std::vector<std::string> gameEnvironment(const GameLauncher::Launch& launch)
{
    std::vector<std::string> result;
    std::string preload;
    for (const QString& library : launch.preload) {
        if (!preload.empty())
            preload += ' ';
        preload += library.toStdString();
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        if (startsWith(*entry, "LD_PRELOAD")) {
            const std::string existing = *entry + std::strlen("LD_PRELOAD=");
            if (!existing.empty())
                preload += (preload.empty() ? "" : " ") + existing;
            continue;
        }
        if (!launch.socketPath.isEmpty() && startsWith(*entry, "ZYN_OVERLAY_SOCKET"))
            continue;
        bool overridden = false;
        for (const QString& extra : launch.extraEnvironment) {
            const std::string name = extra.section('=', 0, 0).toStdString();
            if (startsWith(*entry, name.c_str()))
                overridden = true;
        }
        if (!overridden)
            result.emplace_back(*entry);
    }
    if (!preload.empty())
        result.push_back("LD_PRELOAD=" + preload);
    if (!launch.socketPath.isEmpty())
        result.push_back("ZYN_OVERLAY_SOCKET=" + launch.socketPath.toStdString());
    for (const QString& extra : launch.extraEnvironment)
        result.push_back(extra.toStdString());
    return result;
}

} // namespace

GameLauncher::GameLauncher(QObject* parent) : QObject(parent) {}

GameLauncher::~GameLauncher()
{
    stop(2000);
    if (pidfd >= 0)
        ::close(pidfd);
}

QString GameLauncher::exitDescription() const
{
    if (!reaped)
        return QStringLiteral("running");
    if (WIFEXITED(status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

bool GameLauncher::start(const Launch& launch, QString* error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("a game is already running");
        return false;
    }
    std::vector<std::string> arguments;
    arguments.push_back(launch.program.toStdString());
    for (const QString& argument : launch.arguments)
        arguments.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = gameEnvironment(launch);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp: "--game glxgears" is looked up on PATH like a shell would.
    const int result = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
    if (result != 0) {
        if (error)
            *error = QStringLiteral("cannot start %1: %2").arg(launch.program, QString::fromLocal8Bit(std::strerror(result)));
        return false;
    }
    // Opened before anything can reap the child, so the pidfd names this very process.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (fd < 0) {
        const int savedErrno = errno;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (error)
            *error = QStringLiteral("pidfd_open failed: %1").arg(QString::fromLocal8Bit(std::strerror(savedErrno)));
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (pidfd >= 0)
        ::close(pidfd);
    delete exitNotifier;
    pid = child;
    pidfd = fd;
    reaped = false;
    status = 0;
    exitNotifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    connect(exitNotifier, &QSocketNotifier::activated, this, [this] { reap(); });
    return true;
}

void GameLauncher::reap()
{
    if (reaped || pidfd < 0)
        return;
    siginfo_t info{};
    // WNOHANG: the notifier may fire before the kernel has the status ready.
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0)
        return;
    status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : (info.si_status & 0x7f);
    reaped = true;
    if (exitNotifier)
        exitNotifier->setEnabled(false);
    emit exited(status);
}

bool GameLauncher::waitForExit(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (isRunning() && timer.elapsed() < timeoutMs) {
        // A running loop (not processEvents) so that objects the exit handling hands to
        // deleteLater are deleted by later loops at this level too.
        QEventLoop loop;
        connect(this, &GameLauncher::exited, &loop, &QEventLoop::quit);
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        // The notifier may have fired before the status was ready.
        reap();
    }
    return !isRunning();
}

void GameLauncher::stop(int graceMs)
{
    if (!isRunning())
        return;
    ::kill(pid, SIGTERM);
    if (waitForExit(graceMs))
        return;
    ::kill(pid, SIGKILL);
    waitForExit(5000);
}

} // namespace DemoHost
