// The core's game link over the socket transport: frames, placement and visibility go to
// the connected game; its input, window size and the peer check come back into the core.
#pragma once

#include "GameLink.h"

#include "ovllink/LinkServer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace OvlCore {

class GameLinkBridge : public GameLink {
public:
    GameLinkBridge(CoreEndpoint& core, const std::string& socketPath);
    ~GameLinkBridge() override;

    void publishFrame(const FrameView& frame, const FramePlacement& placement) override;
    void publishPlacement(const FramePlacement& placement) override;
    void setGameWindow(HWND window) override;

private:
    using Clock = std::chrono::steady_clock;
    // A process the plugin refused, not asked again while that answer stands.
    struct Refusal {
        uint64_t handlerEpoch = 0;
        Clock::time_point until;
        Clock::duration held{};
    };

    OvlLink::PeerVerdict isTrackedGame(pid_t pid);
    void onInput(const OvlLink::InputMsg& input);
    void onGameWindow(uint64_t window, int width, int height);

    CoreEndpoint& coreEndpoint;
    std::mutex lock;
    uint32_t itemId = 0; // the one widget item the game shows
    bool itemVisible = false;
    HWND gameWindow = nullptr;
    std::map<pid_t, Refusal> refusals; // the server thread's own
    OvlLink::LinkServer server;        // last: its thread stops before the rest goes
};

} // namespace OvlCore
