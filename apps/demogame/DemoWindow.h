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

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool resized() { bool r = m_resized; m_resized = false; return r; }

private:
    void handleXEvent(const XEvent& ev);
    void handleXcbEvent(const void* event);
    void logInput(const char* what, int x, int y, unsigned detail);

    const DemoOptions& m_options;
    Display* m_display = nullptr;
    Window m_window = 0;
    GLXContext m_context = nullptr;
    Atom m_deleteAtom = 0;
    int m_width;
    int m_height;
    bool m_resized = true;
    bool m_closed = false;
};
