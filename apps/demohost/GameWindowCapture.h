// Screenshots of the game window as the X server holds it (XGetImage), i.e. what the
// player sees, the overlay panel drawn by the game included.
#pragma once

#include <QImage>

typedef struct _XDisplay Display;

namespace DemoHost {

class GameWindowCapture {
public:
    // Opens its own connection to the display named by DISPLAY.
    GameWindowCapture();
    ~GameWindowCapture();
    GameWindowCapture(const GameWindowCapture&) = delete;
    GameWindowCapture& operator=(const GameWindowCapture&) = delete;

    bool isUsable() const { return display != nullptr; }
    // The window's pixels (RGB32); a null image when the window is gone or unreadable.
    QImage grab(unsigned long window);
    // The size of the default screen's root window.
    QSize screenSize() const;
    // The window's size; empty when it is gone.
    QSize windowSize(unsigned long window);

private:
    Display* display = nullptr;
};

} // namespace DemoHost
