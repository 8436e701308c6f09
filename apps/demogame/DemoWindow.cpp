// The demo game's window, context and event reading.
#include "DemoWindow.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Signature of glXCreateContextAttribsARB, which open looks up at run time.
typedef GLXContext (*CreateContextAttribsFn)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

// The events the window selects normally. processEvents in check mode reads with the same mask,
// chosen by the same keysOnly option.
const long kFullMask = StructureNotifyMask | ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | LeaveWindowMask;
// Structure, exposure and key presses only: no button, motion, release or leave events ever reach
// the queue.
const long kKeysOnlyMask = StructureNotifyMask | ExposureMask | KeyPressMask;

} // namespace

DemoWindow::DemoWindow(const DemoOptions& options)
    : demoOptions(options), windowWidth(options.width), windowHeight(options.height)
{
}

// Tears down in reverse order of open: the context is unbound before it is destroyed, and the
// display is closed last. Each handle is checked, so this also works after an open that failed
// partway.
DemoWindow::~DemoWindow()
{
    if (display == nullptr)
        return;
    glXMakeCurrent(display, None, nullptr);
    if (context != nullptr)
        glXDestroyContext(display, context);
    if (window != 0)
        XDestroyWindow(display, window);
    XCloseDisplay(display);
}

// Opens the display, picks a framebuffer configuration, creates the window and a GL context, and
// makes the context current. On false, the destructor still releases whatever was created.
bool DemoWindow::open()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "demogame: cannot open the display\n");
        return false;
    }
    const int attribs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                           GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attribs, &count);
    // A null list and an empty list are both treated as no match; otherwise the first
    // configuration is used.
    if (configs == nullptr || count == 0) {
        std::fprintf(stderr, "demogame: no suitable GLX configuration\n");
        return false;
    }
    GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (visual == nullptr)
        return false;
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    swa.event_mask = demoOptions.keysOnly ? kKeysOnlyMask : kFullMask;
    window = XCreateWindow(display, root, 0, 0, windowWidth, windowHeight, 0, visual->depth, InputOutput,
                           visual->visual, CWColormap | CWEventMask, &swa);
    XFree(visual);
    XStoreName(display, window, demoOptions.title.c_str());
    // With WM_DELETE_WINDOW registered, closing the window makes the window manager send a
    // ClientMessage instead of dropping the connection. Both event handlers look for this atom.
    deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteAtom, 1);

    // A 3.3 core context needs the ARB entry point. If it is not found, context stays null and
    // open fails with the same message as a failed creation.
    if (demoOptions.coreProfile) {
        auto create = reinterpret_cast<CreateContextAttribsFn>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        const int ctxAttribs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                  GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
        context = create != nullptr ? create(display, config, nullptr, True, ctxAttribs) : nullptr;
    } else {
        context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    }
    if (context == nullptr) {
        std::fprintf(stderr, "demogame: cannot create a GL context\n");
        return false;
    }
    XMapWindow(display, window);
    glXMakeCurrent(display, window, context);
    // Once xcb owns the queue, events can only be read through xcb_poll_for_event, which
    // processEvents uses in xcb mode.
    if (demoOptions.events == "xcb")
        XSetEventQueueOwner(display, XCBOwnsEventQueue);
    // Wait until the window is on screen, as most games do.
    XSync(display, False);
    return true;
}

void DemoWindow::swap() { glXSwapBuffers(display, window); }

