// A player's hands on the game window: real X input through the XTest extension (pointer
// moves, clicks, drags, the wheel, typing, Left Ctrl + Tab), in the window's own client
// coordinates. The X server delivers it to the game like any other input.
#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>

typedef struct _XDisplay Display;

namespace DemoHost {

class XInputDriver {
public:
    // Opens its own connection to the display named by DISPLAY.
    XInputDriver();
    ~XInputDriver();
    XInputDriver(const XInputDriver&) = delete;
    XInputDriver& operator=(const XInputDriver&) = delete;

    // False without a display or without the XTest extension.
    bool isUsable() const { return display != nullptr && hasXTest; }

    // The game window that coordinates are relative to.
    void setTarget(unsigned long window) { target = window; }
    // Gives the window the keyboard focus, as a window manager would after a click.
    bool focusTarget();

    bool moveTo(QPoint client);
    bool press(QPoint client, int button = 1);
    bool release(QPoint client, int button = 1);
    bool click(QPoint client, int button = 1);
    // Press at `from`, `steps` moves along the line, release at `to`.
    bool drag(QPoint from, QPoint to, int steps = 8);
    // Positive notches roll the wheel away from the player (X button 4), negative towards.
    bool wheel(QPoint client, int notches);
    // Printable ASCII only (shift added where the keyboard needs it).
    bool typeText(const QString& text);
    bool tapKey(unsigned long keysym);
    // Left Ctrl held, Tab pressed and released, Left Ctrl released.
    bool hotKeyCtrlTab();

    // Time of the last event sent (steady clock, nanoseconds), taken right before sending.
    int64_t lastSendNanos() const { return lastSend; }

private:
    bool toRoot(QPoint client, QPoint& root) const;
    bool keyEvent(unsigned long keysym, bool down);
    bool sync();
    void stamp();

    Display* display = nullptr;
    bool hasXTest = false;
    unsigned long target = 0;
    int64_t lastSend = 0;
};

} // namespace DemoHost
