// Running a game and reading its frame time.
#include "GameRun.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

// The parent's environment, copied into the child's list ahead of the entries in env.
extern char** environ;

namespace {

// Processor time a process has used so far (user and system, all threads), in milliseconds.
double processCpuMs(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return -1;
    char buf[1024];
    // At most 1023 bytes are read, which leaves room for the terminator written below; a process
    // that has already exited has no stat file, and that call returns -1.
    const size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
    const char* p = std::strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    // The scan starts two characters past the last ')', so it begins at the state field. It then
    // skips five signed and five unsigned fields to reach utime and stime. A failed scan gives -1,
    // and callers must treat that as no reading.
    if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    // Clock ticks become milliseconds; for example, 250 ticks at 100 ticks a second gives 2500 ms.
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

// Both figures stay at -1 when the pipe or the spawn fails.
GameRun::Result GameRun::measure() const
{
    Result result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes into the pipe, and the child drops the read end. End of file then
    // arrives only once every holder of the write end has closed it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Games and overlays talk on stderr (MangoHud twice a second); the figures are on stdout.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The dup2 target is a new descriptor without close-on-exec, so the game inherits the tick
    // pipe under that number.
    if (frameTicks >= 0)
        posix_spawn_file_actions_adddup2(&actions, frameTicks, kFrameTicksFd);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    // A copy is needed because posix_spawnp wants mutable char pointers and this method is const.
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(&s[0]);
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read below would never see end of file.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return result;
    }
    if (started)
        started(pid);

    std::string text;
    // The game gets a 15-second grace period: with seconds = 5, SIGKILL goes out after 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 15);
    const bool gears = fpsReports;
    bool killed = false;
    size_t reports = 0;
    double cpuAtFirstReport = -1, cpuAtLastReport = -1;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pollfd p{out[0], POLLIN, 0};
        // The 200 ms timeout keeps the deadline and the report checks running while the game
        // prints nothing.
        if (poll(&p, 1, 200) > 0) {
            char buf[4096];
            const ssize_t n = read(out[0], buf, sizeof(buf));
            // The loop ends only on end of file or a read error, so it runs until the child closes
            // stdout, including after a kill.
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        // glxgears has neither a duration nor a processor-time figure of its own: its
        // process is read between its first report (start-up) and its last.
        if (!killed && gears) {
            size_t seen = 0;
            // Every pass counts all "FPS" occurrences in the whole text gathered so far.
            for (size_t at = text.find("FPS"); at != std::string::npos; at = text.find("FPS", at + 3))
                ++seen;
            if (seen > reports) {
                reports = seen;
                // Only one reading is taken per rise in the count. Reports that arrive in one
                // chunk therefore share a reading, and if every report came at once, first and
                // last are equal.
                const double cpu = processCpuMs(pid);
                if (reports == 1)
                    cpuAtFirstReport = cpu;
                cpuAtLastReport = cpu;
            }
            // The first report is start-up; at least one more is measured.
            if (reports >= 1 + std::max<size_t>(1, size_t(seconds / 5))) {
                // The stop count is 1 + max(1, seconds/5): 2 reports for seconds = 5, and 3 for
                // seconds = 12.
                kill(pid, SIGTERM);
                killed = true;
            }
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    // A printed mean takes precedence over the glxgears report lines.
    if (const char* at = std::strstr(text.c_str(), "mean_frame_ms=")) {
        result.frameMs = std::atof(at + std::strlen("mean_frame_ms="));
        if (const char* cpu = std::strstr(text.c_str(), "mean_frame_cpu_ms="))
            result.cpuMs = std::atof(cpu + std::strlen("mean_frame_cpu_ms="));
        return result;
    }
    double frames = 0, secs = 0;
    int used = 0;
    size_t line = 0;
    // Only lines ending in a newline are scanned, so a trailing partial line is ignored.
    for (size_t next; (next = text.find('\n', line)) != std::string::npos; line = next + 1) {
        double f = 0, s = 0, fps = 0;
        if (std::sscanf(text.c_str() + line, "%lf frames in %lf seconds = %lf FPS", &f, &s, &fps) == 3) {
            if (used++ == 0)
                continue; // start-up
            frames += f;
            secs += s;
        }
    }
    if (frames > 0) {
        // For example, 1500 frames in 5.0 s gives 3.333 ms per frame.
        result.frameMs = secs * 1000.0 / frames;
        // A failed reading (-1) or no growth between the first and last report leaves the
        // processor figure at -1.
        if (cpuAtFirstReport >= 0 && cpuAtLastReport > cpuAtFirstReport)
            result.cpuMs = (cpuAtLastReport - cpuAtFirstReport) / frames;
    }
    return result;
}
