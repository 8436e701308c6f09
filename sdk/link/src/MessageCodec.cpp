// Decoders for both directions of the game link.
#include "ovllink/MessageCodec.h"

#include <cstring>

namespace OvlLink {
namespace {

// Inclusive ranges of message codes a game may forward, plus one single code, all checked by
// isForwardableWindowMessage.
constexpr uint32_t kWmKeyFirst = 0x0100, kWmKeyLast = 0x0109;
constexpr uint32_t kWmMouseFirst = 0x0200, kWmMouseLast = 0x020D, kWmMouseLeave = 0x02A3;
constexpr uint64_t kMaxXid = 0x1fffffff; // X resource ids have 29 bits

// Accepts only a datagram exactly the size of T whose header repeats that size with reserved zero;
// the type was already read by readHeader.
template <typename T>
bool copyExact(const void* data, size_t size, T& out)
{
    if (size != sizeof(T))
        return false;
    std::memcpy(&out, data, sizeof(T));
    return out.header.size == sizeof(T) && out.header.reserved == 0;
}

// Common gate for both decoders: null data, anything shorter than a Header or longer than
// kMaxMessageSize fails.
bool readHeader(const void* data, size_t size, Header& h)
{
    if (data == nullptr || size < sizeof(Header) || size > kMaxMessageSize)
        return false;
    std::memcpy(&h, data, sizeof(Header));
    return true;
}

// Inclusive at both ends, in 64 bits, so unsigned 32-bit fields and negative bounds compare
// without wrapping.
bool inRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

} // namespace

bool isKeyMessage(uint32_t message) { return message >= kWmKeyFirst && message <= kWmKeyLast; }

bool isForwardableWindowMessage(uint32_t message)
{
    return isKeyMessage(message) || (message >= kWmMouseFirst && message <= kWmMouseLast) ||
           message == kWmMouseLeave;
}

// Width and height must be at least 1; x and y may be negative down to -kMaxCoordinate.
bool isValidPlacement(const Placement& p)
{
    return inRange(p.x, -kMaxCoordinate, kMaxCoordinate) && inRange(p.y, -kMaxCoordinate, kMaxCoordinate) &&
           inRange(p.width, 1, kMaxFrameSide) && inRange(p.height, 1, kMaxFrameSide);
}

// Validates a game-to-host datagram; games never pass descriptors, so any nonzero fdCount fails.
// out.type is set even when later checks fail, so callers must test the return value first.
bool decodeGameMessage(const void* data, size_t size, size_t fdCount, GameMessage& out)
{
    Header h;
    if (fdCount != 0 || !readHeader(data, size, h))
        return false;
    out.type = static_cast<MessageType>(h.type);
    switch (h.type) {
    case MsgHello:
        return copyExact(data, size, out.hello) && out.hello.magic == kMagic && out.hello.reserved == 0;
    case MsgWindowInfo:
        return copyExact(data, size, out.window) && out.window.window != 0 && out.window.window <= kMaxXid &&
               inRange(out.window.width, 0, kMaxWindowSide) && inRange(out.window.height, 0, kMaxWindowSide);
    case MsgInput: {
        if (!copyExact(data, size, out.input))
            return false;
        const InputMsg& in = out.input;
        if (!isForwardableWindowMessage(in.message) || (in.flags & ~kInputKnownFlags) != 0)
            return false;
        if ((in.flags & kInputHotKeyOnly) && !isKeyMessage(in.message))
            return false;
        // wParam is a DWORD at the dispatcher; lParam packs two 16-bit words (or key bits).
        return in.wParam <= 0xffffffffu && inRange(in.lParam, INT32_MIN, UINT32_MAX);
    }
    case MsgSlotRelease:
        return copyExact(data, size, out.release) && out.release.slot < kMaxSlots;
    case MsgBye:
        return copyExact(data, size, out.bye);
    case MsgCannotDraw:
        return copyExact(data, size, out.cannotDraw) && out.cannotDraw.reason >= 1 &&
               out.cannotDraw.reason <= kMaxCannotDrawReason && out.cannotDraw.reserved == 0;
    default:
        return false;
    }
}

// Validates a host-to-game datagram: SlotAttach must carry exactly one descriptor, every other
// type none.
bool decodeHostMessage(const void* data, size_t size, size_t fdCount, HostMessage& out)
{
    Header h;
    if (!readHeader(data, size, h))
        return false;
    out.type = static_cast<MessageType>(h.type);
    if (h.type == MsgSlotAttach) {
        return fdCount == 1 && copyExact(data, size, out.attach) && out.attach.slot < kMaxSlots &&
               out.attach.capacity > 0 && out.attach.capacity <= kMaxSlotBytes;
    }
    if (fdCount != 0)
        return false;
    switch (h.type) {
    case MsgWelcome:
        return copyExact(data, size, out.welcome) && out.welcome.magic == kMagic && out.welcome.slotCount >= 1 &&
               out.welcome.slotCount <= kMaxSlots;
    case MsgFrameReady: {
        if (!copyExact(data, size, out.frame))
            return false;
        const FrameReadyMsg& f = out.frame;
        // In 64 bits so width*4 cannot overflow. With width 100 the stride may be 400, 404 and so
        // on in steps of 4, up to kMaxFrameSide*4, but not 402.
        const uint64_t rowBytes = uint64_t(f.placement.width) * 4;
        return f.slot < kMaxSlots && isValidPlacement(f.placement) && f.stride % 4 == 0 && f.stride >= rowBytes &&
               f.stride <= uint64_t(kMaxFrameSide) * 4;
    }
    case MsgPlacement:
        return copyExact(data, size, out.placement) && isValidPlacement(out.placement.placement);
    case MsgVisibility:
        return copyExact(data, size, out.visibility) && out.visibility.visible <= 1 && out.visibility.reserved == 0;
    case MsgHostBye:
        return copyExact(data, size, out.bye);
    case MsgRetry:
        return copyExact(data, size, out.retry) && out.retry.delayMs <= kMaxRetryDelayMs && out.retry.reserved == 0;
    default:
        return false;
    }
}

} // namespace OvlLink
