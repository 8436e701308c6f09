// Catches X protocol errors for a stretch of Xlib calls. Xlib's default handler ends the
// process, and the game window may vanish under any request (the game can quit at will).
#pragma once

typedef struct _XDisplay Display;

namespace DemoHost {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    // Restores the previous handler (after a sync, so late errors are still caught).
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Syncs with the server and tells whether any request since construction failed.
    bool failed();

private:
    Display* display;
    void* previous;
};

} // namespace DemoHost
