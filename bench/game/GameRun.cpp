// Running a game and reading its frame time.
#include "GameRun.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

extern char** environ;

GameRun::Result GameRun::measure() const
{
    Result result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Games and overlays talk on stderr (MangoHud twice a second); the figures are on stdout.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(&s[0]);
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return result;
    }
    if (started)
        started(pid);

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 15);
    bool killed = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buf[4096];
            const ssize_t n = read(out[0], buf, sizeof(buf));
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        // glxgears has no duration of its own: stop it after enough reports.
        if (!killed && argv[0].find("glxgears") != std::string::npos) {
            size_t reports = 0;
            for (size_t at = text.find("FPS"); at != std::string::npos; at = text.find("FPS", at + 3))
                ++reports;
            // The first report is start-up; at least one more is measured.
            if (reports >= 1 + std::max<size_t>(1, size_t(seconds / 5))) {
                kill(pid, SIGTERM);
                killed = true;
            }
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;

    if (const char* at = std::strstr(text.c_str(), "mean_frame_ms=")) {
        result.frameMs = std::atof(at + std::strlen("mean_frame_ms="));
        if (const char* total = std::strstr(text.c_str(), "total_frames=")) {
            const double frames = std::atof(total + std::strlen("total_frames="));
            if (frames > 0)
                result.cpuMs = cpuMs / frames;
        }
        return result;
    }
    double frames = 0, secs = 0, allFrames = 0;
    int used = 0;
    size_t line = 0;
    for (size_t next; (next = text.find('\n', line)) != std::string::npos; line = next + 1) {
        double f = 0, s = 0, fps = 0;
        if (std::sscanf(text.c_str() + line, "%lf frames in %lf seconds = %lf FPS", &f, &s, &fps) == 3) {
            allFrames += f;
            if (used++ == 0)
                continue; // start-up
            frames += f;
            secs += s;
        }
    }
    if (frames > 0) {
        result.frameMs = secs * 1000.0 / frames;
        result.cpuMs = cpuMs / allFrames;
    }
    return result;
}
