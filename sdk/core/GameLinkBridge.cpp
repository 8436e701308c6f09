// The core's game link over the socket transport.
#include "GameLinkBridge.h"

#include "ovllink/SocketPath.h"
#include "platform/WinApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace OvlCore {
namespace {

bool verbose()
{
    static const bool on = std::getenv("ZYN_OVERLAY_LINK_DEBUG") != nullptr;
    return on;
}

void logLine(const std::string& line)
{
    // Refusals, failures and a game that cannot draw the panel always; the rest when asked for.
    const bool notable = line.find("refused") != std::string::npos || line.find("failed") != std::string::npos ||
                         line.find("dropped") != std::string::npos || line.find("cannot_draw") != std::string::npos;
    if (notable || verbose())
        std::fprintf(stderr, "ovlcore: %s\n", line.c_str());
}

} // namespace

GameLinkBridge::GameLinkBridge(CoreEndpoint& core, const std::string& socketPath)
    : coreEndpoint(core),
      server([this] {
          OvlLink::LinkServerHooks hooks;
          hooks.isTrackedGame = [this](pid_t pid) { return isTrackedGame(pid); };
          hooks.onInput = [this](const OvlLink::InputMsg& in) { onInput(in); };
          hooks.onGameWindow = [this](uint64_t window, int width, int height) { onGameWindow(window, width, height); };
          hooks.onConnectionChanged = [this](bool connected, pid_t) {
              if (!connected)
                  coreEndpoint.setPeerClientSize(0, 0);
          };
          hooks.log = logLine;
          return hooks;
      }())
{
    server.start(socketPath);
}

GameLinkBridge::~GameLinkBridge() { server.stop(); }

OvlLink::PeerVerdict GameLinkBridge::isTrackedGame(pid_t pid)
{
    // Each question costs the plugin log lines, and a refused game keeps asking (once a
    // second, for as long as it runs): a refusal stands while the handler that gave it is in
    // place, for a while that doubles with each refusal up to a minute. A handler's answer
    // can change without the handler (the plugin starts tracking another process), hence
    // the short first wait.
    const Clock::time_point now = Clock::now();
    auto found = refusals.find(pid);
    if (found != refusals.end() && found->second.handlerEpoch == coreEndpoint.peerHandlerEpoch() &&
        now < found->second.until)
        return OvlLink::PeerVerdict::Refused;
    const CoreEndpoint::PeerCheck check = coreEndpoint.checkPeerProcess(static_cast<DWORD>(pid));
    if (check.answer != CoreEndpoint::PeerCheck::Refused) {
        refusals.erase(pid);
        // No handler yet: the plugin has not found the game's window; the game comes back.
        return check.answer == CoreEndpoint::PeerCheck::Admitted ? OvlLink::PeerVerdict::Admitted
                                                                 : OvlLink::PeerVerdict::RetryLater;
    }
    Clock::duration held = std::chrono::seconds(1);
    if (found != refusals.end() && found->second.handlerEpoch == check.handlerEpoch)
        held = std::min<Clock::duration>(found->second.held * 2, std::chrono::minutes(1));
    if (found == refusals.end() && refusals.size() >= 256) {
        // Many processes: forget those whose refusal has run out, or else all.
        for (auto it = refusals.begin(); it != refusals.end();)
            it = now >= it->second.until ? refusals.erase(it) : std::next(it);
        if (refusals.size() >= 256)
            refusals.clear();
    }
    refusals[pid] = Refusal{check.handlerEpoch, now + held, held};
    return OvlLink::PeerVerdict::Refused;
}

void GameLinkBridge::onInput(const OvlLink::InputMsg& input)
{
    const UINT message = input.message;
    const WPARAM wParam = static_cast<WPARAM>(input.wParam);
    const LPARAM lParam = static_cast<LPARAM>(static_cast<int32_t>(static_cast<uint32_t>(input.lParam)));
    if (input.flags & OvlLink::kInputHotKeyOnly)
        coreEndpoint.deliverHotKeyInput(message, wParam, lParam);
    else
        coreEndpoint.deliverInput(message, wParam, lParam);
}

void GameLinkBridge::onGameWindow(uint64_t window, int width, int height)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (gameWindow != nullptr && xidFromHwnd(gameWindow) != window)
            logLine("game_link_window_differs|game=" + std::to_string(window) +
                    ", source=" + std::to_string(xidFromHwnd(gameWindow)));
    }
    coreEndpoint.setPeerClientSize(width, height);
}

void GameLinkBridge::publishFrame(const FrameView& frame, const FramePlacement& placement)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // A hidden or removed item gives way to one that shows.
        if (itemId == 0 || !itemVisible)
            itemId = placement.itemId;
        if (placement.itemId != itemId)
            return;
        itemVisible = placement.visible;
    }
    server.publishFrame({frame.pixels, static_cast<int>(frame.width), static_cast<int>(frame.height),
                         static_cast<int>(frame.stride)},
                        placement.x, placement.y);
    server.setVisible(placement.visible);
}

void GameLinkBridge::publishPlacement(const FramePlacement& placement)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (itemId != 0 && placement.itemId != itemId)
            return;
        itemVisible = placement.visible;
    }
    if (placement.visible)
        server.movePanel(placement.x, placement.y);
    server.setVisible(placement.visible);
}

void GameLinkBridge::setGameWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(lock);
    gameWindow = window;
}

std::unique_ptr<GameLink> createTransportLink(CoreEndpoint& core)
{
    return std::make_unique<GameLinkBridge>(core, OvlLink::defaultSocketPath());
}

} // namespace OvlCore
