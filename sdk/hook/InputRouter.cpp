// Routing of the game window's input between the game and the overlay.
#include "InputRouter.h"

#include "KeyTranslation.h"
#include "ovllink/Protocol.h"

#include <X11/keysym.h>

namespace OvlHook {
namespace {

constexpr uint16_t kShiftMask = 1, kControlMask = 4, kMod1Mask = 8;
constexpr uint16_t kButton1Mask = 0x100, kButton2Mask = 0x200, kButton3Mask = 0x400;

constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_MOUSEMOVE = 0x0200, WM_MOUSEWHEEL = 0x020A, WM_MOUSELEAVE = 0x02A3;
constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;
constexpr int kWheelDelta = 120;

int64_t packPoint(int x, int y)
{
    return static_cast<int64_t>((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

uint32_t mouseKeyFlags(uint16_t state)
{
    uint32_t mk = 0;
    if (state & kButton1Mask) mk |= MK_LBUTTON;
    if (state & kButton2Mask) mk |= MK_MBUTTON;
    if (state & kButton3Mask) mk |= MK_RBUTTON;
    if (state & kShiftMask) mk |= MK_SHIFT;
    if (state & kControlMask) mk |= MK_CONTROL;
    return mk;
}

uint32_t mouseKeyOf(uint8_t button)
{
    switch (button) {
    case 1: return MK_LBUTTON;
    case 2: return MK_MBUTTON;
    case 3: return MK_RBUTTON;
    default: return 0;
    }
}

bool isWheel(uint8_t button) { return button >= 4 && button <= 7; }
// Buttons that press and release like a mouse key (left, middle, right, back, forward).
bool isClickButton(uint8_t button) { return (button >= 1 && button <= 3) || button == 8 || button == 9; }

uint32_t buttonMessage(uint8_t button, bool down)
{
    switch (button) {
    case 1: return down ? 0x0201 : 0x0202;
    case 2: return down ? 0x0207 : 0x0208;
    case 3: return down ? 0x0204 : 0x0205;
    default: return down ? 0x020B : 0x020C; // X buttons
    }
}

uint64_t buttonWParam(uint8_t button, uint32_t mk)
{
    if (button == 8 || button == 9)
        return (uint64_t(button == 8 ? 1 : 2) << 16) | mk; // XBUTTON1 / XBUTTON2
    return mk;
}

bool isHotKeyKey(uint32_t keysym)
{
    return keysym == XK_Control_L || keysym == XK_Tab || keysym == XK_ISO_Left_Tab;
}

int64_t keyLParam(const InputEvent& e, bool wasDown, bool up)
{
    uint32_t lp = 1u | (uint32_t((e.detail - 8) & 0xff) << 16);
    if (isExtendedKey(e.baseKeysym)) lp |= 1u << 24;
    if (e.state & kMod1Mask) lp |= 1u << 29;
    if (wasDown) lp |= 1u << 30;
    if (up) lp |= 1u << 31;
    return lp;
}

} // namespace

RouteResult InputRouter::route(const InputEvent& event, const OverlayView& view)
{
    if (!view.shown) {
        // Hiding the overlay hands mouse and keyboard back to the game.
        captured = 0;
        keyboard = false;
    }
    if (event.kind == InputKind::KeyPress || event.kind == InputKind::KeyRelease)
        return routeKey(event, view);
    return routePointer(event, view);
}

RouteResult InputRouter::routePointer(const InputEvent& e, const OverlayView& view)
{
    RouteResult r;
    const bool inside = view.shown && e.x >= view.x && e.y >= view.y && e.x - view.x < view.width &&
                        e.y - view.y < view.height;
    pointerOver = inside && e.kind != InputKind::Leave;
    const int64_t lp = packPoint(e.x, e.y);
    uint32_t mk = mouseKeyFlags(e.state);
    const uint32_t bit = e.detail < 32 ? 1u << e.detail : 0;

    switch (e.kind) {
    case InputKind::ButtonPress:
        if (!captured && !inside) {
            if (isClickButton(e.detail))
                keyboard = false; // a click in the game gives the keyboard back to it
            return r;
        }
        r.keepFromGame = true;
        if (isWheel(e.detail)) {
            if (e.detail <= 5) {
                const int delta = e.detail == 4 ? kWheelDelta : -kWheelDelta;
                r.add(WM_MOUSEWHEEL, (uint64_t(uint16_t(int16_t(delta))) << 16) | mk, lp);
            }
            return r;
        }
        if (!isClickButton(e.detail))
            return r;
        if (!captured)
            keyboard = true;
        captured |= bit;
        r.add(buttonMessage(e.detail, true), buttonWParam(e.detail, mk | mouseKeyOf(e.detail)), lp);
        return r;
    case InputKind::ButtonRelease:
        if (bit & captured) {
            captured &= ~bit;
            r.keepFromGame = true;
            r.add(buttonMessage(e.detail, false), buttonWParam(e.detail, mk & ~mouseKeyOf(e.detail)), lp);
        } else if (isWheel(e.detail) && (inside || captured)) {
            r.keepFromGame = true; // the wheel's press went to the overlay
        }
        return r;
    case InputKind::Motion:
        if (!view.shown)
            return r;
        r.keepFromGame = captured != 0 || inside;
        r.add(WM_MOUSEMOVE, mk, lp);
        return r;
    case InputKind::Leave:
        // While a drag holds the pointer the panel keeps it; the leave comes after the release.
        if (view.shown && !captured)
            r.add(WM_MOUSELEAVE, 0, lp);
        return r;
    default:
        return r;
    }
}

RouteResult InputRouter::routeKey(const InputEvent& e, const OverlayView& view)
{
    RouteResult r;
    const uint8_t kc = e.detail;
    // The keypad's digits are told apart from its arrows by Num Lock, not by the key.
    const bool keypadDigit = (e.keysym >= XK_KP_0 && e.keysym <= XK_KP_9) || e.keysym == XK_KP_Decimal;
    const uint32_t vk = virtualKeyFor(keypadDigit ? e.keysym : e.baseKeysym);
    const bool sys = (e.state & kMod1Mask) != 0 || e.baseKeysym == XK_Alt_L || e.baseKeysym == XK_Alt_R;
    const bool overlayOwns = view.shown && keyboard;

    if (e.kind == InputKind::KeyPress) {
        if (overlayOwns && !gameKeys[kc]) {
            const bool wasDown = overlayKeys[kc];
            overlayKeys.set(kc);
            r.keepFromGame = true;
            const int64_t lp = keyLParam(e, wasDown, false);
            if (vk != 0)
                r.add(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lp);
            uint16_t units[2];
            const int n = (e.state & kControlMask) ? 0 : utf16Units(unicodeFor(e.keysym), units);
            for (int i = 0; i < n; ++i)
                r.add(sys ? WM_SYSCHAR : WM_CHAR, units[i], lp);
            return r;
        }
        const bool wasDown = gameKeys[kc];
        gameKeys.set(kc);
        // The SDK watches these for its hot key even while the game has the keyboard.
        if (isHotKeyKey(e.baseKeysym) && vk != 0)
            r.add(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, keyLParam(e, wasDown, false), OvlLink::kInputHotKeyOnly);
        return r;
    }

    // A release goes where its press went, so neither side is left with a key held down.
    if (overlayKeys[kc]) {
        overlayKeys.reset(kc);
        r.keepFromGame = true;
        if (vk != 0)
            r.add(sys ? WM_SYSKEYUP : WM_KEYUP, vk, keyLParam(e, true, true),
                  overlayOwns ? 0u : OvlLink::kInputHotKeyOnly);
        return r;
    }
    gameKeys.reset(kc);
    if (isHotKeyKey(e.baseKeysym) && vk != 0)
        r.add(sys ? WM_SYSKEYUP : WM_KEYUP, vk, keyLParam(e, true, true), OvlLink::kInputHotKeyOnly);
    return r;
}

} // namespace OvlHook
