// XTest input to the game window.
#include "XInputDriver.h"

#include "XErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>

namespace DemoHost {

XInputDriver::XInputDriver()
{
    // A null name makes Xlib read DISPLAY; on failure display stays null, isUsable is false and
    // the input calls return false.
    display = XOpenDisplay(nullptr);
    if (!display)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Only the presence of XTest matters; the event base, error base and version numbers are not
    // used.
    hasXTest = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;
}

XInputDriver::~XInputDriver()
{
    if (display)
        XCloseDisplay(display);
}

void XInputDriver::stamp()
{
    lastSend = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
}

bool XInputDriver::sync()
{
    // XSync, not XFlush: the server has queued the events for the game when it returns.
    XSync(display, False);
    return true;
}

// XTest motion events take root-window coordinates, so client points are translated through the
// target window first.
bool XInputDriver::toRoot(QPoint client, QPoint& root) const
{
    if (!isUsable() || target == 0)
        return false;
    int x = 0, y = 0;
    Window child = 0;
    // The trap keeps the process alive if the game window has already gone; such an error makes
    // this return false instead.
    XErrorTrap trap(display);
    const Bool translated =
        XTranslateCoordinates(display, target, DefaultRootWindow(display), client.x(), client.y(), &x, &y, &child);
    if (trap.failed() || !translated)
        return false;
    root = QPoint(x, y);
    return true;
}

bool XInputDriver::focusTarget()
{
    if (!isUsable() || target == 0)
        return false;
    XErrorTrap trap(display);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
    return !trap.failed();
}

bool XInputDriver::moveTo(QPoint client)
{
    QPoint root;
    if (!toRoot(client, root))
        return false;
    stamp();
    XTestFakeMotionEvent(display, DefaultScreen(display), root.x(), root.y(), CurrentTime);
    return sync();
}

bool XInputDriver::press(QPoint client, int button)
{
    // The pointer is moved first so the button event lands at the requested point.
    if (!moveTo(client))
        return false;
    stamp();
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    return sync();
}

bool XInputDriver::release(QPoint client, int button)
{
    if (!moveTo(client))
        return false;
    stamp();
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    return sync();
}

bool XInputDriver::click(QPoint client, int button)
{
    // The release is sent only when the press succeeded.
    return press(client, button) && release(client, button);
}

bool XInputDriver::drag(QPoint from, QPoint to, int steps)
{
    if (steps < 1)
        steps = 1;
    if (!press(from))
        return false;
    for (int i = 1; i <= steps; ++i) {
        // Evenly spaced points, and i equal to steps gives exactly `to`; from (100,100) to
        // (180,100) in 8 steps moves to x = 110, 120, ... 180.
        const QPoint at = from + (to - from) * i / steps;
        if (!moveTo(at))
            return false;
    }
    return release(to);
}

bool XInputDriver::wheel(QPoint client, int notches)
{
    if (!moveTo(client))
        return false;
    // Zero notches sends no button events, but the pointer is still moved and synced.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        stamp();
        // X reports each wheel notch as a press and release of button 4 or 5, so both are sent for
        // every notch.
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    return sync();
}

bool XInputDriver::keyEvent(unsigned long keysym, bool down)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // 0 means no key in the current keymap produces this keysym.
    if (code == 0)
        return false;
    stamp();
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    // There is no sync here; callers send the whole key sequence and then sync once.
    return true;
}

bool XInputDriver::tapKey(unsigned long keysym)
{
    if (!isUsable())
        return false;
    const bool ok = keyEvent(keysym, true) && keyEvent(keysym, false);
    sync();
    return ok;
}

bool XInputDriver::typeText(const QString& text)
{
    if (!isUsable())
        return false;
    for (const QChar character : text) {
        const ushort unicode = character.unicode();
        // Typing stops at the first non-printable or non-ASCII character, and the characters
        // before it have already been sent.
        if (unicode < 0x20 || unicode > 0x7e)
            return false;
        // Latin-1 keysyms equal their code points.
        const KeySym keysym = unicode;
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (code == 0)
            return false;
        // Shift is needed when the key's unshifted symbol differs; for 'A' the keycode found is
        // the one for 'a', whose level 0 is 'a', so Shift is held.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
        if (shifted)
            keyEvent(XK_Shift_L, true);
        stamp();
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            keyEvent(XK_Shift_L, false);
    }
    return sync();
}

bool XInputDriver::hotKeyCtrlTab()
{
    if (!isUsable())
        return false;
    // The && chain stops at the first key that has no keycode, and the later releases are then not
    // sent.
    const bool ok = keyEvent(XK_Control_L, true) && keyEvent(XK_Tab, true) && keyEvent(XK_Tab, false) &&
                    keyEvent(XK_Control_L, false);
    // The sync runs even on failure, so any events already sent reach the game.
    sync();
    return ok;
}

} // namespace DemoHost
