// The seam between the SDK core and whatever carries frames to a game process and its
// input back (the socket transport). The core neither knows nor cares how a game is
// reached; a link only sees these two interfaces.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OvlCore {

// Where a widget item sits on the game surface and whether the game should draw it.
struct FramePlacement {
    uint32_t itemId = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool visible = false;
};

// One completed widget frame: ARGB32 rows (BGRA in memory, straight alpha).
struct FrameView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint64_t sequence = 0;  // grows by one per frame of the same source
};

// What a link may ask of the core. Every call is thread-safe.
class CoreEndpoint {
public:
    // A game window message with client coordinates; handed to the game-window
    // source's handler on the calling (the link's) thread before the call returns, after
    // the hot-key check. One link thread calls it, so the messages keep their order.
    virtual void deliverInput(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A key message the game keeps for itself, sent only so that hot keys work while the
    // game has the keyboard: checked for hot keys in order with the others, never handed on.
    virtual void deliverHotKeyInput(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The connected game's drawable size; GetCanvasSize reports it while it is set.
    // (0, 0) forgets it.
    virtual void setPeerClientSize(int width, int height) = 0;
    // The peer check: the game-window source's handler is asked OpenProcess for the
    // process; a handle (closed at once) means the plugin tracks it. Without a handler
    // (the plugin has not found the game's window yet) nobody can tell.
    struct PeerCheck {
        enum Answer { NoHandler, Refused, Admitted } answer = NoHandler;
        uint64_t handlerEpoch = 0; // of the handler that answered (see peerHandlerEpoch)
    };
    virtual PeerCheck checkPeerProcess(DWORD processId) = 0;
    // Changes whenever the game-window source or its handler changes, and so the plugin's
    // answer may.
    virtual uint64_t peerHandlerEpoch() = 0;

protected:
    ~CoreEndpoint() = default;
};

// Implemented by the transport. Calls come from the core's tick thread (publishFrame)
// and from the plugin's threads (the others), so an implementation must be thread-safe.
class GameLink {
public:
    // Must stop every thread of the link: once it returns, the link never calls the
    // endpoint again (the core is destroyed right after).
    virtual ~GameLink() = default;
    // A new frame of a shown widget item. `frame.pixels` is valid during the call only.
    virtual void publishFrame(const FrameView& frame, const FramePlacement& placement) = 0;
    // An item moved, was resized, shown, hidden or removed (removed: visible false).
    virtual void publishPlacement(const FramePlacement& placement) = 0;
    // The game window the overlay belongs to (null when the game-window source goes).
    virtual void setGameWindow(HWND window) = 0;
};

using GameLinkFactory = std::function<std::unique_ptr<GameLink>(CoreEndpoint& core)>;

// The factory each new SDK object uses: by default createTransportLink, the socket
// transport (GameLinkBridge.cpp). Tests may install their own factory.
void setGameLinkFactory(GameLinkFactory factory);
GameLinkFactory gameLinkFactory();

std::unique_ptr<GameLink> createTransportLink(CoreEndpoint& core);

} // namespace OvlCore
