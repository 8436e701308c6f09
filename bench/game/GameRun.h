// Runs a game for a while and reads its frame time from what it prints.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct GameRun {
    std::vector<std::string> argv;
    std::vector<std::string> env; // NAME=value added to ours
    double seconds = 5;
    // Told the game's pid as soon as it runs (the overlay's server admits it).
    std::function<void(pid_t)> started;
    // glxgears: its frame time comes from its reports (see below).
    bool fpsReports = false;
    // Given to the game as descriptor kFrameTicksFd when not negative (the frame clock's ticks).
    int frameTicks = -1;
    static constexpr int kFrameTicksFd = 9;

    struct Result {
        double frameMs = -1; // wall clock per frame; negative when the game gave no figure
        double cpuMs = -1;   // processor time of the whole game (all its threads) per measured frame
    };
    // demogame and the frame clock print "mean_frame_ms=..."; glxgears "N frames in T
    // seconds = F FPS" every five seconds, of which the first report (start-up) is left out of the frame time, so
    // glxgears runs for at least ten seconds.
    Result measure() const;
};
