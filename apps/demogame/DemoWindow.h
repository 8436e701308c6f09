// The demo game's X11 window with its GLX context, and the reading of its events in one
// of the ways real games do it (Xlib queue, Xlib checks, or xcb owning the queue).
#pragma once

#include "DemoOptions.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

class DemoWindow {
public:
    explicit DemoWindow(const DemoOptions& options);
    ~DemoWindow();
    DemoWindow(const DemoWindow&) = delete;
    DemoWindow& operator=(const DemoWindow&) = delete;

    bool open();
    // Handles pending events without waiting; false once the window was closed.
    bool processEvents();
    void swap();

    int width() const { return windowWidth; }
    int height() const { return windowHeight; }
    bool resized() { bool r = resizePending; resizePending = false; return r; }

private:
    void handleXEvent(const XEvent& ev);
    void handleXcbEvent(const void* event);
    void logInput(const char* what, int x, int y, unsigned detail);

    const DemoOptions& demoOptions;
    Display* display = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
    Atom deleteAtom = 0;
    int windowWidth;
    int windowHeight;
    bool resizePending = true;
    bool closed = false;
};
