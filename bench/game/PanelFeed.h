// The SDK side for the benchmark: a link server that admits the game it is told and
// keeps a panel shown at the right edge of a 1280 x 720 game, unchanged or changing at a
// fixed rate.
#pragma once

#include "ovltransport/LinkServer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PanelFeed {
public:
    // changesPerSecond 0: the panel is sent once and never changes.
    PanelFeed(const std::string& socketPath, int width, int height, int changesPerSecond);
    ~PanelFeed();
    void admit(pid_t pid);
    uint64_t framesSent() const { return m_server.stats().framesSent; }

private:
    void publish();

    std::atomic<pid_t> m_game{0};
    ovllink::LinkServer m_server;
    const int m_width;
    const int m_height;
    std::vector<uint32_t> m_pixels;
    uint32_t m_counter = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_changer;
};
