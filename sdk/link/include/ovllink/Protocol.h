// Wire format of the game link: fixed-layout messages over a SOCK_SEQPACKET Unix socket.
// One datagram is one message; its size must equal the layout of its type exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace OvlLink {

constexpr uint32_t kMagic = 0x4b4c564f; // "OVLK" in memory
// 2: the host may answer a connecting game "retry later" (MsgRetry) instead of admitting it.
// 3: the game may tell the host that it cannot draw the panel (MsgCannotDraw).
constexpr uint16_t kProtocolVersion = 3;

// Bounds for every value read from the other side.
constexpr uint32_t kMaxSlots = 8;
constexpr int32_t kMaxFrameSide = 4096; // a panel, not a screen: bounds what a host can make a game allocate
constexpr uint64_t kMaxSlotBytes = uint64_t(kMaxFrameSide) * kMaxFrameSide * 4;
constexpr int32_t kMaxWindowSide = 32767;
constexpr int32_t kMaxCoordinate = 1 << 20;
constexpr size_t kMaxMessageSize = 64;
constexpr uint32_t kMaxRetryDelayMs = 60000;

enum MessageType : uint16_t {
    // game -> host
    MsgHello = 1,
    MsgWindowInfo = 2,
    MsgInput = 3,
    MsgSlotRelease = 4,
    MsgBye = 5,
    MsgCannotDraw = 6,
    // host -> game
    MsgWelcome = 16,
    MsgSlotAttach = 17, // carries the slot's memfd (SCM_RIGHTS)
    MsgFrameReady = 18,
    MsgPlacement = 19,
    MsgVisibility = 20,
    MsgHostBye = 21,
    MsgRetry = 22, // sent instead of a welcome: the host is not ready for this game yet
};

struct Header {
    uint16_t type;
    uint16_t size; // of the whole message, header included
    uint32_t reserved;
};

struct HelloMsg {
    Header header;
    uint32_t magic;
    uint16_t version;
    uint16_t reserved;
};

struct WindowInfoMsg {
    Header header;
    uint64_t window; // X11 window id of the game's drawable
    int32_t width;   // client size in pixels
    int32_t height;
};

// Input flags.
constexpr uint32_t kInputHotKeyOnly = 1u << 0; // only for the hot-key check, never for the dispatcher
constexpr uint32_t kInputKnownFlags = kInputHotKeyOnly;

struct InputMsg {
    Header header;
    uint32_t message; // WM_* number
    uint32_t flags;
    uint64_t wParam;
    int64_t lParam;
};

struct SlotReleaseMsg {
    Header header;
    uint32_t slot;
    uint32_t generation;
};

struct ByeMsg {
    Header header;
};

// Why a game cannot draw the panel.
enum CannotDrawReason : uint32_t {
    kCannotDrawNoCurrentContext = 1, // its libGL cannot tell which context is current
    kCannotDrawNoGl2 = 2,            // its context lacks OpenGL (ES) 2.0: shaders, buffer objects
    kCannotDrawShaders = 3,          // the overlay's shaders do not build in its context
};
constexpr uint32_t kMaxCannotDrawReason = 3;

// The game cannot draw the panel, so its player sees none whatever the host shows (and the
// panel takes no input there). Sent once the game knows, and again after each reconnect.
struct CannotDrawMsg {
    Header header;
    uint32_t reason; // a CannotDrawReason
    uint32_t reserved;
};

struct WelcomeMsg {
    Header header;
    uint32_t magic;
    uint16_t version;
    uint16_t slotCount;
};

struct SlotAttachMsg {
    Header header;
    uint32_t slot;
    uint32_t generation; // bumped whenever the slot gets a new memfd
    uint64_t capacity;   // bytes the memfd holds (at least)
};

struct Placement {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

struct FrameReadyMsg {
    Header header;
    uint32_t slot;
    uint32_t generation;
    uint32_t sequence;
    uint32_t stride; // bytes per row in the slot; pixels are ARGB32 (BGRA in memory), straight alpha
    Placement placement;
};

struct PlacementMsg {
    Header header;
    Placement placement;
};

struct VisibilityMsg {
    Header header;
    uint32_t visible;
    uint32_t reserved;
};

struct HostByeMsg {
    Header header;
};

// The host cannot judge the game yet (it is still being set up for it): come back after
// delayMs. Sent as the first message of a connection, which the host then closes.
struct RetryMsg {
    Header header;
    uint32_t delayMs;
    uint32_t reserved;
};

// Layouts are part of the protocol: both sides must agree byte for byte.
#define OVLLINK_PIN(T, bytes)                                                                                          \
    static_assert(sizeof(T) == (bytes), #T " layout changed");                                                        \
    static_assert(std::is_trivially_copyable<T>::value && std::is_standard_layout<T>::value, #T " not plain");        \
    static_assert(sizeof(T) <= kMaxMessageSize, #T " too large")
OVLLINK_PIN(Header, 8);
OVLLINK_PIN(HelloMsg, 16);
OVLLINK_PIN(WindowInfoMsg, 24);
OVLLINK_PIN(InputMsg, 32);
OVLLINK_PIN(SlotReleaseMsg, 16);
OVLLINK_PIN(ByeMsg, 8);
OVLLINK_PIN(CannotDrawMsg, 16);
OVLLINK_PIN(WelcomeMsg, 16);
OVLLINK_PIN(SlotAttachMsg, 24);
OVLLINK_PIN(FrameReadyMsg, 40);
OVLLINK_PIN(PlacementMsg, 24);
OVLLINK_PIN(VisibilityMsg, 16);
OVLLINK_PIN(HostByeMsg, 8);
OVLLINK_PIN(RetryMsg, 16);
static_assert(offsetof(InputMsg, wParam) == 16 && offsetof(InputMsg, lParam) == 24, "InputMsg offsets");
static_assert(offsetof(FrameReadyMsg, placement) == 24, "FrameReadyMsg offsets");
static_assert(offsetof(WindowInfoMsg, window) == 8, "WindowInfoMsg offsets");
static_assert(offsetof(RetryMsg, delayMs) == 8, "RetryMsg offsets");
#undef OVLLINK_PIN

template <typename T>
T makeMessage(MessageType type)
{
    T m{};
    m.header.type = type;
    m.header.size = sizeof(T);
    return m;
}

} // namespace OvlLink
