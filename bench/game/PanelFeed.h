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
    uint64_t framesSent() const { return m_server.stats().framesSent; }
    // With framesPerChange: the end the game writes a byte to for each frame; -1 otherwise.
    int frameTicksFd() const { return m_ticksWrite; }

private:
    void publish();

    std::atomic<pid_t> m_game{0};
    OvlLink::LinkServer m_server;
    const int m_width;
    const int m_height;
    const int m_x;
    const int m_y;
    std::vector<uint32_t> m_pixels;
    uint32_t m_counter = 0;
    int m_ticksRead = -1;
    int m_ticksWrite = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_changer;
};
