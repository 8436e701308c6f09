// The game process: posix_spawn with our environment, in a process group of its own, a
// pidfd to watch it.
#include "GameLauncher.h"

#include "ProcessTree.h"

#include <QDir>
#include <QFileInfo>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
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
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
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
        for (const QString& extra : launch.appendedEnvironment) {
            const std::string name = extra.section('=', 0, 0).toStdString();
            if (startsWith(*entry, name.c_str()))
                overridden = true;
        }
        if (!overridden)
            result.emplace_back(*entry);
    }
    for (const QString& extra : launch.appendedEnvironment) {
        const QString name = extra.section('=', 0, 0);
        const QString value = extra.section('=', 1);
        const QString existing = qEnvironmentVariable(name.toLocal8Bit().constData());
        const QString combined = existing.isEmpty() ? value : existing + QLatin1Char(':') + value;
        result.push_back((name + QLatin1Char('=') + combined).toStdString());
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

QString GameLauncher::findProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/')))
        return program;
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'));
    if (!folders.contains(QStringLiteral("/usr/games")))
        folders << QStringLiteral("/usr/games");
    for (QString folder : folders) {
        // An empty PATH entry is the current folder.
        if (folder.isEmpty())
            folder = QStringLiteral(".");
        const QFileInfo candidate(QDir(folder), program);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return {};
}

GameLauncher::GameLauncher(QObject* parent) : QObject(parent) {}

GameLauncher::~GameLauncher()
{
    stop(2000);
    if (pidfd >= 0)
        ::close(pidfd);
    if (followedFd >= 0)
        ::close(followedFd);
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
    failure = 0;
    const QString path = findProgram(launch.program);
    if (path.isEmpty()) {
        failure = 127;
        if (error)
            *error = QStringLiteral("cannot start %1: not found on PATH or in /usr/games").arg(launch.program);
        return false;
    }
    std::vector<std::string> arguments;
    // argv[0] as given, the program from where it was found.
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
    // A group of its own, so that ending the game ends whatever it started too (a wrapper
    // script's children); a terminal's Ctrl+C reaches the host, which ends the game.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string file = path.toStdString();
    const int result = posix_spawnp(&child, file.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        failure = result == ENOENT ? 127 : 126;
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
    delete followedNotifier;
    followedNotifier = nullptr;
    if (followedFd >= 0)
        ::close(followedFd);
    followedFd = -1;
    followed = 0;
    followedAlive = false;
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
    if (!followedAlive)
        emit exited(status);
}

bool GameLauncher::follow(pid_t process)
{
    if (process <= 0 || process == pid || process == followed || !isRunning())
        return process == pid || (process == followed && followedAlive);
    // Not our child: a pidfd tells when it ends, though not how.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    delete followedNotifier;
    if (followedFd >= 0)
        ::close(followedFd);
    followed = process;
    followedFd = fd;
    followedAlive = true;
    followedNotifier = new QSocketNotifier(followedFd, QSocketNotifier::Read, this);
    connect(followedNotifier, &QSocketNotifier::activated, this, [this] { followedEnded(); });
    return true;
}

void GameLauncher::followedEnded()
{
    if (!followedAlive)
        return;
    followedAlive = false;
    if (followedNotifier)
        followedNotifier->setEnabled(false);
    if (reaped)
        emit exited(status);
}

std::vector<pid_t> GameLauncher::gameProcesses() const
{
    if (pid <= 0)
        return {};
    // Until it is reaped the started process keeps its id, and with it the ids of its
    // group; afterwards only the group's members are surely the game's (no new process
    // gets the id of a group that still has members).
    std::vector<pid_t> processes = reaped ? ProcessTree::groupMembers(pid) : ProcessTree::gameProcesses(pid);
    if (followedAlive && std::find(processes.begin(), processes.end(), followed) == processes.end())
        processes.push_back(followed);
    return processes;
}

bool GameLauncher::anyGameProcessAlive() const
{
    return pid > 0 && (!reaped || followedAlive || !ProcessTree::groupMembers(pid).empty());
}

void GameLauncher::signalGame(int signalNumber)
{
    if (!reaped)
        ProcessTree::signalAll(pid, signalNumber);
    else
        ::kill(-pid, signalNumber);
    // Through its pidfd: its id may be another process's once it has been reaped.
    if (followedAlive)
        syscall(SYS_pidfd_send_signal, followedFd, signalNumber, nullptr, 0);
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

bool GameLauncher::waitForNoGameProcess(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The started process is reaped by waitForExit; the others belong to it or to init.
        if (!waitForExit(static_cast<int>(std::max<qint64>(0, timeoutMs - timer.elapsed()))))
            return false;
        if (!anyGameProcessAlive())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void GameLauncher::stop(int graceMs)
{
    if (!anyGameProcessAlive())
        return;
    signalGame(SIGTERM);
    if (waitForNoGameProcess(graceMs))
        return;
    signalGame(SIGKILL);
    waitForNoGameProcess(5000);
}

} // namespace DemoHost
