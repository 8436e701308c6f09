// Frame counting shared by the GL test programs: how many frames to run (or until standard
// input is closed) and the memory figures printed every few frames:
//   checkpoint frames=N rss_kb=R hwm_kb=H
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// The options every test program takes, "--name value" pairs: --mode M, --frames N (0: until
// standard input is closed) and --checkpoint K (memory figures every K frames; 0: none).
// `other(name, value)` sees the rest.
struct ProgramOptions {
    std::string mode;
    long frames;
    long checkpoint = 0;
};

template <typename Other>
ProgramOptions parseOptions(int argc, char** argv, ProgramOptions options, Other other)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mode"))
            options.mode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--frames"))
            options.frames = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--checkpoint"))
            options.checkpoint = std::atol(argv[i + 1]);
        else
            other(argv[i], argv[i + 1]);
    }
    return options;
}

inline ProgramOptions parseOptions(int argc, char** argv, ProgramOptions options)
{
    return parseOptions(argc, argv, std::move(options), [](const char*, const char*) {});
}

class Progress {
public:
    // frames 0: until standard input is closed.
    Progress(long frames, long checkpoint) : frameLimit(frames), checkpointEvery(checkpoint) {}
    // After each frame of the program as a whole, on one thread. false: time to stop.
    bool frameDone()
    {
        const long n = ++framesDone;
        if (checkpointEvery > 0 && n % checkpointEvery == 0) {
            std::printf("checkpoint frames=%ld rss_kb=%ld hwm_kb=%ld\n", n, statusKb("VmRSS"), statusKb("VmHWM"));
            std::fflush(stdout);
        }
        if (frameLimit > 0)
            return n < frameLimit;
        return !inputClosed();
    }
    long done() const { return framesDone; }

private:
    bool inputClosed()
    {
        if (closed)
            return true;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                closed = true;
        }
        return closed;
    }
    const long frameLimit;
    const long checkpointEvery;
    long framesDone = 0;
    bool closed = false;
};
