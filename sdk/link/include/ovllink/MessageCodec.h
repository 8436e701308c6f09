// Decoders for both directions of the game link: every field read from the peer is checked
// here before any other code sees it. Context checks (slot table, generations) come later.
#pragma once

#include "ovllink/Protocol.h"

#include <cstddef>

namespace OvlLink {

// What a host may receive from a game.
struct GameMessage {
    MessageType type;
    union {
        HelloMsg hello;
        WindowInfoMsg window;
        InputMsg input;
        SlotReleaseMsg release;
        ByeMsg bye;
        CannotDrawMsg cannotDraw;
    };
};

// What a game may receive from a host.
struct HostMessage {
    MessageType type;
    union {
        WelcomeMsg welcome;
        SlotAttachMsg attach;
        FrameReadyMsg frame;
        PlacementMsg placement;
        VisibilityMsg visibility;
        HostByeMsg bye;
        RetryMsg retry;
    };
};

// fdCount: descriptors that came with the datagram. false means the message is malformed
// or hostile and the connection must be closed.
bool decodeGameMessage(const void* data, size_t size, size_t fdCount, GameMessage& out);
bool decodeHostMessage(const void* data, size_t size, size_t fdCount, HostMessage& out);

bool isValidPlacement(const Placement& p);
// Window messages a game may send: keyboard 0x0100..0x0109, mouse 0x0200..0x020D, mouse leave.
bool isForwardableWindowMessage(uint32_t message);
bool isKeyMessage(uint32_t message);

} // namespace OvlLink
