// Decides, for each input event of the game window, whether the overlay takes it and
// which window messages the SDK gets for it. No X or GL calls: a pure state machine.
#pragma once

#include <bitset>
#include <cstdint>

namespace OvlHook {

enum class InputKind : uint8_t { ButtonPress, ButtonRelease, Motion, KeyPress, KeyRelease, Leave };

struct InputEvent {
    InputKind kind = InputKind::Motion;
    int x = 0; // client coordinates in the game window
    int y = 0;
    uint8_t detail = 0;      // X button number or keycode
    uint16_t state = 0;      // X modifier and button state before the event
    uint32_t keysym = 0;     // keys: with the modifiers applied
    uint32_t baseKeysym = 0; // keys: unshifted
};

// The panel as the game shows it.
struct OverlayView {
    bool shown = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WinMessage {
    uint32_t message = 0;
    uint32_t flags = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

struct RouteResult {
    bool keepFromGame = false;
    int count = 0;
    WinMessage messages[3];
    void add(uint32_t message, uint64_t wParam, int64_t lParam, uint32_t flags = 0)
    {
        if (count < 3)
            messages[count++] = WinMessage{message, flags, wParam, lParam};
    }
};

class InputRouter {
public:
    RouteResult route(const InputEvent& event, const OverlayView& view);

    bool keyboardToOverlay() const { return keyboard; }
    bool pointerCaptured() const { return captured != 0; }

    // Raw XInput2 events carry no window and no position; games read them for relative
    // look. Pointer ones are the overlay's while a press on the panel is held or the pointer
    // was last seen over the shown panel; key ones while the overlay has the keyboard.
    bool keepsRawPointer(const OverlayView& view) const { return view.shown && (captured != 0 || pointerOver); }
    bool keepsRawKey(const OverlayView& view) const { return view.shown && keyboard; }

private:
    RouteResult routePointer(const InputEvent& event, const OverlayView& view);
    RouteResult routeKey(const InputEvent& event, const OverlayView& view);

    uint32_t captured = 0;        // X buttons pressed on the panel and not released yet
    bool keyboard = false;        // the last click was on the panel
    bool pointerOver = false;     // the last pointer event was over the shown panel
    std::bitset<256> gameKeys;    // keys whose press the game got
    std::bitset<256> overlayKeys; // keys whose press the overlay got
};

} // namespace OvlHook