// Drains what is already queued, without blocking, by the method named in options.events. Any
// value other than xcb, check or if uses the plain XPending/XNextEvent loop.
bool DemoWindow::processEvents()
{
    if (demoOptions.events == "xcb") {
        xcb_connection_t* c = XGetXCBConnection(display);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            handleXcbEvent(e);
            // xcb hands over each event as malloc'd memory, so it is freed after handling.
            std::free(e);
        }
    } else if (demoOptions.events == "check") {
        XEvent ev;
        const long mask = demoOptions.keysOnly ? kKeysOnlyMask : kFullMask;
        while (XCheckWindowEvent(display, window, mask, &ev))
            handleXEvent(ev);
        // ClientMessage has no mask bit, so XCheckWindowEvent never returns it. This second typed
        // check picks up the close request.
        while (XCheckTypedWindowEvent(display, window, ClientMessage, &ev))
            handleXEvent(ev);
    } else if (demoOptions.events == "if") {
        XEvent peeked, ev;
        // QueuedAfterFlush flushes output and reads what the server has sent before counting.
        while (XEventsQueued(display, QueuedAfterFlush) > 0) {
            XPeekEvent(display, &peeked);
            // The predicate accepts every event, so XCheckIfEvent takes the event at the head of
            // the queue.
            auto any = [](Display*, XEvent*, XPointer) -> Bool { return True; };
            if (!XCheckIfEvent(display, &ev, any, nullptr))
                break;
            handleXEvent(ev);
        }
    } else {
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            handleXEvent(ev);
        }
    }
    // Handlers only record resize and close; resized() and this return value pass them on to the
    // main loop.
    return !closed;
}

void DemoWindow::logInput(const char* what, int x, int y, unsigned detail)
{
    if (demoOptions.logInput)
        std::printf("input %s x=%d y=%d detail=%u\n", what, x, y, detail);
}

void DemoWindow::handleXEvent(const XEvent& ev)
{
    switch (ev.type) {
    case ConfigureNotify:
        // Only a change of size sets resizePending. A move also sends ConfigureNotify and is
        // ignored here.
        if (ev.xconfigure.width != windowWidth || ev.xconfigure.height != windowHeight) {
            windowWidth = ev.xconfigure.width;
            windowHeight = ev.xconfigure.height;
            resizePending = true;
        }
        break;
    case ClientMessage:
        // The first data word of a WM_PROTOCOLS message names the protocol.
        if (static_cast<Atom>(ev.xclient.data.l[0]) == deleteAtom)
            closed = true;
        break;
    case ButtonPress:
        logInput("button_press", ev.xbutton.x, ev.xbutton.y, ev.xbutton.button);
        break;
    case ButtonRelease:
        logInput("button_release", ev.xbutton.x, ev.xbutton.y, ev.xbutton.button);
        break;
    case MotionNotify:
        logInput("motion", ev.xmotion.x, ev.xmotion.y, 0);
        break;
    case KeyPress:
        logInput("key_press", ev.xkey.x, ev.xkey.y, ev.xkey.keycode);
        break;
    case KeyRelease:
        logInput("key_release", ev.xkey.x, ev.xkey.y, ev.xkey.keycode);
        break;
    case LeaveNotify:
        logInput("leave", ev.xcrossing.x, ev.xcrossing.y, 0);
        break;
    default:
        break;
    }
}

void DemoWindow::handleXcbEvent(const void* event)
{
    const auto* e = static_cast<const xcb_generic_event_t*>(event);
    // The high bit of response_type marks an event sent by another client. Masking it treats such
    // events like the server's own, so 0x80 | XCB_CLIENT_MESSAGE still matches.
    switch (e->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto* c = static_cast<const xcb_configure_notify_event_t*>(event);
        // The xcb width and height are unsigned 16-bit values, promoted to int for the comparison.
        if (c->width != windowWidth || c->height != windowHeight) {
            windowWidth = c->width;
            windowHeight = c->height;
            resizePending = true;
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto* c = static_cast<const xcb_client_message_event_t*>(event);
        if (c->data.data32[0] == deleteAtom)
            closed = true;
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        // xcb gives press and release the same layout (likewise key press and release), so one
        // cast serves both cases.
        const auto* b = static_cast<const xcb_button_press_event_t*>(event);
        logInput((e->response_type & 0x7f) == XCB_BUTTON_PRESS ? "button_press" : "button_release", b->event_x,
                 b->event_y, b->detail);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* m = static_cast<const xcb_motion_notify_event_t*>(event);
        logInput("motion", m->event_x, m->event_y, 0);
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* k = static_cast<const xcb_key_press_event_t*>(event);
        logInput((e->response_type & 0x7f) == XCB_KEY_PRESS ? "key_press" : "key_release", k->event_x, k->event_y,
                 k->detail);
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        const auto* l = static_cast<const xcb_leave_notify_event_t*>(event);
        logInput("leave", l->event_x, l->event_y, 0);
        break;
    }
    default:
        break;
    }
}
