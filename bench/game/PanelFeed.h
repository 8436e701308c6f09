// The SDK side for the benchmark: a link server that admits the game it is told and keeps a
// panel shown at the right edge of the game's window, unchanged or changing at a fixed pace.
// Its picture has the real panels' shape: the plugin's faint veil over the whole frame
// (alpha 20, so no pixel is clear), a body of alpha 234 with rounded corners and a thin
// border, a lighter title bar and opaque rows of "text".
#pragma once

#include "ovllink/LinkServer.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class PanelFeed {
public:
    // How often the picture changes: never (both 0), so many times a second by the clock on
    // the wall, or once every so many of the game's frames (told through frameTicksFd()).
    struct Pace {
        int changesPerSecond = 0;
        int framesPerChange = 0;
    };
    PanelFeed(const std::string& socketPath, int width, int height, int gameWidth, int gameHeight, Pace pace);
    ~PanelFeed();
    void admit(pid_t pid);
    uint64_t framesSent() const { return server.stats().framesSent; }
    // With framesPerChange: the end the game writes a byte to for each frame; -1 otherwise.
    int frameTicksFd() const { return ticksWrite; }

private:
    void publish();

    std::atomic<pid_t> game{0};
    OvlLink::LinkServer server;
    const int panelWidth;
    const int panelHeight;
    const int panelX;
    const int panelY;
    std::vector<uint32_t> pixels;
    uint32_t counter = 0;
    int ticksRead = -1;
    int ticksWrite = -1;
    std::atomic<bool> stop{false};
    std::thread changer;
};
