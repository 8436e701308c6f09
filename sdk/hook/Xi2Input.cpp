// XInput2 events as xcb hands them over: the 32-byte header, then the 4-byte full sequence
// number xcb inserts, then the rest of the wire event (XI2 protocol, version 2.0 layouts).
#include "Xi2Input.h"

#include <cstring>

namespace OvlHook {
namespace {

enum : uint16_t {
    kXiKeyPress = 2,
    kXiKeyRelease = 3,
    kXiButtonPress = 4,
    kXiButtonRelease = 5,
    kXiMotion = 6,
    kXiEnter = 7,
    kXiLeave = 8,
    kXiRawKeyPress = 13,
    kXiRawKeyRelease = 14,
    kXiRawButtonPress = 15,
    kXiRawButtonRelease = 16,
    kXiRawMotion = 17,
};
constexpr uint8_t kNotifyInferior = 2; // XINotifyInferior
constexpr uint8_t kNotifyGrab = 1;     // XINotifyGrab

// Offsets into the event as xcb stores it (wire offset + 4 past the first 32 bytes).
constexpr size_t kEvType = 8;
constexpr size_t kDetail = 16; // device events: keycode or button
constexpr size_t kEvent = 24;  // device events: the event window
constexpr size_t kEnterMode = 18, kEnterDetail = 19, kEnterEvent = 24;
constexpr size_t kEventX = 36 + 8, kEventY = 36 + 12; // FP16.16
constexpr size_t kButtonsLen = 36 + 16;               // device events, in 4-byte units
constexpr size_t kEnterButtonsLen = 36 + 18;
constexpr size_t kDeviceMods = 36 + 28 + 12; // effective modifiers
constexpr size_t kDeviceGroup = 36 + 44 + 3; // effective group
constexpr size_t kDeviceButtons = 36 + 48;   // button mask
constexpr size_t kEnterMods = 36 + 20 + 12;
constexpr size_t kEnterGroup = 36 + 36 + 3;
constexpr size_t kEnterButtons = 36 + 40;

template <typename T>
T read(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

int fixedToInt(int32_t fp1616) { return fp1616 >> 16; } // floor, as the core event's pixels

// The core event's state word: modifiers in the low byte, buttons 1-5 from 0x100, the
// group in bits 13-14.
uint16_t coreState(const uint8_t* e, size_t size, size_t modsAt, size_t groupAt, size_t buttonsAt,
                   uint16_t buttonsLen)
{
    uint16_t state = uint16_t(read<uint32_t>(e, modsAt) & 0xff);
    state |= uint16_t((read<uint8_t>(e, groupAt) & 3u) << 13);
    if (buttonsLen > 0 && buttonsAt + 4 <= size) {
        const uint32_t mask = read<uint32_t>(e, buttonsAt);
        for (int b = 1; b <= 5; ++b) {
            if (mask & (1u << b))
                state |= uint16_t(0x100u << (b - 1));
        }
    }
    return state;
}

} // namespace

Xi2Kind decodeXi2Input(const xcb_generic_event_t* event, uint8_t xiOpcode, uint32_t window,
                       const Keymap& keymap, InputEvent& out)
{
    if (xiOpcode == 0 || (event->response_type & 0x7f) != XCB_GE_GENERIC)
        return Xi2Kind::NotXi2;
    const auto* e = reinterpret_cast<const uint8_t*>(event);
    if (e[1] != xiOpcode)
        return Xi2Kind::NotXi2;
    // The server's length counts the 4-byte units past the first 32 bytes.
    const size_t size = 36 + size_t(read<uint32_t>(e, 4)) * 4;
    const uint16_t type = read<uint16_t>(e, kEvType);
    switch (type) {
    case kXiRawMotion:
    case kXiRawButtonPress:
    case kXiRawButtonRelease:
        return Xi2Kind::RawPointer;
    case kXiRawKeyPress:
    case kXiRawKeyRelease:
        return Xi2Kind::RawKey;
    case kXiKeyPress:
    case kXiKeyRelease:
    case kXiButtonPress:
    case kXiButtonRelease:
    case kXiMotion: {
        if (size < kDeviceButtons || read<uint32_t>(e, kEvent) != window)
            return size < kDeviceButtons ? Xi2Kind::NotXi2 : Xi2Kind::Other;
        const uint32_t detail = read<uint32_t>(e, kDetail);
        out.x = fixedToInt(read<int32_t>(e, kEventX));
        out.y = fixedToInt(read<int32_t>(e, kEventY));
        out.detail = detail < 256 ? uint8_t(detail) : 0;
        out.state = coreState(e, size, kDeviceMods, kDeviceGroup, kDeviceButtons, read<uint16_t>(e, kButtonsLen));
        out.keysym = 0;
        out.baseKeysym = 0;
        if (type == kXiKeyPress || type == kXiKeyRelease) {
            out.kind = type == kXiKeyPress ? InputKind::KeyPress : InputKind::KeyRelease;
            out.keysym = keymap.keysym(out.detail, out.state);
            out.baseKeysym = keymap.baseKeysym(out.detail);
        } else if (type == kXiMotion) {
            out.kind = InputKind::Motion;
            out.detail = 0;
        } else {
            // The button mask, like the core state, is the one before this event.
            out.kind = type == kXiButtonPress ? InputKind::ButtonPress : InputKind::ButtonRelease;
        }
        return Xi2Kind::Device;
    }
    case kXiEnter:
    case kXiLeave: {
        if (size < kEnterButtons)
            return Xi2Kind::NotXi2;
        // Into a child is still inside; a grab's leave does not move the pointer.
        if (type == kXiEnter || read<uint32_t>(e, kEnterEvent) != window || e[kEnterDetail] == kNotifyInferior ||
            e[kEnterMode] == kNotifyGrab)
            return Xi2Kind::Other;
        out.kind = InputKind::Leave;
        out.x = fixedToInt(read<int32_t>(e, kEventX));
        out.y = fixedToInt(read<int32_t>(e, kEventY));
        out.detail = 0;
        out.state = coreState(e, size, kEnterMods, kEnterGroup, kEnterButtons, read<uint16_t>(e, kEnterButtonsLen));
        out.keysym = 0;
        out.baseKeysym = 0;
        return Xi2Kind::Device;
    }
    default:
        return Xi2Kind::Other;
    }
}

} // namespace OvlHook
